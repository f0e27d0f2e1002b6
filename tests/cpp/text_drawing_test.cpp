#include "render/text_drawing.h"

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_text_engine.h"
#include "font_fixtures.h"
#include "render/cpu_renderer.h"
#include "common/hash.h"
#include "render/request_text_engine.h"
#include "render/stb_text_engine.h"
#include "test_support.h"
#include "text_oracles.h"

namespace quorvane {
namespace {

using testing::fixtureFont;

// At 20 px the fixture's em scale is 0.02 and every outline edge of metrics.ttf falls on a whole
// pixel, so each glyph bitmap is a fully covered rectangle. Ascent 16, line height 23.
//   glyph   advance   bitmap columns from the pen   rows above the baseline
//   A, V    12        pen + 1 .. pen + 10           14
//   W       20        pen + 1 .. pen + 18           14
//   a       8         pen + 1 .. pen + 6            10
//   i       4         pen + 1 .. pen + 2            10
//   space   5         none
constexpr float kSize = 20.0f;
constexpr Color kWhite = Color::fromChannels(255, 255, 255, 255);
constexpr Color kBlack = Color::fromChannels(0, 0, 0, 255);
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TextCommand text(const std::string& content, RectF box) {
  TextCommand command;
  command.text = content;
  command.box = box;
  command.fontSize = kSize;
  command.color = kBlack;
  return command;
}

std::uint8_t channel(const RgbaImage& image, std::uint32_t x, std::uint32_t y, int c) {
  return image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4 + c];
}

// '#' black, '.' white, '?' anything else.
std::vector<std::string> picture(const RgbaImage& image) {
  std::vector<std::string> rows;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    std::string row;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const int r = channel(image, x, y, 0);
      const bool grey = r == channel(image, x, y, 1) && r == channel(image, x, y, 2) &&
                        channel(image, x, y, 3) == 255;
      row += !grey ? '?' : r == 0 ? '#' : r == 255 ? '.' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

// Black inside the half-open rectangles, white everywhere else.
std::vector<std::string> inkPicture(std::uint32_t width, std::uint32_t height,
                                    const std::vector<IntRect>& ink) {
  std::vector<std::string> rows(height, std::string(width, '.'));
  for (const IntRect& r : ink) {
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
      for (std::int32_t x = r.x0; x < r.x1; ++x) rows.at(y).at(x) = '#';
    }
  }
  return rows;
}

void expectInk(const RgbaImage& image, const std::vector<IntRect>& ink) {
  const std::vector<std::string> got = picture(image);
  const std::vector<std::string> want = inkPicture(image.width, image.height, ink);
  if (got == want) return;
  std::string text = "got:                    want:\n";
  for (std::size_t y = 0; y < got.size(); ++y) text += got[y] + "   " + want[y] + "\n";
  ADD_FAILURE() << text;
}

class TextDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.registerFont("Default", fixtureFont("metrics.ttf"), 400, FontStyle::Normal);
  }

  CpuRenderer renderer(std::uint32_t width, std::uint32_t height) {
    return CpuRenderer{makeRgbaImage(width, height, kWhite), {}, &engine_};
  }

  // Draws one command into a white image, under `stackClip` when given.
  RgbaImage draw(std::uint32_t width, std::uint32_t height, const TextCommand& command,
                 std::optional<RectF> stackClip = std::nullopt) {
    CpuRenderer r = renderer(width, height);
    if (stackClip) r.pushClipRect(*stackClip);
    r.drawText(command);
    return r.image;
  }

  GlyphKey key(std::uint32_t codepoint, const std::string& family = "Default",
               float size = kSize) const {
    return GlyphKey{&engine_, family, 400, FontStyle::Normal, codepoint, size};
  }

  StbTextEngine engine_;
};

// ---- placement ---------------------------------------------------------------------------------

TEST_F(TextDrawingTest, GlyphsSitAtTheirPenPositionsOnEachLinesBaseline) {
  expectInk(draw(40, 45, text("ai\nA", {3, 2, 30, 50})),
            {{4, 8, 10, 18}, {12, 8, 14, 18},  // baseline 16 + 2
             {4, 27, 14, 41}});                // baseline 39 + 2
}

TEST_F(TextDrawingTest, AlignmentMovesTheBlockAsAWhole) {
  // "W\ni" is 20 wide and 46 high; both lines start at the block's x whatever the alignment.
  struct Case {
    HorizontalAlign h;
    VerticalAlign v;
    float boxWidth;
    std::int32_t x;  // first ink column of both lines
    std::int32_t dy;
  };
  const Case cases[] = {
      {HorizontalAlign::Left, VerticalAlign::Top, 36, 3, 0},
      {HorizontalAlign::Center, VerticalAlign::Top, 36, 11, 0},
      {HorizontalAlign::Right, VerticalAlign::Top, 36, 19, 0},
      {HorizontalAlign::Left, VerticalAlign::Middle, 36, 3, 2},
      {HorizontalAlign::Left, VerticalAlign::Bottom, 36, 3, 4},
      {HorizontalAlign::Right, VerticalAlign::Bottom, 36, 19, 4},
      // An offset of 7.5 rounds away from zero: 2 + 7.5 + 1 = 10.5 gives column 11.
      {HorizontalAlign::Center, VerticalAlign::Middle, 35, 11, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.h)) + "/" + std::to_string(static_cast<int>(c.v)) +
                 " in " + std::to_string(c.boxWidth));
    TextCommand command = text("W\ni", {2, 2, c.boxWidth, 50});
    command.hAlign = c.h;
    command.vAlign = c.v;
    expectInk(draw(40, 56, command),
              {{c.x, 4 + c.dy, c.x + 18, 18 + c.dy}, {c.x, 31 + c.dy, c.x + 2, 41 + c.dy}});
  }
}

