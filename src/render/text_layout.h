#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "render/text_engine.h"

namespace quorvane {

// Advances and pair kerning of one face at one size, in pixels. The text engine supplies them from
// the font; line breaking and positioning below need nothing else.
class GlyphMetrics {
 public:
  virtual float advancePx(std::uint32_t codepoint) const = 0;
  // The font's pair adjustment between two code points; never asked with previous == 0.
  virtual float pairKerningPx(std::uint32_t previous, std::uint32_t codepoint) const = 0;

 protected:
  ~GlyphMetrics() = default;
};

// Vertical metrics of the face at the layout's size, in pixels.
struct VerticalMetricsPx {
  float ascent = 0;
  float descent = 0;
  float lineGap = 0;
  float lineHeight = 0;
};

using CodepointLine = std::vector<std::uint32_t>;

// Kerning between a code point and the one before it; a previous code point of 0 means none.
float kerningPx(const GlyphMetrics& metrics, std::uint32_t previous, std::uint32_t codepoint);

// Sum from left to right of advance + kerning with the previous code point (none for the first).
float measureCodepoints(const GlyphMetrics& metrics, std::span<const std::uint32_t> codepoints);

// Splits at U+000A (which is dropped) and, when limit is positive and finite, before a code point
// that would take a non-empty line past the limit. Always at least one line.
std::vector<CodepointLine> breakLinesByCharacter(const GlyphMetrics& metrics,
                                                 std::span<const std::uint32_t> codepoints,
                                                 float limit);

// Word wrapping at maxWidth: white space collapses to one U+0020 between words, U+000A is a hard
// break, and a word wider than maxWidth at the start of a line is broken by characters.
std::vector<CodepointLine> wrapWords(const GlyphMetrics& metrics,
                                     std::span<const std::uint32_t> codepoints, float maxWidth);

bool wrappingEnabled(const TextLayoutOptions& options);

// Breaks decoded text into lines as the options ask and positions every glyph.
TextLayout layoutCodepoints(const GlyphMetrics& metrics, const VerticalMetricsPx& vertical,
                            std::span<const std::uint32_t> codepoints,
                            const TextLayoutOptions& options);

}  // namespace quorvane
