#include "resolve/histogram_bins.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "test_support.h"

namespace quorvane {
namespace {

const std::string kLayer = "panels[1].layers[2]";

DataView numbers(const std::vector<double>& values) {
  return DataView{values.data(), values.size(), sizeof(double), &typeid(double),
                  DataCategory::Number};
}

DataView strings(const std::vector<std::string>& values) {
  return DataView{values.data(), values.size(), sizeof(std::string), &typeid(std::string),
                  DataCategory::String};
}

HistogramLayerSpec layerSpec(std::uint32_t binCount,
                             HistogramValueMode mode = HistogramValueMode::Count) {
  HistogramLayerSpec layer;
  layer.config.binCount = binCount;
  layer.config.valueMode = mode;
  return layer;
}

// A histogram over `values`, without colour groups.
HistogramBins binsOf(const std::vector<double>& values, std::uint32_t binCount,
                     HistogramValueMode mode = HistogramValueMode::Count) {
  const BoundDataset dataset{static_cast<std::uint32_t>(values.size()), {numbers(values)}};
  return precomputeHistogram(layerSpec(binCount, mode), HistogramBinding{}, dataset, kLayer);
}

std::vector<double> onlyGroup(const HistogramBins& bins) {
  EXPECT_EQ(bins.groups.size(), 1u);
  if (bins.groups.empty()) return {};
  EXPECT_EQ(bins.groups[0].categoryIndex, -1);
  return bins.groups[0].binValues;
}

const std::vector<double> kWorked{1, 2, 2, 3, 10};

TEST(PrecomputeHistogramTest, WorkedExampleEdgesAndStatistics) {
  const HistogramBins bins = binsOf(kWorked, 3);
  EXPECT_EQ(bins.edges, (std::vector<double>{1, 4, 7, 10}));
  EXPECT_EQ(bins.mean, 3.6);
  EXPECT_EQ(bins.median, 2.0);
  EXPECT_TRUE(bins.hasStats);
  EXPECT_EQ(onlyGroup(bins), (std::vector<double>{4, 0, 1}));
  EXPECT_EQ(bins.maxBinValue, 4.0);
}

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
  EXPECT_EQ(onlyGroup(binsOf(zeroToTen, 2)), (std::vector<double>{5, 6}));
  EXPECT_EQ(onlyGroup(binsOf(zeroToTen, 5)), (std::vector<double>{2, 2, 2, 2, 3}));
  // A value just below the maximum whose bin position rounds up to the bin count lands in the
  // last bin, not past it.
  const double lo = -7.312715117751976;
  const double hi = 1.1617748178834137;
  const double justBelow = std::nextafter(hi, lo);
  ASSERT_GE(std::floor((justBelow - lo) / (hi - lo) * 3.0), 3.0);
  EXPECT_EQ(onlyGroup(binsOf({lo, justBelow, hi}, 3)), (std::vector<double>{1, 0, 2}));
}

TEST(PrecomputeHistogramTest, Median) {
  struct Case {
    std::vector<double> values;
    double median;
  };
  const Case cases[] = {
      {{4, 1, 3, 2}, 2.5},
      {{9, -1, 5}, 5},
      {{7}, 7},
      {{10, 10, 1, 1, 1, 2}, 1.5},
      {{3, 8}, 5.5},
      {{-2, -8, -4, -6, 100, -100, 0}, -4},
  };
  for (const Case& c : cases) EXPECT_EQ(binsOf(c.values, 4).median, c.median);
}

TEST(PrecomputeHistogramTest, EqualValuesWidenTheRange) {
  struct Case {
    std::vector<double> values;
    std::vector<double> edges;
    std::vector<double> counts;
  };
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
  layer.mapping.colorMapping.type = "contiguous";  // not examined without values
  const BoundDataset dataset{0, {numbers(none), strings(noColors)}};
  const HistogramBins bins = precomputeHistogram(layer, HistogramBinding{0, 0, HistogramAxis::X, 1},
                                                 dataset, kLayer);
  EXPECT_EQ(bins.edges, (std::vector<double>(5, 0.0)));
  EXPECT_TRUE(bins.groups.empty());
  EXPECT_FALSE(bins.hasStats);
  EXPECT_EQ(bins.mean, 0.0);
  EXPECT_EQ(bins.median, 0.0);
  EXPECT_EQ(bins.maxBinValue, 0.0);
}

TEST(PrecomputeHistogramTest, IntegerColumnsAreBinnedAsDoubles) {
  const std::vector<int> values{1, 2, 2, 3, 10};
  const BoundDataset dataset{
      5, {DataView{values.data(), 5, 4, &typeid(int), DataCategory::Number}}};
  const HistogramBins bins =
      precomputeHistogram(layerSpec(3), HistogramBinding{}, dataset, kLayer);
  EXPECT_EQ(onlyGroup(bins), (std::vector<double>{4, 0, 1}));
}

// Colour groups: the data and a category column of the same rows.
struct Grouped {
  std::vector<double> data;
  std::vector<std::string> colors;
  HistogramLayerSpec layer;
  BoundDataset dataset;

