#include "render/marker_fill.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "common/hash.h"
#include "render/pixel_blend.h"
#include "render/raster_spans.h"
#include "render/rect_drawing.h"
#include "render/rgba_image.h"
#include "render/round_half_away.h"

namespace quorvane::raster {
namespace {

// Whether offset (dx, dy) from the centre lies in the shape of half-size h (R = ceil(h)): circle,
// diamond, or triangle with its wide edge at the top and its apex at the bottom. Within the int32
// range the integer rules are evaluated exactly; beyond it, where no marker of a real chart
// reaches, the same rules are evaluated in double.
bool inShape(MarkerShape shape, double dx, double dy, float h, double R) {
  if (R <= static_cast<double>(kMaxImageSide)) {
    const std::int64_t ix = static_cast<std::int64_t>(dx);
    const std::int64_t iy = static_cast<std::int64_t>(dy);
    const std::int64_t iR = static_cast<std::int64_t>(R);
    switch (shape) {
      case MarkerShape::Circle: {
        const std::uint64_t sum =
            static_cast<std::uint64_t>(ix * ix) + static_cast<std::uint64_t>(iy * iy);
        return static_cast<float>(sum) <= h * h;
      }
      case MarkerShape::Diamond:
        return std::abs(ix) + std::abs(iy) <= iR;
      default:  // triangle: wide edge at the top, apex at the bottom; dy + R is never negative
        return std::abs(ix) <= iR - (iy + iR) / 2;
    }
  }
  switch (shape) {
    case MarkerShape::Circle:
      return static_cast<float>(dx * dx + dy * dy) <= h * h;
    case MarkerShape::Diamond:
      return std::abs(dx) + std::abs(dy) <= R;
    default:  // R - floor((dy + R) / 2) >= |dx|, written without the division
      return 2 * std::abs(dx) - 1 <= R - dy;
  }
}

// The row tables of the sizes met in one command with a size per marker, sixteen at most, each
// in the slot that its half-size hashes to: a command rarely has more sizes than that in turn.
class MarkerRunCache {
 public:
  const MarkerRuns& get(MarkerShape shape, float half) {
    MarkerRuns& slot = slots_[fibonacciSlot(std::bit_cast<std::uint32_t>(half), kSlotBits)];
    if (!slot.matches(shape, half)) slot.prepare(shape, half);
    return slot;
  }

 private:
  static constexpr int kSlotBits = 4;
  MarkerRuns slots_[std::size_t{1} << kSlotBits];
};

// Writers of one run of pixels in a row: an opaque colour is stored, any other blended.
struct StoreRun {
  const std::uint8_t* bytes;
  void operator()(std::uint8_t* pixel, std::int64_t count) const { storeRun(pixel, count, bytes); }
};

struct BlendRun {
  ColourBlender* blender;
  void operator()(std::uint8_t* pixel, std::int64_t count) const {
    blender->blendRun(pixel, count);
  }
};

// One marker from its row table, centred on the whole pixel (cx, cy).
template <typename Paint>
void fillRuns(RgbaImage& image, const Region& region, const MarkerRuns& runs, float cx, float cy,
              const Paint& paint) {
  const double R = static_cast<double>(runs.R);
  const double x = cx;
  const double y = cy;
  // Nothing unless the marker's square meets the region; then the centre is near the image.
  if (!(y + R >= static_cast<double>(region.rows.begin) &&
        y - R < static_cast<double>(region.rows.end) &&
        x + R >= static_cast<double>(region.cols.begin) &&
        x - R < static_cast<double>(region.cols.end))) {
    return;
  }
  const auto ix = static_cast<std::int64_t>(x);
  const auto iy = static_cast<std::int64_t>(y);
  const std::int64_t rowEnd = std::min(iy + runs.R + 1, region.rows.end);
  for (std::int64_t row = std::max(iy - runs.R, region.rows.begin); row < rowEnd; ++row) {
    const std::int64_t w = runs.halfWidth[static_cast<std::size_t>(row - iy + runs.R)];
    const std::int64_t begin = std::max(ix - w, region.cols.begin);
    const std::int64_t end = std::min(ix + w + 1, region.cols.end);
    if (begin < end) paint(pixelAt(image, begin, row), end - begin);
  }
}

// One marker of any size: in each visible row the columns inside lie around the column nearest
// the centre (where |dx| is smallest), and bisection finds where they end.
template <typename Paint>
void fillLargeShape(RgbaImage& image, const Region& region, MarkerShape shape, float cxf,
                    float cyf, float h, const Paint& paint) {
  const double cx = cxf;
  const double cy = cyf;
  const double R = std::ceil(h);
  const Span rows = clampSpan(cy - R, cy + R + 1, region.rows);
  const Span cols = clampSpan(cx - R, cx + R + 1, region.cols);
  if (cols.empty()) return;
  std::int64_t nearest = cols.end - 1;
  if (cx <= static_cast<double>(cols.begin)) {
    nearest = cols.begin;
  } else if (cx < static_cast<double>(cols.end - 1)) {
    nearest = static_cast<std::int64_t>(cx);
  }
  for (std::int64_t y = rows.begin; y < rows.end; ++y) {
    const double dy = static_cast<double>(y) - cy;
    const auto in = [&](std::int64_t x) {
      return inShape(shape, static_cast<double>(x) - cx, dy, h, R);
    };
    if (!in(nearest)) continue;
    const std::int64_t first = lowestTrue(cols.begin, nearest, in);
    const std::int64_t last = highestTrue(nearest, cols.end - 1, in);
    paint(pixelAt(image, first, y), last - first + 1);
  }
}

// One circle, diamond or triangle marker with the fill colour of `blender`. `regionPixels`, the
// region's pixel count, is the most that a marker can cover.
void fillShape(RgbaImage& image, const Region& region, double regionPixels,
               MarkerRunCache& tables, MarkerShape shape, float cx, float cy, float h,
               ColourBlender& blender) {
  const double side = 2.0 * std::ceil(static_cast<double>(h)) + 1.0;
  blender.expect(static_cast<std::uint64_t>(std::min(side * side, regionPixels)));
  if (std::ceil(h) <= static_cast<float>(kRunTableLimit)) {
    const MarkerRuns& runs = tables.get(shape, h);
    if (blender.opaque()) {
      fillRuns(image, region, runs, cx, cy, StoreRun{blender.solid()});
    } else {
      fillRuns(image, region, runs, cx, cy, BlendRun{&blender});
    }
  } else if (blender.opaque()) {
    fillLargeShape(image, region, shape, cx, cy, h, StoreRun{blender.solid()});
  } else {
    fillLargeShape(image, region, shape, cx, cy, h, BlendRun{&blender});
  }
}

// The runs of a marker whose square lies inside the region, as fixed offsets from its centre
// pixel for the image's row length.
struct InnerRuns {
  struct Run {
    std::ptrdiff_t offset;  // bytes from the centre pixel to the run's first pixel
    std::int64_t count;
  };
  std::vector<Run> runs;

