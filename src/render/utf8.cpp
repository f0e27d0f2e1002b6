#include "render/utf8.h"

namespace quorvane {
namespace {

bool inRange(unsigned char byte, unsigned char lo, unsigned char hi) {
  return byte >= lo && byte <= hi;
}

// Length of the well-formed sequence starting at text[i] and its code point; length 0 when no
// well-formed sequence starts there. The allowed range of the second byte depends on the first,
// which is what excludes overlong forms, surrogates and values above U+10FFFF.
std::size_t wellFormedAt(std::string_view text, std::size_t i, std::uint32_t& codepoint) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const std::size_t left = text.size() - i;
  const unsigned char b0 = byte(0);
  if (b0 <= 0x7F) {
    codepoint = b0;
    return 1;
  }
  std::size_t length = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (inRange(b0, 0xC2, 0xDF)) {
    length = 2;
  } else if (inRange(b0, 0xE0, 0xEF)) {
    length = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (inRange(b0, 0xF0, 0xF4)) {
    length = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (left < length || !inRange(byte(1), lo, hi)) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (!inRange(byte(k), 0x80, 0xBF)) return 0;
  }
  std::uint32_t value = b0 & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (byte(k) & 0x3F);
  codepoint = value;
  return length;
}

}  // namespace

std::vector<std::uint32_t> decodeUtf8(std::string_view text) {
  std::vector<std::uint32_t> codepoints;
  decodeUtf8(text, codepoints);
  return codepoints;
}

void decodeUtf8(std::string_view text, std::vector<std::uint32_t>& codepoints) {
  codepoints.clear();
  codepoints.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::uint32_t codepoint = 0;
    const std::size_t length = wellFormedAt(text, i, codepoint);
    if (length == 0) {
      codepoints.push_back(kReplacementCharacter);
      ++i;
    } else {
      codepoints.push_back(codepoint);
      i += length;
    }
  }
}

}  // namespace quorvane
