#pragma once

// Plain references for the fast paths of text layout and text drawing, and the random texts they
// are compared on.
//
// The layout reference breaks lines with the line breakers as they stand and then positions the
// glyphs in a separate pass, exactly as the plain layout is written. The metrics reference reads a
// face's advances and kerning back from one- and two-glyph layouts at the face's em size, where
// the scale is 1: every value is then a whole number of font units that a float holds exactly,
// and each of those layouts asks the font for every value afresh. At any other size a value is
// that number of units times size / unitsPerEm, as the engine forms it.
//
// The drawing reference lays the whole text out, rasterises a fresh bitmap for every glyph, and
// tests every coverage pixel against the image and the clip region and blends it with the
// straight-alpha source-over formula written out: divisions by 255 at run time, every product in
// the order of the rule, std::round.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "font_fixtures.h"
#include "render/cpu_renderer.h"
#include "render/stb_text_engine.h"
#include "render/text_layout.h"
#include "render/utf8.h"

namespace quorvane::testing {

inline std::string encodeUtf8(std::uint32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Mostly short texts of the kinds a chart shows, with white space, hard breaks, NUL, Latin-1,
// symbols, an astral character, kerning pairs and bytes that are not UTF-8 mixed in.
inline std::string randomText(std::mt19937& rng) {
  static const std::vector<std::string> pieces = {
      "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ".", "-", "e", "+",  "A", "V", "W",
      "a", "b", "c", "i", "T", "o", "y", ",", "%", "(", ")", " ", " ", "  ", "\t", "\n",
      std::string("\0", 1), "\r", "\xC2\xA0", "\xC3\xA9", "\xC2\xB0", "\xE2\x86\x92",
      "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3(", "\xE2\x82", "\xFF", "AV", "VA", "To", "Wa",
      "latency", "sensor north", "1e+06", "0.000123"};
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  const std::size_t most = rng() % 4 == 0 ? 40 : 10;
  const std::size_t count = std::uniform_int_distribution<std::size_t>(0, most)(rng);
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += pieces[pick(rng)];
  return text;
}

inline bool sameFloat(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Every field of two layouts, floats bit for bit.
inline void expectSameLayout(const TextLayout& got, const TextLayout& want) {
  ASSERT_EQ(got.glyphs.size(), want.glyphs.size());
  for (std::size_t i = 0; i < got.glyphs.size(); ++i) {
    EXPECT_EQ(got.glyphs[i].codepoint, want.glyphs[i].codepoint) << "glyph " << i;
    EXPECT_TRUE(sameFloat(got.glyphs[i].x, want.glyphs[i].x))
        << "glyph " << i << ": " << got.glyphs[i].x << " vs " << want.glyphs[i].x;
    EXPECT_TRUE(sameFloat(got.glyphs[i].y, want.glyphs[i].y)) << "glyph " << i;
  }
  ASSERT_EQ(got.lines.size(), want.lines.size());
  for (std::size_t i = 0; i < got.lines.size(); ++i) {
    EXPECT_EQ(got.lines[i].firstGlyph, want.lines[i].firstGlyph) << "line " << i;
    EXPECT_EQ(got.lines[i].glyphCount, want.lines[i].glyphCount) << "line " << i;
    EXPECT_TRUE(sameFloat(got.lines[i].width, want.lines[i].width)) << "line " << i;
    EXPECT_TRUE(sameFloat(got.lines[i].baselineY, want.lines[i].baselineY)) << "line " << i;
  }
  EXPECT_TRUE(sameFloat(got.width, want.width)) << got.width << " vs " << want.width;
  EXPECT_TRUE(sameFloat(got.height, want.height));
  EXPECT_TRUE(sameFloat(got.ascent, want.ascent));
  EXPECT_TRUE(sameFloat(got.descent, want.descent));
  EXPECT_TRUE(sameFloat(got.lineGap, want.lineGap));
}

// Line breaking, then positioning line by line, as two passes.
inline TextLayout referenceLayout(const GlyphMetrics& metrics, const VerticalMetricsPx& vertical,
                                  const std::vector<std::uint32_t>& codepoints,
                                  const TextLayoutOptions& options) {
  const bool wrap = wrappingEnabled(options);
  std::vector<CodepointLine> lines =
      wrap && options.wrapMode == TextWrapMode::Word
          ? wrapWords(metrics, codepoints, options.maxWidth)
          : breakLinesByCharacter(metrics, codepoints,
                                  wrap ? options.maxWidth : std::numeric_limits<float>::infinity());
  if (lines.empty()) lines.emplace_back();
  TextLayout layout;
  layout.ascent = vertical.ascent;
  layout.descent = vertical.descent;
  layout.lineGap = vertical.lineGap;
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
    layout.lines.push_back({first, line.size(), pen, baseline});
    baseline += vertical.lineHeight;
  }
  for (const LayoutLine& line : layout.lines) {
    if (line.width > layout.width) layout.width = line.width;
  }
  layout.height = vertical.lineHeight * static_cast<float>(layout.lines.size());
  return layout;
}

// A registered face and its em size.
struct TestFace {
  std::string family;
  std::filesystem::path file;
  int unitsPerEm;
};

// The fixture fonts (every one of them 1000 units to the em) and DejaVu Sans (2048).
inline std::vector<TestFace> testFaces() {
  return {{"Metrics", fixtureFont("metrics.ttf"), 1000}, {"Gpos", fixtureFont("gpos.ttf"), 1000},
          {"Cff", fixtureFont("cff.otf"), 1000},         {"Cid", fixtureFont("cid.otf"), 1000},
          {"Collection", fixtureFont("collection.ttc"), 1000},
          {"DejaVu", kDejaVuSans, 2048}};
}

// A face's metrics at one size, read back from em-size layouts of `engine` as described above.
class EmUnitMetrics final : public GlyphMetrics {
 public:
  EmUnitMetrics(const StbTextEngine& engine, const TestFace& face, float size)
      : engine_(engine), face_(face), scale_(size / static_cast<float>(face.unitsPerEm)) {
    const TextLayout em = emLayout("");
    const auto units = [](float v) { return static_cast<std::int32_t>(v); };
    vertical_.ascent = static_cast<float>(units(em.ascent)) * scale_;
    vertical_.descent = static_cast<float>(units(em.descent)) * scale_;
    vertical_.lineGap = static_cast<float>(units(em.lineGap)) * scale_;
    vertical_.lineHeight =
        static_cast<float>(units(em.ascent) - units(em.descent) + units(em.lineGap)) * scale_;
  }

  const VerticalMetricsPx& vertical() const { return vertical_; }

  float advancePx(std::uint32_t c) const override {
    return static_cast<float>(advanceUnits(c)) * scale_;
  }

  float pairKerningPx(std::uint32_t previous, std::uint32_t c) const override {
    const auto key = std::pair{previous, c};
    auto it = kerning_.find(key);
    if (it == kerning_.end()) {
      const TextLayout pair = emLayout(encodeUtf8(previous) + encodeUtf8(c));
      EXPECT_EQ(pair.glyphs.size(), 2u);
      const float units = pair.glyphs.at(1).x - static_cast<float>(advanceUnits(previous));
      it = kerning_.emplace(key, static_cast<std::int32_t>(units)).first;
    }
    return static_cast<float>(it->second) * scale_;
  }

 private:
  TextLayout emLayout(const std::string& text) const {
    return engine_.layoutText(face_.family, 400, FontStyle::Normal,
                              static_cast<float>(face_.unitsPerEm), text, {});
  }

  std::int32_t advanceUnits(std::uint32_t c) const {
    auto it = advances_.find(c);
    if (it == advances_.end()) {
      const TextLayout one = emLayout(encodeUtf8(c));
      it = advances_.emplace(c, static_cast<std::int32_t>(one.lines.at(0).width)).first;
    }
    return it->second;
  }

  const StbTextEngine& engine_;
  const TestFace& face_;
  float scale_;
  VerticalMetricsPx vertical_;
  mutable std::map<std::uint32_t, std::int32_t> advances_;
  mutable std::map<std::pair<std::uint32_t, std::uint32_t>, std::int32_t> kerning_;
};

// One channel of the blend, rounded half away from zero and limited to a byte.
inline std::uint8_t plainByte(float v) {
  const float rounded = std::round(v);
  if (!(rounded > 0.0f)) return 0;
  return rounded >= 255.0f ? 255 : static_cast<std::uint8_t>(rounded);
}

// The blend at source alpha a onto a destination of alpha byte d.
struct PlainBlend {
  float a;
  float dA;
  float outA;

  PlainBlend(float alpha, std::uint8_t d)
      : a(alpha), dA(static_cast<float>(d) / unit()), outA(dA * (1.0f - alpha) + alpha) {}

  // Divided at run time.
  static float unit() {
    static volatile float value = 255.0f;
    return value;
  }
  bool clears() const { return outA <= 0.0f; }
  // Colour channel C over destination channel c.
  std::uint8_t channel(std::uint8_t C, std::uint8_t c) const {
    const float source = static_cast<float>(C) / unit();
    const float destination = static_cast<float>(c) / unit();
    return plainByte((source * a + (destination * dA) * (1.0f - a)) / outA * 255.0f);
  }
  std::uint8_t alpha() const { return plainByte(outA * 255.0f); }
};

// The four bytes of `pixel` after blending the colour's red, green and blue at source alpha a.
inline void plainBlend(std::uint8_t* pixel, Color colour, float a) {
  const PlainBlend rule(a, pixel[3]);
  if (rule.clears()) {
    for (int i = 0; i < 4; ++i) pixel[i] = 0;
    return;
  }
  const std::uint8_t source[3] = {colour.r(), colour.g(), colour.b()};
  for (int i = 0; i < 3; ++i) pixel[i] = rule.channel(source[i], pixel[i]);
  pixel[3] = rule.alpha();
}

// The source alpha of coverage k in a colour of alpha colourAlpha, 0 where nothing is drawn.
inline float plainCoverageAlpha(std::uint8_t k, std::uint8_t colourAlpha) {
  const long alpha = std::lroundf(k / 255.0f * colourAlpha);
  if (alpha <= 0) return 0.0f;
  return std::min(alpha, 255L) / 255.0f;
}

// drawText written out plainly, with the plain blend above.
inline void plainDrawText(RgbaImage& image, const TextCommand& command, const StbTextEngine& engine,
                          const std::optional<IntRect>& stackClip) {
  if (command.text.empty()) return;
  const bool turned = command.orientation != TextOrientation::Horizontal;
  const float lw = turned ? command.box.height : command.box.width;
  const float lh = turned ? command.box.width : command.box.height;
  TextLayoutOptions options;
  options.maxWidth = command.wrapMode == TextWrapMode::None
                         ? std::numeric_limits<float>::infinity()
                         : std::max(0.0f, lw);
  options.wrapMode = command.wrapMode;
  const TextLayout layout = engine.layoutText(command.fontFamily, command.fontWeight,
                                              command.fontStyle, command.fontSize, command.text,
                                              options);
  float dx = 0, dy = 0;
  if (command.hAlign == HorizontalAlign::Right) dx = lw - layout.width;
  if (command.hAlign == HorizontalAlign::Center) dx = (lw - layout.width) * 0.5f;
  if (command.vAlign == VerticalAlign::Bottom) dy = lh - layout.height;
  if (command.vAlign == VerticalAlign::Middle) dy = (lh - layout.height) * 0.5f;

  const RectF& box = command.box;
  std::optional<IntRect> region = stackClip;
  if (command.clipToBox) {
    const int width = static_cast<int>(image.width);
    const int height = static_cast<int>(image.height);
    const IntRect b{std::max(0, static_cast<int>(std::floor(box.x))),
                    std::max(0, static_cast<int>(std::floor(box.y))),
                    std::min(width, static_cast<int>(std::ceil(box.x + box.width))),
                    std::min(height, static_cast<int>(std::ceil(box.y + box.height)))};
    if (b.x0 >= b.x1 || b.y0 >= b.y1) return;
    region = b;
    if (stackClip) {
      region = IntRect{std::max(b.x0, stackClip->x0), std::max(b.y0, stackClip->y0),
                       std::min(b.x1, stackClip->x1), std::min(b.y1, stackClip->y1)};
      if (region->x0 >= region->x1 || region->y0 >= region->y1) return;
    }
  }
  const auto inside = [&](long x, long y) {
    if (x < 0 || y < 0 || x >= static_cast<long>(image.width) ||
        y >= static_cast<long>(image.height)) {
      return false;
    }
    return !region || (region->x0 <= x && x < region->x1 && region->y0 <= y && y < region->y1);
  };
  for (const PositionedGlyph& g : layout.glyphs) {
    const GlyphBitmap b = engine.rasterizeGlyph(command.fontFamily, command.fontWeight,
                                                command.fontStyle, g.codepoint, command.fontSize);
    const float ox = static_cast<float>(b.xoff) + (g.x + dx);
    const float oy = static_cast<float>(b.yoff) + (g.y + dy);
    const long X0 = std::lroundf(ox + box.x);
    const long Y0 = std::lroundf(oy + box.y);
    for (int r = 0; r < b.height; ++r) {
      for (int c = 0; c < b.width; ++c) {
        const std::uint8_t k = b.coverage[static_cast<std::size_t>(r) * b.width + c];
        if (k == 0) continue;
        const float a = plainCoverageAlpha(k, command.color.a());
        if (a <= 0.0f) continue;
        long X = X0 + c, Y = Y0 + r;
        if (command.orientation == TextOrientation::VerticalClockwise) {
          X = std::lroundf(((box.x + box.width) - 1) - (r + oy));
          Y = std::lroundf((c + ox) + box.y);
        } else if (command.orientation == TextOrientation::VerticalCounterClockwise) {
          X = std::lroundf(box.x + (r + oy));
          Y = std::lroundf(((box.y + box.height) - 1) - (c + ox));
        }
        if (inside(X, Y)) {
          plainBlend(image.pixels.data() + (static_cast<std::size_t>(Y) * image.width + X) * 4,
                     command.color, a);
        }
      }
    }
  }
}

}  // namespace quorvane::testing
