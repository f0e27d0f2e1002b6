#include "render/cpu_renderer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "common/hash.h"
#include "render/pixel_blend.h"
#include "render/polyline_stamping.h"
#include "render/raster_spans.h"
#include "render/round_half_away.h"

namespace quorvane {
namespace {

using raster::clampSpan;
using raster::fillSpans;
using raster::finite;
using raster::highestTrue;
using raster::lowestTrue;
using raster::pixelAt;
using raster::Region;
using raster::Span;
using raster::spanPixels;
using raster::storeRun;

constexpr std::int64_t kMaxSide = std::numeric_limits<std::int32_t>::max();

bool finiteRect(const RectF& r) {
  return finite(r.x) && finite(r.y) && finite(r.width) && finite(r.height) &&
         finite(r.x + r.width) && finite(r.y + r.height);
}

bool bufferMatches(const RgbaImage& image) {
  if (image.width > kMaxSide || image.height > kMaxSide) return false;
  const std::uint64_t count = static_cast<std::uint64_t>(image.width) * image.height;
  return image.pixels.size() / 4 == count && image.pixels.size() % 4 == 0;
}

Region drawRegion(const RgbaImage& image, const std::optional<IntRect>& clip) {
  if (!bufferMatches(image)) return {};
  Region region{{0, image.width}, {0, image.height}};
  if (clip) {
    region.cols = {std::max<std::int64_t>(0, clip->x0), std::min<std::int64_t>(image.width, clip->x1)};
    region.rows = {std::max<std::int64_t>(0, clip->y0), std::min<std::int64_t>(image.height, clip->y1)};
  }
  return region;
}

bool inside(double v, double begin, double end) { return begin <= v && v < end; }

void blendRun(std::uint8_t* pixel, std::int64_t count, ColourBlender& blender) {
  blender.blendRun(pixel, count);
}

// ---- markers ---------------------------------------------------------------------------------

// Whether offset (dx, dy) from the centre lies in the shape of half-size h (R = ceil(h)). Within
// the int32 range the integer rules are evaluated exactly; beyond it, where no marker of a real
// chart reaches, the same rules are evaluated in double.
bool inShape(MarkerShape shape, double dx, double dy, float h, double R) {
  if (R <= static_cast<double>(kMaxSide)) {
    const std::int64_t ix = static_cast<std::int64_t>(dx);
    const std::int64_t iy = static_cast<std::int64_t>(dy);
    const std::int64_t iR = static_cast<std::int64_t>(R);
    switch (shape) {
      case MarkerShape::Circle: {
        const std::uint64_t sum = static_cast<std::uint64_t>(ix * ix) + static_cast<std::uint64_t>(iy * iy);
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

// Markers with R up to this are filled from a table of row extents made once per shape and size;
// larger ones find the extent of each visible row by bisection.
constexpr std::int64_t kRunTableLimit = 1024;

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

  void prepare(MarkerShape s, float half) {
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
};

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
  void operator()(std::uint8_t* pixel, std::int64_t count) const { blendRun(pixel, count, *blender); }
};

// One marker from its row table, centred on the whole pixel (cx, cy).
template <typename Paint>
void fillRuns(RgbaImage& image, const Region& region, const MarkerRuns& runs, float cx, float cy,
              const Paint& paint) {
  const double R = static_cast<double>(runs.R);
  const double x = cx;
  const double y = cy;
  // Nothing unless the marker's square meets the region; then the centre is near the image.
  if (!(y + R >= static_cast<double>(region.rows.begin) && y - R < static_cast<double>(region.rows.end) &&
        x + R >= static_cast<double>(region.cols.begin) && x - R < static_cast<double>(region.cols.end))) {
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
void fillLargeShape(RgbaImage& image, const Region& region, MarkerShape shape, float cxf, float cyf,
                    float h, const Paint& paint) {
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
    const auto in = [&](std::int64_t x) { return inShape(shape, static_cast<double>(x) - cx, dy, h, R); };
    if (!in(nearest)) continue;
    const std::int64_t first = lowestTrue(cols.begin, nearest, in);
    const std::int64_t last = highestTrue(nearest, cols.end - 1, in);
    paint(pixelAt(image, first, y), last - first + 1);
  }
}

// One circle, diamond or triangle marker with the fill colour of `blender`. `regionPixels`, the
// region's pixel count, is the most that a marker can cover.
void fillShape(RgbaImage& image, const Region& region, double regionPixels, MarkerRunCache& tables,
               MarkerShape shape, float cx, float cy, float h, ColourBlender& blender) {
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
      if (w >= 0) runs.push_back({static_cast<std::ptrdiff_t>(dy) * stride - static_cast<std::ptrdiff_t>(w) * 4, 2 * w + 1});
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
  bool contain(double x, double y) const { return x >= xLow && x <= xHigh && y >= yLow && y <= yHigh; }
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
      for (const InnerRuns::Run& run : inner.runs) blendRun(centre + run.offset, run.count, blender);
    });
  }
}

// The bits of a bitmap word whose first bit is bit `base` of its row that lie in [lo, hi).
std::uint64_t bitsWithin(std::int64_t base, std::int64_t lo, std::int64_t hi) {
  const std::int64_t a = std::clamp<std::int64_t>(lo - base, 0, 64);
  const std::int64_t b = std::clamp<std::int64_t>(hi - base, 0, 64);
  if (a >= b) return 0;
  const std::uint64_t below = b == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << b) - 1;
  return below & (~std::uint64_t{0} << a);
}

// The centre pixels from which a marker of half-height R can reach `region`: R columns and rows
// beyond it on every side, held as one cell per pixel, row after row, with one more row, never read
// back, for the centres that cannot reach the region. The crowd painters below keep their marks
// in such a grid.
struct CentreGrid {
  Region region;
  std::int64_t R;
  std::int64_t columns;
  std::int64_t rows;

