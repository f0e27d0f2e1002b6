/*
 * Tests the histogram precompute step against hand-traced expectations: bin edges over the data
 * range, bin values in each value mode, mean and median, colour groups and the order in which
 * faults are reported. Most cases go through the binsOf and freshHistogram helpers, and onlyGroup
 * unwraps an uncoloured result. The Grouped fixture pairs a numeric column with a category column
 * so that colour groups and mapping faults can be set up and spoiled one at a time. Parameterised
 * cases check that the vectorised passes of each width agree with the plain rules. A ColumnFacts
 * record is tested to show that a known range is reused.
 */
#include "resolve/histogram_bins.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "column_views.h"
#include "histogram_plain_rules.h"
#include "resolve/column_access.h"
#include "test_support.h"

namespace quorvane {
namespace {

using testing::binsOf;
using testing::bitsOf;
using testing::ColumnMaker;
using testing::expectPlainResult;
using testing::expectPlainResultOn;
using testing::freshHistogram;
using testing::kColumnKinds;
using testing::kLayer;
using testing::layerSpec;
using testing::numbers;
using testing::strings;

// Returns the bin values of a result that must hold exactly one group with category index -1, the
// uncoloured case. An empty vector is returned when there are no groups, so a failed size check
// does not index past the end.
std::vector<double> onlyGroup(const HistogramBins& bins) {
  EXPECT_EQ(bins.groups.size(), 1u);
  if (bins.groups.empty()) return {};
  EXPECT_EQ(bins.groups[0].categoryIndex, -1);
  return bins.groups[0].binValues;
}

// Five values with range 1 to 10. With 3 bins the width is 3 and the edges are 1, 4, 7, 10. The
// values 1, 2, 2, 3 fall in the first bin and 10 in the last, which gives counts 4, 0, 1. The mean
// is 18/5 = 3.6 and the median of the sorted values is 2.
const std::vector<double> kWorked{1, 2, 2, 3, 10};

// The mean and the median are those of the lines the layer shows; the bins never depend on them.
TEST(PrecomputeHistogramTest, StatisticsOnlyForTheLinesShown) {
  // BoundDataset takes the row count and then the column views.
  const BoundDataset dataset{static_cast<std::uint32_t>(kWorked.size()), {numbers(kWorked)}};
  const struct {
    bool mean, median;
    double expectedMean, expectedMedian;
  } cases[] = {{true, true, 3.6, 2.0}, {true, false, 3.6, 0.0}, {false, true, 0.0, 2.0},
               {false, false, 0.0, 0.0}};
  // Each flag decides alone whether its statistic is filled in; a hidden line leaves its value at
  // 0. hasStats, the edges and the counts stay the same in all four cases.
  for (const auto& c : cases) {
    HistogramLayerSpec layer = layerSpec(3);
    layer.stats.showMeanLine = c.mean;
    layer.stats.showMedianLine = c.median;
    const HistogramBins bins = freshHistogram(layer, HistogramBinding{}, dataset);
    EXPECT_EQ(bins.mean, c.expectedMean);
    EXPECT_EQ(bins.median, c.expectedMedian);
    EXPECT_TRUE(bins.hasStats);
    EXPECT_EQ(bins.edges, (std::vector<double>{1, 4, 7, 10}));
    EXPECT_EQ(onlyGroup(bins), (std::vector<double>{4, 0, 1}));
  }
}

TEST(PrecomputeHistogramTest, WorkedExampleEdgesAndStatistics) {
  const HistogramBins bins = binsOf(kWorked, 3);
  EXPECT_EQ(bins.edges, (std::vector<double>{1, 4, 7, 10}));
  EXPECT_EQ(bins.mean, 3.6);
  EXPECT_EQ(bins.median, 2.0);
  EXPECT_TRUE(bins.hasStats);
  EXPECT_EQ(onlyGroup(bins), (std::vector<double>{4, 0, 1}));
  EXPECT_EQ(bins.maxBinValue, 4.0);
}

// From counts 4, 0, 1 over n = 5 and width 3: normalised divides by 5, density divides by n times
// width (4/15 and 1/15), and the cumulative modes keep running totals. maxBinValue follows
// whichever values the mode produces.
TEST(PrecomputeHistogramTest, WorkedExampleInEveryValueMode) {
  struct Case {
    HistogramValueMode mode;
    std::vector<double> values;
  };
  const Case cases[] = {
      {HistogramValueMode::Count, {4, 0, 1}},
      {HistogramValueMode::Normalized, {0.8, 0, 0.2}},
      {HistogramValueMode::Density, {4.0 / 15.0, 0, 1.0 / 15.0}},
      {HistogramValueMode::CumulativeCount, {4, 4, 5}},
      {HistogramValueMode::CumulativeNormalized, {0.8, 0.8, 1}},
  };
  for (const Case& c : cases) {
    const HistogramBins bins = binsOf(kWorked, 3, c.mode);
    EXPECT_EQ(onlyGroup(bins), c.values) << static_cast<int>(c.mode);
    EXPECT_EQ(bins.maxBinValue, *std::max_element(c.values.begin(), c.values.end()))
        << static_cast<int>(c.mode);
    EXPECT_EQ(bins.edges, (std::vector<double>{1, 4, 7, 10}));
  }
}

TEST(PrecomputeHistogramTest, InnerEdgesBelongToTheBinAboveAndTheMaximumToTheLast) {
  std::vector<double> zeroToTen;
  for (int v = 0; v <= 10; ++v) zeroToTen.push_back(v);
  // With 2 bins the edge is 5, so 0 to 4 give 5 values and 5 to 10 give 6. The inner edge 5 goes
  // to the bin above and the maximum 10 stays in the last bin. With 5 bins of width 2, the last
  // bin holds 8, 9 and 10.
  EXPECT_EQ(onlyGroup(binsOf(zeroToTen, 2)), (std::vector<double>{5, 6}));
  EXPECT_EQ(onlyGroup(binsOf(zeroToTen, 5)), (std::vector<double>{2, 2, 2, 2, 3}));
  // A value just below the maximum whose bin position rounds up to the bin count lands in the
  // last bin, not past it.
  const double lo = -7.312715117751976;
  const double hi = 1.1617748178834137;
  const double justBelow = std::nextafter(hi, lo);
  // Guards the premise: the position of justBelow really does floor to 3, so the expectation below
  // exercises the clamp into the last bin rather than passing by accident.
  ASSERT_GE(std::floor((justBelow - lo) / (hi - lo) * 3.0), 3.0);
  // lo lands in bin 0, while justBelow and hi both land in bin 2.
  EXPECT_EQ(onlyGroup(binsOf({lo, justBelow, hi}, 3)), (std::vector<double>{1, 0, 2}));
}

TEST(PrecomputeHistogramTest, EqualValuesWidenTheRange) {
  struct Case {
    std::vector<double> values;
    std::vector<double> edges;
    std::vector<double> counts;
  };
  // When all values are equal, the expected edges put half the value's magnitude on each side. For
  // 3 that is 1.5, giving 1.5 to 4.5; for -4 it is 2, giving -6 to -2. For 0 the half width falls
  // back to 0.5. In the {0, 0} case, 0 is the inner edge and so is counted in the bin above.
  const Case cases[] = {
      {{3, 3, 3}, {1.5, 2.5, 3.5, 4.5}, {0, 3, 0}},
      {{0, 0}, {-0.5, 0, 0.5}, {0, 2}},  // half width 0.5 at least
      {{-4}, {-6, -2}, {1}},
  };
  for (const Case& c : cases) {
    const HistogramBins bins = binsOf(c.values, static_cast<std::uint32_t>(c.counts.size()));
    EXPECT_EQ(bins.edges, c.edges);
    EXPECT_EQ(onlyGroup(bins), c.counts);
  }
}

TEST(PrecomputeHistogramTest, NoValuesGiveZeroEdgesAndNoGroups) {
  const std::vector<double> none;
  const std::vector<std::string> noColors;
  HistogramLayerSpec layer = layerSpec(4);
  // A type other than 'bins' would be a fault if colour groups were built; the expectations show
  // it is not reached when there are no rows.
  layer.mapping.colorMapping.type = "contiguous";  // not examined without values
  const BoundDataset dataset{0, {numbers(none), strings(noColors)}};
  const HistogramBins bins =
      freshHistogram(layer, HistogramBinding{0, 0, HistogramAxis::X, 1}, dataset);
  // The edge vector still has binCount + 1 entries, all zero.
  EXPECT_EQ(bins.edges, (std::vector<double>(5, 0.0)));
  EXPECT_TRUE(bins.groups.empty());
  EXPECT_FALSE(bins.hasStats);
  EXPECT_EQ(bins.mean, 0.0);
  EXPECT_EQ(bins.median, 0.0);
  EXPECT_EQ(bins.maxBinValue, 0.0);
}

// An int column of the worked values must give the same counts as the double column.
TEST(PrecomputeHistogramTest, IntegerColumnsAreBinnedAsDoubles) {
  const std::vector<int> values{1, 2, 2, 3, 10};
  const BoundDataset dataset{
      5, {testing::columnView(values, DataCategory::Number)}};
  const HistogramBins bins =
      freshHistogram(layerSpec(3), HistogramBinding{}, dataset);
  EXPECT_EQ(onlyGroup(bins), (std::vector<double>{4, 0, 1}));
}

// Colour groups: the data and a category column of the same rows.
struct Grouped {
  // The test data and row colours are kept as members, and the dataset is built over them. The
  // fault cases change data and colors after construction and expect the histogram to see those
  // changes.
  std::vector<double> data;
  std::vector<std::string> colors;
  HistogramLayerSpec layer;
  BoundDataset dataset;

