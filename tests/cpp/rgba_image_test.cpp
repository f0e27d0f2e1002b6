/*
 * Tests the RGBA image buffer and the per-pixel operations the rasterizer builds on. Covers
 * construction filled with a background, the side and total-size limits, the buffer-length check,
 * row-major pixel addressing, the fill paths across many image shapes, and the clip-aware pixel
 * test. The blend must match the single-precision reference floatBlend exactly. A local
 * double-precision copy proves that the sweep reaches cases where precision changes the byte.
 */
#include "render/rgba_image.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "raster_fixtures.h"
#include "test_support.h"

namespace quorvane {
namespace {

using testing::blendOnce;
using testing::describe;
using testing::floatBlend;
using testing::kHalfBlack;
using testing::kRed;
using testing::kWhite;
using testing::pixel;

TEST(RgbaImage, StartsWithTheBackgroundBytesCopied) {
  const RgbaImage image = makeRgbaImage(3, 2, Color::fromChannels(10, 20, 30, 40));
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 2u);
  std::vector<std::uint8_t> want(24);
  // Each pixel repeats the channel bytes r, g, b, a. With background (10, 20, 30, 40), byte i
  // holds 10 * (i % 4 + 1) across all 3 x 2 = 6 pixels, 24 bytes in all.
  for (std::size_t i = 0; i < want.size(); ++i) want[i] = static_cast<std::uint8_t>(10 * (i % 4 + 1));
  EXPECT_EQ(image.pixels, want);

  // A zero side gives no pixel bytes but keeps the other side as given, as the height check shows.
  EXPECT_TRUE(makeRgbaImage(0, 5, kWhite).pixels.empty());
  EXPECT_TRUE(makeRgbaImage(5, 0, kWhite).pixels.empty());
  EXPECT_EQ(makeRgbaImage(0, 5, kWhite).height, 5u);
}

TEST(RgbaImage, RefusesSizesThatCannotBeAddressed) {
  // A std::length_error naming both sides comes back when a side exceeds kMaxImageSide. It also
  // comes back when both sides are within it but their product is too large, as 2147483647 x
  // 2147483647 shows.
  EXPECT_THROW_MSG(makeRgbaImage(4294967295u, 4294967295u, kWhite), std::length_error,
                   "makeRgbaImage: an image of 4294967295 x 4294967295 pixels is too large");
  EXPECT_THROW_MSG(makeRgbaImage(2147483648u, 1, kWhite), std::length_error,
                   "makeRgbaImage: an image of 2147483648 x 1 pixels is too large");
  EXPECT_THROW_MSG(makeRgbaImage(1, 2147483648u, kWhite), std::length_error,
                   "makeRgbaImage: an image of 1 x 2147483648 pixels is too large");
  EXPECT_THROW_MSG(makeRgbaImage(2147483647u, 2147483647u, kWhite), std::length_error,
                   "makeRgbaImage: an image of 2147483647 x 2147483647 pixels is too large");
}

TEST(RgbaImage, BufferMatchesWhatItsSidesGiveUpToTheLongestSide) {
  struct Case {
    std::uint32_t width;
    std::uint32_t height;
    std::size_t bytes;
    bool matches;
  };
  // A 4 x 3 image needs 4 * 3 * 4 = 48 bytes. 52 and 44 are exactly one 4-byte pixel off, and 47
  // and 49 are off by a byte.
  const Case cases[] = {
      {4, 3, 48, true},
      {4, 3, 47, false},
      {4, 3, 49, false},
      {4, 3, 52, false},  // one pixel too many
      {4, 3, 44, false},  // one pixel too few
      {0, 5, 0, true},
      {5, 0, 0, true},
      {0, 5, 4, false},
      // A side above 2^31 - 1 is refused whatever the buffer holds, the empty one included.
      {2147483648u, 0, 0, false},
      {0, 2147483648u, 0, false},
      {2147483647u, 0, 0, true},
      {0, 2147483647u, 0, true},
  };
  for (const Case& c : cases) {
    const RgbaImage image{c.width, c.height, std::vector<std::uint8_t>(c.bytes)};
    EXPECT_EQ(bufferMatches(image), c.matches) << c.width << " x " << c.height << ", " << c.bytes;
  }
  // 2^31 - 1 is the largest side the cases above accept.
  EXPECT_EQ(kMaxImageSide, 2147483647);
}

TEST(RgbaImage, PixelsAreRowsOfFourBytesFromTheTopLeft) {
  RgbaImage image = makeRgbaImage(5, 3, kWhite);
  // The offset is (y * width + x) * 4. For width 5, (4, 0) is 16, (0, 1) is 20, and (2, 2) is (10
  // + 2) * 4 = 48.
  EXPECT_EQ(pixelAt(image, 0, 0), image.pixels.data());
  EXPECT_EQ(pixelAt(image, 4, 0), image.pixels.data() + 16);
  EXPECT_EQ(pixelAt(image, 0, 1), image.pixels.data() + 20);
  EXPECT_EQ(pixelAt(image, 2, 2), image.pixels.data() + 48);
  // pixelAt gives a writable pointer, and byte 1 is green. So the white pixel reads back as (255,
  // 7, 255, 255).
  pixelAt(image, 3, 1)[1] = 7;
  EXPECT_EQ(pixel(image, 3, 1), Color::fromChannels(255, 7, 255, 255));
}

TEST(FastPaths, BackgroundsOfEveryShape) {
  // Fully transparent, opaque, all-equal bytes and a near miss of all-equal are included, so a
  // fill that copies single bytes or whole words is tested on each.
  const Color backgrounds[] = {Color::fromChannels(10, 20, 30, 40), Color::fromChannels(0, 0, 0, 0),
                               Color::fromChannels(255, 255, 255, 255), Color::fromChannels(7, 7, 7, 7),
                               Color::fromChannels(7, 7, 7, 8)};
  // Single pixels, single columns, single rows and a wide row each take a different run length
  // through the fill.
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {1, 9}, {9, 1}, {3, 5}, {1000, 3}};
  for (const Color& background : backgrounds) {
    for (const auto& [width, height] : sizes) {
      const RgbaImage image = makeRgbaImage(width, height, background);
      ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(width) * height * 4);
      // i / 4 is the pixel index, and its x is the index modulo the width and its y the index
      // divided by it.
      for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        ASSERT_EQ(pixel(image, static_cast<int>(i / 4 % width), static_cast<int>(i / 4 / width)), background)
            << width << " x " << height << " at byte " << i;
      }
    }
  }
}

