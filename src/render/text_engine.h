#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string_view>
#include <vector>

#include "common/style_enums.h"

namespace quorvane {

// The name of a font style in messages and in draw-command dictionaries.
constexpr std::string_view fontStyleName(FontStyle style) {
  switch (style) {
    case FontStyle::Italic: return "italic";
    case FontStyle::Oblique: return "oblique";
    case FontStyle::Normal: break;
  }
  return "normal";
}

// How a caller wants one text broken into lines. Wrapping happens only when wrapMode is not None
// and maxWidth is finite and greater than 0; hard line breaks (U+000A) always split lines.
struct TextLayoutOptions {
  float maxWidth = std::numeric_limits<float>::infinity();  // pixels
  TextWrapMode wrapMode = TextWrapMode::None;
};

struct PositionedGlyph {
  std::uint32_t codepoint = 0;
  float x = 0;  // pen position of the glyph origin on its line, kerning included
  float y = 0;  // baseline of its line
};

struct LayoutLine {
  std::uint64_t firstGlyph = 0;  // index into TextLayout::glyphs
  std::uint64_t glyphCount = 0;
  float width = 0;  // pen position after the last glyph of the line
  float baselineY = 0;
};

// One laid-out text block in pixels: x from the start of each line, y downward from the top of the
// block, the first baseline at `ascent`. No alignment, clipping or rotation has been applied.
struct TextLayout {
  std::vector<PositionedGlyph> glyphs;  // all lines, in order
  std::vector<LayoutLine> lines;        // consecutive glyph ranges, in order
  float width = 0;                      // the widest line, never below 0
  float height = 0;                     // line height times the number of lines
  float ascent = 0;
  float descent = 0;  // negative for usual fonts
  float lineGap = 0;
};

struct TextMetrics {
  float width = 0;
  float height = 0;
  float ascent = 0;
  float descent = 0;
  float lineGap = 0;
};

// What measureText answers: the block metrics of a layout without wrapping.
inline TextMetrics metricsOf(const TextLayout& layout) {
  return {layout.width, layout.height, layout.ascent, layout.descent, layout.lineGap};
}

// The options of layoutTextWithWidth: wrapping by characters at maxWidth when it is positive and
// finite, not at all otherwise.
inline TextLayoutOptions characterWrapAt(float maxWidth) {
  TextLayoutOptions options;
  options.maxWidth = maxWidth;
  options.wrapMode = maxWidth > 0.0f && std::isfinite(maxWidth) ? TextWrapMode::Character
                                                                 : TextWrapMode::None;
  return options;
}

// Where fonts live and how text is measured. Families match regardless of ASCII case; a font that
// is not registered falls back as the implementation describes. Strings are UTF-8 byte strings.
class ITextEngine {
 public:
  virtual ~ITextEngine() = default;

  virtual void registerFont(std::string_view family, const std::filesystem::path& fontPath,
                            std::uint16_t weight, FontStyle style) = 0;

  virtual bool hasFont(std::string_view family, std::uint16_t weight, FontStyle style) const = 0;

  // layoutText without wrapping, reduced to its block metrics.
  virtual TextMetrics measureText(std::string_view family, std::uint16_t weight, FontStyle style,
                                  float fontSizePx, std::string_view text) const = 0;

  // layoutText wrapping by characters at maxWidth when it is positive and finite, not at all
  // otherwise.
  virtual TextLayout layoutTextWithWidth(std::string_view family, std::uint16_t weight,
                                         FontStyle style, float fontSizePx, float maxWidth,
                                         std::string_view text) const = 0;

  virtual TextLayout layoutText(std::string_view family, std::uint16_t weight, FontStyle style,
                                float fontSizePx, std::string_view text,
                                const TextLayoutOptions& options) const = 0;

 protected:
  ITextEngine() = default;
  ITextEngine(const ITextEngine&) = default;
  ITextEngine(ITextEngine&&) = default;
  ITextEngine& operator=(const ITextEngine&) = default;
  ITextEngine& operator=(ITextEngine&&) = default;
};

}  // namespace quorvane
