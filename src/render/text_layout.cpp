/*
 * Breaks decoded code points into lines and places every glyph, using only the advances and pair
 * kerning a GlyphMetrics supplies. layoutCodepoints picks the path: word wrapping runs
 * WordWrapper, which gathers words, joins them to the open line while they fit and hands a word
 * too wide to breakLinesByCharacter; positionLines then places the finished lines. Character
 * wrapping and no wrapping share breakAndPositionByCharacter, which breaks and places in one pass,
 * with an infinite limit when wrapping is off. Each path ends in setBlockMetrics, with baselines
 * starting at the ascent and stepping by the line height.
 */
#include "render/text_layout.h"

#include <cmath>

namespace quorvane {
namespace {

constexpr std::uint32_t kLineFeed = 0x0A;
constexpr std::uint32_t kSpace = 0x20;

// Tab, vertical tab, form feed, carriage return and space end a word; U+000A is not in this set,
// so add() reaches its own line-feed branch for it.
bool isWrapSpace(std::uint32_t c) {
  return c == 0x09 || c == 0x0B || c == 0x0C || c == 0x0D || c == kSpace;
}

bool isPositiveFinite(float value) { return value > 0.0f && std::isfinite(value); }

// State of word wrapping: the word being collected, the line it may join, and whether white space
// stood between the line's last word and the current one.
class WordWrapper {
 public:
  WordWrapper(const GlyphMetrics& metrics, float maxWidth) : metrics_(metrics), maxWidth_(maxWidth) {}

  void add(std::uint32_t c) {
    if (isWrapSpace(c)) {
      flushWord();
      // Only white space after something already on the line counts, so white space at the start
      // of a line is dropped.
      pendingSpace_ = !line_.empty();
    } else if (c == kLineFeed) {
      flushWord();
      finishLine();
    } else {
      word_.push_back(c);
    }
  }

  std::vector<CodepointLine> finish() {
    flushWord();
    finishLine();
    return std::move(lines_);
  }

 private:
  // An empty line is pushed too, so two line feeds in a row leave an empty line between them; the
  // moved-from vector is cleared to be certainly empty.
  void finishLine() {
    lines_.push_back(std::move(line_));
    line_.clear();
    pendingSpace_ = false;
  }

  // Joins the word to the open line with one U+0020 if white space stood between them and the
  // result still measures at most maxWidth. For example, with maxWidth 50, a line measuring 20, a
  // space of 5 and a word of 30, the candidate measures 55, so the line closes and the word opens
  // the next one.
  void flushWord() {
    if (word_.empty()) return;
    if (!line_.empty()) {
      CodepointLine candidate = line_;
      if (pendingSpace_) candidate.push_back(kSpace);
      candidate.insert(candidate.end(), word_.begin(), word_.end());
      if (measureCodepoints(metrics_, candidate) <= maxWidth_) {
        line_ = std::move(candidate);
        clearWord();
        return;
      }
      finishLine();
    }
    // A word wider than maxWidth becomes lines by characters; the last piece stays open so a
    // following word can still join it. breakLinesByCharacter returns at least one line, so
    // pieces.back() exists.
    if (measureCodepoints(metrics_, word_) > maxWidth_) {
      std::vector<CodepointLine> pieces = breakLinesByCharacter(metrics_, word_, maxWidth_);
      for (std::size_t i = 0; i + 1 < pieces.size(); ++i) lines_.push_back(std::move(pieces[i]));
      line_ = std::move(pieces.back());
    } else {
      line_ = word_;
    }
    clearWord();
  }

  void clearWord() {
    word_.clear();
    pendingSpace_ = false;
  }

