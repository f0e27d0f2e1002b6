/*
 * Turns a histogram layer's precomputed bins into draw records. resolveHistogramLayer looks up the
 * bins stored under the layer's index and maps each bin's value per group to a bar rectangle in
 * pixels. Each bar is coloured either from the style fill or from the layer's category colour
 * table, and optional mean and median lines are added through appendStatLine. Both functions map
 * through the HistogramDrawContext, whose dataOnX flag says whether the binned values run along x,
 * with bars growing along y, or the other way round. Everything is appended to the HistogramOutput
 * the context points at.
 */
#include "resolve/histogram.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "resolve/parsers.h"
#include "resolve/resolve_errors.h"

namespace quorvane {
namespace {

// One colour per category of the layer's colour mapping; texts beyond the categories are never
// read.
std::vector<Color> colorTable(const ColorMappingSpec& mapping, const std::string& layerPath) {
  checkHistogramColorMapping(mapping, layerPath);
  std::vector<Color> colors;
  colors.reserve(mapping.categories.size());
  // The prefix names each colour in parse errors, for example values[2] for the third category.
  const std::string valuesPath = layerPath + ".mapping.color.colorMapping-histogram.values[";
  // Only as many colours as there are categories are parsed. A group's category index is checked
  // against this size when its bar is coloured.
  for (std::size_t k = 0; k < mapping.categories.size(); ++k) {
    colors.push_back(parseColor(mapping.values[k], valuesPath + std::to_string(k) + "]"));
  }
  return colors;
}

PointF mapPoint(const HistogramDrawContext& context, double x, double y) {
  // Each coordinate is mapped through its own axis domain and spec into the plot rectangle.
  return PointF{mapValueToPixel(*context.xDomain, *context.xAxis, true, context.plot, x),
                mapValueToPixel(*context.yDomain, *context.yAxis, false, context.plot, y)};
}

}  // namespace

HistogramOutput resolveHistogramLayer(
    const LayerSpec& layer, const std::string& layerPath, const BoundLayer& bound,
    const std::unordered_map<std::uint64_t, HistogramBins>& histograms,
    const AxisDomain& xDomain, const AxisSpec& xAxis, const AxisDomain& yDomain,
    const AxisSpec& yAxis, const RectF& plot) {
  // The bins are keyed by the layer index alone.
  const auto stored = histograms.find(bound.layerIndex);
  const HistogramBinding* binding = std::get_if<HistogramBinding>(&bound.binding);
  // Bins are only ever precomputed for histogram bindings, so a layer bound otherwise has none.
  if (stored == histograms.end() || binding == nullptr) {
    failResolveAt("internal histogram precompute missing", layerPath);
  }
  const HistogramBins& bins = stored->second;
  const HistogramLayerSpec& histogram = layer.histogram;

  const Color fill = parseColor(histogram.style.fillColor, layerPath + ".style.fillColor");
  const Color stroke = parseColor(histogram.style.strokeColor, layerPath + ".style.strokeColor");
  std::vector<Color> colors;
  // Without a colour mapping the table stays empty, so any group with a non-negative category
  // index fails below.
  if (binding->color) colors = colorTable(histogram.mapping.colorMapping, layerPath);

  HistogramOutput output;
  // Fewer than two edges means no bin, and no groups means nothing to draw. Both return before the
  // stat lines are added.
  if (bins.edges.size() < 2 || bins.groups.empty()) return output;

  HistogramDrawContext context{binding->dataAxis == HistogramAxis::X, &xDomain, plot, &xAxis,
                               &yDomain, &yAxis, &output};
  // The edges bound the bins, so n + 1 edges give n bins, each drawn once per group.
  const std::size_t binCount = bins.edges.size() - 1;
  const std::size_t groupCount = bins.groups.size();
  output.bars.reserve(binCount * groupCount);
  for (std::size_t k = 0; k < binCount; ++k) {
    const double e0 = bins.edges[k];
    // For example, edges 0 and 10 with 4 groups give each group a 2.5-wide slot, so group 1 spans
    // 2.5 to 5.
    const double slot = (bins.edges[k + 1] - e0) / static_cast<double>(groupCount);
    for (std::size_t g = 0; g < groupCount; ++g) {
      const HistogramGroup& group = bins.groups[g];
      // Each group must carry a value for every bin. A shorter list fails here rather than being
      // read past its end.
      if (k >= group.binValues.size()) {
        failResolveAt("internal histogram series bin mismatch", layerPath);
      }
      const double v = group.binValues[k];
      // Zero bins are skipped unless empty bins are requested. An empty bin that is shown becomes
      // a bar of zero height.
      if (v == 0 && !histogram.config.showEmptyBins) continue;
      // The groups of a bin stand side by side, each in its own share of the bin.
      const double a = static_cast<double>(g) * slot + e0;
      const double c = static_cast<double>(g + 1) * slot + e0;
      // The bar's base sits at 0 on the count axis. With data on y, the roles of x and y swap.
      const PointF p0 = context.dataOnX ? mapPoint(context, a, 0) : mapPoint(context, 0, a);
      const PointF p1 = context.dataOnX ? mapPoint(context, c, v) : mapPoint(context, v, c);

      BoxCommand bar;
      // min and abs normalise the rectangle, since the two mapped corners can come in either
      // order, for example for a negative value.
      bar.rect = RectF{std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::abs(p1.x - p0.x),
                       std::abs(p1.y - p0.y)};
      // A negative category index takes the style fill, whether or not a colour table exists.
      if (group.categoryIndex < 0) {
        bar.fill = fill;
      } else if (static_cast<std::size_t>(group.categoryIndex) < colors.size()) {
        bar.fill = colors[static_cast<std::size_t>(group.categoryIndex)];
      } else {
        failResolveAt("histogram color bin index out of range", layerPath);
      }
      bar.stroke = stroke;
      bar.strokeWidth = histogram.style.strokeWidth;
      output.bars.push_back(bar);
    }
  }

  // Stat lines go to the separate lines list, and only when the bins carry statistics.
  if (bins.hasStats) {
    const HistogramStatsSpec& stats = histogram.stats;
    if (stats.showMeanLine) {
      appendStatLine(context, parseColor(stats.meanLineColor, layerPath + ".stats.meanLineColor"),
                     bins.mean, stats.meanLineWidth);
    }
    if (stats.showMedianLine) {
      appendStatLine(context,
                     parseColor(stats.medianLineColor, layerPath + ".stats.medianLineColor"),
                     bins.median, stats.medianLineWidth);
    }
  }
  return output;
}

void appendStatLine(const HistogramDrawContext& context, Color color, double value, float width) {
  // The line runs from the low to the high end of the derived axis, so it crosses the whole plot
  // rectangle (and shrinks to its middle on a derived axis whose ends are equal).
  PolylineCommand line;
  // With data on x the line is vertical at the value and spans the y domain; otherwise it is
  // horizontal and spans the x domain.
  if (context.dataOnX) {
    line.points = {mapPoint(context, value, context.yDomain->lo),
                   mapPoint(context, value, context.yDomain->hi)};
  } else {
    line.points = {mapPoint(context, context.xDomain->lo, value),
                   mapPoint(context, context.xDomain->hi, value)};
  }
  line.color = color;
  line.width = width;
  // Butt caps stop the line at its end points instead of running past the domain ends.
  line.cap = LineCap::Butt;
  line.join = LineJoin::Bevel;
  context.output->lines.push_back(std::move(line));
}

}  // namespace quorvane
