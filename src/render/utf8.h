#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvane {

constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

// Decodes UTF-8 into code points. Each well-formed sequence becomes its code point; wherever none
// starts (stray continuation byte, C0, C1, F5..FF, overlong or surrogate form, bad or missing
// continuation byte) the decoder emits U+FFFD, moves on by exactly one byte and looks afresh.
// NUL bytes decode to U+0000.
std::vector<std::uint32_t> decodeUtf8(std::string_view text);

// The same decoding into `codepoints`, which is cleared first; a caller that decodes many texts
// keeps one vector and so allocates only when a text is longer than every one before it.
void decodeUtf8(std::string_view text, std::vector<std::uint32_t>& codepoints);

}  // namespace quorvane
