/*
 * Tests the axis-domain resolver: which of the four slots a role and direction select, how data
 * and derived usage combine on one slot, how a value maps to a pixel, and how
 * resolvePanelAxisDomains turns a panel's bound layers into four domains plus histogram bins.
 * PanelFixture builds a PanelSpec and a BoundIR side by side. Each helper appends a LayerSpec,
 * then a BoundLayer in paint order that points back to it, with the layer's columns added to
 * dataset 0. resolve hands the layers over with a fresh ColumnFacts, so each call starts without
 * recorded ranges. Many tests spoil one or two inputs and check which error comes out, pinning the
 * order in which checks run.
 */
#include "resolve/axis_domains.h"

#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "column_views.h"
#include "test_support.h"

namespace quorvane {
namespace {

// One panel with its bound layers, all drawing from dataset 0, whose columns the layers add.
struct PanelFixture {
  // Starts from defaultPanelSpec. With no layers every slot then resolves to kUnit, as a test
  // below shows, so each test sets only the fields it needs.
  PanelSpec panel = defaultPanelSpec();
  // One empty dataset at index 0. Every binding the helpers create names dataset 0, and a column's
  // index is its position in this dataset's column list.
  BoundIR bound{{BoundDataset{}}, {}};
  // Can differ from panel.layers: a test may pop a BoundLayer and leave its LayerSpec unbound,
  // while each BoundLayer's layerIndex still points into panel.layers.
  std::vector<BoundLayer> order;  // paint order, as resolvePanel hands the layers over
  // Views are built from references to these stored vectors. A deque keeps references to earlier
  // elements valid on emplace_back, so adding a column never moves one already viewed.
  std::deque<std::vector<double>> numbers;
  std::deque<std::vector<std::string>> texts;

  // Stores the values, then adds a Number view of the stored copy and returns the new index in
  // dataset 0.
  std::uint32_t column(std::vector<double> values) {
    const std::vector<double>& stored = numbers.emplace_back(std::move(values));
    return add(testing::columnView(stored, DataCategory::Number));
  }
  // Same for strings, tagged String, to make axes fail their numeric checks.
  std::uint32_t textColumn(std::vector<std::string> values) {
    const std::vector<std::string>& stored = texts.emplace_back(std::move(values));
    return add(testing::columnView(stored, DataCategory::String));
  }
  // Appends any view and returns its index: the first column added is 0, the next 1, and so on.
  // Tests with a hand-made view, such as a bool array, call this directly.
  std::uint32_t add(DataView view) {
    std::vector<DataView>& columns = bound.datasets[0].columns;
    columns.push_back(view);
    return static_cast<std::uint32_t>(columns.size() - 1);
  }

  // Adds the x column, then the y column, so a fresh fixture's first scatter reads columns 0 and
  // 1.
  BoundLayer& scatter(std::vector<double> x, std::vector<double> y, float padding = 0.25f) {
    const std::uint32_t xColumn = column(std::move(x));
    const std::uint32_t yColumn = column(std::move(y));
    return scatterOn(xColumn, yColumn, padding);
  }
  // Appends a scatter LayerSpec carrying the padding and binds existing columns on dataset 0, with
  // the binding's three trailing members value-initialized.
  BoundLayer& scatterOn(std::uint32_t x, std::uint32_t y, float padding = 0.25f) {
    LayerSpec& layer = panel.layers.emplace_back();
    layer.type = "scatter";
    layer.scatter.config.domainPadding = padding;
    return bind(ScatterBinding{0, x, y, {}, {}, {}});
  }
  // By default the data sit on x with padding 0.25, three bins and counts. The data axis shows the
  // values, and the other direction carries the derived bin heights.
  BoundLayer& histogram(std::vector<double> values, HistogramAxis dataAxis = HistogramAxis::X,
                        float padding = 0.25f, std::uint32_t binCount = 3,
                        HistogramValueMode mode = HistogramValueMode::Count) {
    LayerSpec& layer = panel.layers.emplace_back();
    layer.type = "histogram";
    layer.histogram.config.domainPadding = padding;
    layer.histogram.config.binCount = binCount;
    layer.histogram.config.valueMode = mode;
    return bind(HistogramBinding{0, column(std::move(values)), dataAxis, {}});
  }
  // Must come after the LayerSpec is appended, because layerIndex is taken as the last spec's
  // index. The returned reference points into order, so it stays valid only until the next layer
  // is bound.
  BoundLayer& bind(std::variant<ScatterBinding, HistogramBinding> binding) {
    BoundLayer& layer = order.emplace_back();
    layer.layerIndex = static_cast<std::uint32_t>(panel.layers.size() - 1);
    layer.binding = binding;
    return layer;
  }

