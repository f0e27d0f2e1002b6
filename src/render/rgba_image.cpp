/*
 * Builds images filled with a background colour, and tests and blends single pixels against the
 * image bounds and an optional clip. passesPixelTest refuses every pixel of an image whose buffer
 * does not match its size, and blendPixel relies on that test before it computes an address with
 * pixelAt.
 */
#include "render/rgba_image.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "render/pixel_blend.h"

namespace quorvane {

RgbaImage makeRgbaImage(std::uint32_t width, std::uint32_t height, Color background) {
  RgbaImage image{width, height, {}};
  if (width == 0 || height == 0) return image;
  // Both sides are uint32, so their product fits in uint64 without overflow and can be compared
  // with the most bytes a vector holds, divided by four.
  const std::uint64_t maxPixels = std::vector<std::uint8_t>().max_size() / 4;
  if (width > kMaxImageSide || height > kMaxImageSide ||
      static_cast<std::uint64_t>(width) * height > maxPixels) {
    throw std::length_error("makeRgbaImage: an image of " + std::to_string(width) + " x " +
                            std::to_string(height) + " pixels is too large");
  }
  const std::size_t count = static_cast<std::size_t>(width) * height;
  const std::uint8_t bytes[4] = {background.r(), background.g(), background.b(), background.a()};
  // All four bytes are equal, for example 0, 0, 0, 0 or 255, 255, 255, 255, so a single fill
  // writes the whole buffer.
  if (bytes[0] == bytes[1] && bytes[0] == bytes[2] && bytes[0] == bytes[3]) {
    image.pixels.assign(count * 4, bytes[0]);
    return image;
  }
  // One row of the pattern, then the rows appended: every byte of the image is written once.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 4);
  for (std::size_t at = 0; at < row.size(); at += 4) std::memcpy(row.data() + at, bytes, 4);
  image.pixels.reserve(count * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    image.pixels.insert(image.pixels.end(), row.begin(), row.end());
  }
  return image;
}

bool passesPixelTest(const RgbaImage& image, const std::optional<IntRect>& clip, std::int64_t x,
                     std::int64_t y) {
  if (!bufferMatches(image)) return false;
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return false;
  // The clip is half-open: with x0 = 2 and x1 = 5, only x = 2, 3 and 4 pass.
  return !clip || (clip->x0 <= x && x < clip->x1 && clip->y0 <= y && y < clip->y1);
}

void blendPixel(RgbaImage& image, std::int64_t x, std::int64_t y, Color colour, float alpha) {
  // Passing no clip leaves only the buffer and bounds checks.
  if (!passesPixelTest(image, std::nullopt, x, y)) return;
  blendFormula(pixelAt(image, x, y), SourceTerms(colour, alpha));
}

}  // namespace quorvane