  const GlyphMetrics& metrics_;
  float maxWidth_;
  CodepointLine word_;
  CodepointLine line_;
  bool pendingSpace_ = false;
  std::vector<CodepointLine> lines_;
};

}  // namespace

// A previous code point of 0 marks the start of a line, so the first glyph of each line gets no
// kerning.
float kerningPx(const GlyphMetrics& metrics, std::uint32_t previous, std::uint32_t codepoint) {
  return previous == 0 ? 0.0f : metrics.pairKerningPx(previous, codepoint);
}

float measureCodepoints(const GlyphMetrics& metrics, std::span<const std::uint32_t> codepoints) {
  float sum = 0;
  std::uint32_t previous = 0;
  for (std::uint32_t c : codepoints) {
    const float term = metrics.advancePx(c) + kerningPx(metrics, previous, c);
    sum += term;
    previous = c;
  }
  return sum;
}

std::vector<CodepointLine> breakLinesByCharacter(const GlyphMetrics& metrics,
                                                 std::span<const std::uint32_t> codepoints,
                                                 float limit) {
  const bool limited = isPositiveFinite(limit);
  // Starts with one line, so empty input gives one empty line and a trailing line feed leaves an
  // empty last line.
  std::vector<CodepointLine> lines(1);
  float sum = 0;
  std::uint32_t previous = 0;
  for (std::uint32_t c : codepoints) {
    if (c == kLineFeed) {
      lines.emplace_back();
      sum = 0;
      previous = 0;
      continue;
    }
    const float w = metrics.advancePx(c) + kerningPx(metrics, previous, c);
    // A break needs a non-empty line, so a glyph wider than the limit still sits on a line of its
    // own. With limit 10 and advances of 6 and 6, the second glyph gives 12 and starts a new line.
    if (limited && !lines.back().empty() && sum + w > limit) {
      lines.emplace_back();
      sum = 0;
      previous = 0;
    }
    lines.back().push_back(c);
    // The width is worked out again because a break reset previous to 0, which drops the kerning
    // that w included.
    sum += metrics.advancePx(c) + kerningPx(metrics, previous, c);
    previous = c;
  }
  return lines;
}

std::vector<CodepointLine> wrapWords(const GlyphMetrics& metrics,
                                     std::span<const std::uint32_t> codepoints, float maxWidth) {
  WordWrapper wrapper(metrics, maxWidth);
  for (std::uint32_t c : codepoints) wrapper.add(c);
  return wrapper.finish();
}

bool wrappingEnabled(const TextLayoutOptions& options) {
  return options.wrapMode != TextWrapMode::None && isPositiveFinite(options.maxWidth);
}

namespace {

// The width starts at 0 and only grows, so a block whose lines all end at negative pens still has
// width 0.
void setBlockMetrics(TextLayout& layout, const VerticalMetricsPx& vertical) {
  for (const LayoutLine& line : layout.lines) {
    if (line.width > layout.width) layout.width = line.width;
  }
  layout.height = vertical.lineHeight * static_cast<float>(layout.lines.size());
}

// Positions the glyphs of lines that are already broken.
TextLayout positionLines(const GlyphMetrics& metrics, const VerticalMetricsPx& vertical,
                         const std::vector<CodepointLine>& lines) {
  TextLayout layout;
  layout.ascent = vertical.ascent;
  layout.descent = vertical.descent;
  layout.lineGap = vertical.lineGap;
  layout.lines.reserve(lines.size());
  std::size_t glyphCount = 0;
  for (const CodepointLine& line : lines) glyphCount += line.size();
  layout.glyphs.reserve(glyphCount);
  float baseline = vertical.ascent;
  for (const CodepointLine& line : lines) {
    const std::uint64_t first = layout.glyphs.size();
    float pen = 0;
    std::uint32_t previous = 0;
    for (std::uint32_t c : line) {
      const float x = pen + kerningPx(metrics, previous, c);
      layout.glyphs.push_back({c, x, baseline});
      pen = x + metrics.advancePx(c);
      previous = c;
    }
    // The line width is the pen after the last glyph, its advance included.
    layout.lines.push_back({first, line.size(), pen, baseline});
    baseline += vertical.lineHeight;
  }
  setBlockMetrics(layout, vertical);
  return layout;
}

// breakLinesByCharacter and the positioning of its lines in one pass, without the lines as
// separate vectors. The break test works on the running sum of advance + kerning and the
// positions on the pen, each in the order of its own rule, so both come out as in two passes;
// the previous code point is the same for both, since each line restarts it.
TextLayout breakAndPositionByCharacter(const GlyphMetrics& metrics,
                                       const VerticalMetricsPx& vertical,
                                       std::span<const std::uint32_t> codepoints, float limit) {
  const bool limited = isPositiveFinite(limit);
  TextLayout layout;
  layout.ascent = vertical.ascent;
  layout.descent = vertical.descent;
  layout.lineGap = vertical.lineGap;
  layout.glyphs.reserve(codepoints.size());
  float baseline = vertical.ascent;
  std::uint64_t first = 0;
  float pen = 0;
  float sum = 0;
  std::uint32_t previous = 0;
  const auto finishLine = [&] {
    layout.lines.push_back({first, layout.glyphs.size() - first, pen, baseline});
    baseline += vertical.lineHeight;
    first = layout.glyphs.size();
    pen = 0;
    sum = 0;
    previous = 0;
  };
  for (std::uint32_t c : codepoints) {
    if (c == kLineFeed) {
      finishLine();
      continue;
    }
    const float advance = metrics.advancePx(c);
    // Kerning with the old previous code point is tested first; after a break previous is 0, so
    // the kerning taken for the placed glyph on the next line is 0.
    if (limited && layout.glyphs.size() > first &&
        sum + (advance + kerningPx(metrics, previous, c)) > limit) {
      finishLine();
    }
    const float kerning = kerningPx(metrics, previous, c);
    const float x = pen + kerning;
    layout.glyphs.push_back({c, x, baseline});
    pen = x + advance;
    sum += advance + kerning;
    previous = c;
  }
  // The closing call always adds the last line, even an empty one after a final line feed.
  finishLine();
  setBlockMetrics(layout, vertical);
  return layout;
}

}  // namespace

TextLayout layoutCodepoints(const GlyphMetrics& metrics, const VerticalMetricsPx& vertical,
                            std::span<const std::uint32_t> codepoints,
                            const TextLayoutOptions& options) {
  const bool wrap = wrappingEnabled(options);
  if (wrap && options.wrapMode == TextWrapMode::Word) {
    std::vector<CodepointLine> lines = wrapWords(metrics, codepoints, options.maxWidth);
    if (lines.empty()) lines.emplace_back();
    return positionLines(metrics, vertical, lines);
  }
  // With wrapping off the limit is infinite, so `limited` is false and only line feeds split
  // lines.
  return breakAndPositionByCharacter(
      metrics, vertical, codepoints,
      wrap ? options.maxWidth : std::numeric_limits<float>::infinity());
}

}  // namespace quorvane
