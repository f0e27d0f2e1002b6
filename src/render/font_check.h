#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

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

// The outline walk of one simple glyph, the part of the check that takes most of its time: `glyph`
// is the glyph's record as loca delimits it (its 10-byte header first) and `contours` its contour
// count, from 1 to 32767. Reads the end points, the instructions' length, the flags and their
// repeats, the coordinates' extent and the contour starts as stb_truetype's outline reader does.
// The vertices stb_truetype allocates for the glyph (points + 2 * contours), or nothing when one
// of those reads would leave the record. `flags` is scratch space, kept by the caller so that one
// buffer serves every glyph of a font.
std::optional<std::uint64_t> simpleGlyphVertices(std::span<const std::uint8_t> glyph, int contours,
                                                 std::vector<std::uint8_t>& flags);

// The largest font file the check accepts: 1 GiB less one byte, so that every offset of it fits
// stb_truetype's int arithmetic comfortably. A reader needs no more than one byte beyond this to
// know that a file is refused.
inline constexpr std::uint64_t kMaxFontFileBytes = (std::uint64_t{1} << 30) - 1;

// Whether a file whose first bytes are `head` may still be one that isSafeFontFile accepts: false
// once the first four bytes are neither a font nor a collection signature, which no later byte can
// mend, so a reader can stop there. True for fewer than four bytes.
bool canBeginFontFile(std::span<const std::uint8_t> head);

}  // namespace quorvane