// ---- the pixel test and the blend -----------------------------------------------------------

// The same in double precision, which rounds differently near halves.
Color doubleBlend(Color dst, Color src, double a) {
  // Source-over with coverage a: the output alpha is dA(1 - a) + a. Each channel is the
  // premultiplied sum divided by that alpha and rounded back to a byte. An output alpha of zero
  // gives transparent black.
  const double dA = dst.a() / 255.0;
  const double outA = dA * (1.0 - a) + a;
  if (outA <= 0.0) return Color{};
  const auto channel = [&](std::uint8_t s, std::uint8_t d) {
    return static_cast<std::uint8_t>(
        std::round(((s / 255.0) * a + ((d / 255.0) * dA) * (1.0 - a)) / outA * 255.0));
  };
  return Color::fromChannels(channel(src.r(), dst.r()), channel(src.g(), dst.g()),
                             channel(src.b(), dst.b()),
                             static_cast<std::uint8_t>(std::round(outA * 255.0)));
}

TEST(BlendPixel, KnownValues) {
  struct Case {
    Color dst;
    Color src;
    float a;
    Color want;
  };
  const Case cases[] = {
      // Opaque source replaces; its own alpha byte is not what blends.
      {Color::fromChannels(9, 8, 7, 200), Color::fromChannels(1, 2, 3, 0), 1.0f, Color::fromChannels(1, 2, 3, 255)},
      // Alpha 0 keeps a visible pixel and clears a fully transparent one.
      {Color::fromChannels(9, 8, 7, 1), kRed, 0.0f, Color::fromChannels(9, 8, 7, 1)},
      {Color::fromChannels(9, 8, 7, 0), kRed, 0.0f, Color::fromChannels(0, 0, 0, 0)},
      // Over a transparent pixel the source colour comes out whole with its alpha.
      {Color::fromChannels(50, 60, 70, 0), Color::fromChannels(200, 100, 0, 9), 128 / 255.0f, Color::fromChannels(200, 100, 0, 128)},
      // Half black over white: 127/255 of white is left.
      {kWhite, kHalfBlack, 128 / 255.0f, Color::fromChannels(127, 127, 127, 255)},
      // The exact value of the red channel is the tie 25.5; evaluated in single precision it
      // lands above the tie (26) where double lands below it (25).
      {Color::fromChannels(170, 170, 170, 6), Color::fromChannels(0, 0, 0, 30), 30 / 255.0f, Color::fromChannels(26, 26, 26, 35)},
  };
  // describe makes a failure print readable colours for the destination, source and amount.
  for (const Case& c : cases) {
    EXPECT_EQ(describe(blendOnce(c.dst, c.src, c.a)), describe(c.want))
        << describe(c.dst) << " under " << describe(c.src) << " at " << c.a;
  }
}

