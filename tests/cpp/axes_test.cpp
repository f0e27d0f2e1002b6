/*
 * Tests how an axis is resolved. The suite covers the placement and values of ticks, the
 * formatting of tick labels, the line and text commands built for each side of a plot rectangle,
 * the thickness and end overhangs that a measured axis claims, and the insets that four axes give
 * a panel. It also checks that tick labels measured once are reused by later measurements and by
 * the build. Most cases share one lazily created font engine. A fake engine, which records each
 * text it lays out, shows the order of work and where it stops on a failure. Small helpers flatten
 * commands into float vectors, so geometry is compared exactly.
 */
#include "resolve/axes.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <locale>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "fake_text_engine.h"
#include "font_fixtures.h"
#include "render/stb_text_engine.h"
#include "resolve/parsers.h"
#include "resolve/text_blocks.h"
#include "test_support.h"

// Text is measured with metrics.ttf at 125 px, an em scale of exactly 0.125. The digits, '.',
// '-', 'e' and 'X' / 'Y' are not in the font, so every character of a tick label or a default
// axis title is .notdef: 62.5 px wide with no kerning between them, and every line is
// (800 + 250 + 100) x 0.125 = 143.75 px high. The default axis titles keep their explicit box
// height of 20.
//
// Most cases use the plot rectangle P = {50, 20, 400, 300} (x axis lines at y 320 and 20, y axis
// lines at x 50 and 450) and the domain 0..10, whose five ticks read 0, 2.5, 5, 7.5, 10: labels
// 62.5, 187.5, 62.5, 187.5 and 125 px wide. With tick width 1 the x ticks sit at offsets 0.5,
// 100.25, 200, 299.75, 399.5 and the y ticks at 0.5, 75.25, 150, 224.75, 299.5.

namespace quorvane {
namespace {

using Floats = std::vector<float>;

// Expected height of every tick label box whose height is not set explicitly, under the sizing
// that xSpec and ySpec apply.
constexpr float kLabelHeight = 143.75f;
constexpr RectF kPlot{50, 20, 400, 300};
// Default domain of the build helpers, so most tests read the five labels 0, 2.5, 5, 7.5 and 10.
constexpr AxisDomain kTen{0, 10};

// Creates the engine on the first call through a function-local static and keeps it until the
// program exits. The fixture font is registered as "Default" at weight 400, which is the family
// and weight that the built label commands are expected to carry.
const ITextEngine& engine() {
  static const std::unique_ptr<StbTextEngine> instance = [] {
    auto created = std::make_unique<StbTextEngine>();
    created->registerFont("Default", testing::fixtureFont("metrics.ttf"), 400, FontStyle::Normal);
    return created;
  }();
  return *instance;
}

// Takes the spec by value and returns the changed copy. Setting both font sizes to 125 gives the
// 0.125 em scale that every expected number in this file assumes.
AxisSpec sized(AxisSpec axis) {
  axis.tickLabel.fontSize = 125.0f;
  axis.title.fontSize = 125.0f;
  return axis;
}
// The library's default specs with the test font size applied. Tests change single fields from
// here.
AxisSpec xSpec() { return sized(defaultXAxisSpec()); }
AxisSpec ySpec() { return sized(defaultYAxisSpec()); }

// Builds a fully opaque colour, matching how the specs' six-digit '#RRGGBB' colours are expected
// to parse.
Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return Color::fromChannels(r, g, b, 255);
}

// {x0, y0, x1, y1} of a two-point line.
Floats ends(const PolylineCommand& line) {
  // Reports the mismatch without aborting, and returns an empty vector so that the caller's
  // comparison then fails instead of indexing past the points.
  if (line.points.size() != 2) {
    ADD_FAILURE() << "a line of " << line.points.size() << " points";
    return {};
  }
  return {line.points[0].x, line.points[0].y, line.points[1].x, line.points[1].y};
}

// Keeps the command order, so expected vectors also pin the order in which the axis emitted its
// lines.
std::vector<Floats> allEnds(const std::vector<PolylineCommand>& lines) {
  std::vector<Floats> result;
  for (const PolylineCommand& line : lines) result.push_back(ends(line));
  return result;
}

Floats boxOf(const TextCommand& text) {
  return {text.box.x, text.box.y, text.box.width, text.box.height};
}

std::vector<Floats> boxes(const std::vector<TextCommand>& texts) {
  std::vector<Floats> result;
  for (const TextCommand& text : texts) result.push_back(boxOf(text));
  return result;
}

std::vector<std::string> texts(const std::vector<TextCommand>& commands) {
  std::vector<std::string> result;
  for (const TextCommand& command : commands) result.push_back(command.text);
  return result;
}

// Resolves the primary (bottom) x axis on the shared plot rectangle. The path string is what the
// error messages quote.
ResolvedAxis buildX(const AxisSpec& axis, const AxisDomain& domain = kTen) {
  return buildAxis(axis, true, false, kPlot, domain, engine(), "panels[0].xAxis");
}
// Resolves the primary (left) y axis on the same rectangle and domain.
ResolvedAxis buildY(const AxisSpec& axis, const AxisDomain& domain = kTen) {
  return buildAxis(axis, false, false, kPlot, domain, engine(), "panels[0].yAxis");
}

// Checks all five parts, as an invisible axis must produce no commands at all.
void expectEmpty(const ResolvedAxis& axis) {
  EXPECT_TRUE(axis.gridLines.empty());
  EXPECT_TRUE(axis.tickLines.empty());
  EXPECT_TRUE(axis.tickLabels.empty());
  EXPECT_FALSE(axis.title.has_value());
  EXPECT_FALSE(axis.axisLine.has_value());
}

// An engine whose texts measure 10 px per byte and 10 px high, which records what it is asked to
// lay out and can be told to fail on one text or to measure one text negative.
testing::FakeTextEngine scriptedEngine() {
  // At 10 px per byte, "2.5" measures 30 x 10, as MeasuredTickLabelsTest relies on.
  testing::FakeTextEngine engine;
  engine.layoutTextOnly = true;
  engine.widthPerByte = 10.0f;
  engine.height = 10.0f;
  return engine;
}

// A fault planted in an axis (or its candidate rectangle) and the message it must produce.
struct Fault {
  const char* what;
  // Receives the candidate rectangle as well as the spec, so a measurement fault can shrink the
  // rectangle instead of changing a field.
  std::function<void(AxisSpec&, RectF&)> plant;
  bool invalidArgument;  // parseFontStyle's kind; every other fault is a runtime error
  std::string message;
};

// Plants faults k..end on a fresh copy for each k and expects fault k to be the one reported, so
// the faults are checked in the order listed. With none planted, `run` must succeed.
void expectFaultOrder(const AxisSpec& base, const RectF& baseRect, const std::vector<Fault>& faults,
                      const std::function<void(const AxisSpec&, const RectF&)>& run) {
  // With faults A, B and C, the passes plant {A, B, C}, then {B, C}, then {C}, expecting A, B and
  // C in turn. A fault is therefore proved to be reported before every fault listed after it.
  for (std::size_t k = 0; k < faults.size(); ++k) {
    SCOPED_TRACE(faults[k].what);
    AxisSpec axis = base;
    RectF rect = baseRect;
    // Each pass plants into fresh copies of the base, so no fault carries over from an earlier
    // pass.
    for (std::size_t j = k; j < faults.size(); ++j) faults[j].plant(axis, rect);
    if (faults[k].invalidArgument) {
      EXPECT_THROW_MSG(run(axis, rect), std::invalid_argument, faults[k].message);
    } else {
      EXPECT_THROW_MSG(run(axis, rect), std::runtime_error, faults[k].message);
    }
  }
  // Proves the base itself is valid, so every expected error above comes from a planted fault.
  EXPECT_NO_THROW(run(base, baseRect));
}

// ---- layoutTickPositions and the tick value rule

struct PositionCase {
  std::uint32_t count;
  float length;
  float tickWidth;
  Floats offsets;
};

// Outer ticks are inset by half the tick width and the rest are spread evenly. For 5 ticks on 400
// with width 1, the span 0.5..399.5 splits into steps of 99.75. For 2 ticks on 10 with width 4,
// the inset is 2, giving 2 and 8. A single tick always sits at half the length.
TEST(LayoutTickPositionsTest, OuterTicksSitHalfATickWidthInside) {
  const PositionCase cases[] = {
      {0, 400, 1, {}},
      {1, 400, 1, {200}},
      {5, 400, 1, {0.5f, 100.25f, 200, 299.75f, 399.5f}},
      {4, 300, 0, {0, 100, 200, 300}},
      {2, 10, 4, {2, 8}},
      {3, 10, -2, {0, 5, 10}},         // a negative width has no inset
      {3, 400, 500, {200, 200, 200}},  // wider than the axis: all in the middle
      {2, 1, 1, {0.5f, 0.5f}},         // the insets just meet
      {3, 0, 1, {0, 0, 0}},
      {1, 0, 0, {0}},
  };
  // The expected offsets are exact binary fractions, so exact float equality is meaningful here.
  for (const PositionCase& c : cases) {
    EXPECT_EQ(layoutTickPositions(c.count, c.length, c.tickWidth), c.offsets)
        << "count " << c.count << ", length " << c.length << ", tick width " << c.tickWidth;
  }
}

struct ValueCase {
  std::uint32_t index;
  std::uint32_t count;
  AxisDomain domain;
  bool invert;
  double value;
};

// Value i of n is lo + (hi - lo) * i / (n - 1). An inverted axis counts from the other end, and a
// single tick takes the midpoint. For example, tick 1 of 4 on 2..8 gives 2 + 6 / 3 = 4, and tick 1
// of 5 on 0..10 inverted gives 7.5.
TEST(TickValueTest, DividesTheDomainEvenlyAndReversesWhenInverted) {
  const ValueCase cases[] = {
      {0, 5, {0, 10}, false, 0},    {1, 5, {0, 10}, false, 2.5}, {2, 5, {0, 10}, false, 5},
      {3, 5, {0, 10}, false, 7.5},  {4, 5, {0, 10}, false, 10},  {0, 5, {0, 10}, true, 10},
      {1, 5, {0, 10}, true, 7.5},   {4, 5, {0, 10}, true, 0},    {0, 1, {0, 10}, false, 5},
      {0, 1, {0, 10}, true, 5},     {1, 3, {-1, 1}, false, 0},   {0, 2, {3, 3}, false, 3},
      {1, 2, {-4, 12}, false, 12},  {1, 4, {2, 8}, false, 4},
  };
  // The cases use values that the division produces exactly, so doubles are compared with
  // EXPECT_EQ.
  for (const ValueCase& c : cases) {
    EXPECT_EQ(tickValue(c.index, c.count, c.domain, c.invert), c.value)
        << "tick " << c.index << " of " << c.count << " on " << c.domain.lo << ".." << c.domain.hi
        << (c.invert ? " inverted" : "");
  }
}

// ---- formatTickLabel

struct FormatCase {
  double value;
  const char* text;
};

// The output follows printf's %g: six significant digits, with the exponent form once the decimal
// exponent reaches 6 or drops below -4. For example, 999999.5 rounds to 1.00000e6 and so prints as
// 1e+06. Negative zero is written "0", where %g would write "-0".
TEST(FormatTickLabelTest, WritesSixSignificantDigitsInGeneralForm) {
  const double inf = std::numeric_limits<double>::infinity();
  const FormatCase cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {2.5, "2.5"},
      {-2.5, "-2.5"},
      {7.5, "7.5"},
      {10, "10"},
      {100000, "100000"},
      {999999, "999999"},
      {1e6, "1e+06"},
      {1234567, "1.23457e+06"},
      {123456.7, "123457"},
      {999999.5, "1e+06"},  // rounds up into the exponent form
      {0.0001, "0.0001"},
      {0.000123456789, "0.000123457"},
      {1e-5, "1e-05"},
      {0.00001, "1e-05"},
      {-1.5e-7, "-1.5e-07"},
      {-1e-20, "-1e-20"},  // tiny but not zero
      {0.1 + 0.2, "0.3"},
      {1.0 / 3.0, "0.333333"},
      {1e100, "1e+100"},
      {5e-324, "4.94066e-324"},
      {inf, "inf"},
      {-inf, "-inf"},
  };
  // A default-constructed spec, whose format setting the function accepts.
  const AxisSpec axis;
  for (const FormatCase& c : cases) {
    EXPECT_EQ(formatTickLabel(c.value, axis, "panels[0].xAxis"), c.text) << c.value;
  }
}