  CentreGrid(const Region& area, std::int64_t reach)
      : region(area), R(reach), columns(area.cols.end - area.cols.begin + 2 * reach),
        rows(area.rows.end - area.rows.begin + 2 * reach) {}

  // Cells of the grid, the spare row included.
  std::size_t cells() const {
    return (static_cast<std::size_t>(rows) + 1) * static_cast<std::size_t>(columns);
  }

  // Calls visit(col, row, n, first) for the centres of positions first .. first + n - 1, rounded
  // as every marker centre is: a centre that is not finite or lies too far from the region to
  // reach it comes as column 0 of the spare row. Integer tests and selects only, so that the loop
  // vectorises; a centre below the low edge wraps round to a large unsigned offset.
  template <typename Visit>
  void forEachCentreBlock(const std::vector<PointF>& positions, Visit&& visit) const {
    const auto xLow = static_cast<std::int32_t>(region.cols.begin - R);
    const auto yLow = static_cast<std::int32_t>(region.rows.begin - R);
    const auto width = static_cast<std::uint32_t>(columns);
    const auto height = static_cast<std::uint32_t>(rows);
    constexpr std::size_t kBlock = 256;
    std::uint32_t col[kBlock];
    std::uint32_t row[kBlock];
    const PointF* p = positions.data();
    for (std::size_t first = 0; first < positions.size(); first += kBlock) {
      const std::size_t n = std::min(kBlock, positions.size() - first);
      for (std::size_t j = 0; j < n; ++j) {
        const auto x = static_cast<std::uint32_t>(roundHalfAwayToInt(p[first + j].x) - xLow);
        const auto y = static_cast<std::uint32_t>(roundHalfAwayToInt(p[first + j].y) - yLow);
        const bool reaches = (x < width) & (y < height);
        col[j] = reaches ? x : 0u;
        row[j] = reaches ? y : height;
      }
      visit(col, row, n, first);
    }
  }