TEST_F(TextDrawingTest, ClippingToTheBoxAndToTheClipStack) {
  // "WW" is 40 wide, centred in a 20-wide box at x 10: 10 pixels stick out on each side, the ink
  // covering columns 1-18 and 21-38.
  struct Case {
    std::string what;
    RectF box;
    bool clipToBox;
    std::optional<RectF> stackClip;
    std::vector<IntRect> ink;
  };
  const RectF box{10, 2, 20, 20};
  const std::vector<IntRect> whole = {{1, 4, 19, 18}, {21, 4, 39, 18}};
  const std::vector<IntRect> inBox = {{10, 4, 19, 18}, {21, 4, 30, 18}};
  const Case cases[] = {
      {"box", box, true, std::nullopt, inBox},
      // The box snaps outward: 10.5 .. 29.5 keeps columns 10 to 29.
      {"snapped box", {10.5f, 2, 19, 20}, true, std::nullopt, inBox},
      {"no clip", box, false, std::nullopt, whole},
      {"stack only", box, false, RectF{0, 0, 25, 30}, {{1, 4, 19, 18}, {21, 4, 25, 18}}},
      {"box and stack", box, true, RectF{0, 0, 25, 30}, {{10, 4, 19, 18}, {21, 4, 25, 18}}},
      // A stack clip that misses the box: nothing, though the text would reach the clip.
      {"stack misses box", box, true, RectF{0, 0, 8, 30}, {}},
      {"stack without box", box, false, RectF{0, 0, 8, 30}, {{1, 4, 8, 18}}},
      {"empty stack clip", box, false, RectF{50, 0, 8, 30}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextCommand command = text("WW", c.box);
    command.hAlign = HorizontalAlign::Center;
    command.clipToBox = c.clipToBox;
    expectInk(draw(40, 30, command, c.stackClip), c.ink);
  }
}

TEST_F(TextDrawingTest, AClippedBoxWithNoPixelInTheImageDrawsNothing) {
  // The box lies left of the image but its text reaches into it.
  TextCommand command = text("WW", {-30, 2, 20, 20});
  expectInk(draw(40, 30, command), {});
  // A box that snaps to no area clips everything too.
  expectInk(draw(40, 30, text("WW", {0, 2, 0, 20})), {});
  command.clipToBox = false;
  expectInk(draw(40, 30, command), {{0, 4, 9, 18}});
}

TEST_F(TextDrawingTest, VerticalTextRunsAlongTheBoxAndTurnsTheGlyphs) {
  // Box {10, 20, 30, 100}: the layout width is the box height. Clockwise, the text runs down from
  // y = 20 with glyph tops facing x = 39; counter-clockwise it runs up from y = 119 with tops
  // facing x = 10. "A" rises 14 pixels from its baseline and "i" 10, so the taller glyph shows
  // which way is up.
  struct Case {
    std::string what;
    TextOrientation orientation;
    std::string content;
    HorizontalAlign h;
    VerticalAlign v;
    TextWrapMode wrap;
    std::vector<IntRect> ink;
  };
  const auto cw = TextOrientation::VerticalClockwise;
  const auto ccw = TextOrientation::VerticalCounterClockwise;
  const auto left = HorizontalAlign::Left;
  const auto top = VerticalAlign::Top;
  const auto none = TextWrapMode::None;
  const Case cases[] = {
      {"clockwise", cw, "Ai", left, top, none, {{24, 21, 38, 31}, {24, 33, 34, 35}}},
      {"counter-clockwise", ccw, "Ai", left, top, none, {{12, 109, 26, 119}, {16, 105, 26, 107}}},
      // The second line moves left, or right.
      {"clockwise lines", cw, "A\ni", left, top, none, {{24, 21, 38, 31}, {1, 21, 11, 23}}},
      {"counter-clockwise lines", ccw, "A\ni", left, top, none, {{12, 109, 26, 119}, {39, 117, 49, 119}}},
      // Right alignment moves along the text (100 - 16 = 84 down), bottom alignment across it
      // (30 - 23 = 7 to the left).
      {"clockwise right bottom", cw, "Ai", HorizontalAlign::Right, VerticalAlign::Bottom, none,
       {{17, 105, 31, 115}, {17, 117, 27, 119}}},
      // Wrapping uses the box height: three W (60) fit and a second word does not; the box width
      // (30) would have split every W.
      {"clockwise wrap", cw, "WWW WWW", left, top, TextWrapMode::Word,
       {{24, 21, 38, 39}, {24, 41, 38, 59}, {24, 61, 38, 79},
        {1, 21, 15, 39}, {1, 41, 15, 59}, {1, 61, 15, 79}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextCommand command = text(c.content, {10, 20, 30, 100});
    command.orientation = c.orientation;
    command.hAlign = c.h;
    command.vAlign = c.v;
    command.wrapMode = c.wrap;
    command.clipToBox = false;
    expectInk(draw(60, 125, command), c.ink);
  }
}

TEST_F(TextDrawingTest, WrapModesBreakAtTheBoxWidth) {
  // "aia i" in a 20-wide box: "aia" is exactly 20 wide.
  const IntRect line1[] = {{1, 6, 7, 16}, {9, 6, 11, 16}, {13, 6, 19, 16}};
  const std::vector<IntRect> oneLine = {line1[0], line1[1], line1[2], {26, 6, 28, 16}};
  struct Case {
    TextWrapMode mode;
    float boxWidth;
    std::vector<IntRect> ink;
  };
  const Case cases[] = {
      {TextWrapMode::None, 20, oneLine},
      // The space between words is dropped at the break.
      {TextWrapMode::Word, 20, {line1[0], line1[1], line1[2], {1, 29, 3, 39}}},
      // Breaking by characters keeps the space as the first glyph of the second line.
      {TextWrapMode::Character, 20, {line1[0], line1[1], line1[2], {6, 29, 8, 39}}},
      // A box without width gives a limit of 0, which does not wrap.
      {TextWrapMode::Word, 0, oneLine},
      {TextWrapMode::Character, -5, oneLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.mode)) + " at " + std::to_string(c.boxWidth));
    TextCommand command = text("aia i", {0, 0, c.boxWidth, 45});
    command.wrapMode = c.mode;
    command.clipToBox = false;
    expectInk(draw(30, 45, command), c.ink);
  }
}

// ---- the glyph cache ---------------------------------------------------------------------------

TEST_F(TextDrawingTest, EachDistinctGlyphIsRasterisedOncePerCache) {
  CpuRenderer r = renderer(60, 30);
  r.drawText(text("AAa A", {0, 0, 60, 30}));
  EXPECT_EQ(r.glyphCache.size(), 3u);  // A, a and the space
  // The space is cached as an empty bitmap.
  const GlyphBitmap& space = r.glyphCache.at(key(' '));
  EXPECT_EQ(space.width, 0);
  EXPECT_TRUE(space.coverage.empty());

  r.drawText(text("aA", {0, 0, 60, 30}));
  EXPECT_EQ(r.glyphCache.size(), 3u);

  // The family as written is part of the key: another spelling of the same face is another entry,
  // and so is another size.
  TextCommand lower = text("aA", {0, 0, 60, 30});
  lower.fontFamily = "default";
  r.drawText(lower);
  EXPECT_EQ(r.glyphCache.size(), 5u);
  EXPECT_TRUE(r.glyphCache.contains(key('A', "default")));
  lower.fontSize = 10;
  r.drawText(lower);
  EXPECT_EQ(r.glyphCache.size(), 7u);

  // And so is the engine that rasterised the glyph.
  StbTextEngine other;
  other.registerFont("Default", fixtureFont("metrics.ttf"), 400, FontStyle::Normal);
  drawText(r.image, text("A", {0, 0, 60, 30}), other, r.glyphCache, std::nullopt);
  EXPECT_EQ(r.glyphCache.size(), 8u);
}

TEST_F(TextDrawingTest, ACachedBitmapIsDrawnInsteadOfRasterisingAgain) {
  CpuRenderer r = renderer(8, 20);
  r.glyphCache.emplace(key('A'), GlyphBitmap{1, 2, 0, 0, {255, 255}});
  r.drawText(text("A", {3, 2, 8, 20}));
  // One 1 x 2 bitmap at the pen (3) and baseline (16 + 2), not the 10 x 14 glyph of the font.
  expectInk(r.image, {{3, 18, 4, 20}});
  EXPECT_EQ(r.glyphCache.size(), 1u);
}

TEST_F(TextDrawingTest, RememberedFontsFindWhatTheCacheHolds) {
  CpuRenderer r = renderer(60, 30);
  r.drawText(text("A", {0, 0, 60, 30}));
  // A glyph added to the cache after its font was remembered is drawn from the cache.
  r.glyphCache.emplace(key('a'), GlyphBitmap{1, 2, 0, 0, {255, 255}});
  r.drawText(text("a", {3, 2, 60, 30}));
  EXPECT_EQ(r.glyphCache.size(), 2u);
  EXPECT_EQ(channel(r.image, 3, 18, 0), 0);
  EXPECT_EQ(channel(r.image, 4, 17, 0), 255);
  // More fonts than are remembered, in turn, and code points past ASCII: each glyph is still
  // rasterised once per key.
  for (int round = 0; round < 3; ++round) {
    for (const float size : {10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f}) {
      TextCommand command = text("Wi\u00e9\u20ac", {0, 0, 60, 30});
      command.fontSize = size;
      r.drawText(command);
    }
  }
  EXPECT_EQ(r.glyphCache.size(), 2u + 6 * 4);

  // A moved cache keeps its glyphs and finds them; the one it was moved from starts afresh.
  GlyphCache moved(std::move(r.glyphCache));
  EXPECT_EQ(moved.size(), 26u);
  RgbaImage image = makeRgbaImage(60, 30, kWhite);
  drawText(image, text("aA", {0, 0, 60, 30}), engine_, moved, std::nullopt);
  EXPECT_EQ(moved.size(), 26u);
  EXPECT_EQ(moved.at(key('a')).width, 1);
  EXPECT_TRUE(r.glyphCache.empty());
  r.drawText(text("aA", {0, 0, 60, 30}));
  EXPECT_EQ(r.glyphCache.size(), 2u);
  EXPECT_EQ(r.glyphCache.at(key('a')).width, 6);
  r.glyphCache = std::move(moved);
  EXPECT_EQ(r.glyphCache.at(key('a')).width, 1);
  r.glyphCache.clear();
  r.drawText(text("a", {0, 0, 60, 30}));
  EXPECT_EQ(r.glyphCache.at(key('a')).width, 6);
}

TEST(GlyphKey, SizesCompareAsFloats) {
  const StbTextEngine engine;
  const GlyphKey zero{&engine, "Sans", 400, FontStyle::Normal, 'a', 0.0f};
  GlyphKey negativeZero = zero;
  negativeZero.fontSizePx = -0.0f;
  EXPECT_EQ(zero, negativeZero);
  EXPECT_EQ(GlyphKeyHash{}(zero), GlyphKeyHash{}(negativeZero));
  GlyphKey sans = zero;
  sans.family = "sans";
  EXPECT_NE(zero, sans);
  GlyphKey italic = zero;
  italic.style = FontStyle::Italic;
  EXPECT_NE(zero, italic);
}

// ---- coverage and colour -----------------------------------------------------------------------

TEST_F(TextDrawingTest, CoverageScalesTheColourAlphaAndRoundsToWholeSteps) {
  struct Case {
    std::uint8_t alpha;
    std::uint8_t grey[3];  // for coverage 1, 255 and 128 over white
  };
  const Case cases[] = {
      // 1/255 of alpha 100 rounds to 0: untouched. 255 gives alpha 100, 128 gives lround(50.2).
      {100, {255, 155, 205}},
      {255, {254, 0, 127}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.alpha});
    CpuRenderer r = renderer(3, 1);
    r.glyphCache.emplace(key('A'), GlyphBitmap{3, 1, 0, -16, {1, 255, 128}});
    TextCommand command = text("A", {0, 0, 3, 1});
    command.color = Color::fromChannels(0, 0, 0, c.alpha);
    r.drawText(command);
    for (std::uint32_t x = 0; x < 3; ++x) {
      EXPECT_EQ(int{channel(r.image, x, 0, 0)}, int{c.grey[x]}) << "x " << x;
      EXPECT_EQ(int{channel(r.image, x, 0, 3)}, 255);
    }
  }
}

