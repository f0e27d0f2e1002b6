#pragma once

// The pixel spans and runs that the CPU renderer's drawing files share: rectangles, markers and
// polyline stamps all come down to runs of pixels in the rows of a region.
//
// Pixel coordinates are kept in int64 and every edge is computed in double from the float values
// that the drawing rules produce (floor, ceiling and rounding give whole numbers). A whole float
// converts to double exactly, and a sum or difference of two of them is either exact or so far
// from the image (beyond 2^51) that its rounding cannot change a comparison with a pixel
// coordinate. Doubles become integers only after they are clamped to the image, so no conversion
// ever sees a value out of range.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "render/geometry.h"
#include "render/pixel_blend.h"
#include "render/rgba_image.h"

namespace quorvane::raster {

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

// The pixels of `image` that pass the pixel test under `clip`; nothing for an image whose buffer
// does not match its size. Once per command, so inline: a file that takes its region from its
// caller does not define it unused.
inline Region drawRegion(const RgbaImage& image, const std::optional<IntRect>& clip) {
  if (!bufferMatches(image)) return {};
  Region region{{0, image.width}, {0, image.height}};
  if (clip) {
    region.cols = {std::max<std::int64_t>(0, clip->x0),
                   std::min<std::int64_t>(image.width, clip->x1)};
    region.rows = {std::max<std::int64_t>(0, clip->y0),
                   std::min<std::int64_t>(image.height, clip->y1)};
  }
  return region;
}

// The functions below have internal linkage and are not declared inline, so that the compiler
// weighs inlining them into each drawing file as it weighs that file's own functions. Declared
// inline they are taken in more eagerly, and the marker fills grow past the size at which their
// loop over markers of one size is still inlined, which costs more than it saves. Not every
// drawing file uses every one of them, hence [[maybe_unused]].
namespace {

[[maybe_unused]] bool finite(float v) { return std::isfinite(v); }

// [begin, end) of whole-number edges, limited to `within`. NaN edges give an empty span.
[[maybe_unused]] Span clampSpan(double begin, double end, Span within) {
  if (std::isnan(begin) || std::isnan(end) || within.empty()) return {};
  const auto clamp = [&](double v) {
    if (v <= static_cast<double>(within.begin)) return within.begin;
    if (v >= static_cast<double>(within.end)) return within.end;
    return static_cast<std::int64_t>(v);
  };
  return {clamp(begin), clamp(end)};
}

[[maybe_unused]] std::uint64_t spanPixels(Span cols, Span rows) {
  if (cols.empty() || rows.empty()) return 0;
  return static_cast<std::uint64_t>(cols.end - cols.begin) *
         static_cast<std::uint64_t>(rows.end - rows.begin);
}

// `count` pixels in a row, each set to the same four bytes, given as `quad`: those bytes four
// times over. Runs are mostly a few pixels long (marker rows), so short ones take two stores of 8
// or 16 bytes, the second ending at the last pixel and overlapping the first where the count asks
// for it.
[[maybe_unused]] void storeRun(std::uint8_t* pixel, std::int64_t count,
                                const std::uint8_t* quad) {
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

// Every pixel of the spans blended `count` times in a row. An opaque colour leaves the same
// pixel whatever was there, so it is stored, once: its first row, then copies of it (or the
// same short run again) in the others.
[[maybe_unused]] void fillSpans(RgbaImage& image, Span cols, Span rows, ColourBlender& blender,
                                std::uint64_t count) {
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

}  // namespace
}  // namespace quorvane::raster