  // Combines into out[x], for each pixel x of image row y of the region, the cells of every
  // centre from which the marker of `runs` reaches it: the centre dy rows above within the
  // half-width of marker row dy.
  template <typename T, typename Combine>
  void gatherRow(const std::vector<T>& cells, const MarkerRuns& runs, std::int64_t y,
                 std::vector<T>& out, Combine&& combine) const {
    const auto stride = static_cast<std::size_t>(columns);
    const std::size_t width = out.size();
    for (std::int64_t dy = -R; dy <= R; ++dy) {
      const std::int64_t w = runs.halfWidth[static_cast<std::size_t>(dy + R)];
      if (w < 0) continue;
      const std::size_t gridRow = static_cast<std::size_t>(y - region.rows.begin + R - dy);
      const T* cellRow = cells.data() + gridRow * stride;
      for (std::int64_t k = -w; k <= w; ++k) {
        // Pixel x of the region is grid column x + R; its centre lies k columns to the left.
        const T* from = cellRow + (R - k);
        T* into = out.data();
        for (std::size_t x = 0; x < width; ++x) into[x] = combine(into[x], from[x]);
      }
    }
  }
};

// Many opaque markers of one shape, size and colour. Each stores the same bytes, so the image
// depends only on which pixels some marker covers, not on the order of the markers nor on how
// often a pixel is covered. The centres that can reach the region are marked as bits, one bit per
// centre pixel, in a bitmap that extends R columns and rows beyond the region on every side; each
// bitmap row is then widened by the row extents of the marker into the covered pixels of the rows
// it reaches, and the covered pixels are stored in raster order. A marker costs one bit instead of
// a store per pixel at a scattered place in the image.
class MarkerCoverage {
 public:
  // Whether every centre that can reach the region lies below 2^22 in magnitude, where the
  // rounded coordinates are exact whole numbers of int32.
  static bool fits(const Region& region, std::int64_t R) {
    constexpr std::int64_t kLimit = std::int64_t{1} << 22;
    return region.cols.end + R < kLimit && region.rows.end + R < kLimit;
  }

  MarkerCoverage(const Region& region, const MarkerRuns& runs)
      : grid_(region, runs.R), runs_(runs) {
    words_ = static_cast<std::size_t>((grid_.columns + 63) / 64);
    // The grid's spare row takes the bits of the centres that cannot reach the region.
    centres_.assign((static_cast<std::size_t>(grid_.rows) + 1) * words_, 0);
  }

  // What marking and widening cost against a store per marker pixel, in rough word operations.
  static bool pays(const Region& region, const MarkerRuns& runs, std::size_t count) {
    std::int64_t markerPixels = 0;
    std::int64_t widest = 0;
    for (const std::int32_t w : runs.halfWidth) {
      if (w >= 0) markerPixels += 2 * static_cast<std::int64_t>(w) + 1;
      widest = std::max<std::int64_t>(widest, w);
    }
    const double cols = static_cast<double>(region.cols.end - region.cols.begin + 2 * runs.R);
    const double rows = static_cast<double>(region.rows.end - region.rows.begin + 2 * runs.R);
    const double widen = rows * (cols / 64 + 1) * static_cast<double>(widest + 2 * runs.R + 2);
    const double paint = static_cast<double>(spanPixels(region.cols, region.rows)) / 16;
    return static_cast<double>(count) * static_cast<double>(markerPixels) >= 2 * widen + paint;
  }

  // Marks the centres of `positions` as bits.
  void mark(const std::vector<PointF>& positions) {
    grid_.forEachCentreBlock(positions, [&](const std::uint32_t* col, const std::uint32_t* row,
                                            std::size_t n, std::size_t) {
      for (std::size_t j = 0; j < n; ++j) {
        centres_[static_cast<std::size_t>(row[j]) * words_ + (col[j] >> 6)] |= std::uint64_t{1} << (col[j] & 63);
      }
    });
  }

