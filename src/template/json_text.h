#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

#include <rapidjson/document.h>

namespace quorvane {

// The JSON reader's English text for an error code; "Unknown error." beyond its table.
std::string jsonErrorText(rapidjson::ParseErrorCode code);

// Containers nested deeper than this are refused while parsing: RapidJSON's reader, the deep copy
// and the writers all recurse once per level, and unbounded nesting would overflow the stack.
inline constexpr unsigned kMaxJsonNestingDepth = 1000;

// Parses text as one JSON value under the default flags, exactly as RapidJSON's in-memory parser
// does (which skips a leading byte-order mark: the bytes EF, BB and BF, each when it comes next),
// except that a container opened deeper than kMaxJsonNestingDepth stops the parse with the
// reader's "Terminate parsing due to Handler error.". On failure throws
// std::runtime_error(failurePrefix + offset + ": " + reader text), where the offset counts bytes
// from the start of text, a skipped byte-order mark included.
void parseJsonText(rapidjson::Document& document, std::string_view text,
                   const std::string& failurePrefix);

// Parses a whole stream as one JSON value under the default flags, with the same depth limit and no
// byte-order-mark skipping. Returns the reader's result; the offset counts bytes of the stream.
rapidjson::ParseResult parseJsonStream(rapidjson::Document& document, std::istream& input);

// Parses one text (a leading byte-order mark skipped by the reader) into a document of its own.
// On failure throws std::runtime_error(label + ": failed to parse JSON at offset " + offset + ": " +
// reader text).
rapidjson::Document parseJsonOrThrow(std::string_view text, const std::string& label);

}  // namespace quorvane
