/*
 * Tests fillRect, strokeRect and blendPixel on small images. They are first checked against ASCII
 * pictures whose digits count kHalfBlack blends, then against PlainRenderer over a grid of clips,
 * ink alphas, rectangles, stroke widths and backgrounds. The pictures pin down the outward snap to
 * whole pixels, the clip bounds, how stroke widths round to rings, and where rings overlap or
 * spill outside the box.
 */
#include "render/rect_drawing.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "raster_fixtures.h"
#include "test_support.h"

namespace quorvane {
namespace {

using testing::expectPicture;
using testing::expectSameImage;
using testing::kHalfBlack;
using testing::kRed;
using testing::kWhite;
using testing::PlainRenderer;

TEST(Primitives, NeverWriteAnImageWhoseBufferDoesNotMatchItsSize) {
  // A 4x4 image needs 64 bytes but this buffer has 8, so all three primitives must leave it as it
  // was.
  RgbaImage image{4, 4, std::vector<std::uint8_t>(8, 255)};
  fillRect(image, {0, 0, 4, 4}, kRed, std::nullopt);
  strokeRect(image, {0, 0, 4, 4}, kRed, std::nullopt, 2);
  blendPixel(image, 1, 1, kRed, 1.0f);
  EXPECT_EQ(image.pixels, std::vector<std::uint8_t>(8, 255));
}

TEST(FillRect, SnapsOutwardToWholePixels) {
  struct Case {
    RectF rect;
    std::vector<std::string> picture;
  };
  // The rows trace the outward snap. The span 0.99 + 0.02 runs from floor 0.99 = 0 to ceil 1.01 =
  // 2, and y 2.01 to 2.02 spans row 2, so a tiny rectangle still paints two pixels. Zero or
  // negative sizes, and rectangles right of the image, paint none.
  const Case cases[] = {
      {{0.5f, 0.5f, 2, 2}, {"RRR.", "RRR.", "RRR.", "...."}},
      {{1, 1, 2, 1}, {"....", ".RR.", "....", "...."}},
      {{0.99f, 2.01f, 0.02f, 0.01f}, {"....", "....", "RR..", "...."}},
      {{-3, -3, 4.5f, 4}, {"RR..", "....", "....", "...."}},
      {{2.5f, 1, 100, 1}, {"....", "..RR", "....", "...."}},
      {{1, 1, 0, 2}, {"....", "....", "....", "...."}},
      {{3, 1, -2, 2}, {"....", "....", "....", "...."}},
      {{1, 1, 1, -0.5f}, {"....", "....", "....", "...."}},
      {{5, 0, 3, 3}, {"....", "....", "....", "...."}},
  };
  for (const Case& c : cases) {
    RgbaImage image = makeRgbaImage(4, 4, kWhite);
    fillRect(image, c.rect, kRed, std::nullopt);
    SCOPED_TRACE(::testing::Message() << "rect " << c.rect.x << "," << c.rect.y << ","
                                      << c.rect.width << "," << c.rect.height);
    expectPicture(image, c.picture);
  }
}

TEST(FillRect, BlendsEachPixelOnceWithinTheClip) {
  RgbaImage image = makeRgbaImage(5, 4, kWhite);
  // The clip [1, 4) x [1, 3) keeps both fills off the border. The second fill covers x 0 and 1, of
  // which only column 1 passes, so that column is blended twice.
  fillRect(image, {0, 0, 5, 4}, kHalfBlack, IntRect{1, 1, 4, 3});
  fillRect(image, {0, 0, 2, 4}, kHalfBlack, IntRect{1, 1, 4, 3});
  expectPicture(image, {".....", ".211.", ".211.", "....."});
}

TEST(StrokeRect, TranslucentCornersAreBlendedTwice) {
  RgbaImage image = makeRgbaImage(8, 8, kWhite);
  // Width 2 on a 6x6 box gives two rows at the top and bottom and two columns on each side; the
  // 2x2 corners get both a row blend and a column blend.
  strokeRect(image, {1, 1, 6, 6}, kHalfBlack, std::nullopt, 2);
  expectPicture(image, {
                           "........",
                           ".221122.",
                           ".221122.",
                           ".11..11.",
                           ".11..11.",
                           ".221122.",
                           ".221122.",
                           "........",
                       });
}

TEST(StrokeRect, WidthRoundsToWholeRingsAndZeroOrLessDrawsNothing) {
  struct Case {
    float width;
    std::vector<std::string> picture;
  };
  // In the 1.5 row, row 2 gets two row blends from ring 1, plus one column blend per pixel from
  // ring 0 (x 1 and 4) or ring 1 (x 2 and 3), hence 3.
  const Case cases[] = {
      {0.0f, {"......", "......", "......", "......", "......"}},
      {-1.0f, {"......", "......", "......", "......", "......"}},
      {0.2f, {"......", ".2112.", ".1..1.", ".2112.", "......"}},   // at least one ring
      {1.49f, {"......", ".2112.", ".1..1.", ".2112.", "......"}},
      // Two rings on a box three rows high: both inner rows are the middle row.
      {1.5f, {"......", ".2222.", ".3333.", ".2222.", "......"}},
  };
  for (const Case& c : cases) {
    RgbaImage image = makeRgbaImage(6, 5, kWhite);
    strokeRect(image, {1, 1, 4, 3}, kHalfBlack, std::nullopt, c.width);
    SCOPED_TRACE(::testing::Message() << "width " << c.width);
    expectPicture(image, c.picture);
  }
}

TEST(StrokeRect, RingsWiderThanTheBoxSpillOutsideIt) {
  // Ring i reaches rows Y0 + i and Y1 - 1 - i whatever the box size, so three rings on a one-pixel
  // box make a cross.
  RgbaImage image = makeRgbaImage(7, 7, kWhite);
  strokeRect(image, {3, 3, 1, 1}, kHalfBlack, std::nullopt, 3);
  expectPicture(image, {
                           ".......",
                           "...1...",
                           "...1...",
                           ".11411.",
                           "...1...",
                           "...1...",
                           ".......",
                       });
}

TEST(StrokeRect, AZeroWidthBoxStillGetsItsColumns) {
  // No row spans a zero-width box, but the columns X0 + i and X1 - 1 - i are drawn down its rows.
  RgbaImage image = makeRgbaImage(4, 4, kWhite);
  strokeRect(image, {2, 1, 0, 2}, kHalfBlack, std::nullopt, 1);
  expectPicture(image, {"....", ".11.", ".11.", "...."});
}

// ---- fast paths against the plain loops -----------------------------------------------------

TEST(FastPaths, RectanglesUnderClipsBeyondTheImage) {
  // fillRect and strokeRect take any clip, also one reaching past the image or empty.
  const std::optional<IntRect> clips[] = {std::nullopt, IntRect{-5, -5, 50, 50}, IntRect{2, 1, 9, 6},
                                          IntRect{0, 0, 12, 8}, IntRect{4, 4, 4, 9}, IntRect{}};
  // Opaque, half and fully transparent ink, so each alpha shortcut is compared.
  const Color inks[] = {Color::fromChannels(30, 60, 90, 255), Color::fromChannels(30, 60, 90, 128),
                        Color::fromChannels(30, 60, 90, 0)};
  const RectF rects[] = {{-3, -3, 30, 30}, {0.5f, 0.25f, 7.5f, 3.75f}, {5, 2, 0, 4}, {1, 1, 10, 6},
                         {3.9f, 2.1f, 0.2f, 0.1f}, {11, 7, 5, 5}};
  const float widths[] = {0.3f, 1, 2, 3.5f, 9};
  // 6 clips x 3 inks x 6 rectangles x 5 widths x 3 backgrounds gives 1620 comparisons.
  for (const auto& clip : clips) {
    for (const Color& ink : inks) {
      for (const RectF& rect : rects) {
        for (const float width : widths) {
          for (const Color background : {kWhite, Color::fromChannels(1, 2, 3, 100), Color::fromChannels(1, 2, 3, 0)}) {
            RgbaImage fast = makeRgbaImage(12, 8, background);
            PlainRenderer plain{makeRgbaImage(12, 8, background), {}};
            // The clip goes onto the stack as given, not through push, matching what fillRect and
            // strokeRect receive; passes still bounds every pixel by the image.
            if (clip) plain.clips.push_back(*clip);
            fillRect(fast, rect, ink, clip);
            strokeRect(fast, rect, ink, clip, width);
            plain.fill(rect, ink);
            plain.stroke(rect, ink, width);
            expectSameImage(fast, plain.image, "rect " + std::to_string(rect.x) + "," + std::to_string(rect.y) +
                                                   " width " + std::to_string(width));
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace quorvane