  // Stores `quad` in every covered pixel of the region.
  void paint(RgbaImage& image, const std::uint8_t* quad) const {
    const std::size_t regionRows = static_cast<std::size_t>(grid_.region.rows.end - grid_.region.rows.begin);
    std::vector<std::uint64_t> covered(regionRows * words_, 0);
    std::vector<std::uint64_t> wide(words_);
    std::vector<std::uint64_t> next(words_);
    // The marker rows of each half-width, so that a centre row is widened once per width.
    std::int64_t widest = -1;
    for (const std::int32_t w : runs_.halfWidth) widest = std::max<std::int64_t>(widest, w);
    std::vector<std::vector<std::int64_t>> rowsOfWidth(static_cast<std::size_t>(widest + 1));
    for (std::int64_t dy = -grid_.R; dy <= grid_.R; ++dy) {
      const std::int32_t w = runs_.halfWidth[static_cast<std::size_t>(dy + grid_.R)];
      if (w >= 0) rowsOfWidth[static_cast<std::size_t>(w)].push_back(dy);
    }
    for (std::int64_t row = 0; row < grid_.rows; ++row) {
      const std::uint64_t* centres = centres_.data() + static_cast<std::size_t>(row) * words_;
      if (std::all_of(centres, centres + words_, [](std::uint64_t w) { return w == 0; })) continue;
      // Bitmap row `row` holds centre row `row` - R of the region; marker row dy of its centres
      // lies in region row `row` - R + dy.
      std::copy(centres, centres + words_, wide.begin());
      for (std::int64_t w = 0; w <= widest; ++w) {
        if (w > 0) widenByOne(wide, next);
        for (const std::int64_t dy : rowsOfWidth[static_cast<std::size_t>(w)]) {
          const std::int64_t target = row - grid_.R + dy;
          if (target < 0 || target >= static_cast<std::int64_t>(regionRows)) continue;
          std::uint64_t* out = covered.data() + static_cast<std::size_t>(target) * words_;
          for (std::size_t k = 0; k < words_; ++k) out[k] |= wide[k];
        }
      }
    }
    // Bitmap column R is the region's first column; bits below it and from R + the region's
    // width on are outside the region.
    const std::int64_t firstBit = grid_.R;
    const std::int64_t endBit = grid_.R + (grid_.region.cols.end - grid_.region.cols.begin);
    const std::int64_t originCol = grid_.region.cols.begin - grid_.R;
    for (std::size_t r = 0; r < regionRows; ++r) {
      const std::uint64_t* bits = covered.data() + r * words_;
      const std::int64_t y = grid_.region.rows.begin + static_cast<std::int64_t>(r);
      for (std::size_t k = 0; k < words_; ++k) {
        std::uint64_t word = bits[k];
        const std::int64_t base = static_cast<std::int64_t>(k) * 64;
        word &= bitsWithin(base, firstBit, endBit);
        while (word != 0) {
          const int start = std::countr_zero(word);
          const int length = std::countr_one(word >> start);
          storeRun(pixelAt(image, originCol + base + start, y), length, quad);
          word = length + start >= 64 ? 0 : word & (~std::uint64_t{0} << (start + length));
        }
      }
    }
  }

 private:
  // Every bit of `wide` spread to its two neighbours, across word boundaries.
  void widenByOne(std::vector<std::uint64_t>& wide, std::vector<std::uint64_t>& next) const {
    for (std::size_t k = 0; k < words_; ++k) {
      const std::uint64_t below = k > 0 ? wide[k - 1] >> 63 : 0;
      const std::uint64_t above = k + 1 < words_ ? wide[k + 1] << 63 : 0;
      next[k] = wide[k] | (wide[k] << 1) | below | (wide[k] >> 1) | above;
    }
    wide.swap(next);
  }

  CentreGrid grid_;
  const MarkerRuns& runs_;
  std::size_t words_ = 0;
  std::vector<std::uint64_t> centres_;
};

// Many markers of one shape and size, each with an opaque fill of its own. A marker stores its
// colour over whatever lies beneath, so a pixel ends up with the colour of the last marker that
// covers it, or keeps its own. The index of the last marker at each centre pixel is kept in a map
// that extends R columns and rows beyond the region on every side (later markers simply overwrite
// earlier ones); the last marker of a pixel is then the largest index among the centres from
// which the marker reaches it, which is taken row by row over the row extents of the marker.
class MarkerOwners {
 public:
  static constexpr std::int32_t kNone = -1;