  // Passes the layers as pointers in paint order, with a fresh ColumnFacts on each call.
  // panelIndex only shows up in the paths of error messages.
  PanelAxisDomains resolve(std::uint64_t panelIndex = 0) const {
    std::vector<const BoundLayer*> layers;
    for (const BoundLayer& layer : order) layers.push_back(&layer);
    ColumnFacts facts;
    return resolvePanelAxisDomains(panel, panelIndex, layers, bound, facts);
  }
  // Only the four slot domains, indexed by kXSlot, kXSecondarySlot, kYSlot and kYSecondarySlot.
  std::array<AxisDomain, 4> domains() const { return resolve().domains; }
};

// The domain of a slot with no data and neither min nor max set.
constexpr AxisDomain kUnit{0, 1};

// Used only in failure messages. std::to_string prints six decimals.
std::string show(const AxisDomain& d) {
  return "{" + std::to_string(d.lo) + ", " + std::to_string(d.hi) + "}";
}

// Evaluates actual once and compares it exactly with the expected ends, printing what it got on
// failure. The do/while(0) makes the macro one statement, so it is safe after an unbraced if.
#define EXPECT_DOMAIN(actual, lo_, hi_)                               \
  do {                                                                \
    const AxisDomain got = (actual);                                  \
    EXPECT_EQ(got, (AxisDomain{lo_, hi_})) << show(got);              \
  } while (0)

// --- slots and usage -----------------------------------------------------------------------------

TEST(AxisSlotIndexTest, RolesAndDirectionsSelectTheFourSlots) {
  // true picks x and false picks y, with Primary before Secondary in each, giving 0 to 3. The path
  // argument only matters when the call throws.
  EXPECT_EQ(axisSlotIndex(true, AxisRole::Primary, "p"), 0u);
  EXPECT_EQ(axisSlotIndex(true, AxisRole::Secondary, "p"), 1u);
  EXPECT_EQ(axisSlotIndex(false, AxisRole::Primary, "p"), 2u);
  EXPECT_EQ(axisSlotIndex(false, AxisRole::Secondary, "p"), 3u);
  // Null has no slot. The error quotes the given path as it stands.
  EXPECT_THROW_MSG(axisSlotIndex(false, AxisRole::Null, "panels[0].layers[4].axisData.y"),
                   std::runtime_error,
                   "resolvePlotIR: axis role cannot be 'null' at 'panels[0].layers[4].axisData.y'");
}

TEST(MarkAxisUsageTest, KindsCombineOnlyWithThemselves) {
  struct Case {
    AxisUsage before;
    AxisUsage given;
    AxisUsage after;
  };
  // Unused leaves any usage as it was, and a kind always joins itself. Only Data against Derived,
  // in either order, is refused.
  const Case cases[] = {
      {AxisUsage::Unused, AxisUsage::Unused, AxisUsage::Unused},
      {AxisUsage::Unused, AxisUsage::Data, AxisUsage::Data},
      {AxisUsage::Unused, AxisUsage::Derived, AxisUsage::Derived},
      {AxisUsage::Data, AxisUsage::Unused, AxisUsage::Data},
      {AxisUsage::Data, AxisUsage::Data, AxisUsage::Data},
      {AxisUsage::Derived, AxisUsage::Unused, AxisUsage::Derived},
      {AxisUsage::Derived, AxisUsage::Derived, AxisUsage::Derived},
  };
  for (const Case& c : cases) {
    AxisUsageSlot slot;
    slot.usage = c.before;
    markAxisUsage(slot, c.given);
    EXPECT_EQ(slot.usage, c.after);
  }
  for (const auto& [before, given] : {std::pair{AxisUsage::Data, AxisUsage::Derived},
                                     std::pair{AxisUsage::Derived, AxisUsage::Data}}) {
    AxisUsageSlot slot;
    slot.path = "panels[2].ySecondary";
    slot.usage = before;
    EXPECT_THROW_MSG(markAxisUsage(slot, given), std::runtime_error,
                     "resolvePlotIR: axis 'panels[2].ySecondary' mixes data and derived layer "
                     "mappings");
    // A refused mark leaves the slot's usage untouched.
    EXPECT_EQ(slot.usage, before);
  }
}

// --- the value-to-pixel rule ---------------------------------------------------------------------

TEST(MapValueToPixelTest, PlacesValuesAlongBothAxes) {
  // x, y, width, height. x runs from 100 on the left to 500. y runs from 350 at the bottom up to
  // 50.
  const RectF plot{100, 50, 400, 300};
  struct Case {
    AxisDomain domain;
    bool invert;
    bool isX;
    double value;
    float pixel;
  };
  // For example, 2.5 in 0..10 is a quarter of the span. On x: 100 + 0.25 * 400 = 200, or 500 - 100
  // = 400 inverted. On y: 350 - 0.25 * 300 = 275, or 50 + 75 = 125 inverted.
  const Case cases[] = {
      {{0, 10}, false, true, 0, 100},   {{0, 10}, false, true, 10, 500},
      {{0, 10}, false, true, 2.5, 200}, {{0, 10}, true, true, 0, 500},
      {{0, 10}, true, true, 10, 100},   {{0, 10}, true, true, 2.5, 400},
      {{0, 10}, false, false, 0, 350},  {{0, 10}, false, false, 10, 50},
      {{0, 10}, false, false, 2.5, 275}, {{0, 10}, true, false, 0, 50},
      {{0, 10}, true, false, 10, 350},  {{0, 10}, true, false, 2.5, 125},
      // No clamping: outside the domain is outside the rectangle.
      {{0, 10}, false, true, 20, 900},  {{0, 10}, false, false, -5, 500},
      // A domain whose ends are equal puts every value in the middle.
      {{3, 3}, false, true, 3, 300},    {{3, 3}, true, true, -100, 300},
      {{3, 3}, false, false, 1e9, 200}, {{-4, -2}, false, true, -3, 300},
  };
  for (const Case& c : cases) {
    AxisSpec axis;
    axis.invert = c.invert;
    EXPECT_EQ(mapValueToPixel(c.domain, axis, c.isX, plot, c.value), c.pixel)
        << show(c.domain) << " invert " << c.invert << " isX " << c.isX << " value " << c.value;
  }
}

TEST(MapValueToPixelTest, OffsetIsRoundedToFloatBeforeTheOriginIsAdded) {
  const RectF plot{6.583995819091797f, 6.583995819091797f, 418.8970642089844f,
                   418.8970642089844f};
  const double value = 2.5935401432800766;
  // The double product the mapper must round to float before adding plot.x. value / 10 is the
  // fraction of the 0..10 domain.
  const double offset = (value / 10) * static_cast<double>(plot.width);
  // Rounding once, after a double addition, would give a different float here.
  ASSERT_NE(static_cast<float>(static_cast<double>(plot.x) + offset), 115.22662353515625f);
  EXPECT_EQ(mapValueToPixel({0, 10}, AxisSpec{}, true, plot, value), 115.22662353515625f);
  AxisSpec inverted;
  inverted.invert = true;
  // plot.x equals plot.y and width equals height, so inverted y adds the same offset to the top
  // edge as x adds to the left edge, and both checks expect one pixel.
  EXPECT_EQ(mapValueToPixel({0, 10}, inverted, false, plot, value), 115.22662353515625f);
}

// --- domains of a panel --------------------------------------------------------------------------

TEST(ResolvePanelAxisDomainsTest, UnusedSlotsFollowTheirMinAndMax) {
  PanelFixture fixture;
  for (const AxisDomain& d : fixture.domains()) EXPECT_EQ(d, kUnit);

  // With only min set, hi becomes min + 1. With only max set, lo becomes max - 1. Equal min and
  // max stay as a zero-width domain.
  fixture.panel.xAxis.min = 10;
  fixture.panel.xSecondary.max = -3;
  fixture.panel.yAxis.min = 2;
  fixture.panel.yAxis.max = 5;
  fixture.panel.ySecondary.min = 4;
  fixture.panel.ySecondary.max = 4;
  const auto domains = fixture.domains();
  EXPECT_DOMAIN(domains[kXSlot], 10, 11);
  EXPECT_DOMAIN(domains[kXSecondarySlot], -4, -3);
  EXPECT_DOMAIN(domains[kYSlot], 2, 5);
  EXPECT_DOMAIN(domains[kYSecondarySlot], 4, 4);

  // 6 > 5 now. resolve(3) shows the panel index carried into the path.
  fixture.panel.yAxis.min = 6;
  EXPECT_THROW_MSG(fixture.resolve(3), std::runtime_error,
                   "resolvePlotIR: axis min must be <= max at 'panels[3].yAxis'");
}

TEST(ResolvePanelAxisDomainsTest, ScatterDataIsPaddedBySpan) {
  struct Case {
    std::vector<double> x;
    float padding;
    double lo;
    double hi;
  };
  // Each side gets padding times the span. {2, 7, 12} has span 10, so 2.5 each side gives
  // -0.5..14.5. {-4, -4} has span 0, which becomes 4, and 4 * 0.5 = 2 gives -6..-2.
  const Case cases[] = {
      {{2, 7, 12}, 0.25f, -0.5, 14.5},
      {{5, 5}, 0.25f, 3.75, 6.25},  // span 0 becomes max(1, |5|)
      {{0}, 0.25f, -0.25, 0.25},    // and max(1, 0) for zeros
      {{-4, -4}, 0.5f, -6, -2},
      {{1, 3}, 0.0f, 1, 3},
  };
  for (const Case& c : cases) {
    PanelFixture fixture;
    fixture.scatter(c.x, {1, 2, 3}, c.padding);
    const auto domains = fixture.domains();
    EXPECT_DOMAIN(domains[kXSlot], c.lo, c.hi);
    // The y column {1, 2, 3} has span 2, so each side gets 2 * padding.
    EXPECT_DOMAIN(domains[kYSlot], 1 - 2 * static_cast<double>(c.padding),
                  3 + 2 * static_cast<double>(c.padding));
    // No layer asks for a secondary role, so those slots stay unused.
    EXPECT_EQ(domains[kXSecondarySlot], kUnit);
    EXPECT_EQ(domains[kYSecondarySlot], kUnit);
  }
}

TEST(ResolvePanelAxisDomainsTest, SetEndsReplaceThePaddedData) {
  PanelFixture fixture;
  fixture.scatter({2, 12}, {0, 1});
  // A set end replaces only that end, and the other keeps the padded data: min 0 gives 0..14.5,
  // and max 4 gives -0.5..4.
  fixture.panel.xAxis.min = 0;
  EXPECT_DOMAIN(fixture.domains()[0], 0, 14.5);
  fixture.panel.xAxis.min.reset();
  fixture.panel.xAxis.max = 4;
  EXPECT_DOMAIN(fixture.domains()[0], -0.5, 4);
  fixture.panel.xAxis.min = 20;  // hi still comes from max
  fixture.panel.xAxis.max.reset();
  // On a data slot, min alone leaves hi at the padded 14.5 rather than min + 1, so min 20 fails
  // the min <= max check.
  EXPECT_THROW_MSG(fixture.resolve(), std::runtime_error,
                   "resolvePlotIR: axis min must be <= max at 'panels[0].xAxis'");
}

TEST(ResolvePanelAxisDomainsTest, SourcesOnOneSlotMergeWithThePaddingOfTheirExtremes) {
  PanelFixture fixture;
  fixture.scatter({0, 10}, {0, 1}, 0.25f);
  fixture.scatter({-5, 10}, {0, 1}, 0.5f);
  // dataMin -5 brings padding 0.5; the tied maximum 10 takes the larger 0.5; span 15.
  EXPECT_DOMAIN(fixture.domains()[0], -12.5, 17.5);

  PanelFixture reversed;
  reversed.scatter({-5, 10}, {0, 1}, 0.5f);
  reversed.scatter({0, 10}, {0, 1}, 0.25f);
  reversed.scatter({0, 20}, {0, 1}, 0.0f);  // the new maximum brings its own padding 0
  // lo is -5 with padding 0.5, hi is 20 with padding 0, and the span is 25: -5 - 12.5 = -17.5 and
  // 20 + 0 = 20.
  EXPECT_DOMAIN(reversed.domains()[0], -17.5, 20);
}

TEST(ResolvePanelAxisDomainsTest, RolesSelectTheSlots) {
  PanelFixture fixture;
  // Padding 0 makes the data ends the domain exactly.
  BoundLayer& layer = fixture.scatter({0, 4}, {10, 14}, 0.0f);
  // Secondary roles move both columns to the secondary slots, leaving the primary ones unused at
  // kUnit.
  layer.xRole = AxisRole::Secondary;
  layer.yRole = AxisRole::Secondary;
  const auto domains = fixture.domains();
  EXPECT_EQ(domains[kXSlot], kUnit);
  EXPECT_DOMAIN(domains[kXSecondarySlot], 0, 4);
  EXPECT_EQ(domains[kYSlot], kUnit);
  EXPECT_DOMAIN(domains[kYSecondarySlot], 10, 14);
}

TEST(ResolvePanelAxisDomainsTest, EmptyColumnsAddNothing) {
  PanelFixture fixture;
  // The empty columns add no values. x, with min 7, then gets hi = min + 1, and y, with no ends
  // set, stays kUnit.
  fixture.scatter({}, {}, 0.25f);
  fixture.panel.xAxis.min = 7;
  auto domains = fixture.domains();
  EXPECT_DOMAIN(domains[kXSlot], 7, 8);
  EXPECT_EQ(domains[kYSlot], kUnit);
  // This layer's empty y column still adds nothing, while its x column gives 1..3 unpadded.
  fixture.scatter({1, 3}, {}, 0.0f);
  fixture.panel.xAxis.min.reset();
  domains = fixture.domains();
  EXPECT_DOMAIN(domains[kXSlot], 1, 3);
  EXPECT_EQ(domains[kYSlot], kUnit);
}

TEST(ResolvePanelAxisDomainsTest, DerivedAxisSpansTheTallestBin) {
  struct Case {
    std::vector<double> values;
    HistogramValueMode mode;
    float padding;
    double hi;
  };
  // Three bins over 1..9 are about 2.67 wide, so the eight 1s share the first bin and 5 and 9 get
  // one each. The derived hi is tallest + padding * |tallest|: 8 + 2 = 10, and 0.5 + 0.125 =
  // 0.625.
  const Case cases[] = {
      {{1, 1, 1, 1, 1, 1, 1, 1, 5, 9}, HistogramValueMode::Count, 0.25f, 10},  // tallest bin 8
      {{1, 1, 5, 9}, HistogramValueMode::Normalized, 0.25f, 0.625},           // tallest 0.5
      {{}, HistogramValueMode::Count, 0.25f, 0.25},                           // no bins at all
  };
  for (const Case& c : cases) {
    PanelFixture fixture;
    fixture.histogram(c.values, HistogramAxis::X, c.padding, 3, c.mode);
    // Data on x makes y, slot 2, the derived slot. Its lo is 0.
    EXPECT_DOMAIN(fixture.domains()[2], 0, c.hi);
  }
  PanelFixture fixture;
  fixture.histogram({1, 1, 5, 9}, HistogramAxis::X, 0.25f, 3, HistogramValueMode::Normalized);
  // A set max replaces the derived hi and a set min replaces the 0. min 12 above 0.625 fails just
  // as on a data slot.
  fixture.panel.yAxis.max = 6;
  EXPECT_DOMAIN(fixture.domains()[2], 0, 6);
  fixture.panel.yAxis.max.reset();
  fixture.panel.yAxis.min = -1;
  EXPECT_DOMAIN(fixture.domains()[2], -1, 0.625);
  fixture.panel.yAxis.min = 12;
  EXPECT_THROW_MSG(fixture.resolve(), std::runtime_error,
                   "resolvePlotIR: axis min must be <= max at 'panels[0].yAxis'");
}

TEST(ResolvePanelAxisDomainsTest, TallestOfSeveralHistogramsBringsItsPadding) {
  PanelFixture fixture;
  fixture.histogram({1, 1, 9}, HistogramAxis::X, 0.5f);      // tallest 2
  fixture.histogram({1, 1, 1, 1, 9}, HistogramAxis::X, 0.0f);  // tallest 4, padding 0
  fixture.histogram({1, 2, 9}, HistogramAxis::X, 1.0f);      // tallest 1
  // Only the padding of the tallest bin's layer counts. 4 with padding 0 gives hi 4, though the
  // first layer's 2 padded by 0.5 would reach only 3 anyway.
  EXPECT_DOMAIN(fixture.domains()[2], 0, 4);
  fixture.histogram({1, 1, 1, 1, 9}, HistogramAxis::X, 0.5f);  // ties 4: the larger padding
  // The tie at 4 takes the larger padding 0.5: 4 + 2 = 6.
  EXPECT_DOMAIN(fixture.domains()[2], 0, 6);
}

TEST(ResolvePanelAxisDomainsTest, HistogramDataAxisUsesTheUnwidenedValues) {
  PanelFixture fixture;
  // Data on y, so y is the data slot and x the derived one.
  fixture.histogram({3, 3, 3}, HistogramAxis::Y, 0.25f);
  const PanelAxisDomains result = fixture.resolve();
  // The data 3..3 have span 0, which becomes 3, so 0.75 goes on each side. The domain ignores the
  // wider bin edges 1.5..4.5.
  EXPECT_DOMAIN(result.domains[kYSlot], 2.25, 3.75);
  EXPECT_DOMAIN(result.domains[kXSlot], 0, 3.75);  // derived x: tallest bin 3
  ASSERT_EQ(result.histograms.size(), 1u);
  const HistogramBins& bins = result.histograms.at(0);
  // Three unit-wide bins centred on 3, and all three values land in the middle one.
  EXPECT_EQ(bins.edges, (std::vector<double>{1.5, 2.5, 3.5, 4.5}));
  EXPECT_EQ(bins.groups.at(0).binValues, (std::vector<double>{0, 3, 0}));
}

TEST(ResolvePanelAxisDomainsTest, HistogramsAreKeptUnderTheirLayerIndex) {
  PanelFixture fixture;
  fixture.scatter({0, 1}, {0, 1});                       // layer 0 uses x and y as data
  fixture.histogram({5, 6, 7, 8}, HistogramAxis::X);     // layer 1 would need y derived
  fixture.order.pop_back();                              // ... so leave it unbound
  BoundLayer& second = fixture.histogram({0, 3}, HistogramAxis::Y);  // layer 2
  second.xRole = AxisRole::Secondary;
  // Keyed by layerIndex 2, though this layer is second in order. The unbound LayerSpec 1 gets no
  // entry.
  const PanelAxisDomains result = fixture.resolve();
  ASSERT_EQ(result.histograms.size(), 1u);
  ASSERT_EQ(result.histograms.count(2), 1u);
  // {0, 3} in three bins gives edges 0, 1, 2, 3, with 0 and 3 in the end bins.
  EXPECT_EQ(result.histograms.at(2).edges, (std::vector<double>{0, 1, 2, 3}));
  EXPECT_DOMAIN(result.domains[kXSecondarySlot], 0, 1.25);     // derived secondary x, tallest bin 1
  EXPECT_DOMAIN(result.domains[kYSlot], -0.75, 3.75);  // y: scatter 0..1 and histogram 0..3
}

TEST(ResolvePanelAxisDomainsTest, ScaleMustBeLinearOnEverySlot) {
  PanelFixture fixture;
  // Surrounding whitespace and letter case are ignored for "linear", yet "log", "Log" and the
  // empty string all fail.
  fixture.panel.xAxis.scale = " LINEAR\t";
  fixture.panel.ySecondary.scale = "log";  // invisible and unused, still checked
  EXPECT_FALSE(fixture.panel.ySecondary.visible);
  EXPECT_THROW_MSG(fixture.resolve(), std::runtime_error,
                   "resolvePlotIR: unsupported axis scale 'log' at 'panels[0].ySecondary.scale'");
  // y (slot 2) is checked before the y secondary (slot 3), so the empty scale is reported first.
  fixture.panel.yAxis.scale = "";
  EXPECT_THROW_MSG(fixture.resolve(), std::runtime_error,
                   "resolvePlotIR: unsupported axis scale '' at 'panels[0].yAxis.scale'");

  PanelFixture derived;
  // A derived slot's scale is checked too.
  derived.histogram({1, 2});
  derived.panel.yAxis.scale = "Log";
  EXPECT_THROW_MSG(derived.resolve(), std::runtime_error,
                   "resolvePlotIR: unsupported axis scale 'Log' at 'panels[0].yAxis.scale'");
}

TEST(ResolvePanelAxisDomainsTest, SlotsAreResolvedInSlotOrder) {
  PanelFixture fixture;
  // The min/max error of slot 1 wins over the scale of slot 3, so slots are checked one after
  // another in index order.
  fixture.panel.ySecondary.scale = "log";
  fixture.panel.xSecondary.min = 3;
  fixture.panel.xSecondary.max = 2;
  EXPECT_THROW_MSG(fixture.resolve(), std::runtime_error,
                   "resolvePlotIR: axis min must be <= max at 'panels[0].xSecondary'");
}

TEST(ResolvePanelAxisDomainsTest, DataAxesNeedNumericColumns) {
  PanelFixture first;
  // When the first source on an axis is not numeric, the error names the layer. When a numeric
  // source came first, it names the axis.
  const std::uint32_t names = first.textColumn({"a", "b"});
  first.scatterOn(names, first.column({1, 2}));
  EXPECT_THROW_MSG(first.resolve(), std::runtime_error,
                   "resolvePlotIR: linear axis requires numeric data (at 'panels[0].layers[0]')");

  PanelFixture later;
  later.scatter({1, 2}, {1, 2});
  const std::uint32_t texts = later.textColumn({"a", "b"});
  later.scatterOn(texts, later.column({1, 2}));
  EXPECT_THROW_MSG(later.resolve(), std::runtime_error,
                   "resolvePlotIR: mixed data categories on axis 'panels[0].xAxis'");

  // An empty non-numeric column still counts as a source of the wrong kind.
  PanelFixture empty;
  empty.scatter({1, 2}, {1, 2});
  const std::uint32_t none = empty.textColumn({});
  // Here the text column sits on y, while x stays numeric.
  empty.scatterOn(empty.column({1, 2}), none);
  EXPECT_THROW_MSG(empty.resolve(), std::runtime_error,
                   "resolvePlotIR: mixed data categories on axis 'panels[0].yAxis'");
}

// A request's record of column facts holds the range of every column read, and the domains take
// a column's range from there: a range recorded beforehand (here a made-up one) decides the
// domain of every slot that shows the column, and the histogram's bins too.
TEST(ResolvePanelAxisDomainsTest, DomainsTakeColumnRangesFromTheRequestsFacts) {
  PanelFixture fixture;
  fixture.histogram({1, 2, 3, 5}, HistogramAxis::X, 0.25f);
  // The histogram's data column was the first one added, so its index is 0.
  const std::uint32_t shared = 0;  // the histogram's column
  const std::uint32_t y = fixture.column({10, 20});
  // The same layer gets secondary roles in both directions, so column 0 shows on the x secondary
  // and y shows on the y secondary.
  fixture.scatterOn(shared, y).yRole = AxisRole::Secondary;
  fixture.order.back().xRole = AxisRole::Secondary;

  ColumnFacts facts;
  std::vector<const BoundLayer*> layers;
  for (const BoundLayer& layer : fixture.order) layers.push_back(&layer);
  // plain uses its own fresh facts, while recorded fills this test's facts, so the two agree and
  // facts holds the ranges afterwards.
  const PanelAxisDomains plain = fixture.resolve();
  const PanelAxisDomains recorded =
      resolvePanelAxisDomains(fixture.panel, 0, layers, fixture.bound, facts);
  for (std::size_t s = 0; s < kAxisSlotCount; ++s) {
    EXPECT_EQ(recorded.domains[s], plain.domains[s]) << s;
  }
  const std::vector<DataView>& columns = fixture.bound.datasets[0].columns;
  // After the call, facts has a range for each column read: 1..5 for the shared column and 10..20
  // for y.
  ASSERT_NE(facts.range(columns[shared]), nullptr);
  EXPECT_EQ(facts.range(columns[shared])->min, 1);
  EXPECT_EQ(facts.range(columns[shared])->max, 5);
  ASSERT_NE(facts.range(columns[y]), nullptr);
  EXPECT_EQ(facts.range(columns[y])->max, 20);
  EXPECT_DOMAIN(recorded.domains[kXSlot], 0, 6);   // histogram data 1..5, padding 0.25 of 4
  EXPECT_DOMAIN(recorded.domains[kXSecondarySlot], 0, 6);   // the scatter's x: the same column
  // y spans 10..20, so 2.5 goes on each side.
  EXPECT_DOMAIN(recorded.domains[kYSecondarySlot], 7.5, 22.5);

  ColumnFacts madeUp;
  // Recorded before the call, this range is used in place of the values' 1..5. Span 8 gives
  // padding 2, so both slots that show the column get -5..7.
  madeUp.recordRange(columns[shared], ColumnRange{-3, 5});
  const PanelAxisDomains taken =
      resolvePanelAxisDomains(fixture.panel, 0, layers, fixture.bound, madeUp);
  EXPECT_DOMAIN(taken.domains[kXSlot], -5, 7);
  EXPECT_DOMAIN(taken.domains[kXSecondarySlot], -5, 7);
  // The bins also follow the recorded range, cutting -3..5 into thirds of 8.
  EXPECT_EQ(taken.histograms.at(0).edges,
            (std::vector<double>{-3, (1.0 / 3.0) * 8.0 - 3.0, (2.0 / 3.0) * 8.0 - 3.0, 5}));
}

// The histogram reads its column before any domain is resolved, so a value that is not finite in
// a column that a scatter layer before it also shows is reported with the histogram's path.
TEST(ResolvePanelAxisDomainsTest, AHistogramReadsASharedColumnFirst) {
  PanelFixture fixture;
  // The NaN sits in the column read by both the layer 0 scatter, on x, and the layer 1 histogram.
  const std::uint32_t shared = fixture.column({1, std::numeric_limits<double>::quiet_NaN(), 3});
  fixture.scatterOn(shared, fixture.column({1, 2, 3}));
  LayerSpec& layer = fixture.panel.layers.emplace_back();
  layer.type = "histogram";
  layer.histogram.config.binCount = 3;
  // Binds directly to reuse an existing column, with domainPadding left unset.
  BoundLayer& histogram = fixture.bind(HistogramBinding{0, shared, HistogramAxis::Y, {}});
  histogram.xRole = AxisRole::Secondary;
  histogram.yRole = AxisRole::Primary;
  // The scatter comes first in order, yet the message names the histogram's data field.
  EXPECT_THROW_MSG(fixture.resolve(), std::runtime_error,
                   "resolvePlotIR: non-finite numeric value at "
                   "'panels[0].layers[1].mapping.data.field'");
}

TEST(ResolvePanelAxisDomainsTest, ColumnReaderFaultsNameTheLayerData) {
  PanelFixture fixture;
  // A scatter's read faults name the layer's '.data' path, with no field.
  fixture.scatter({1, std::numeric_limits<double>::infinity()}, {1, 2});
  EXPECT_THROW_MSG(fixture.resolve(), std::runtime_error,
                   "resolvePlotIR: non-finite numeric value at 'panels[0].layers[0].data'");

  PanelFixture typed;
  static const bool flags[2] = {true, false};
  // The view claims Number but holds bool elements, and the element type is what fails.
  const std::uint32_t bools = typed.add(testing::columnView(flags, DataCategory::Number));
  typed.scatterOn(typed.column({1, 2}), bools);
  EXPECT_THROW_MSG(typed.resolve(), std::runtime_error,
                   "resolvePlotIR: unsupported numeric element type at "
                   "'panels[0].layers[0].data'");
}

TEST(ResolvePanelAxisDomainsTest, InvertLeavesTheDomainAlone) {
  PanelFixture fixture;
  fixture.scatter({2, 12}, {0, 1});
  // invert keeps the domain at -0.5..14.5 and only flips the mapping: lo lands on the right edge,
  // 10 + 300 = 310, and hi on the left edge, 10.
  fixture.panel.xAxis.invert = true;
  const AxisDomain x = fixture.domains()[0];
  EXPECT_DOMAIN(x, -0.5, 14.5);
  const RectF plot{10, 20, 300, 200};
  EXPECT_EQ(mapValueToPixel(x, fixture.panel.xAxis, true, plot, x.lo), 310.0f);
  EXPECT_EQ(mapValueToPixel(x, fixture.panel.xAxis, true, plot, x.hi), 10.0f);
}

// --- faults of one layer, in the order they are checked ----------------------------------------

TEST(ResolvePanelAxisDomainsTest, UsageConflictsNameTheLowestSlot) {
  PanelFixture fixture;
  fixture.scatter({1, 2}, {1, 2});
  // Data on x makes y derived, while the scatter made y a data axis.
  fixture.histogram({1, 2}, HistogramAxis::X);
  EXPECT_THROW_MSG(fixture.resolve(), std::runtime_error,
                   "resolvePlotIR: axis 'panels[0].yAxis' mixes data and derived layer mappings");

  PanelFixture crossed;
  crossed.histogram({1, 2}, HistogramAxis::X);
  crossed.histogram({1, 2}, HistogramAxis::Y);  // conflicts on both x and y
  // Both x and y conflict, and the lower slot, x, is named.
  EXPECT_THROW_MSG(crossed.resolve(), std::runtime_error,
                   "resolvePlotIR: axis 'panels[0].xAxis' mixes data and derived layer mappings");

  PanelFixture apart;
  apart.histogram({1, 2}, HistogramAxis::X);
  // This layer takes secondary roles in both directions, so no slot mixes kinds. {1, 2} in three
  // bins has tallest 1, and the data secondary y pads span 1 by 0.25.
  apart.histogram({1, 2}, HistogramAxis::Y).xRole = AxisRole::Secondary;
  apart.order.back().yRole = AxisRole::Secondary;
  const auto domains = apart.domains();
  EXPECT_DOMAIN(domains[kXSecondarySlot], 0, 1.25);   // derived secondary x
  EXPECT_DOMAIN(domains[kYSecondarySlot], 0.75, 2.25);  // data secondary y
}

TEST(ResolvePanelAxisDomainsTest, NullRolesNameTheFirstDirectionAskedFor) {
  struct Case {
    bool histogram;
    HistogramAxis dataAxis;
    AxisRole x;
    AxisRole y;
    const char* direction;
  };
  // A scatter checks x before y. A histogram checks its data axis direction first, then the other
  // one.
  const Case cases[] = {
      {false, HistogramAxis::X, AxisRole::Null, AxisRole::Null, "x"},
      {false, HistogramAxis::X, AxisRole::Primary, AxisRole::Null, "y"},
      {true, HistogramAxis::X, AxisRole::Null, AxisRole::Null, "x"},
      {true, HistogramAxis::Y, AxisRole::Null, AxisRole::Null, "y"},
      {true, HistogramAxis::Y, AxisRole::Null, AxisRole::Primary, "x"},
  };
  for (const Case& c : cases) {
    PanelFixture fixture;
    // Layer 0 is a valid scatter, so the layer under test is 1.
    fixture.scatter({1}, {1});
    BoundLayer& layer = c.histogram ? fixture.histogram({1}, c.dataAxis)
                                    : fixture.scatter({1}, {1});
    layer.xRole = c.x;
    layer.yRole = c.y;
    // A broken dataset index shows that the roles come first.
    std::visit([](auto& binding) { binding.dataset = 9; }, layer.binding);
    EXPECT_THROW_MSG(fixture.resolve(), std::runtime_error,
                     "resolvePlotIR: axis role cannot be 'null' at 'panels[0].layers[1].axisData." +
                         std::string(c.direction) + "'");
  }
}

TEST(ResolvePanelAxisDomainsTest, HandOverFaults) {
  const std::string layer = "panels[5].layers[1]";
  struct Case {
    const char* name;
    void (*spoil)(PanelFixture&);
    std::string message;
  };
  // Where a case spoils two things, the expected message shows which check runs first.
  const Case cases[] = {
      {"layer index",
       [](PanelFixture& f) { f.order.back().layerIndex = 2; },
       "resolvePlotIR: bound layer index out of range at 'panels[5]'"},
      {"usage before indices",
       [](PanelFixture& f) {
         // Layer 0 becomes a scatter on columns 0, 0, so y is data while layer 1's histogram
         // derives y. That conflict is reported before layer 1's broken dataset.
         f.order.front().binding = ScatterBinding{0, 0, 0, {}, {}, {}};
         std::get<HistogramBinding>(f.order.back().binding).dataset = 1;
       },
       "resolvePlotIR: axis 'panels[5].yAxis' mixes data and derived layer mappings"},
      {"histogram dataset",
       [](PanelFixture& f) { std::get<HistogramBinding>(f.order.back().binding).dataset = 1; },
       "resolvePlotIR: histogram dataset index out of range at '" + layer + "'"},
      {"histogram data column",
       [](PanelFixture& f) { std::get<HistogramBinding>(f.order.back().binding).data = 40; },
       "resolvePlotIR: histogram data field index out of range at '" + layer + "'"},
      {"histogram data kind",
       [](PanelFixture& f) {
         // The column is not numeric and binCount is 0 too. The numeric check comes first.
         std::get<HistogramBinding>(f.order.back().binding).data = f.textColumn({"a"});
         f.panel.layers[1].histogram.config.binCount = 0;
       },
       "resolvePlotIR: histogram data field must be numeric at '" + layer +
           ".mapping.data.field'"},
      {"bin count",
       [](PanelFixture& f) { f.panel.layers[1].histogram.config.binCount = 0; },
       "resolvePlotIR: histogram binCount must be > 0 at '" + layer + ".config.binCount'"},
      {"binning",
       [](PanelFixture& f) {
         // With a color column bound and its mapping type set to "ramp", binning fails on the
         // type.
         std::get<HistogramBinding>(f.order.back().binding).color = 0;
         f.panel.layers[1].histogram.mapping.colorMapping.type = "ramp";
       },
       "resolvePlotIR: histogram color mapping type must be 'bins' at '" + layer +
           ".mapping.color.colorMapping-histogram.type'"},
      {"scatter dataset",
       [](PanelFixture& f) {
         f.order.front().binding = ScatterBinding{0, 0, 0, {}, {}, {}};
         f.order.back().binding = ScatterBinding{1, 0, 0, {}, {}, {}};
         // Layer 1's dataset index is reported before yAxis's unsupported scale, so indices are
         // checked before the slots resolve.
         f.panel.yAxis.scale = "log";
       },
       "resolvePlotIR: scatter dataset index out of range at '" + layer + "'"},
      {"scatter x column",
       [](PanelFixture& f) {
         f.order.front().binding = ScatterBinding{0, 0, 0, {}, {}, {}};
         // A bad x column and a bad y column give the same message, which does not say which field
         // is at fault.
         f.order.back().binding = ScatterBinding{0, 40, 0, {}, {}, {}};
       },
       "resolvePlotIR: scatter field index out of range at '" + layer + "'"},
      {"scatter y column",
       [](PanelFixture& f) {
         f.order.front().binding = ScatterBinding{0, 0, 0, {}, {}, {}};
         f.order.back().binding = ScatterBinding{0, 0, 40, {}, {}, {}};
       },
       "resolvePlotIR: scatter field index out of range at '" + layer + "'"},
  };
  for (const Case& c : cases) {
    PanelFixture fixture;
    // Two histograms with data on x and y derived agree, so only the spoiled part can fail. Panel
    // 5 and layer 1 appear in the paths.
    fixture.histogram({1, 2});
    fixture.histogram({3, 4});
    c.spoil(fixture);
    // Labels any failure with the case's name.
    SCOPED_TRACE(c.name);
    EXPECT_THROW_MSG(fixture.resolve(5), std::runtime_error, c.message);
  }
}

TEST(ResolveAxisDomainTest, WorksOnASlotByItsUsage) {
  AxisSpec axis;
  axis.min = 1;
  const std::vector<double> values{4, 8};
  const DataView column = testing::columnView(values, DataCategory::Number);

  AxisUsageSlot slot;
  slot.axisSpec = &axis;
  slot.path = "panels[0].xAxis";
  // One source: the column 4..8 with padding 0.5, plus the path used in errors.
  slot.sources.push_back({&column, 0.5f, "panels[0].layers[0]"});
  slot.derivedMax = 3;
  slot.derivedPadding = 1;
  ColumnFacts facts;
  EXPECT_DOMAIN(resolveAxisDomain(slot, facts), 1, 2);  // unused: the sources are not looked at
  slot.usage = AxisUsage::Data;
  // Data: span 4 * 0.5 = 2 gives hi 8 + 2 = 10, and min 1 replaces lo.
  EXPECT_DOMAIN(resolveAxisDomain(slot, facts), 1, 10);
  slot.usage = AxisUsage::Derived;
  // Derived: hi is 3 + 1 * 3 = 6, and lo comes from min 1.
  EXPECT_DOMAIN(resolveAxisDomain(slot, facts), 1, 6);
  slot.derivedMax = -2;  // the padding scales with |derivedMax|
  axis.min = -5;
  // -2 + 1 * 2 = 0, with lo from the new min -5.
  EXPECT_DOMAIN(resolveAxisDomain(slot, facts), -5, 0);
  // resolveLinearDomain reads the sources directly, whatever the usage: min -5 and the padded data
  // hi 10.
  EXPECT_DOMAIN(resolveLinearDomain(axis, slot.sources, slot.path, facts), -5, 10);
}

}  // namespace
}  // namespace quorvane
