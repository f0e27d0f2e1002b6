#pragma once

// Rectangles of the CPU renderer: the fill and the outline of boxes, of square markers and of the
// box that stands in for text without glyph bitmaps.

#include <cmath>
#include <optional>

#include "render/geometry.h"
#include "render/rgba_image.h"

namespace quorvane {

class ColourBlender;

// Every pixel of `rect` snapped outward (floor of the start edges, ceiling of the end edges),
// blended once with the colour at alpha colour.a() / 255, where it passes the pixel test.
void fillRect(RgbaImage& image, const RectF& rect, Color colour,
              const std::optional<IntRect>& clip);

// An outline of max(1, round(width)) pixels inside the snapped rectangle; nothing for width <= 0.
// Rows and columns of the outline are each blended in full, so where they cross or coincide a
// pixel is blended once per line through it (a translucent outline is darker at its corners).
void strokeRect(RgbaImage& image, const RectF& rect, Color colour,
                const std::optional<IntRect>& clip, float width);

namespace raster {

struct Region;

// Whether every edge of `r` is finite, its end edges x + width and y + height included. A
// rectangle that is not draws nothing.
inline bool finiteRect(const RectF& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
         std::isfinite(r.height) && std::isfinite(r.x + r.width) && std::isfinite(r.y + r.height);
}

// fillRect and strokeRect into the pixels of `region` (the image and the clip in force), in the
// colour of `blender`, which may keep its tables from one rectangle to the next.
void fillRectIn(RgbaImage& image, const Region& region, const RectF& rect, ColourBlender& blender);
void strokeRectIn(RgbaImage& image, const Region& region, const RectF& rect,
                  ColourBlender& blender, float width);

}  // namespace raster
}  // namespace quorvane
