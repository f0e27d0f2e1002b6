/*
 * Tests how a text spec becomes a sized block and a draw command. resolveTextBoxSize is checked
 * against its mode table. measureTextBlock is checked twice: against a recording fake engine, to
 * see what it asks for, and against a real StbTextEngine with metrics.ttf, to get exact sizes.
 * measureTextBlockAt must match measureTextBlock on the joined path, and makeTextCommand's parsing
 * order is pinned down. Faults come in a fixed order: font style, then the engine, then width,
 * then height; in makeTextCommand the order is font style, colour, horizontal align, then vertical
 * align.
 */
#include "resolve/text_blocks.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "fake_text_engine.h"
#include "font_fixtures.h"
#include "render/stb_text_engine.h"
#include "test_support.h"

// Real measurements use metrics.ttf at 125 px, where the em scale is exactly 0.125: advances
// a 50, b 62.5, c 75, i 25, space 31.25 (no kerning among these), ascent 100, line height
// (800 + 250 + 100) x 0.125 = 143.75. Every expected size below is exact in float.

namespace quorvane {
namespace {

// The maxWidth that measureTextBlock hands the engine when it does not wrap.
constexpr float kInf = std::numeric_limits<float>::infinity();
// Height of one line of the metrics font at 125 px, as derived in the note above.
constexpr float kLine = 143.75f;

// Records what measureTextBlock asks of the engine and answers with a layout of a chosen size.
testing::FakeTextEngine recordingEngine(float width, float height) {
  // A fresh engine per call, so engine.calls holds only the calls made by the current case.
  testing::FakeTextEngine engine;
  engine.layoutTextOnly = true;
  engine.width = width;
  engine.height = height;
  return engine;
}

// One real engine is shared by every test of the suite and built once; tests only measure through
// *engine_.
class TextBlockTest : public ::testing::Test {
 protected:
  // Registering metrics.ttf as "Default" is enough for style(), which sets no family: the engine
  // falls back to 'Default', as the message in EngineFailuresPassThroughUnchanged shows.
  static void SetUpTestSuite() {
    engine_ = new StbTextEngine();
    engine_->registerFont("Default", testing::fixtureFont("metrics.ttf"), 400, FontStyle::Normal);
  }
  static void TearDownTestSuite() { delete engine_; }

  // Visible text at 125 px, where the em scale is 0.125. Every other field keeps TextSpec's
  // default.
  static TextSpec style(const std::string& text) {
    TextSpec s;
    s.visible = true;
    s.text = text;
    s.fontSize = 125.0f;
    return s;
  }

