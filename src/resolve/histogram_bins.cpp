#include "resolve/histogram_bins.h"

#include <algorithm>
#include <cmath>

#include "common/tokens.h"
#include "resolve/categories.h"
#include "resolve/column_access.h"
#include "resolve/equal_bins.h"
#include "resolve/histogram_counting.h"
#include "resolve/histogram_median.h"
#include "resolve/parsers.h"
#include "resolve/resolve_errors.h"

namespace quorvane {
namespace {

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
          failResolveAt("histogram density requires positive bin widths", layerPath);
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
    failResolveAt("histogram color mapping type must be 'bins'",
                  layerPath + ".mapping.color.colorMapping-histogram.type");
  }
  if (mapping.categories.size() > mapping.values.size()) {
    failResolveAt("histogram color bins categories exceed values",
                  layerPath + ".mapping.color.colorMapping-histogram");
  }
}

HistogramBins precomputeHistogram(const HistogramLayerSpec& layer,
                                  const HistogramBinding& binding, const BoundDataset& dataset,
                                  const std::string& layerPath, ColumnFacts& facts,
                                  VectorWidth width) {
  if (binding.data >= dataset.columns.size()) {
    failResolveAt("histogram data field index out of range", layerPath);
  }
  const std::string dataPath = layerPath + ".mapping.data.field";
  const DataView& column = dataset.columns[binding.data];
  if (column.category != DataCategory::Number) {
    failResolveAt("histogram data field must be numeric", dataPath);
  }
  const std::size_t binCount = layer.config.binCount;
  if (binCount == 0) {
    failResolveAt("histogram binCount must be > 0", layerPath + ".config.binCount");
  }
  NumericColumnReader values(column, dataPath);

  HistogramBins bins;
  bins.edges.assign(binCount + 1, 0.0);
  const std::uint64_t valueCount = values.size();
  if (valueCount == 0) return bins;

  // What the bins need first: every value finite, and the smallest and largest value compared in
  // row order as numericRange compares them. Another stage of the request may have read the
  // column already; otherwise this is the pass that finds a value that is not finite.
  double min = 0;
  double max = 0;
  if (const ColumnRange* known = facts.range(column)) {
    min = known->min;
    max = known->max;
  } else {
    readNumericRange(values, min, max, width);
    facts.recordRange(column, ColumnRange{min, max});
  }
  const double n = static_cast<double>(valueCount);
  bins.hasStats = true;

  double lo = min;
  double hi = max;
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
      failResolveAt("histogram color field index out of range", layerPath);
    }
    const ColorMappingSpec& mapping = layer.mapping.colorMapping;
    checkHistogramColorMapping(mapping, layerPath);
    rowCategory = mapBinCategories(dataset.columns[*binding.color], mapping.categories,
                                   layerPath + ".mapping.color.colorMapping-histogram");
    if (rowCategory.size() != valueCount) {
      failResolveAt("histogram color field size mismatch", layerPath);
    }
    bins.groups.reserve(mapping.categories.size());
    for (std::size_t k = 0; k < mapping.categories.size(); ++k) {
      bins.groups.push_back({static_cast<std::int32_t>(k), std::vector<double>(binCount, 0.0)});
    }
  } else {
    bins.groups.push_back({-1, std::vector<double>(binCount, 0.0)});
  }

  // Counts of every group side by side, each bin cut into parts: group g's part p at
  // g * parts * binCount + p. The sum of the values comes from the same pass, in row order.
  // The mean and the median are only drawn as lines: a layer that shows neither needs no sum, no
  // finer parts and no gathered values.
  const bool wantMean = layer.stats.showMeanLine;
  const bool wantMedian = layer.stats.showMedianLine;
  const std::size_t groupCount = bins.groups.size();
  const std::size_t parts = wantMedian ? partsPerBin(binCount, groupCount) : 1;
  const EqualBins partBins(lo, hi, binCount, parts, width);
  const std::size_t partCount = binCount * parts;
  std::vector<std::uint64_t> partCounts(groupCount * partCount, 0);
  const std::int32_t* rowGroup = rowCategory.empty() ? nullptr : rowCategory.data();
  MiddleGather gather;
  const bool gathering = wantMedian && planMiddleGather(values, partBins, gather);
  const double sum =
      countBins(values, partBins, rowGroup, partCounts, wantMean, gathering ? &gather : nullptr);
  if (wantMean) bins.mean = sum / n;

  std::vector<std::uint64_t> counts(groupCount * binCount, 0);
  for (std::size_t g = 0; g < groupCount; ++g) {
    for (std::size_t k = 0; k < binCount; ++k) {
      const std::uint64_t* part = partCounts.data() + g * partCount + k * parts;
      std::uint64_t count = 0;
      for (std::size_t p = 0; p < parts; ++p) count += part[p];
      counts[g * binCount + k] = count;
    }
  }

  for (std::size_t g = 0; g < bins.groups.size(); ++g) {
    HistogramGroup& group = bins.groups[g];
    applyValueMode(layer.config.valueMode, counts.data() + g * binCount, bins.edges, n, layerPath,
                   group.binValues);
    for (const double value : group.binValues) bins.maxBinValue = std::max(bins.maxBinValue, value);
  }

  // The median needs the values per bin over all groups. It cannot fail, so taking it last
  // changes no fault's order.
  if (!wantMedian) return bins;
  std::vector<std::uint64_t> partTotals(
      partCounts.begin(), partCounts.begin() + static_cast<std::ptrdiff_t>(partCount));
  for (std::size_t g = 1; g < groupCount; ++g) {
    for (std::size_t p = 0; p < partCount; ++p) partTotals[p] += partCounts[g * partCount + p];
  }
  bins.median =
      histogramMedian(values, min, max, partBins, partTotals, gathering ? &gather : nullptr);
  return bins;
}

}  // namespace quorvane
