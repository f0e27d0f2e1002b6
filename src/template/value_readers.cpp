/*
 * Implements the typed key readers the template compiler uses, the message builders behind their
 * failures and the enumeration normaliser. Each reader runs findMember, then a JSON type check,
 * then any range check, and writes the target last, so a reader that throws leaves its target as
 * it was; the array readers fill a local vector and swap it in for the same reason. Errors built
 * by failAtPath, failUnsupportedAt and failCompile are std::runtime_error starting with kPrefix.
 */
#include "template/value_readers.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include <rapidjson/document.h>

#include "common/tokens.h"
#include "template/template_paths.h"

namespace quorvane {
namespace {

using rapidjson::Value;

// Shared by failAtPath, failUnsupportedAt and failCompile, so every compile error they build
// starts with the same text.
constexpr std::string_view kPrefix = "compileTemplateToSpec: ";

// An integer is a number the document holds in one of its 64-bit integer forms; numbers written
// with a fraction or an exponent, huge literals and values stored from floating types are doubles.
bool isInteger(const Value& value) { return value.IsInt64() || value.IsUint64(); }

// Only negative integers are held as signed without also fitting the unsigned form.
bool isNegativeInteger(const Value& value) { return value.IsInt64() && !value.IsUint64(); }

// GetDouble also serves members held as integers, e.g. 3 becomes 3.0f.
float toFloat(const Value& number) {
  // Round-to-nearest; magnitudes past the float range become infinities of their sign.
  return static_cast<float>(number.GetDouble());
}

// Checks a member that must be a non-negative integer no greater than `max`.
std::uint64_t unsignedIntegerOf(const Value& member, std::uint64_t max,
                                std::string_view rangePhrase, const std::string& parentPath,
                                const char* key) {
  // The order of checks picks the message: 1.5 reports "must be an integer", -3 "must be
  // non-negative", and 70000 against the uint16 limit "is out of uint16 range".
  if (!isInteger(member)) failAtPath(joinPath(parentPath, key), phrase::integer);
  if (isNegativeInteger(member)) failAtPath(joinPath(parentPath, key), phrase::nonNegative);
  // GetUint64 applies here because an integer that is not negative passes IsUint64 as well.
  const std::uint64_t value = member.GetUint64();
  if (value > max) failAtPath(joinPath(parentPath, key), rangePhrase);
  return value;
}

template <typename T>
void readNumbers(const Value& parent, const char* key, std::vector<T>& target,
                 const std::string& parentPath) {
  const Value* array = readArray(parent, key, parentPath);
  if (array == nullptr) return;
  std::vector<T> values;
  values.reserve(array->Size());
  for (rapidjson::SizeType i = 0; i < array->Size(); ++i) {
    const Value& element = (*array)[i];
    if (!element.IsNumber()) failAtPath(indexPath(joinPath(parentPath, key), i), phrase::number);
    // Elements convert through double, so for float targets a value such as 0.1 rounds to the
    // nearest float.
    values.push_back(static_cast<T>(element.GetDouble()));
  }
  // The target changes only after every element passed; a bad element at index i throws naming
  // key[i] and the old contents stay.
  target.swap(values);
}

}  // namespace

const Value* findMember(const Value& parent, std::string_view key) {
  if (!parent.IsObject()) return nullptr;
  // A linear scan comparing names by length and bytes, so names holding NUL bytes still match
  // exactly and the first of duplicate names wins.
  for (auto it = parent.MemberBegin(); it != parent.MemberEnd(); ++it) {
    if (it->name.GetStringLength() == key.size() &&
        std::memcmp(it->name.GetString(), key.data(), key.size()) == 0) {
      return &it->value;
    }
  }
  return nullptr;
}

std::string_view stringOf(const Value& value) {
  return std::string_view(value.GetString(), value.GetStringLength());
}

const Value* readObject(const Value& parent, const char* key, const std::string& parentPath) {
  const Value* member = findMember(parent, key);
  // An absent member returns null without error; callers test the pointer to tell absent from
  // present.
  if (member != nullptr && !member->IsObject()) {
    failAtPath(joinPath(parentPath, key), phrase::object);
  }
  return member;
}

const Value* readArray(const Value& parent, const char* key, const std::string& parentPath) {
  const Value* member = findMember(parent, key);
  if (member != nullptr && !member->IsArray()) {
    failAtPath(joinPath(parentPath, key), phrase::array);
  }
  return member;
}

std::optional<std::string_view> readText(const Value& parent, const char* key,
                                         const std::string& parentPath) {
  const Value* member = findMember(parent, key);
  if (member == nullptr) return std::nullopt;
  if (!member->IsString()) failAtPath(joinPath(parentPath, key), phrase::string);
  return stringOf(*member);
}

void readString(const Value& parent, const char* key, std::string& target,
                const std::string& parentPath) {
  if (const std::optional<std::string_view> text = readText(parent, key, parentPath)) {
    target.assign(text->data(), text->size());
  }
}

void readBool(const Value& parent, const char* key, bool& target, const std::string& parentPath) {
  const Value* member = findMember(parent, key);
  if (member == nullptr) return;
  if (!member->IsBool()) failAtPath(joinPath(parentPath, key), phrase::boolean);
  target = member->GetBool();
}

void readNumber(const Value& parent, const char* key, float& target,
                const std::string& parentPath) {
  const Value* member = findMember(parent, key);
  if (member == nullptr) return;
  if (!member->IsNumber()) failAtPath(joinPath(parentPath, key), phrase::number);
  target = toFloat(*member);
}

void readOptionalNumber(const Value& parent, const char* key, std::optional<float>& target,
                        const std::string& parentPath) {
  const Value* member = findMember(parent, key);
  if (member == nullptr) return;
  // Null is tested before number, which lets a template clear a value that an absent key would
  // keep.
  if (member->IsNull()) {
    target.reset();
  } else if (member->IsNumber()) {
    target = toFloat(*member);
  } else {
    failAtPath(joinPath(parentPath, key), phrase::nullOrNumber);
  }
}

void readUint32(const Value& parent, const char* key, std::uint32_t& target,
                const std::string& parentPath) {
  const Value* member = findMember(parent, key);
  if (member == nullptr) return;
  // The check against the uint32 maximum means the narrowing cast keeps the value.
  target = static_cast<std::uint32_t>(unsignedIntegerOf(
      *member, std::numeric_limits<std::uint32_t>::max(), phrase::uint32Range, parentPath, key));
}

void readUint16(const Value& parent, const char* key, std::uint16_t& target,
                const std::string& parentPath) {
  const Value* member = findMember(parent, key);
  if (member == nullptr) return;
  target = static_cast<std::uint16_t>(unsignedIntegerOf(
      *member, std::numeric_limits<std::uint16_t>::max(), phrase::uint16Range, parentPath, key));
}

void readInt32(const Value& parent, const char* key, std::int32_t& target,
               const std::string& parentPath) {
  const Value* member = findMember(parent, key);
  if (member == nullptr) return;
  // Unlike the unsigned readers, IsInt64 alone decides, so a fraction or an unsigned value past
  // the signed range such as 2^63 gets the integer phrase, not the range phrase.
  if (!member->IsInt64()) failAtPath(joinPath(parentPath, key), phrase::integer);
  const std::int64_t value = member->GetInt64();
  // E.g. 3000000000 passes IsInt64 but exceeds the int32 maximum, so it fails with the int32 range
  // phrase.
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    failAtPath(joinPath(parentPath, key), phrase::int32Range);
  }
  target = static_cast<std::int32_t>(value);
}

