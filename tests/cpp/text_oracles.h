#pragma once

// Plain references for the fast paths of text layout, and the random texts they are compared on.
//
// The layout reference breaks lines with the line breakers as they stand and then positions the
// glyphs in a separate pass, exactly as the layout rules read. The metrics reference reads a
// face's advances and kerning back from one- and two-glyph layouts at the face's em size, where
// the scale is 1: every value is then a whole number of font units that a float holds exactly,
// and each of those layouts asks the font for every value afresh. At any other size a value is
// that number of units times size / unitsPerEm, as the engine forms it.

#include <bit>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "font_fixtures.h"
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

}  // namespace quorvane::testing