TEST(BlendPixel, MatchesTheSinglePrecisionFormulaAcrossTheByteRange) {
  // Counts the inputs where a double-precision blend would give a different colour from the one
  // required.
  int differsFromDouble = 0;
  for (int A = 0; A < 256; ++A) {
    // A is both the source alpha byte and the coverage (A / 255). d walks the destination alpha in
    // steps of 3, and c varies the colour channels between near-zero, middle and near-full.
    for (int d = 0; d < 256; d += 3) {
      for (int c : {0, 1, 77, 128, 170, 254, 255}) {
        const Color dst = Color::fromChannels(c, 255 - c, c / 2, d);
        const Color src = Color::fromChannels(255 - c, (c * 7) % 256, A, A);
        const float a = A / 255.0f;
        const Color got = blendOnce(dst, src, a);
        ASSERT_EQ(describe(got), describe(floatBlend(dst, src, a)))
            << describe(dst) << " under " << describe(src);
        if (got != doubleBlend(dst, src, A / 255.0)) ++differsFromDouble;
      }
    }
  }
  // The sweep reaches cases where precision decides, so a double-precision blend would fail it.
  EXPECT_GT(differsFromDouble, 0);
}

TEST(BlendPixel, IgnoresPixelsOutsideTheImage) {
  RgbaImage image = makeRgbaImage(2, 2, kWhite);
  const std::vector<std::uint8_t> before = image.pixels;
  for (const auto& [x, y] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {-1, 0}, {0, -1}, {2, 0}, {0, 2}, {1LL << 40, 0}, {0, -(1LL << 40)}}) {
    blendPixel(image, x, y, kRed, 1.0f);
  }
  EXPECT_EQ(image.pixels, before);
  // Inside the bounds, coverage 1 replaces the pixel outright.
  blendPixel(image, 1, 1, kRed, 1.0f);
  EXPECT_EQ(pixel(image, 1, 1), kRed);
}

TEST(PixelTest, ImageBoundsAndClipAreHalfOpen) {
  const RgbaImage image = makeRgbaImage(4, 3, kWhite);
  EXPECT_TRUE(passesPixelTest(image, std::nullopt, 0, 0));
  EXPECT_TRUE(passesPixelTest(image, std::nullopt, 3, 2));
  EXPECT_FALSE(passesPixelTest(image, std::nullopt, 4, 0));
  EXPECT_FALSE(passesPixelTest(image, std::nullopt, 0, 3));
  EXPECT_FALSE(passesPixelTest(image, std::nullopt, -1, 0));
  // The clip behaves as two corners, with x in [1, 3) and y in [1, 2): x = 3 and y = 2 fail while
  // 2 and 1 pass.
  const IntRect clip{1, 1, 3, 2};
  EXPECT_TRUE(passesPixelTest(image, clip, 1, 1));
  EXPECT_TRUE(passesPixelTest(image, clip, 2, 1));
  EXPECT_FALSE(passesPixelTest(image, clip, 3, 1));
  EXPECT_FALSE(passesPixelTest(image, clip, 1, 2));
  EXPECT_FALSE(passesPixelTest(image, clip, 0, 1));
  // An empty clip admits no pixel, not even the origin.
  EXPECT_FALSE(passesPixelTest(image, IntRect{}, 0, 0));
  // A clip reaching past the image does not widen it.
  EXPECT_FALSE(passesPixelTest(image, IntRect{-5, -5, 10, 10}, 4, 2));
}

}  // namespace
}  // namespace quorvane
