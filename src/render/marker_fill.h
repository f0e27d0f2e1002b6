#pragma once

// Markers of the CPU renderer filled marker by marker (CpuRenderer::drawMarkers states the rule):
// the shape test, the row tables that give each row of a marker as one run, and the fills of one
// marker, of a marker whose square lies inside the region, and of the markers of a command one
// after the other.

#include <cstdint>
#include <vector>

#include "render/draw_commands.h"
#include "render/geometry.h"

namespace quorvane {

struct RgbaImage;
class ColourBlender;

namespace raster {

struct Region;

// Markers with R up to this are filled from a table of row extents made once per shape and size
// (at most 2049 rows, 8 KiB); larger ones find the extent of each visible row by bisection,
// which costs only the rows the region shows rather than a table of rows it mostly does not.
inline constexpr std::int64_t kRunTableLimit = 1024;

// The pixels of a marker of one shape and half-size h (R = ceil(h) <= kRunTableLimit), row by
// row: row dy (from -R to R) holds the offsets -w .. w from the centre, w = halfWidth[dy + R],
// and nothing when w < 0. Every inside test depends on |dx| only and holds for the smaller
// offsets first, so each row is one centred run, and w is found by bisection with the test itself.
// For a marker that reaches the region the centre lies within 2^31 + R of the origin, so the
// offsets x - cx and y - cy of its pixels are the exact whole numbers the table is made for.
struct MarkerRuns {
  MarkerShape shape = MarkerShape::Circle;
  float h = -1.0f;
  std::int64_t R = 0;
  std::vector<std::int32_t> halfWidth;

  bool matches(MarkerShape s, float half) const { return h == half && shape == s; }
  void prepare(MarkerShape s, float half);
  // The pixels of one marker, the sum of its rows.
  std::uint64_t pixels() const;
};

// Every marker of `markers` in turn, in the colour of `fill` (reset to each marker's own fill when
// it has one): squares as a filled rectangle and its outline, the other shapes from a row table
// of their size or by bisection. Markers whose position or size is not finite are skipped.
void fillEachMarker(RgbaImage& image, const Region& region, const MarkersCommand& markers,
                    ColourBlender& fill);

// Markers of one shape and size, from its row table, each centred on its rounded position: one
// fill for all (`blender`'s colour), or a fill per marker (`fills`, `blender` reset to each).
// Markers whose square lies inside the region go through offsets fixed for the image's row length.
void fillSameShapes(RgbaImage& image, const Region& region, const MarkerRuns& runs,
                    const std::vector<PointF>& positions, ColourBlender& blender);
void fillColouredShapes(RgbaImage& image, const Region& region, const MarkerRuns& runs,
                        const std::vector<PointF>& positions, const std::vector<Color>& fills,
                        ColourBlender& blender);

}  // namespace raster
}  // namespace quorvane
