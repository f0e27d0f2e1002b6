#pragma once

// Crowds of markers of one shape and size: thousands of markers in a region of few pixels by
// comparison, as a scatter of many rows draws them. Instead of filling marker after marker, a
// painter marks the centres in a grid around the region and derives each pixel from the centres
// that reach it: which pixels some marker covers (one opaque fill), which marker is the last over
// each pixel (opaque fills of their own), or how many are over it (one translucent fill). A
// crowd goes to a painter only where its cost model says it is cheaper than the marker-by-marker
// loops of render/marker_fill.h, which take every other command; every way gives the same pixels.

#include "render/draw_commands.h"

namespace quorvane {

struct RgbaImage;
class ColourBlender;

namespace raster {

struct Region;
struct MarkerRuns;

// The markers of `markers`, all of the shape and size of the row table `runs` (not squares), in
// the colour of `fill` when they share one, else each in its own.
void fillMarkersOfOneSize(RgbaImage& image, const Region& region, const MarkerRuns& runs,
                          const MarkersCommand& markers, ColourBlender& fill);

}  // namespace raster
}  // namespace quorvane
