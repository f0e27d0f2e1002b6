#include "render/marker_crowds.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "render/marker_fill.h"
#include "render/pixel_blend.h"
#include "render/raster_spans.h"
#include "render/rgba_image.h"
#include "render/round_half_away.h"

namespace quorvane::raster {
namespace {

// The cost model that sends a crowd to a painter. Costs are counted in stores of one marker pixel
// by the marker-by-marker loops, which is what a painter saves: count x the marker's pixels. The
// weights are rough on purpose: a painter need only be taken where it clearly wins, since every
// painter gives the pixels of the loops (the tests compare them on crowds of every shape).
//
// A step of the bitmap painter over one 64-bit word of centres (a shift-and-or across a row, or
// a row merged into another) counts as two stores.
constexpr double kWordStepStores = 2;
constexpr double kWordBits = 64;
// The covered pixels are found a word at a time and stored in runs: a sixteenth of a store for
// each pixel of the region.
constexpr double kRegionPixelsPerStore = 16;
// The map painters combine cells in straight loops that the compiler vectorises: two cells for
// the cost of a store ...
constexpr double kCellsPerStore = 2;
// ... and each pixel of the region then costs about four stores: its cell cleared and read back,
// its colour looked up, the pixel stored or blended.
constexpr double kPixelStores = 4;

// The crowd painters take only centres that lie below this in magnitude: well inside the 2^23 up
// to which roundHalfAwayToInt gives exact whole numbers of int32, whose offsets in the grid then
// fit an int32 too.
constexpr std::int64_t kExactCentres = std::int64_t{1} << 22;

// Centres are rounded and placed in blocks of this many, on the stack (2 KiB): the rounding loop
// vectorises on its own, and the marks of a block are then made in one pass.
constexpr std::size_t kCentreBlock = 256;

// What the marker-by-marker loops would store for `count` markers of `runs`.
double storesSaved(const MarkerRuns& runs, std::size_t count) {
  return static_cast<double>(count) * static_cast<double>(runs.pixels());
}

// The half-width of the widest row of the marker.
std::int64_t widestRow(const MarkerRuns& runs) {
  return *std::max_element(runs.halfWidth.begin(), runs.halfWidth.end());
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
    std::uint32_t col[kCentreBlock];
    std::uint32_t row[kCentreBlock];
    const PointF* p = positions.data();
    for (std::size_t first = 0; first < positions.size(); first += kCentreBlock) {
      const std::size_t n = std::min(kCentreBlock, positions.size() - first);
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
  // Whether every centre that can reach the region lies below kExactCentres in magnitude.
  static bool fits(const Region& region, std::int64_t R) {
    return region.cols.end + R < kExactCentres && region.rows.end + R < kExactCentres;
  }

  MarkerCoverage(const Region& region, const MarkerRuns& runs)
      : grid_(region, runs.R), runs_(runs) {
    words_ = static_cast<std::size_t>((grid_.columns + 63) / 64);
    // The grid's spare row takes the bits of the centres that cannot reach the region.
    centres_.assign((static_cast<std::size_t>(grid_.rows) + 1) * words_, 0);
  }

  // Whether widening the bitmap and storing the covered pixels cost less than the stores of the
  // marker-by-marker loop. Each bitmap row takes a step per word for every column that it is
  // widened by, for every marker row that it is merged into and for its copy.
  static bool pays(const Region& region, const MarkerRuns& runs, std::size_t count) {
    const double cols = static_cast<double>(region.cols.end - region.cols.begin + 2 * runs.R);
    const double rows = static_cast<double>(region.rows.end - region.rows.begin + 2 * runs.R);
    const double steps = static_cast<double>(widestRow(runs) + 2 * runs.R + 2);
    const double widen = rows * (cols / kWordBits + 1) * steps;
    const double paint =
        static_cast<double>(spanPixels(region.cols, region.rows)) / kRegionPixelsPerStore;
    return storesSaved(runs, count) >= kWordStepStores * widen + paint;
  }

  // Marks the centres of `positions` as bits.
  void mark(const std::vector<PointF>& positions) {
    grid_.forEachCentreBlock(positions, [&](const std::uint32_t* col, const std::uint32_t* row,
                                            std::size_t n, std::size_t) {
      for (std::size_t j = 0; j < n; ++j) {
        centres_[static_cast<std::size_t>(row[j]) * words_ + (col[j] >> 6)] |=
            std::uint64_t{1} << (col[j] & 63);
      }
    });
  }

  // Stores `quad` in every covered pixel of the region.
  void paint(RgbaImage& image, const std::uint8_t* quad) const {
    const std::size_t regionRows =
        static_cast<std::size_t>(grid_.region.rows.end - grid_.region.rows.begin);
    std::vector<std::uint64_t> covered(regionRows * words_, 0);
    std::vector<std::uint64_t> wide(words_);
    std::vector<std::uint64_t> next(words_);
    // The marker rows of each half-width, so that a centre row is widened once per width.
    const std::int64_t widest = widestRow(runs_);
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

  // Whether gathering the cells over every pixel of the region costs less than the stores of
  // the marker-by-marker loop: a pixel combines one cell per pixel of the marker.
  static bool pays(const Region& region, const MarkerRuns& runs, std::size_t count) {
    const double pixels = static_cast<double>(spanPixels(region.cols, region.rows));
    const double cells = static_cast<double>(runs.pixels());
    return storesSaved(runs, count) >= pixels * (cells / kCellsPerStore + kPixelStores);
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
      grid_.gatherRow(counts_, runs_, y, over,
                      [](std::uint32_t a, std::uint32_t b) { return a + b; });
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

}  // namespace

void fillMarkersOfOneSize(RgbaImage& image, const Region& region, const MarkerRuns& runs,
                          const MarkersCommand& markers, ColourBlender& fill) {
  const std::size_t count = markers.positions.size();
  const bool oneFill = markers.fills.size() == 1;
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
             std::all_of(markers.fills.begin(), markers.fills.end(),
                         [](Color c) { return c.a() == 255; })) {
    MarkerOwners owners(region, runs);
    owners.mark(markers.positions);
    owners.paint(image, markers.fills);
  } else {
    fillColouredShapes(image, region, runs, markers.positions, markers.fills, fill);
  }
}

}  // namespace quorvane::raster
