#include "render/polyline_stamping.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "render/pixel_blend.h"
#include "render/raster_spans.h"
#include "render/rgba_image.h"

namespace quorvane::raster {
namespace {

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

// A chunk's stamps, its covered runs and the difference array of one row live on the stack (about
// 24 KB with these sizes), so that counting a chunk stays within the first-level cache.
constexpr int kChunkStamps = 256;
constexpr std::int32_t kChunkColumns = 4096;  // the widest column range of one chunk
// The widest brush counted, 2049 pixels: one stamp always fits in a chunk's columns. Wider brushes
// are walked stamp by stamp, and are rare.
constexpr double kCountedRadius = 1024;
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
  // Its counters (129 x 65 of them, about 33 KB) stay in cache while a polyline of short segments
  // moves through it; the rows are the wider side, as memory runs along them.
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
    for (std::int32_t row = box.y0; row <= box.y1; ++row) {
      std::uint32_t* d = difference_.data() + static_cast<std::size_t>(row) * kStride;
      std::uint32_t sum = 0;
      for (std::int32_t x = box.x0; x <= box.x1; ++x) {
        sum += d[x];
        d[x] = 0;
        above[x - box.x0] += sum;
      }
      if (row == box.y1) break;  // that row only took the bottom corners
      std::int32_t x = 0;
      const std::int32_t width = box.x1 - box.x0;
      while (x < width) {
        const std::uint32_t count = above[x];
        std::int32_t next = x + 1;
        while (next < width && above[next] == count) ++next;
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

}  // namespace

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

}  // namespace quorvane::raster
