#pragma once

// The image that the CPU renderer draws into, and the access to its pixels that every drawing file
// shares.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "render/geometry.h"

namespace quorvane {

// 8-bit RGBA pixels, rows top to bottom, each pixel red, green, blue, alpha with straight alpha.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes; empty when a side is 0
};

// The longest side of an image that is drawn into: clip rectangles hold pixel edges in int32.
inline constexpr std::int64_t kMaxImageSide = std::numeric_limits<std::int32_t>::max();

// An image whose every pixel holds the background's four bytes (copied, not blended). Throws
// std::length_error for a side above kMaxImageSide or a buffer larger than memory can address.
RgbaImage makeRgbaImage(std::uint32_t width, std::uint32_t height, Color background);

// Whether the buffer holds exactly width x height pixels and no side is above kMaxImageSide. An
// image for which this fails is never written.
inline bool bufferMatches(const RgbaImage& image) {
  if (image.width > kMaxImageSide || image.height > kMaxImageSide) return false;
  const std::uint64_t count = static_cast<std::uint64_t>(image.width) * image.height;
  return image.pixels.size() / 4 == count && image.pixels.size() % 4 == 0;
}

// The first byte of pixel (x, y), which lies in an image whose buffer matches its size.
inline std::uint8_t* pixelAt(RgbaImage& image, std::int64_t x, std::int64_t y) {
  const std::size_t index =
      (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4;
  return image.pixels.data() + index;
}

// The pixel test of every drawing operation: (x, y) lies inside an image whose buffer matches and,
// when a clip is given, inside the clip (both half-open).
bool passesPixelTest(const RgbaImage& image, const std::optional<IntRect>& clip, std::int64_t x,
                     std::int64_t y);

// Blends `colour`'s red, green and blue with source alpha `alpha` (0..1) into pixel (x, y) through
// the blend formula of render/pixel_blend.h; its alpha byte is ignored. Applies no clip; a pixel
// outside the image is left alone.
void blendPixel(RgbaImage& image, std::int64_t x, std::int64_t y, Color colour, float alpha);

}  // namespace quorvane
