#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "render/draw_commands.h"
#include "render/geometry.h"
#include "render/text_engine.h"
#include "resolve/binding.h"
#include "resolve/legends.h"
#include "resolve/panel.h"
#include "template/plot_spec.h"

// The entry of plot resolution. The figure is divided top-down: the padding frames the usable
// rectangle, a visible title takes a band of its own height at its top, and the rest is split
// into the panel area on the left and, when non-overlay legends exist, a legend column on the
// right as wide as the widest of them. The panel area is divided into the layout grid, and each
// visible panel is resolved in its cell.

namespace quorvane {

// The laid-out figure, already as draw-command records; made and destroyed by one request.
struct PlotIR {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Color background;
  std::optional<TextCommand> title;    // empty when the title is not visible
  std::vector<ResolvedLegend> legends;  // the placed legends, in figure.legends order
  std::vector<ResolvedPanel> panels;    // the visible panels inside the grid, in panel order
};

// Every bound layer under panelLayerKey of its panel and layer index.
PanelLayerMap buildPanelLayerMap(const BoundIR& bound);

// Lays out `plot` with its bound data, measuring text through `engine`. Throws
// std::runtime_error ("resolvePlotIR: ...") at the first fault; errors of the called stages
// pass through.
PlotIR resolvePlotIR(const PlotSpec& plot, const BoundIR& bound, const ITextEngine& engine);

}  // namespace quorvane
