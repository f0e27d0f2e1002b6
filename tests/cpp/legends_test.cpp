/*
 * Tests legend layout in two stages. measureLegend validates one LegendSpec and sizes each row, an
 * icon box beside a label, and the whole box from padding, gap and rows; measureLegends does this
 * for the visible legends only, keeping each one's index in figure.legends. placeLegends then
 * turns measured legends into ResolvedLegend slots, first the non-overlay ones in the legend
 * column and then the overlay ones over the panel area, stacking each Top, Middle or Bottom group
 * and right-aligning it. The fault-order tests clear one error at a time to pin down the order of
 * checks.
 */
#include "resolve/legends.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "font_fixtures.h"
#include "render/stb_text_engine.h"
#include "test_support.h"

// Labels use metrics.ttf at 125 px (em scale 0.125): "ai" is 75 px wide, "b" 62.5. Label heights
// come from their box.height (auto mode), so every row size below is exact.

namespace quorvane {
namespace {

// The text engine and its one registered font are built once for the suite and shared by every
// test; TearDownTestSuite deletes it.
class LegendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine_ = new StbTextEngine();
    engine_->registerFont("Default", testing::fixtureFont("metrics.ttf"), 400, FontStyle::Normal);
  }
  static void TearDownTestSuite() { delete engine_; }

  // Starts from the legend label defaults and sets text, size and box height, so the label's
  // height is the given number, not a font metric.
  static TextSpec label(const std::string& text, float height) {
    TextSpec s = legendLabelTextSpec();
    s.text = text;
    s.fontSize = 125.0f;
    s.box.height = height;
    return s;
  }

  // Only iconSize is set for the icon, so without an icon box the icon is iconSize square.
  static LegendElementSpec element(float iconSize, const std::string& text, float labelHeight) {
    LegendElementSpec e;
    e.iconSize = iconSize;
    e.label = label(text, labelHeight);
    return e;
  }

  // A visible legend of no elements whose box is given outright.
  static LegendSpec sizedLegend(float width, float height, bool overlay = false,
                                LegendPlacement placement = LegendPlacement::Top) {
    LegendSpec legend;
    legend.visible = true;
    legend.overlay = overlay;
    legend.placement = placement;
    legend.box.width = width;
    legend.box.height = height;
    return legend;
  }

  // The three-row legend worked through in the tests below: rows 40, 10 and 30 high.
  static LegendSpec threeRowLegend() {
    LegendSpec legend;
    legend.visible = true;
    legend.overlay = false;
    legend.background = "#f0f0f0";
    legend.borderColor = "#20304080";
    legend.borderWidth = 1.5f;
    LegendElementSpec e0 = element(24.0f, "ai", 40.0f);  // row 24 + 75 + 12 = 111 by 40
    e0.iconShape = "Circle";
    e0.iconColor = "#ff0000";
    LegendElementSpec e1 = element(24.0f, "unused", 40.0f);  // row 10 by 10: the icon box only
    e1.label.visible = false;
    e1.label.color = "not a colour";  // never parsed: the label is invisible
    e1.iconBox.width = 10.0f;
    e1.iconBox.height = 10.0f;
    LegendElementSpec e2 = element(16.0f, "b", 30.0f);  // row 16 + 62.5 + 4 = 82.5 by 30
    e2.labelGap = 4.0f;
    e2.iconShape = " triangle";
    legend.legendElements = {e0, e1, e2};
    return legend;
  }

  // Only figure.legends is filled; the rest of the spec keeps its defaults.
  static PlotSpec specWith(std::vector<LegendSpec> legends) {
    PlotSpec spec;
    spec.figure.legends = std::move(legends);
    return spec;
  }

  static StbTextEngine* engine_;
};

StbTextEngine* LegendTest::engine_ = nullptr;

// Measures every visible legend of `spec` and places non-overlay legends in `column`, then overlay
// legends in `panels`, as the figure layout does.
std::vector<std::optional<ResolvedLegend>> placeAll(const PlotSpec& spec, const ITextEngine& engine,
                                                    const RectF& column, const RectF& panels) {
  std::vector<MeasuredLegend> measured = measureLegends(spec.figure, engine);
  // One slot per measured legend, not per legend in the figure; each placed legend goes into the
  // slot of its measured position.
  std::vector<std::optional<ResolvedLegend>> slots(measured.size());
  LegendPlacementContext context{measured, spec, slots};
  // Column before overlay: an overlay fault is reported only once the column has been placed
  // without fault.
  placeLegends(context, false, column);
  placeLegends(context, true, panels);
  return slots;
}

