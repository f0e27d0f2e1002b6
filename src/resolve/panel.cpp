#include "resolve/panel.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>

#include "common/tokens.h"
#include "resolve/histogram.h"
#include "resolve/parsers.h"
#include "resolve/resolve_errors.h"
#include "resolve/scatter.h"
#include "resolve/title_placement.h"
#include "template/template_paths.h"

namespace quorvane {
namespace {

// `outer` less `insets` on its four sides, in the order of additions the layout is fixed to.
RectF inset(const RectF& outer, const AxisInsets& insets) {
  return RectF{outer.x + insets.left, outer.y + insets.top,
               (outer.width - insets.left) - insets.right,
               (outer.height - insets.top) - insets.bottom};
}

bool hasArea(const RectF& rect) { return rect.width > 0.0f && rect.height > 0.0f; }

float halfAxisLine(const AxisSpec& axis) {
  return axis.visible && axis.axisLineVisible ? axis.lineWidth * 0.5f : 0.0f;
}

// The panel's bound layers in paint order: zIndex, then layer index.
std::vector<const BoundLayer*> paintOrder(const PanelSpec& panel, std::uint64_t panelIndex,
                                          const PanelLayerMap& layers) {
  constexpr std::uint64_t kUint32Max = std::numeric_limits<std::uint32_t>::max();
  std::vector<const BoundLayer*> sorted;
  for (std::uint64_t j = 0; j < panel.layers.size(); ++j) {
    if (panelIndex > kUint32Max || j > kUint32Max) {
      failResolve("panel/layer index exceeds uint32 range");
    }
    const auto found = layers.find(panelLayerKey(static_cast<std::uint32_t>(panelIndex),
                                                 static_cast<std::uint32_t>(j)));
    if (found != layers.end()) sorted.push_back(found->second);
  }
  std::stable_sort(sorted.begin(), sorted.end(), [](const BoundLayer* a, const BoundLayer* b) {
    if (a->zIndex != b->zIndex) return a->zIndex < b->zIndex;
    return a->layerIndex < b->layerIndex;
  });
  return sorted;
}

}  // namespace

std::pair<const AxisDomain*, const AxisSpec*> selectAxisByRole(
    const std::array<AxisDomain, kAxisSlotCount>& domains, const PanelSpec& panel, bool isX,
    AxisRole role, const std::string& rolePath) {
  const std::size_t slot = axisSlotIndex(isX, role, rolePath);
  return {&domains[slot], &slotAxis(panel, slot)};
}

ResolvedPanel resolvePanel(const PanelSpec& panel, std::uint64_t panelIndex, const RectF& cell,
                           const PanelLayerMap& layers, const BoundIR& bound,
                           const ITextEngine& engine, ColumnFacts& facts) {
  const std::string path = indexPath("panels", static_cast<std::size_t>(panelIndex));
  ResolvedPanel resolved;

  resolved.frame.fill = parseColor(panel.background, path + ".background");
  resolved.frame.stroke = parseColor(panel.borderColor, path + ".borderColor");
  resolved.frame.strokeWidth = panel.borderWidth;
  resolved.frame.rect = cell;
  resolved.clip = cell;

  const PaddingSpec& padding = panel.padding;
  if (padding.left < 0.0f || padding.right < 0.0f || padding.top < 0.0f ||
      padding.bottom < 0.0f) {
    failResolveAt("panel padding must be non-negative", path);
  }
  const RectF content{cell.x + padding.left, cell.y + padding.top,
                      (cell.width - padding.left) - padding.right,
                      (cell.height - padding.top) - padding.bottom};
  if (!hasArea(content)) failResolveAt("panel padding leaves no content space", path);

  float titleHeight = 0.0f;
  if (panel.title.visible) {
    // Always across the middle of the content: a panel title has no placement of its own.
    PlacedTitle title = placeTitle(panel.title, content.x, content.y, content.width,
                                   FigureTitlePlacement::Center, engine, path + ".title");
    resolved.title = std::move(title.command);
    titleHeight = title.height;
  }

  // The title's height comes off the top wherever an explicit box.y puts the title.
  const RectF area{content.x, content.y + titleHeight, content.width,
                   content.height - titleHeight};
  if (!(area.height > 0.0f)) {
    failResolveAt("panel title and padding leave no axis/data space", path);
  }

  const std::vector<const BoundLayer*> sorted = paintOrder(panel, panelIndex, layers);
  const PanelAxisDomains domains =
      resolvePanelAxisDomains(panel, panelIndex, sorted, bound, facts);

  // Tick labels measured on the whole area can overhang differently once the area has shrunk,
  // so the insets are measured a second time on the rectangle the first pass leaves. The labels
  // themselves are the same in both passes and when the axes are built: they are formatted and
  // laid out once, by the first pass.
  std::array<MeasuredTickLabels, kAxisSlotCount> labels;
  const AxisInsets first =
      measurePanelAxes(panel, panelIndex, domains.domains, area, engine, titleHeight, labels);
  const RectF reduced = inset(area, first);
  if (!hasArea(reduced)) failResolveAt("axis decorations leave no data space", path);
  const AxisInsets second =
      measurePanelAxes(panel, panelIndex, domains.domains, reduced, engine, titleHeight, labels);
  const RectF plot = inset(area, second);
  if (!hasArea(plot)) failResolveAt("axis decorations leave no data space", path);

  const auto& d = domains.domains;
  // Built in the order of the record, x, y, secondary x, secondary y, which is not slot order.
  const auto build = [&](std::size_t slot) {
    const AxisSlotPlace& place = kAxisSlotPlaces[slot];
    return buildAxis(panel.*place.axis, place.isX, place.secondary, plot, d[slot], engine,
                     path + "." + place.key, labels[slot]);
  };
  resolved.xAxis = build(kXSlot);
  resolved.yAxis = build(kYSlot);
  resolved.xSecondary = build(kXSecondarySlot);
  resolved.ySecondary = build(kYSecondarySlot);

  const float left = halfAxisLine(panel.yAxis);
  const float top = halfAxisLine(panel.xSecondary);
  const float right = halfAxisLine(panel.ySecondary);
  const float bottom = halfAxisLine(panel.xAxis);
  resolved.dataClip = RectF{plot.x + left, plot.y + top, plot.width - (left + right),
                            plot.height - (top + bottom)};
  if (resolved.dataClip.width < 0.0f || resolved.dataClip.height < 0.0f) {
    failResolveAt("axis line widths leave negative data clip size", path);
  }

  // resolvePanelAxisDomains has checked the layer index of every one of `sorted`.
  resolved.layers.reserve(sorted.size());
  for (const BoundLayer* layer : sorted) {
    const LayerSpec& layerSpec = panel.layers[layer->layerIndex];
    if (!layerSpec.visible) continue;

    const std::string type = normalizeToken(layerSpec.type);
    const std::string layerPath = indexPath(path + ".layers", layer->layerIndex);
    const auto [xDomain, xSpec] =
        selectAxisByRole(d, panel, true, layer->xRole, layerPath + ".axisData.x");
    const auto [yDomain, ySpec] =
        selectAxisByRole(d, panel, false, layer->yRole, layerPath + ".axisData.y");

    if (type == "scatter") {
      if (const auto* binding = std::get_if<ScatterBinding>(&layer->binding)) {
        resolved.layers.push_back(resolveScatterLayer(
            layerSpec, panelIndex, layer->layerIndex, *layer, *binding, bound.datasets, *xDomain,
            *yDomain, plot, *xSpec, *ySpec, facts));
      }
    } else if (type == "histogram") {
      if (std::holds_alternative<HistogramBinding>(layer->binding)) {
        resolved.layers.push_back(LayerOutput{
            layer->opacity,
            resolveHistogramLayer(layerSpec, layerPath, *layer, domains.histograms, *xDomain,
                                  *xSpec, *yDomain, *ySpec, plot)});
      }
    } else {
      failResolveUnsupported("layer type", layerSpec.type, layerPath + ".type");
    }
  }
  return resolved;
}

}  // namespace quorvane
