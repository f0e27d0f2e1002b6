#pragma once

// The histogram's rules written out the plain way, as the oracle of its fast passes, and columns
// of every shape that could trip those passes; for the tests of the histogram's stages.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "column_views.h"
#include "common/vector_width.h"
#include "resolve/categories.h"
#include "resolve/column_access.h"
#include "resolve/histogram_bins.h"
#include "test_support.h"

namespace quorvane::testing {

inline const std::string kLayer = "panels[1].layers[2]";

inline DataView numbers(const std::vector<double>& values) {
  return columnView(values, DataCategory::Number);
}

inline DataView strings(const std::vector<std::string>& values) {
  return columnView(values, DataCategory::String);
}

// A layer that shows both statistic lines, so that its mean and median are computed.
inline HistogramLayerSpec layerSpec(std::uint32_t binCount,
                                    HistogramValueMode mode = HistogramValueMode::Count) {
  HistogramLayerSpec layer;
  layer.config.binCount = binCount;
  layer.config.valueMode = mode;
  layer.stats.showMeanLine = true;
  layer.stats.showMedianLine = true;
  return layer;
}

// precomputeHistogram for the layer at kLayer, with a record of column facts of its own, as the
// first layer of a request has it.
inline HistogramBins freshHistogram(const HistogramLayerSpec& layer,
                                    const HistogramBinding& binding, const BoundDataset& dataset,
                                    VectorWidth width = widestVectorWidth()) {
  ColumnFacts facts;
  return precomputeHistogram(layer, binding, dataset, kLayer, facts, width);
}

// A histogram over `values`, without colour groups.
inline HistogramBins binsOf(const std::vector<double>& values, std::uint32_t binCount,
                            HistogramValueMode mode = HistogramValueMode::Count) {
  const BoundDataset dataset{static_cast<std::uint32_t>(values.size()), {numbers(values)}};
  return freshHistogram(layerSpec(binCount, mode), HistogramBinding{}, dataset);
}

// The plain bin of a value among `binCount` equal bins from lo to hi: its position among the bins
// floored, an inner edge in the bin above, the maximum and a position that rounds up to the bin
// count in the last bin. With each bin cut into `parts`, the part: the position times the parts,
// floored.
inline std::size_t plainBinOf(double v, double lo, double hi, std::size_t binCount,
                              std::size_t parts = 1) {
  const std::size_t last = binCount * parts - 1;
  if (v <= lo) return 0;
  if (v >= hi) return last;
  const double b = static_cast<double>(binCount);
  const double at = (v - lo) / (hi - lo) * b;
  if (!(std::floor(at) < b)) return last;
  return static_cast<std::size_t>(std::floor(at * static_cast<double>(parts)));
}

// The binning rules written out the plain way, as the oracle of the fast passes: the values
// copied, summed in row order, their range found by comparing them in row order, every value
// binned by the formula, and the median selected on a copy of all values. Faults only where the
// comparisons below provoke them (values that are not finite, bins too narrow for a density).
inline HistogramBins plainHistogram(const HistogramLayerSpec& layer,
                                    const HistogramBinding& binding,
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
    counts[static_cast<std::size_t>(rowGroup[row])][plainBinOf(values[row], lo, hi, binCount)] += 1;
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

// The fast bins, with the instances of `width`, equal the plain ones in every bit, or both fail
// with the same text.
inline void expectPlainResult(const HistogramLayerSpec& layer, const HistogramBinding& binding,
                              const BoundDataset& dataset,
                              VectorWidth width = widestVectorWidth()) {
  expectFastEqualsPlain<std::runtime_error>(
      [&] { return plainHistogram(layer, binding, dataset); },
      [&] { return freshHistogram(layer, binding, dataset, width); },
      [](const HistogramBins& fast, const HistogramBins& plain) {
        EXPECT_EQ(bitsOf(fast.edges), bitsOf(plain.edges));
        EXPECT_EQ(bitsOf(fast.mean), bitsOf(plain.mean)) << fast.mean << " " << plain.mean;
        EXPECT_EQ(bitsOf(fast.median), bitsOf(plain.median))
            << fast.median << " " << plain.median;
        EXPECT_EQ(fast.hasStats, plain.hasStats);
        EXPECT_EQ(bitsOf(fast.maxBinValue), bitsOf(plain.maxBinValue));
        ASSERT_EQ(fast.groups.size(), plain.groups.size());
        for (std::size_t g = 0; g < fast.groups.size(); ++g) {
          EXPECT_EQ(fast.groups[g].categoryIndex, plain.groups[g].categoryIndex);
          EXPECT_EQ(bitsOf(fast.groups[g].binValues), bitsOf(plain.groups[g].binValues)) << g;
        }
      });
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

inline constexpr std::size_t kColumnKinds = 8;

// expectPlainResult on `data`, optionally with colour groups "a", "b" and "c" drawn at random
// for its rows.
inline void expectPlainResultOn(HistogramLayerSpec layer, const std::vector<double>& data,
                                bool grouped, ColumnMaker& maker,
                                VectorWidth width = widestVectorWidth()) {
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
  expectPlainResult(layer, binding, dataset, width);
}

}  // namespace quorvane::testing
