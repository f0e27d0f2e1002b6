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

// Parses text[skip..] as one JSON value under the default flags. On failure throws
// std::runtime_error(failurePrefix + offset + ": " + reader text), where the offset counts bytes
// from the start of text, the skipped bytes included.
void parseJsonText(rapidjson::Document& document, std::string_view text, std::size_t skip,
                   const std::string& failurePrefix);

}  // namespace quorvane
