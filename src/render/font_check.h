#pragma once

#include <cstdint>
#include <span>

namespace quorvane {

// stb_truetype trusts the bytes it is given: it follows offsets and counts from the file without
// comparing them with the file's size. This check walks the same way for face 0 of a font file or
// collection (the collection header, the table directory, every table stb_truetype reads, and the
// offsets and counts inside them: cmap subtables, loca and glyph records, hmtx, kern pairs, GPOS
// pair adjustments, CFF indices and dictionaries) and answers whether every read stays inside the
// file. It also refuses what would make stb_truetype misbehave in other ways: composite glyphs that
// refer to themselves or nest too deeply, and a zero unitsPerEm.
//
// What is covered: every code point up to U+10FFFF through the cmap, kerning between any glyph
// indices, and metrics and outlines of glyphs below the font's glyph count. The engine maps a glyph
// index at or above the glyph count (only a damaged cmap gives one) to glyph 0 before it asks for
// metrics or outlines.
bool isSafeFontFile(std::span<const std::uint8_t> data);

// The largest font file the check accepts: 1 GiB less one byte, so that every offset of it fits
// stb_truetype's int arithmetic comfortably. A reader needs no more than one byte beyond this to
// know that a file is refused.
inline constexpr std::uint64_t kMaxFontFileBytes = (std::uint64_t{1} << 30) - 1;

// Whether a file whose first bytes are `head` may still be one that isSafeFontFile accepts: false
// once the first four bytes are neither a font nor a collection signature, which no later byte can
// mend, so a reader can stop there. True for fewer than four bytes.
bool canBeginFontFile(std::span<const std::uint8_t> head);

}  // namespace quorvane
