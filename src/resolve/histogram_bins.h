#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/vector_width.h"
#include "resolve/binding.h"
#include "resolve/column_access.h"
#include "template/layer_spec.h"

// The first stage of a histogram layer: its values sorted into equal bins along the data axis,
// split into colour groups, with the statistics and the largest bin value that the derived axis
// needs for its range. The second stage (bars and lines in pixels) is in resolve/histogram.h.

namespace quorvane {

// The bin values of one colour group.
struct HistogramGroup {
  std::int32_t categoryIndex = -1;  // in the colour mapping's categories; -1 without a mapping
  std::vector<double> binValues;    // binCount entries after the value mode, first bin first
};

struct HistogramBins {
  std::vector<double> edges;           // binCount + 1, ascending; all 0 without values
  std::vector<HistogramGroup> groups;  // one per colour category, or one; none without values
  double mean = 0;    // of the values, when the layer shows its mean line; else 0
  double median = 0;  // of the values, when the layer shows its median line; else 0
  bool hasStats = false;  // the layer has values, so the mean and median it shows are valid
  double maxBinValue = 0;  // over every bin of every group, and at least 0
};

// The colour-mapping checks that both histogram stages make before they use the mapping: its type
// must read "" or "bins", and it may not have more categories than colour values.
void checkHistogramColorMapping(const ColorMappingSpec& mapping, const std::string& layerPath);

// Bins the layer's data column. `layerPath` is panels[i].layers[j]. Throws std::runtime_error
// with its own messages (the data field's index, its kind and the bin count first), those of the
// column readers and of category matching. The data column's range is taken from `facts`, the
// request's record, when another stage has read it, and recorded there otherwise. The passes over
// the values run their instances of `width`; every width gives the same bins and statistics.
HistogramBins precomputeHistogram(const HistogramLayerSpec& layer,
                                  const HistogramBinding& binding, const BoundDataset& dataset,
                                  const std::string& layerPath, ColumnFacts& facts,
                                  VectorWidth width = widestVectorWidth());

}  // namespace quorvane