// The sweep runs from subnormals to the top of the double range. Products past the largest double
// become inf, which both sides write as "inf". The mantissas straddle the rounding point of the
// sixth digit, for example 9.999994 against 9.9999951.
TEST(FormatTickLabelTest, MatchesPrintfGeneralAcrossMagnitudesAndRoundingEdges) {
  const double mantissas[] = {1,        1.5,       2.25,       9.999994,  9.9999951, 9.999995,
                              5.0000049, 5.0000051, 1.23456789, 3.1415926, 7.77777777};
  const AxisSpec axis;
  for (int exponent = -320; exponent <= 308; ++exponent) {
    for (double mantissa : mantissas) {
      for (double sign : {1.0, -1.0}) {
        const double value = sign * mantissa * std::pow(10.0, exponent);
        char expected[64];
        // snprintf uses the C locale, which this test leaves unchanged, so the expected text
        // always has a '.' decimal point.
        std::snprintf(expected, sizeof expected, "%g", value);
        // ASSERT stops at the first mismatch instead of reporting thousands from one sweep.
        ASSERT_EQ(formatTickLabel(value, axis, "p"), expected) << "value " << expected;
      }
    }
  }
}

// A locale that writes numbers as 1.234,5.
struct CommaDecimal : std::numpunct<char> {
  // Overriding numpunct changes only number punctuation. This facet writes 2.5 as 2,5 and groups
  // thousands in threes.
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

// A locale built from a custom facet has no name, so std::locale::global changes only the C++
// global locale. The test therefore catches formatting that goes through default-imbued streams.
TEST(FormatTickLabelTest, IgnoresTheGlobalLocale) {
  const std::locale previous =
      std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  const AxisSpec axis;
  const std::string small = formatTickLabel(2.5, axis, "p");
  const std::string large = formatTickLabel(1234.5, axis, "p");
  // The old locale is restored before the checks, so a failing expectation still leaves later
  // tests in the usual locale.
  std::locale::global(previous);
  EXPECT_EQ(small, "2.5");
  EXPECT_EQ(large, "1234.5");
}

// An empty or all-whitespace format counts as "auto". The error message quotes the format exactly
// as given, untrimmed, and names the tickLabelFormat field under the axis path.
TEST(FormatTickLabelTest, AcceptsOnlyAutoAfterTrimmingAndLowerCasing) {
  for (const char* format : {"", "auto", "AUTO", " Auto\t", "\nauto ", "   "}) {
    AxisSpec axis;
    axis.tickLabelFormat = format;
    EXPECT_EQ(formatTickLabel(2.5, axis, "panels[1].yAxis"), "2.5") << "'" << format << "'";
  }
  for (const char* format : {"fixed", "au to", "auto-", "%g", "Percent "}) {
    AxisSpec axis;
    axis.tickLabelFormat = format;
    EXPECT_THROW_MSG(formatTickLabel(2.5, axis, "panels[1].yAxis"), std::runtime_error,
                     "resolvePlotIR: unsupported tick label format '" + std::string(format) +
                         "' at 'panels[1].yAxis.tickLabelFormat'");
  }
}

// ---- buildAxis

TEST(BuildAxisTest, WorkedExampleOfTheBottomAxis) {
  // The axis line runs from the plot's left edge, 50, to its right edge, 450, at the bottom y of
  // 20 + 300 = 320. Ticks run 6 px down from it, and grid lines run up to the top, 20.
  const ResolvedAxis axis = buildX(xSpec());

  ASSERT_TRUE(axis.axisLine.has_value());
  EXPECT_EQ(ends(*axis.axisLine), (Floats{50, 320, 450, 320}));
  EXPECT_EQ(axis.axisLine->color, rgb(0x66, 0x66, 0x66));
  EXPECT_EQ(axis.axisLine->width, 1.0f);

  // Each x is 50 plus a tick offset from the table in the header comment, for example 50 + 100.25
  // = 150.25.
  EXPECT_EQ(allEnds(axis.tickLines), (std::vector<Floats>{{50.5f, 320, 50.5f, 326},
                                                          {150.25f, 320, 150.25f, 326},
                                                          {250, 320, 250, 326},
                                                          {349.75f, 320, 349.75f, 326},
                                                          {449.5f, 320, 449.5f, 326}}));
  EXPECT_EQ(allEnds(axis.gridLines), (std::vector<Floats>{{50.5f, 320, 50.5f, 20},
                                                          {150.25f, 320, 150.25f, 20},
                                                          {250, 320, 250, 20},
                                                          {349.75f, 320, 349.75f, 20},
                                                          {449.5f, 320, 449.5f, 20}}));
  for (const PolylineCommand& tick : axis.tickLines) {
    EXPECT_EQ(tick.color, rgb(0x66, 0x66, 0x66));
    EXPECT_EQ(tick.width, 1.0f);
  }
  for (const PolylineCommand& grid : axis.gridLines) {
    EXPECT_EQ(grid.color, rgb(0xe0, 0xe0, 0xe0));
    EXPECT_EQ(grid.width, 1.0f);
  }
  // Collects pointers to every line command so the shared cap and join style is checked once
  // across the axis line, ticks and grid.
  std::vector<const PolylineCommand*> all{&*axis.axisLine};
  for (const PolylineCommand& line : axis.tickLines) all.push_back(&line);
  for (const PolylineCommand& line : axis.gridLines) all.push_back(&line);
  for (const PolylineCommand* line : all) {
    EXPECT_EQ(line->cap, LineCap::Butt);
    EXPECT_EQ(line->join, LineJoin::Bevel);
  }

  // Centred on their ticks, 2 + 6 px below the axis line.
  EXPECT_EQ(texts(axis.tickLabels), (std::vector<std::string>{"0", "2.5", "5", "7.5", "10"}));
  // Each x is the tick x minus half the label width: 50.5 - 31.25 = 19.25, 150.25 - 93.75 = 56.5,
  // and 449.5 - 62.5 = 387.
  EXPECT_EQ(boxes(axis.tickLabels), (std::vector<Floats>{{19.25f, 328, 62.5f, kLabelHeight},
                                                         {56.5f, 328, 187.5f, kLabelHeight},
                                                         {218.75f, 328, 62.5f, kLabelHeight},
                                                         {256, 328, 187.5f, kLabelHeight},
                                                         {387, 328, 125, kLabelHeight}}));
  for (const TextCommand& label : axis.tickLabels) {
    EXPECT_EQ(label.color, rgb(0x33, 0x33, 0x33));
    EXPECT_EQ(label.fontFamily, "Default");
    EXPECT_EQ(label.fontSize, 125.0f);
    EXPECT_EQ(label.fontWeight, 400);
    EXPECT_EQ(label.hAlign, HorizontalAlign::Left);
    EXPECT_EQ(label.vAlign, VerticalAlign::Top);
    EXPECT_TRUE(label.clipToBox);
  }

  // Centred on the middle tick, 0.5 + 6 + 2 + 143.75 px below the axis line.
  ASSERT_TRUE(axis.title.has_value());
  EXPECT_EQ(axis.title->text, "X");
  // The title x is the middle tick, 250, minus half the title width: 250 - 31.25 = 218.75.
  EXPECT_EQ(boxOf(*axis.title), (Floats{218.75f, 472.25f, 62.5f, 20}));
  EXPECT_EQ(axis.title->color, rgb(0x22, 0x22, 0x22));
}

// Inversion reverses only the values. "10" is now at the first tick: 50.5 - 62.5 = -12. "0" is at
// the last: 449.5 - 31.25 = 418.25. Tick lines and the title stay where they were.
TEST(BuildAxisTest, InvertedAxisReversesTheLabelsButNotTheTicks) {
  AxisSpec config = xSpec();
  config.invert = true;
  const ResolvedAxis axis = buildX(config);
  EXPECT_EQ(texts(axis.tickLabels), (std::vector<std::string>{"10", "7.5", "5", "2.5", "0"}));
  EXPECT_EQ(boxes(axis.tickLabels), (std::vector<Floats>{{-12, 328, 125, kLabelHeight},
                                                         {56.5f, 328, 187.5f, kLabelHeight},
                                                         {218.75f, 328, 62.5f, kLabelHeight},
                                                         {256, 328, 187.5f, kLabelHeight},
                                                         {418.25f, 328, 62.5f, kLabelHeight}}));
  EXPECT_EQ(ends(axis.tickLines[0]), (Floats{50.5f, 320, 50.5f, 326}));
  EXPECT_EQ(boxOf(*axis.title), (Floats{218.75f, 472.25f, 62.5f, 20}));
}

struct GeometryCase {
  const char* name;
  bool isX;
  bool isSecondary;
  Floats axisLine;
  Floats firstTick;
  Floats firstGrid;
  Floats firstLabel;  // x, y
  Floats lastLabel;   // x, y
  Floats title;       // x, y
};

// For the left axis, "0" at the bottom tick gives x 42 - 62.5 = -20.5 and y 319.5 - 71.875 =
// 247.625, and its title x is 50 - 196 - 62.5 = -208.5. The secondary x axis mirrors upward: its
// labels start at 20 - 8 - 143.75 = -131.75, and its title at 20 - 172.25 = -152.25.
TEST(BuildAxisTest, EachSideOfThePlotRectangle) {
  // y labels: 42 - w left of the left line, 458 right of the right one, centred on y = 320 - p;
  // y titles: 0.5 + 6 + 2 + 187.5 = 196 px out, centred on y 170.
  const GeometryCase cases[] = {
      {"xAxis", true, false, {50, 320, 450, 320}, {50.5f, 320, 50.5f, 326},
       {50.5f, 320, 50.5f, 20}, {19.25f, 328}, {387, 328}, {218.75f, 472.25f}},
      {"xSecondary", true, true, {50, 20, 450, 20}, {50.5f, 20, 50.5f, 14},
       {50.5f, 20, 50.5f, 320}, {19.25f, -131.75f}, {387, -131.75f}, {218.75f, -152.25f}},
      {"yAxis", false, false, {50, 320, 50, 20}, {50, 319.5f, 44, 319.5f},
       {50, 319.5f, 450, 319.5f}, {-20.5f, 247.625f}, {-83, -51.375f}, {-208.5f, 160}},
      {"ySecondary", false, true, {450, 320, 450, 20}, {450, 319.5f, 456, 319.5f},
       {450, 319.5f, 50, 319.5f}, {458, 247.625f}, {458, -51.375f}, {646, 160}},
  };
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(c.name);
    const AxisSpec config = c.isX ? xSpec() : ySpec();
    // The second and third arguments choose the side: x or y, then primary or secondary.
    const ResolvedAxis axis = buildAxis(config, c.isX, c.isSecondary, kPlot, kTen, engine(),
                                        std::string("panels[0].") + c.name);
    ASSERT_TRUE(axis.axisLine.has_value());
    EXPECT_EQ(ends(*axis.axisLine), c.axisLine);
    ASSERT_EQ(axis.tickLines.size(), 5u);
    EXPECT_EQ(ends(axis.tickLines.front()), c.firstTick);
    ASSERT_EQ(axis.gridLines.size(), 5u);
    EXPECT_EQ(ends(axis.gridLines.front()), c.firstGrid);
    ASSERT_EQ(axis.tickLabels.size(), 5u);
    EXPECT_EQ((Floats{axis.tickLabels.front().box.x, axis.tickLabels.front().box.y}), c.firstLabel);
    EXPECT_EQ((Floats{axis.tickLabels.back().box.x, axis.tickLabels.back().box.y}), c.lastLabel);
    ASSERT_TRUE(axis.title.has_value());
    EXPECT_EQ((Floats{axis.title->box.x, axis.title->box.y}), c.title);
  }
}