  InnerRuns(const MarkerRuns& marker, std::uint32_t imageWidth) {
    const auto stride = static_cast<std::ptrdiff_t>(imageWidth) * 4;
    for (std::int64_t dy = -marker.R; dy <= marker.R; ++dy) {
      const std::int64_t w = marker.halfWidth[static_cast<std::size_t>(dy + marker.R)];
      if (w < 0) continue;
      runs.push_back({static_cast<std::ptrdiff_t>(dy) * stride - static_cast<std::ptrdiff_t>(w) * 4,
                      2 * w + 1});
    }
  }
};

// The stores that storeRun makes for each inner run, grouped by their width, so that an opaque
// marker is a few straight loops of stores.
struct InnerStores {
  std::vector<std::ptrdiff_t> four, eight, sixteen;

  explicit InnerStores(const InnerRuns& inner) {
    for (const InnerRuns::Run& run : inner.runs) {
      const std::ptrdiff_t o = run.offset;
      const std::int64_t n = run.count;
      if (n == 1) {
        four.push_back(o);
      } else if (n <= 4) {
        eight.push_back(o);
        eight.push_back(o + 4 * (n - 2));
      } else {
        for (std::int64_t k = 0; k + 4 <= n; k += 4) sixteen.push_back(o + 4 * k);
        if (n % 4 != 0) sixteen.push_back(o + 4 * (n - 4));
      }
    }
  }

  void store(std::uint8_t* centre, const std::uint8_t* quad) const {
    for (const std::ptrdiff_t o : four) std::memcpy(centre + o, quad, 4);
    for (const std::ptrdiff_t o : eight) std::memcpy(centre + o, quad, 8);
    for (const std::ptrdiff_t o : sixteen) std::memcpy(centre + o, quad, 16);
  }
};

// Centres of markers whose whole square lies in the region.
struct InnerCentres {
  double xLow, xHigh, yLow, yHigh;

