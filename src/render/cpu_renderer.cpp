#include "render/cpu_renderer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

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

std::uint8_t toByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v);
}

// Source-over with straight alpha, every step in float in the order of the formula.
void blendInto(std::uint8_t* pixel, Color colour, float a) {
  const float dA = static_cast<float>(pixel[3]) / 255.0f;
  const float outA = dA * (1.0f - a) + a;
  if (outA <= 0.0f) {
    std::memset(pixel, 0, 4);
    return;
  }
  const std::uint8_t source[3] = {colour.r(), colour.g(), colour.b()};
  for (int i = 0; i < 3; ++i) {
    const float c = static_cast<float>(source[i]) / 255.0f;
    const float d = static_cast<float>(pixel[i]) / 255.0f;
    pixel[i] = toByte(std::round((c * a + (d * dA) * (1.0f - a)) / outA * 255.0f));
  }
  pixel[3] = toByte(std::round(outA * 255.0f));
}

std::uint8_t* pixelAt(RgbaImage& image, std::int64_t x, std::int64_t y) {
  const std::size_t index = (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4;
  return image.pixels.data() + index;
}

// `count` consecutive blends of one colour into one pixel. Once a blend leaves the pixel as it
// was, every further one would too, so the loop stops there; that happens within a few hundred
// blends (the alpha byte and then each colour byte move monotonically), which keeps a huge count
// cheap without changing the result.
void blendRepeated(std::uint8_t* pixel, Color colour, float a, std::uint64_t count) {
  for (std::uint64_t k = 0; k < count; ++k) {
    std::uint8_t before[4];
    std::memcpy(before, pixel, 4);
    blendInto(pixel, colour, a);
    if (std::memcmp(before, pixel, 4) == 0) return;
  }
}

float geometryAlpha(Color colour) { return static_cast<float>(colour.a()) / 255.0f; }

void fillSpans(RgbaImage& image, Span cols, Span rows, Color colour, float a, std::uint64_t count) {
  for (std::int64_t y = rows.begin; y < rows.end; ++y) {
    for (std::int64_t x = cols.begin; x < cols.end; ++x) {
      blendRepeated(pixelAt(image, x, y), colour, a, count);
    }
  }
}

// ---- polylines -------------------------------------------------------------------------------
//
// The stamps of a segment are numbered s = 0 .. steps, and s reaches the position only as
// float(s). From 2^24 on, consecutive integers share one float, so the counters are enumerated by
// the distinct floats they give: index j is s itself up to 2^24 and then walks the float bit
// patterns. The stamp positions are monotone in j, which lets the visible stamps be found by
// bisection, and a run of stamps whose visible part is the same rectangle is blended as one stamp
// repeated once per counter of the run.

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

void stampSegment(RgbaImage& image, const Region& region, const Segment& seg, double r,
                  Color colour, float a) {
  const std::int64_t lastIndex = counterIndex(seg.steps);
  // Stamps that reach the region: centre within r of it on both axes.
  const Span xs = levelRange(lastIndex, static_cast<double>(region.cols.begin) - r,
                             static_cast<double>(region.cols.end - 1) + r,
                             [&](std::int64_t j) { return seg.cx(j); });
  const Span ys = levelRange(lastIndex, static_cast<double>(region.rows.begin) - r,
                             static_cast<double>(region.rows.end - 1) + r,
                             [&](std::int64_t j) { return seg.cy(j); });
  const std::int64_t begin = std::max(xs.begin, ys.begin);
  const std::int64_t end = std::min(xs.end, ys.end);

  const auto visible = [&](std::int64_t j) {
    const double cx = seg.cx(j);
    const double cy = seg.cy(j);
    return std::pair{clampSpan(cx - r, cx + r + 1, region.cols),
                     clampSpan(cy - r, cy + r + 1, region.rows)};
  };
  for (std::int64_t j = begin; j < end;) {
    const auto part = visible(j);
    const std::int64_t last = runEnd(j, end - 1, [&](std::int64_t k) { return visible(k) == part; });
    const std::uint64_t count = counterCount(counterValue(j), counterValue(last), seg.steps);
    fillSpans(image, part.first, part.second, colour, a, count);
    j = last + 1;
  }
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

void fillShape(RgbaImage& image, const Region& region, MarkerShape shape, double cx, double cy,
               float h, Color fill) {
  const double R = std::ceil(h);
  const Span rows = clampSpan(cy - R, cy + R + 1, region.rows);
  const Span cols = clampSpan(cx - R, cx + R + 1, region.cols);
  const float a = geometryAlpha(fill);
  for (std::int64_t y = rows.begin; y < rows.end; ++y) {
    for (std::int64_t x = cols.begin; x < cols.end; ++x) {
      if (inShape(shape, static_cast<double>(x) - cx, static_cast<double>(y) - cy, h, R)) {
        blendInto(pixelAt(image, x, y), fill, a);
      }
    }
  }
}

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
  image.pixels.resize(count * 4);
  const std::uint8_t bytes[4] = {background.r(), background.g(), background.b(), background.a()};
  for (std::size_t i = 0; i < count; ++i) std::memcpy(image.pixels.data() + i * 4, bytes, 4);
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
  blendInto(pixelAt(image, x, y), colour, alpha);
}

void fillRect(RgbaImage& image, const RectF& rect, Color colour, const std::optional<IntRect>& clip) {
  if (!finiteRect(rect)) return;
  const Region region = drawRegion(image, clip);
  const Span cols = clampSpan(std::floor(rect.x), std::ceil(rect.x + rect.width), region.cols);
  const Span rows = clampSpan(std::floor(rect.y), std::ceil(rect.y + rect.height), region.rows);
  fillSpans(image, cols, rows, colour, geometryAlpha(colour), 1);
}

void strokeRect(RgbaImage& image, const RectF& rect, Color colour,
                const std::optional<IntRect>& clip, float width) {
  if (!(width > 0.0f) || !finite(width) || !finiteRect(rect)) return;
  const Region region = drawRegion(image, clip);
  if (region.empty()) return;
  const double n = std::max(1.0f, std::round(width));
  const double X0 = std::floor(rect.x);
  const double Y0 = std::floor(rect.y);
  const double X1 = std::ceil(rect.x + rect.width);
  const double Y1 = std::ceil(rect.y + rect.height);
  const float a = geometryAlpha(colour);

  // Ring i blends rows Y0 + i and Y1 - 1 - i across the columns X0 .. X1 - 1, and columns X0 + i
  // and X1 - 1 - i down the rows Y0 .. Y1 - 1, for i = 0 .. n - 1. Every blend has the same
  // colour, so what a pixel receives is decided by how many of these lines pass through it.
  const Span rows = clampSpan(std::min(Y0, Y1 - n), std::max(Y0 + n, Y1), region.rows);
  for (std::int64_t y = rows.begin; y < rows.end; ++y) {
    const double py = static_cast<double>(y);
    const int across = int{inside(py, Y0, Y0 + n)} + int{inside(py, Y1 - n, Y1)};
    const bool down = inside(py, Y0, Y1);
    Span spans[3];
    int spanCount = 0;
    if (across > 0) spans[spanCount++] = clampSpan(X0, X1, region.cols);
    if (down) {
      spans[spanCount++] = clampSpan(X0, X0 + n, region.cols);
      spans[spanCount++] = clampSpan(X1 - n, X1, region.cols);
    }
    std::sort(spans, spans + spanCount, [](Span l, Span r) { return l.begin < r.begin; });
    std::int64_t next = region.cols.begin;  // columns before it are done for this row
    for (int s = 0; s < spanCount; ++s) {
      for (std::int64_t x = std::max(next, spans[s].begin); x < spans[s].end; ++x) {
        const double px = static_cast<double>(x);
        const int lines = (inside(px, X0, X1) ? across : 0) +
                          (down ? int{inside(px, X0, X0 + n)} + int{inside(px, X1 - n, X1)} : 0);
        blendRepeated(pixelAt(image, x, y), colour, a, static_cast<std::uint64_t>(lines));
      }
      next = std::max(next, spans[s].end);
    }
  }
}

std::optional<IntRect> CpuRenderer::clipTop() const {
  if (clipStack.empty()) return std::nullopt;
  return clipStack.back();
}

void CpuRenderer::draw(const DrawCommand& command) {
  switch (command.index()) {
    case 0:
      drawBox(std::get<BoxCommand>(command));
      break;
    case 1:
      drawPolyline(std::get<PolylineCommand>(command));
      break;
    case 2:
      drawText(std::get<TextCommand>(command));
      break;
    case 3:
      drawMarkers(std::get<MarkersCommand>(command));
      break;
    case 4:
      pushClipRect(std::get<PushClipRectCommand>(command).rect);
      break;
    case 5:
      popClipRect();
      break;
  }
}

void CpuRenderer::drawBox(const BoxCommand& box) {
  const std::optional<IntRect> clip = clipTop();
  fillRect(image, box.rect, box.fill, clip);
  strokeRect(image, box.rect, box.stroke, clip, box.strokeWidth);
}

void CpuRenderer::drawPolyline(const PolylineCommand& line) {
  if (line.points.size() < 2 || !finite(line.width)) return;
  for (const PointF& point : line.points) {
    if (!finite(point.x) || !finite(point.y)) return;
  }
  const Region region = drawRegion(image, clipTop());
  if (region.empty()) return;
  const float half = std::round(line.width / 2.0f);
  const double r = half < 1.0f ? 0.0 : half;
  const float a = geometryAlpha(line.color);
  for (std::size_t i = 1; i < line.points.size(); ++i) {
    const PointF p = line.points[i - 1];
    const PointF q = line.points[i];
    Segment seg{p, q.x - p.x, q.y - p.y, 1.0f};
    // A difference that overflows has no stamps to place.
    if (!finite(seg.dx) || !finite(seg.dy)) continue;
    seg.steps = std::max(1.0f, std::ceil(std::max(std::abs(seg.dx), std::abs(seg.dy))));
    stampSegment(image, region, seg, r, line.color, a);
  }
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
  const std::optional<IntRect> clip = clipTop();
  const Region region = drawRegion(image, clip);
  for (std::size_t i = 0; i < count; ++i) {
    const PointF position = markers.positions[i];
    const Color fill = markers.fills.size() == 1 ? markers.fills[0] : markers.fills[i];
    const float size = markers.sizes.size() == 1 ? markers.sizes[0] : markers.sizes[i];
    if (!finite(position.x) || !finite(position.y) || !finite(size)) continue;
    const float h = std::max(size / 2.0f, 0.5f);
    const float cx = std::round(position.x);
    const float cy = std::round(position.y);
    if (markers.shape == MarkerShape::Square) {
      const RectF square{cx - h, cy - h, 2.0f * h, 2.0f * h};
      fillRect(image, square, fill, clip);
      strokeRect(image, square, markers.stroke, clip, markers.strokeWidth);
    } else {
      fillShape(image, region, markers.shape, cx, cy, h, fill);
    }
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
