/*
 * Writes a value into a JSON document at a dotted property path such as a.b[2].c. set converts a
 * PropertyValue with toJsonValue and hands it to setJsonAtPath. That function walks one token at a
 * time, creating missing members and turning any node in the way into the container the token
 * needs. Each token is a name with at most one trailing [digits] index, and an index past the end
 * appends rather than padding.
 */
#include "template/property_path.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace quorvane {
namespace {

using rapidjson::Value;

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

[[noreturn]] void failPath(std::string_view path) {
  throw std::invalid_argument("set: invalid property path " + quoted(path));
}

struct Token {
  std::string_view name;
  bool hasIndex = false;
  std::size_t index = 0;  // saturates: any index past the end appends
};

// Accepts name or name[digits] with the bracket closing the token. [3] has no name, while a[1]x
// and a[1][2] close too early, and all of them are refused.
Token parseToken(std::string_view token) {
  const std::size_t open = token.find('[');
  if (open == std::string_view::npos) return Token{token};
  const std::size_t close = token.find(']', open);
  if (open == 0 || close == std::string_view::npos || close != token.size() - 1) {
    throw std::invalid_argument("set: invalid token " + quoted(token));
  }
  const std::string_view digits = token.substr(open + 1, close - open - 1);
  if (digits.empty()) {
    throw std::invalid_argument("set: missing array index in token " + quoted(token));
  }
  std::size_t index = 0;
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  for (const char c : digits) {
    if (c < '0' || c > '9') {
      throw std::invalid_argument("set: array index must be numeric in token " + quoted(token));
    }
    const std::size_t digit = static_cast<std::size_t>(c - '0');
    // The overflow check runs before multiplying, so once past the size_t range the index stays at
    // the maximum; the digits 42 give 0, 4, 42.
    index = index > (kMax - digit) / 10 ? kMax : index * 10 + digit;
  }
  return Token{token.substr(0, open), true, index};
}

// Compares length and bytes, so the match is exact; with repeated keys the first one wins.
Value* findMember(Value& object, std::string_view name) {
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
    const Value& key = it->name;
    if (key.GetStringLength() == name.size() &&
        std::memcmp(key.GetString(), name.data(), name.size()) == 0) {
      return &it->value;
    }
  }
  return nullptr;
}

Value& appendMember(Value& object, std::string_view name, Value&& initial,
                    rapidjson::Document::AllocatorType& allocator) {
  Value key(name.data(), static_cast<rapidjson::SizeType>(name.size()), allocator);
  object.AddMember(key, initial, allocator);
  return (object.MemberEnd() - 1)->value;
}

Value& asObject(Value& node) {
  // Any non-object, arrays and strings included, is replaced by an empty object and its old
  // content is dropped.
  if (!node.IsObject()) node.SetObject();
  return node;
}

}  // namespace

Value toJsonValue(const PropertyValue& value, rapidjson::Document::AllocatorType& allocator) {
  struct Convert {
    rapidjson::Document::AllocatorType& allocator;
    Value operator()(std::int32_t v) const { return Value(v); }
    Value operator()(float v) const { return Value(static_cast<double>(v)); }
    Value operator()(double v) const { return Value(v); }
    Value operator()(bool v) const { return Value(v); }
    // Null pointers and null string_view data become empty strings. Text is copied into the
    // document's allocator, and floats are widened to double.
    Value operator()(const char* v) const { return text(v ? std::string_view(v) : ""); }
    Value operator()(const std::string& v) const { return text(v); }
    Value operator()(std::string_view v) const { return text(v.data() ? v : ""); }
    Value text(std::string_view v) const {
      return Value(v.data(), static_cast<rapidjson::SizeType>(v.size()), allocator);
    }
  };
  return std::visit(Convert{allocator}, value);
}

void set(rapidjson::Document& document, std::string_view property, const PropertyValue& value) {
  if (property.empty()) throw std::invalid_argument("set: property cannot be empty");
  Value converted = toJsonValue(value, document.GetAllocator());
  setJsonAtPath(document, property, std::move(converted));
}

void setJsonAtPath(rapidjson::Document& document, std::string_view path, Value&& value) {
  auto& allocator = document.GetAllocator();
  Value* node = &asObject(document);
  std::size_t position = 0;
  for (;;) {
    if (position >= path.size()) failPath(path);
    const std::size_t dot = path.find('.', position);
    const bool last = dot == std::string_view::npos;
    const std::string_view text = path.substr(position, last ? std::string_view::npos : dot - position);
    if (text.empty()) failPath(path);
    const Token token = parseToken(text);
    asObject(*node);
    Value* member = findMember(*node, token.name);

    if (!token.hasIndex) {
      if (member == nullptr) {
        // A new member is a null placeholder when it is the target; otherwise it is an object to
        // descend into.
        member = &appendMember(*node, token.name,
                               last ? Value() : Value(rapidjson::kObjectType), allocator);
      }
      if (last) {
        *member = std::move(value);
        return;
      }
      node = &asObject(*member);
    } else {
      if (member == nullptr) {
        member = &appendMember(*node, token.name, Value(rapidjson::kArrayType), allocator);
      }
      // A member that exists but is not an array is replaced by an empty array.
      if (!member->IsArray()) member->SetArray();
      if (token.index < member->Size()) {
        Value& element = (*member)[static_cast<rapidjson::SizeType>(token.index)];
        if (last) {
          element = std::move(value);
          return;
        }
        node = &asObject(element);
      } else {
        // Any index at or past the size appends at the end, so a[5] on a two-element array becomes
        // element 2.
        if (last) {
          member->PushBack(value, allocator);
          return;
        }
        member->PushBack(Value(rapidjson::kObjectType), allocator);
        node = &(*member)[member->Size() - 1];
      }
    }
    // Reached only after a dot. A trailing dot makes position equal the size, which is refused at
    // the loop's top, and a..b or .a give an empty text that is refused too.
    position = dot + 1;
  }
}

}  // namespace quorvane