std::vector<PointF> onePoint(float x, float y) { return {PointF{x, y}}; }

// The column spans x 1000 to 1200 and the panels x 24 to 1000, both from y 64 to 776; placement
// right-aligns to these right edges.
const RectF kColumn{1000.0f, 64.0f, 200.0f, 712.0f};
const RectF kPanels{24.0f, 64.0f, 976.0f, 712.0f};

// ---- measurement

TEST_F(LegendTest, LegendWithoutElementsIsItsPadding) {
  LegendSpec legend;
  legend.visible = true;
  // The first two values sum to the width (3 + 5 = 8) and the last two to the height (7 + 11 =
  // 18).
  legend.padding = {3.0f, 5.0f, 7.0f, 11.0f};
  const MeasuredLegend measured = measureLegend(legend, 4, *engine_);
  EXPECT_EQ(measured.legendIndex, 4u);
  EXPECT_EQ(measured.width, 8.0f);
  EXPECT_EQ(measured.height, 18.0f);
  EXPECT_TRUE(measured.entries.empty());

  const auto slots = placeAll(specWith({legend}), *engine_, kColumn, kPanels);
  ASSERT_TRUE(slots[0].has_value());
  // An overlay legend (the default), right-aligned over the panel area ending at x 1000.
  EXPECT_EQ(slots[0]->box.rect, (RectF{992.0f, 64.0f, 8.0f, 18.0f}));
  EXPECT_TRUE(slots[0]->icons.empty());
  EXPECT_TRUE(slots[0]->labels.empty());
}

TEST_F(LegendTest, RowsAreIconAndLabelSideBySide) {
  const MeasuredLegend measured = measureLegend(threeRowLegend(), 0, *engine_);
  ASSERT_EQ(measured.entries.size(), 3u);

  struct Row {
    float iconWidth, iconHeight, rowWidth, rowHeight;
    bool hasLabel;
  };
  const Row rows[] = {
      {24.0f, 24.0f, 111.0f, 40.0f, true},
      {10.0f, 10.0f, 10.0f, 10.0f, false},
      {16.0f, 16.0f, 82.5f, 30.0f, true},
  };
  for (std::size_t k = 0; k < 3; ++k) {
    const LegendEntry& entry = measured.entries[k];
    EXPECT_EQ(entry.iconWidth, rows[k].iconWidth) << k;
    EXPECT_EQ(entry.iconHeight, rows[k].iconHeight) << k;
    EXPECT_EQ(entry.rowWidth, rows[k].rowWidth) << k;
    EXPECT_EQ(entry.rowHeight, rows[k].rowHeight) << k;
    EXPECT_EQ(entry.label.has_value(), rows[k].hasLabel) << k;
    // Measurement leaves icon positions empty; placeLegends fills them.
    EXPECT_TRUE(entry.icon.positions.empty()) << k;
  }
  // 8 + 111 + 8 by 8 + (40 + 10 + 30) + 12 x 2 + 8.
  EXPECT_EQ(measured.width, 127.0f);
  EXPECT_EQ(measured.height, 120.0f);

  // The marker keeps its own size inside a smaller icon box; fill and stroke are one colour.
  const MarkersCommand& icon = measured.entries[1].icon;
  EXPECT_EQ(icon.sizes, std::vector<float>{24.0f});
  EXPECT_EQ(icon.shape, MarkerShape::Square);
  EXPECT_EQ(icon.fills, std::vector<Color>{Color::fromChannels(0x0d, 0x37, 0xf0, 0xff)});
  EXPECT_EQ(icon.stroke, Color::fromChannels(0x0d, 0x37, 0xf0, 0xff));
  EXPECT_EQ(icon.strokeWidth, 0.0f);
  // Shape names are case-folded and trimmed: 'Circle' and ' triangle' are accepted.
  EXPECT_EQ(measured.entries[0].icon.shape, MarkerShape::Circle);
  EXPECT_EQ(measured.entries[0].icon.fills, std::vector<Color>{Color::fromChannels(255, 0, 0, 255)});
  EXPECT_EQ(measured.entries[2].icon.shape, MarkerShape::Triangle);

  const TextCommand& text = *measured.entries[0].label;
  EXPECT_EQ(text.text, "ai");
  EXPECT_EQ(text.fontSize, 125.0f);
  EXPECT_EQ(text.fontWeight, 700);
  EXPECT_EQ(text.vAlign, VerticalAlign::Middle);
  // The label box sits at the origin with the measured text width and the given height; placement
  // moves it.
  EXPECT_EQ(text.box, (RectF{0, 0, 75.0f, 40.0f}));
}

