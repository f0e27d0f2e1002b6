/*
 * Parses JSON text or streams into rapidjson documents through the reader's event interface. A
 * builder forwards each event to the document and counts nesting, so input deeper than
 * kMaxJsonNestingDepth stops before the reader goes further. parseJsonText throws with the offset
 * and an English message, while parseJsonStream hands the ParseResult back to its caller.
 */
#include "template/json_text.h"

#include <cstdint>
#include <stdexcept>

#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/istreamwrapper.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace quorvane {
namespace {

// Builds the document from the reader's events and refuses a container one level too deep before
// the reader recurses into it.
class DepthLimitedBuilder {
 public:
  explicit DepthLimitedBuilder(rapidjson::Document& document) : document_(document) {}

  bool Null() { return document_.Null(); }
  bool Bool(bool b) { return document_.Bool(b); }
  bool Int(int i) { return document_.Int(i); }
  bool Uint(unsigned u) { return document_.Uint(u); }
  bool Int64(std::int64_t i) { return document_.Int64(i); }
  bool Uint64(std::uint64_t u) { return document_.Uint64(u); }
  bool Double(double d) { return document_.Double(d); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool copy) {
    return document_.RawNumber(text, length, copy);
  }
  bool String(const char* text, rapidjson::SizeType length, bool copy) {
    return document_.String(text, length, copy);
  }
  bool Key(const char* text, rapidjson::SizeType length, bool copy) {
    return document_.Key(text, length, copy);
  }
  bool StartObject() { return enter() && document_.StartObject(); }
  bool EndObject(rapidjson::SizeType members) {
    // The reader reports an end only after the matching start was accepted, so depth never drops
    // below zero.
    --depth_;
    return document_.EndObject(members);
  }
  bool StartArray() { return enter() && document_.StartArray(); }
  bool EndArray(rapidjson::SizeType elements) {
    --depth_;
    return document_.EndArray(elements);
  }

 private:
  // Counts open containers: [[1]] reaches depth 2. Returning false makes the reader stop with an
  // error at that offset.
  bool enter() { return ++depth_ <= kMaxJsonNestingDepth; }

  rapidjson::Document& document_;
  unsigned depth_ = 0;
};

template <typename Stream>
rapidjson::ParseResult parseDepthLimited(rapidjson::Document& document, Stream& stream) {
  rapidjson::ParseResult result;
  auto generate = [&](rapidjson::Document& target) {
    DepthLimitedBuilder builder(target);
    rapidjson::Reader reader;
    result = reader.Parse<rapidjson::kParseDefaultFlags>(stream, builder);
    return !result.IsError();
  };
  // Populate passes the document itself to generate as the event handler, and installs the built
  // root only when generate returns true. result keeps the error either way.
  document.Populate(generate);
  return result;
}

}  // namespace

std::string jsonErrorText(rapidjson::ParseErrorCode code) {
  return rapidjson::GetParseError_En(code);
}

void parseJsonText(rapidjson::Document& document, std::string_view text,
                   const std::string& failurePrefix) {
  // The same stream as Document::Parse(text, length) reads, byte-order-mark skipping included.
  rapidjson::MemoryStream memory(text.data(), text.size());
  rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(memory);
  const rapidjson::ParseResult result = parseDepthLimited(document, stream);
  if (result.IsError()) {
    // The message is the prefix, the byte offset, ": " and rapidjson's English reason.
    throw std::runtime_error(failurePrefix + std::to_string(result.Offset()) + ": " +
                             jsonErrorText(result.Code()));
  }
}

rapidjson::ParseResult parseJsonStream(rapidjson::Document& document, std::istream& input) {
  rapidjson::IStreamWrapper stream(input);
  return parseDepthLimited(document, stream);
}

rapidjson::Document parseJsonOrThrow(std::string_view text, const std::string& label) {
  rapidjson::Document document;
  // The label becomes the start of the message, so a failure names which text was being parsed.
  parseJsonText(document, text, label + ": failed to parse JSON at offset ");
  return document;
}

}  // namespace quorvane
