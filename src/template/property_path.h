#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <rapidjson/document.h>

namespace quorvane {

// A typed scalar on its way into the template document. Integers stay integer numbers and
// floating values stay floating numbers, which the compiler's integer readers tell apart.
using PropertyValue =
    std::variant<std::int32_t, float, double, bool, const char*, std::string, std::string_view>;

// Converts the active alternative into a JSON value owned by `allocator` (strings are copied).
rapidjson::Value toJsonValue(const PropertyValue& value,
                             rapidjson::Document::AllocatorType& allocator);

// Stores `value` at `property` in the template document (the operation behind Plot.set).
void set(rapidjson::Document& document, std::string_view property, const PropertyValue& value);

// Walks `path` from the root, creating missing members, replacing what is in the way, and stores
// `value` (which must already live in the document's allocator). Throws std::invalid_argument for
// a malformed path; what the walk changed before the failing token stays.
void setJsonAtPath(rapidjson::Document& document, std::string_view path, rapidjson::Value&& value);

}  // namespace quorvane
