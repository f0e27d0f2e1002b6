/*
 * Tests that turn precomputed histogram bins into drawing commands. HistogramFixture builds one
 * histogram layer with a number column and an optional string colour column. Its resolve() runs
 * precomputeHistogram and stores the bins under layer index 3, then resolveBins() hands them, the
 * axis domains and the plot rectangle to resolveHistogramLayer. The tests check the pixel
 * rectangles of the bars, their colours, and where the mean and median lines go. They also check
 * appendStatLine alone, and the order in which faults are reported when the bins or the layer spec
 * are spoiled after a sound run.
 */
#include "resolve/histogram.h"

#include <ostream>
#include <string>
#include <vector>

#include "column_views.h"
#include "resolve/parsers.h"
#include "test_support.h"

namespace quorvane {

// Lets gtest print rectangles and points in failure messages; it sits in namespace quorvane so
// that argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& out, const RectF& r) {
  return out << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}
std::ostream& operator<<(std::ostream& out, const PointF& p) {
  return out << "(" << p.x << ", " << p.y << ")";
}

namespace {

// The layer path that appears in every fault message; its index 3 matches bound.layerIndex and the
// key that resolve() stores the bins under.
const std::string kLayer = "panels[0].layers[3]";

Color rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
  return Color::fromChannels(r, g, b, a);
}

// One histogram layer (index 3 of panel 0) over its data column and an optional string colour
// column. The domains are set by hand, so every pixel below can be worked out from them.
struct HistogramFixture {
  LayerSpec layer;
  std::vector<double> data;
  std::vector<std::string> colors;
  BoundLayer bound;
  // Keyed by layer index; resolveHistogramLayer looks up bound.layerIndex here, so an index with
  // no entry gives the "precompute missing" fault.
  std::unordered_map<std::uint64_t, HistogramBins> histograms;
  AxisDomain xDomain{0, 10};
  AxisSpec xAxis;
  AxisDomain yDomain{0, 10};
  AxisSpec yAxis;
  // With the default domains of 0..10 and a 100 px plot, one unit is 10 px on either axis.
  RectF plot{0, 0, 100, 100};

  explicit HistogramFixture(std::vector<double> values, std::uint32_t binCount = 3,
                            HistogramAxis dataAxis = HistogramAxis::X)
      : data(std::move(values)) {
    layer.type = "histogram";
    layer.histogram.config.binCount = binCount;
    layer.histogram.mapping.dataAxis = dataAxis;
    bound.layerIndex = 3;
    // Binds the data column without colour; colorBy later points the colour at column 1, the
    // string column.
    bound.binding = HistogramBinding{0, 0, dataAxis, {}};
  }
  void colorBy(std::vector<std::string> rowColors, std::vector<std::string> categories,
               std::vector<std::string> values) {
    colors = std::move(rowColors);
    layer.histogram.mapping.colorMapping.categories = std::move(categories);
    layer.histogram.mapping.colorMapping.values = std::move(values);
    std::get<HistogramBinding>(bound.binding).color = 1;
  }
  // Bins as the axis-domain step computes them, then the layer.
  HistogramOutput resolve() {
    // When colorBy was never called, the string column is empty and stays unbound.
    const BoundDataset dataset{
        static_cast<std::uint32_t>(data.size()),
        {testing::columnView(data, DataCategory::Number),
         testing::columnView(colors, DataCategory::String)}};
    ColumnFacts facts;
    histograms[3] = precomputeHistogram(layer.histogram, std::get<HistogramBinding>(bound.binding),
                                        dataset, kLayer, facts);
    // Keeping the bins in the map lets a test spoil them and call resolveBins again without
    // recomputing them.
    return resolveBins();
  }
  HistogramOutput resolveBins() const {
    return resolveHistogramLayer(layer, kLayer, bound, histograms, xDomain, xAxis, yDomain, yAxis,
                                 plot);
  }
};

std::vector<RectF> rects(const HistogramOutput& output) {
  std::vector<RectF> result;
  for (const BoxCommand& bar : output.bars) result.push_back(bar.rect);
  return result;
}