// The tick offsets are measured up from the bottom edge: 320 - 0.5 = 319.5 up to 320 - 299.5 =
// 20.5. The lowest value therefore sits at the bottom.
TEST(BuildAxisTest, SecondaryYAxisTicksFollowTheDomainUpward) {
  AxisSpec config = ySpec();
  config.title.visible = false;
  const ResolvedAxis axis =
      buildAxis(config, false, true, kPlot, {-1, 1}, engine(), "panels[0].ySecondary");
  EXPECT_EQ(texts(axis.tickLabels), (std::vector<std::string>{"-1", "-0.5", "0", "0.5", "1"}));
  EXPECT_EQ(allEnds(axis.tickLines), (std::vector<Floats>{{450, 319.5f, 456, 319.5f},
                                                          {450, 244.75f, 456, 244.75f},
                                                          {450, 170, 456, 170},
                                                          {450, 95.25f, 456, 95.25f},
                                                          {450, 20.5f, 456, 20.5f}}));
}

// The one tick takes the midpoint of -4..12, which is 4, and sits at 50 + 400 / 2 = 250.
TEST(BuildAxisTest, SingleTickSitsInTheMiddleWithTheMiddleValue) {
  AxisSpec config = xSpec();
  config.tickCount = 1;
  const ResolvedAxis axis = buildX(config, {-4, 12});
  EXPECT_EQ(allEnds(axis.tickLines), (std::vector<Floats>{{250, 320, 250, 326}}));
  EXPECT_EQ(texts(axis.tickLabels), (std::vector<std::string>{"4"}));
  EXPECT_EQ(boxes(axis.tickLabels), (std::vector<Floats>{{218.75f, 328, 62.5f, kLabelHeight}}));
}

// A tick width of 500 is more than the axis length of 400, so every offset collapses to 200. The
// width is also used as the line width of each tick.
TEST(BuildAxisTest, TickWiderThanTheAxisPutsEveryTickInTheMiddle) {
  AxisSpec config = xSpec();
  config.tickCount = 3;
  config.tickWidth = 500;
  config.tickLabel.visible = false;
  const ResolvedAxis axis = buildX(config);
  EXPECT_EQ(allEnds(axis.tickLines), (std::vector<Floats>(3, {250, 320, 250, 326})));
  for (const PolylineCommand& tick : axis.tickLines) EXPECT_EQ(tick.width, 500.0f);
}

// Minor ticks split each major gap into minorTickCount + 1 parts: 200 / 5 = 40 px. They are half
// the major tick length, 6 / 2 = 3, and they follow all the major ticks in the list.
TEST(BuildAxisTest, MinorTicksFollowTheMajorOnesAtHalfLength) {
  AxisSpec config = xSpec();
  config.tickCount = 3;
  config.tickWidth = 0;  // major ticks at 0, 200, 400; minor ones every 40 px
  config.showMinorTicks = true;
  config.minorTickCount = 4;
  config.tickColor = "#102030";
  const ResolvedAxis axis = buildX(config);
  EXPECT_EQ(allEnds(axis.tickLines),
            (std::vector<Floats>{{50, 320, 50, 326},
                                 {250, 320, 250, 326},
                                 {450, 320, 450, 326},
                                 {90, 320, 90, 323},
                                 {130, 320, 130, 323},
                                 {170, 320, 170, 323},
                                 {210, 320, 210, 323},
                                 {290, 320, 290, 323},
                                 {330, 320, 330, 323},
                                 {370, 320, 370, 323},
                                 {410, 320, 410, 323}}));
  for (const PolylineCommand& tick : axis.tickLines) {
    EXPECT_EQ(tick.color, rgb(0x10, 0x20, 0x30));
    EXPECT_EQ(tick.width, 0.0f);
  }
  EXPECT_EQ(axis.gridLines.size(), 3u);  // grid lines only at major ticks
  EXPECT_EQ(axis.tickLabels.size(), 3u);

  // Secondary y axis: minor ticks point right, upward from the bottom.
  AxisSpec right = ySpec();
  right.tickCount = 2;
  right.tickWidth = 0;
  right.showMinorTicks = true;
  right.minorTickCount = 2;
  const ResolvedAxis y = buildAxis(right, false, true, kPlot, kTen, engine(), "p");
  EXPECT_EQ(allEnds(y.tickLines), (std::vector<Floats>{{450, 320, 456, 320},
                                                       {450, 20, 456, 20},
                                                       {450, 220, 453, 220},
                                                       {450, 120, 453, 120}}));
}

struct MinorCase {
  const char* what;
  std::uint32_t tickCount;
  bool showMinorTicks;
  std::uint32_t minorTickCount;
  bool tickLineVisible;
  std::size_t tickLines;
};

// The expected count is majors + (majors - 1) x minors, so 3 majors with 4 minors each give 3 + 8
// = 11. Minor ticks need at least two majors, a non-zero count, and visible tick lines.
TEST(BuildAxisTest, MinorTicksNeedTickLinesTwoMajorTicksAndACount) {
  const MinorCase cases[] = {
      {"three majors, four minors each", 3, true, 4, true, 3 + 8},
      {"two majors", 2, true, 3, true, 2 + 3},
      {"not shown", 3, false, 4, true, 3},
      {"no minor count", 3, true, 0, true, 3},
      {"a single major tick", 1, true, 4, true, 1},
      {"no ticks", 0, true, 4, true, 0},
      {"tick lines hidden", 3, true, 4, false, 0},
  };
  for (const MinorCase& c : cases) {
    AxisSpec config = xSpec();
    config.tickCount = c.tickCount;
    config.showMinorTicks = c.showMinorTicks;
    config.minorTickCount = c.minorTickCount;
    config.tickLineVisible = c.tickLineVisible;
    EXPECT_EQ(buildX(config).tickLines.size(), c.tickLines) << c.what;
  }
}

// Without tick lines, the 6 px tick length drops out but the 2 px gap stays, so labels sit at 320
// + 2 = 322. The title keeps the half line width.
TEST(BuildAxisTest, HiddenTickLinesBringLabelsAndTitleToTheGap) {
  AxisSpec config = xSpec();
  config.tickLineVisible = false;
  config.showMinorTicks = true;
  config.minorTickCount = 4;
  config.tickColor = "not a colour";  // never parsed without tick lines
  const ResolvedAxis axis = buildX(config);
  EXPECT_TRUE(axis.tickLines.empty());
  EXPECT_EQ(axis.gridLines.size(), 5u);
  ASSERT_EQ(axis.tickLabels.size(), 5u);
  for (const TextCommand& label : axis.tickLabels) EXPECT_EQ(label.box.y, 322.0f);
  EXPECT_EQ(axis.title->box.y, 320 + (0.5f + 2 + kLabelHeight));
}

// The title offset is half the line width, plus the tick length, plus the gap, plus the label
// height: 0.5 + 6 + 2 + 143.75 = 152.25. A 9 px line gives 4.5 + 151.75 = 156.25. Without labels
// only 0.5 + 6 = 6.5 remains.
TEST(BuildAxisTest, TitleDistanceCountsOnlyWhatIsDrawn) {
  struct Case {
    const char* what;
    std::function<void(AxisSpec&)> change;
    float titleY;
  };
  const Case cases[] = {
      {"everything", [](AxisSpec&) {}, 320 + 152.25f},
      {"no axis line", [](AxisSpec& a) { a.axisLineVisible = false; }, 320 + 151.75f},
      {"thick axis line", [](AxisSpec& a) { a.lineWidth = 9; }, 320 + 156.25f},
      {"no tick labels", [](AxisSpec& a) { a.tickLabel.visible = false; }, 320 + 6.5f},
      // The gap stays when labels are on but there is no tick to label.
      {"no ticks", [](AxisSpec& a) { a.tickCount = 0; }, 320 + 8.5f},
  };
  for (const Case& c : cases) {
    AxisSpec config = xSpec();
    c.change(config);
    const ResolvedAxis axis = buildX(config);
    ASSERT_TRUE(axis.title.has_value()) << c.what;
    EXPECT_EQ(axis.title->box.y, c.titleY) << c.what;
  }
}

struct TitleCase {
  const char* what;
  bool isX;
  std::uint32_t tickCount;
  AxisTitlePosition position;
  float x;
  float y;
};