  Grouped(std::vector<double> values, std::vector<std::string> categories,
          std::vector<std::string> rowColors, HistogramValueMode mode, std::uint32_t binCount)
      : data(std::move(values)), colors(std::move(rowColors)), layer(layerSpec(binCount, mode)) {
    layer.mapping.colorMapping.categories = std::move(categories);
    // One colour per category, so that categories never exceed values until a test removes one.
    layer.mapping.colorMapping.values.assign(layer.mapping.colorMapping.categories.size(),
                                             "#000000");
    // Row count from the data. Column 0 is numeric and column 1 holds the row categories.
    dataset = BoundDataset{static_cast<std::uint32_t>(data.size()),
                           {numbers(data), strings(colors)}};
  }
  HistogramBins bins() const {
    return freshHistogram(layer, HistogramBinding{0, 0, HistogramAxis::X, 1}, dataset);
  }
};

TEST(PrecomputeHistogramTest, ColourGroupsFollowTheCategoriesEvenWhenEmpty) {
  // Edges for 1..6 with 2 bins are 1, 3.5, 6. Category a has rows 1, 3, 4, giving {2, 1}. Category
  // b has no rows but still gets a zero group. Category c has 2, 5, 6, giving {1, 2}. The mean is
  // 21/6 = 3.5.
  const Grouped grouped({1, 2, 3, 4, 5, 6}, {"a", "b", "c"}, {"a", "c", "a", "a", "c", "c"},
                        HistogramValueMode::Count, 2);
  const HistogramBins bins = grouped.bins();
  ASSERT_EQ(bins.groups.size(), 3u);
  const std::vector<std::vector<double>> expected{{2, 1}, {0, 0}, {1, 2}};
  for (std::size_t g = 0; g < 3; ++g) {
    EXPECT_EQ(bins.groups[g].categoryIndex, static_cast<std::int32_t>(g));
    EXPECT_EQ(bins.groups[g].binValues, expected[g]);
  }
  // maxBinValue is the largest value across all groups, not within one group.
  EXPECT_EQ(bins.maxBinValue, 2.0);
  EXPECT_EQ(bins.edges, (std::vector<double>{1, 3.5, 6}));
  EXPECT_EQ(bins.mean, 3.5);
}

TEST(PrecomputeHistogramTest, NormalisedGroupsShareTheWholeCount) {
  // Edges are 1, 2.5, 4. Each group divides by the total of 4 rows, not by its own size: a gets
  // 1/4 in bin 0, and b gets 1/4 and 2/4.
  const Grouped normalized({1, 2, 3, 4}, {"a", "b"}, {"a", "b", "b", "b"},
                           HistogramValueMode::Normalized, 2);
  const HistogramBins bins = normalized.bins();
  ASSERT_EQ(bins.groups.size(), 2u);
  EXPECT_EQ(bins.groups[0].binValues, (std::vector<double>{0.25, 0}));
  EXPECT_EQ(bins.groups[1].binValues, (std::vector<double>{0.25, 0.5}));

  const Grouped cumulative({1, 2, 3, 4}, {"a", "b"}, {"a", "b", "b", "b"},
                           HistogramValueMode::CumulativeCount, 2);
  const HistogramBins sums = cumulative.bins();
  // Cumulative sums run per group: b's counts 1, 2 become 1, 3, which is also the overall maximum.
  EXPECT_EQ(sums.groups[0].binValues, (std::vector<double>{1, 1}));
  EXPECT_EQ(sums.groups[1].binValues, (std::vector<double>{1, 3}));
  EXPECT_EQ(sums.maxBinValue, 3.0);
}

TEST(PrecomputeHistogramTest, ColourMappingTypeAcceptsEmptyAndBinsInAnyCase) {
  // An empty type and 'bins' with surrounding spaces or in upper case are all accepted as the bins
  // mapping, each yielding the single category's group.
  for (const char* type : {"", " BINS ", "bins"}) {
    Grouped grouped({1, 2}, {"a"}, {"a", "a"}, HistogramValueMode::Count, 1);
    grouped.layer.mapping.colorMapping.type = type;
    EXPECT_EQ(grouped.bins().groups.size(), 1u) << type;
  }
}

TEST(PrecomputeHistogramTest, FaultsInCheckOrder) {
  const std::string colorPath = kLayer + ".mapping.color.colorMapping-histogram";
  struct Case {
    const char* name;
    void (*spoil)(Grouped&, HistogramBinding&);
    std::string message;
  };
  // Every case spoils one step and leaves all earlier steps sound; the later ones are spoiled too
  // where that is possible, to show that the earlier check speaks first.
  const Case cases[] = {
      {"data column index",
       [](Grouped&, HistogramBinding& b) { b.data = 2; },
       "resolvePlotIR: histogram data field index out of range at '" + kLayer + "'"},
      {"data column kind",
       [](Grouped& g, HistogramBinding&) {
         // Besides the numeric kind, the bin count and the mapping type are also broken here; only
         // the kind fault may be reported.
         g.dataset.columns[0].category = DataCategory::String;
         g.layer.config.binCount = 0;
         g.layer.mapping.colorMapping.type = "log";
       },
       "resolvePlotIR: histogram data field must be numeric at '" + kLayer +
           ".mapping.data.field'"},
      {"bin count",
       [](Grouped& g, HistogramBinding&) {
         g.layer.config.binCount = 0;
         // An element type the numeric reader does not handle, checked after the bin count.
         g.dataset.columns[0].elementType = &typeid(bool);
         g.layer.mapping.colorMapping.type = "log";
       },
       "resolvePlotIR: histogram binCount must be > 0 at '" + kLayer + ".config.binCount'"},
      {"data element type",
       [](Grouped& g, HistogramBinding&) {
         g.dataset.columns[0].elementType = &typeid(bool);
         g.layer.mapping.colorMapping.type = "log";
       },
       "resolvePlotIR: unsupported numeric field type at '" + kLayer + ".mapping.data.field'"},
      {"non-finite value",
       [](Grouped& g, HistogramBinding&) {
         // The infinity is written into the member storage after the dataset was built, so the
         // reader finds it in row 1.
         g.data[1] = std::numeric_limits<double>::infinity();
         g.layer.mapping.colorMapping.type = "log";
       },
       "resolvePlotIR: non-finite numeric value at '" + kLayer + ".mapping.data.field'"},
      {"colour column index",
       [](Grouped& g, HistogramBinding& b) {
         b.color = 2;
         g.layer.mapping.colorMapping.type = "log";
       },
       "resolvePlotIR: histogram color field index out of range at '" + kLayer + "'"},
      {"colour mapping type",
       [](Grouped& g, HistogramBinding&) {
         g.layer.mapping.colorMapping.type = "contiguous";
         // A missing value is also introduced here, but the type check must speak first.
         g.layer.mapping.colorMapping.values.pop_back();
       },
       "resolvePlotIR: histogram color mapping type must be 'bins' at '" + colorPath + ".type'"},
      {"categories against values",
       [](Grouped& g, HistogramBinding&) {
         g.layer.mapping.colorMapping.values.pop_back();
         // An unmatched row is also introduced here; the categories-versus-values check comes
         // before any row is looked at.
         g.colors[0] = "z";
       },
       "resolvePlotIR: histogram color bins categories exceed values at '" + colorPath + "'"},
      {"empty categories",
       [](Grouped& g, HistogramBinding&) {
         g.layer.mapping.colorMapping.categories.clear();
         g.layer.mapping.colorMapping.values.clear();
       },
       "resolvePlotIR: bin mapping categories cannot be empty at '" + colorPath + "'"},
      {"row without category",
       [](Grouped& g, HistogramBinding&) { g.colors[2] = "z"; },
       "resolvePlotIR: value 'z' at row 2 does not match any string bin category at '" +
           colorPath + "'"},
      {"colour column length",
       [](Grouped& g, HistogramBinding&) { g.dataset.columns[1].count = 2; },
       "resolvePlotIR: histogram color field size mismatch at '" + kLayer + "'"},
  };
  for (const Case& c : cases) {
    // A fresh fixture and binding for each case, so that one case's spoiling never carries into
    // the next.
    Grouped grouped({1, 2, 3}, {"a", "b", "c"}, {"a", "b", "c"}, HistogramValueMode::Count, 3);
    HistogramBinding binding{0, 0, HistogramAxis::X, 1};
    c.spoil(grouped, binding);
    SCOPED_TRACE(c.name);
    EXPECT_THROW_MSG(freshHistogram(grouped.layer, binding, grouped.dataset),
                     std::runtime_error, c.message);
  }
}

TEST(PrecomputeHistogramTest, DensityRefusesBinsNarrowerThanTheValuesCanTell) {
  // Around 1e16 neighbouring doubles are 2 apart, so edges 0.5 apart collapse.
  const std::vector<double> values{1e16, 1e16 + 2};
  EXPECT_THROW_MSG(binsOf(values, 4, HistogramValueMode::Density), std::runtime_error,
                   "resolvePlotIR: histogram density requires positive bin widths at '" + kLayer +
                       "'");
  EXPECT_EQ(onlyGroup(binsOf(values, 4, HistogramValueMode::Count)),
            (std::vector<double>{1, 0, 0, 1}));
  EXPECT_EQ(onlyGroup(binsOf(values, 1, HistogramValueMode::Density)), (std::vector<double>{0.5}));
}

// The histogram's passes with the instances of one vector width, over whole columns.
class PrecomputeHistogramInstance : public ::testing::TestWithParam<VectorWidth> {};

// One instantiation per vector width in kVectorWidths, each named by vectorWidthTestName.
INSTANTIATE_TEST_SUITE_P(EveryWidth, PrecomputeHistogramInstance,
                         ::testing::ValuesIn(kVectorWidths), testing::vectorWidthTestName);

TEST_P(PrecomputeHistogramInstance, FastPassesGiveThePlainBinsAndStatistics) {
  // Widths that cannot run on this machine are skipped rather than failed.
  SKIP_UNLESS_VECTOR_WIDTH_RUNS(GetParam());
  // A fixed seed, so a failing round can be reproduced from the trace.
  ColumnMaker maker(0x5eed);
  const HistogramValueMode modes[] = {
      HistogramValueMode::Count, HistogramValueMode::Normalized, HistogramValueMode::Density,
      HistogramValueMode::CumulativeCount, HistogramValueMode::CumulativeNormalized};
  // Small, odd and large bin counts, up to 1000.
  const std::uint32_t binCounts[] = {1, 2, 3, 5, 7, 20, 50, 1000};
  // Rounds cycle through every column kind; bin count, mode and size are drawn at random.
  for (int round = 0; round < 1200; ++round) {
    const std::size_t kind = static_cast<std::size_t>(round) % kColumnKinds;
    const std::uint32_t binCount = binCounts[maker.below(std::size(binCounts))];
    const std::vector<double> data = maker.column(kind, maker.size(600), binCount);
    HistogramLayerSpec layer = layerSpec(binCount, modes[maker.below(std::size(modes))]);
    // Each statistic line is shown in about three rounds of four, so both the filled and the
    // skipped paths run.
    layer.stats.showMeanLine = maker.below(4) != 0;
    layer.stats.showMedianLine = maker.below(4) != 0;
    SCOPED_TRACE("round " + std::to_string(round) + ", kind " + std::to_string(kind) + ", " +
                 std::to_string(data.size()) + " values, " + std::to_string(binCount) + " bins");
    expectPlainResultOn(layer, data, maker.below(3) == 0, maker, GetParam());
  }
}

// With a record of column facts the range is recorded after the column's first pass and taken
// from the record by the next reader of the same elements: a range recorded beforehand (here a
// wider one than the values have) decides the edges, and nothing else changes.
TEST(PrecomputeHistogramTest, TakesTheRangeFromTheRequestsColumnFacts) {
  const std::vector<double> values{1, 2, 2, 3, 10};
  const BoundDataset dataset{5, {numbers(values)}};
  ColumnFacts facts;
  const HistogramBins first =
      precomputeHistogram(layerSpec(3), HistogramBinding{}, dataset, kLayer, facts);
  // After the first call the record holds the column's range, 1 to 10.
  ASSERT_NE(facts.range(dataset.columns[0]), nullptr);
  EXPECT_EQ(facts.range(dataset.columns[0])->min, 1);
  EXPECT_EQ(facts.range(dataset.columns[0])->max, 10);
  EXPECT_EQ(first.edges, (std::vector<double>{1, 4, 7, 10}));

  ColumnFacts wider;
  // A recorded range of -2 to 10 gives width 4 and edges -2, 2, 6, 10. The values 1 | 2, 2, 3 | 10
  // then count as 1, 3, 1. Mean and median still come from the values.
  wider.recordRange(dataset.columns[0], ColumnRange{-2, 10});
  const HistogramBins taken =
      precomputeHistogram(layerSpec(3), HistogramBinding{}, dataset, kLayer, wider);
  EXPECT_EQ(taken.edges, (std::vector<double>{-2, 2, 6, 10}));
  EXPECT_EQ(onlyGroup(taken), (std::vector<double>{1, 3, 1}));
  EXPECT_EQ(taken.mean, 3.6);
  EXPECT_EQ(taken.median, 2);

  // A column that is not finite is refused and leaves nothing in the record.
  const std::vector<double> bad{1, std::numeric_limits<double>::quiet_NaN()};
  const BoundDataset badDataset{2, {numbers(bad)}};
  ColumnFacts none;
  EXPECT_THROW_MSG(
      precomputeHistogram(layerSpec(3), HistogramBinding{}, badDataset, kLayer, none),
      std::runtime_error,
      "resolvePlotIR: non-finite numeric value at '" + kLayer + ".mapping.data.field'");
  // The throw happens before anything is recorded, so the record holds no range for the column.
  EXPECT_EQ(none.range(badDataset.columns[0]), nullptr);
}

template <typename T>
DataView typedView(const std::vector<T>& values) {
  return testing::columnView(values, DataCategory::Number);
}

TEST_P(PrecomputeHistogramInstance, FastPassesReadEveryNumericElementTypeAsThePlainRules) {
  SKIP_UNLESS_VECTOR_WIDTH_RUNS(GetParam());
  ColumnMaker maker(42);
  for (int round = 0; round < 60; ++round) {
    // Three kinds, up to 2000 rows and 7 bins. The same source is converted into four element
    // types.
    const std::vector<double> source = maker.column(static_cast<std::size_t>(round) % 3,
                                                    maker.size(2000), 7);
    const std::vector<float> floats(source.begin(), source.end());
    std::vector<int> ints;
    // Multiplying by 7 spreads the values across more integers. The clamp keeps the conversion
    // within int's range, where the cast is defined.
    for (const double v : source) ints.push_back(static_cast<int>(std::clamp(v * 7, -2e9, 2e9)));
    std::vector<long double> longDoubles(source.begin(), source.end());
    std::vector<unsigned char> bytes;
    // Clamped first: a double beyond a type's range has no value of that type.
    for (const double v : source) {
      // Negative values are folded to their magnitude and capped at 255 so they fit an unsigned
      // char.
      bytes.push_back(static_cast<unsigned char>(std::min(std::abs(v), 255.0)));
    }
    for (const DataView& view :
         {typedView(floats), typedView(ints), typedView(longDoubles), typedView(bytes)}) {
      const BoundDataset dataset{static_cast<std::uint32_t>(source.size()), {view}};
      expectPlainResult(layerSpec(7), HistogramBinding{}, dataset, GetParam());
    }
  }
}

// A value that is not finite anywhere in the column gives the column reader's error, before any
// fault of the colour mapping; in every block, the last one included.
TEST(PrecomputeHistogramTest, NonFiniteValuesAnywhereAreRefusedFirst) {
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  // Three full blocks and 17 rows more, so the last block is partial.
  const std::size_t rows = 3 * NumericColumnReader::kBlockRows + 17;
  // The bad value is placed at the first row, the second row, the last row of block 0, the first
  // row of block 1 and the very last row.
  for (const std::size_t at : {std::size_t{0}, std::size_t{1}, NumericColumnReader::kBlockRows - 1,
                               NumericColumnReader::kBlockRows, rows - 1}) {
    for (const double value : bad) {
      std::vector<double> data(rows, 1.0);
      data[at] = value;
      // Every row would also fail the colour mapping, so the expected message shows that the
      // numeric reader reports its fault first.
      std::vector<std::string> colors(rows, "z");  // matches no category
      HistogramLayerSpec layer = layerSpec(4);
      layer.mapping.colorMapping.categories = {"a"};
      layer.mapping.colorMapping.values = {"#000000"};
      const BoundDataset dataset{static_cast<std::uint32_t>(rows),
                                 {numbers(data), strings(colors)}};
      EXPECT_THROW_MSG(
          freshHistogram(layer, HistogramBinding{0, 0, HistogramAxis::X, 1}, dataset),
          std::runtime_error,
          "resolvePlotIR: non-finite numeric value at '" + kLayer + ".mapping.data.field'");
    }
  }
  // A float column's infinity must be refused as well, after conversion to the working value.
  const std::vector<float> floats{1.0f, std::numeric_limits<float>::infinity()};
  EXPECT_THROW_MSG(freshHistogram(layerSpec(2), HistogramBinding{},
                                       BoundDataset{2, {typedView(floats)}}),
                   std::runtime_error,
                   "resolvePlotIR: non-finite numeric value at '" + kLayer +
                       ".mapping.data.field'");
}

}  // namespace
}  // namespace quorvane