  // Whether the centres are exact in int32 (as for MarkerCoverage), the indices of the markers
  // fit an int32 and the places of the map a uint32.
  static bool fits(const Region& region, std::int64_t R, std::size_t count) {
    const std::int64_t places = (region.cols.end - region.cols.begin + 2 * R) *
                                (region.rows.end - region.rows.begin + 2 * R + 1);
    return MarkerCoverage::fits(region, R) && places < (std::int64_t{1} << 32) &&
           count < static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  }

  // What finding the last markers costs against a store per marker pixel, roughly.
  static bool pays(const Region& region, const MarkerRuns& runs, std::size_t count) {
    std::int64_t markerPixels = 0;
    for (const std::int32_t w : runs.halfWidth) {
      if (w >= 0) markerPixels += 2 * static_cast<std::int64_t>(w) + 1;
    }
    const double pixels = static_cast<double>(spanPixels(region.cols, region.rows));
    return static_cast<double>(count) * static_cast<double>(markerPixels) >=
           pixels * (static_cast<double>(markerPixels) / 2 + 4);
  }

  MarkerOwners(const Region& region, const MarkerRuns& runs)
      : grid_(region, runs.R), runs_(runs), owners_(grid_.cells(), kNone) {}

  // Later markers overwrite the index of earlier ones at the same centre.
  void mark(const std::vector<PointF>& positions) {
    const auto columns = static_cast<std::uint32_t>(grid_.columns);
    grid_.forEachCentreBlock(positions, [&](const std::uint32_t* col, const std::uint32_t* row,
                                            std::size_t n, std::size_t first) {
      for (std::size_t j = 0; j < n; ++j) {
        owners_[row[j] * columns + col[j]] = static_cast<std::int32_t>(first + j);
      }
    });
  }

  // Stores the fill of the last marker of every pixel that a marker covers.
  void paint(RgbaImage& image, const std::vector<Color>& fills) const {
    const Region& region = grid_.region;
    std::vector<std::int32_t> last(static_cast<std::size_t>(region.cols.end - region.cols.begin));
    for (std::int64_t y = region.rows.begin; y < region.rows.end; ++y) {
      std::fill(last.begin(), last.end(), kNone);
      grid_.gatherRow(owners_, runs_, y, last,
                      [](std::int32_t a, std::int32_t b) { return std::max(a, b); });
      std::uint8_t* pixel = pixelAt(image, region.cols.begin, y);
      for (std::size_t x = 0; x < last.size(); ++x, pixel += 4) {
        if (last[x] == kNone) continue;
        const Color c = fills[static_cast<std::size_t>(last[x])];
        const std::uint8_t bytes[4] = {c.r(), c.g(), c.b(), 255};
        std::memcpy(pixel, bytes, 4);
      }
    }
  }

 private:
  CentreGrid grid_;
  const MarkerRuns& runs_;
  std::vector<std::int32_t> owners_;
};

// Many markers of one shape, size and translucent colour. A blend depends on the pixel beneath
// only, so a pixel ends up blended once for every marker that covers it, in whatever order the
// markers come. The number of markers at each centre pixel is kept in a map that extends R
// columns and rows beyond the region on every side; the number over a pixel is then the sum over
// the centres from which the marker reaches it, taken row by row over the row extents of the
// marker, and the pixel is blended that many times (which stops early once a blend no longer
// changes it).
class MarkerCounts {
 public:
  // As MarkerOwners, with counts in uint32.
  static bool fits(const Region& region, std::int64_t R, std::size_t count) {
    return MarkerOwners::fits(region, R, count);
  }

  // What counting costs against a blend per marker pixel, roughly.
  static bool pays(const Region& region, const MarkerRuns& runs, std::size_t count) {
    return MarkerOwners::pays(region, runs, count);
  }

  MarkerCounts(const Region& region, const MarkerRuns& runs)
      : grid_(region, runs.R), runs_(runs), counts_(grid_.cells(), 0) {}

  void mark(const std::vector<PointF>& positions) {
    const auto columns = static_cast<std::uint32_t>(grid_.columns);
    grid_.forEachCentreBlock(positions, [&](const std::uint32_t* col, const std::uint32_t* row,
                                            std::size_t n, std::size_t) {
      for (std::size_t j = 0; j < n; ++j) ++counts_[row[j] * columns + col[j]];
    });
  }