TEST(ResolveHistogramLayerTest, WorkedExampleBarsWithAndWithoutEmptyBins) {
  // Three bins over 1..10 with edges 1, 4, 7 and 10 hold 4, 0 and 1 values. At 10 px per x unit,
  // bin 0 spans x 0..30, and its count of 4 at 20 px each is 80 px tall, so its top is at y 100 -
  // 80 = 20. The empty middle bin gets no bar.
  HistogramFixture fixture({1, 2, 2, 3, 10});
  fixture.xDomain = {1, 10};
  fixture.yDomain = {0, 5};
  fixture.plot = {0, 0, 90, 100};  // 10 px per x unit, 20 px per y unit
  HistogramOutput output = fixture.resolve();
  EXPECT_EQ(rects(output), (std::vector<RectF>{{0, 20, 30, 80}, {60, 80, 30, 20}}));
  for (const BoxCommand& bar : output.bars) {
    EXPECT_EQ(bar.fill, rgba(0x88, 0xaa, 0xff, 0xb4));
    EXPECT_EQ(bar.stroke, rgba(0x33, 0x55, 0xaa));
    EXPECT_EQ(bar.strokeWidth, 1.0f);
  }
  EXPECT_TRUE(output.lines.empty());

  fixture.layer.histogram.config.showEmptyBins = true;
  fixture.layer.histogram.style.strokeWidth = -2;  // passed on unchecked
  fixture.layer.histogram.style.fillColor = "#010203";
  output = fixture.resolve();
  EXPECT_EQ(rects(output),
            (std::vector<RectF>{{0, 20, 30, 80}, {30, 100, 30, 0}, {60, 80, 30, 20}}));
  EXPECT_EQ(output.bars[1].fill, rgba(1, 2, 3));
  EXPECT_EQ(output.bars[1].strokeWidth, -2.0f);
}

TEST(ResolveHistogramLayerTest, PlotOriginIsAddedToEveryCorner) {
  HistogramFixture fixture({0, 10}, 2);
  fixture.plot = {50, 20, 100, 200};
  // Edges 0, 5 and 10 with one value each: 10 px per x unit gives widths of 50, and 20 px per
  // count gives heights of 20. The tops are therefore at 20 + 200 - 20 = 200.
  EXPECT_EQ(rects(fixture.resolve()),
            (std::vector<RectF>{{50, 200, 50, 20}, {100, 200, 50, 20}}));
}

TEST(ResolveHistogramLayerTest, ColourGroupsStandSideBySideInTheirBin) {
  HistogramFixture fixture({0, 10, 10}, 1);
  // The third colour text is never read, so its fault does not matter.
  fixture.colorBy({"a", "b", "b"}, {"a", "b"}, {"#ff0000", "#00ff0080", "not a colour"});
  const HistogramOutput output = fixture.resolve();
  // One bin with a 100 px width is split between two groups, 50 px each. Group a has 1 value and
  // group b has 2, so the bars are 10 and 20 px tall at 10 px per count.
  EXPECT_EQ(rects(output), (std::vector<RectF>{{0, 90, 50, 10}, {50, 80, 50, 20}}));
  ASSERT_EQ(output.bars.size(), 2u);
  EXPECT_EQ(output.bars[0].fill, rgba(255, 0, 0));
  EXPECT_EQ(output.bars[1].fill, rgba(0, 255, 0, 128));
}

TEST(ResolveHistogramLayerTest, BarsRunByBinAndThenByGroupAndSkipEmptyOnes) {
  HistogramFixture fixture({0, 1, 9, 10}, 2);
  fixture.colorBy({"b", "a", "b", "b"}, {"a", "b", "c"}, {"#000001", "#000002", "#000003"});
  const HistogramOutput output = fixture.resolve();
  // Bin 0 (0..5): a 1, b 1, c 0; bin 1 (5..10): a 0, b 2, c 0. Each group has a third of a bin.
  ASSERT_EQ(output.bars.size(), 3u);
  EXPECT_EQ(output.bars[0].fill, rgba(0, 0, 1));
  EXPECT_EQ(output.bars[1].fill, rgba(0, 0, 2));
  EXPECT_EQ(output.bars[2].fill, rgba(0, 0, 2));
  EXPECT_FLOAT_EQ(output.bars[0].rect.x, 0);
  EXPECT_FLOAT_EQ(output.bars[1].rect.x, 50.0f / 3.0f);
  EXPECT_FLOAT_EQ(output.bars[2].rect.x, 50 + 50.0f / 3.0f);
  EXPECT_FLOAT_EQ(output.bars[2].rect.width, 50.0f / 3.0f);
  EXPECT_EQ(output.bars[2].rect.height, 20.0f);
}

