#pragma once

#include <string>
#include <string_view>

#include <rapidjson/document.h>

#include "template/default_blocks.h"

namespace quorvane {

using JsonAllocator = rapidjson::Document::AllocatorType;

// Merges `source` into `target` in place. Two objects merge member by member: a name that
// `target` lacks is appended (so `target` keeps its order and the source-only members follow in
// source order), two objects under one name merge recursively, and anything else replaces the
// value in `target` whole; arrays are never merged element by element. When either side is not an
// object, `target` becomes a copy of `source`. Everything new lives in `allocator`.
void deepMerge(rapidjson::Value& target, const rapidjson::Value& source, JsonAllocator& allocator);

// Completes the array of objects at `path`: an empty array gets one copy of `defaults`, and every
// element becomes deepMerge(copy of defaults, element). Throws std::runtime_error when `value` is
// not an array or an element is not an object.
void normalizeObjectArray(rapidjson::Value& value, const rapidjson::Value& defaults,
                          const std::string& path, JsonAllocator& allocator);

// Completes the section `key` of the layer at `layerPath` from `defaults`. Throws
// std::runtime_error when the layer lacks the section or the section is not an object.
void normalizeLayerSection(rapidjson::Value& layer, const std::string& layerPath,
                           std::string_view key, const rapidjson::Value& defaults,
                           JsonAllocator& allocator);

// Completes a parsed template (an object, or null for an empty one) from the blocks into a new
// document. Checks only what completion itself needs: the root, `figure`, the arrays it completes
// and each layer's `type`; every other value passes through unchanged.
rapidjson::Document normalizeTemplate(const rapidjson::Value& root, const DefaultBlocks& blocks);

// Parses `templateJson` (a leading byte-order mark skipped), completes it from the embedded
// blocks and writes it indented (four spaces) when `pretty`, else without any white space.
// Failures are std::runtime_error.
std::string getCompleteJson(std::string_view templateJson, bool pretty);

}  // namespace quorvane