  // Blends every pixel of the region once for each marker over it.
  void paint(RgbaImage& image, ColourBlender& blender) const {
    const Region& region = grid_.region;
    std::vector<std::uint32_t> over(static_cast<std::size_t>(region.cols.end - region.cols.begin));
    for (std::int64_t y = region.rows.begin; y < region.rows.end; ++y) {
      std::fill(over.begin(), over.end(), 0u);
      grid_.gatherRow(counts_, runs_, y, over, [](std::uint32_t a, std::uint32_t b) { return a + b; });
      std::uint8_t* pixel = pixelAt(image, region.cols.begin, y);
      for (std::size_t x = 0; x < over.size(); ++x, pixel += 4) {
        if (over[x] != 0) blender.blendTimes(pixel, over[x]);
      }
    }
  }

 private:
  CentreGrid grid_;
  const MarkerRuns& runs_;
  std::vector<std::uint32_t> counts_;
};

// One size for every marker and a fill of its own for each: the row table is made once, the
// colour changes from marker to marker.
void fillColouredShapes(RgbaImage& image, const Region& region, const MarkerRuns& runs,
                        const std::vector<PointF>& positions, const std::vector<Color>& fills,
                        ColourBlender& blender) {
  const InnerRuns inner(runs, image.width);
  const InnerStores stores(inner);
  const InnerCentres inside(region, runs.R);
  std::uint64_t markerPixels = 0;
  for (const InnerRuns::Run& run : inner.runs) markerPixels += static_cast<std::uint64_t>(run.count);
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
      std::uint8_t* centre = pixelAt(image, static_cast<std::int64_t>(x), static_cast<std::int64_t>(y));
      if (blender.opaque()) {
        stores.store(centre, blender.solid());
      } else {
        for (const InnerRuns::Run& run : inner.runs) blendRun(centre + run.offset, run.count, blender);
      }
    } else if (blender.opaque()) {
      fillRuns(image, region, runs, cx, cy, StoreRun{blender.solid()});
    } else {
      fillRuns(image, region, runs, cx, cy, BlendRun{&blender});
    }
  }
}

void fillRectIn(RgbaImage& image, const Region& region, const RectF& rect, ColourBlender& blender) {
  if (!finiteRect(rect)) return;
  const Span cols = clampSpan(std::floor(rect.x), std::ceil(rect.x + rect.width), region.cols);
  const Span rows = clampSpan(std::floor(rect.y), std::ceil(rect.y + rect.height), region.rows);
  fillSpans(image, cols, rows, blender, 1);
}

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
      if (lines > 0) fillSpans(image, col.span, row.span, blender, static_cast<std::uint64_t>(lines));
    }
  }
}

// The operation of each draw-command alternative, matched by type. The deleted template takes
// any alternative without an operation of its own, so adding one to DrawCommand does not compile
// until it is given one here, and reordering them changes nothing.
struct CommandDrawer {
  CpuRenderer& renderer;

  void operator()(const BoxCommand& box) const { renderer.drawBox(box); }
  void operator()(const PolylineCommand& line) const { renderer.drawPolyline(line); }
  void operator()(const TextCommand& text) const { renderer.drawText(text); }
  void operator()(const MarkersCommand& markers) const { renderer.drawMarkers(markers); }
  void operator()(const PushClipRectCommand& push) const { renderer.pushClipRect(push.rect); }
  void operator()(const PopClipRectCommand&) const { renderer.popClipRect(); }
  template <typename Unhandled>
  void operator()(const Unhandled&) const = delete;
};

[[noreturn]] void failMarkers(const char* phrase) {
  throw std::runtime_error(std::string("CpuRenderer::drawMarkers: ") + phrase);
}

}  // namespace

