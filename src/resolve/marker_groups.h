#pragma once

#include <vector>

#include "render/draw_commands.h"
#include "render/geometry.h"
#include "resolve/scatter_channels.h"

// The rows of a scatter layer gathered into marker commands. Rows whose bins agree in every
// channel mapped by bins form one group and are drawn by one command, which carries the shape,
// fill and size that the bins and the style give the group, and a fill or size per row where a
// channel is contiguous. Without a channel mapped by bins every row is in one command.

namespace quorvane {

// The commands of the rows at `positions` (in row order) with the values of `channels` and
// `style`: one per group, in the order in which the groups' first rows stand, each holding its
// rows in row order.
std::vector<MarkersCommand> markerCommands(std::vector<PointF> positions, ScatterChannels channels,
                                           const ScatterStyle& style);

}  // namespace quorvane