  InnerCentres(const Region& region, std::int64_t R) {
    const double r = static_cast<double>(R);
    xLow = static_cast<double>(region.cols.begin) + r;
    xHigh = static_cast<double>(region.cols.end - 1) - r;
    yLow = static_cast<double>(region.rows.begin) + r;
    yHigh = static_cast<double>(region.rows.end - 1) - r;
  }
  bool contain(double x, double y) const {
    return x >= xLow && x <= xHigh && y >= yLow && y <= yHigh;
  }
};

// The common command: one size and one fill for every marker, its row table made once. Markers
// inside the region need no clamping; the others are clamped row by row.
template <typename Paint, typename PaintInner>
void fillSameShapes(RgbaImage& image, const Region& region, const MarkerRuns& runs,
                    const std::vector<PointF>& positions, const Paint& paint,
                    const PaintInner& paintInner) {
  const InnerCentres inside(region, runs.R);
  for (const PointF& position : positions) {
    if (!finite(position.x) || !finite(position.y)) continue;
    const float cx = roundHalfAway(position.x);
    const float cy = roundHalfAway(position.y);
    const double x = cx;
    const double y = cy;
    if (inside.contain(x, y)) {
      paintInner(pixelAt(image, static_cast<std::int64_t>(x), static_cast<std::int64_t>(y)));
    } else {
      fillRuns(image, region, runs, cx, cy, paint);
    }
  }
}

// Calls draw(cx, cy, h) for every marker whose position and size are finite, with its rounded
// centre and its half-size, after `fill` has taken the marker's own fill colour.
template <typename Draw>
void forEachMarker(const MarkersCommand& markers, ColourBlender& fill, Draw&& draw) {
  const bool oneFill = markers.fills.size() == 1;
  const bool oneSize = markers.sizes.size() == 1;
  for (std::size_t i = 0; i < markers.positions.size(); ++i) {
    const PointF position = markers.positions[i];
    const float size = oneSize ? markers.sizes[0] : markers.sizes[i];
    if (!finite(position.x) || !finite(position.y) || !finite(size)) continue;
    if (!oneFill && markers.fills[i] != fill.colour()) fill.reset(markers.fills[i]);
    draw(roundHalfAway(position.x), roundHalfAway(position.y), std::max(size / 2.0f, 0.5f));
  }
}

}  // namespace

void MarkerRuns::prepare(MarkerShape s, float half) {
  shape = s;
  h = half;
  R = static_cast<std::int64_t>(std::ceil(half));
  const double Rd = static_cast<double>(R);
  halfWidth.resize(static_cast<std::size_t>(2 * R + 1));
  for (std::int64_t dy = -R; dy <= R; ++dy) {
    const auto in = [&](std::int64_t dx) {
      return inShape(s, static_cast<double>(dx), static_cast<double>(dy), half, Rd);
    };
    halfWidth[static_cast<std::size_t>(dy + R)] =
        in(0) ? static_cast<std::int32_t>(highestTrue(0, R, in)) : -1;
  }
}

std::uint64_t MarkerRuns::pixels() const {
  std::uint64_t count = 0;
  for (const std::int32_t w : halfWidth) {
    if (w >= 0) count += 2 * static_cast<std::uint64_t>(w) + 1;
  }
  return count;
}

void fillEachMarker(RgbaImage& image, const Region& region, const MarkersCommand& markers,
                    ColourBlender& fill) {
  if (markers.shape == MarkerShape::Square) {
    ColourBlender stroke(markers.stroke);
    forEachMarker(markers, fill, [&](float cx, float cy, float h) {
      const RectF square{cx - h, cy - h, 2.0f * h, 2.0f * h};
      fillRectIn(image, region, square, fill);
      strokeRectIn(image, region, square, stroke, markers.strokeWidth);
    });
    return;
  }
  MarkerRunCache tables;
  const auto regionPixels = static_cast<double>(spanPixels(region.cols, region.rows));
  forEachMarker(markers, fill, [&](float cx, float cy, float h) {
    fillShape(image, region, regionPixels, tables, markers.shape, cx, cy, h, fill);
  });
}

void fillSameShapes(RgbaImage& image, const Region& region, const MarkerRuns& runs,
                    const std::vector<PointF>& positions, ColourBlender& blender) {
  const InnerRuns inner(runs, image.width);
  if (blender.opaque()) {
    const InnerStores stores(inner);
    const std::uint8_t* quad = blender.solid();
    fillSameShapes(image, region, runs, positions, StoreRun{quad},
                   [&](std::uint8_t* centre) { stores.store(centre, quad); });
  } else {
    fillSameShapes(image, region, runs, positions, BlendRun{&blender}, [&](std::uint8_t* centre) {
      for (const InnerRuns::Run& run : inner.runs) blender.blendRun(centre + run.offset, run.count);
    });
  }
}

// One size for every marker and a fill of its own for each: the row table is made once, the
// colour changes from marker to marker.
void fillColouredShapes(RgbaImage& image, const Region& region, const MarkerRuns& runs,
                        const std::vector<PointF>& positions, const std::vector<Color>& fills,
                        ColourBlender& blender) {
  const InnerRuns inner(runs, image.width);
  const InnerStores stores(inner);
  const InnerCentres inside(region, runs.R);
  const std::uint64_t markerPixels = runs.pixels();
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const PointF position = positions[i];
    if (!finite(position.x) || !finite(position.y)) continue;
    if (fills[i] != blender.colour()) blender.reset(fills[i]);
    blender.expect(markerPixels);
    const float cx = roundHalfAway(position.x);
    const float cy = roundHalfAway(position.y);
    const double x = cx;
    const double y = cy;
    if (inside.contain(x, y)) {
      std::uint8_t* centre =
          pixelAt(image, static_cast<std::int64_t>(x), static_cast<std::int64_t>(y));
      if (blender.opaque()) {
        stores.store(centre, blender.solid());
      } else {
        for (const InnerRuns::Run& run : inner.runs) {
          blender.blendRun(centre + run.offset, run.count);
        }
      }
    } else if (blender.opaque()) {
      fillRuns(image, region, runs, cx, cy, StoreRun{blender.solid()});
    } else {
      fillRuns(image, region, runs, cx, cy, BlendRun{&blender});
    }
  }
}

}  // namespace quorvane::raster