  // Owned by the suite: allocated in SetUpTestSuite and deleted in TearDownTestSuite.
  static StbTextEngine* engine_;
};

StbTextEngine* TextBlockTest::engine_ = nullptr;

// ---- resolveTextBoxSize

struct SizeCase {
  // One row of the table: the mode, the box value if one is given, the size the text measured, and
  // the size that must come back.
  TextBoxSizeMode mode;
  std::optional<float> explicitValue;
  float measured;
  float expected;
};

// Auto takes the explicit value if there is one, else the measured size. Fixed takes the explicit
// value. Max takes the smaller of the two when a value is given, else the measured size: with 100,
// measured 30 gives 30 and measured 250 gives 100. Zero is a valid explicit value in every mode.
TEST(ResolveTextBoxSize, FollowsTheModeTable) {
  using M = TextBoxSizeMode;
  const SizeCase cases[] = {
      {M::Auto, std::nullopt, 30.0f, 30.0f},
      {M::Auto, 100.0f, 30.0f, 100.0f},
      {M::Auto, 100.0f, 250.0f, 100.0f},  // an explicit value wins even below the text
      {M::Auto, 0.0f, 30.0f, 0.0f},
      {M::Fixed, 100.0f, 30.0f, 100.0f},
      {M::Fixed, 100.0f, 250.0f, 100.0f},
      {M::Fixed, 0.0f, 30.0f, 0.0f},
      {M::Max, std::nullopt, 30.0f, 30.0f},
      {M::Max, 100.0f, 30.0f, 30.0f},
      {M::Max, 100.0f, 250.0f, 100.0f},
      {M::Max, 100.0f, 100.0f, 100.0f},
      {M::Max, 0.0f, 30.0f, 0.0f},
      {M::Max, 100.0f, 0.0f, 0.0f},
  };
  for (const SizeCase& c : cases) {
    // The path only appears in messages and no row fails here; -999 marks an absent explicit value
    // in the failure output.
    EXPECT_EQ(resolveTextBoxSize(c.mode, c.explicitValue, "p.box.width", c.measured), c.expected)
        << "mode " << int(c.mode) << ", explicit " << c.explicitValue.value_or(-999.0f)
        << ", measured " << c.measured;
  }
}

struct SizeFailure {
  TextBoxSizeMode mode;
  std::optional<float> explicitValue;
  std::string message;
};

// A negative value fails even in Max, where the minimum would otherwise pick it (-0.001 below
// measured 5). Fixed fails with no value at all.
TEST(ResolveTextBoxSize, RejectsNegativeValuesInEveryModeAndFixedWithoutValue) {
  using M = TextBoxSizeMode;
  // The message is a fixed "resolvePlotIR:" prefix and the given path, quoted.
  const std::string negative =
      "resolvePlotIR: text box size must be non-negative at 'panels[2].title.box.height'";
  const SizeFailure cases[] = {
      {M::Auto, -1.0f, negative},
      {M::Fixed, -1.0f, negative},
      {M::Max, -1.0f, negative},
      {M::Max, -0.001f, negative},
      {M::Fixed, std::nullopt,
       "resolvePlotIR: fixed text box size requires an explicit value at "
       "'panels[2].title.box.height'"},
  };
  for (const SizeFailure& c : cases) {
    EXPECT_THROW_MSG(resolveTextBoxSize(c.mode, c.explicitValue, "panels[2].title.box.height", 5.0f),
                     std::runtime_error, c.message);
  }
}

// ---- measureTextBlock: what the engine is asked

struct WrapCase {
  TextOrientation orientation;
  TextWrapMode wrapMode;
  std::optional<float> boxWidth;
  std::optional<float> boxHeight;
  float expectedMaxWidth;
};

// Horizontal text wraps against box.width and vertical text against box.height. This happens only
// when wrapMode is not None and that value is present; otherwise maxWidth is infinite. A zero
// width is passed through as 0.
TEST(MeasureTextBlock, WrapsAlongTheTextDirectionOnlyWithAWrapModeAndAValue) {
  using O = TextOrientation;
  using W = TextWrapMode;
  const WrapCase cases[] = {
      {O::Horizontal, W::None, 100.0f, 30.0f, kInf},
      {O::Horizontal, W::Word, 100.0f, 30.0f, 100.0f},
      {O::Horizontal, W::Character, 100.0f, std::nullopt, 100.0f},
      {O::Horizontal, W::Word, std::nullopt, 30.0f, kInf},
      {O::Horizontal, W::Word, 0.0f, std::nullopt, 0.0f},  // the engine then does not wrap
      {O::VerticalClockwise, W::Word, 100.0f, 30.0f, 30.0f},
      {O::VerticalCounterClockwise, W::Character, std::nullopt, 40.0f, 40.0f},
      {O::VerticalClockwise, W::Word, 100.0f, std::nullopt, kInf},
      {O::VerticalCounterClockwise, W::None, 100.0f, 30.0f, kInf},
  };
  for (const WrapCase& c : cases) {
    // A fresh engine each row, so the single-call assertion holds.
    testing::FakeTextEngine engine = recordingEngine(10.0f, 10.0f);
    TextSpec s;
    s.orientation = c.orientation;
    s.wrapMode = c.wrapMode;
    s.box.width = c.boxWidth;
    s.box.height = c.boxHeight;
    measureTextBlock(s, engine, "figure.title");
    ASSERT_EQ(engine.calls.size(), 1u);
    EXPECT_EQ(engine.calls[0].options.maxWidth, c.expectedMaxWidth)
        << "orientation " << int(c.orientation) << ", wrap " << int(c.wrapMode);
    // The wrap mode reaches the engine unchanged, None included.
    EXPECT_EQ(engine.calls[0].options.wrapMode, c.wrapMode);
  }
}

// "OBLIQUE" must reach the engine as FontStyle::Oblique, so the style name is parsed without
// regard to case. The newline stays in the text.
TEST(MeasureTextBlock, PassesTheFontOfTheStyleToTheEngine) {
  testing::FakeTextEngine engine = recordingEngine(10.0f, 10.0f);
  TextSpec s;
  s.text = "Hello\nworld";
  s.fontFamily = "Serif Display";
  s.fontSize = 13.5f;
  s.fontWeight = 650;
  s.fontStyle = "OBLIQUE";
  measureTextBlock(s, engine, "figure.title");
  ASSERT_EQ(engine.calls.size(), 1u);
  const testing::FakeTextEngine::Call& call = engine.calls[0];
  EXPECT_EQ(call.family, "Serif Display");
  EXPECT_EQ(call.weight, 650);
  EXPECT_EQ(call.style, FontStyle::Oblique);
  EXPECT_EQ(call.fontSizePx, 13.5f);
  EXPECT_EQ(call.text, "Hello\nworld");
}

// For both vertical orientations the block box swaps the engine's width and height: 70 x 20
// becomes 20 x 70.
TEST(MeasureTextBlock, TurnsAVerticalLayoutOnItsSide) {
  struct Case {
    TextOrientation orientation;
    RectF expected;
  };
  const Case cases[] = {
      {TextOrientation::Horizontal, {0, 0, 70.0f, 20.0f}},
      {TextOrientation::VerticalClockwise, {0, 0, 20.0f, 70.0f}},
      {TextOrientation::VerticalCounterClockwise, {0, 0, 20.0f, 70.0f}},
  };
  for (const Case& c : cases) {
    testing::FakeTextEngine engine = recordingEngine(70.0f, 20.0f);
    TextSpec s;
    s.orientation = c.orientation;
    const TextBlock block = measureTextBlock(s, engine, "p");
    EXPECT_EQ(block.box, c.expected) << int(c.orientation);
    // The layout itself stays as the engine made it.
    EXPECT_EQ(block.layout.width, 70.0f);
    EXPECT_EQ(block.layout.height, 20.0f);
  }
}

// x and y each come from the box position or default to 0, independently of each other. Unlike
// sizes, negative positions are accepted.
TEST(MeasureTextBlock, TakesTheExplicitPositionOrZero) {
  struct Case {
    std::optional<float> x;
    std::optional<float> y;
    float expectedX;
    float expectedY;
  };
  const Case cases[] = {
      {12.0f, std::nullopt, 12.0f, 0.0f},
      {std::nullopt, -7.5f, 0.0f, -7.5f},
      {3.0f, 4.0f, 3.0f, 4.0f},
      {std::nullopt, std::nullopt, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    testing::FakeTextEngine engine = recordingEngine(70.0f, 20.0f);
    TextSpec s;
    s.box.x = c.x;
    s.box.y = c.y;
    const TextBlock block = measureTextBlock(s, engine, "p");
    EXPECT_EQ(block.box, (RectF{c.expectedX, c.expectedY, 70.0f, 20.0f}));
  }
}

// ---- measureTextBlock with the real engine

TEST_F(TextBlockTest, WithoutWrappingOneLineHoweverLong) {
  // "aa aa aa" is 6 x 50 + 2 x 31.25 = 362.5 wide, far beyond the box.
  TextSpec s = style("aa aa aa");
  // Without wrapping maxWidth is infinite, so the text stays one 362.5-wide line. Auto takes the
  // explicit 100, and Max takes min(100, 362.5) = 100. The height has no value, so it is the
  // measured single line.
  s.box.width = 100.0f;
  for (const TextBoxSizeMode mode : {TextBoxSizeMode::Auto, TextBoxSizeMode::Max}) {
    s.widthMode = mode;
    const TextBlock block = measureTextBlock(s, *engine_, "figure.title");
    EXPECT_EQ(block.layout.lines.size(), 1u);
    EXPECT_EQ(block.layout.width, 362.5f);
    EXPECT_EQ(block.box, (RectF{0, 0, 100.0f, kLine})) << int(mode);
  }

  // A line narrower than the box: auto keeps the box, max shrinks to the line.
  s.text = "ai";
  // "ai" is 50 + 25 = 75 wide. Auto keeps 100, while Max gives min(100, 75) = 75.
  s.widthMode = TextBoxSizeMode::Auto;
  EXPECT_EQ(measureTextBlock(s, *engine_, "p").box.width, 100.0f);
  s.widthMode = TextBoxSizeMode::Max;
  EXPECT_EQ(measureTextBlock(s, *engine_, "p").box.width, 75.0f);
}

// At maxWidth 100, "bi ai" would be 87.5 + 31.25 + 75 = 193.75 and "ai c" 181.25, so each word
// gets its own line. Max width is min(100, 87.5) = 87.5, and the height is 3 x 143.75 = 431.25.
TEST_F(TextBlockTest, WordWrapAtTheBoxWidthMeasuresTheWidestLine) {
  // "bi ai c" at 100: "bi" (87.5), "ai" (75), "c" (75).
  TextSpec s = style("bi ai c");
  s.wrapMode = TextWrapMode::Word;
  s.box.width = 100.0f;
  s.widthMode = TextBoxSizeMode::Max;
  const TextBlock block = measureTextBlock(s, *engine_, "p");
  ASSERT_EQ(block.layout.lines.size(), 3u);
  EXPECT_EQ(block.layout.lines[0].width, 87.5f);
  EXPECT_EQ(block.layout.lines[1].width, 75.0f);
  EXPECT_EQ(block.layout.lines[2].width, 75.0f);
  EXPECT_EQ(block.box, (RectF{0, 0, 87.5f, 3 * kLine}));

  // Auto ignores the narrower layout and keeps the explicit width.
  s.widthMode = TextBoxSizeMode::Auto;
  EXPECT_EQ(measureTextBlock(s, *engine_, "p").box, (RectF{0, 0, 100.0f, 3 * kLine}));
}

// The engine wraps at box.height 100, giving the same three lines as the horizontal case. The box
// width comes from the layout height 431.25, cut to 20 by Max; the box height comes from the
// layout width 87.5, which is under 100.
TEST_F(TextBlockTest, VerticalTextWrapsAgainstTheBoxHeight) {
  for (const TextOrientation orientation :
       {TextOrientation::VerticalClockwise, TextOrientation::VerticalCounterClockwise}) {
    TextSpec s = style("bi ai c");
    s.orientation = orientation;
    s.wrapMode = TextWrapMode::Word;
    s.box.width = 20.0f;  // ignored for wrapping, and only a size limit below
    s.box.height = 100.0f;
    s.widthMode = TextBoxSizeMode::Max;
    s.heightMode = TextBoxSizeMode::Max;
    const TextBlock block = measureTextBlock(s, *engine_, "p");
    ASSERT_EQ(block.layout.lines.size(), 3u) << int(orientation);
    // Width from the layout's height (three lines), limited to 20; height from its width.
    EXPECT_EQ(block.box, (RectF{0, 0, 20.0f, 87.5f}));

    // With no width value, Max takes the measured 3 x kLine.
    s.box.width.reset();
    EXPECT_EQ(measureTextBlock(s, *engine_, "p").box, (RectF{0, 0, 3 * kLine, 87.5f}));
  }
}

// The message path is the given path with ".box.width" appended. An explicit 0 is accepted and
// gives a zero-wide box, one line tall.
TEST_F(TextBlockTest, FixedWidthNeedsAValueAndZeroIsOne) {
  TextSpec s = style("abc");
  s.widthMode = TextBoxSizeMode::Fixed;
  EXPECT_THROW_MSG(measureTextBlock(s, *engine_, "panels[1].title"), std::runtime_error,
                   "resolvePlotIR: fixed text box size requires an explicit value at "
                   "'panels[1].title.box.width'");
  s.box.width = 0.0f;
  EXPECT_EQ(measureTextBlock(s, *engine_, "panels[1].title").box, (RectF{0, 0, 0.0f, kLine}));
}

// ".box.height" is appended for height faults, and a negative value fails before any mode rule
// applies.
TEST_F(TextBlockTest, NegativeHeightFailsInEveryMode) {
  for (const TextBoxSizeMode mode :
       {TextBoxSizeMode::Auto, TextBoxSizeMode::Fixed, TextBoxSizeMode::Max}) {
    TextSpec s = style("abc");
    s.box.height = -1.0f;
    s.heightMode = mode;
    EXPECT_THROW_MSG(measureTextBlock(s, *engine_, "panels[0].xAxis.title"), std::runtime_error,
                     "resolvePlotIR: text box size must be non-negative at "
                     "'panels[0].xAxis.title.box.height'");
  }
}

// Only the width fault is reported while both are present. Once the width is valid (5 under Auto),
// the missing Fixed height surfaces.
TEST_F(TextBlockTest, WidthIsResolvedBeforeHeight) {
  TextSpec s = style("abc");
  s.box.width = -2.0f;
  s.heightMode = TextBoxSizeMode::Fixed;  // would fail too, but later
  EXPECT_THROW_MSG(measureTextBlock(s, *engine_, "figure.title"), std::runtime_error,
                   "resolvePlotIR: text box size must be non-negative at 'figure.title.box.width'");
  s.box.width = 5.0f;
  EXPECT_THROW_MSG(measureTextBlock(s, *engine_, "figure.title"), std::runtime_error,
                   "resolvePlotIR: fixed text box size requires an explicit value at "
                   "'figure.title.box.height'");
}

// Whatever the font size, the figure title's default spec gives a 40-high box, while its width
// follows the laid-out text.
TEST_F(TextBlockTest, DefaultFigureTitleHeightIsItsBoxWhateverTheFontSize) {
  for (const float size : {8.0f, 24.0f, 200.0f}) {
    TextSpec s = figureTitleTextSpec();
    s.fontSize = size;
    const TextBlock block = measureTextBlock(s, *engine_, "figure.title");
    EXPECT_EQ(block.box.height, 40.0f) << size;
    EXPECT_EQ(block.box.width, block.layout.width) << size;
    EXPECT_GT(block.box.width, 0.0f);
  }
}

// The invalid font style wins over a bad colour, a bad align, a Fixed width without a value and a
// negative height. It is thrown as invalid_argument, not runtime_error.
TEST_F(TextBlockTest, BadFontStyleFailsBeforeAnythingElse) {
  TextSpec s = style("abc");
  s.fontStyle = "slanted";
  s.color = "red";
  s.hAlign = "sideways";
  s.widthMode = TextBoxSizeMode::Fixed;  // no box.width either
  s.box.height = -1.0f;
  EXPECT_THROW_MSG(measureTextBlock(s, *engine_, "figure.title"), std::invalid_argument,
                   "parseFontStyle: unsupported font style 'slanted'");

  // A recording engine shows that nothing was laid out.
  testing::FakeTextEngine engine = recordingEngine(1.0f, 1.0f);
  // No layout call is recorded, so the font style is parsed before the engine is asked anything.
  EXPECT_THROW(measureTextBlock(s, engine, "figure.title"), std::invalid_argument);
  EXPECT_TRUE(engine.calls.empty());
}

// Engine exceptions keep their type and message; measureTextBlock adds no path to them.
TEST_F(TextBlockTest, EngineFailuresPassThroughUnchanged) {
  TextSpec s = style("abc");
  s.fontSize = 0.0f;
  EXPECT_THROW_MSG(measureTextBlock(s, *engine_, "figure.title"), std::invalid_argument,
                   "StbTextEngine::layoutText: fontSizePx must be positive");

  // No fonts are registered on this engine, so even the 'Default' fallback is missing. The style
  // appears lowercased in the message.
  const StbTextEngine empty;
  s.fontSize = 12.0f;
  s.fontFamily = "Serif";
  s.fontStyle = "Italic";
  EXPECT_THROW_MSG(measureTextBlock(s, empty, "figure.title"), std::runtime_error,
                   "StbTextEngine: no registered font for family 'Serif', weight 400, style "
                   "'italic', and no registered 'Default' fallback");
}

// measureTextBlockAt(s, engine, arrayPath, index) must give exactly what measureTextBlock gives on
// "arrayPath[index]": the same box and line count, or the same exception type and message. The
// index 123456 covers a multi-digit index.
TEST_F(TextBlockTest, AnArrayElementMeasuresAsItsJoinedPath) {
  // Every way the measurement can end: a block, or the first fault in the order font style,
  // engine, width, height. The element's messages name arrayPath[index] as the joined path does.
  struct Case {
    std::string what;
    // A plain function pointer; each captureless lambda below converts to it.
    void (*change)(TextSpec&);
  };
  const Case cases[] = {
      {"measured", [](TextSpec&) {}},
      {"wrapped at an explicit width",
       [](TextSpec& s) {
         s.wrapMode = TextWrapMode::Word;
         s.box.width = 120.0f;
       }},
      {"fixed height",
       [](TextSpec& s) {
         s.heightMode = TextBoxSizeMode::Fixed;
         s.box.height = 9.0f;
       }},
      {"bad font style", [](TextSpec& s) { s.fontStyle = "slanted"; s.box.width = -1.0f; }},
      {"no size", [](TextSpec& s) { s.fontSize = 0.0f; }},
      {"negative width", [](TextSpec& s) { s.box.width = -2.0f; s.box.height = -2.0f; }},
      {"fixed width without a value", [](TextSpec& s) { s.widthMode = TextBoxSizeMode::Fixed; }},
      {"negative height", [](TextSpec& s) { s.box.height = -0.5f; }},
      {"fixed height without a value", [](TextSpec& s) { s.heightMode = TextBoxSizeMode::Fixed; }},
  };
  // Turns either ending into one string: the box, printed by the PrintTo in test_support.h, plus
  // the line count; or the exception's dynamic type name and message. One EXPECT_EQ then compares
  // both calls.
  const auto outcome = [](const auto& measure) {
    try {
      const TextBlock block = measure();
      return ::testing::PrintToString(block.box) + " " + std::to_string(block.layout.lines.size());
    } catch (const std::exception& e) {
      return std::string(typeid(e).name()) + ": " + e.what();
    }
  };
  for (const Case& c : cases) {
    for (const std::size_t index : {std::size_t{0}, std::size_t{7}, std::size_t{123456}}) {
      SCOPED_TRACE(c.what + " at " + std::to_string(index));
      TextSpec s = style("ab ab");
      c.change(s);
      const std::string arrayPath = "panels[2].yAxis.tickLabels";
      const std::string joined = arrayPath + "[" + std::to_string(index) + "]";
      const std::string want = outcome([&] { return measureTextBlock(s, *engine_, joined); });
      EXPECT_EQ(outcome([&] { return measureTextBlockAt(s, *engine_, arrayPath, index); }), want);
      // Rows named "without" or "negative" are size faults, and their message must quote the
      // joined path followed by ".box.". "bad font style" also has a negative width, but the font
      // style fault comes first.
      const bool sizeFault = c.what.find("without") != std::string::npos ||
                             c.what.find("negative") != std::string::npos;
      if (sizeFault) {
        EXPECT_NE(want.find("'" + joined + ".box."), std::string::npos) << want;
      }
    }
  }
}

// ---- makeTextCommand

TEST(MakeTextCommand, CopiesTheStyleAndTheBlockBox) {
  // Fields are copied or parsed from the spec. The colour "#10203040" becomes four channels, "
  // Center " is trimmed and matched without regard to case, and clip becomes clipToBox.
  TextSpec s;
  s.text = "Ab\nc";
  s.fontFamily = "QvMetrics";
  s.fontSize = 30.0f;
  s.fontWeight = 700;
  s.fontStyle = "Italic";
  s.color = "#10203040";
  s.hAlign = " Center ";
  s.vAlign = "BOTTOM";
  s.orientation = TextOrientation::VerticalCounterClockwise;
  s.wrapMode = TextWrapMode::Character;
  s.clip = false;
  // Ignored: the command's box comes only from the block.
  s.box = {100.0f, 200.0f, 300.0f, 400.0f};  // only the block's box counts
  TextBlock block;
  block.box = {1.0f, 2.0f, 3.0f, 4.0f};

  const TextCommand command = makeTextCommand(s, block, "figure.title");
  EXPECT_EQ(command.text, "Ab\nc");
  EXPECT_EQ(command.fontFamily, "QvMetrics");
  EXPECT_EQ(command.fontSize, 30.0f);
  EXPECT_EQ(command.fontWeight, 700);
  EXPECT_EQ(command.fontStyle, FontStyle::Italic);
  EXPECT_EQ(command.color, Color::fromChannels(0x10, 0x20, 0x30, 0x40));
  EXPECT_EQ(command.hAlign, HorizontalAlign::Center);
  EXPECT_EQ(command.vAlign, VerticalAlign::Bottom);
  EXPECT_EQ(command.orientation, TextOrientation::VerticalCounterClockwise);
  EXPECT_EQ(command.wrapMode, TextWrapMode::Character);
  EXPECT_FALSE(command.clipToBox);
  EXPECT_EQ(command.box, (RectF{1.0f, 2.0f, 3.0f, 4.0f}));
}

TEST(MakeTextCommand, DefaultStyleGivesTheDefaultEnumerations) {
  const TextSpec s = legendLabelTextSpec();
  // An empty TextBlock is enough, since only its box is taken.
  const TextCommand command = makeTextCommand(s, TextBlock{}, "p");
  EXPECT_EQ(command.text, "Untitled Plot");
  EXPECT_EQ(command.fontFamily, "Default");
  EXPECT_EQ(command.fontSize, 24.0f);
  EXPECT_EQ(command.fontStyle, FontStyle::Normal);
  EXPECT_EQ(command.color, Color::fromChannels(0x11, 0x11, 0x11, 0xff));
  EXPECT_EQ(command.hAlign, HorizontalAlign::Left);
  EXPECT_EQ(command.vAlign, VerticalAlign::Middle);
  EXPECT_TRUE(command.clipToBox);
}

struct CommandFailure {
  std::string color;
  std::string hAlign;
  std::string vAlign;
  std::string message;
};

// Each row makes the earlier fields valid so that the next fault shows. Note that the colour
// message puts the path first, while the align messages put it last.
TEST(MakeTextCommand, ParsesColourThenHorizontalThenVerticalAlignment) {
  const std::string p = "resolvePlotIR: ";
  const CommandFailure cases[] = {
      {"red", "sideways", "up",
       p + "'figure.legends[0].legendElements[1].label.color' color must start with '#'"},
      {"#123456", "sideways", "up",
       p + "unsupported horizontal align 'sideways' at "
           "'figure.legends[0].legendElements[1].label.hAlign'"},
      {"#123456", "right", "up",
       p + "unsupported vertical align 'up' at "
           "'figure.legends[0].legendElements[1].label.vAlign'"},
  };
  for (const CommandFailure& c : cases) {
    TextSpec s;
    s.color = c.color;
    s.hAlign = c.hAlign;
    s.vAlign = c.vAlign;
    EXPECT_THROW_MSG(makeTextCommand(s, TextBlock{}, "figure.legends[0].legendElements[1].label"),
                     std::runtime_error, c.message);
  }

  // The font style comes before all three.
  TextSpec s;
  // The font style fault comes first and, as in measureTextBlock, is an invalid_argument carrying
  // no path.
  s.fontStyle = "bold";
  s.color = "red";
  EXPECT_THROW_MSG(makeTextCommand(s, TextBlock{}, "p"), std::invalid_argument,
                   "parseFontStyle: unsupported font style 'bold'");
}

}  // namespace
}  // namespace quorvane
