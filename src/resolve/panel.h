#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "render/draw_commands.h"
#include "render/geometry.h"
#include "render/text_engine.h"
#include "resolve/axes.h"
#include "resolve/axis_domains.h"
#include "resolve/binding.h"
#include "resolve/layer_output.h"
#include "template/axis_spec.h"
#include "template/layer_spec.h"
#include "template/panel_spec.h"

// One visible panel resolved inside its grid cell, from the outside in: the padding gives the
// content rectangle, the title takes its height off the top, the axis decorations take their
// insets off the four sides, and what remains is the plot rectangle the layers are drawn in.

namespace quorvane {

// The bound layers of one request by panel and layer index: key panelLayerKey(panel, layer).
// The values point into the request's BoundIR.
using PanelLayerMap = std::unordered_map<std::uint64_t, const BoundLayer*>;

constexpr std::uint64_t panelLayerKey(std::uint32_t panelIndex, std::uint32_t layerIndex) {
  return static_cast<std::uint64_t>(panelIndex) << 32 | layerIndex;
}

struct ResolvedPanel {
  BoxCommand frame;  // the cell, filled with the background, stroked with the border
  RectF clip;        // the cell: everything the panel draws is clipped to it
  std::optional<TextCommand> title;
  // The built axes, in the order they are built and drawn, which is not slot order (kXSlot).
  ResolvedAxis xAxis;
  ResolvedAxis yAxis;
  ResolvedAxis xSecondary;
  ResolvedAxis ySecondary;
  // The plot rectangle less half of each drawn axis line, so that marks never paint over a line.
  RectF dataClip;
  std::vector<LayerOutput> layers;  // in paint order
};

// The domain and axis settings that `role` selects along x (`isX`) or y, from the panel's
// domains in slot order. A null role throws, naming `rolePath`.
std::pair<const AxisDomain*, const AxisSpec*> selectAxisByRole(
    const std::array<AxisDomain, kAxisSlotCount>& domains, const PanelSpec& panel, bool isX,
    AxisRole role, const std::string& rolePath);

// Resolves panel `panelIndex` of PlotSpec::panels inside `cell`. Throws std::runtime_error
// ("resolvePlotIR: ...") at the first fault; errors of the called stages pass through. `facts`
// holds what the request has found out about its columns so far (see resolvePanelAxisDomains).
ResolvedPanel resolvePanel(const PanelSpec& panel, std::uint64_t panelIndex, const RectF& cell,
                           const PanelLayerMap& layers, const BoundIR& bound,
                           const ITextEngine& engine, ColumnFacts& facts);

}  // namespace quorvane
