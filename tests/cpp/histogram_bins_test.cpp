#include "resolve/histogram_bins.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "column_views.h"
#include "resolve/categories.h"
#include "resolve/column_access.h"
#include "test_support.h"

namespace quorvane {
namespace {

using quorvane::testing::bitsOf;

const std::string kLayer = "panels[1].layers[2]";

DataView numbers(const std::vector<double>& values) {
  return testing::columnView(values, DataCategory::Number);
}

DataView strings(const std::vector<std::string>& values) {
  return testing::columnView(values, DataCategory::String);
}

// A layer that shows both statistic lines, so that its mean and median are computed.
HistogramLayerSpec layerSpec(std::uint32_t binCount,
                             HistogramValueMode mode = HistogramValueMode::Count) {
  HistogramLayerSpec layer;
  layer.config.binCount = binCount;
  layer.config.valueMode = mode;
  layer.stats.showMeanLine = true;
  layer.stats.showMedianLine = true;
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

// The mean and the median are those of the lines the layer shows; the bins never depend on them.
TEST(PrecomputeHistogramTest, StatisticsOnlyForTheLinesShown) {
  const BoundDataset dataset{static_cast<std::uint32_t>(kWorked.size()), {numbers(kWorked)}};
  const struct {
    bool mean, median;
    double expectedMean, expectedMedian;
  } cases[] = {{true, true, 3.6, 2.0}, {true, false, 3.6, 0.0}, {false, true, 0.0, 2.0},
               {false, false, 0.0, 0.0}};
  for (const auto& c : cases) {
    HistogramLayerSpec layer = layerSpec(3);
    layer.stats.showMeanLine = c.mean;
    layer.stats.showMedianLine = c.median;
    const HistogramBins bins = precomputeHistogram(layer, HistogramBinding{}, dataset, kLayer);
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
      5, {testing::columnView(values, DataCategory::Number)}};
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

// The binning rules written out the plain way, as the oracle of the fast passes: the values
// copied, summed in row order, their range found by comparing them in row order, every value
// binned by the formula, and the median selected on a copy of all values. Faults only where the
// comparisons below provoke them (values that are not finite, bins too narrow for a density).
HistogramBins plainHistogram(const HistogramLayerSpec& layer, const HistogramBinding& binding,
                             const BoundDataset& dataset) {
  const DataView& column = dataset.columns[binding.data];
  const std::string dataPath = kLayer + ".mapping.data.field";
  std::vector<double> values = collectNumericValues(column, dataPath);
  const std::size_t binCount = layer.config.binCount;
  HistogramBins bins;
  bins.edges.assign(binCount + 1, 0.0);
  if (values.empty()) return bins;

  double sum = 0;
  for (const double v : values) sum += v;
  const double n = static_cast<double>(values.size());
  if (layer.stats.showMeanLine) bins.mean = sum / n;
  bins.hasStats = true;

  // Compared in row order: of values that compare equal (-0 and 0), the first one stands.
  double lo = values[0];
  double hi = values[0];
  for (const double v : values) {
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  if (lo == hi) {
    const double half = std::max(1.0, std::abs(lo)) * 0.5;
    lo -= half;
    hi += half;
  }
  const double b = static_cast<double>(binCount);
  for (std::size_t k = 0; k <= binCount; ++k) {
    bins.edges[k] = (static_cast<double>(k) / b) * (hi - lo) + lo;
  }

  std::vector<std::int32_t> rowGroup(values.size(), 0);
  std::size_t groupCount = 1;
  if (binding.color) {
    rowGroup = mapBinCategories(dataset.columns[*binding.color],
                                layer.mapping.colorMapping.categories,
                                kLayer + ".mapping.color.colorMapping-histogram");
    groupCount = layer.mapping.colorMapping.categories.size();
  }
  std::vector<std::vector<double>> counts(groupCount, std::vector<double>(binCount, 0.0));
  for (std::size_t row = 0; row < values.size(); ++row) {
    const double v = values[row];
    std::size_t bin = 0;
    if (v <= lo) {
      bin = 0;
    } else if (v >= hi) {
      bin = binCount - 1;
    } else {
      const double at = std::floor((v - lo) / (hi - lo) * b);
      bin = at < b ? static_cast<std::size_t>(at) : binCount - 1;
    }
    counts[static_cast<std::size_t>(rowGroup[row])][bin] += 1;
  }
  for (std::size_t g = 0; g < groupCount; ++g) {
    HistogramGroup group{binding.color ? static_cast<std::int32_t>(g) : -1,
                         std::vector<double>(binCount, 0.0)};
    double running = 0;
    for (std::size_t k = 0; k < binCount; ++k) {
      const double count = counts[g][k];
      double value = count;
      switch (layer.config.valueMode) {
        case HistogramValueMode::Count:
          break;
        case HistogramValueMode::Normalized:
          value = count / n;
          break;
        case HistogramValueMode::Density: {
          const double width = bins.edges[k + 1] - bins.edges[k];
          if (!(width > 0)) {
            throw std::runtime_error(
                "resolvePlotIR: histogram density requires positive bin widths at '" + kLayer +
                "'");
          }
          value = count / (width * n);
          break;
        }
        case HistogramValueMode::CumulativeCount:
          value = running += count;
          break;
        case HistogramValueMode::CumulativeNormalized:
          value = running += count / n;
          break;
      }
      group.binValues[k] = value;
      bins.maxBinValue = std::max(bins.maxBinValue, value);
    }
    bins.groups.push_back(std::move(group));
  }

  if (!layer.stats.showMedianLine) return bins;
  const std::size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + middle, values.end());
  if (values.size() % 2 == 1) {
    bins.median = values[middle];
  } else {
    bins.median = (*std::max_element(values.begin(), values.begin() + middle) + values[middle]) *
                  0.5;
  }
  return bins;
}


// The fast bins equal the plain ones in every bit, or both fail with the same text.
void expectPlainResult(const HistogramLayerSpec& layer, const HistogramBinding& binding,
                       const BoundDataset& dataset) {
  std::string plainFault;
  HistogramBins plain;
  try {
    plain = plainHistogram(layer, binding, dataset);
  } catch (const std::runtime_error& error) {
    plainFault = error.what();
  }
  if (!plainFault.empty()) {
    EXPECT_THROW_MSG(precomputeHistogram(layer, binding, dataset, kLayer), std::runtime_error,
                     plainFault);
    return;
  }
  const HistogramBins fast = precomputeHistogram(layer, binding, dataset, kLayer);
  EXPECT_EQ(bitsOf(fast.edges), bitsOf(plain.edges));
  EXPECT_EQ(bitsOf(fast.mean), bitsOf(plain.mean)) << fast.mean << " " << plain.mean;
  EXPECT_EQ(bitsOf(fast.median), bitsOf(plain.median)) << fast.median << " " << plain.median;
  EXPECT_EQ(fast.hasStats, plain.hasStats);
  EXPECT_EQ(bitsOf(fast.maxBinValue), bitsOf(plain.maxBinValue));
  ASSERT_EQ(fast.groups.size(), plain.groups.size());
  for (std::size_t g = 0; g < fast.groups.size(); ++g) {
    EXPECT_EQ(fast.groups[g].categoryIndex, plain.groups[g].categoryIndex);
    EXPECT_EQ(bitsOf(fast.groups[g].binValues), bitsOf(plain.groups[g].binValues)) << g;
  }
}

// Columns of every shape that could trip the fast passes. Reproducible: one fixed seed.
class ColumnMaker {
 public:
  explicit ColumnMaker(std::uint64_t seed) : random_(seed) {}

  std::size_t below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
  double unit() { return static_cast<double>(random_() >> 11) * 0x1p-53; }
  double between(double a, double b) { return a + unit() * (b - a); }

  // A size with the small ones often: 0, 1, 2 and 3 rows, then up to `most`.
  std::size_t size(std::size_t most) {
    const std::size_t pick = below(10);
    return pick < 4 ? pick : 4 + below(most - 3);
  }

  std::vector<double> column(std::size_t kind, std::size_t rows, std::size_t binCount) {
    std::vector<double> values(rows);
    const double lo = between(-1000, 1000);
    const double hi = lo + std::ldexp(unit() + 0.01, static_cast<int>(below(40)) - 20);
    switch (kind) {
      case 0:  // spread evenly
        for (double& v : values) v = between(lo, hi);
        break;
      case 1:  // few distinct small integers, zeros of both signs among them
        for (double& v : values) {
          v = static_cast<double>(static_cast<int>(below(7)) - 3);
          if (v == 0 && below(2) == 0) v = -0.0;
        }
        break;
      case 2: {  // on the bin edges of lo .. hi and their neighbours, with lo and hi themselves
        const double b = static_cast<double>(binCount);
        for (double& v : values) {
          const double edge = (static_cast<double>(below(binCount + 1)) / b) * (hi - lo) + lo;
          const std::size_t side = below(3);
          v = side == 0 ? edge : std::nextafter(edge, side == 1 ? lo - 1 : hi + 1);
          v = std::clamp(v, lo, hi);
        }
        if (rows >= 2) {
          values[below(rows)] = lo;
          values[below(rows)] = hi;
        }
        break;
      }
      case 3: {  // one value throughout
        const double constants[] = {0.0, -0.0, 3.0, -4.0, 1e308, -1e308, 5e-324, 1e-300, 0.25};
        const double c = constants[below(std::size(constants))];
        std::fill(values.begin(), values.end(), c);
        break;
      }
      case 4: {  // zeros of both signs, alone or with a few other values
        const bool others = below(2) == 0;
        for (double& v : values) {
          v = below(2) == 0 ? -0.0 : 0.0;
          if (others && below(4) == 0) v = between(-5, 5);
        }
        break;
      }
      case 5: {  // the largest and the smallest magnitudes: spans that overflow or underflow
        const double extremes[] = {std::numeric_limits<double>::max(),
                                   -std::numeric_limits<double>::max(), 1e308, -1e308,
                                   5e-324, -5e-324, 1e-310, 0.0, -0.0, 1.0};
        for (double& v : values) v = extremes[below(std::size(extremes))];
        break;
      }
      case 6:  // crowded towards one end, with far outliers: the middle bins hold most values
        for (double& v : values) {
          const double u = unit();
          v = below(50) == 0 ? between(1e6, 1e7) : lo + std::pow(u, 12) * (hi - lo);
        }
        break;
      default:  // tiny values only
        for (double& v : values) {
          v = std::ldexp(between(-1, 1), -1070 + static_cast<int>(below(40)));
        }
        break;
    }
    return values;
  }

 private:
  std::mt19937_64 random_;
};

// expectPlainResult on `data`, optionally with colour groups "a", "b" and "c" drawn at random
// for its rows.
void expectPlainResultOn(HistogramLayerSpec layer, const std::vector<double>& data, bool grouped,
                         ColumnMaker& maker) {
  std::vector<std::string> colors(data.size());
  HistogramBinding binding;
  if (grouped) {
    layer.mapping.colorMapping.categories = {"a", "b", "c"};
    layer.mapping.colorMapping.values = {"#000000", "#ffffff", "#ff0000"};
    for (std::string& color : colors) {
      color = std::string(1, static_cast<char>('a' + maker.below(3)));
    }
    binding.color = 1;
  }
  const BoundDataset dataset{static_cast<std::uint32_t>(data.size()),
                             {numbers(data), strings(colors)}};
  expectPlainResult(layer, binding, dataset);
}

constexpr std::size_t kColumnKinds = 8;

TEST(PrecomputeHistogramTest, FastPassesGiveThePlainBinsAndStatistics) {
  ColumnMaker maker(0x5eed);
  const HistogramValueMode modes[] = {
      HistogramValueMode::Count, HistogramValueMode::Normalized, HistogramValueMode::Density,
      HistogramValueMode::CumulativeCount, HistogramValueMode::CumulativeNormalized};
  const std::uint32_t binCounts[] = {1, 2, 3, 5, 7, 20, 50, 1000};
  for (int round = 0; round < 1200; ++round) {
    const std::size_t kind = static_cast<std::size_t>(round) % kColumnKinds;
    const std::uint32_t binCount = binCounts[maker.below(std::size(binCounts))];
    const std::vector<double> data = maker.column(kind, maker.size(600), binCount);
    HistogramLayerSpec layer = layerSpec(binCount, modes[maker.below(std::size(modes))]);
    layer.stats.showMeanLine = maker.below(4) != 0;
    layer.stats.showMedianLine = maker.below(4) != 0;
    SCOPED_TRACE("round " + std::to_string(round) + ", kind " + std::to_string(kind) + ", " +
                 std::to_string(data.size()) + " values, " + std::to_string(binCount) + " bins");
    expectPlainResultOn(layer, data, maker.below(3) == 0, maker);
  }
}

// Columns large enough that the middle bins are split again before anything is gathered.
TEST(PrecomputeHistogramTest, MedianOfCrowdedColumnsIsThePlainMedian) {
  ColumnMaker maker(0xc0ffee);
  for (int round = 0; round < 24; ++round) {
    const std::uint32_t binCount = round % 3 == 0 ? 1 : round % 3 == 1 ? 2 : 20;
    const std::size_t rows = 20000 + maker.below(20000);
    std::vector<double> data = maker.column(round % 2 == 0 ? 6 : 1, rows, binCount);
    if (round % 4 == 3) {
      // Crowded into a range a millionth of the span, then ties inside it.
      for (double& v : data) v = v < 1e6 ? std::round(v * 1e-6 * 64) / 64 : v;
    }
    const BoundDataset dataset{static_cast<std::uint32_t>(data.size()), {numbers(data)}};
    SCOPED_TRACE("round " + std::to_string(round));
    expectPlainResult(layerSpec(binCount), HistogramBinding{}, dataset);
  }
}

// Where the middle ranks are zeros of both signs, which zero the plain selection returns depends
// on how it moves the elements; the fast median must still be that same zero.
TEST(PrecomputeHistogramTest, MedianKeepsTheSignOfZeroThatThePlainSelectionGives) {
  const std::vector<std::vector<double>> columns = {
      {-0.0},
      {-0.0, -0.0},
      {0.0, -0.0},
      {-0.0, 0.0},
      {-0.0, 0.0, -0.0},
      {0.0, -0.0, 0.0, -0.0, 1},
      {-1, -0.0, 0.0, 2},
      {-0.0, 5, -0.0, 0.0, 7, -3},
      {-0.0, -0.0, -0.0, 4},
      {3, -0.0, 0.0, -0.0, -0.0, 0.0, 0.0, -2, -0.0},
  };
  for (const std::vector<double>& column : columns) {
    for (const std::uint32_t binCount : {1u, 2u, 5u}) {
      const BoundDataset dataset{static_cast<std::uint32_t>(column.size()), {numbers(column)}};
      expectPlainResult(layerSpec(binCount), HistogramBinding{}, dataset);
    }
  }
  // The sign survives where only one zero occurs.
  EXPECT_TRUE(std::signbit(binsOf({-0.0, -0.0, -0.0}, 3).median));
  EXPECT_TRUE(std::signbit(binsOf({-0.0, -0.0, 1, -1}, 3).median));
  EXPECT_FALSE(std::signbit(binsOf({0.0, 0.0, 1, -1}, 3).median));
}

// Columns long enough that the counting pass gathers the values where a sample of the rows puts
// the middle ranks: every kind of column, bin counts on both sides of where the bins stop being
// cut into parts, with and without colour groups.
TEST(PrecomputeHistogramTest, MedianOfLongColumnsIsThePlainMedian) {
  ColumnMaker maker(0xb16);
  const std::uint32_t binCounts[] = {1, 2, 40, 50, 64, 65, 127, 1024, 1025, 5000};
  for (int round = 0; round < 12; ++round) {
    const std::size_t kind = static_cast<std::size_t>(round) % kColumnKinds;
    const std::uint32_t binCount = binCounts[maker.below(std::size(binCounts))];
    const std::size_t rows = (std::size_t{1} << 21) + maker.below(100000);
    std::vector<double> data = maker.column(kind, rows, binCount);
    if (round == 8) std::sort(data.begin(), data.end());
    if (round == 9) std::sort(data.rbegin(), data.rend());
    HistogramLayerSpec layer = layerSpec(binCount);
    layer.stats.showMeanLine = round % 4 != 1;
    layer.stats.showMedianLine = round % 4 != 2;
    SCOPED_TRACE("round " + std::to_string(round) + ", kind " + std::to_string(kind) + ", " +
                 std::to_string(rows) + " values, " + std::to_string(binCount) + " bins");
    expectPlainResultOn(layer, data, round % 3 == 0, maker);
  }
}

// Columns whose evenly spaced rows mislead: those rows hold values far from the middle of the
// others, or spread thinly where the other rows crowd into the few parts the sample points to.
// The median must come out as the plain one all the same.
TEST(PrecomputeHistogramTest, MedianIsThePlainOneWhereEvenlySpacedRowsMislead) {
  ColumnMaker maker(0x5a3);
  for (int round = 0; round < 8; ++round) {
    const std::size_t rows = std::size_t{16384} * (128 + maker.below(8)) + maker.below(16384);
    const std::size_t stride = rows / 16384;
    std::vector<double> data(rows);
    for (double& v : data) v = maker.between(-1, 1);
    for (std::size_t i = 0; i < rows; i += stride) {
      switch (round % 4) {
        case 0:  // the spaced rows far above the rest
          data[i] = maker.between(900, 1000);
          break;
        case 1:  // far below
          data[i] = maker.between(-1000, -900);
          break;
        default:  // spread over the whole range, while the rest crowd at one value
          data[i] = maker.between(-1000, 1000);
          break;
      }
    }
    if (round % 4 == 3) {
      for (std::size_t i = 0; i < rows; ++i) {
        if (i % stride != 0) data[i] = 0.5;
      }
    } else if (round % 4 == 2) {
      for (std::size_t i = 0; i < rows; ++i) {
        if (i % stride != 0) data[i] = maker.between(0.25, 0.25 + 1e-9);
      }
    }
    const std::uint32_t binCount = round < 4 ? 3 : 50;
    const BoundDataset dataset{static_cast<std::uint32_t>(data.size()), {numbers(data)}};
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(binCount) + " bins");
    expectPlainResult(layerSpec(binCount), HistogramBinding{}, dataset);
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
      precomputeHistogram(layerSpec(3), HistogramBinding{}, dataset, kLayer, &facts);
  ASSERT_NE(facts.range(dataset.columns[0]), nullptr);
  EXPECT_EQ(facts.range(dataset.columns[0])->min, 1);
  EXPECT_EQ(facts.range(dataset.columns[0])->max, 10);
  EXPECT_EQ(first.edges, (std::vector<double>{1, 4, 7, 10}));

  ColumnFacts wider;
  wider.recordRange(dataset.columns[0], ColumnRange{-2, 10});
  const HistogramBins taken =
      precomputeHistogram(layerSpec(3), HistogramBinding{}, dataset, kLayer, &wider);
  EXPECT_EQ(taken.edges, (std::vector<double>{-2, 2, 6, 10}));
  EXPECT_EQ(onlyGroup(taken), (std::vector<double>{1, 3, 1}));
  EXPECT_EQ(taken.mean, 3.6);
  EXPECT_EQ(taken.median, 2);

  // A column that is not finite is refused and leaves nothing in the record.
  const std::vector<double> bad{1, std::numeric_limits<double>::quiet_NaN()};
  const BoundDataset badDataset{2, {numbers(bad)}};
  ColumnFacts none;
  EXPECT_THROW_MSG(
      precomputeHistogram(layerSpec(3), HistogramBinding{}, badDataset, kLayer, &none),
      std::runtime_error,
      "resolvePlotIR: non-finite numeric value at '" + kLayer + ".mapping.data.field'");
  EXPECT_EQ(none.range(badDataset.columns[0]), nullptr);
}

template <typename T>
DataView typedView(const std::vector<T>& values) {
  return testing::columnView(values, DataCategory::Number);
}

TEST(PrecomputeHistogramTest, FastPassesReadEveryNumericElementTypeAsThePlainRules) {
  ColumnMaker maker(42);
  for (int round = 0; round < 60; ++round) {
    const std::vector<double> source = maker.column(static_cast<std::size_t>(round) % 3,
                                                    maker.size(2000), 7);
    const std::vector<float> floats(source.begin(), source.end());
    std::vector<int> ints;
    for (const double v : source) ints.push_back(static_cast<int>(std::clamp(v * 7, -2e9, 2e9)));
    std::vector<long double> longDoubles(source.begin(), source.end());
    std::vector<unsigned char> bytes;
    // Clamped first: a double beyond a type's range has no value of that type.
    for (const double v : source) {
      bytes.push_back(static_cast<unsigned char>(std::min(std::abs(v), 255.0)));
    }
    for (const DataView& view :
         {typedView(floats), typedView(ints), typedView(longDoubles), typedView(bytes)}) {
      const BoundDataset dataset{static_cast<std::uint32_t>(source.size()), {view}};
      expectPlainResult(layerSpec(7), HistogramBinding{}, dataset);
    }
  }
}

// A value that is not finite anywhere in the column gives the column reader's error, before any
// fault of the colour mapping; in every block, the last one included.
TEST(PrecomputeHistogramTest, NonFiniteValuesAnywhereAreRefusedFirst) {
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  const std::size_t rows = 3 * NumericColumnReader::kBlockRows + 17;
  for (const std::size_t at : {std::size_t{0}, std::size_t{1}, NumericColumnReader::kBlockRows - 1,
                               NumericColumnReader::kBlockRows, rows - 1}) {
    for (const double value : bad) {
      std::vector<double> data(rows, 1.0);
      data[at] = value;
      std::vector<std::string> colors(rows, "z");  // matches no category
      HistogramLayerSpec layer = layerSpec(4);
      layer.mapping.colorMapping.categories = {"a"};
      layer.mapping.colorMapping.values = {"#000000"};
      const BoundDataset dataset{static_cast<std::uint32_t>(rows),
                                 {numbers(data), strings(colors)}};
      EXPECT_THROW_MSG(
          precomputeHistogram(layer, HistogramBinding{0, 0, HistogramAxis::X, 1}, dataset, kLayer),
          std::runtime_error,
          "resolvePlotIR: non-finite numeric value at '" + kLayer + ".mapping.data.field'");
    }
  }
  const std::vector<float> floats{1.0f, std::numeric_limits<float>::infinity()};
  EXPECT_THROW_MSG(precomputeHistogram(layerSpec(2), HistogramBinding{},
                                       BoundDataset{2, {typedView(floats)}}, kLayer),
                   std::runtime_error,
                   "resolvePlotIR: non-finite numeric value at '" + kLayer +
                       ".mapping.data.field'");
}

}  // namespace
}  // namespace quorvane