TEST(ResolveHistogramLayerTest, DataOnYGivesHorizontalBarsAndLines) {
  HistogramFixture fixture({0, 10, 10}, 2, HistogramAxis::Y);
  fixture.layer.histogram.stats.showMeanLine = true;
  fixture.plot = {10, 20, 100, 200};
  const HistogramOutput output = fixture.resolve();
  // y bins 0..5 and 5..10; bars from x = 0 to the count.
  EXPECT_EQ(rects(output), (std::vector<RectF>{{10, 120, 10, 100}, {10, 20, 20, 100}}));
  ASSERT_EQ(output.lines.size(), 1u);
  // The mean of {0, 10, 10} is 20/3. It maps to y 20 + (1 - (20/3)/10) * 200, and the line runs
  // across the full plot width.
  const float meanY = 20 + static_cast<float>((1 - 20.0 / 30.0) * 200);
  EXPECT_EQ(output.lines[0].points, (std::vector<PointF>{{10, meanY}, {110, meanY}}));
}

TEST(ResolveHistogramLayerTest, DerivedAxisPlacesTheBase) {
  HistogramFixture fixture({0, 10}, 1);
  fixture.yAxis.invert = true;  // bars hang from the top edge
  // The single bin holds 2 values, which is 20 px at 10 px per count. With y inverted, the base is
  // at the top edge, so the bar starts at y 0.
  EXPECT_EQ(rects(fixture.resolve()), (std::vector<RectF>{{0, 0, 100, 20}}));
  fixture.yAxis.invert = false;
  fixture.yDomain = {2, 10};  // an explicit min: the base (0) lies below the rectangle
  // Over y 2..10 one unit is 12.5 px. The count of 2 sits at y 100 and the base 0 would be at y
  // 125, so the rectangle reaches 25 px below the plot.
  EXPECT_EQ(rects(fixture.resolve()), (std::vector<RectF>{{0, 100, 100, 25}}));
  fixture.xAxis.invert = true;  // an inverted data axis mirrors the bins, not the bar sizes
  fixture.xDomain = {0, 20};
  // Over x 0..20 inverted, the bin 0..10 maps to pixels 100..50, so the bar starts at x 50.
  EXPECT_EQ(rects(fixture.resolve()), (std::vector<RectF>{{50, 100, 50, 25}}));
}

TEST(ResolveHistogramLayerTest, MeanLineThenMedianLine) {
  HistogramFixture fixture({1, 2, 2, 3, 10});
  HistogramStatsSpec& stats = fixture.layer.histogram.stats;
  stats.showMeanLine = true;
  stats.meanLineWidth = 3;
  stats.showMedianLine = true;
  stats.medianLineColor = "#102030";
  stats.medianLineWidth = -1;  // used unchanged
  fixture.plot = {100, 50, 200, 100};
  const HistogramOutput output = fixture.resolve();
  ASSERT_EQ(output.lines.size(), 2u);
  const PolylineCommand& mean = output.lines[0];
  const PolylineCommand& median = output.lines[1];
  // Vertical, from the bottom (derived lo) to the top (derived hi) of the plot rectangle.
  EXPECT_EQ(mean.points, (std::vector<PointF>{{172, 150}, {172, 50}}));
  // The mean colour is not set in this test, so this is the colour the stats spec starts with.
  EXPECT_EQ(mean.color, rgba(0xff, 0x66, 0x33));
  EXPECT_EQ(mean.width, 3.0f);
  EXPECT_EQ(mean.cap, LineCap::Butt);
  EXPECT_EQ(mean.join, LineJoin::Bevel);
  EXPECT_EQ(median.points, (std::vector<PointF>{{140, 150}, {140, 50}}));
  EXPECT_EQ(median.color, rgba(0x10, 0x20, 0x30));
  EXPECT_EQ(median.width, -1.0f);
}

