#include "render/text_layout.h"

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "font_fixtures.h"
#include "render/stb_text_engine.h"
#include "render/utf8.h"
#include "test_support.h"
#include "text_oracles.h"

// Layout through the engine with metrics.ttf at 1000 px, where the em scale is exactly 1 and every
// position is the font's own integer: advances space 250, U+00A0 250, A 600, V 600, W 1000, a 400,
// b 500, c 600, i 200, U+FFFD 700, glyph 0 500; kerning A V -100, V A -50, A space -30,
// space V -20, glyph0 A -40; ascent 800, descent -250, line gap 100, line height 1150.

namespace quorvane {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr std::uint32_t kSpace = 0x20;

class TextLayoutTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine_ = new StbTextEngine();
    engine_->registerFont("Default", testing::fixtureFont("metrics.ttf"), 400, FontStyle::Normal);
  }
  static void TearDownTestSuite() { delete engine_; }

  static TextLayout layout(const std::string& text, TextWrapMode mode = TextWrapMode::None,
                           float maxWidth = kInf, float size = 1000.0f) {
    TextLayoutOptions options;
    options.maxWidth = maxWidth;
    options.wrapMode = mode;
    return engine_->layoutText("Default", 400, FontStyle::Normal, size, text, options);
  }

  static StbTextEngine* engine_;
};

StbTextEngine* TextLayoutTest::engine_ = nullptr;

std::vector<std::uint32_t> codepoints(const TextLayout& layout, std::size_t line) {
  std::vector<std::uint32_t> out;
  const LayoutLine& l = layout.lines.at(line);
  for (std::uint64_t i = l.firstGlyph; i < l.firstGlyph + l.glyphCount; ++i) {
    out.push_back(layout.glyphs.at(i).codepoint);
  }
  return out;
}

std::vector<std::vector<std::uint32_t>> allLines(const TextLayout& layout) {
  std::vector<std::vector<std::uint32_t>> out;
  for (std::size_t i = 0; i < layout.lines.size(); ++i) out.push_back(codepoints(layout, i));
  return out;
}

std::vector<float> xs(const TextLayout& layout) {
  std::vector<float> out;
  for (const PositionedGlyph& g : layout.glyphs) out.push_back(g.x);
  return out;
}

std::vector<float> lineWidths(const TextLayout& layout) {
  std::vector<float> out;
  for (const LayoutLine& l : layout.lines) out.push_back(l.width);
  return out;
}

using Lines = std::vector<std::vector<std::uint32_t>>;

TEST_F(TextLayoutTest, EmptyTextIsOneEmptyLineWithTheFontsMetrics) {
  const TextLayout l = layout("");
  ASSERT_EQ(l.lines.size(), 1u);
  EXPECT_TRUE(l.glyphs.empty());
  EXPECT_EQ(l.lines[0].glyphCount, 0u);
  EXPECT_EQ(l.lines[0].width, 0.0f);
  EXPECT_EQ(l.lines[0].baselineY, 800.0f);
  EXPECT_EQ(l.width, 0.0f);
  EXPECT_EQ(l.height, 1150.0f);
  EXPECT_EQ(l.ascent, 800.0f);
  EXPECT_EQ(l.descent, -250.0f);
  EXPECT_EQ(l.lineGap, 100.0f);
}

TEST_F(TextLayoutTest, HardBreaksStartLinesAndLeaveNoGlyph) {
  const struct {
    std::string text;
    Lines lines;
  } cases[] = {
      {"a\n", {{'a'}, {}}},
      {"\n\n", {{}, {}, {}}},
      {"ab\nc", {{'a', 'b'}, {'c'}}},
      {"\r\n", {{'\r'}, {}}},  // a carriage return is an ordinary glyph
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    for (TextWrapMode mode : {TextWrapMode::None, TextWrapMode::Character}) {
      const TextLayout l = layout(c.text, mode, 100000.0f);
      EXPECT_EQ(allLines(l), c.lines);
      EXPECT_EQ(l.height, 1150.0f * static_cast<float>(c.lines.size()));
      for (std::size_t i = 0; i < l.lines.size(); ++i) {
        EXPECT_EQ(l.lines[i].baselineY, 800.0f + 1150.0f * static_cast<float>(i));
      }
    }
  }
  const TextLayout l = layout("ab\nc");
  EXPECT_EQ(l.glyphs[2].y, 1950.0f);
  EXPECT_EQ(l.lines[1].firstGlyph, 2u);
  EXPECT_EQ(lineWidths(l), (std::vector<float>{900, 600}));
  EXPECT_EQ(l.width, 900.0f);
}

