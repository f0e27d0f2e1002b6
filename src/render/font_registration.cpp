/*
 * Reads the optional "fonts" array from a template's root JSON object and passes each entry's
 * family, path, weight and parsed style to the text engine. Entries are checked and registered one
 * at a time, in array order. The first fault throws a runtime_error that starts with
 * "registerFonts:" and names the entry as "fonts[i]". Entries registered before that fault stay
 * registered.
 */
#include "render/font_registration.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <stdexcept>

#include <rapidjson/document.h>

#include "render/font_style.h"

namespace quorvane {
namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("registerFonts: " + what);
}

std::uint16_t readWeight(const rapidjson::Value& entry, const std::string& label) {
  const auto member = entry.FindMember("weight");
  // A missing weight and a mistyped weight get separate messages, so the caller can tell which one
  // to fix.
  if (member == entry.MemberEnd()) fail("'" + label + ".weight' is required");
  if (!member->value.IsUint()) fail("'" + label + ".weight' must be a non-negative integer");
  const unsigned weight = member->value.GetUint();
  // IsUint admits values up to 4294967295, so this range check is still needed: 700 passes, but
  // 70000 fails here instead of wrapping to 4464 in the cast.
  if (weight > std::numeric_limits<std::uint16_t>::max()) {
    fail("'" + label + ".weight' is out of uint16 range");
  }
  return static_cast<std::uint16_t>(weight);
}

}  // namespace

std::string readRequiredString(const rapidjson::Value& entry, const std::string& label,
                               const std::string& key) {
  const auto member = entry.FindMember(rapidjson::StringRef(key.data(), key.size()));
  if (member == entry.MemberEnd()) fail("'" + label + "." + key + "' is required");
  if (!member->value.IsString()) fail("'" + label + "." + key + "' must be a string");
  return std::string(member->value.GetString(), member->value.GetStringLength());
}

void registerFonts(ITextEngine& engine, const rapidjson::Value& templateRoot) {
  if (!templateRoot.IsObject()) fail("template root must be a JSON object");
  const auto fonts = templateRoot.FindMember("fonts");
  // A root without "fonts" registers nothing and is not an error. A "fonts" member that is not an
  // array still fails.
  if (fonts == templateRoot.MemberEnd()) return;
  if (!fonts->value.IsArray()) fail("'fonts' must be an array");
  const rapidjson::Value& entries = fonts->value;
  for (rapidjson::SizeType i = 0; i < entries.Size(); ++i) {
    const std::string label = "fonts[" + std::to_string(i) + "]";
    const rapidjson::Value& entry = entries[i];
    if (!entry.IsObject()) fail("'" + label + "' must be an object");
    // The members are checked in this order: family, style, path, weight. An entry missing both
    // path and weight reports the path.
    const std::string family = readRequiredString(entry, label, "family");
    const std::string styleText = readRequiredString(entry, label, "style");
    const std::string pathText = readRequiredString(entry, label, "path");
    const std::uint16_t weight = readWeight(entry, label);
    // The style is parsed only after all four members have been read. A bad style surfaces as
    // parseFontStyle's invalid_argument, not as a registerFonts runtime_error.
    const FontStyle style = parseFontStyle(styleText);
    engine.registerFont(family, std::filesystem::path(pathText), weight, style);
  }
}

}  // namespace quorvane
