/*
 * Resolves one scatter layer into marker commands. It checks the dataset and column indices and
 * that both columns are numeric, then places the rows with placeColumns. If that fast path cannot
 * read the columns, it reads them the plain way, which reports the fault. It then resolves the
 * style and channels, groups the positions with markerCommands, and appends a mean-point command
 * if one is asked for.
 */
#include "resolve/scatter.h"

#include <string>
#include <utility>
#include <vector>

#include "common/vector_width.h"
#include "resolve/marker_groups.h"
#include "resolve/parsers.h"
#include "resolve/resolve_errors.h"
#include "resolve/row_placement.h"
#include "resolve/scatter_channels.h"

namespace quorvane {
namespace {

// The mean point is a single-marker command. Each field is parsed against its own path, and the
// shape is checked before the stroke and fill, so the shape's error is the one reported first.
MarkersCommand meanPointCommand(const ScatterStatsSpec& stats, const std::string& path,
                                PointF position) {
  MarkersCommand command;
  command.shape = parseMarkerShape(stats.meanPointShape, path + ".stats.meanPointShape");
  command.stroke = parseColor(stats.meanPointStrokeColor, path + ".stats.meanPointStrokeColor");
  command.fills = {parseColor(stats.meanPointColor, path + ".stats.meanPointColor")};
  command.positions = {position};
  command.strokeWidth = stats.meanPointStrokeWidth;
  command.sizes = {stats.meanPointSize};
  return command;
}

}  // namespace

LayerOutput resolveScatterLayer(const LayerSpec& layer, std::uint64_t panelIndex,
                                std::uint64_t layerIndex, const BoundLayer& bound,
                                const ScatterBinding& binding,
                                std::span<const BoundDataset> datasets,
                                const AxisDomain& xDomain, const AxisDomain& yDomain,
                                const RectF& plot, const AxisSpec& xAxis, const AxisSpec& yAxis,
                                const ColumnFacts& facts) {
  const std::string path =
      "panels[" + std::to_string(panelIndex) + "].layers[" + std::to_string(layerIndex) + "]";
  const ScatterLayerSpec& scatter = layer.scatter;

  LayerOutput result;
  result.opacity = bound.opacity;
  // This selects the marker-command alternative of the output and fills it through this reference.
  // A layer with no rows returns it empty.
  std::vector<MarkersCommand>& commands = result.output.emplace<0>();

  if (binding.dataset >= datasets.size()) {
    failResolve("scatter dataset index out of range at " + path);
  }
  const BoundDataset& dataset = datasets[binding.dataset];
  const std::uint32_t rowCount = dataset.rowCount;
  // With zero rows the function returns before the field indices are checked. No mean point is
  // added, so the division at the mean below never sees zero.
  if (rowCount == 0) return result;

  if (binding.x >= dataset.columns.size() || binding.y >= dataset.columns.size()) {
    failResolve("scatter x/y field index out of range at " + path);
  }
  const DataView& xColumn = dataset.columns[binding.x];
  const DataView& yColumn = dataset.columns[binding.y];
  if (xColumn.category != DataCategory::Number || yColumn.category != DataCategory::Number) {
    failResolveAt("scatter x/y fields must be numeric", path);
  }
  const std::string xPath = path + ".mapping.x.field";
  const std::string yPath = path + ".mapping.y.field";
  // The positions come first: they depend on neither the style nor the mappings, and placing the
  // rows is the pass that finds a value that is not finite.
  const RowPlacement placement{xDomain, yDomain, plot, xAxis, yAxis, scatter.config.jitterX,
                               scatter.config.jitterY, scatter.stats.showMeanPoint};
  // The same width is used by both the fast path and the fallback placement.
  const VectorWidth width = widestVectorWidth();
  PlacedRows placed =
      placeColumns(xColumn, yColumn, xPath, yPath, rowCount, placement, facts, width);
  if (!placed.complete) {
    // A fault of the columns: read them the plain way, which reports it, the x column's before
    // the y column's and both before a count that differs from the rows.
    const std::vector<double> xs = collectNumericValues(xColumn, xPath);
    const std::vector<double> ys = collectNumericValues(yColumn, yPath);
    if (xs.size() != rowCount || ys.size() != rowCount) {
      failResolveAt("scatter x/y field size mismatch", path);
    }
    // The fallback starts again with no positions and zero sums.
    placed = PlacedRows{};
    placed.positions.reserve(rowCount);
    // `test` is false here because the values have already been read, so the return value is not
    // used. Starting from row 0 gives each row the same jitter it would get from placeColumns.
    placement.place(xs.data(), ys.data(), rowCount, 0, placed, false, width);
  }

  // The style and channels are resolved only after the positions, so a column fault is reported
  // before any style or mapping fault.
  const ScatterStyle style = resolveScatterStyle(scatter.style, path);
  ScatterChannels channels =
      resolveScatterChannels(scatter.mapping, binding, dataset, rowCount, path);
  // Only the positions are moved out, so sumX and sumY are still valid for the mean below.
  commands = markerCommands(std::move(placed.positions), std::move(channels), style);

  if (scatter.stats.showMeanPoint) {
    // rowCount is at least 1 here. For example, x values 1, 2 and 3 give a sum of 6 and a mean of
    // 2, which is mapped to a pixel without jitter.
    const double meanX = placed.sumX / static_cast<double>(rowCount);
    const double meanY = placed.sumY / static_cast<double>(rowCount);
    // The mean point comes after every group command in the list.
    commands.push_back(meanPointCommand(
        scatter.stats, path,
        PointF{mapValueToPixel(xDomain, xAxis, true, plot, meanX),
               mapValueToPixel(yDomain, yAxis, false, plot, meanY)}));
  }
  return result;
}

}  // namespace quorvane
