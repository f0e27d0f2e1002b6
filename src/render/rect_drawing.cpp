#include "render/rect_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "render/pixel_blend.h"
#include "render/raster_spans.h"

namespace quorvane {
namespace raster {
namespace {

bool inside(double v, double begin, double end) { return begin <= v && v < end; }

// A whole-number edge as a pixel coordinate limited to `within`.
std::int64_t clampEdge(double v, Span within) {
  if (v <= static_cast<double>(within.begin)) return within.begin;
  if (v >= static_cast<double>(within.end)) return within.end;
  return static_cast<std::int64_t>(v);
}

// The pieces of `within` cut at the snapped edges a0 and a1 of a rectangle and at a0 + n and
// a1 - n, where its first and last n lines end, each piece with whether it lies in [a0, a1),
// [a0, a0 + n) and [a1 - n, a1). None of the three changes inside a piece.
struct StrokePieces {
  struct Piece {
    Span span;
    bool inRect;
    bool inFirst;
    bool inLast;
  };
  Piece pieces[5];
  int count = 0;

  StrokePieces(double a0, double a1, double n, Span within) {
    // Clamping keeps the order, so the four cuts are sorted first and land between the ends.
    double cuts[4] = {a0, a0 + n, a1 - n, a1};
    for (int i = 1; i < 4; ++i) {
      for (int j = i; j > 0 && cuts[j] < cuts[j - 1]; --j) std::swap(cuts[j], cuts[j - 1]);
    }
    const std::int64_t edges[6] = {within.begin,
                                   clampEdge(cuts[0], within),
                                   clampEdge(cuts[1], within),
                                   clampEdge(cuts[2], within),
                                   clampEdge(cuts[3], within),
                                   within.end};
    for (int e = 0; e + 1 < 6; ++e) {
      const Span span{edges[e], edges[e + 1]};
      if (span.empty()) continue;
      const double v = static_cast<double>(span.begin);
      pieces[count++] = {span, inside(v, a0, a1), inside(v, a0, a0 + n), inside(v, a1 - n, a1)};
    }
  }
};

}  // namespace

void fillRectIn(RgbaImage& image, const Region& region, const RectF& rect, ColourBlender& blender) {
  if (!finiteRect(rect)) return;
  const Span cols = clampSpan(std::floor(rect.x), std::ceil(rect.x + rect.width), region.cols);
  const Span rows = clampSpan(std::floor(rect.y), std::ceil(rect.y + rect.height), region.rows);
  fillSpans(image, cols, rows, blender, 1);
}

void strokeRectIn(RgbaImage& image, const Region& region, const RectF& rect,
                  ColourBlender& blender, float width) {
  if (!(width > 0.0f) || !finite(width) || !finiteRect(rect)) return;
  if (region.empty()) return;
  const double n = std::max(1.0f, std::round(width));
  const double X0 = std::floor(rect.x);
  const double Y0 = std::floor(rect.y);
  const double X1 = std::ceil(rect.x + rect.width);
  const double Y1 = std::ceil(rect.y + rect.height);

  // Ring i blends rows Y0 + i and Y1 - 1 - i across the columns X0 .. X1 - 1, and columns X0 + i
  // and X1 - 1 - i down the rows Y0 .. Y1 - 1, for i = 0 .. n - 1. Every blend has the same
  // colour, so what a pixel receives is decided by how many of these lines pass through it, and
  // that number changes only at the rows Y0, Y1, Y0 + n, Y1 - n and the columns X0, X1, X0 + n,
  // X1 - n: in each block between them it is one count for every pixel.
  if (blender.opaque()) {
    // Blending an opaque colour again changes nothing, so each pixel on a line takes one store:
    // the n rows at the top and at the bottom across the rectangle, the n columns at each side
    // down it.
    const auto band = [&](double x0, double x1, double y0, double y1) {
      fillSpans(image, clampSpan(x0, x1, region.cols), clampSpan(y0, y1, region.rows), blender, 1);
    };
    band(X0, X1, Y0, Y0 + n);
    band(X0, X1, Y1 - n, Y1);
    band(X0, X0 + n, Y0, Y1);
    band(X1 - n, X1, Y0, Y1);
    return;
  }
  const StrokePieces rows(Y0, Y1, n, region.rows);
  const StrokePieces cols(X0, X1, n, region.cols);
  for (int r = 0; r < rows.count; ++r) {
    const StrokePieces::Piece& row = rows.pieces[r];
    const int across = int{row.inFirst} + int{row.inLast};  // rows of the rings through it
    const bool down = row.inRect;                            // whether the rings' columns reach it
    for (int c = 0; c < cols.count; ++c) {
      const StrokePieces::Piece& col = cols.pieces[c];
      const int lines = (col.inRect ? across : 0) + (down ? int{col.inFirst} + int{col.inLast} : 0);
      if (lines > 0) {
        fillSpans(image, col.span, row.span, blender, static_cast<std::uint64_t>(lines));
      }
    }
  }
}

}  // namespace raster

void fillRect(RgbaImage& image, const RectF& rect, Color colour,
              const std::optional<IntRect>& clip) {
  ColourBlender blender(colour);
  raster::fillRectIn(image, raster::drawRegion(image, clip), rect, blender);
}

void strokeRect(RgbaImage& image, const RectF& rect, Color colour,
                const std::optional<IntRect>& clip, float width) {
  ColourBlender blender(colour);
  raster::strokeRectIn(image, raster::drawRegion(image, clip), rect, blender, width);
}

}  // namespace quorvane