RgbaImage makeRgbaImage(std::uint32_t width, std::uint32_t height, Color background) {
  RgbaImage image{width, height, {}};
  if (width == 0 || height == 0) return image;
  const std::uint64_t maxPixels = std::vector<std::uint8_t>().max_size() / 4;
  if (width > kMaxSide || height > kMaxSide || static_cast<std::uint64_t>(width) * height > maxPixels) {
    throw std::length_error("makeRgbaImage: an image of " + std::to_string(width) + " x " +
                            std::to_string(height) + " pixels is too large");
  }
  const std::size_t count = static_cast<std::size_t>(width) * height;
  const std::uint8_t bytes[4] = {background.r(), background.g(), background.b(), background.a()};
  if (bytes[0] == bytes[1] && bytes[0] == bytes[2] && bytes[0] == bytes[3]) {
    image.pixels.assign(count * 4, bytes[0]);
    return image;
  }
  // One row of the pattern, then the rows appended: every byte is written once.
  std::uint8_t quad[16];
  for (int k = 0; k < 4; ++k) std::memcpy(quad + 4 * k, bytes, 4);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 4);
  storeRun(row.data(), width, quad);
  image.pixels.reserve(count * 4);
  for (std::uint32_t y = 0; y < height; ++y) image.pixels.insert(image.pixels.end(), row.begin(), row.end());
  return image;
}

bool passesPixelTest(const RgbaImage& image, const std::optional<IntRect>& clip, std::int64_t x,
                     std::int64_t y) {
  const Region region = drawRegion(image, clip);
  return region.cols.begin <= x && x < region.cols.end && region.rows.begin <= y &&
         y < region.rows.end;
}

void blendPixel(RgbaImage& image, std::int64_t x, std::int64_t y, Color colour, float alpha) {
  if (!passesPixelTest(image, std::nullopt, x, y)) return;
  std::uint8_t* pixel = pixelAt(image, x, y);
  blendFormula(pixel, SourceTerms(colour, alpha));
}

void fillRect(RgbaImage& image, const RectF& rect, Color colour, const std::optional<IntRect>& clip) {
  ColourBlender blender(colour);
  fillRectIn(image, drawRegion(image, clip), rect, blender);
}

void strokeRect(RgbaImage& image, const RectF& rect, Color colour,
                const std::optional<IntRect>& clip, float width) {
  ColourBlender blender(colour);
  strokeRectIn(image, drawRegion(image, clip), rect, blender, width);
}

std::optional<IntRect> CpuRenderer::clipTop() const {
  if (clipStack.empty()) return std::nullopt;
  return clipStack.back();
}

void CpuRenderer::draw(const DrawCommand& command) {
  // A command that a throwing assignment left without a value has nothing to draw.
  if (command.valueless_by_exception()) return;
  std::visit(CommandDrawer{*this}, command);
}

void CpuRenderer::drawBox(const BoxCommand& box) {
  const std::optional<IntRect> clip = clipTop();
  fillRect(image, box.rect, box.fill, clip);
  strokeRect(image, box.rect, box.stroke, clip, box.strokeWidth);
}

void CpuRenderer::drawPolyline(const PolylineCommand& line) {
  raster::drawPolylineIn(image, drawRegion(image, clipTop()), line);
}

