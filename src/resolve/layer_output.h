#pragma once

#include <variant>
#include <vector>

#include "render/draw_commands.h"
#include "resolve/histogram.h"

namespace quorvane {

// The resolved marks of one layer of a panel, kept in paint order by the panel.
struct LayerOutput {
  float opacity = 1.0f;  // the bound layer's opacity as written; emission clamps it
  // Alternative 0: the markers of a scatter layer; alternative 1: the bars and lines of a
  // histogram layer.
  std::variant<std::vector<MarkersCommand>, HistogramOutput> output;
};

}  // namespace quorvane