// Start and End anchor on the first and last tick, or on the axis ends when there are no ticks.
// For example, the x start title is centred on 50.5, or on 50 without ticks. A y title is centred
// vertically on its anchor, hence the -10.
TEST(BuildAxisTest, TitleAnchorFollowsTheTicksOrTheAxisEnds) {
  using P = AxisTitlePosition;
  // x titles are 62.5 wide, y titles 20 high. Without ticks the y title is 0.5 + 6 + 2 px left of
  // the line; with ticks the widest label (187.5) adds to that.
  const TitleCase cases[] = {
      {"x start", true, 5, P::Start, 50.5f - 31.25f, 472.25f},
      {"x center", true, 5, P::Center, 250 - 31.25f, 472.25f},
      {"x end", true, 5, P::End, 449.5f - 31.25f, 472.25f},
      {"x start, no ticks", true, 0, P::Start, 50 - 31.25f, 328.5f},
      {"x center, no ticks", true, 0, P::Center, 250 - 31.25f, 328.5f},
      {"x end, no ticks", true, 0, P::End, 450 - 31.25f, 328.5f},
      {"y start: on the lowest tick", false, 5, P::Start, -208.5f, 319.5f - 10},
      {"y center", false, 5, P::Center, -208.5f, 170 - 10},
      {"y end", false, 5, P::End, -208.5f, 20.5f - 10},
      {"y start, no ticks", false, 0, P::Start, 50 - 8.5f - 62.5f, 320 - 10},
      {"y end, no ticks", false, 0, P::End, 50 - 8.5f - 62.5f, 20 - 10},
  };
  for (const TitleCase& c : cases) {
    AxisSpec config = c.isX ? xSpec() : ySpec();
    config.tickCount = c.tickCount;
    config.titlePosition = c.position;
    // Inverting reverses only the label values, so the expected anchors are the same as for a
    // non-inverted axis.
    config.invert = true;  // the anchor is geometric
    const ResolvedAxis axis = c.isX ? buildX(config) : buildY(config);
    ASSERT_TRUE(axis.title.has_value()) << c.what;
    EXPECT_EQ((Floats{axis.title->box.x, axis.title->box.y}), (Floats{c.x, c.y})) << c.what;
  }
}

// Each explicit coordinate replaces only its own computed coordinate. The others are still
// computed, as the three steps show.
TEST(BuildAxisTest, ExplicitTitlePositionReplacesTheComputedOne) {
  AxisSpec config = xSpec();
  config.title.box.x = 7;
  EXPECT_EQ(boxOf(*buildX(config).title), (Floats{7, 472.25f, 62.5f, 20}));
  config.title.box.y = -3;
  EXPECT_EQ(boxOf(*buildX(config).title), (Floats{7, -3, 62.5f, 20}));
  config.title.box.x.reset();
  EXPECT_EQ(boxOf(*buildX(config).title), (Floats{218.75f, -3, 62.5f, 20}));
}

// An explicit label size is kept and the box is still centred on the tick: 250 - 100 / 2 = 200.
// The title then clears 6.5 + 2 + 30 instead of the measured height.
TEST(BuildAxisTest, TickLabelsIgnoreAnExplicitPositionButKeepAnExplicitSize) {
  AxisSpec config = xSpec();
  config.tickCount = 1;
  config.tickLabel.box.x = 5;
  config.tickLabel.box.y = 6;
  EXPECT_EQ(boxes(buildX(config).tickLabels),
            (std::vector<Floats>{{218.75f, 328, 62.5f, kLabelHeight}}));
  config.tickLabel.box.width = 100;
  config.tickLabel.box.height = 30;
  const ResolvedAxis axis = buildX(config);
  EXPECT_EQ(boxes(axis.tickLabels), (std::vector<Floats>{{200, 328, 100, 30}}));
  // The title clears the explicit label height.
  EXPECT_EQ(axis.title->box.y, 320 + (6.5f + (2 + 30.0f)));
}

// The alignment and colour texts are normalised. " Right" is trimmed and case-folded, and the
// eighth colour digit pair, 80, becomes alpha 128.
TEST(BuildAxisTest, TickLabelCommandCarriesTheStyle) {
  AxisSpec config = ySpec();
  config.tickCount = 1;
  config.tickLabel.color = "#0A0B0C80";
  config.tickLabel.hAlign = " Right";
  config.tickLabel.vAlign = "BOTTOM";
  config.tickLabel.fontStyle = "Italic";
  config.tickLabel.orientation = TextOrientation::VerticalClockwise;
  config.tickLabel.clip = false;
  const ResolvedAxis axis = buildY(config);
  ASSERT_EQ(axis.tickLabels.size(), 1u);
  const TextCommand& label = axis.tickLabels[0];
  EXPECT_EQ(label.text, "5");
  EXPECT_EQ(label.color, Color::fromChannels(10, 11, 12, 128));
  EXPECT_EQ(label.hAlign, HorizontalAlign::Right);
  EXPECT_EQ(label.vAlign, VerticalAlign::Bottom);
  EXPECT_EQ(label.fontStyle, FontStyle::Italic);
  EXPECT_EQ(label.orientation, TextOrientation::VerticalClockwise);
  EXPECT_FALSE(label.clipToBox);
  // Turned on its side: 143.75 wide, 62.5 high, centred on y 170.
  EXPECT_EQ(boxOf(label), (Floats{42 - kLabelHeight, 170 - 31.25f, kLabelHeight, 62.5f}));
}