TEST_F(TextLayoutTest, WithoutWrappingWhiteSpaceIsGlyphs) {
  const TextLayout l = layout("a b\tc");  // the tab is not in the font: glyph 0, 500
  EXPECT_EQ(allLines(l), (Lines{{'a', ' ', 'b', '\t', 'c'}}));
  EXPECT_EQ(xs(l), (std::vector<float>{0, 400, 650, 1150, 1650}));
  EXPECT_EQ(l.width, 2250.0f);
}

TEST_F(TextLayoutTest, KerningAppliesBetweenNeighboursAndRestartsEachLine) {
  const struct {
    std::string text;
    std::vector<float> x;
    std::vector<float> widths;
  } cases[] = {
      {"AV", {0, 500}, {1100}},
      {"VA", {0, 550}, {1150}},
      {"A V", {0, 570, 800}, {1400}},
      {"VAV", {0, 550, 1050}, {1650}},
      {std::string("\0A", 2), {0, 500}, {1100}},  // U+0000 stands for "no previous glyph"
      {"\x01" "A", {0, 460}, {1060}},             // U+0001 is glyph 0, kerned with A
      {"A\nV", {0, 0}, {600, 600}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TextLayout l = layout(c.text);
    EXPECT_EQ(xs(l), c.x);
    EXPECT_EQ(lineWidths(l), c.widths);
  }
}

TEST_F(TextLayoutTest, NegativeKerningNeverMakesTheBlockNarrowerThanZero) {
  // Only the first glyph of a line is at 0, so the width of a kerned pair is still positive; a
  // block of empty lines has width 0.
  EXPECT_EQ(layout("\n").width, 0.0f);
  EXPECT_EQ(layout("AV").lines[0].width, 1100.0f);
}

TEST_F(TextLayoutTest, InvalidUtf8BecomesReplacementGlyphs) {
  const TextLayout l = layout("a\xFF" "b\xE2\x82");
  EXPECT_EQ(allLines(l), (Lines{{'a', 0xFFFD, 'b', 0xFFFD, 0xFFFD}}));
  EXPECT_EQ(l.width, 400.0f + 700 + 500 + 700 + 700);
}

TEST_F(TextLayoutTest, CharacterWrapping) {
  const struct {
    std::string text;
    float maxWidth;
    Lines lines;
  } cases[] = {
      {"abc", 1500, {{'a', 'b', 'c'}}},      // exactly the limit still fits
      {"abc", 1499, {{'a', 'b'}, {'c'}}},
      {"W", 500, {{'W'}}},                   // a glyph wider than the limit stands alone
      {"aW", 500, {{'a'}, {'W'}}},           // ... with no empty line before it
      {"WW", 1, {{'W'}, {'W'}}},
      {"AV", 1100, {{'A', 'V'}}},            // kerning counts: 600 + (600 - 100)
      {"AV", 1099, {{'A'}, {'V'}}},
      {"a b", 650, {{'a', ' '}, {'b'}}},     // white space is an ordinary glyph
      {"ab\nab", 1000, {{'a', 'b'}, {'a', 'b'}}},
      {"", 10, {{}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " at " + std::to_string(c.maxWidth));
    EXPECT_EQ(allLines(layout(c.text, TextWrapMode::Character, c.maxWidth)), c.lines);
  }
  // A broken line starts over: no kerning into its first glyph.
  const TextLayout l = layout("AV", TextWrapMode::Character, 1099);
  EXPECT_EQ(xs(l), (std::vector<float>{0, 0}));
  EXPECT_EQ(lineWidths(l), (std::vector<float>{600, 600}));
}

TEST_F(TextLayoutTest, WordWrapping) {
  const std::uint32_t nbsp = 0xA0;
  const struct {
    std::string text;
    float maxWidth;
    Lines lines;
  } cases[] = {
      // Runs of white space collapse to one space between words and vanish at the ends.
      {"  ab   ab  ", 10000, {{'a', 'b', kSpace, 'a', 'b'}}},
      {"a\tb\rc\vi\fa", 10000, {{'a', kSpace, 'b', kSpace, 'c', kSpace, 'i', kSpace, 'a'}}},
      // Two words that do not fit together but each does.
      {"ab ab", 1000, {{'a', 'b'}, {'a', 'b'}}},
      // A word wider than the line at the start of a line is broken by characters; the next word
      // joins its last piece when it fits with a space ("c i" = 600 + 250 + 200).
      {"ccc i", 1300, {{'c', 'c'}, {'c', kSpace, 'i'}}},
      {"ccc ab", 1300, {{'c', 'c'}, {'c'}, {'a', 'b'}}},
      // A word that does not fit after a line is moved down, and broken there if it must be.
      {"i ccc", 1300, {{'i'}, {'c', 'c'}, {'c'}}},
      // Hard breaks finish the line, even an empty one; white space does not carry over them.
      {"ab\n\ncc", 10000, {{'a', 'b'}, {}, {'c', 'c'}}},
      {"ab \ncc", 10000, {{'a', 'b'}, {'c', 'c'}}},
      {"ab\n", 10000, {{'a', 'b'}, {}}},
      {"   ", 10000, {{}}},
      {"", 10000, {{}}},
      // U+00A0 belongs to words: a, nbsp, b is one word of 1150.
      {"a\xC2\xA0" "b", 1000, {{'a', nbsp}, {'b'}}},
      // The inserted space kerns on both sides: A, space, V measures 600 - 30 + 250 - 20 + 600.
      {"A   V", 1400, {{'A', kSpace, 'V'}}},
      {"A   V", 1399, {{'A'}, {'V'}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " at " + std::to_string(c.maxWidth));
    EXPECT_EQ(allLines(layout(c.text, TextWrapMode::Word, c.maxWidth)), c.lines);
  }
  const TextLayout l = layout("A   V", TextWrapMode::Word, 1400);
  EXPECT_EQ(xs(l), (std::vector<float>{0, 570, 800}));
  const TextLayout twoWords = layout("ab ab", TextWrapMode::Word, 1000);
  EXPECT_EQ(lineWidths(twoWords), (std::vector<float>{900, 900}));
  EXPECT_EQ(twoWords.width, 900.0f);
  EXPECT_EQ(twoWords.height, 2300.0f);
}

TEST_F(TextLayoutTest, WrappingNeedsAModeAndAPositiveFiniteWidth) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (TextWrapMode mode : {TextWrapMode::Word, TextWrapMode::Character, TextWrapMode::None}) {
    for (float maxWidth : {kInf, 0.0f, -5.0f, nan}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(mode)) + " " + std::to_string(maxWidth));
      EXPECT_EQ(allLines(layout(" a  b ", mode, maxWidth)),
                (Lines{{kSpace, 'a', kSpace, kSpace, 'b', kSpace}}));
    }
  }
  EXPECT_EQ(allLines(layout("ab", TextWrapMode::None, 1.0f)), (Lines{{'a', 'b'}}));
}

