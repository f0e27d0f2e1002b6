/*
 * Lays out a whole figure. resolvePlotIR checks the padding, places the optional title band,
 * measures the legends to size a right-hand legend column and places them, then divides the
 * remaining panel area into a rows-by-cols grid and resolves each visible panel in its cell.
 * buildPanelLayerMap indexes the bound layers by panel and layer index, so each panel resolution
 * can find its own layers. One ColumnFacts value is passed to every panel of the request in panel
 * order. placeFigureLegends runs the two placement passes and keeps the results in their measured
 * order.
 */
#include "resolve/figure.h"

#include <algorithm>
#include <string>
#include <utility>

#include "resolve/parsers.h"
#include "resolve/resolve_errors.h"
#include "resolve/title_placement.h"

namespace quorvane {
namespace {

// The legends measured, then placed: the non-overlay ones in their column first, then the
// overlay ones over the panel area; `legends` receives them in figure.legends order.
void placeFigureLegends(const PlotSpec& plot, std::vector<MeasuredLegend>& measured,
                        const RectF& legendColumn, const RectF& panelArea,
                        std::vector<ResolvedLegend>& legends) {
  // There is one slot per measured legend, so a legend lands at its own index whichever pass
  // places it. A slot left empty is skipped.
  std::vector<std::optional<ResolvedLegend>> slots(measured.size());
  LegendPlacementContext context{measured, plot, slots};
  placeLegends(context, false, legendColumn);
  placeLegends(context, true, panelArea);
  for (std::optional<ResolvedLegend>& slot : slots) {
    if (slot) legends.push_back(std::move(*slot));
  }
}

}  // namespace

PanelLayerMap buildPanelLayerMap(const BoundIR& bound) {
  PanelLayerMap map;
  // With a load factor of 1 and room reserved for every layer, the emplace loop below never
  // rehashes.
  map.max_load_factor(1.0f);
  map.reserve(bound.layers.size());
  for (const BoundLayer& layer : bound.layers) {
    map.emplace(panelLayerKey(layer.panelIndex, layer.layerIndex), &layer);
  }
  return map;
}

PlotIR resolvePlotIR(const PlotSpec& plot, const BoundIR& bound, const ITextEngine& engine) {
  const FigureSpec& figure = plot.figure;
  PlotIR ir;
  ir.width = figure.width;
  ir.height = figure.height;
  ir.background = parseColor(figure.background, "figure.background");

  const PaddingSpec& padding = figure.padding;
  // Each side is checked on its own, because a negative value would otherwise enlarge the usable
  // area.
  if (padding.left < 0.0f || padding.right < 0.0f || padding.top < 0.0f ||
      padding.bottom < 0.0f) {
    failResolve("figure padding must be non-negative");
  }
  // For example, an 800-wide figure with 20 left and 30 right padding leaves 750 usable.
  const float usableWidth = (static_cast<float>(figure.width) - padding.left) - padding.right;
  const float usableHeight = (static_cast<float>(figure.height) - padding.top) - padding.bottom;
  // Zero counts as no space, so every later subtraction and division starts from a positive area.
  if (usableWidth <= 0.0f || usableHeight <= 0.0f) {
    failResolve("figure padding leaves no usable space");
  }

  float titleHeight = 0.0f;
  if (figure.title.visible) {
    PlacedTitle title = placeTitle(figure.title, padding.left, padding.top, usableWidth,
                                   figure.titlePlacement, engine, "figure.title");
    ir.title = std::move(title.command);
    titleHeight = title.height;
  }
  // The title band comes off the top wherever an explicit box.y puts the title.
  const float layoutHeight = usableHeight - titleHeight;
  // A title as tall as the usable height, or taller, fails here, before any legend is measured.
  if (layoutHeight <= 0.0f) failResolve("figure title and padding leave no panel layout space");

  std::vector<MeasuredLegend> measured = measureLegends(figure, engine);
  const float columnWidth = nonOverlayLegendWidth(measured, figure);
  // For example, 750 usable with a 120-wide column leaves a 630-wide panel area. Equal widths
  // fail, just as padding does.
  if (usableWidth <= columnWidth) failResolve("non-overlay legends leave no panel layout width");

  const float areaTop = padding.top + titleHeight;
  // The panel area takes the left part and the legend column the right strip. Both start below the
  // title band and share its height.
  const RectF panelArea{padding.left, areaTop, usableWidth - columnWidth, layoutHeight};
  const RectF legendColumn{padding.left + (usableWidth - columnWidth), areaTop, columnWidth,
                           layoutHeight};
  placeFigureLegends(plot, measured, legendColumn, panelArea, ir.legends);

  const LayoutSpec& layout = plot.layout;
  // Zero rows or columns would divide by zero in the cell sizes and in the column index below.
  if (layout.rows == 0 || layout.cols == 0) {
    failResolve("layout rows/cols must be greater than zero");
  }

  const std::uint64_t cellCount =
      static_cast<std::uint64_t>(layout.rows) * static_cast<std::uint64_t>(layout.cols);
  // The 64-bit product cannot overflow. Panels beyond the grid's cells are ignored, and cells
  // beyond the panels stay empty.
  const std::uint64_t count = std::min<std::uint64_t>(cellCount, plot.panels.size());
  const PanelLayerMap layers = buildPanelLayerMap(bound);
  // What the panels find out about the columns, for the later panels of this request only.
  ColumnFacts facts;

  const float rows = static_cast<float>(layout.rows);
  const float cols = static_cast<float>(layout.cols);
  for (std::uint64_t i = 0; i < count; ++i) {
    const PanelSpec& panel = plot.panels[i];
    if (!panel.visible) continue;  // its cell stays empty; later panels keep their own cells
    const float gap = layout.gap;
    if (gap < 0.0f) failResolve("layout gap must be non-negative");
    // This is the width left after cols - 1 gaps. For example, 630 wide with 3 columns and a gap
    // of 15 gives 600, so each cell is 200 wide.
    const float widthPart = panelArea.width - (cols - 1.0f) * gap;
    const float heightPart = panelArea.height - (rows - 1.0f) * gap;
    if (widthPart <= 0.0f || heightPart <= 0.0f) {
      failResolve("panel gaps leave no positive panel layout space");
    }
    const float cellWidth = widthPart / cols;
    const float cellHeight = heightPart / rows;
    const std::uint32_t index = static_cast<std::uint32_t>(i);
    // Cells fill row by row. With 3 columns, panel index 4 sits in column 1 of row 1, at x =
    // panelArea.x + 215 in the example above.
    const float col = static_cast<float>(index % layout.cols);
    const float row = static_cast<float>(index / layout.cols);
    const RectF cell{(gap + cellWidth) * col + panelArea.x, (gap + cellHeight) * row + panelArea.y,
                     cellWidth, cellHeight};
    // A hidden panel skipped above still uses its index, so i decides the cell, not the number of
    // panels resolved.
    ir.panels.push_back(resolvePanel(panel, i, cell, layers, bound, engine, facts));
  }
  return ir;
}

}  // namespace quorvane