TEST(ResolveHistogramLayerTest, WithoutValuesThereIsNothingToDraw) {
  HistogramFixture fixture({});
  fixture.layer.histogram.stats.showMeanLine = true;
  fixture.layer.histogram.config.showEmptyBins = true;
  const HistogramOutput output = fixture.resolve();
  EXPECT_TRUE(output.bars.empty());
  // Stat lines and empty bins are both enabled, yet with no values there are neither bars nor
  // lines.
  EXPECT_TRUE(output.lines.empty());
  // The style colours are read all the same.
  fixture.layer.histogram.style.strokeColor = "#12345";
  EXPECT_THROW_MSG(fixture.resolve(), std::runtime_error,
                   "resolvePlotIR: '" + kLayer + ".style.strokeColor' color must be '#RRGGBB' or "
                   "'#RRGGBBAA' (got '#12345')");
}

// Every case draws the value 2.5 into the plot {10, 20, 100, 200}. On x 0..10 it lands at x 35, or
// at 85 when inverted. On y 0..10 it lands at y 170, or at 70 when inverted. The line runs from
// the derived axis's low end to its high end, so inverting that axis reverses the point order.
TEST(AppendStatLineTest, LinesCrossTheDerivedAxisFromItsLowToItsHighEnd) {
  const RectF plot{10, 20, 100, 200};
  struct Case {
    bool dataOnX;
    bool invertX;
    bool invertY;
    AxisDomain x;
    AxisDomain y;
    std::vector<PointF> points;
  };
  const Case cases[] = {
      {true, false, false, {0, 10}, {0, 4}, {{35, 220}, {35, 20}}},
      {true, true, false, {0, 10}, {0, 4}, {{85, 220}, {85, 20}}},
      {true, false, true, {0, 10}, {0, 4}, {{35, 20}, {35, 220}}},
      {false, false, false, {0, 4}, {0, 10}, {{10, 170}, {110, 170}}},
      {false, true, false, {0, 4}, {0, 10}, {{110, 170}, {10, 170}}},
      {false, false, true, {0, 4}, {0, 10}, {{10, 70}, {110, 70}}},
      // A derived axis whose ends are equal puts both ends in its middle.
      {true, false, false, {0, 10}, {3, 3}, {{35, 120}, {35, 120}}},
      {false, false, false, {3, 3}, {0, 10}, {{60, 170}, {60, 170}}},
  };
  for (const Case& c : cases) {
    AxisSpec xAxis;
    xAxis.invert = c.invertX;
    AxisSpec yAxis;
    yAxis.invert = c.invertY;
    HistogramOutput output;
    output.lines.emplace_back();  // appended after what is there
    // The arguments after the geometry are the colour, the value to place (2.5) and the line width
    // (4).
    appendStatLine({c.dataOnX, &c.x, plot, &xAxis, &c.y, &yAxis, &output}, rgba(1, 2, 3), 2.5,
                   4);
    ASSERT_EQ(output.lines.size(), 2u);
    EXPECT_EQ(output.lines[1].points, c.points)
        << "dataOnX " << c.dataOnX << " invert " << c.invertX << c.invertY;
    EXPECT_EQ(output.lines[1].color, rgba(1, 2, 3));
    EXPECT_EQ(output.lines[1].width, 4.0f);
  }
}