TEST_F(TextDrawingTest, TransparentTextDrawsNothingButIsStillLaidOutAndRasterised) {
  CpuRenderer r = renderer(30, 30);
  TextCommand command = text("Aa", {0, 0, 30, 30});
  command.color = Color::fromChannels(0, 0, 0, 0);
  r.drawText(command);
  expectInk(r.image, {});
  EXPECT_EQ(r.glyphCache.size(), 2u);

  StbTextEngine empty;
  EXPECT_THROW_MSG(drawText(r.image, command, empty, r.glyphCache, std::nullopt),
                   std::runtime_error,
                   "StbTextEngine: no registered font for family 'Default', weight 400, style "
                   "'normal', and no registered 'Default' fallback");
}

TEST_F(TextDrawingTest, EmptyTextIsNotLaidOutAndLayoutErrorsPropagate) {
  CpuRenderer r = renderer(10, 10);
  TextCommand command = text("", {0, 0, 10, 10});
  command.fontSize = 0;
  r.drawText(command);  // no layout, so no size error
  EXPECT_TRUE(r.glyphCache.empty());
  command.text = "a";
  EXPECT_THROW_MSG(r.drawText(command), std::invalid_argument,
                   "StbTextEngine::layoutText: fontSizePx must be positive");
}

// ---- other engines -----------------------------------------------------------------------------

