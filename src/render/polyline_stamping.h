#pragma once

// Polylines of the CPU renderer: a square brush stamped at evenly spaced points of each segment
// (CpuRenderer::drawPolyline describes the rule), the stamps counted over each pixel and blended
// that many times at once.

#include "render/draw_commands.h"

namespace quorvane {

struct RgbaImage;

namespace raster {

struct Region;

// `line` into the pixels of `region` (the image and the clip in force). Draws nothing for fewer
// than two points or a point or width that is not finite.
void drawPolylineIn(RgbaImage& image, const Region& region, const PolylineCommand& line);

}  // namespace raster
}  // namespace quorvane