void CpuRenderer::drawMarkers(const MarkersCommand& markers) {
  const std::size_t count = markers.positions.size();
  if (count == 0) return;
  if (markers.fills.empty()) failMarkers("'fills' must contain at least one color");
  if (markers.sizes.empty()) failMarkers("'sizes' must contain at least one size");
  if (markers.fills.size() != 1 && markers.fills.size() != count) {
    failMarkers("'fills' must have size 1 or match 'positions' size");
  }
  if (markers.sizes.size() != 1 && markers.sizes.size() != count) {
    failMarkers("'sizes' must have size 1 or match 'positions' size");
  }
  const Region region = drawRegion(image, clipTop());
  if (region.empty()) return;
  const bool oneFill = markers.fills.size() == 1;
  const bool oneSize = markers.sizes.size() == 1;
  ColourBlender fill(markers.fills[0]);
  if (oneFill) fill.expect(count);

  if (markers.shape == MarkerShape::Square) {
    ColourBlender stroke(markers.stroke);
    for (std::size_t i = 0; i < count; ++i) {
      const PointF position = markers.positions[i];
      const float size = oneSize ? markers.sizes[0] : markers.sizes[i];
      if (!finite(position.x) || !finite(position.y) || !finite(size)) continue;
      if (!oneFill && markers.fills[i] != fill.colour()) fill.reset(markers.fills[i]);
      const float h = std::max(size / 2.0f, 0.5f);
      const float cx = roundHalfAway(position.x);
      const float cy = roundHalfAway(position.y);
      const RectF square{cx - h, cy - h, 2.0f * h, 2.0f * h};
      fillRectIn(image, region, square, fill);
      strokeRectIn(image, region, square, stroke, markers.strokeWidth);
    }
    return;
  }

  if (oneSize) {
    const float size = markers.sizes[0];
    if (!finite(size)) return;
    const float h = std::max(size / 2.0f, 0.5f);
    if (std::ceil(h) <= static_cast<float>(kRunTableLimit)) {
      MarkerRuns runs;
      runs.prepare(markers.shape, h);
      if (oneFill && fill.opaque() && MarkerCoverage::fits(region, runs.R) &&
          MarkerCoverage::pays(region, runs, count)) {
        MarkerCoverage coverage(region, runs);
        coverage.mark(markers.positions);
        coverage.paint(image, fill.solid());
      } else if (oneFill && MarkerCounts::fits(region, runs.R, count) &&
                 MarkerCounts::pays(region, runs, count)) {
        MarkerCounts counts(region, runs);
        counts.mark(markers.positions);
        counts.paint(image, fill);
      } else if (oneFill) {
        fillSameShapes(image, region, runs, markers.positions, fill);
      } else if (MarkerOwners::fits(region, runs.R, count) && MarkerOwners::pays(region, runs, count) &&
                 std::all_of(markers.fills.begin(), markers.fills.end(), [](Color c) { return c.a() == 255; })) {
        MarkerOwners owners(region, runs);
        owners.mark(markers.positions);
        owners.paint(image, markers.fills);
      } else {
        fillColouredShapes(image, region, runs, markers.positions, markers.fills, fill);
      }
      return;
    }
  }
  MarkerRunCache tables;
  const auto regionPixels = static_cast<double>(spanPixels(region.cols, region.rows));
  for (std::size_t i = 0; i < count; ++i) {
    const PointF position = markers.positions[i];
    const float size = oneSize ? markers.sizes[0] : markers.sizes[i];
    if (!finite(position.x) || !finite(position.y) || !finite(size)) continue;
    if (!oneFill && markers.fills[i] != fill.colour()) fill.reset(markers.fills[i]);
    const float h = std::max(size / 2.0f, 0.5f);
    fillShape(image, region, regionPixels, tables, markers.shape, roundHalfAway(position.x),
              roundHalfAway(position.y), h, fill);
  }
}

void CpuRenderer::pushClipRect(const RectF& rect) {
  IntRect pushed{};
  if (finiteRect(rect) && bufferMatches(image)) {
    const Span imageCols{0, image.width};
    const Span imageRows{0, image.height};
    Span cols = clampSpan(std::floor(rect.x), std::ceil(rect.x + rect.width), imageCols);
    Span rows = clampSpan(std::floor(rect.y), std::ceil(rect.y + rect.height), imageRows);
    if (!cols.empty() && !rows.empty() && !clipStack.empty()) {
      const IntRect& top = clipStack.back();
      cols = {std::max<std::int64_t>(cols.begin, top.x0), std::min<std::int64_t>(cols.end, top.x1)};
      rows = {std::max<std::int64_t>(rows.begin, top.y0), std::min<std::int64_t>(rows.end, top.y1)};
    }
    if (!cols.empty() && !rows.empty()) {
      pushed = {static_cast<std::int32_t>(cols.begin), static_cast<std::int32_t>(rows.begin),
                static_cast<std::int32_t>(cols.end), static_cast<std::int32_t>(rows.end)};
    }
  }
  clipStack.push_back(pushed);
}

void CpuRenderer::popClipRect() {
  if (!clipStack.empty()) clipStack.pop_back();
}

void CpuRenderer::drawText(const TextCommand& text) {
  if (textEngine != nullptr) quorvane::drawText(image, text, *textEngine, glyphCache, clipTop());
}

}  // namespace quorvane