// Rebuilds each label independently through measureTextBlock, makeTextCommand and parseColor, and
// compares every field except the position. The nine ticks on -3..1234.5 give long, fractional
// labels.
TEST(BuildAxisTest, EveryTickLabelCommandIsMadeFromItsOwnStyle) {
  // Each label as the rules make it on its own: the tick label style with the label's text and
  // no position, measured, turned into a command, in the tick label colour.
  struct Case {
    std::string what;
    bool isX;
    void (*change)(AxisSpec&);
  };
  const Case cases[] = {
      {"defaults", true, [](AxisSpec&) {}},
      {"styled y", false,
       [](AxisSpec& a) {
         a.tickLabel.color = "#0A0B0C80";
         a.tickLabel.hAlign = "center";
         a.tickLabel.vAlign = "middle";
         a.tickLabel.fontStyle = "oblique";
         a.tickLabel.orientation = TextOrientation::VerticalCounterClockwise;
         a.tickLabel.clip = false;
       }},
      {"wrapped in explicit boxes", true,
       [](AxisSpec& a) {
         a.tickLabel.wrapMode = TextWrapMode::Character;
         a.tickLabel.box.width = 130.0f;
         a.tickLabel.widthMode = TextBoxSizeMode::Max;
         a.tickLabel.box.x = 5.0f;
         a.invert = true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AxisSpec config = c.isX ? xSpec() : ySpec();
    config.tickCount = 9;
    c.change(config);
    const std::string path = c.isX ? "panels[0].xAxis" : "panels[0].yAxis";
    // Both axes use the same domain, so the expected labels below can be computed the same way for
    // either side.
    const ResolvedAxis axis = c.isX ? buildX(config, {-3, 1234.5}) : buildY(config, {-3, 1234.5});
    ASSERT_EQ(axis.tickLabels.size(), 9u);
    for (std::uint32_t i = 0; i < 9; ++i) {
      TextSpec style = config.tickLabel;
      style.text = formatTickLabel(tickValue(i, 9, {-3, 1234.5}, config.invert), config, path);
      // The build ignores an explicit label position, as
      // TickLabelsIgnoreAnExplicitPositionButKeepAnExplicitSize shows, so the reference is
      // measured without one.
      style.box.x.reset();
      style.box.y.reset();
      // The same indexed path appears in the build's box-size errors, for example
      // 'panels[2].xAxis.tickLabels[0].box.width'.
      const std::string labelPath = path + ".tickLabels[" + std::to_string(i) + "]";
      const TextBlock block = measureTextBlock(style, engine(), labelPath);
      TextCommand want = makeTextCommand(style, block, path + ".tickLabel");
      want.color = parseColor(config.tickLabel.color, path + ".tickLabel.color");
      const TextCommand& got = axis.tickLabels[i];
      // The position is the axis's, checked elsewhere.
      const auto fields = [](const TextCommand& t) {
        return std::tuple(t.box.width, t.box.height, t.text, t.color, t.fontFamily, t.fontSize,
                          t.fontWeight, t.fontStyle, t.hAlign, t.vAlign, t.orientation, t.wrapMode,
                          t.clipToBox);
      };
      EXPECT_TRUE(fields(got) == fields(want)) << i << " " << got.text;
    }
  }
}

// Domain values are formatted as tickValue gives them: -1..1 over 3 ticks passes through 0, and
// large or tiny ends switch to the exponent form.
TEST(BuildAxisTest, LabelsOfANegativeToPositiveDomain) {
  AxisSpec config = xSpec();
  config.tickCount = 3;
  EXPECT_EQ(texts(buildX(config, {-1, 1}).tickLabels),
            (std::vector<std::string>{"-1", "0", "1"}));
  config.tickCount = 2;
  EXPECT_EQ(texts(buildX(config, {1234567, 2345678}).tickLabels),
            (std::vector<std::string>{"1.23457e+06", "2.34568e+06"}));
  EXPECT_EQ(texts(buildX(config, {0.00001, 0.0001}).tickLabels),
            (std::vector<std::string>{"1e-05", "0.0001"}));
}

// Invalid colours and an unknown format in hidden parts raise nothing, because they are parsed
// only when their part is drawn. Tick lines are still drawn.
TEST(BuildAxisTest, PartsCanBeSwitchedOff) {
  AxisSpec config = xSpec();
  config.axisLineVisible = false;
  config.lineColor = "not a colour";  // never parsed without the line
  config.grid = false;
  config.tickLabel.visible = false;
  config.tickLabel.color = "not a colour";
  config.tickLabelFormat = "never read";
  config.title.visible = false;
  config.title.color = "not a colour";
  const ResolvedAxis axis = buildX(config);
  EXPECT_FALSE(axis.axisLine.has_value());
  EXPECT_TRUE(axis.gridLines.empty());
  EXPECT_TRUE(axis.tickLabels.empty());
  EXPECT_FALSE(axis.title.has_value());
  EXPECT_EQ(axis.tickLines.size(), 5u);
}

// Invisibility is decided before any setting is checked, so an unsupported scale, a negative width
// and bad colours all go unreported.
TEST(BuildAxisTest, InvisibleAxisIsEmptyWhateverItHolds) {
  AxisSpec config = xSpec();
  config.visible = false;
  config.scale = "log";
  config.lineWidth = -1;
  config.lineColor = "bad";
  config.gridColor = "bad";
  config.tickLabelFormat = "bad";
  config.title.fontStyle = "bad";
  expectEmpty(buildX(config));
}

// Unlike the tick label format, an empty scale is rejected. Trimming and case-folding still let
// "Linear " through, while " LOG" is rejected and quoted as given.
TEST(BuildAxisTest, ScaleIsNormalisedBeforeItIsChecked) {
  AxisSpec config = xSpec();
  config.scale = "Linear ";
  EXPECT_EQ(buildX(config).tickLabels.size(), 5u);
  for (const char* scale : {"log", " LOG", "", "lin ear"}) {
    config.scale = scale;
    EXPECT_THROW_MSG(buildX(config), std::runtime_error,
                     "resolvePlotIR: unsupported axis scale '" + std::string(scale) +
                         "' at 'panels[0].xAxis.scale'");
  }
}

TEST(BuildAxisTest, EveryWidthAndLengthMustBeNonNegative) {
  using Field = float AxisSpec::*;
  // Each pointer to member selects one of the four width or length fields. Zero is accepted, and
  // the error names only the axis path, not the field.
  for (Field field : {&AxisSpec::lineWidth, &AxisSpec::tickWidth, &AxisSpec::tickLength,
                      &AxisSpec::gridWidth}) {
    AxisSpec config = xSpec();
    config.*field = 0;
    EXPECT_NO_THROW(buildX(config));
    config.*field = -0.25f;
    EXPECT_THROW_MSG(buildX(config), std::runtime_error,
                     "resolvePlotIR: negative axis widths/lengths are not allowed at "
                     "'panels[0].xAxis'");
  }
}

// The format is checked only when at least one label is written. No ticks, or hidden labels, skip
// the check even for "percent".
TEST(BuildAxisTest, FormatIsCheckedOnlyWhenALabelIsWritten) {
  AxisSpec config = xSpec();
  config.tickLabelFormat = " AUTO\t";
  EXPECT_EQ(buildX(config).tickLabels.size(), 5u);
  config.tickLabelFormat = "percent";
  config.tickCount = 0;
  EXPECT_TRUE(buildX(config).tickLabels.empty());
  config.tickCount = 5;
  config.tickLabel.visible = false;
  EXPECT_TRUE(buildX(config).tickLabels.empty());
  config.tickLabel.visible = true;
  EXPECT_THROW_MSG(buildX(config), std::runtime_error,
                   "resolvePlotIR: unsupported tick label format 'percent' at "
                   "'panels[0].xAxis.tickLabelFormat'");
}

// The build reports faults in this order: scale, widths, line, tick and grid colours, tick label
// colour, format, then the label's font style, box, and alignments, then the same for the title.
// The grid colour is parsed even with the grid switched off. Font style errors come from
// parseFontStyle as invalid_argument, without a path.
TEST(BuildAxisTest, FaultsAreReportedInOrder) {
  const std::string at = "resolvePlotIR: ";
  const std::vector<Fault> faults = {
      {"scale", [](AxisSpec& a, RectF&) { a.scale = "Log"; }, false,
       at + "unsupported axis scale 'Log' at 'panels[2].xAxis.scale'"},
      {"widths", [](AxisSpec& a, RectF&) { a.tickLength = -1; }, false,
       at + "negative axis widths/lengths are not allowed at 'panels[2].xAxis'"},
      {"line colour", [](AxisSpec& a, RectF&) { a.lineColor = "666666"; }, false,
       at + "'panels[2].xAxis.lineColor' color must start with '#'"},
      {"tick colour", [](AxisSpec& a, RectF&) { a.tickColor = "#12"; }, false,
       at + "'panels[2].xAxis.tickColor' color must be '#RRGGBB' or '#RRGGBBAA' (got '#12')"},
      {"grid colour without grid",
       [](AxisSpec& a, RectF&) {
         a.grid = false;
         a.gridColor = "";
       },
       false, at + "'panels[2].xAxis.gridColor' color must not be empty"},
      {"tick label colour", [](AxisSpec& a, RectF&) { a.tickLabel.color = "#zzzzzz"; }, false,
       at + "'panels[2].xAxis.tickLabel.color' has invalid color '#zzzzzz'"},
      {"format", [](AxisSpec& a, RectF&) { a.tickLabelFormat = "percent"; }, false,
       at + "unsupported tick label format 'percent' at 'panels[2].xAxis.tickLabelFormat'"},
      {"label font style", [](AxisSpec& a, RectF&) { a.tickLabel.fontStyle = "slanted"; }, true,
       "parseFontStyle: unsupported font style 'slanted'"},
      {"label box width", [](AxisSpec& a, RectF&) { a.tickLabel.box.width = -3; }, false,
       at + "text box size must be non-negative at 'panels[2].xAxis.tickLabels[0].box.width'"},
      {"label box height",
       [](AxisSpec& a, RectF&) { a.tickLabel.heightMode = TextBoxSizeMode::Fixed; }, false,
       at + "fixed text box size requires an explicit value at "
            "'panels[2].xAxis.tickLabels[0].box.height'"},
      {"label hAlign", [](AxisSpec& a, RectF&) { a.tickLabel.hAlign = "sideways"; }, false,
       at + "unsupported horizontal align 'sideways' at 'panels[2].xAxis.tickLabel.hAlign'"},
      {"label vAlign", [](AxisSpec& a, RectF&) { a.tickLabel.vAlign = "upward"; }, false,
       at + "unsupported vertical align 'upward' at 'panels[2].xAxis.tickLabel.vAlign'"},
      {"title font style", [](AxisSpec& a, RectF&) { a.title.fontStyle = "bold"; }, true,
       "parseFontStyle: unsupported font style 'bold'"},
      {"title box height",
       [](AxisSpec& a, RectF&) {
         a.title.heightMode = TextBoxSizeMode::Fixed;
         a.title.box.height.reset();
       },
       false,
       at + "fixed text box size requires an explicit value at 'panels[2].xAxis.title.box.height'"},
      {"title colour", [](AxisSpec& a, RectF&) { a.title.color = "#1234567"; }, false,
       at + "'panels[2].xAxis.title.color' color must be '#RRGGBB' or '#RRGGBBAA' (got "
            "'#1234567')"},
      {"title hAlign", [](AxisSpec& a, RectF&) { a.title.hAlign = "justify"; }, false,
       at + "unsupported horizontal align 'justify' at 'panels[2].xAxis.title.hAlign'"},
      {"title vAlign", [](AxisSpec& a, RectF&) { a.title.vAlign = "baseline"; }, false,
       at + "unsupported vertical align 'baseline' at 'panels[2].xAxis.title.vAlign'"},
  };
  expectFaultOrder(xSpec(), kPlot, faults, [](const AxisSpec& axis, const RectF& plot) {
    buildAxis(axis, true, false, plot, kTen, engine(), "panels[2].xAxis");
  });
}

// The layout stops at "5", having laid out only the labels before it. With a bad alignment, only
// "0" is laid out, so each label is measured and turned into a command before the next is
// measured.
TEST(BuildAxisTest, EachLabelIsFinishedBeforeTheNextIsMeasured) {
  testing::FakeTextEngine scripted = scriptedEngine();
  scripted.failOn = "5";
  AxisSpec config = xSpec();
  EXPECT_THROW_MSG(buildAxis(config, true, false, kPlot, kTen, scripted, "panels[0].xAxis"),
                   std::runtime_error, "engine refused '5'");
  EXPECT_EQ(scripted.laidOut(), (std::vector<std::string>{"0", "2.5", "5"}));

  config.tickLabel.hAlign = "nowhere";
  scripted.calls.clear();
  EXPECT_THROW_MSG(buildAxis(config, true, false, kPlot, kTen, scripted, "panels[0].xAxis"),
                   std::runtime_error,
                   "resolvePlotIR: unsupported horizontal align 'nowhere' at "
                   "'panels[0].xAxis.tickLabel.hAlign'");
  EXPECT_EQ(scripted.laidOut(), (std::vector<std::string>{"0"}));
}

// A negative measured width or height fails after that label's layout, and the error names the
// axis path, not the label's path.
TEST(BuildAxisTest, NegativeMeasuredLabelSizeFails) {
  for (bool width : {true, false}) {
    testing::FakeTextEngine scripted = scriptedEngine();
    (width ? scripted.negativeWidthOn : scripted.negativeHeightOn) = "7.5";
    EXPECT_THROW_MSG(
        buildAxis(xSpec(), true, false, kPlot, kTen, scripted, "panels[3].xSecondary"),
        std::runtime_error,
        "resolvePlotIR: measured tick label size is negative at 'panels[3].xSecondary'");
    EXPECT_EQ(scripted.laidOut().back(), "7.5");
  }
}

// ---- measureAxis

AxisExtent measureX(const AxisSpec& axis, float length = 400, const AxisDomain& domain = kTen) {
  return measureAxis(axis, true, {0, 0, length, 300}, domain, engine(), "panels[0].xAxis");
}
// For a y axis the length along the axis is the candidate's height.
AxisExtent measureY(const AxisSpec& axis, float length = 300, const AxisDomain& domain = kTen) {
  return measureAxis(axis, false, {0, 0, 400, length}, domain, engine(), "panels[0].yAxis");
}
// before is the overhang past the smaller-coordinate end (left, or top for a y axis), and after is
// the overhang past the other end.
Floats extentOf(const AxisExtent& e) { return {e.thickness, e.before, e.after}; }

// The x overhangs are traced from the end ticks: 31.25 - 0.5 = 30.75 before, and 399.5 + 62.5 -
// 400 = 62 after.
TEST(MeasureAxisTest, WorkedExamplesOfTheDefaultAxes) {
  // x: 20 + (143.75 + 2 + 6) + 0.5 thick; "0" at 0.5 reaches 30.75 left, "10" at 399.5 62 right.
  EXPECT_EQ(extentOf(measureX(xSpec())), (Floats{172.25f, 30.75f, 62}));
  // y: 62.5 + (187.5 + 2 + 6) + 0.5 thick; the top and bottom labels reach 71.875 - 0.5 out.
  EXPECT_EQ(extentOf(measureY(ySpec())), (Floats{258.5f, 71.375f, 71.375f}));
}

// Measurement and build must agree: the bottom title's far edge and the left title's x both lie
// exactly one measured thickness from the axis line.
TEST(MeasureAxisTest, ThicknessMatchesWhereTheBuiltTitleEnds) {
  // The bottom axis line is at y 320 and the left one at x 50.
  const ResolvedAxis x = buildX(xSpec());
  EXPECT_EQ(x.title->box.y + x.title->box.height, 320 + measureX(xSpec()).thickness);
  const ResolvedAxis y = buildY(ySpec());
  EXPECT_EQ(y.title->box.x, 50 - measureY(ySpec()).thickness);
}

struct ThicknessCase {
  const char* what;
  std::function<void(AxisSpec&)> change;
  float x;  // thickness of the x axis
  float y;  // thickness of the y axis
};

// The thickness adds the title's size across the axis, the label band of label size + 2 + 6, and
// half the line width. For example, x gives 20 + 151.75 + 0.5 and y gives 62.5 + 195.5 + 0.5. A 30
// px line adds 15, and a line alone of width 9 gives 4.5.
TEST(MeasureAxisTest, ThicknessIsTheWidestOfTitleBandLabelsTickAndLine) {
  const ThicknessCase cases[] = {
      {"everything", [](AxisSpec&) {}, 20 + 151.75f + 0.5f, 62.5f + 195.5f + 0.5f},
      {"no tick labels", [](AxisSpec& a) { a.tickLabel.visible = false; }, 20 + 6 + 0.5f,
       62.5f + 6 + 0.5f},
      // Labels on but no ticks: neither the gap nor the tick length counts for the title.
      {"no ticks", [](AxisSpec& a) { a.tickCount = 0; }, 20 + 0.5f, 62.5f + 0.5f},
      {"no ticks, no labels",
       [](AxisSpec& a) {
         a.tickCount = 0;
         a.tickLabel.visible = false;
       },
       20 + 6 + 0.5f, 62.5f + 6 + 0.5f},
      {"no tick lines", [](AxisSpec& a) { a.tickLineVisible = false; }, 20 + 145.75f + 0.5f,
       62.5f + 189.5f + 0.5f},
      {"no axis line", [](AxisSpec& a) { a.axisLineVisible = false; }, 20 + 151.75f,
       62.5f + 195.5f},
      {"thick axis line", [](AxisSpec& a) { a.lineWidth = 30; }, 20 + 151.75f + 15,
       62.5f + 195.5f + 15},
      {"no title", [](AxisSpec& a) { a.title.visible = false; }, 151.75f, 195.5f},
      {"title placed across the axis",
       [](AxisSpec& a) {
         // With both coordinates explicit, the title no longer adds to the thickness, as the
         // expected 151.75 and 195.5 show.
         a.title.box.x = 1;
         a.title.box.y = 1;
       },
       151.75f, 195.5f},
      {"only the tick",
       [](AxisSpec& a) {
         a.title.visible = false;
         a.tickLabel.visible = false;
       },
       6, 6},
      {"only the line",
       [](AxisSpec& a) {
         a.title.visible = false;
         a.tickLabel.visible = false;
         a.tickLength = 0;
         a.lineWidth = 9;
       },
       4.5f, 4.5f},
      {"nothing drawn",
       [](AxisSpec& a) {
         a.title.visible = false;
         a.tickLabel.visible = false;
         a.tickLineVisible = false;
         a.axisLineVisible = false;
       },
       0, 0},
  };
  for (const ThicknessCase& c : cases) {
    AxisSpec x = xSpec();
    AxisSpec y = ySpec();
    c.change(x);
    c.change(y);
    EXPECT_EQ(measureX(x).thickness, c.x) << c.what;
    EXPECT_EQ(measureY(y).thickness, c.y) << c.what;
  }
}

// Fixing only the coordinate along the axis keeps the title in the thickness. The overhang stays
// equal to the labels' here, because the title is narrower.
TEST(MeasureAxisTest, TitlePlacedAlongTheAxisStillCountsAcrossIt) {
  AxisSpec x = xSpec();
  x.title.box.x = 3;
  EXPECT_EQ(extentOf(measureX(x)), (Floats{172.25f, 30.75f, 62}));
  AxisSpec y = ySpec();
  y.title.box.y = 3;
  EXPECT_EQ(extentOf(measureY(y)), (Floats{258.5f, 71.375f, 71.375f}));
}

struct OverhangCase {
  const char* what;
  bool isX;
  float length;
  AxisDomain domain;
  Floats extent;
};

// A single mid-axis label overhangs by half its size minus half the length. For example, 62.5 on
// 50 gives 31.25 - 25 = 6.25, "5000" (250) on 100 gives 75, and 143.75 high on 100 gives 21.875.
// The y thickness is 62.5 + 2 + 6.
TEST(MeasureAxisTest, SingleTickLabelOverhangsOnlyWhenLargerThanTheAxis) {
  // One tick in the middle, labelled "5" (62.5 x 143.75); no title.
  const OverhangCase cases[] = {
      {"x, long axis", true, 400, kTen, {151.75f, 0, 0}},
      {"x, 50 px", true, 50, kTen, {151.75f, 6.25f, 6.25f}},
      {"x, as wide as the label", true, 62.5f, kTen, {151.75f, 0, 0}},
      {"x, wider label", true, 400, {0, 10000}, {151.75f, 0, 0}},      // "5000": 250 < 400
      {"x, much wider label", true, 100, {0, 10000}, {151.75f, 75, 75}},
      {"y, long axis", false, 300, kTen, {70.5f, 0, 0}},
      {"y, 100 px", false, 100, kTen, {70.5f, 21.875f, 21.875f}},
  };
  for (const OverhangCase& c : cases) {
    AxisSpec config = c.isX ? xSpec() : ySpec();
    config.tickCount = 1;
    config.title.visible = false;
    const AxisExtent extent = c.isX ? measureX(config, c.length, c.domain)
                                    : measureY(config, c.length, c.domain);
    EXPECT_EQ(extentOf(extent), c.extent) << c.what;
  }
}

// The title is centred on its anchor and overhangs by half its size minus the inset, so 31.25 -
// 0.5 = 30.75, or the whole 31.25 without ticks. A y start title overhangs the bottom, which is
// counted in after: 10 - 0.5 = 9.5.
TEST(MeasureAxisTest, TitleOverhangByPosition) {
  using P = AxisTitlePosition;
  struct Case {
    const char* what;
    bool isX;
    std::uint32_t tickCount;
    P position;
    float before;
    float after;
  };
  // No tick labels. x titles are 62.5 wide on 400 px, y titles 20 high on 300 px; the ticks run
  // from 0.5 to 399.5 (x) and 0.5 to 299.5 (y). A y axis starts at its bottom end.
  const Case cases[] = {
      {"x start", true, 5, P::Start, 30.75f, 0},
      {"x center", true, 5, P::Center, 0, 0},
      {"x end", true, 5, P::End, 0, 30.75f},
      {"x start, no ticks", true, 0, P::Start, 31.25f, 0},
      {"x end, no ticks", true, 0, P::End, 0, 31.25f},
      {"y start", false, 5, P::Start, 0, 9.5f},
      {"y center", false, 5, P::Center, 0, 0},
      {"y end", false, 5, P::End, 9.5f, 0},
      {"y start, no ticks", false, 0, P::Start, 0, 10},
      {"y end, no ticks", false, 0, P::End, 10, 0},
  };
  for (const Case& c : cases) {
    AxisSpec config = c.isX ? xSpec() : ySpec();
    config.tickLabel.visible = false;
    config.tickCount = c.tickCount;
    config.titlePosition = c.position;
    const AxisExtent extent = c.isX ? measureX(config) : measureY(config);
    EXPECT_EQ((Floats{extent.before, extent.after}), (Floats{c.before, c.after})) << c.what;
  }
}

// The end title is centred on the last tick at 399.5. Half of its 625 px width reaches 399.5 +
// 312.5 - 400 = 312 past the end, which beats the label's overhang of 62.
TEST(MeasureAxisTest, WideTitleAtTheEndOverhangsPastTheLabels) {
  AxisSpec config = xSpec();
  config.title.text = "XXXXXXXXXX";  // 625 px: half of it reaches 312 px past the last tick's end
  config.titlePosition = AxisTitlePosition::End;
  EXPECT_EQ(extentOf(measureX(config)), (Floats{172.25f, 30.75f, 312}));
  config.title.box.x = 0;  // placed by hand: no overhang
  EXPECT_EQ(extentOf(measureX(config)), (Floats{172.25f, 30.75f, 62}));
}

// With an explicit x, the title leaves the thickness, which falls to the label band of 187.5 + 2 +
// 6 = 195.5. The title is still measured, so a bad box width is still reported.
TEST(MeasureAxisTest, TallYTitleOverhangsUnlessPlacedAlongTheAxis) {
  AxisSpec config = ySpec();
  config.title.box.height = 500;  // centred on 150: 100 px beyond each end
  EXPECT_EQ(extentOf(measureY(config)), (Floats{258.5f, 100, 100}));
  config.title.box.y = 0;
  EXPECT_EQ(extentOf(measureY(config)), (Floats{258.5f, 71.375f, 71.375f}));
  config.title.box.y.reset();
  config.title.box.x = 0;  // out of the band, but still overhanging
  EXPECT_EQ(extentOf(measureY(config)), (Floats{195.5f, 100, 100}));
  config.title.box.width = -1;  // and still measured
  EXPECT_THROW_MSG(measureY(config), std::runtime_error,
                   "resolvePlotIR: text box size must be non-negative at "
                   "'panels[0].yAxis.title.box.width'");
}

// On a zero length every tick sits at 0. The widest labels, "2.5" and "7.5", overhang by 187.5 / 2
// = 93.75 each side.
TEST(MeasureAxisTest, ZeroLengthAxisPutsEveryTickAtZero) {
  // Widest labels "2.5" / "7.5" (187.5) centred on 0; the title's 62.5 is narrower.
  EXPECT_EQ(extentOf(measureX(xSpec(), 0)), (Floats{172.25f, 93.75f, 93.75f}));
  EXPECT_THROW_MSG(measureX(xSpec(), -1), std::runtime_error,
                   "resolvePlotIR: negative candidate axis length at 'panels[0].xAxis'");
  // Only the length along the axis counts.
  EXPECT_EQ(measureAxis(xSpec(), true, {0, 0, 400, -5}, kTen, engine(), "p").thickness, 172.25f);
  EXPECT_THROW_MSG(measureY(ySpec(), -0.5f), std::runtime_error,
                   "resolvePlotIR: negative candidate axis length at 'panels[0].yAxis'");
}

// An invisible axis returns zeros before any check, including the check on the negative candidate
// length.
TEST(MeasureAxisTest, InvisibleAxisMeasuresNothing) {
  AxisSpec config = xSpec();
  config.visible = false;
  config.scale = "log";
  config.tickWidth = -1;
  config.tickLabelFormat = "bad";
  EXPECT_EQ(extentOf(measureX(config, -10)), (Floats{0, 0, 0}));
}

TEST(MeasureAxisTest, ScaleIsNormalisedBeforeItIsChecked) {
  AxisSpec config = ySpec();
  config.scale = "Linear ";
  EXPECT_EQ(measureY(config).thickness, 258.5f);
  config.scale = "Log";
  EXPECT_THROW_MSG(measureY(config), std::runtime_error,
                   "resolvePlotIR: unsupported axis scale 'Log' at 'panels[0].yAxis.scale'");
}

// Measurement checks, in order: scale, widths, the candidate length, format, the label's font
// style and box, then the title's font style and box. The colours and alignments set to "bad" in
// the base are never read.
TEST(MeasureAxisTest, FaultsAreReportedInOrderAndDrawingTextsAreNotParsed) {
  AxisSpec base = ySpec();
  // Only building parses colours and alignments.
  base.lineColor = "bad";
  base.tickColor = "bad";
  base.gridColor = "bad";
  base.tickLabel.color = "bad";
  base.tickLabel.hAlign = "bad";
  base.title.color = "bad";
  base.title.vAlign = "bad";
  const std::string at = "resolvePlotIR: ";
  const std::vector<Fault> faults = {
      {"scale", [](AxisSpec& a, RectF&) { a.scale = " LOG"; }, false,
       at + "unsupported axis scale ' LOG' at 'panels[1].yAxis.scale'"},
      {"widths", [](AxisSpec& a, RectF&) { a.gridWidth = -0.5f; }, false,
       at + "negative axis widths/lengths are not allowed at 'panels[1].yAxis'"},
      {"length", [](AxisSpec&, RectF& r) { r.height = -1; }, false,
       at + "negative candidate axis length at 'panels[1].yAxis'"},
      {"format", [](AxisSpec& a, RectF&) { a.tickLabelFormat = "sci"; }, false,
       at + "unsupported tick label format 'sci' at 'panels[1].yAxis.tickLabelFormat'"},
      {"label font style", [](AxisSpec& a, RectF&) { a.tickLabel.fontStyle = "heavy"; }, true,
       "parseFontStyle: unsupported font style 'heavy'"},
      {"label box height",
       [](AxisSpec& a, RectF&) { a.tickLabel.heightMode = TextBoxSizeMode::Fixed; }, false,
       at + "fixed text box size requires an explicit value at "
            "'panels[1].yAxis.tickLabels[0].box.height'"},
      {"title font style", [](AxisSpec& a, RectF&) { a.title.fontStyle = "thin"; }, true,
       "parseFontStyle: unsupported font style 'thin'"},
      {"title box width", [](AxisSpec& a, RectF&) { a.title.box.width = -2; }, false,
       at + "text box size must be non-negative at 'panels[1].yAxis.title.box.width'"},
  };
  expectFaultOrder(base, RectF{0, 0, 400, 300}, faults,
                   [](const AxisSpec& axis, const RectF& candidate) {
                     measureAxis(axis, false, candidate, kTen, engine(), "panels[1].yAxis");
                   });
}

// The labels are laid out in tick order and the title last. With 10 px high labels, the thickness
// is 20 + (10 + 2 + 6) + 0.5 = 38.5.
TEST(MeasureAxisTest, LabelsAreMeasuredInOrderBeforeTheTitle) {
  testing::FakeTextEngine scripted = scriptedEngine();
  const AxisExtent extent =
      measureAxis(xSpec(), true, {0, 0, 400, 300}, kTen, scripted, "panels[0].xAxis");
  EXPECT_EQ(scripted.laidOut(), (std::vector<std::string>{"0", "2.5", "5", "7.5", "10", "X"}));
  // Labels 10 px high per the scripted engine: 20 + (10 + 2 + 6) + 0.5.
  EXPECT_EQ(extent.thickness, 38.5f);

  for (bool width : {true, false}) {
    testing::FakeTextEngine negative = scriptedEngine();
    (width ? negative.negativeWidthOn : negative.negativeHeightOn) = "2.5";
    EXPECT_THROW_MSG(measureAxis(xSpec(), true, {0, 0, 400, 300}, kTen, negative,
                                 "panels[0].xAxis"),
                     std::runtime_error,
                     "resolvePlotIR: measured tick label size is negative at 'panels[0].xAxis'");
    // A negative size on "2.5" stops the measurement before the remaining labels and the title.
    EXPECT_EQ(negative.laidOut(), (std::vector<std::string>{"0", "2.5"}));
  }
}

// ---- measurePanelAxes

PanelSpec sizedPanel() {
  // Applies the test font size to all four axes, including the secondary ones that the default
  // panel hides.
  PanelSpec panel = defaultPanelSpec();
  for (AxisSpec* axis : {&panel.xAxis, &panel.xSecondary, &panel.yAxis, &panel.ySecondary}) {
    *axis = sized(*axis);
  }
  return panel;
}

// Fixed order of the four sides, matching the expected vectors in the tests below.
Floats insetsOf(const AxisInsets& i) { return {i.left, i.right, i.top, i.bottom}; }

// One domain per axis slot, all 0..10.
constexpr std::array<AxisDomain, kAxisSlotCount> kTens{kTen, kTen, kTen, kTen};

// The left inset is the y thickness and the bottom inset the x thickness. The right inset is the x
// end overhang, 62. The top is the y overhang minus the panel title height, clamped at zero:
// 71.375 - 24 = 47.375, and 71.375 - 100 gives 0.
TEST(MeasurePanelAxesTest, DefaultPanelWithItsTwoPrimaryAxes) {
  const PanelSpec panel = sizedPanel();
  const RectF candidate{10, 10, 400, 300};
  // x: {172.25, 30.75, 62}; y: {258.5, 71.375, 71.375}. The y overhang above may use the title.
  EXPECT_EQ(insetsOf(measurePanelAxes(panel, 0, kTens, candidate, engine(), 0)),
            (Floats{258.5f, 62, 71.375f, 172.25f}));
  EXPECT_EQ(insetsOf(measurePanelAxes(panel, 0, kTens, candidate, engine(), 24)),
            (Floats{258.5f, 62, 47.375f, 172.25f}));
  EXPECT_EQ(insetsOf(measurePanelAxes(panel, 0, kTens, candidate, engine(), 100)),
            (Floats{258.5f, 62, 0, 172.25f}));
}

// Each side takes the largest of its contributions. With a 10 px panel title, the top becomes
// max(13, 50/2 - 10, 70/2 - 10) = 25. With 30 it falls back to the x secondary thickness of 13, so
// only overhangs are reduced by the panel title.
TEST(MeasurePanelAxesTest, EachInsetTakesTheLargestOfItsSides) {
  using P = AxisTitlePosition;
  // Every axis shows only its title, sized by hand (no ticks, lines or labels), so that its
  // thickness is the title's size across it and its overhang half of the size along it:
  //   xAxis 60 x 11, xSecondary 80 x 13, yAxis 17 x 50, ySecondary 19 x 70,
  // on a 400 x 300 candidate.
  struct Case {
    const char* what;
    P x, x2, y, y2;
    float titleHeight;
    Floats insets;  // left, right, top, bottom
  };
  const Case cases[] = {
      {"all centred: the thicknesses", P::Center, P::Center, P::Center, P::Center, 0,
       {17, 19, 13, 11}},
      {"x start: its overhang is left", P::Start, P::Center, P::Center, P::Center, 0,
       {30, 19, 13, 11}},
      {"x end: its overhang is right", P::End, P::Center, P::Center, P::Center, 0,
       {17, 30, 13, 11}},
      {"x secondary start", P::Center, P::Start, P::Center, P::Center, 0, {40, 19, 13, 11}},
      {"x secondary end", P::Center, P::End, P::Center, P::Center, 0, {17, 40, 13, 11}},
      {"y start: below", P::Center, P::Center, P::Start, P::Center, 0, {17, 19, 13, 25}},
      {"y end: above", P::Center, P::Center, P::End, P::Center, 0, {17, 19, 25, 11}},
      {"y secondary start: below", P::Center, P::Center, P::Center, P::Start, 0,
       {17, 19, 13, 35}},
      {"y secondary end: above", P::Center, P::Center, P::Center, P::End, 0, {17, 19, 35, 11}},
      {"above, less the panel title", P::Center, P::Center, P::End, P::End, 10,
       {17, 19, 25, 11}},
      {"above, mostly under the panel title", P::Center, P::Center, P::End, P::End, 30,
       {17, 19, 13, 11}},
  };
  for (const Case& c : cases) {
    PanelSpec panel = defaultPanelSpec();
    // The secondary axes are switched on explicitly because the default panel shows only the
    // primary ones.
    panel.xSecondary.visible = true;
    panel.ySecondary.visible = true;
    const struct {
      AxisSpec* axis;
      P position;
      float width;
      float height;
    } titles[] = {{&panel.xAxis, c.x, 60, 11},
                  {&panel.xSecondary, c.x2, 80, 13},
                  {&panel.yAxis, c.y, 17, 50},
                  {&panel.ySecondary, c.y2, 19, 70}};
    for (const auto& t : titles) {
      t.axis->tickCount = 0;
      t.axis->tickLineVisible = false;
      t.axis->axisLineVisible = false;
      t.axis->titlePosition = t.position;
      t.axis->title.box.width = t.width;
      t.axis->title.box.height = t.height;
    }
    EXPECT_EQ(insetsOf(measurePanelAxes(panel, 0, kTens, {0, 0, 400, 300}, engine(),
                                        c.titleHeight)),
              c.insets)
        << c.what;
  }
}

TEST(MeasurePanelAxesTest, EachAxisGetsTheDomainOfItsSlot) {
  // Slots xAxis, xSecondary, yAxis, ySecondary label their single tick "5", "50", "500", "5000"
  // (62.5, 125, 187.5, 250 wide, 143.75 high) on a 50 x 50 candidate; no titles, ticks or lines.
  const std::array<AxisDomain, kAxisSlotCount> domains{
      AxisDomain{0, 10}, AxisDomain{0, 100}, AxisDomain{0, 1000}, AxisDomain{0, 10000}};
  struct Case {
    const char* what;
    AxisSpec PanelSpec::*shown;
    Floats insets;
  };
  const Case cases[] = {
      {"xAxis", &PanelSpec::xAxis, {6.25f, 6.25f, 0, kLabelHeight}},
      {"xSecondary", &PanelSpec::xSecondary, {37.5f, 37.5f, kLabelHeight, 0}},
      {"yAxis", &PanelSpec::yAxis, {187.5f, 0, 46.875f, 46.875f}},
      {"ySecondary", &PanelSpec::ySecondary, {0, 250, 46.875f, 46.875f}},
  };
  for (const Case& c : cases) {
    PanelSpec panel = sizedPanel();
    for (AxisSpec* axis : {&panel.xAxis, &panel.xSecondary, &panel.yAxis, &panel.ySecondary}) {
      axis->visible = false;
      axis->tickCount = 1;
      // With no gap, no line and no tick, the x thickness is exactly the label height.
      axis->tickValueGap = 0;
      axis->tickLineVisible = false;
      axis->axisLineVisible = false;
      axis->title.visible = false;
    }
    (panel.*c.shown).visible = true;
    EXPECT_EQ(insetsOf(measurePanelAxes(panel, 0, domains, {0, 0, 50, 50}, engine(), 0)),
              c.insets)
        << c.what;
  }
}

// All four axes are given a bad scale, and each pass expects the first remaining one, then sets it
// back. This shows the order xAxis, xSecondary, yAxis, ySecondary and the path under panel index
// 7.
TEST(MeasurePanelAxesTest, AxesAreMeasuredInSlotOrderUnderTheirPaths) {
  PanelSpec panel = sizedPanel();
  panel.xSecondary.visible = true;
  panel.ySecondary.visible = true;
  std::vector<AxisSpec*> order{&panel.xAxis, &panel.xSecondary, &panel.yAxis, &panel.ySecondary};
  for (AxisSpec* axis : order) axis->scale = "log";
  for (const char* key : {"xAxis", "xSecondary", "yAxis", "ySecondary"}) {
    EXPECT_THROW_MSG(measurePanelAxes(panel, 7, kTens, {0, 0, 400, 300}, engine(), 0),
                     std::runtime_error,
                     std::string("resolvePlotIR: unsupported axis scale 'log' at 'panels[7].") +
                         key + ".scale'");
    order.front()->scale = "linear";
    order.erase(order.begin());
  }
  EXPECT_NO_THROW(measurePanelAxes(panel, 7, kTens, {0, 0, 400, 300}, engine(), 0));
}

// Hidden axes are skipped before their bad scale, negative width or the negative candidate is
// looked at, and the panel title height subtracts nothing from zero.
TEST(MeasurePanelAxesTest, InvisibleAxesLeaveNoInsets) {
  PanelSpec panel = sizedPanel();
  for (AxisSpec* axis : {&panel.xAxis, &panel.xSecondary, &panel.yAxis, &panel.ySecondary}) {
    axis->visible = false;
    axis->scale = "log";
    axis->lineWidth = -1;
  }
  EXPECT_EQ(insetsOf(measurePanelAxes(panel, 0, kTens, {0, 0, -1, -1}, engine(), 5)),
            (Floats{0, 0, 0, 0}));
}

// ---- tick labels measured once

// Axes whose labels differ in every way a label can: default and styled, turned, wrapped in
// explicit boxes of every size mode, inverted, on a domain with long labels.
std::vector<std::pair<std::string, AxisSpec>> labelledAxes() {
  std::vector<std::pair<std::string, AxisSpec>> axes;
  axes.emplace_back("x", xSpec());
  AxisSpec y = ySpec();
  y.tickCount = 9;
  y.tickLabel.orientation = TextOrientation::VerticalCounterClockwise;
  y.tickLabel.hAlign = "center";
  y.tickLabel.fontStyle = "oblique";
  axes.emplace_back("turned y", y);
  AxisSpec boxed = xSpec();
  boxed.tickCount = 7;
  boxed.invert = true;
  boxed.tickLabel.wrapMode = TextWrapMode::Character;
  boxed.tickLabel.box.width = 130.0f;
  boxed.tickLabel.widthMode = TextBoxSizeMode::Max;
  boxed.tickLabel.box.height = 90.0f;
  boxed.tickLabel.heightMode = TextBoxSizeMode::Fixed;
  boxed.tickLabel.box.x = 5.0f;
  axes.emplace_back("boxed", boxed);
  AxisSpec one = ySpec();
  one.tickCount = 1;
  axes.emplace_back("one tick", one);
  return axes;
}

// The first measurement fills the record and must equal an unrecorded measurement. Later
// measurements on a smaller candidate, and builds on either side, read the record and must give
// the same extents and commands, positions included, as those built without it.
TEST(MeasuredTickLabelsTest, LaterMeasurementsAndTheBuildReadTheFirstMeasurement) {
  const AxisDomain domain{-3, 1234.5};
  for (const auto& [what, config] : labelledAxes()) {
    SCOPED_TRACE(what);
    for (const bool isX : {true, false}) {
      const std::string path = isX ? "panels[1].xAxis" : "panels[1].yAxis";
      MeasuredTickLabels labels;
      const RectF whole{0, 0, 500, 400};
      const RectF reduced{0, 0, 310.5f, 222.25f};
      const AxisExtent first = measureAxis(config, isX, whole, domain, engine(), path, labels);
      ASSERT_TRUE(labels.complete);
      ASSERT_EQ(labels.texts.size(), config.tickCount);
      // The first measurement is the plain one, and so is the second that reads the labels.
      const AxisExtent plainFirst = measureAxis(config, isX, whole, domain, engine(), path);
      EXPECT_EQ(extentOf(first), extentOf(plainFirst));
      const AxisExtent second = measureAxis(config, isX, reduced, domain, engine(), path, labels);
      EXPECT_EQ(extentOf(second),
                extentOf(measureAxis(config, isX, reduced, domain, engine(), path)));
      // The build from the kept labels gives the records of the plain build.
      for (const bool secondary : {false, true}) {
        const ResolvedAxis want = buildAxis(config, isX, secondary, kPlot, domain, engine(), path);
        const ResolvedAxis got =
            buildAxis(config, isX, secondary, kPlot, domain, engine(), path, labels);
        ASSERT_EQ(got.tickLabels.size(), want.tickLabels.size());
        const auto fields = [](const TextCommand& t) {
          return std::tuple(t.box.x, t.box.y, t.box.width, t.box.height, t.text, t.color,
                            t.fontFamily, t.fontSize, t.fontWeight, t.fontStyle, t.hAlign,
                            t.vAlign, t.orientation, t.wrapMode, t.clipToBox);
        };
        for (std::size_t i = 0; i < want.tickLabels.size(); ++i) {
          EXPECT_TRUE(fields(got.tickLabels[i]) == fields(want.tickLabels[i]))
              << i << " " << got.tickLabels[i].text;
        }
        ASSERT_EQ(got.title.has_value(), want.title.has_value());
        if (want.title) {
          EXPECT_TRUE(fields(*got.title) == fields(*want.title));
        }
        EXPECT_EQ(allEnds(got.tickLines), allEnds(want.tickLines));
      }
    }
  }
}

// The record keeps each label's text and measured size. Later measurements and the build lay out
// only the title, yet the build still parses the label alignment itself.
TEST(MeasuredTickLabelsTest, KeptLabelsAreNotLaidOutAgain) {
  testing::FakeTextEngine scripted = scriptedEngine();
  AxisSpec config = xSpec();
  config.title.text = "T";
  MeasuredTickLabels labels;
  measureAxis(config, true, {0, 0, 400, 300}, kTen, scripted, "panels[0].xAxis", labels);
  EXPECT_EQ(scripted.laidOut(), (std::vector<std::string>{"0", "2.5", "5", "7.5", "10", "T"}));
  EXPECT_EQ(labels.texts, (std::vector<std::string>{"0", "2.5", "5", "7.5", "10"}));
  ASSERT_EQ(labels.sizes.size(), 5u);
  EXPECT_EQ(labels.sizes[1].width, 30.0f);
  EXPECT_EQ(labels.sizes[1].height, 10.0f);
  scripted.calls.clear();
  measureAxis(config, true, {0, 0, 300, 200}, kTen, scripted, "panels[0].xAxis", labels);
  const ResolvedAxis built =
      buildAxis(config, true, false, kPlot, kTen, scripted, "panels[0].xAxis", labels);
  // Only the titles.
  EXPECT_EQ(scripted.laidOut(), (std::vector<std::string>{"T", "T"}));
  EXPECT_EQ(texts(built.tickLabels), labels.texts);
  // The faults the build checks itself are still reported.
  config.tickLabel.hAlign = "nowhere";
  EXPECT_THROW_MSG(buildAxis(config, true, false, kPlot, kTen, scripted, "panels[0].xAxis", labels),
                   std::runtime_error,
                   "resolvePlotIR: unsupported horizontal align 'nowhere' at "
                   "'panels[0].xAxis.tickLabel.hAlign'");
}

// A measurement that throws leaves the record incomplete. A build then lays out all five labels
// and the title, six texts in all, and the next measurement fills the record again. A record made
// for another tick count is ignored, so six ticks get their own labels.
TEST(MeasuredTickLabelsTest, AFailedMeasurementKeepsNothingToReadBack) {
  testing::FakeTextEngine scripted = scriptedEngine();
  scripted.failOn = "5";
  MeasuredTickLabels labels;
  EXPECT_THROW_MSG(
      measureAxis(xSpec(), true, {0, 0, 400, 300}, kTen, scripted, "panels[0].xAxis", labels),
      std::runtime_error, "engine refused '5'");
  EXPECT_FALSE(labels.complete);
  // An incomplete record is measured over from the start, and a build does not read it.
  scripted.failOn.reset();
  scripted.calls.clear();
  buildAxis(xSpec(), true, false, kPlot, kTen, scripted, "panels[0].xAxis", labels);
  EXPECT_EQ(scripted.laidOut().size(), 6u);
  measureAxis(xSpec(), true, {0, 0, 400, 300}, kTen, scripted, "panels[0].xAxis", labels);
  EXPECT_TRUE(labels.complete);
  EXPECT_EQ(labels.texts, (std::vector<std::string>{"0", "2.5", "5", "7.5", "10"}));
  // Nor are labels of another tick count read back.
  AxisSpec more = xSpec();
  more.tickCount = 6;
  scripted.calls.clear();
  EXPECT_EQ(texts(buildAxis(more, true, false, kPlot, kTen, scripted, "panels[0].xAxis", labels)
                      .tickLabels),
            (std::vector<std::string>{"0", "2", "4", "6", "8", "10"}));
}

// The array holds one record per slot, indexed by the slot constants. Panel results with records
// equal those without. The y slot on 5..6 with four ticks gives 5 + 1/3, written "5.33333".
TEST(MeasuredTickLabelsTest, PanelMeasurementsKeepTheLabelsOfEachSlot) {
  PanelSpec panel = sizedPanel();
  panel.xSecondary.visible = true;
  panel.ySecondary.visible = true;
  panel.xSecondary.tickCount = 3;
  panel.yAxis.tickCount = 4;
  panel.ySecondary.tickCount = 2;
  const std::array<AxisDomain, kAxisSlotCount> domains = {AxisDomain{0, 10}, AxisDomain{0, 1},
                                                          AxisDomain{5, 6}, AxisDomain{-1, 1}};
  std::array<MeasuredTickLabels, kAxisSlotCount> labels;
  const RectF candidate{0, 0, 900, 700};
  EXPECT_EQ(insetsOf(measurePanelAxes(panel, 0, domains, candidate, engine(), 12, labels)),
            insetsOf(measurePanelAxes(panel, 0, domains, candidate, engine(), 12)));
  const RectF reduced{40, 30, 500, 400};
  EXPECT_EQ(insetsOf(measurePanelAxes(panel, 0, domains, reduced, engine(), 12, labels)),
            insetsOf(measurePanelAxes(panel, 0, domains, reduced, engine(), 12)));
  EXPECT_EQ(labels[kXSlot].texts, (std::vector<std::string>{"0", "2.5", "5", "7.5", "10"}));
  EXPECT_EQ(labels[kXSecondarySlot].texts, (std::vector<std::string>{"0", "0.5", "1"}));
  EXPECT_EQ(labels[kYSlot].texts, (std::vector<std::string>{"5", "5.33333", "5.66667", "6"}));
  EXPECT_EQ(labels[kYSecondarySlot].texts, (std::vector<std::string>{"-1", "1"}));
}

}  // namespace
}  // namespace quorvane