TEST_F(TextLayoutTest, LayoutTextWithWidthWrapsByCharactersOnlyAtPositiveFiniteWidths) {
  const auto lines = [](float maxWidth) {
    return allLines(engine_->layoutTextWithWidth("Default", 400, FontStyle::Normal, 1000.0f,
                                                 maxWidth, "ab ab"));
  };
  EXPECT_EQ(lines(1000), (Lines{{'a', 'b'}, {kSpace, 'a'}, {'b'}}));
  const Lines one = {{'a', 'b', kSpace, 'a', 'b'}};
  for (float maxWidth : {0.0f, -1.0f, kInf, -kInf, std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_EQ(lines(maxWidth), one) << maxWidth;
  }
  // The smallest subnormal is positive and finite: every glyph gets its own line.
  EXPECT_EQ(lines(std::numeric_limits<float>::denorm_min()).size(), 5u);
}

TEST_F(TextLayoutTest, MeasureTextNeverWraps) {
  const TextMetrics m = engine_->measureText("Default", 400, FontStyle::Normal, 1000.0f, "ab\nabc");
  EXPECT_EQ(m.width, 1500.0f);
  EXPECT_EQ(m.height, 2300.0f);
  EXPECT_EQ(m.ascent, 800.0f);
  EXPECT_EQ(m.descent, -250.0f);
  EXPECT_EQ(m.lineGap, 100.0f);
}

TEST_F(TextLayoutTest, MetricsUseAnEmScale) {
  // 12 px on a 1000-unit em; a pixel-height scale would divide by ascent - descent = 1050.
  const float scale = 12.0f / 1000.0f;
  const TextLayout l = layout("AV", TextWrapMode::None, kInf, 12.0f);
  EXPECT_EQ(l.ascent, 800.0f * scale);
  EXPECT_EQ(l.descent, -250.0f * scale);
  EXPECT_EQ(l.lineGap, 100.0f * scale);
  EXPECT_EQ(l.height, 1150.0f * scale);
  EXPECT_EQ(l.lines[0].baselineY, 800.0f * scale);
  EXPECT_EQ(l.glyphs[1].x, 600.0f * scale + -100.0f * scale);
  EXPECT_EQ(l.width, (600.0f * scale + -100.0f * scale) + 600.0f * scale);
}

TEST_F(TextLayoutTest, FontSizeMustBePositiveBeforeAnyFontIsResolved) {
  StbTextEngine empty;
  for (float size : {0.0f, -0.0f, -12.0f, std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_THROW_MSG(empty.layoutText("Nope", 400, FontStyle::Normal, size, "a", {}),
                     std::invalid_argument, "StbTextEngine::layoutText: fontSizePx must be positive");
    EXPECT_THROW_MSG(empty.measureText("Nope", 400, FontStyle::Normal, size, "a"),
                     std::invalid_argument, "StbTextEngine::layoutText: fontSizePx must be positive");
  }
  EXPECT_THROW_MSG(empty.layoutTextWithWidth("Nope", 400, FontStyle::Italic, 1.0f, 10.0f, "a"),
                   std::runtime_error,
                   "StbTextEngine: no registered font for family 'Nope', weight 400, style "
                   "'italic', and no registered 'Default' fallback");
}

// The line breakers on their own, with advances that make the float arithmetic visible.
class FractionalMetrics final : public GlyphMetrics {
 public:
  float advancePx(std::uint32_t c) const override { return c == 'x' ? 0.1f : 0.2f; }
  float pairKerningPx(std::uint32_t, std::uint32_t) const override { return 0.0f; }
};

TEST(TextLayoutAlgorithms, SumsAreFormedLeftToRightInFloat) {
  const FractionalMetrics metrics;
  const std::vector<std::uint32_t> text = {'x', 'x', 'x'};
  const float sum = (0.1f + 0.1f) + 0.1f;
  EXPECT_EQ(measureCodepoints(metrics, text), sum);
  // The limit compares the running float sum: exactly that sum fits, the next float below does not.
  EXPECT_EQ(breakLinesByCharacter(metrics, text, sum).size(), 1u);
  EXPECT_EQ(breakLinesByCharacter(metrics, text, std::nextafter(sum, 0.0f)).size(), 2u);
  EXPECT_EQ(wrapWords(metrics, text, sum).size(), 1u);
  EXPECT_EQ(wrapWords(metrics, text, std::nextafter(sum, 0.0f)).size(), 2u);
}


// Advances and kerning that differ per code point and pair and have fractions, so that a sum
// formed in another order, or a value taken for the wrong code point, shows.
class ScatteredMetrics final : public GlyphMetrics {
 public:
  float advancePx(std::uint32_t c) const override {
    return static_cast<float>((c * 2654435761u) % 97) * 0.37f + 0.1f;
  }
  float pairKerningPx(std::uint32_t previous, std::uint32_t c) const override {
    const std::uint32_t h = (previous * 40503u) ^ (c * 2246822519u);
    return h % 3 == 0 ? static_cast<float>(h % 41) * -0.13f : 0.0f;
  }
};

TEST(TextLayoutAlgorithms, OnePassCharacterLayoutMatchesBreakingThenPositioning) {
  const ScatteredMetrics metrics;
  const VerticalMetricsPx vertical{11.3f, -3.1f, 0.7f, 15.1f};
  const std::uint32_t alphabet[] = {'a', 'b', 'c', 'W', 'i', kSpace, 0x09, 0x0A, 0x0A, 0, 0xE9,
                                    0xFFFD, 0x1F600};
  std::mt19937 rng(11);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::uint32_t> text(rng() % 30);
    for (std::uint32_t& c : text) c = alphabet[rng() % std::size(alphabet)];
    // Limits that fall exactly on a prefix sum (which still fits), just below one, anywhere, and
    // the ones that switch wrapping off.
    const std::size_t prefixLength = text.empty() ? 0 : rng() % text.size();
    const float prefix =
        measureCodepoints(metrics, std::span<const std::uint32_t>(text).first(prefixLength));
    const float limits[] = {prefix,
                            std::nextafter(prefix, 0.0f),
                            std::uniform_real_distribution<float>(0.0f, 60.0f)(rng),
                            std::numeric_limits<float>::denorm_min(),
                            kInf,
                            0.0f,
                            -3.0f,
                            nan};
    for (TextWrapMode mode : {TextWrapMode::None, TextWrapMode::Character, TextWrapMode::Word}) {
      for (float limit : limits) {
        SCOPED_TRACE("round " + std::to_string(round) + " mode " +
                     std::to_string(static_cast<int>(mode)) + " limit " + std::to_string(limit));
        const TextLayoutOptions options{limit, mode};
        testing::expectSameLayout(layoutCodepoints(metrics, vertical, text, options),
                                  testing::referenceLayout(metrics, vertical, text, options));
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// The engine's layouts, through its own per-call lookups and through one memo kept across every
// call, against layouts built from the fonts' metrics read back one value at a time.
TEST(TextLayoutEngine, LayoutsMatchTheFontMetricsReadOneValueAtATime) {
  StbTextEngine engine;
  const std::vector<testing::TestFace> faces = testing::testFaces();
  for (const testing::TestFace& face : faces) {
    engine.registerFont(face.family, face.file, 400, FontStyle::Normal);
  }
  LayoutMemo memo;
  std::mt19937 rng(5);
  for (const float size : {1.0f, 7.5f, 12.0f, 13.3f, 20.0f, 64.0f, 1000.0f, 2048.0f}) {
    for (const testing::TestFace& face : faces) {
      const testing::EmUnitMetrics metrics(engine, face, size);
      for (int round = 0; round < 60; ++round) {
        const std::string text = testing::randomText(rng);
        const float width = std::uniform_real_distribution<float>(0.0f, 12.0f)(rng) * size;
        for (TextWrapMode mode :
             {TextWrapMode::None, TextWrapMode::Character, TextWrapMode::Word}) {
          const TextLayoutOptions options{rng() % 8 == 0 ? kInf : width, mode};
          SCOPED_TRACE(face.family + " at " + std::to_string(size) + " mode " +
                       std::to_string(static_cast<int>(mode)) + ": " +
                       ::testing::PrintToString(text));
          const TextLayout want =
              testing::referenceLayout(metrics, metrics.vertical(), decodeUtf8(text), options);
          // Spelled another way now and then: the family resolves the same.
          const std::string family = round % 5 == 0 ? toLowerCopy(face.family) : face.family;
          testing::expectSameLayout(
              engine.layoutText(family, 400, FontStyle::Normal, size, text, options), want);
          testing::expectSameLayout(
              engine.layoutText(family, 400, FontStyle::Normal, size, text, options, memo), want);
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quorvane