// An engine that lays out one glyph for any text, or fails once `fail` is set.
testing::FakeTextEngine oneGlyphEngine(const bool& fail) {
  testing::FakeTextEngine engine;
  engine.layout = [&fail](const testing::FakeTextEngine::Call&) {
    if (fail) throw std::runtime_error("OneGlyphEngine: no layout");
    TextLayout layout;
    layout.glyphs = {{'A', 0, 1}};
    layout.lines = {{0, 1, 1, 1}};
    layout.width = layout.height = layout.ascent = 1;
    return layout;
  };
  return engine;
}

TEST(TextDrawingWithOtherEngines, TheBoxOutlineStandsInForTheText) {
  bool fail = false;
  const testing::FakeTextEngine engine = oneGlyphEngine(fail);
  struct Case {
    std::string what;
    bool clipToBox;
    std::optional<RectF> stackClip;
    std::vector<IntRect> ink;
  };
  const Case cases[] = {
      {"whole outline", true, std::nullopt, {{2, 1, 7, 2}, {2, 3, 7, 4}, {2, 1, 3, 4}, {6, 1, 7, 4}}},
      {"under the stack clip", true, RectF{0, 0, 4, 6}, {{2, 1, 4, 2}, {2, 3, 4, 4}, {2, 1, 3, 4}}},
      {"clip misses the box", true, RectF{0, 5, 8, 1}, {}},
      {"clip without the box", false, RectF{0, 0, 4, 6}, {{2, 1, 4, 2}, {2, 3, 4, 4}, {2, 1, 3, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CpuRenderer r{makeRgbaImage(8, 6, kWhite), {}, &engine};
    if (c.stackClip) r.pushClipRect(*c.stackClip);
    TextCommand command = text("anything", {2, 1, 5, 3});
    command.clipToBox = c.clipToBox;
    r.drawText(command);
    expectInk(r.image, c.ink);
    EXPECT_TRUE(r.glyphCache.empty());
  }
  fail = true;
  CpuRenderer r{makeRgbaImage(8, 6, kWhite), {}, &engine};
  EXPECT_THROW_MSG(r.drawText(text("x", {2, 1, 5, 3})), std::runtime_error,
                   "OneGlyphEngine: no layout");
  expectInk(r.image, {});
}

// ---- the renderer ------------------------------------------------------------------------------

TEST_F(TextDrawingTest, TheRendererDrawsTextCommandsUnderItsClipStack) {
  CpuRenderer r = renderer(40, 30);
  r.draw(PushClipRectCommand{{0, 0, 11, 30}});
  r.draw(text("ai", {3, 2, 30, 25}));
  // The i (columns 12 and 13) is clipped away, but was rasterised all the same.
  expectInk(r.image, {{4, 8, 10, 18}});
  EXPECT_EQ(r.glyphCache.size(), 2u);

  CpuRenderer without{makeRgbaImage(40, 30, kWhite), {}};
  without.draw(text("ai", {3, 2, 30, 25}));
  expectInk(without.image, {});
}

// ---- extreme values ----------------------------------------------------------------------------

TEST_F(TextDrawingTest, HugeOrNonFiniteSizesAndPositionsDrawNothing) {
  struct Case {
    std::string what;
    RectF box;
    float size;
  };
  const Case cases[] = {
      {"size 1e30", {0, 0, 20, 20}, 1e30f},
      {"largest size", {0, 0, 20, 20}, std::numeric_limits<float>::max()},
      {"infinite size", {0, 0, 20, 20}, kInf},
      {"NaN box", {kNaN, kNaN, kNaN, kNaN}, kSize},
      {"far box", {1e30f, -1e30f, 20, 20}, kSize},
      {"past int32", {3e9f, 3e9f, 20, 20}, kSize},
      {"infinite box", {-kInf, -kInf, kInf, kInf}, kSize},
  };
  for (const Case& c : cases) {
    for (auto orientation : {TextOrientation::Horizontal, TextOrientation::VerticalClockwise,
                             TextOrientation::VerticalCounterClockwise}) {
      for (bool clipToBox : {true, false}) {
        SCOPED_TRACE(c.what + " orientation " + std::to_string(static_cast<int>(orientation)) +
                     (clipToBox ? " clipped" : ""));
        TextCommand command = text("AW i", c.box);
        command.fontSize = c.size;
        command.orientation = orientation;
        command.clipToBox = clipToBox;
        command.hAlign = HorizontalAlign::Center;
        command.vAlign = VerticalAlign::Bottom;
        command.wrapMode = TextWrapMode::Word;
        expectInk(draw(12, 12, command), {});
      }
    }
  }
}

// A glyph far larger than the image is drawn only where it reaches the image, with exactly the
// pixels that visiting every coverage pixel and testing it would give. The reference below does
// that, placing each glyph the plain way.
struct PlainGlyph {
  RgbaImage image;
  void draw(const GlyphBitmap& b, const TextLayout& layout, const TextCommand& command,
            const std::optional<IntRect>& region) {
    const bool turned = command.orientation != TextOrientation::Horizontal;
    const float lw = turned ? command.box.height : command.box.width;
    const float lh = turned ? command.box.width : command.box.height;
    float dx = 0, dy = 0;
    if (command.hAlign == HorizontalAlign::Right) dx = lw - layout.width;
    if (command.hAlign == HorizontalAlign::Center) dx = (lw - layout.width) * 0.5f;
    if (command.vAlign == VerticalAlign::Bottom) dy = lh - layout.height;
    if (command.vAlign == VerticalAlign::Middle) dy = (lh - layout.height) * 0.5f;
    const PositionedGlyph& g = layout.glyphs.at(0);
    const float ox = static_cast<float>(b.xoff) + (g.x + dx);
    const float oy = static_cast<float>(b.yoff) + (g.y + dy);
    const RectF& box = command.box;
    const long X0 = std::lroundf(ox + box.x);
    const long Y0 = std::lroundf(oy + box.y);
    for (int r = 0; r < b.height; ++r) {
      for (int c = 0; c < b.width; ++c) {
        const std::uint8_t k = b.coverage[static_cast<std::size_t>(r) * b.width + c];
        if (k == 0) continue;
        const long a = std::lroundf(k / 255.0f * command.color.a());
        if (a <= 0) continue;
        long X = X0 + c, Y = Y0 + r;
        if (command.orientation == TextOrientation::VerticalClockwise) {
          X = std::lroundf(((box.x + box.width) - 1) - (r + oy));
          Y = std::lroundf((c + ox) + box.y);
        } else if (command.orientation == TextOrientation::VerticalCounterClockwise) {
          X = std::lroundf(box.x + (r + oy));
          Y = std::lroundf(((box.y + box.height) - 1) - (c + ox));
        }
        if (passesPixelTest(image, region, X, Y)) {
          blendPixel(image, X, Y, command.color, std::min(a, 255L) / 255.0f);
        }
      }
    }
  }
};

TEST_F(TextDrawingTest, LargeGlyphsGiveThePixelsOfThePlainLoop) {
  // A 120 x 180 bitmap with a pattern in every pixel, some of them empty.
  GlyphBitmap big{120, 180, -7, -170, {}};
  for (int r = 0; r < big.height; ++r) {
    for (int c = 0; c < big.width; ++c) big.coverage.push_back(static_cast<std::uint8_t>((r * 7 + c * 13) % 256));
  }
  std::mt19937 rng(7);
  const auto quarter = [&](float lo, float hi) {
    return std::round(std::uniform_real_distribution<float>(lo, hi)(rng) * 4) / 4;
  };
  for (auto orientation : {TextOrientation::Horizontal, TextOrientation::VerticalClockwise,
                           TextOrientation::VerticalCounterClockwise}) {
    int shown = 0;  // placements where some of the glyph reaches the image
    for (int attempt = 0; attempt < 2000 && shown < 40; ++attempt) {
      TextCommand command =
          text("A", {quarter(-200, 200), quarter(-200, 200), quarter(0, 40), quarter(0, 40)});
      command.orientation = orientation;
      command.hAlign = static_cast<HorizontalAlign>(rng() % 3);
      command.vAlign = static_cast<VerticalAlign>(rng() % 3);
      command.clipToBox = rng() % 2 == 0;
      command.color = Color::fromChannels(200, 30, 90, static_cast<std::uint8_t>(rng() % 2 ? 255 : 77));

      std::optional<IntRect> region;
      if (command.clipToBox) {
        const RectF& b = command.box;
        region = IntRect{std::max(0, static_cast<int>(std::floor(b.x))),
                         std::max(0, static_cast<int>(std::floor(b.y))),
                         std::min(24, static_cast<int>(std::ceil(b.x + b.width))),
                         std::min(20, static_cast<int>(std::ceil(b.y + b.height)))};
        if (region->x0 >= region->x1 || region->y0 >= region->y1) region = IntRect{};
      }
      PlainGlyph plain{makeRgbaImage(24, 20, kWhite)};
      plain.draw(big, engine_.layoutText("Default", 400, FontStyle::Normal, kSize, "A", {}),
                 command, region);
      if (plain.image.pixels == makeRgbaImage(24, 20, kWhite).pixels) continue;
      ++shown;

      CpuRenderer fast = renderer(24, 20);
      fast.glyphCache.emplace(key('A'), big);
      fast.drawText(command);
      ASSERT_EQ(fast.image.pixels, plain.image.pixels)
          << "orientation " << static_cast<int>(orientation) << " attempt " << attempt;
    }
    EXPECT_EQ(shown, 40) << "orientation " << static_cast<int>(orientation);
  }
}

// ---- rasterisation -----------------------------------------------------------------------------

class RasterizeGlyphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.registerFont("Default", fixtureFont("metrics.ttf"), 400, FontStyle::Normal);
    engine_.registerFont("Cff", fixtureFont("cff.otf"), 400, FontStyle::Normal);
  }
  GlyphBitmap rasterize(std::uint32_t codepoint, float size, const std::string& family = "Default") {
    return engine_.rasterizeGlyph(family, 400, FontStyle::Normal, codepoint, size);
  }
  StbTextEngine engine_;
};

TEST_F(RasterizeGlyphTest, BitmapsFollowTheOutlinesAtTheEmScale) {
  struct Case {
    std::string family;
    std::uint32_t codepoint;
    float size;
    std::int32_t width, height, xoff, yoff;
  };
  const Case cases[] = {
      {"Default", 'A', 20, 10, 14, 1, -14},
      {"Default", 'a', 20, 6, 10, 1, -10},
      {"Default", 'W', 40, 36, 28, 2, -28},
      // A code point the font lacks draws the missing glyph (50..450 x 0..700).
      {"Default", 'B', 20, 8, 14, 1, -14},
      // CFF outlines rasterise like TrueType ones.
      {"Cff", 'A', 20, 10, 14, 1, -14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family + " " + static_cast<char>(c.codepoint) + " " + std::to_string(c.size));
    const GlyphBitmap b = rasterize(c.codepoint, c.size, c.family);
    EXPECT_EQ(b.width, c.width);
    EXPECT_EQ(b.height, c.height);
    EXPECT_EQ(b.xoff, c.xoff);
    EXPECT_EQ(b.yoff, c.yoff);
    EXPECT_EQ(b.coverage, std::vector<std::uint8_t>(static_cast<std::size_t>(c.width) * c.height, 255));
  }
  // At 10 px the i covers x 0.5 .. 1.5: half of each of its two columns.
  const GlyphBitmap i = rasterize('i', 10);
  EXPECT_EQ(i.width, 2);
  EXPECT_EQ(i.height, 5);
  EXPECT_EQ(i.coverage, std::vector<std::uint8_t>(10, 128));
}

TEST_F(RasterizeGlyphTest, GlyphsWithoutPixelsAreEmpty) {
  struct Case {
    std::string what;
    std::uint32_t codepoint;
    float size;
  };
  const Case cases[] = {
      {"space", ' ', 20},
      // The scale underflows to 0.
      {"smallest size", 'A', std::numeric_limits<float>::denorm_min()},
      // Bitmaps beyond kMaxGlyphPixels: W at 12000 px would be 10800 x 8400.
      {"W at 12000", 'W', 12000},
      {"size 1e30", 'i', 1e30f},
      {"largest size", 'A', std::numeric_limits<float>::max()},
      {"infinite size", 'A', kInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GlyphBitmap b = rasterize(c.codepoint, c.size);
    EXPECT_EQ(b.width, 0);
    EXPECT_EQ(b.height, 0);
    EXPECT_TRUE(b.coverage.empty());
  }
  // The limit is on the bitmap, not the size: the narrow i at 12000 px is 1200 x 6000.
  const GlyphBitmap i = rasterize('i', 12000);
  EXPECT_EQ(i.width, 1200);
  EXPECT_EQ(i.height, 6000);
  EXPECT_EQ(i.coverage.size(), 7200000u);
}

TEST_F(RasterizeGlyphTest, SizeIsCheckedBeforeTheFont) {
  StbTextEngine empty;
  for (float size : {0.0f, -0.0f, -20.0f, kNaN, -kInf}) {
    SCOPED_TRACE(size);
    EXPECT_THROW_MSG(empty.rasterizeGlyph("Nope", 400, FontStyle::Normal, 'a', size),
                     std::invalid_argument,
                     "StbTextEngine::rasterizeGlyph: fontSizePx must be positive");
  }
  EXPECT_THROW_MSG(empty.rasterizeGlyph("Nope", 300, FontStyle::Oblique, 'a', 20),
                   std::runtime_error,
                   "StbTextEngine: no registered font for family 'Nope', weight 300, style "
                   "'oblique', and no registered 'Default' fallback");
}

// ---- fast paths against the plain rules --------------------------------------------------------

TEST(GlyphLookup, HashesAndComparesAsTheKeyItStandsFor) {
  const StbTextEngine first;
  const StbTextEngine second;
  const std::string families[] = {"Default", "default", "",
                                  "A family longer than any short string"};
  for (const StbTextEngine* engine : {&first, &second}) {
    for (const std::string& family : families) {
      for (const FontStyle style : {FontStyle::Normal, FontStyle::Italic, FontStyle::Oblique}) {
        for (const std::uint32_t codepoint : {0u, 32u, 65u, 0xFFFDu, 0x10FFFFu}) {
          for (const float size : {12.0f, 0.0f, -0.0f, 1e-40f, kInf}) {
            const GlyphKey key{engine, family, 700, style, codepoint, size};
            GlyphLookup lookup(engine, family, 700, style, size);
            lookup.codepoint = codepoint;
            EXPECT_EQ(GlyphKeyHash{}(lookup), GlyphKeyHash{}(key));
            EXPECT_TRUE(GlyphKeyEqual{}(lookup, key));
            EXPECT_TRUE(GlyphKeyEqual{}(key, lookup));
            GlyphKey other = key;
            other.family += "x";
            EXPECT_FALSE(GlyphKeyEqual{}(lookup, other));
            other = key;
            other.codepoint ^= 1;
            EXPECT_FALSE(GlyphKeyEqual{}(lookup, other));
            other = key;
            other.weight = 400;
            EXPECT_FALSE(GlyphKeyEqual{}(lookup, other));
            other = key;
            other.engine = engine == &first ? &second : &first;
            EXPECT_FALSE(GlyphKeyEqual{}(lookup, other));
            other = key;
            other.fontSizePx = 13.0f;
            EXPECT_FALSE(GlyphKeyEqual{}(lookup, other));
          }
        }
      }
    }
  }
  // The key hashes its fields combined in order: engine, family, weight, style, code point, size.
  const GlyphKey key{&first, "Sans", 400, FontStyle::Italic, 'a', 12.0f};
  std::uint64_t h = std::hash<const StbTextEngine*>{}(&first);
  for (const std::uint64_t v : {static_cast<std::uint64_t>(std::hash<std::string>{}("Sans")),
                                std::uint64_t{400}, std::uint64_t{1}, std::uint64_t{'a'},
                                static_cast<std::uint64_t>(std::hash<float>{}(12.0f))}) {
    h = hashCombine(h, v);
  }
  EXPECT_EQ(GlyphKeyHash{}(key), h);
}

// drawText written out plainly: the whole layout, a fresh bitmap for every glyph, and every
// coverage pixel tested against the image and the clip region and blended by the plain formula.
using testing::plainDrawText;

// An image whose pixels are all different: opaque, translucent and fully transparent ones.
RgbaImage randomImage(std::uint32_t width, std::uint32_t height, std::mt19937& rng) {
  RgbaImage image = makeRgbaImage(width, height, kWhite);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    for (int c = 0; c < 3; ++c) image.pixels[i + c] = static_cast<std::uint8_t>(rng());
    const std::uint32_t kind = rng() % 4;
    image.pixels[i + 3] = kind == 0 ? 255 : kind == 1 ? 0 : static_cast<std::uint8_t>(rng());
  }
  return image;
}

Color randomColour(std::mt19937& rng) {
  const auto byte = [&] { return static_cast<std::uint8_t>(rng()); };
  const std::uint8_t alphas[] = {255, 255, 255, 0, 1, 2, 77, 128, 254, byte()};
  return Color::fromChannels(byte(), byte(), byte(), alphas[rng() % std::size(alphas)]);
}

TEST(TextDrawingFastPaths, EveryCoverageInEveryColourAlphaBlendsAsBlendPixel) {
  // All 256 coverage values in one 16 x 16 bitmap, drawn over images of varied pixels in colours
  // of every alpha: the source alpha of each (coverage, alpha) pair and the blend onto opaque,
  // translucent and empty pixels.
  StbTextEngine engine;
  engine.registerFont("Default", fixtureFont("metrics.ttf"), 400, FontStyle::Normal);
  GlyphBitmap all{16, 16, 0, -16, {}};
  for (int k = 0; k < 256; ++k) all.coverage.push_back(static_cast<std::uint8_t>((k * 167) % 256));
  std::mt19937 rng(17);
  for (int alpha = 0; alpha < 256; ++alpha) {
    for (int round = 0; round < 6; ++round) {
      const RgbaImage background = randomImage(20, 20, rng);
      TextCommand command = text("A", {2, 3, 16, 16});
      const auto byte = [&] { return static_cast<std::uint8_t>(rng()); };
      command.color = Color::fromChannels(byte(), byte(), byte(), static_cast<std::uint8_t>(alpha));
      command.orientation = static_cast<TextOrientation>(round % 3);
      CpuRenderer fast{background, {}, &engine};
      fast.glyphCache.emplace(GlyphKey{&engine, "Default", 400, FontStyle::Normal, 'A', kSize},
                              all);
      fast.drawText(command);

      RgbaImage plain = background;
      PlainGlyph oracle{plain};
      const TextLayout layout =
          engine.layoutText("Default", 400, FontStyle::Normal, kSize, "A", {});
      oracle.draw(all, layout, command, IntRect{2, 3, 18, 19});
      ASSERT_EQ(fast.image.pixels, oracle.image.pixels) << "alpha " << alpha << " round " << round;
    }
  }
}

TEST(TextDrawingFastPaths, TextsGiveThePixelsOfThePlainRules) {
  StbTextEngine engine;
  std::vector<std::string> families;
  for (const testing::TestFace& face : testing::testFaces()) {
    engine.registerFont(face.family, face.file, 400, FontStyle::Normal);
    families.push_back(face.family);
  }
  engine.registerFont("Default", testing::kDejaVuSans, 400, FontStyle::Normal);
  families.push_back("metrics");  // another spelling: other glyph cache entries, the same face
  families.push_back("Serif");    // not registered: Default
  std::mt19937 rng(23);
  const auto quarter = [&](float lo, float hi) {
    return std::round(std::uniform_real_distribution<float>(lo, hi)(rng) * 4) / 4;
  };
  const float sizes[] = {6.0f, 9.5f, 12.0f, 17.25f, 31.0f};
  for (int scene = 0; scene < 250; ++scene) {
    // Pixels that all differ, or one colour everywhere (where most blends repeat one before).
    const RgbaImage background = scene % 2 == 0 ? randomImage(64, 48, rng)
                                                : makeRgbaImage(64, 48, randomColour(rng));
    CpuRenderer fast{background, {}, &engine};
    RequestTextEngine request(engine);
    CpuRenderer throughRequest{background, {}, &request};
    RgbaImage plain = background;
    std::optional<RectF> stackClip;
    if (rng() % 3 == 0) {
      stackClip = RectF{quarter(-10, 40), quarter(-10, 30), quarter(0, 50), quarter(0, 40)};
    }
    if (stackClip) {
      fast.pushClipRect(*stackClip);
      throughRequest.pushClipRect(*stackClip);
    }
    // A few commands per image, so that later ones find their glyphs in the cache and blend over
    // the earlier ones.
    for (int i = 0; i < 4; ++i) {
      const RectF box{quarter(-20, 50), quarter(-20, 40), quarter(0, 70), quarter(0, 60)};
      TextCommand command = text(testing::randomText(rng), box);
      command.fontFamily = families[rng() % families.size()];
      command.fontSize = sizes[rng() % std::size(sizes)];
      command.color = randomColour(rng);
      command.orientation = static_cast<TextOrientation>(rng() % 3);
      command.hAlign = static_cast<HorizontalAlign>(rng() % 3);
      command.vAlign = static_cast<VerticalAlign>(rng() % 3);
      command.wrapMode = static_cast<TextWrapMode>(rng() % 3);
      command.clipToBox = rng() % 2 == 0;
      fast.drawText(command);
      throughRequest.drawText(command);
      plainDrawText(plain, command, engine, fast.clipTop());
      ASSERT_EQ(fast.image.pixels, plain.pixels)
          << "scene " << scene << " command " << i << ": "
          << ::testing::PrintToString(command.text);
      ASSERT_EQ(throughRequest.image.pixels, plain.pixels) << "scene " << scene << " command " << i;
    }
    // The request's glyphs are the wrapped engine's, under the same keys.
    ASSERT_EQ(throughRequest.glyphCache.size(), fast.glyphCache.size());
    for (const auto& [key, bitmap] : fast.glyphCache) {
      const auto it = throughRequest.glyphCache.find(key);
      ASSERT_NE(it, throughRequest.glyphCache.end());
      EXPECT_EQ(it->first.engine, &engine);
      EXPECT_EQ(it->second.coverage, bitmap.coverage);
    }
  }
}

// A background of one kind: opaque, clear, translucent, one colour everywhere, or a mixture.
RgbaImage sceneBackground(std::uint32_t width, std::uint32_t height, std::mt19937& rng) {
  const auto byte = [&] { return static_cast<std::uint8_t>(rng()); };
  switch (rng() % 5) {
    case 0: return makeRgbaImage(width, height, Color::fromChannels(byte(), byte(), byte(), 255));
    case 1: return makeRgbaImage(width, height, Color::fromChannels(byte(), byte(), byte(), 0));
    case 2: return makeRgbaImage(width, height, Color::fromChannels(byte(), byte(), byte(), byte()));
    case 3: return makeRgbaImage(width, height, kWhite);
    default: break;
  }
  return randomImage(width, height, rng);
}

TEST(TextDrawingFastPaths, ManyLabelsInFewColoursGiveThePixelsOfThePlainRules) {
  // Dozens of overlapping labels per image in a few colours, so that the colours' blend tables
  // are built while the image is drawn (or, in every other scene, all of them beforehand) and
  // serve the later labels, which land on pixels the earlier ones left, many of them already in
  // the label colour.
  StbTextEngine engine;
  engine.registerFont("Default", testing::kDejaVuSans, 400, FontStyle::Normal);
  std::mt19937 rng(29);
  const auto quarter = [&](float lo, float hi) {
    return std::round(std::uniform_real_distribution<float>(lo, hi)(rng) * 4) / 4;
  };
  const float sizes[] = {9.0f, 12.0f, 17.25f, 31.0f};
  const std::uint8_t alphas[] = {0, 1, 127, 128, 254, 255, 255, 255};
  std::size_t tabled = 0;  // colours that had tables by the end of their image
  std::size_t tables = 0;
  for (int scene = 0; scene < 30; ++scene) {
    const RgbaImage background = sceneBackground(72, 56, rng);
    CpuRenderer fast{background, {}, &engine};
    RgbaImage plain = background;
    std::vector<Color> palette;
    for (int i = 0; i < 3; ++i) {
      const auto byte = [&] { return static_cast<std::uint8_t>(rng()); };
      const std::uint8_t alpha = i == 0 ? 255 : scene % 4 == 0 ? byte() : alphas[rng() % std::size(alphas)];
      palette.push_back(Color::fromChannels(byte(), byte(), byte(), alpha));
      if (scene % 2 == 0) {
        // Every table at once, ahead of any use.
        auto& tables = fast.glyphCache.blends.entry(palette.back()).tables;
        tables = std::make_unique<ColourBlendTables>(palette.back());
        for (int k = 0; k < 256; ++k) tables->build(static_cast<std::uint8_t>(k));
      }
    }
    if (rng() % 3 == 0) fast.pushClipRect({quarter(-10, 40), quarter(-10, 30), quarter(10, 60), quarter(10, 50)});
    for (int i = 0; i < 40; ++i) {
      const RectF box{quarter(-10, 40), quarter(-10, 30), quarter(0, 60), quarter(0, 40)};
      TextCommand command = text(testing::randomText(rng), box);
      command.fontSize = sizes[rng() % std::size(sizes)];
      command.color = palette[rng() % 4 == 0 ? 1 + rng() % 2 : 0];
      command.orientation = static_cast<TextOrientation>(rng() % 4 == 0 ? 1 + rng() % 2 : 0);
      command.hAlign = static_cast<HorizontalAlign>(rng() % 3);
      command.vAlign = static_cast<VerticalAlign>(rng() % 3);
      command.clipToBox = rng() % 2 == 0;
      fast.drawText(command);
      plainDrawText(plain, command, engine, fast.clipTop());
      ASSERT_EQ(fast.image.pixels, plain.pixels)
          << "scene " << scene << " command " << i << ": " << ::testing::PrintToString(command.text)
          << " colour " << std::hex << command.color.rgba;
    }
    for (const Color colour : palette) {
      const TextBlendCache::Entry& entry = fast.glyphCache.blends.entry(colour);
      if (entry.tables) {
        ++tabled;
        tables += entry.tables->tableCount();
      }
    }
  }
  // The fast path was taken, and for many alphas.
  // The fast paths were taken: every alpha in the scenes that built their tables beforehand,
  // the usual ones where the tables came by use.
  EXPECT_GT(tabled, 50u);
  EXPECT_GT(tables, 2000u);
}

TEST(TextDrawingFastPaths, ClearingTheGlyphCacheDropsTheBlendTablesToo) {
  StbTextEngine engine;
  engine.registerFont("Default", fixtureFont("metrics.ttf"), 400, FontStyle::Normal);
  CpuRenderer r{makeRgbaImage(60, 30, kWhite), {}, &engine};
  r.drawText(text("WWW", {0, 0, 60, 30}));
  EXPECT_EQ(r.glyphCache.size(), 1u);
  ASSERT_NE(r.glyphCache.blends.entry(kBlack).tables, nullptr);
  r.glyphCache.clear();
  EXPECT_TRUE(r.glyphCache.empty());
  EXPECT_EQ(r.glyphCache.blends.size(), 0u);
}

TEST(TextDrawingFastPaths, ARequestOverAnotherEngineOutlinesTheBox) {
  const bool fail = false;
  testing::FakeTextEngine engine = oneGlyphEngine(fail);
  RequestTextEngine request(engine);
  CpuRenderer r{makeRgbaImage(8, 6, kWhite), {}, &request};
  r.drawText(text("anything", {2, 1, 5, 3}));
  expectInk(r.image, {{2, 1, 7, 2}, {2, 3, 7, 4}, {2, 1, 3, 4}, {6, 1, 7, 4}});
  EXPECT_TRUE(r.glyphCache.empty());
}

}  // namespace
}  // namespace quorvane