// Each case adds a fault to an otherwise sound layer, often together with a fault that a later
// case checks. Getting the earlier message shows which check runs first.
TEST(ResolveHistogramLayerTest, FaultsInCheckOrder) {
  struct Case {
    const char* name;
    void (*spoil)(HistogramFixture&);
    std::string message;
  };
  const std::string colorPath = kLayer + ".mapping.color.colorMapping-histogram";
  // Every case also carries the faults of the later cases where it can.
  const Case cases[] = {
      {"no bins under the layer index",
       [](HistogramFixture& f) {
         // Layer index 4 has no entry in the map, so the lookup fails before the bad fill colour
         // is parsed.
         f.bound.layerIndex = 4;
         f.layer.histogram.style.fillColor = "red";
       },
       "resolvePlotIR: internal histogram precompute missing at '" + kLayer + "'"},
      {"not a histogram binding",
       [](HistogramFixture& f) {
         f.bound.binding = ScatterBinding{};
         f.layer.histogram.style.fillColor = "red";
       },
       "resolvePlotIR: internal histogram precompute missing at '" + kLayer + "'"},
      {"fill colour",
       [](HistogramFixture& f) {
         f.layer.histogram.style.fillColor = "red";
         f.layer.histogram.style.strokeColor = "";
       },
       "resolvePlotIR: '" + kLayer + ".style.fillColor' color must start with '#'"},
      {"stroke colour",
       [](HistogramFixture& f) {
         f.layer.histogram.style.strokeColor = "";
         f.layer.histogram.mapping.colorMapping.type = "x";
       },
       "resolvePlotIR: '" + kLayer + ".style.strokeColor' color must not be empty"},
      {"colour mapping type",
       [](HistogramFixture& f) {
         f.layer.histogram.mapping.colorMapping.type = "contiguous";
         f.layer.histogram.mapping.colorMapping.values.resize(1);
       },
       "resolvePlotIR: histogram color mapping type must be 'bins' at '" + colorPath + ".type'"},
      {"categories against values",
       [](HistogramFixture& f) { f.layer.histogram.mapping.colorMapping.values.resize(1); },
       "resolvePlotIR: histogram color bins categories exceed values at '" + colorPath + "'"},
      {"colour value",
       [](HistogramFixture& f) {
         f.layer.histogram.mapping.colorMapping.values[1] = "#00zz00";
         f.layer.histogram.stats.meanLineColor = "x";
       },
       "resolvePlotIR: '" + colorPath + ".values[1]' has invalid color '#00zz00'"},
      {"bins of a group",
       [](HistogramFixture& f) {
         // Group 1 keeps one bin value while the layer has three bins.
         f.histograms[3].groups[1].binValues.resize(1);
         f.layer.histogram.stats.meanLineColor = "x";
       },
       "resolvePlotIR: internal histogram series bin mismatch at '" + kLayer + "'"},
      {"group category",
       [](HistogramFixture& f) {
         // Category index 2 is outside the two categories of the colour mapping.
         f.histograms[3].groups[1].categoryIndex = 2;
         f.layer.histogram.stats.meanLineColor = "x";
       },
       "resolvePlotIR: histogram color bin index out of range at '" + kLayer + "'"},
      {"mean line colour",
       [](HistogramFixture& f) {
         f.layer.histogram.stats.meanLineColor = "x";
         f.layer.histogram.stats.medianLineColor = "y";
       },
       "resolvePlotIR: '" + kLayer + ".stats.meanLineColor' color must start with '#'"},
      {"median line colour",
       [](HistogramFixture& f) { f.layer.histogram.stats.medianLineColor = "y"; },
       "resolvePlotIR: '" + kLayer + ".stats.medianLineColor' color must start with '#'"},
  };
  for (const Case& c : cases) {
    HistogramFixture fixture({1, 2, 3});
    fixture.colorBy({"a", "b", "a"}, {"a", "b"}, {"#ff0000", "#0000ff"});
    fixture.layer.histogram.stats.showMeanLine = true;
    fixture.layer.histogram.stats.showMedianLine = true;
    // Fills histograms[3] with bins from sound data, so the spoil step can edit them and
    // resolveBins reports only the faults that were added.
    fixture.resolve();  // sound before it is spoiled
    c.spoil(fixture);
    SCOPED_TRACE(c.name);
    EXPECT_THROW_MSG(fixture.resolveBins(), std::runtime_error, c.message);
  }
}

// The mean line is off, so its bad colour is never parsed, and only the median line is drawn.
TEST(ResolveHistogramLayerTest, StatisticColoursAreReadOnlyWhenTheirLineIsShown) {
  HistogramFixture fixture({1, 2});
  fixture.layer.histogram.stats.meanLineColor = "bad";
  fixture.layer.histogram.stats.showMedianLine = true;
  fixture.layer.histogram.stats.medianLineColor = "#000000";
  EXPECT_EQ(fixture.resolve().lines.size(), 1u);
}

}  // namespace
}  // namespace quorvane
