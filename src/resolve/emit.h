#pragma once

#include "render/draw_commands.h"
#include "resolve/figure.h"

// The laid-out figure flattened into the one command list both outputs consume. The list is the
// paint order: each panel inside a clip to its cell (frame, grid lines, axis lines, tick lines,
// tick labels, axis titles, then the layers inside a second clip to the data area, then the
// panel title); then the legends, unclipped over everything; then the figure title. Every push
// is popped within its panel.

namespace quorvane {

// The colour `color` with its alpha scaled by `opacity`, limited to 0..1; red, green and blue
// are kept.
Color applyOpacity(Color color, float opacity);

// Copies every record of `ir` into the list in paint order, each layer's colours scaled by its
// opacity. `ir` is left as it was.
DrawCommandList emitDrawCommands(const PlotIR& ir);

// The same list, its records moved out of `ir` instead of copied (a request that needs the
// figure no longer spares a copy of every command). `ir` is left valid but unspecified.
DrawCommandList emitDrawCommands(PlotIR&& ir);

}  // namespace quorvane
