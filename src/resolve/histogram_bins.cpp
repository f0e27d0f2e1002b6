#include "resolve/histogram_bins.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "resolve/categories.h"
#include "resolve/column_access.h"
#include "resolve/parsers.h"

namespace quorvane {
namespace {

[[noreturn]] void fail(const std::string& text) {
  throw std::runtime_error("resolvePlotIR: " + text);
}

// The middle of the values as a full sort would give it. Selecting the middle element (and, for
// an even count, the largest element below it) picks exactly the elements of the sorted order
// without paying for the sort. Reorders `values`.
double medianOf(std::vector<double>& values) {
  const std::size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + middle, values.end());
  if (values.size() % 2 == 1) return values[middle];
  const double below = *std::max_element(values.begin(), values.begin() + middle);
  return (below + values[middle]) * 0.5;
}

// The bin of v among `binCount` equal bins from lo to hi. An inner edge belongs to the bin above
// it, the maximum to the last bin.
std::size_t binOf(double v, double lo, double hi, double span, double binCount,
                  std::size_t lastBin) {
  if (v <= lo) return 0;
  if (v >= hi) return lastBin;
  // Positive here, so truncation is the floor.
  const double b = (v - lo) / span * binCount;
  return b < binCount ? static_cast<std::size_t>(b) : lastBin;
}

// Turns one group's counts into bin values by the layer's value mode; n is the number of values
// of the whole layer, over all groups.
void applyValueMode(HistogramValueMode mode, const std::uint64_t* counts,
                    const std::vector<double>& edges, double n, const std::string& layerPath,
                    std::vector<double>& binValues) {
  double running = 0;
  for (std::size_t k = 0; k < binValues.size(); ++k) {
    const double count = static_cast<double>(counts[k]);
    double value = count;
    switch (mode) {
      case HistogramValueMode::Count:
        break;
      case HistogramValueMode::Normalized:
        value = count / n;
        break;
      case HistogramValueMode::Density: {
        const double width = edges[k + 1] - edges[k];
        if (!(width > 0)) {
          fail("histogram density requires positive bin widths at '" + layerPath + "'");
        }
        value = count / (width * n);
        break;
      }
      case HistogramValueMode::CumulativeCount:
        running += count;
        value = running;
        break;
      case HistogramValueMode::CumulativeNormalized:
        running += count / n;
        value = running;
        break;
    }
    binValues[k] = value;
  }
}

}  // namespace

void checkHistogramColorMapping(const ColorMappingSpec& mapping, const std::string& layerPath) {
  const std::string type = normalizeToken(mapping.type);
  if (!type.empty() && type != "bins") {
    fail("histogram color mapping type must be 'bins' at '" + layerPath +
         ".mapping.color.colorMapping-histogram.type'");
  }
  if (mapping.categories.size() > mapping.values.size()) {
    fail("histogram color bins categories exceed values at '" + layerPath +
         ".mapping.color.colorMapping-histogram'");
  }
}

HistogramBins precomputeHistogram(const HistogramLayerSpec& layer,
                                  const HistogramBinding& binding, const BoundDataset& dataset,
                                  const std::string& layerPath) {
  // The axis-domain step checks these two before it calls; a direct caller gets the same texts
  // instead of a read past the columns or a division by a zero bin count.
  if (binding.data >= dataset.columns.size()) {
    fail("histogram data field index out of range at '" + layerPath + "'");
  }
  const std::size_t binCount = layer.config.binCount;
  if (binCount == 0) {
    fail("histogram binCount must be > 0 at '" + layerPath + ".config.binCount'");
  }

  const std::string dataPath = layerPath + ".mapping.data.field";
  const DataView& column = dataset.columns[binding.data];
  std::vector<double> values = collectNumericValues(column, dataPath);

  HistogramBins bins;
  bins.edges.assign(binCount + 1, 0.0);
  const std::size_t valueCount = values.size();
  if (valueCount == 0) return bins;

  double sum = 0;
  for (const double v : values) sum += v;
  const double n = static_cast<double>(valueCount);
  bins.mean = sum / n;
  bins.hasStats = true;

  double lo = 0;
  double hi = 0;
  numericRange(column, lo, hi, dataPath);
  if (lo == hi) {
    const double half = std::max(1.0, std::abs(lo)) * 0.5;
    lo = lo - half;
    hi = hi + half;
  }
  const double binCountValue = static_cast<double>(binCount);
  for (std::size_t k = 0; k <= binCount; ++k) {
    bins.edges[k] = (static_cast<double>(k) / binCountValue) * (hi - lo) + lo;
  }

  std::vector<std::int32_t> rowCategory;
  if (binding.color) {
    if (*binding.color >= dataset.columns.size()) {
      fail("histogram color field index out of range at '" + layerPath + "'");
    }
    const ColorMappingSpec& mapping = layer.mapping.colorMapping;
    checkHistogramColorMapping(mapping, layerPath);
    rowCategory = mapBinCategories(dataset.columns[*binding.color], mapping.categories,
                                   layerPath + ".mapping.color.colorMapping-histogram");
    if (rowCategory.size() != valueCount) {
      fail("histogram color field size mismatch at '" + layerPath + "'");
    }
    bins.groups.reserve(mapping.categories.size());
    for (std::size_t k = 0; k < mapping.categories.size(); ++k) {
      bins.groups.push_back({static_cast<std::int32_t>(k), std::vector<double>(binCount, 0.0)});
    }
  } else {
    bins.groups.push_back({-1, std::vector<double>(binCount, 0.0)});
  }

  // Counts of every group side by side: group g's bin k at g * binCount + k.
  std::vector<std::uint64_t> counts(bins.groups.size() * binCount, 0);
  const double span = hi - lo;
  const std::size_t lastBin = binCount - 1;
  if (rowCategory.empty()) {
    for (const double v : values) ++counts[binOf(v, lo, hi, span, binCountValue, lastBin)];
  } else {
    for (std::size_t row = 0; row < valueCount; ++row) {
      const std::size_t group = static_cast<std::size_t>(rowCategory[row]);
      ++counts[group * binCount + binOf(values[row], lo, hi, span, binCountValue, lastBin)];
    }
  }

  for (std::size_t g = 0; g < bins.groups.size(); ++g) {
    HistogramGroup& group = bins.groups[g];
    applyValueMode(layer.config.valueMode, counts.data() + g * binCount, bins.edges, n, layerPath,
                   group.binValues);
    for (const double value : group.binValues) bins.maxBinValue = std::max(bins.maxBinValue, value);
  }
  // Last, because selecting the middle reorders the values that binning reads in row order. It
  // cannot fail, so taking it here changes no fault's order.
  bins.median = medianOf(values);
  return bins;
}

}  // namespace quorvane
