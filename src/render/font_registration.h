#pragma once

#include <string>

#include <rapidjson/fwd.h>

#include "render/text_engine.h"

namespace quorvane {

// The required string member `key` of the font entry at `label` ("fonts[i]"), copied.
std::string readRequiredString(const rapidjson::Value& entry, const std::string& label,
                               const std::string& key);

// Validates the template's root `fonts` entries and registers each into the engine, entry by entry;
// the first bad entry ends the call, with the entries before it already registered.
void registerFonts(ITextEngine& engine, const rapidjson::Value& templateRoot);

}  // namespace quorvane