  Grouped(std::vector<double> values, std::vector<std::string> categories,
          std::vector<std::string> rowColors, HistogramValueMode mode, std::uint32_t binCount)
      : data(std::move(values)), colors(std::move(rowColors)), layer(layerSpec(binCount, mode)) {
    layer.mapping.colorMapping.categories = std::move(categories);
    layer.mapping.colorMapping.values.assign(layer.mapping.colorMapping.categories.size(),
                                             "#000000");
    dataset = BoundDataset{static_cast<std::uint32_t>(data.size()),
                           {numbers(data), strings(colors)}};
  }
  HistogramBins bins() const {
    return precomputeHistogram(layer, HistogramBinding{0, 0, HistogramAxis::X, 1}, dataset,
                               kLayer);
  }
};

TEST(PrecomputeHistogramTest, ColourGroupsFollowTheCategoriesEvenWhenEmpty) {
  const Grouped grouped({1, 2, 3, 4, 5, 6}, {"a", "b", "c"}, {"a", "c", "a", "a", "c", "c"},
                        HistogramValueMode::Count, 2);
  const HistogramBins bins = grouped.bins();
  ASSERT_EQ(bins.groups.size(), 3u);
  const std::vector<std::vector<double>> expected{{2, 1}, {0, 0}, {1, 2}};
  for (std::size_t g = 0; g < 3; ++g) {
    EXPECT_EQ(bins.groups[g].categoryIndex, static_cast<std::int32_t>(g));
    EXPECT_EQ(bins.groups[g].binValues, expected[g]);
  }
  EXPECT_EQ(bins.maxBinValue, 2.0);
  EXPECT_EQ(bins.edges, (std::vector<double>{1, 3.5, 6}));
  EXPECT_EQ(bins.mean, 3.5);
}

TEST(PrecomputeHistogramTest, NormalisedGroupsShareTheWholeCount) {
  const Grouped normalized({1, 2, 3, 4}, {"a", "b"}, {"a", "b", "b", "b"},
                           HistogramValueMode::Normalized, 2);
  const HistogramBins bins = normalized.bins();
  ASSERT_EQ(bins.groups.size(), 2u);
  EXPECT_EQ(bins.groups[0].binValues, (std::vector<double>{0.25, 0}));
  EXPECT_EQ(bins.groups[1].binValues, (std::vector<double>{0.25, 0.5}));

  const Grouped cumulative({1, 2, 3, 4}, {"a", "b"}, {"a", "b", "b", "b"},
                           HistogramValueMode::CumulativeCount, 2);
  const HistogramBins sums = cumulative.bins();
  EXPECT_EQ(sums.groups[0].binValues, (std::vector<double>{1, 1}));
  EXPECT_EQ(sums.groups[1].binValues, (std::vector<double>{1, 3}));
  EXPECT_EQ(sums.maxBinValue, 3.0);
}

TEST(PrecomputeHistogramTest, ColourMappingTypeAcceptsEmptyAndBinsInAnyCase) {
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
      {"bin count",
       [](Grouped& g, HistogramBinding&) {
         g.layer.config.binCount = 0;
         g.layer.mapping.colorMapping.type = "log";
       },
       "resolvePlotIR: histogram binCount must be > 0 at '" + kLayer + ".config.binCount'"},
      {"data column kind",
       [](Grouped& g, HistogramBinding&) {
         g.dataset.columns[0].category = DataCategory::String;
         g.layer.mapping.colorMapping.type = "log";
       },
       "resolvePlotIR: expected numeric field at '" + kLayer + ".mapping.data.field'"},
      {"non-finite value",
       [](Grouped& g, HistogramBinding&) {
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
         g.layer.mapping.colorMapping.values.pop_back();
       },
       "resolvePlotIR: histogram color mapping type must be 'bins' at '" + colorPath + ".type'"},
      {"categories against values",
       [](Grouped& g, HistogramBinding&) {
         g.layer.mapping.colorMapping.values.pop_back();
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
    Grouped grouped({1, 2, 3}, {"a", "b", "c"}, {"a", "b", "c"}, HistogramValueMode::Count, 3);
    HistogramBinding binding{0, 0, HistogramAxis::X, 1};
    c.spoil(grouped, binding);
    SCOPED_TRACE(c.name);
    EXPECT_THROW_MSG(precomputeHistogram(grouped.layer, binding, grouped.dataset, kLayer),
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

}  // namespace
}  // namespace quorvane
