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

}  // namespace quorvane