TEST_F(LegendTest, RowHeightIsTheTallerOfIconAndLabel) {
  struct Case {
    float iconSize;
    float labelHeight;
    float expectedRowHeight;
  };
  const Case cases[] = {{24.0f, 40.0f, 40.0f}, {24.0f, 24.0f, 24.0f}, {30.0f, 12.0f, 30.0f},
                        {0.0f, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    LegendSpec legend;
    legend.legendElements = {element(c.iconSize, "ai", c.labelHeight)};
    const MeasuredLegend measured = measureLegend(legend, 0, *engine_);
    // Zero icon and zero label give a zero row, so that legend is its vertical padding alone, 16.
    EXPECT_EQ(measured.entries[0].rowHeight, c.expectedRowHeight) << c.iconSize;
    // One row: no gap term.
    EXPECT_EQ(measured.height, 8.0f + c.expectedRowHeight + 8.0f) << c.iconSize;
  }
}

TEST_F(LegendTest, ThreeRowsWithGapsAndPadding) {
  // Rows of 40, 24 and 40 with gap 12 and padding 8 above and below.
  LegendSpec legend;
  LegendElementSpec shortRow = element(24.0f, "ai", 40.0f);
  shortRow.label.visible = false;
  // The middle row's hidden label leaves only its 24 icon: 8 + 40 + 12 + 24 + 12 + 40 + 8 = 144.
  legend.legendElements = {element(24.0f, "ai", 40.0f), shortRow, element(24.0f, "b", 40.0f)};
  EXPECT_EQ(measureLegend(legend, 0, *engine_).height, 144.0f);
}

TEST_F(LegendTest, ExplicitBoxReplacesTheMeasuredSize) {
  LegendSpec legend = threeRowLegend();
  legend.box.width = 50.0f;
  MeasuredLegend measured = measureLegend(legend, 0, *engine_);
  // Only the given side is replaced; the height stays the measured 120 until box.height is set,
  // and a zero height is kept while the rows are still measured.
  EXPECT_EQ(measured.width, 50.0f);
  EXPECT_EQ(measured.height, 120.0f);
  legend.box.height = 0.0f;
  measured = measureLegend(legend, 0, *engine_);
  EXPECT_EQ(measured.height, 0.0f);
  EXPECT_EQ(measured.entries.size(), 3u);
}

// Each fault of the table is present at once; the first reported one is fixed and the next
// reported, so the sequence is the order of the checks.
TEST_F(LegendTest, MeasurementReportsFaultsInOrder) {
  // Every check fails at once; the steps show the order: padding and gap (one message), then each
  // element in turn (iconSize, labelGap, iconBox, iconColor, iconShape, then the label's font
  // style, box, colour and alignments), and the legend's own box last.
  LegendSpec legend = threeRowLegend();
  LegendElementSpec& e0 = legend.legendElements[0];
  LegendElementSpec& e1 = legend.legendElements[1];
  legend.padding.bottom = -1.0f;
  legend.gap = -0.5f;
  e0.iconShape = "star";
  e1.iconSize = -1.0f;
  e1.labelGap = -2.0f;
  e1.iconBox.height = -3.0f;
  e1.iconColor = "blue";
  e1.iconShape = "hexagon";
  // The label must be visible for its checks to run; in threeRowLegend it is hidden and its
  // unparsable colour is never read.
  e1.label.visible = true;
  e1.label.fontStyle = "bold";
  e1.label.box.height = -1.0f;
  e1.label.color = "#12";
  e1.label.hAlign = "up";
  e1.label.vAlign = "left";
  legend.box.height = -4.0f;

  const std::string r = "resolvePlotIR: ";
  // The index passed to measureLegend names the path 'figure.legends[3]' in every message.
  const std::string e1Path = "figure.legends[3].legendElements[1]";
  struct Step {
    std::string message;
    bool invalidArgument;
    std::function<void()> fix;
  };
  const Step steps[] = {
      {r + "legend padding and gap must be non-negative at 'figure.legends[3]'", false,
       [&] { legend.padding.bottom = 0.0f; }},
      {r + "legend padding and gap must be non-negative at 'figure.legends[3]'", false,
       [&] { legend.gap = 0.0f; }},
      {r + "unsupported marker shape 'star' at 'figure.legends[3].legendElements[0].iconShape'",
       false, [&] { e0.iconShape = "diamond"; }},
      {r + "'" + e1Path + ".iconSize' must be non-negative", false, [&] { e1.iconSize = 0.0f; }},
      {r + "'" + e1Path + ".labelGap' must be non-negative", false, [&] { e1.labelGap = 0.0f; }},
      {r + "'" + e1Path + ".iconBox' width/height must be non-negative", false,
       [&] { e1.iconBox.height.reset(); }},
      {r + "'" + e1Path + ".iconColor' color must start with '#'", false,
       [&] { e1.iconColor = "#000000"; }},
      {r + "unsupported marker shape 'hexagon' at '" + e1Path + ".iconShape'", false,
       [&] { e1.iconShape = "circle"; }},
      {"parseFontStyle: unsupported font style 'bold'", true,
       [&] { e1.label.fontStyle = "italic"; }},
      {r + "text box size must be non-negative at '" + e1Path + ".label.box.height'", false,
       [&] { e1.label.box.height = 10.0f; }},
      {r + "'" + e1Path + ".label.color' color must be '#RRGGBB' or '#RRGGBBAA' (got '#12')",
       false, [&] { e1.label.color = "#123456"; }},
      {r + "unsupported horizontal align 'up' at '" + e1Path + ".label.hAlign'", false,
       [&] { e1.label.hAlign = "right"; }},
      {r + "unsupported vertical align 'left' at '" + e1Path + ".label.vAlign'", false,
       [&] { e1.label.vAlign = "bottom"; }},
      {r + "legend box width/height must be non-negative", false,
       [&] { legend.box.height.reset(); }},
  };
  // std::invalid_argument derives from std::logic_error, not std::runtime_error, so each kind
  // needs its own catch; any other exception fails the test.
  for (const Step& step : steps) {
    try {
      measureLegend(legend, 3, *engine_);
      ADD_FAILURE() << "no error; expected: " << step.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_TRUE(step.invalidArgument) << e.what();
      EXPECT_EQ(std::string(e.what()), step.message);
    } catch (const std::runtime_error& e) {
      EXPECT_FALSE(step.invalidArgument) << e.what();
      EXPECT_EQ(std::string(e.what()), step.message);
    }
    step.fix();
  }
  EXPECT_NO_THROW(measureLegend(legend, 3, *engine_));
}

TEST_F(LegendTest, EachNegativeSideAndEachIconBoxSideIsRefused) {
  // Each padding side alone, at -0.25, gives the same message naming the legend.
  for (float PaddingSpec::*side :
       {&PaddingSpec::left, &PaddingSpec::right, &PaddingSpec::top, &PaddingSpec::bottom}) {
    LegendSpec legend;
    legend.padding.*side = -0.25f;
    EXPECT_THROW_MSG(measureLegend(legend, 0, *engine_), std::runtime_error,
                     "resolvePlotIR: legend padding and gap must be non-negative at "
                     "'figure.legends[0]'");
  }
  for (std::optional<float> BoxSpec::*side : {&BoxSpec::width, &BoxSpec::height}) {
    LegendSpec legend;
    legend.legendElements = {element(24.0f, "ai", 40.0f)};
    legend.legendElements[0].iconBox.*side = -1.0f;
    EXPECT_THROW_MSG(measureLegend(legend, 0, *engine_), std::runtime_error,
                     "resolvePlotIR: 'figure.legends[0].legendElements[0].iconBox' width/height "
                     "must be non-negative");
    // Reset so the legend's own box is checked without the bad icon box.
    legend = LegendSpec{};
    legend.box.*side = -1.0f;
    EXPECT_THROW_MSG(measureLegend(legend, 0, *engine_), std::runtime_error,
                     "resolvePlotIR: legend box width/height must be non-negative");
  }
}

TEST_F(LegendTest, OnlyVisibleLegendsAreMeasured) {
  LegendSpec hidden = sizedLegend(10.0f, 10.0f);
  hidden.visible = false;
  hidden.gap = -1.0f;  // never checked
  hidden.legendElements = {element(24.0f, "ai", 40.0f)};
  hidden.legendElements[0].iconColor = "bad";
  FigureSpec figure;
  // Hidden legends are skipped before any check, so their bad gap and colour raise nothing, and
  // the measured list keeps figure indices 1, 3 and 4.
  figure.legends = {hidden, sizedLegend(30.0f, 5.0f), hidden, sizedLegend(70.0f, 5.0f, true),
                    sizedLegend(50.0f, 5.0f)};
  const std::vector<MeasuredLegend> measured = measureLegends(figure, *engine_);
  ASSERT_EQ(measured.size(), 3u);
  EXPECT_EQ(measured[0].legendIndex, 1u);
  EXPECT_EQ(measured[1].legendIndex, 3u);
  EXPECT_EQ(measured[2].legendIndex, 4u);
  // The overlay legend is the widest but takes no column.
  EXPECT_EQ(nonOverlayLegendWidth(measured, figure), 50.0f);
  EXPECT_EQ(nonOverlayLegendWidth({}, figure), 0.0f);
}

// ---- placement

TEST_F(LegendTest, RowsArePlacedFromTheLeftPaddingAndCentredInTheirHeight) {
  LegendSpec legend = threeRowLegend();
  const auto slots = placeAll(specWith({legend}), *engine_, kColumn, kPanels);
  ASSERT_TRUE(slots[0].has_value());
  const ResolvedLegend& placed = *slots[0];

  // Right-aligned in the column: x = 1200 - 127.
  EXPECT_EQ(placed.box.rect, (RectF{1073.0f, 64.0f, 127.0f, 120.0f}));
  // Fill comes from background and stroke from borderColor, which carries its own alpha.
  EXPECT_EQ(placed.box.fill, Color::fromChannels(0xf0, 0xf0, 0xf0, 0xff));
  EXPECT_EQ(placed.box.stroke, Color::fromChannels(0x20, 0x30, 0x40, 0x80));
  EXPECT_EQ(placed.box.strokeWidth, 1.5f);

  // Row tops 72, 124 and 146; icons at x 1081, centred in their box.
  ASSERT_EQ(placed.icons.size(), 3u);
  // Each icon centre is the left edge 1081 plus half its box width, and the row top plus half the
  // row height: 1081 + 12, 72 + 20 for the first; 1081 + 5, 124 + 5 for the 10-wide second.
  EXPECT_EQ(placed.icons[0].positions, onePoint(1093.0f, 92.0f));
  EXPECT_EQ(placed.icons[1].positions, onePoint(1086.0f, 129.0f));
  EXPECT_EQ(placed.icons[2].positions, onePoint(1089.0f, 161.0f));
  EXPECT_EQ(placed.icons[2].shape, MarkerShape::Triangle);

  ASSERT_EQ(placed.labels.size(), 2u);
  EXPECT_EQ(placed.labels[0].text, "ai");
  // A label starts after its icon and label gap: 1081 + 24 + 12 = 1117, and 1081 + 16 + 4 = 1101;
  // its height fills the row, so its top is the row top.
  EXPECT_EQ(placed.labels[0].box, (RectF{1117.0f, 72.0f, 75.0f, 40.0f}));
  EXPECT_EQ(placed.labels[1].text, "b");
  EXPECT_EQ(placed.labels[1].box, (RectF{1101.0f, 146.0f, 62.5f, 30.0f}));
}

TEST_F(LegendTest, ExplicitIconAndLabelPositionsWin) {
  LegendSpec legend;
  legend.visible = true;
  legend.overlay = false;
  LegendElementSpec e = element(24.0f, "ai", 12.0f);
  e.iconBox = {5.0f, 6.0f, 10.0f, 20.0f};
  e.label.box.x = 300.0f;
  legend.legendElements = {e, e};
  legend.legendElements[1].iconBox.x.reset();
  legend.legendElements[1].label.box.x.reset();
  legend.legendElements[1].label.box.y = 400.0f;
  // Rows: 10 + 75 + 12 = 97 wide, 20 high (the icon box is taller than the label); the legend is
  // 113 by 8 + 40 + 12 + 8 = 68, row tops at 72 and 104.
  const auto slots = placeAll(specWith({legend}), *engine_, kColumn, kPanels);
  ASSERT_TRUE(slots[0].has_value());
  const ResolvedLegend& placed = *slots[0];
  // 1200 - 113 = 1087; explicit icon and label coordinates are absolute, not relative to the
  // legend box.
  EXPECT_EQ(placed.box.rect, (RectF{1087.0f, 64.0f, 113.0f, 68.0f}));
  // Icon 0 at its explicit (5, 6); icon 1 at the left padding and its explicit y 6.
  EXPECT_EQ(placed.icons[0].positions, onePoint(10.0f, 16.0f));
  EXPECT_EQ(placed.icons[1].positions, onePoint(1100.0f, 16.0f));
  // Label 0 at explicit x 300, centred in its row: (20 - 12) x 0.5 + 72. Label 1 after its icon,
  // 1095 + 10 + 12, at explicit y 400.
  EXPECT_EQ(placed.labels[0].box, (RectF{300.0f, 76.0f, 75.0f, 12.0f}));
  EXPECT_EQ(placed.labels[1].box, (RectF{1117.0f, 400.0f, 75.0f, 12.0f}));
}

TEST_F(LegendTest, StackedLegendsTouchAndKeepTheirRunningPosition) {
  LegendSpec first = sizedLegend(50.0f, 100.0f);
  const LegendSpec second = sizedLegend(40.0f, 60.0f);
  auto slots = placeAll(specWith({first, second}), *engine_, kColumn, kPanels);
  // The second stacks at 64 + 100 = 164 and is right-aligned on its own width: 1200 - 40.
  EXPECT_EQ(slots[0]->box.rect, (RectF{1150.0f, 64.0f, 50.0f, 100.0f}));
  EXPECT_EQ(slots[1]->box.rect, (RectF{1160.0f, 164.0f, 40.0f, 60.0f}));

  // An explicit y moves the first legend only; the second keeps its place below the first.
  first.box.y = 300.0f;
  first.box.x = 7.0f;
  slots = placeAll(specWith({first, second}), *engine_, kColumn, kPanels);
  EXPECT_EQ(slots[0]->box.rect, (RectF{7.0f, 300.0f, 50.0f, 100.0f}));
  EXPECT_EQ(slots[1]->box.rect, (RectF{1160.0f, 164.0f, 40.0f, 60.0f}));
}

TEST_F(LegendTest, GroupsStartAtTheTopTheMiddleAndTheBottom) {
  using P = LegendPlacement;
  // Listed out of group order; each group is stacked in list order.
  const PlotSpec spec = specWith({
      sizedLegend(10.0f, 80.0f, false, P::Bottom), sizedLegend(10.0f, 120.0f, false, P::Middle),
      sizedLegend(10.0f, 30.0f, false, P::Top), sizedLegend(10.0f, 80.0f, false, P::Middle),
      sizedLegend(10.0f, 20.0f, false, P::Bottom)});
  const auto slots = placeAll(spec, *engine_, kColumn, kPanels);
  // Middle: 64 + (712 - 200) x 0.5 = 320. Bottom: 64 + (712 - 100) = 676.
  const float expectedY[] = {676.0f, 320.0f, 64.0f, 440.0f, 756.0f};
  for (std::size_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(slots[i].has_value()) << i;
    // Within a group each legend follows the one before: 320 + 120 = 440 and 676 + 80 = 756; every
    // legend is 10 wide, so x is 1190.
    EXPECT_EQ(slots[i]->box.rect.y, expectedY[i]) << i;
    EXPECT_EQ(slots[i]->box.rect.x, 1190.0f) << i;
  }
}

TEST_F(LegendTest, OverlayAndColumnLegendsGoToTheirOwnAreasAndSlots) {
  LegendSpec hidden = sizedLegend(10.0f, 10.0f, true);
  hidden.visible = false;
  const PlotSpec spec = specWith({sizedLegend(300.0f, 50.0f, true), hidden,
                                  sizedLegend(100.0f, 40.0f, false)});
  std::vector<MeasuredLegend> measured = measureLegends(spec.figure, *engine_);
  std::vector<std::optional<ResolvedLegend>> slots;  // grown by placeLegends
  LegendPlacementContext context{measured, spec, slots};

  placeLegends(context, false, kColumn);
  // The hidden legend is not measured, so the column legend (figure index 2) takes slot 1, and the
  // first call leaves slot 0, the overlay legend's, empty.
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_FALSE(slots[0].has_value());
  ASSERT_TRUE(slots[1].has_value());
  EXPECT_EQ(slots[1]->box.rect, (RectF{1100.0f, 64.0f, 100.0f, 40.0f}));

  placeLegends(context, true, kPanels);
  ASSERT_TRUE(slots[0].has_value());
  // Right-aligned over the panel area: 24 + 976 - 300.
  EXPECT_EQ(slots[0]->box.rect, (RectF{700.0f, 64.0f, 300.0f, 50.0f}));
  // The second call leaves the column legend's slot as it was.
  EXPECT_EQ(slots[1]->box.rect, (RectF{1100.0f, 64.0f, 100.0f, 40.0f}));
}

// One legend height per entry, whether that legend gets an explicit y, and whether its group
// should fit.
struct FitCase {
  std::vector<float> heights;
  std::vector<bool> explicitY;
  bool fits;
};

TEST_F(LegendTest, AGroupTallerThanItsAreaFailsUnlessEveryLegendHasAnExplicitY) {
  // The area is 712 high. An explicit y on only some legends does not help: their heights still
  // count, since 313 or 400 alone would fit. Only when every legend has an explicit y is the
  // height check passed, even for a 900-high legend.
  const FitCase cases[] = {
      {{400.0f, 312.0f}, {false, false}, true},  // exactly the area's height
      {{400.0f, 313.0f}, {false, false}, false},
      {{400.0f, 313.0f}, {true, false}, false},
      {{400.0f, 313.0f}, {false, true}, false},
      {{400.0f, 313.0f}, {true, true}, true},
      {{900.0f}, {true}, true},
      {{900.0f}, {false}, false},
  };
  // Each case holds the same way for the Top, Middle and Bottom groups.
  for (const LegendPlacement group :
       {LegendPlacement::Top, LegendPlacement::Middle, LegendPlacement::Bottom}) {
    for (const FitCase& c : cases) {
      std::vector<LegendSpec> legends;
      for (std::size_t i = 0; i < c.heights.size(); ++i) {
        legends.push_back(sizedLegend(20.0f, c.heights[i], false, group));
        if (c.explicitY[i]) legends.back().box.y = 5.0f;
      }
      const PlotSpec spec = specWith(legends);
      if (c.fits) {
        EXPECT_NO_THROW(placeAll(spec, *engine_, kColumn, kPanels)) << c.heights.back();
      } else {
        EXPECT_THROW_MSG(placeAll(spec, *engine_, kColumn, kPanels), std::runtime_error,
                         "resolvePlotIR: stacked legends exceed their vertical placement area");
      }
    }
  }
}

TEST_F(LegendTest, ALegendWiderThanItsAreaFailsUnlessItHasAnExplicitX) {
  // 200 equals the column width and fits; 200.5 does not. An explicit x lifts the width check and
  // places the legend at that x, keeping the group's y.
  EXPECT_NO_THROW(placeAll(specWith({sizedLegend(200.0f, 10.0f)}), *engine_, kColumn, kPanels));
  EXPECT_THROW_MSG(placeAll(specWith({sizedLegend(200.5f, 10.0f)}), *engine_, kColumn, kPanels),
                   std::runtime_error,
                   "resolvePlotIR: legend width exceeds its horizontal placement area");
  LegendSpec wide = sizedLegend(500.0f, 10.0f);
  wide.box.x = 0.0f;
  const auto slots = placeAll(specWith({wide}), *engine_, kColumn, kPanels);
  EXPECT_EQ(slots[0]->box.rect, (RectF{0.0f, 64.0f, 500.0f, 10.0f}));
}

TEST_F(LegendTest, AGroupOfNoHeightIsSkippedWithoutParsingItsColours) {
  LegendSpec flat = sizedLegend(20.0f, 0.0f);
  flat.background = "nope";
  flat.borderColor = "nope";
  // A zero-high legend in a group of zero total height gets no slot, and its unparsable colours
  // are never read.
  auto slots = placeAll(specWith({flat}), *engine_, kColumn, kPanels);
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_FALSE(slots[0].has_value());

  // Beside a taller legend in its group it is placed, and then its colours count.
  flat.background = "#000000";
  flat.borderColor = "#ffffff";
  // Next to a 30-high legend it is placed at the group top with height 0, so the next one also
  // starts at y 64.
  slots = placeAll(specWith({flat, sizedLegend(20.0f, 30.0f)}), *engine_, kColumn, kPanels);
  ASSERT_TRUE(slots[0].has_value());
  EXPECT_EQ(slots[0]->box.rect, (RectF{1180.0f, 64.0f, 20.0f, 0.0f}));
  EXPECT_EQ(slots[1]->box.rect, (RectF{1180.0f, 64.0f, 20.0f, 30.0f}));
  flat.background = "nope";
  EXPECT_THROW_MSG(placeAll(specWith({flat, sizedLegend(20.0f, 30.0f)}), *engine_, kColumn,
                            kPanels),
                   std::runtime_error,
                   "resolvePlotIR: 'figure.legends[0].background' color must start with '#'");
}

TEST_F(LegendTest, PlacementReportsFaultsInOrder) {
  using P = LegendPlacement;
  // Column: a top legend too wide with bad colours, a middle group too tall. Overlay: a legend too
  // wide, reported only once the column is placed.
  LegendSpec top = sizedLegend(250.0f, 100.0f, false, P::Top);
  // Faults come in this order: a group's total height, then each legend's width, then its
  // background and border colours; the Top group before the Middle one; all column legends before
  // the overlay one.
  top.background = "bg";
  top.borderColor = "border";
  LegendSpec middle = sizedLegend(20.0f, 800.0f, false, P::Middle);
  LegendSpec overlay = sizedLegend(2000.0f, 10.0f, true, P::Bottom);
  LegendSpec tallTop = sizedLegend(20.0f, 700.0f, false, P::Top);

  const std::string r = "resolvePlotIR: ";
  struct Step {
    std::string message;
    std::function<void()> fix;
  };
  // The 700-high tallTop joins the Top group, making it 100 + 700 = 800 high, over the 712 area;
  // the first step drops it.
  bool withTallTop = true;
  const Step steps[] = {
      {r + "stacked legends exceed their vertical placement area", [&] { withTallTop = false; }},
      {r + "legend width exceeds its horizontal placement area", [&] { top.box.width = 200.0f; }},
      {r + "'figure.legends[0].background' color must start with '#'",
       [&] { top.background = "#abcdef"; }},
      {r + "'figure.legends[0].borderColor' color must start with '#'",
       [&] { top.borderColor = "#fedcba"; }},
      {r + "stacked legends exceed their vertical placement area", [&] { middle.box.y = 0.0f; }},
      {r + "legend width exceeds its horizontal placement area", [&] { overlay.box.x = 0.0f; }},
  };
  for (const Step& step : steps) {
    // Rebuilt from the current copies each round, so each earlier step's change has taken effect.
    std::vector<LegendSpec> legends = {top, middle, overlay};
    if (withTallTop) legends.push_back(tallTop);
    EXPECT_THROW_MSG(placeAll(specWith(legends), *engine_, kColumn, kPanels), std::runtime_error,
                     step.message);
    step.fix();
  }
  const auto slots = placeAll(specWith({top, middle, overlay}), *engine_, kColumn, kPanels);
  EXPECT_EQ(slots[0]->box.fill, Color::fromChannels(0xab, 0xcd, 0xef, 0xff));
  EXPECT_EQ(slots[0]->box.stroke, Color::fromChannels(0xfe, 0xdc, 0xba, 0xff));
  // The overlay legend sits at the foot of the panel area, 64 + 712 - 10 = 766, at its explicit x
  // 0.
  EXPECT_EQ(slots[2]->box.rect, (RectF{0.0f, 766.0f, 2000.0f, 10.0f}));
}

}  // namespace
}  // namespace quorvane