void readStringArray(const Value& parent, const char* key, std::vector<std::string>& target,
                     const std::string& parentPath) {
  const Value* array = readArray(parent, key, parentPath);
  if (array == nullptr) return;
  std::vector<std::string> texts;
  texts.reserve(array->Size());
  for (rapidjson::SizeType i = 0; i < array->Size(); ++i) {
    const Value& element = (*array)[i];
    if (!element.IsString()) failAtPath(indexPath(joinPath(parentPath, key), i), phrase::string);
    texts.emplace_back(stringOf(element));
  }
  target.swap(texts);
}

void readNumberArray(const Value& parent, const char* key, std::vector<float>& target,
                     const std::string& parentPath) {
  readNumbers(parent, key, target, parentPath);
}

void readNumberArray(const Value& parent, const char* key, std::vector<double>& target,
                     const std::string& parentPath) {
  readNumbers(parent, key, target, parentPath);
}

void failAtPath(const std::string& path, std::string_view phrase) {
  std::string message(kPrefix);
  // E.g. path figure.padding with phrase::object gives compileTemplateToSpec: 'figure.padding'
  // must be an object.
  message.append("'").append(path).append("' ").append(phrase);
  throw std::runtime_error(message);
}

void failUnsupportedAt(std::string_view what, std::string_view text, const std::string& path,
                       std::string_view tail) {
  std::string message(kPrefix);
  // The text is quoted as the caller passes it, and the optional tail is appended after the
  // closing quote of the path.
  message.append("unsupported ").append(what).append(" '").append(text);
  message.append("' at '").append(path).append("'").append(tail);
  throw std::runtime_error(message);
}

void failCompile(std::string_view message) {
  throw std::runtime_error(std::string(kPrefix).append(message));
}

void failUnsupportedText(std::string_view parser, std::string_view what, std::string_view text) {
  std::string message(parser);
  message.append(": unsupported ").append(what).append(" '").append(text).append("'");
  // Unlike the other builders this throws std::invalid_argument without kPrefix, quoting the text
  // as written, so " Left" appears with its space although matching used the normalised form.
  throw std::invalid_argument(message);
}

std::string normalizeEnumText(std::string_view text) {
  std::string normalized;
  normalized.reserve(text.size());
  for (const char c : text) {
    // Dropping separators makes "vertical-clockwise", "Vertical Clockwise" and
    // "vertical_clockwise" all read as verticalclockwise; bytes other than ASCII letters pass
    // unchanged.
    if (c == ' ' || c == '-' || c == '_') continue;
    normalized.push_back(asciiLower(c));
  }
  return normalized;
}

}  // namespace quorvane
