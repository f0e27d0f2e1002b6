#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "render/draw_commands.h"
#include "render/geometry.h"
#include "resolve/axis_domains.h"
#include "resolve/binding.h"
#include "resolve/histogram_bins.h"
#include "template/axis_spec.h"
#include "template/layer_spec.h"

// The second stage of a histogram layer: its precomputed bins as bar boxes and its mean and
// median as lines across the plot rectangle, placed through the panel's axis domains.

namespace quorvane {

struct HistogramOutput {
  std::vector<BoxCommand> bars;        // by bin, and within a bin by group
  std::vector<PolylineCommand> lines;  // the mean line, then the median line, each if asked for
};

// What a statistic line of one histogram needs to be placed.
struct HistogramDrawContext {
  bool dataOnX = true;  // the histogram bins along x, so its lines are vertical
  const AxisDomain* xDomain = nullptr;
  RectF plot;
  const AxisSpec* xAxis = nullptr;
  const AxisDomain* yDomain = nullptr;
  const AxisSpec* yAxis = nullptr;
  HistogramOutput* output = nullptr;  // receives the line
};

// The bars and lines of the histogram layer `layer` at `layerPath`, from the bins stored under its
// layer index in `histograms`. The domains and axes are those the layer's roles select; `plot` is
// the panel's plot rectangle. Throws std::runtime_error at the first fault.
HistogramOutput resolveHistogramLayer(
    const LayerSpec& layer, const std::string& layerPath, const BoundLayer& bound,
    const std::unordered_map<std::uint64_t, HistogramBins>& histograms,
    const AxisDomain& xDomain, const AxisSpec& xAxis, const AxisDomain& yDomain,
    const AxisSpec& yAxis, const RectF& plot);

// Appends one line at `value` of the data axis, across the derived axis from its low end to its
// high end, to `context.output->lines`.
void appendStatLine(const HistogramDrawContext& context, Color color, double value, float width);

}  // namespace quorvane
