#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <rapidjson/document.h>

namespace quorvane {

// The JSON reader's English text for an error code; "Unknown error." beyond its table.
std::string jsonErrorText(rapidjson::ParseErrorCode code);

// Length of a complete UTF-8 byte-order mark (EF BB BF) at the start of text: 3 or 0.
std::size_t byteOrderMarkLength(std::string_view text);

// Containers nested deeper than this are refused while parsing: RapidJSON's reader, the deep copy
// and the writers all recurse once per level, and unbounded nesting would overflow the stack.
inline constexpr unsigned kMaxJsonNestingDepth = 1000;

// Parses text[skip..] as one JSON value under the default flags, exactly as RapidJSON's in-memory
// parser does (which itself skips a byte-order mark at text[skip]: the bytes EF, BB and BF, each
// when it comes next), except that a container opened deeper than kMaxJsonNestingDepth stops the
// parse with the reader's "Terminate parsing due to Handler error.". On failure throws
// std::runtime_error(failurePrefix + offset + ": " + reader text), where the offset counts bytes
// from the start of text, the skipped bytes included.
void parseJsonText(rapidjson::Document& document, std::string_view text, std::size_t skip,
                   const std::string& failurePrefix);

// Parses one text (a leading byte-order mark skipped by the reader) into a document of its own.
// On failure throws std::runtime_error(label + ": failed to parse JSON at offset " + offset + ": " +
// reader text).
rapidjson::Document parseJsonOrThrow(std::string_view text, const std::string& label);

}  // namespace quorvane
