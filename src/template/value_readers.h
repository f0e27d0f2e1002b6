#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/fwd.h>

namespace quorvane {

// The key readers. Each looks `key` up among the members of `parent` (the first member of that
// exact name counts) and does nothing when `parent` is not an object or has no such member. A
// member of the wrong JSON type throws std::runtime_error naming joinPath(parentPath, key) (see
// template/template_paths.h); the target is written only once every check has passed.
const rapidjson::Value* readObject(const rapidjson::Value& parent, const char* key,
                                   const std::string& parentPath);
const rapidjson::Value* readArray(const rapidjson::Value& parent, const char* key,
                                  const std::string& parentPath);
void readString(const rapidjson::Value& parent, const char* key, std::string& target,
                const std::string& parentPath);
void readBool(const rapidjson::Value& parent, const char* key, bool& target,
              const std::string& parentPath);
void readNumber(const rapidjson::Value& parent, const char* key, float& target,
                const std::string& parentPath);
// A number engages the target, null empties it.
void readOptionalNumber(const rapidjson::Value& parent, const char* key,
                        std::optional<float>& target, const std::string& parentPath);
void readUint32(const rapidjson::Value& parent, const char* key, std::uint32_t& target,
                const std::string& parentPath);
void readStringArray(const rapidjson::Value& parent, const char* key,
                     std::vector<std::string>& target, const std::string& parentPath);

// Further readers of the same kind, for the font weight, the layer zIndex and the numeric lists.
void readUint16(const rapidjson::Value& parent, const char* key, std::uint16_t& target,
                const std::string& parentPath);
// Accepts integers that fit in 64 signed bits, then checks the 32-bit range.
void readInt32(const rapidjson::Value& parent, const char* key, std::int32_t& target,
               const std::string& parentPath);
void readNumberArray(const rapidjson::Value& parent, const char* key, std::vector<float>& target,
                     const std::string& parentPath);
void readNumberArray(const rapidjson::Value& parent, const char* key, std::vector<double>& target,
                     const std::string& parentPath);

// The text of a member that must be a string, for enumeration keys; empty when absent. The view
// points into the document.
std::optional<std::string_view> readText(const rapidjson::Value& parent, const char* key,
                                         const std::string& parentPath);

// The first member named `key`; null when `parent` is not an object or has none.
const rapidjson::Value* findMember(const rapidjson::Value& parent, std::string_view key);

// The bytes of a JSON string value, by length (embedded NUL bytes included).
std::string_view stringOf(const rapidjson::Value& value);

// ---- Messages. Each family is built in exactly one place.

// The phrases that follow a quoted template path.
namespace phrase {
inline constexpr std::string_view object = "must be an object";
inline constexpr std::string_view array = "must be an array";
inline constexpr std::string_view string = "must be a string";
inline constexpr std::string_view boolean = "must be a boolean";
inline constexpr std::string_view number = "must be a number";
inline constexpr std::string_view nullOrNumber = "must be null or a number";
inline constexpr std::string_view integer = "must be an integer";
inline constexpr std::string_view nonNegative = "must be non-negative";
inline constexpr std::string_view uint32Range = "is out of uint32 range";
inline constexpr std::string_view uint16Range = "is out of uint16 range";
inline constexpr std::string_view int32Range = "is out of int32 range";
inline constexpr std::string_view required = "is required";
inline constexpr std::string_view notEmpty = "must not be empty";
}  // namespace phrase

// std::runtime_error "compileTemplateToSpec: '" + path + "' " + phrase.
[[noreturn]] void failAtPath(const std::string& path, std::string_view phrase);

// std::runtime_error "compileTemplateToSpec: unsupported " + what + " '" + text + "' at '" + path
// + "'" + tail.
[[noreturn]] void failUnsupportedAt(std::string_view what, std::string_view text,
                                    const std::string& path, std::string_view tail = {});

// std::runtime_error "compileTemplateToSpec: " + message.
[[noreturn]] void failCompile(std::string_view message);

// std::invalid_argument parser + ": unsupported " + what + " '" + text + "'".
[[noreturn]] void failUnsupportedText(std::string_view parser, std::string_view what,
                                      std::string_view text);

// ---- Enumeration texts.

// The compile-time normalisation: drops ' ', '-' and '_' and lower-cases 'A' to 'Z'; every other
// byte is kept.
std::string normalizeEnumText(std::string_view text);

template <typename E>
struct EnumSpelling {
  std::string_view text;  // normalised form
  E value;
};

// The shape of every compile-time enumeration parser: normalise, an empty result selects
// `fallback`, otherwise the matching spelling, otherwise an invalid-argument error quoting the text
// as written.
template <typename E, std::size_t N>
E parseEnumText(std::string_view text, const EnumSpelling<E> (&spellings)[N], E fallback,
                std::string_view parser, std::string_view what) {
  const std::string normalized = normalizeEnumText(text);
  if (normalized.empty()) return fallback;
  for (const EnumSpelling<E>& spelling : spellings) {
    if (normalized == spelling.text) return spelling.value;
  }
  failUnsupportedText(parser, what, text);
}

}  // namespace quorvane
