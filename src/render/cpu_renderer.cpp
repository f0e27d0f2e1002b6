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

#include "render/pixel_blend.h"

namespace quorvane {
namespace {

// Pixel coordinates are kept in int64 and every edge is computed in double from the float values
// that the drawing rules produce (floor, ceiling and rounding give whole numbers). A whole float
// converts to double exactly, and a sum or difference of two of them is either exact or so far
// from the image (beyond 2^51) that its rounding cannot change a comparison with a pixel
// coordinate. Doubles become integers only after they are clamped to the image, so no conversion
// ever sees a value out of range.

constexpr std::int64_t kMaxSide = std::numeric_limits<std::int32_t>::max();

bool finite(float v) { return std::isfinite(v); }

bool finiteRect(const RectF& r) {
  return finite(r.x) && finite(r.y) && finite(r.width) && finite(r.height) &&
         finite(r.x + r.width) && finite(r.y + r.height);
}

// Half-open run of pixel columns or rows, begin <= end when not empty.
struct Span {
  std::int64_t begin = 0;
  std::int64_t end = 0;
  bool empty() const { return begin >= end; }
  bool operator==(const Span&) const = default;
};

// The pixels that an operation may write: the image bounds, narrowed by the clip.
struct Region {
  Span cols;
  Span rows;
  bool empty() const { return cols.empty() || rows.empty(); }
};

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

// [begin, end) of whole-number edges, limited to `within`. NaN edges give an empty span.
Span clampSpan(double begin, double end, Span within) {
  if (std::isnan(begin) || std::isnan(end) || within.empty()) return {};
  const auto clamp = [&](double v) {
    if (v <= static_cast<double>(within.begin)) return within.begin;
    if (v >= static_cast<double>(within.end)) return within.end;
    return static_cast<std::int64_t>(v);
  };
  return {clamp(begin), clamp(end)};
}

bool inside(double v, double begin, double end) { return begin <= v && v < end; }

std::uint8_t* pixelAt(RgbaImage& image, std::int64_t x, std::int64_t y) {
  const std::size_t index = (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4;
  return image.pixels.data() + index;
}

std::uint64_t spanPixels(Span cols, Span rows) {
  if (cols.empty() || rows.empty()) return 0;
  return static_cast<std::uint64_t>(cols.end - cols.begin) * static_cast<std::uint64_t>(rows.end - rows.begin);
}

// `count` pixels in a row, each set to the same four bytes, given as `quad`: those bytes four
// times over. Runs are mostly a few pixels long (marker rows), so short ones take two stores of 8
// or 16 bytes, the second ending at the last pixel and overlapping the first where the count asks
// for it.
void storeRun(std::uint8_t* pixel, std::int64_t count, const std::uint8_t* quad) {
  if (count <= 0) return;
  if (count == 1) {
    std::memcpy(pixel, quad, 4);
  } else if (count <= 4) {
    std::memcpy(pixel, quad, 8);
    std::memcpy(pixel + 4 * (count - 2), quad, 8);
  } else if (count <= 8) {
    std::memcpy(pixel, quad, 16);
    std::memcpy(pixel + 4 * (count - 4), quad, 16);
  } else {
    std::int64_t k = 0;
    for (; k + 4 <= count; k += 4) std::memcpy(pixel + 4 * k, quad, 16);
    if (k < count) std::memcpy(pixel + 4 * (count - 4), quad, 16);
  }
}

void blendRun(std::uint8_t* pixel, std::int64_t count, ColourBlender& blender) {
  blender.blendRun(pixel, count);
}

// Every pixel of the spans blended `count` times in a row. An opaque colour leaves the same
// pixel whatever was there, so it is stored, once: its first row, then copies of it (or the
// same short run again) in the others.
void fillSpans(RgbaImage& image, Span cols, Span rows, ColourBlender& blender, std::uint64_t count) {
  if (count == 0 || cols.empty() || rows.empty()) return;
  blender.expect(spanPixels(cols, rows));
  const std::int64_t width = cols.end - cols.begin;
  if (blender.opaque()) {
    const std::uint8_t* quad = blender.solid();
    std::uint8_t* const first = pixelAt(image, cols.begin, rows.begin);
    storeRun(first, width, quad);
    const std::size_t bytes = static_cast<std::size_t>(width) * 4;
    const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
    std::uint8_t* row = first;
    for (std::int64_t y = rows.begin + 1; y < rows.end; ++y) {
      row += stride;
      if (width <= 8) {
        storeRun(row, width, quad);
      } else {
        std::memcpy(row, first, bytes);
      }
    }
    return;
  }
  for (std::int64_t y = rows.begin; y < rows.end; ++y) {
    std::uint8_t* pixel = pixelAt(image, cols.begin, y);
    blender.blendRunTimes(pixel, width, count);
  }
}

// ---- polylines -------------------------------------------------------------------------------
//
// The stamps of a segment are numbered s = 0 .. steps, and s reaches the position only as
// float(s). From 2^24 on, consecutive integers share one float, so the counters are enumerated by
// the distinct floats they give: index j is s itself up to 2^24 and then walks the float bit
// patterns. The stamp positions are monotone in j, which lets the visible stamps be found by
// bisection. Stamps are then counted over each pixel (below), or, where counters share floats or
// the brush is too wide for counting, walked one by one.

constexpr std::int64_t kExactCounters = std::int64_t{1} << 24;
const std::uint32_t kExactCountersBits = std::bit_cast<std::uint32_t>(16777216.0f);

float counterValue(std::int64_t j) {
  if (j <= kExactCounters) return static_cast<float>(j);
  return std::bit_cast<float>(kExactCountersBits + static_cast<std::uint32_t>(j - kExactCounters));
}

std::int64_t counterIndex(float v) {
  if (v <= 16777216.0f) return static_cast<std::int64_t>(v);
  return kExactCounters + static_cast<std::int64_t>(std::bit_cast<std::uint32_t>(v) - kExactCountersBits);
}

bool evenMantissa(float v) { return (std::bit_cast<std::uint32_t>(v) & 1u) == 0; }

// The smallest and largest integer that converts to the whole float v (round to nearest, ties to
// the even neighbour).
double firstCounter(float v) {
  if (v <= 16777216.0f) return v;
  const double mid = (static_cast<double>(std::nextafter(v, 0.0f)) + v) / 2;
  if (mid == std::floor(mid)) return evenMantissa(v) ? mid : mid + 1;
  return std::ceil(mid);
}

double lastCounter(float v, float steps) {
  if (v >= steps) return steps;
  if (v < 16777216.0f) return v;
  const double mid = (static_cast<double>(std::nextafter(v, steps)) + v) / 2;
  if (mid == std::floor(mid)) return evenMantissa(v) ? mid : mid - 1;
  return std::floor(mid);
}

std::uint64_t counterCount(float first, float last, float steps) {
  const double count = lastCounter(last, steps) - firstCounter(first) + 1;
  if (count >= 9.2e18) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(count);
}

// Lowest index in [lo, hi] where a false-then-true predicate holds, hi + 1 if nowhere.
template <typename Pred>
std::int64_t lowestTrue(std::int64_t lo, std::int64_t hi, Pred pred) {
  std::int64_t a = lo;
  std::int64_t b = hi + 1;
  while (a < b) {
    const std::int64_t mid = a + (b - a) / 2;
    if (pred(mid)) b = mid; else a = mid + 1;
  }
  return a;
}

// Highest index in [lo, hi] where a true-then-false predicate holds, lo - 1 if nowhere.
template <typename Pred>
std::int64_t highestTrue(std::int64_t lo, std::int64_t hi, Pred pred) {
  return lowestTrue(lo, hi, [&](std::int64_t j) { return !pred(j); }) - 1;
}

// Last index of the run of true values that starts at `from` (where pred holds), within [from, hi].
// Runs are usually short, so the search gallops forward before it bisects.
template <typename Pred>
std::int64_t runEnd(std::int64_t from, std::int64_t hi, Pred pred) {
  std::int64_t known = from;  // pred holds here
  std::int64_t stride = 1;
  while (known < hi) {
    const std::int64_t probe = std::min(hi, known + stride);
    if (!pred(probe)) return highestTrue(known, probe - 1, pred);
    known = probe;
    stride *= 2;
  }
  return known;
}

// Indices j in [0, last] where lo <= f(j) <= hi, for a monotone f.
template <typename F>
Span levelRange(std::int64_t last, double lo, double hi, F f) {
  if (f(0) <= f(last)) {
    return {lowestTrue(0, last, [&](std::int64_t j) { return f(j) >= lo; }),
            highestTrue(0, last, [&](std::int64_t j) { return f(j) <= hi; }) + 1};
  }
  return {lowestTrue(0, last, [&](std::int64_t j) { return f(j) <= hi; }),
          highestTrue(0, last, [&](std::int64_t j) { return f(j) >= lo; }) + 1};
}

struct Segment {
  PointF p;
  float dx = 0;
  float dy = 0;
  float steps = 1;

  float t(std::int64_t j) const { return counterValue(j) / steps; }
  double cx(std::int64_t j) const { return std::round(dx * t(j) + p.x); }
  double cy(std::int64_t j) const { return std::round(t(j) * dy + p.y); }
};

// The stamps that reach the region, as a range of indices: centre within r of it on both axes.
Span visibleStamps(const Region& region, const Segment& seg, double r, std::int64_t lastIndex) {
  const double xLow = static_cast<double>(region.cols.begin) - r;
  const double xHigh = static_cast<double>(region.cols.end - 1) + r;
  const double yLow = static_cast<double>(region.rows.begin) - r;
  const double yHigh = static_cast<double>(region.rows.end - 1) + r;
  const auto reaches = [&](std::int64_t j) {
    const double x = seg.cx(j);
    const double y = seg.cy(j);
    return xLow <= x && x <= xHigh && yLow <= y && y <= yHigh;
  };
  // With both ends in reach so is every stamp between them.
  if (reaches(0) && reaches(lastIndex)) return {0, lastIndex + 1};
  const Span xs = levelRange(lastIndex, xLow, xHigh, [&](std::int64_t j) { return seg.cx(j); });
  const Span ys = levelRange(lastIndex, yLow, yHigh, [&](std::int64_t j) { return seg.cy(j); });
  return {std::max(xs.begin, ys.begin), std::min(xs.end, ys.end)};
}

// The stamps of `stamps` one by one, in the order of their counters: a run of stamps whose visible
// part is the same rectangle is blended as one stamp repeated once per counter of the run. This
// takes any segment, also one whose counters share floats.
void walkStamps(RgbaImage& image, const Region& region, const Segment& seg, double r, Span stamps,
                ColourBlender& blender) {
  const auto visible = [&](std::int64_t j) {
    const double cx = seg.cx(j);
    const double cy = seg.cy(j);
    return std::pair{clampSpan(cx - r, cx + r + 1, region.cols),
                     clampSpan(cy - r, cy + r + 1, region.rows)};
  };
  for (std::int64_t j = stamps.begin; j < stamps.end;) {
    const auto part = visible(j);
    const std::int64_t last = runEnd(j, stamps.end - 1, [&](std::int64_t k) { return visible(k) == part; });
    const std::uint64_t count = counterCount(counterValue(j), counterValue(last), seg.steps);
    fillSpans(image, part.first, part.second, blender, count);
    j = last + 1;
  }
}

// Counting the stamps over each pixel.
//
// Every blend of a polyline has its colour and alpha, so what a pixel becomes depends only on how
// many stamps cover it: that many blends of what it held, whatever their order. The counting path
// finds the number for each pixel and blends the pixel that many times at once (blendRunTimes),
// row by row. Along a segment cy never decreases or never increases, and so does cx; with the
// stamps taken in the order of rising cy, the stamps that cover one row are consecutive, and as
// the rows go down the first and the last of them move forward only. The column spans of those
// stamps are sorted as well, so the row's counts come from a difference array over their ends.
// Rows covered by the same stamps (all the rows of a horizontal segment) share their counts, and
// stamps that all cover the same columns (a vertical segment) give each row one count, the number
// of them. An opaque colour is stored wherever the count is at least one.
//
// The stamps of a segment are counted in chunks, each on its own: splitting the blends of a pixel
// between chunks leaves its result as it is, for the same reason. Only segments whose visible
// counters all lie below 2^24 are counted; each index j is then one counter, whose value float(j)
// is divided by the steps as the walk does.

constexpr int kChunkStamps = 256;
constexpr std::int32_t kChunkColumns = 4096;  // the widest column range of one chunk
constexpr double kCountedRadius = 1024;       // the widest brush counted: 2049 pixels
// The far edges of the region plus the radius stay below this, so the centres, limited to near
// the region, are exact in float and every sum of them fits in int32.
constexpr double kCountedEdge = 4194304.0;

// Whether the brush of radius r is counted in the region, for stamps below index 2^24.
bool countedBrush(const Region& region, double r) {
  return r <= kCountedRadius && static_cast<double>(region.cols.end) + r + 1 < kCountedEdge &&
         static_cast<double>(region.rows.end) + r + 1 < kCountedEdge;
}

// round(v) with halves away from zero, limited to [lo, hi] (whole floats below 2^22 in
// magnitude). Limiting first gives the same, rounding being monotone and keeping whole numbers.
// In that range the truncation and the fraction are exact, and twice the fraction truncates to 1
// from a half up, to -1 from a half down and to 0 in between. There is no comparison, so that a
// loop of these runs lane by lane.
inline std::int32_t roundLimited(float v, float lo, float hi) {
  const float limited = std::min(hi, std::max(lo, v));
  const auto whole = static_cast<std::int32_t>(limited);
  return whole + static_cast<std::int32_t>(2.0f * (limited - static_cast<float>(whole)));
}

// One axis of the centres of stamps j0 .. j0 + count - 1 (counters below 2^24): the rounded
// d * (float(j) / steps) + p, the product being the walk's (dx * t, or t * dy: the same value),
// limited to [lo, hi]. With d zero every product is a zero, which leaves p as it is.
void placeCentres(std::int32_t* out, float d, float p, float steps, std::int32_t j0, int count,
                  float lo, float hi) {
  if (d == 0.0f) {
    std::fill(out, out + count, roundLimited(p, lo, hi));
    return;
  }
  for (int k = 0; k < count; ++k) {
    const float t = static_cast<float>(j0 + k) / steps;
    out[k] = roundLimited(d * t + p, lo, hi);
  }
}

// The brush of a counted segment in the region, whose pixel spans it gives for a centre. Centres
// are limited to within r + 1 of the region, where a stamp misses it as it does further away.
struct CountedBrush {
  std::int32_t r;
  std::int32_t c0, c1;  // the region's columns c0 .. c1 - 1
  std::int32_t r0, r1;  // and its rows

  std::int32_t x0(std::int32_t cx) const { return std::max(cx - r, c0); }
  std::int32_t x1(std::int32_t cx) const { return std::min(cx + r + 1, c1); }
  float xLow() const { return static_cast<float>(c0 - r - 1); }
  float xHigh() const { return static_cast<float>(c1 + r); }
  float yLow() const { return static_cast<float>(r0 - r - 1); }
  float yHigh() const { return static_cast<float>(r1 + r); }
};

// The limited centres of one chunk of stamps, in the order of rising rows.
struct StampChunk {
  std::int32_t cx[kChunkStamps];
  std::int32_t cy[kChunkStamps];  // never decreasing along the chunk
  int size = 0;
  bool reversed = false;    // the stamps are in the order of falling counters
  bool columnsRise = true;  // cx never decreases along the chunk; otherwise it never increases
};

// Whether no two neighbours of the first n values differ by more than `side`, for values that
// never decrease (rise) or never increase: stamps whose spans of 2r + 1 pixels join into one
// along that axis, for side 2r + 1.
bool closeSteps(const std::int32_t* v, int n, bool rise, std::int32_t side) {
  if ((rise ? v[n - 1] - v[0] : v[0] - v[n - 1]) <= side) return true;
  std::int32_t far = 0;
  if (rise) {
    for (int k = 1; k < n; ++k) far |= v[k] - v[k - 1] > side ? 1 : 0;
  } else {
    for (int k = 1; k < n; ++k) far |= v[k - 1] - v[k] > side ? 1 : 0;
  }
  return far == 0;
}

// How a chunk's stamps are ordered: by rising counters, by falling ones, or by whichever of the
// two makes their rows rise.
enum class ChunkOrder { Rising, Falling, RowsRise };

// Stamps j0 .. j0 + count - 1 (count at most kChunkStamps) in that order, then cut to the first
// ones whose columns span at most kChunkColumns (one stamp always fits): the chunk holds those,
// which are the last ones of the range when their order was turned round.
void placeChunk(const Segment& seg, const CountedBrush& brush, std::int64_t j0, int count, ChunkOrder order,
                StampChunk& chunk) {
  const auto j = static_cast<std::int32_t>(j0);
  if (seg.dx == 0.0f || seg.dy == 0.0f) {
    placeCentres(chunk.cx, seg.dx, seg.p.x, seg.steps, j, count, brush.xLow(), brush.xHigh());
    placeCentres(chunk.cy, seg.dy, seg.p.y, seg.steps, j, count, brush.yLow(), brush.yHigh());
  } else {
    // Both axes at once, from one division.
    const float xLow = brush.xLow();
    const float xHigh = brush.xHigh();
    const float yLow = brush.yLow();
    const float yHigh = brush.yHigh();
    for (int k = 0; k < count; ++k) {
      const float t = static_cast<float>(j + k) / seg.steps;
      chunk.cx[k] = roundLimited(seg.dx * t + seg.p.x, xLow, xHigh);
      chunk.cy[k] = roundLimited(t * seg.dy + seg.p.y, yLow, yHigh);
    }
  }
  chunk.reversed = order == ChunkOrder::Falling || (order == ChunkOrder::RowsRise && chunk.cy[0] > chunk.cy[count - 1]);
  if (chunk.reversed) {
    std::reverse(chunk.cx, chunk.cx + count);
    std::reverse(chunk.cy, chunk.cy + count);
  }
  const bool rise = chunk.cx[0] <= chunk.cx[count - 1];
  chunk.columnsRise = rise;
  const auto width = [&](int n) {
    return rise ? brush.x1(chunk.cx[n - 1]) - brush.x0(chunk.cx[0])
                : brush.x1(chunk.cx[0]) - brush.x0(chunk.cx[n - 1]);
  };
  int size = count;
  while (width(size) > kChunkColumns) --size;
  chunk.size = size;
}

// A run of pixels in one row that the chunk's stamps cover `count` times.
struct CoveredRun {
  std::int32_t x0;
  std::int32_t x1;
  std::uint32_t count;
};

// The counts of one row at a time: a difference array over the chunk's columns, all zero between
// rows (and zeroed only as far as it has been used), and the runs of the row in hand.
class StampCounter {
 public:
  // The runs of the row covered by stamps lo .. hi - 1 of `chunk` (lo < hi); with `opaque` a run
  // is any stretch covered at least once, given count 1.
  // With `joined` the spans of the whole chunk are known to join along the row.
  void countRow(const StampChunk& chunk, const CountedBrush& brush, int lo, int hi, bool opaque,
                bool joined) {
    runCount_ = 0;
    const bool rise = chunk.columnsRise;
    const std::int32_t begin = brush.x0(chunk.cx[rise ? lo : hi - 1]);
    const std::int32_t end = brush.x1(chunk.cx[rise ? hi - 1 : lo]);
    if (begin >= end) return;
    if (opaque && (joined || closeSteps(chunk.cx + lo, hi - lo, rise, 2 * brush.r + 1))) {
      runs_[runCount_++] = {begin, end, 1};
      return;
    }
    const std::int32_t base = brush.x0(chunk.cx[rise ? 0 : chunk.size - 1]);
    const auto used = static_cast<std::size_t>(end - base) + 1;
    if (used > zeroed_) {
      std::fill(difference_ + zeroed_, difference_ + used, 0);
      zeroed_ = used;
    }
    std::int32_t* d = difference_;
    for (int k = lo; k < hi; ++k) {
      ++d[brush.x0(chunk.cx[k]) - base];
      --d[brush.x1(chunk.cx[k]) - base];
    }
    // The count of pixel x is the sum of d up to x; the last span end brings it back to 0.
    std::uint32_t count = 0;
    std::uint32_t runValue = 0;
    std::int32_t runBegin = begin;
    for (std::int32_t x = begin; x <= end; ++x) {
      count += static_cast<std::uint32_t>(d[x - base]);
      d[x - base] = 0;
      const std::uint32_t value = opaque ? (count > 0 ? 1 : 0) : count;
      if (value != runValue) {
        if (runValue > 0) runs_[runCount_++] = {runBegin, x, runValue};
        runBegin = x;
        runValue = value;
      }
    }
  }

  const CoveredRun* runs() const { return runs_; }
  int runCount() const { return runCount_; }

 private:
  std::int32_t difference_[kChunkColumns + 1];
  std::size_t zeroed_ = 0;
  CoveredRun runs_[2 * kChunkStamps];
  int runCount_ = 0;
};

// Counts of many small chunks, added up before they are blended. The stamps of a dense polyline
// (many points a pixel or less apart) cover each pixel hundreds of times over, chunk after chunk;
// kept here, the counts of a pixel are added up and blended once, and blendTimes stops as soon as
// the pixel settles. The window is a fixed block of pixels that moves, in steps of half its side,
// to where the chunks go; before it moves, its counts are blended into the image. It holds them as
// a two-dimensional difference array, so that a stamp is four additions at its corners and a
// pixel's count is the sum of everything above and to the left of it. A count is at most the
// number of stamps added since the last blend, kept below 2^32.
//
// Blending costs the box that holds all the stamps since the last blend, which chunks far apart
// in one window can make much larger than the stamps themselves; a window that once blends such a
// box takes no more chunks, and the rest of the polyline is blended as it comes.
class CountWindow {
 public:
  static constexpr std::int32_t kWidth = 128;
  static constexpr std::int32_t kHeight = 64;

  CountWindow() : difference_(static_cast<std::size_t>(kWidth + 1) * (kHeight + 1), 0) {}

  // Whether `stamps` stamps of `side` pixels square, all within the pixels cols x rows (in the
  // region, not empty), are counted here: when the window holds those pixels, or when they span
  // at most half of it each way and it moves over them.
  bool take(Span cols, Span rows, std::uint64_t stamps, std::uint64_t side, RgbaImage& image,
            ColourBlender& blender) {
    if (pending_ + stamps > std::numeric_limits<std::uint32_t>::max()) flush(image, blender);
    if (closed_) return false;
    const bool inside = placed_ && cols.begin >= x_ && cols.end <= x_ + kWidth && rows.begin >= y_ &&
                        rows.end <= y_ + kHeight;
    if (!inside) {
      if (cols.end - cols.begin > kWidth / 2 || rows.end - rows.begin > kHeight / 2) return false;
      flush(image, blender);
      if (closed_) return false;
      x_ = cols.begin - cols.begin % (kWidth / 2);
      y_ = rows.begin - rows.begin % (kHeight / 2);
      placed_ = true;
    }
    pending_ += stamps;
    pixels_ += stamps * side * side;
    const auto edge = [](std::int64_t v, std::int64_t origin) { return static_cast<std::int32_t>(v - origin); };
    box_ = {std::min(box_.x0, edge(cols.begin, x_)), std::min(box_.y0, edge(rows.begin, y_)),
            std::max(box_.x1, edge(cols.end, x_)), std::max(box_.y1, edge(rows.end, y_))};
    return true;
  }

  // One stamp more over the pixels x0 .. x1 - 1 of the rows y0 .. y1 - 1, all in the window.
  void add(std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1) {
    if (x0 >= x1 || y0 >= y1) return;
    const auto left = static_cast<std::size_t>(x0 - x_);
    const auto right = static_cast<std::size_t>(x1 - x_);
    const auto top = static_cast<std::size_t>(y0 - y_);
    const auto bottom = static_cast<std::size_t>(y1 - y_);
    std::uint32_t* d = difference_.data();
    d[top * kStride + left] += 1;
    d[top * kStride + right] -= 1;
    d[bottom * kStride + left] -= 1;
    d[bottom * kStride + right] += 1;
  }

  // Blends every pixel its count of times, leaving the window empty.
  void flush(RgbaImage& image, ColourBlender& blender) {
    pending_ = 0;
    const IntRect box = box_;
    if (box.x0 >= box.x1 || box.y0 >= box.y1) return;
    const std::uint64_t area = static_cast<std::uint64_t>(box.x1 - box.x0) * static_cast<std::uint64_t>(box.y1 - box.y0);
    if (area > kSlack && area > kWaste * pixels_) closed_ = true;
    box_ = kNoBox;
    pixels_ = 0;
    blender.expect(area);
    std::uint32_t above[kWidth + 1] = {};  // the column sums of the rows above, from box.x0 on
    std::uint32_t counts[kWidth];
    for (std::int32_t row = box.y0; row <= box.y1; ++row) {
      std::uint32_t* d = difference_.data() + static_cast<std::size_t>(row) * kStride;
      std::uint32_t sum = 0;
      for (std::int32_t x = box.x0; x <= box.x1; ++x) {
        sum += d[x];
        d[x] = 0;
        above[x - box.x0] += sum;
      }
      if (row == box.y1) break;  // that row only took the bottom corners
      std::copy(above, above + (box.x1 - box.x0), counts);
      std::int32_t x = 0;
      const std::int32_t width = box.x1 - box.x0;
      while (x < width) {
        const std::uint32_t count = counts[x];
        std::int32_t next = x + 1;
        while (next < width && counts[next] == count) ++next;
        if (count > 0) blender.blendRunTimes(pixelAt(image, x_ + box.x0 + x, y_ + row), next - x, count);
        x = next;
      }
    }
  }

 private:
  static constexpr std::size_t kStride = kWidth + 1;
  static constexpr IntRect kNoBox{kWidth + 1, kHeight + 1, -1, -1};
  static constexpr std::uint64_t kSlack = 1024;  // a box this small is always worth blending
  static constexpr std::uint64_t kWaste = 8;     // or one this many times the stamps' pixels

  std::vector<std::uint32_t> difference_;  // kHeight + 1 rows of kWidth + 1 entries
  IntRect box_ = kNoBox;   // the window's entries in use, x0 .. x1 and y0 .. y1 inclusive
  std::uint64_t pixels_ = 0;  // at least the pixels of the stamps added since the last blend
  std::int64_t x_ = 0;  // the window's first column and row in the image
  std::int64_t y_ = 0;
  bool placed_ = false;
  bool closed_ = false;
  std::uint64_t pending_ = 0;  // stamps added since the last blend
};

// Where the counts of a chunk go: blended into the image at once, or added into the window.
class CountedPainter {
 public:
  CountedPainter(RgbaImage& image, ColourBlender& blender, CountWindow* window)
      : image_(image), blender_(blender), window_(window) {}

  bool opaque() const { return blender_.opaque(); }

  // A chunk whose stamps lie in the pixels cols x rows: whether the window takes them, each
  // stamp then added to it as it is.
  bool counted(const StampChunk& chunk, const CountedBrush& brush, Span cols, Span rows) {
    if (window_ == nullptr ||
        !window_->take(cols, rows, static_cast<std::uint64_t>(chunk.size),
                       static_cast<std::uint64_t>(2 * brush.r + 1), image_, blender_)) {
      return false;
    }
    for (int k = 0; k < chunk.size; ++k) {
      window_->add(brush.x0(chunk.cx[k]), brush.x1(chunk.cx[k]), std::max(chunk.cy[k] - brush.r, brush.r0),
                   std::min(chunk.cy[k] + brush.r + 1, brush.r1));
    }
    return true;
  }

  void row(std::int64_t y, const CoveredRun* runs, int count) {
    if (blender_.opaque()) {
      for (int i = 0; i < count; ++i) {
        storeRun(pixelAt(image_, runs[i].x0, y), runs[i].x1 - runs[i].x0, blender_.solid());
      }
      return;
    }
    std::uint64_t pixels = 0;
    for (int i = 0; i < count; ++i) pixels += static_cast<std::uint64_t>(runs[i].x1 - runs[i].x0);
    blender_.expect(pixels);
    for (int i = 0; i < count; ++i) {
      blender_.blendRunTimes(pixelAt(image_, runs[i].x0, y), runs[i].x1 - runs[i].x0, runs[i].count);
    }
  }

  void rect(Span cols, Span rows, std::uint64_t count) { fillSpans(image_, cols, rows, blender_, count); }

 private:
  RgbaImage& image_;
  ColourBlender& blender_;
  CountWindow* window_;
};

// The rows of a chunk, each with the stamps lo .. hi - 1 that cover it.
template <typename Row>
void sweepRows(const StampChunk& chunk, const CountedBrush& brush, Row&& row) {
  const int n = chunk.size;
  const std::int32_t end = std::min(chunk.cy[n - 1] + brush.r + 1, brush.r1);
  int lo = 0;
  int hi = 0;
  for (std::int32_t y = std::max(chunk.cy[0] - brush.r, brush.r0); y < end; ++y) {
    while (hi < n && chunk.cy[hi] - brush.r <= y) ++hi;
    while (lo < hi && chunk.cy[lo] + brush.r < y) ++lo;
    row(y, lo, hi);
  }
}

// Stamps that all cover the same columns: each row is covered as often as there are stamps whose
// rows hold it, and rows of one count are filled as one rectangle.
void countColumn(const StampChunk& chunk, const CountedBrush& brush, Span cols, Span rows,
                 CountedPainter& paint) {
  const bool opaque = paint.opaque();
  if (opaque && closeSteps(chunk.cy, chunk.size, true, 2 * brush.r + 1)) {
    paint.rect(cols, rows, 1);  // the rows of neighbouring stamps join
    return;
  }
  std::int64_t blockBegin = 0;
  std::int64_t blockEnd = 0;
  std::uint64_t blockCount = 0;
  sweepRows(chunk, brush, [&](std::int32_t y, int lo, int hi) {
    const std::uint64_t count = opaque ? (hi > lo ? 1 : 0) : static_cast<std::uint64_t>(hi - lo);
    if (count != blockCount) {
      paint.rect(cols, {blockBegin, blockEnd}, blockCount);
      blockBegin = y;
      blockCount = count;
    }
    blockEnd = y + 1;
  });
  paint.rect(cols, {blockBegin, blockEnd}, blockCount);
}

void countChunk(const StampChunk& chunk, const CountedBrush& brush, StampCounter& counter,
                CountedPainter& paint) {
  const int n = chunk.size;
  const bool rise = chunk.columnsRise;
  const Span cols{brush.x0(chunk.cx[rise ? 0 : n - 1]), brush.x1(chunk.cx[rise ? n - 1 : 0])};
  const Span rows{std::max(chunk.cy[0] - brush.r, brush.r0), std::min(chunk.cy[n - 1] + brush.r + 1, brush.r1)};
  if (cols.empty() || rows.empty()) return;  // the chunk misses the region
  if (paint.counted(chunk, brush, cols, rows)) return;
  if (chunk.cx[0] == chunk.cx[n - 1]) {
    countColumn(chunk, brush, cols, rows, paint);
    return;
  }
  const bool opaque = paint.opaque();
  if (chunk.cy[0] == chunk.cy[n - 1]) {
    // Every stamp covers the same rows.
    counter.countRow(chunk, brush, 0, n, opaque, false);
    for (std::int64_t y = rows.begin; y < rows.end; ++y) paint.row(y, counter.runs(), counter.runCount());
    return;
  }
  // Spans that join over the whole chunk join over any part of it.
  const bool joined = opaque && closeSteps(chunk.cx, n, rise, 2 * brush.r + 1);
  int countedLo = -1;
  int countedHi = -1;
  sweepRows(chunk, brush, [&](std::int32_t y, int lo, int hi) {
    if (lo == hi) return;
    if (lo != countedLo || hi != countedHi) {
      counter.countRow(chunk, brush, lo, hi, opaque, joined);
      countedLo = lo;
      countedHi = hi;
    }
    paint.row(y, counter.runs(), counter.runCount());
  });
}

// Scratch space of one polyline's counted stamps, on the stack.
struct PolylineScratch {
  StampChunk chunk;
  StampCounter counter;
};

// The stamps of `stamps` (countable) chunk by chunk, each in the order that makes its rows rise:
// a range of one chunk is placed and turned round if its rows fall; a longer one is taken from
// the end where its rows start.
void countStamps(const Segment& seg, const CountedBrush& brush, Span stamps, PolylineScratch& scratch,
                 CountedPainter& paint) {
  std::int64_t lo = stamps.begin;
  std::int64_t hi = stamps.end;
  bool rowsRise = true;
  if (hi - lo > kChunkStamps) {
    std::int32_t firstRow;
    std::int32_t lastRow;
    placeCentres(&firstRow, seg.dy, seg.p.y, seg.steps, static_cast<std::int32_t>(lo), 1, brush.yLow(), brush.yHigh());
    placeCentres(&lastRow, seg.dy, seg.p.y, seg.steps, static_cast<std::int32_t>(hi - 1), 1, brush.yLow(), brush.yHigh());
    rowsRise = firstRow <= lastRow;
  }
  while (lo < hi) {
    const bool last = hi - lo <= kChunkStamps;
    const int count = static_cast<int>(std::min<std::int64_t>(hi - lo, kChunkStamps));
    const ChunkOrder order = last ? ChunkOrder::RowsRise : rowsRise ? ChunkOrder::Rising : ChunkOrder::Falling;
    placeChunk(seg, brush, order == ChunkOrder::Falling ? hi - count : lo, count, order, scratch.chunk);
    countChunk(scratch.chunk, brush, scratch.counter, paint);
    if (scratch.chunk.reversed) {
      hi -= scratch.chunk.size;
    } else {
      lo += scratch.chunk.size;
    }
  }
}

// One segment: counted when the brush is (`brush` is set) and its visible counters lie below
// 2^24, walked otherwise.
void stampSegment(RgbaImage& image, const Region& region, const Segment& seg, double r,
                  const CountedBrush* brush, PolylineScratch& scratch, CountedPainter& paint,
                  ColourBlender& blender) {
  const std::int64_t lastIndex = counterIndex(seg.steps);
  if (brush != nullptr && lastIndex < kChunkStamps) {
    // A short segment is counted whole: stamps that miss the region have empty spans in it.
    countStamps(seg, *brush, {0, lastIndex + 1}, scratch, paint);
    return;
  }
  const Span stamps = visibleStamps(region, seg, r, lastIndex);
  if (stamps.empty()) return;
  if (brush != nullptr && stamps.end <= kExactCounters) {
    countStamps(seg, *brush, stamps, scratch, paint);
  } else {
    walkStamps(image, region, seg, r, stamps, blender);
  }
}

// Polylines of more points than this in a translucent colour count their stamps in a window (an
// opaque colour gains nothing there: it stores each pixel once a chunk, as cheaply).
constexpr std::size_t kWindowPoints = 64;

void drawPolylineIn(RgbaImage& image, const Region& region, const PolylineCommand& line) {
  if (line.points.size() < 2 || !finite(line.width)) return;
  for (const PointF& point : line.points) {
    if (!finite(point.x) || !finite(point.y)) return;
  }
  if (region.empty()) return;
  const float half = std::round(line.width / 2.0f);
  const double r = half < 1.0f ? 0.0 : half;
  ColourBlender blender(line.color);
  std::optional<CountWindow> window;
  if (!blender.opaque() && line.points.size() > kWindowPoints) window.emplace();
  CountedPainter paint(image, blender, window ? &*window : nullptr);
  PolylineScratch scratch;
  std::optional<CountedBrush> counted;
  if (countedBrush(region, r)) {
    const auto edge = [](std::int64_t v) { return static_cast<std::int32_t>(v); };
    counted = CountedBrush{static_cast<std::int32_t>(r), edge(region.cols.begin), edge(region.cols.end),
                           edge(region.rows.begin), edge(region.rows.end)};
  }
  const CountedBrush* brush = counted ? &*counted : nullptr;
  for (std::size_t i = 1; i < line.points.size(); ++i) {
    const PointF p = line.points[i - 1];
    const PointF q = line.points[i];
    Segment seg{p, q.x - p.x, q.y - p.y, 1.0f};
    // A difference that overflows has no stamps to place.
    if (!finite(seg.dx) || !finite(seg.dy)) continue;
    seg.steps = std::max(1.0f, std::ceil(std::max(std::abs(seg.dx), std::abs(seg.dy))));
    stampSegment(image, region, seg, r, brush, scratch, paint, blender);
  }
  if (window) window->flush(image, blender);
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
// in the slot that its half-size hashes to.
class MarkerRunCache {
 public:
  const MarkerRuns& get(MarkerShape shape, float half) {
    MarkerRuns& slot = slots_[(std::bit_cast<std::uint32_t>(half) * 2654435761u) >> 28];
    if (!slot.matches(shape, half)) slot.prepare(shape, half);
    return slot;
  }

 private:
  MarkerRuns slots_[16];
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
    const float cx = std::round(position.x);
    const float cy = std::round(position.y);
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
    const float cx = std::round(position.x);
    const float cy = std::round(position.y);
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
  if (alpha == 1.0f) {
    // The formula gives the source colour, opaque, over any destination.
    const std::uint8_t bytes[4] = {colour.r(), colour.g(), colour.b(), 255};
    std::memcpy(pixel, bytes, 4);
    return;
  }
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
  drawPolylineIn(image, drawRegion(image, clipTop()), line);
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
      const float cx = std::round(position.x);
      const float cy = std::round(position.y);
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
      if (oneFill) {
        fillSameShapes(image, region, runs, markers.positions, fill);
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
    fillShape(image, region, regionPixels, tables, markers.shape, std::round(position.x),
              std::round(position.y), h, fill);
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
