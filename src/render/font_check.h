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
// Glyph indices at or above the font's glyph count are not covered: the engine maps them to glyph 0
// before asking stb_truetype for metrics or outlines.
bool isSafeFontFile(std::span<const std::uint8_t> data);

}  // namespace quorvane
