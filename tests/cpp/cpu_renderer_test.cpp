#include "render/cpu_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "raster_fixtures.h"
#include "test_support.h"

namespace quorvane {
namespace {

using testing::blendOnce;
using testing::box;
using testing::describe;
using testing::drawn;
using testing::expectPicture;
using testing::expectSameAsPlain;
using testing::expectSameImage;
using testing::floatBlend;
using testing::kBlue;
using testing::kGreen;
using testing::kHalfBlack;
using testing::kRed;
using testing::kWhite;
using testing::line;
using testing::markers;
using testing::pixel;
using testing::PlainRenderer;
using testing::renderer;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---- images and the blend ----------------------------------------------------------------------

TEST(RgbaImage, StartsWithTheBackgroundBytesCopied) {
  const RgbaImage image = makeRgbaImage(3, 2, Color::fromChannels(10, 20, 30, 40));
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 2u);
  std::vector<std::uint8_t> want(24);
  for (std::size_t i = 0; i < want.size(); ++i) want[i] = static_cast<std::uint8_t>(10 * (i % 4 + 1));
  EXPECT_EQ(image.pixels, want);

  EXPECT_TRUE(makeRgbaImage(0, 5, kWhite).pixels.empty());
  EXPECT_TRUE(makeRgbaImage(5, 0, kWhite).pixels.empty());
  EXPECT_EQ(makeRgbaImage(0, 5, kWhite).height, 5u);
}

TEST(RgbaImage, RefusesSizesThatCannotBeAddressed) {
  EXPECT_THROW_MSG(makeRgbaImage(4294967295u, 4294967295u, kWhite), std::length_error,
                   "makeRgbaImage: an image of 4294967295 x 4294967295 pixels is too large");
  EXPECT_THROW_MSG(makeRgbaImage(2147483648u, 1, kWhite), std::length_error,
                   "makeRgbaImage: an image of 2147483648 x 1 pixels is too large");
  EXPECT_THROW_MSG(makeRgbaImage(1, 2147483648u, kWhite), std::length_error,
                   "makeRgbaImage: an image of 1 x 2147483648 pixels is too large");
  EXPECT_THROW_MSG(makeRgbaImage(2147483647u, 2147483647u, kWhite), std::length_error,
                   "makeRgbaImage: an image of 2147483647 x 2147483647 pixels is too large");
}

// The same in double precision, which rounds differently near halves.
Color doubleBlend(Color dst, Color src, double a) {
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
  for (const Case& c : cases) {
    EXPECT_EQ(describe(blendOnce(c.dst, c.src, c.a)), describe(c.want))
        << describe(c.dst) << " under " << describe(c.src) << " at " << c.a;
  }
}

TEST(BlendPixel, MatchesTheSinglePrecisionFormulaAcrossTheByteRange) {
  int differsFromDouble = 0;
  for (int A = 0; A < 256; ++A) {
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
  const IntRect clip{1, 1, 3, 2};
  EXPECT_TRUE(passesPixelTest(image, clip, 1, 1));
  EXPECT_TRUE(passesPixelTest(image, clip, 2, 1));
  EXPECT_FALSE(passesPixelTest(image, clip, 3, 1));
  EXPECT_FALSE(passesPixelTest(image, clip, 1, 2));
  EXPECT_FALSE(passesPixelTest(image, clip, 0, 1));
  EXPECT_FALSE(passesPixelTest(image, IntRect{}, 0, 0));
  // A clip reaching past the image does not widen it.
  EXPECT_FALSE(passesPixelTest(image, IntRect{-5, -5, 10, 10}, 4, 2));
}

TEST(Primitives, NeverWriteAnImageWhoseBufferDoesNotMatchItsSize) {
  RgbaImage image{4, 4, std::vector<std::uint8_t>(8, 255)};
  fillRect(image, {0, 0, 4, 4}, kRed, std::nullopt);
  strokeRect(image, {0, 0, 4, 4}, kRed, std::nullopt, 2);
  blendPixel(image, 1, 1, kRed, 1.0f);
  EXPECT_EQ(image.pixels, std::vector<std::uint8_t>(8, 255));
}

// ---- rectangles --------------------------------------------------------------------------------

TEST(FillRect, SnapsOutwardToWholePixels) {
  struct Case {
    RectF rect;
    std::vector<std::string> picture;
  };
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
  fillRect(image, {0, 0, 5, 4}, kHalfBlack, IntRect{1, 1, 4, 3});
  fillRect(image, {0, 0, 2, 4}, kHalfBlack, IntRect{1, 1, 4, 3});
  expectPicture(image, {".....", ".211.", ".211.", "....."});
}

TEST(StrokeRect, TranslucentCornersAreBlendedTwice) {
  RgbaImage image = makeRgbaImage(8, 8, kWhite);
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

TEST(DrawBox, FillsThenStrokesUnderTheClip) {
  CpuRenderer r = renderer(6, 6);
  r.drawBox(box({0.5f, 0.5f, 2, 2}, kBlue, kRed, 0));
  r.pushClipRect({0, 0, 6, 5});
  r.drawBox(box({3, 2, 3, 4}, kGreen, kRed, 1));
  expectPicture(r.image, {
                             "BBB...",
                             "BBB...",
                             "BBBRRR",
                             "...RGR",
                             "...RGR",
                             "......",
                         });
}

TEST(DrawBox, TransparentFillClearsTransparentBackground) {
  CpuRenderer r = renderer(3, 1, Color::fromChannels(10, 20, 30, 0));
  r.drawBox(box({1, 0, 2, 1}, Color::fromChannels(255, 255, 255, 0), kRed, 0));
  EXPECT_EQ(pixel(r.image, 0, 0), Color::fromChannels(10, 20, 30, 0));
  EXPECT_EQ(pixel(r.image, 1, 0), Color::fromChannels(0, 0, 0, 0));
  EXPECT_EQ(pixel(r.image, 2, 0), Color::fromChannels(0, 0, 0, 0));
}

// ---- markers -----------------------------------------------------------------------------------

TEST(DrawMarkers, ShapesFillTheirMasks) {
  struct Case {
    MarkerShape shape;
    float size;
    std::vector<std::string> picture;
  };
  const Case cases[] = {
      {MarkerShape::Circle, 6, {"...B...", ".BBBBB.", ".BBBBB.", "BBBBBBB", ".BBBBB.", ".BBBBB.", "...B..."}},
      {MarkerShape::Circle, 0, {".......", ".......", ".......", "...B...", ".......", ".......", "......."}},
      {MarkerShape::Circle, -5, {".......", ".......", ".......", "...B...", ".......", ".......", "......."}},
      {MarkerShape::Diamond, 4, {".......", "...B...", "..BBB..", ".BBBBB.", "..BBB..", "...B...", "......."}},
      // h = 1.5, R = 2: the diamond takes R, not h.
      {MarkerShape::Diamond, 3, {".......", "...B...", "..BBB..", ".BBBBB.", "..BBB..", "...B...", "......."}},
      // Rows of 5, 5, 3, 3 and 1 pixels: wide edge at the top, apex at the bottom.
      {MarkerShape::Triangle, 4, {".......", ".BBBBB.", ".BBBBB.", "..BBB..", "..BBB..", "...B...", "......."}},
      // h = 0.5, R = 1: rows of 3, 3 and 1.
      {MarkerShape::Triangle, 0, {".......", ".......", "..BBB..", "..BBB..", "...B...", ".......", "......."}},
      // Square: fillRect of {cx - h, cy - h, 2h, 2h}; size 0 gives 1 x 1 at (2.5, 2.5), 2 x 2 pixels.
      {MarkerShape::Square, 0, {".......", ".......", "..BB...", "..BB...", ".......", ".......", "......."}},
      {MarkerShape::Square, 3, {".......", ".BBBB..", ".BBBB..", ".BBBB..", ".BBBB..", ".......", "......."}},
  };
  for (const Case& c : cases) {
    CpuRenderer r = renderer(7, 7);
    // Stroke width 3 in red: only the square may show it, and here it is 0 for the square.
    const float strokeWidth = c.shape == MarkerShape::Square ? 0.0f : 3.0f;
    r.drawMarkers(markers(c.shape, {{3.4f, 2.5f}}, {kBlue}, {c.size}, kRed, strokeWidth));
    SCOPED_TRACE(::testing::Message() << "shape " << int(c.shape) << " size " << c.size);
    expectPicture(r.image, c.picture);
  }
}

TEST(DrawMarkers, SquaresAreStrokedAfterTheirFill) {
  CpuRenderer r = renderer(7, 7);
  r.drawMarkers(markers(MarkerShape::Square, {{3, 3}}, {kBlue}, {4}, kRed, 1));
  expectPicture(r.image, {
                             ".......",
                             ".RRRR..",
                             ".RBBR..",
                             ".RBBR..",
                             ".RRRR..",
                             ".......",
                             ".......",
                         });
}

TEST(DrawMarkers, SharedOrPerPositionFillsAndSizes) {
  CpuRenderer shared = renderer(9, 3);
  shared.drawMarkers(markers(MarkerShape::Circle, {{1, 1}, {4, 1}, {7, 1}}, {kRed}, {2}));
  expectPicture(shared.image, {".R..R..R.", "RRRRRRRRR", ".R..R..R."});

  CpuRenderer own = renderer(9, 3);
  own.drawMarkers(markers(MarkerShape::Circle, {{1, 1}, {4, 1}, {7, 1}}, {kRed, kGreen, kBlue},
                          {2, 0, 2}));
  expectPicture(own.image, {".R.....B.", "RRR.G.BBB", ".R.....B."});
}

TEST(DrawMarkers, ChecksFillsAndSizesInOrder) {
  struct Case {
    std::size_t fills;
    std::size_t sizes;
    const char* message;
  };
  const Case cases[] = {
      {0, 0, "CpuRenderer::drawMarkers: 'fills' must contain at least one color"},
      {0, 2, "CpuRenderer::drawMarkers: 'fills' must contain at least one color"},
      {1, 0, "CpuRenderer::drawMarkers: 'sizes' must contain at least one size"},
      {2, 0, "CpuRenderer::drawMarkers: 'sizes' must contain at least one size"},
      {2, 1, "CpuRenderer::drawMarkers: 'fills' must have size 1 or match 'positions' size"},
      {4, 2, "CpuRenderer::drawMarkers: 'fills' must have size 1 or match 'positions' size"},
      {1, 2, "CpuRenderer::drawMarkers: 'sizes' must have size 1 or match 'positions' size"},
      {3, 4, "CpuRenderer::drawMarkers: 'sizes' must have size 1 or match 'positions' size"},
  };
  for (const Case& c : cases) {
    CpuRenderer r = renderer(4, 4);
    const MarkersCommand command =
        markers(MarkerShape::Circle, {{1, 1}, {2, 2}, {3, 3}}, std::vector<Color>(c.fills, kRed),
                std::vector<float>(c.sizes, 2.0f));
    EXPECT_THROW_MSG(r.drawMarkers(command), std::runtime_error, c.message);
    // The checks come before the first marker.
    expectPicture(r.image, {"....", "....", "....", "...."});
  }
  // The checks run even when the clip hides everything.
  CpuRenderer hidden = renderer(4, 4);
  hidden.pushClipRect({10, 10, 1, 1});
  EXPECT_THROW_MSG(hidden.drawMarkers(markers(MarkerShape::Circle, {{1, 1}}, {}, {1})),
                   std::runtime_error,
                   "CpuRenderer::drawMarkers: 'fills' must contain at least one color");
}

TEST(DrawMarkers, NoPositionsDrawNothingWhateverFillsAndSizesHold) {
  CpuRenderer r = renderer(4, 4);
  r.drawMarkers(markers(MarkerShape::Square, {}, {}, {}));
  r.drawMarkers(markers(MarkerShape::Circle, {}, {kRed, kRed}, {1, 2, 3}));
  expectPicture(r.image, {"....", "....", "....", "...."});
}

// ---- clip stack and dispatch -------------------------------------------------------------------

TEST(ClipStack, PushSnapsClampsAndIntersects) {
  CpuRenderer r = renderer(8, 6);
  r.pushClipRect({0.5f, 0.5f, 1, 1});
  EXPECT_EQ(r.clipStack.back(), (IntRect{0, 0, 2, 2}));
  r.popClipRect();
  r.pushClipRect({-5, -5, 8, 100});
  EXPECT_EQ(r.clipStack.back(), (IntRect{0, 0, 3, 6}));
  r.pushClipRect({2, 1, 10, 3});
  EXPECT_EQ(r.clipStack.back(), (IntRect{2, 1, 3, 4}));
  r.pushClipRect({6, 0, 1, 1});  // disjoint from the top
  EXPECT_EQ(r.clipStack.back(), IntRect{});
  r.pushClipRect({0, 0, 8, 6});  // nothing widens an empty clip
  EXPECT_EQ(r.clipStack.back(), IntRect{});
  EXPECT_EQ(r.clipStack.size(), 4u);
  r.popClipRect();
  r.popClipRect();
  EXPECT_EQ(r.clipTop(), (IntRect{2, 1, 3, 4}));
}

TEST(ClipStack, EmptyRegionsPushTheAllZeroRectangle) {
  const RectF rects[] = {
      {8, 0, 2, 2},     {0, 6, 2, 2},          {-3, 0, 3, 2}, {0, -3, 2, 2.5f},
      {2, 2, 0, 3},     {2, 2, -1, 3},         {kNaN, 0, 1, 1}, {0, 0, kInf, 1},
      {0, 0, 1, kNaN},  {-kInf, 0, kInf, 1},   {3e38f, 0, 3e38f, 1},
  };
  for (const RectF& rect : rects) {
    CpuRenderer r = renderer(8, 6);
    r.pushClipRect({1, 1, 4, 4});
    r.pushClipRect(rect);
    EXPECT_EQ(r.clipStack.size(), 2u);
    EXPECT_EQ(r.clipStack.back(), IntRect{}) << rect.x << "," << rect.y << "," << rect.width;
  }
}

TEST(ClipStack, EmptyClipHidesEverythingUntilItsPop) {
  CpuRenderer r = renderer(4, 4);
  r.pushClipRect({1, 0, 2, 4});
  r.pushClipRect({20, 20, 5, 5});
  r.drawBox(box({0, 0, 4, 4}, kRed, kRed, 1));
  r.drawPolyline(line({{0, 0}, {3, 3}}, kRed, 5));
  r.drawMarkers(markers(MarkerShape::Circle, {{2, 2}}, {kRed}, {10}));
  expectPicture(r.image, {"....", "....", "....", "...."});
  r.popClipRect();
  r.drawBox(box({0, 0, 4, 4}, kBlue, kRed, 0));
  expectPicture(r.image, {".BB.", ".BB.", ".BB.", ".BB."});
  r.popClipRect();
  r.popClipRect();  // nothing left: ignored
  r.popClipRect();
  EXPECT_TRUE(r.clipStack.empty());
  EXPECT_EQ(r.clipTop(), std::nullopt);
  r.drawBox(box({0, 0, 1, 1}, kGreen, kRed, 0));
  EXPECT_EQ(pixel(r.image, 0, 0), kGreen);
}

TEST(Draw, DispatchesEveryAlternativeInOrder) {
  TextCommand text;
  text.text = "hidden";
  text.box = {0, 0, 6, 4};
  text.clipToBox = false;
  const std::vector<DrawCommand> commands = {
      box({0, 0, 6, 4}, kBlue, kRed, 0),
      PushClipRectCommand{{1, 0, 4, 4}},
      line({{0, 1}, {5, 1}}, kRed, 0),
      PushClipRectCommand{{0, 0, 6, 3}},
      markers(MarkerShape::Square, {{3, 3}}, {kGreen}, {1}),
      PopClipRectCommand{},
      text,
      PopClipRectCommand{},
      PopClipRectCommand{},
      markers(MarkerShape::Circle, {{0, 3}}, {kGreen}, {0}),
  };
  CpuRenderer r = renderer(6, 4);
  for (const DrawCommand& command : commands) r.draw(command);
  // Without a text engine the text command leaves the image and the clip stack alone.
  expectPicture(r.image, {"BBBBBB", "BRRRRB", "BBGGBB", "GBBBBB"});
  EXPECT_TRUE(r.clipStack.empty());

  CpuRenderer failing = renderer(2, 2);
  EXPECT_THROW_MSG(failing.draw(markers(MarkerShape::Circle, {{0, 0}}, {kRed}, {})),
                   std::runtime_error,
                   "CpuRenderer::drawMarkers: 'sizes' must contain at least one size");
}

TEST(Draw, ACommandLeftWithoutAValueDrawsNothing) {
  // A text command whose construction throws while it replaces a box leaves neither behind.
  struct FailingText {
    operator TextCommand() const { throw std::runtime_error("no text"); }
  };
  DrawCommand command = box({0, 0, 2, 2}, kRed, kRed, 1);
  EXPECT_THROW(command.emplace<TextCommand>(FailingText{}), std::runtime_error);
  ASSERT_TRUE(command.valueless_by_exception());
  CpuRenderer r = renderer(2, 2);
  r.draw(command);
  expectPicture(r.image, {"..", ".."});
  EXPECT_TRUE(r.clipStack.empty());
}

// ---- bounded loops against the plain ones -------------------------------------------------------
//
// Random and edge-case commands of every kind, drawn by the renderer and by PlainRenderer
// (raster_fixtures.h), which visits every pixel of every shape.

class CommandMaker {
 public:
  explicit CommandMaker(unsigned seed) : rng_(seed) {}

  // Quarter pixels, so that halves and whole numbers come up often.
  float coordinate(float lo, float hi) {
    return std::round(std::uniform_real_distribution<float>(lo, hi)(rng_) * 4) / 4;
  }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  Color color() {
    static const std::uint8_t alphas[] = {0, 1, 64, 128, 200, 255};
    return Color::fromChannels(static_cast<std::uint8_t>(pick(256)), static_cast<std::uint8_t>(pick(256)),
                               static_cast<std::uint8_t>(pick(256)), alphas[pick(6)]);
  }
  PointF point() {
    // Now and then a point far outside the image, so that segments cross it.
    if (pick(6) == 0) return {coordinate(-300, 300), coordinate(-300, 300)};
    return {coordinate(-6, 22), coordinate(-6, 22)};
  }
  RectF rect() { return {coordinate(-6, 20), coordinate(-6, 20), coordinate(-3, 18), coordinate(-3, 18)}; }

  DrawCommand command() {
    switch (pick(7)) {
      case 0:
      case 1:
        return box(rect(), color(), color(), coordinate(-1, 9));
      case 2:
      case 3: {
        std::vector<PointF> points(static_cast<std::size_t>(pick(5)));
        for (PointF& p : points) p = point();
        return line(std::move(points), color(), coordinate(-1, 9));
      }
      case 4: {
        const std::size_t n = static_cast<std::size_t>(1 + pick(4));
        std::vector<PointF> positions(n);
        for (PointF& p : positions) p = {coordinate(-8, 24), coordinate(-8, 24)};
        std::vector<Color> fills(pick(2) == 0 ? 1 : n);
        for (Color& c : fills) c = color();
        std::vector<float> sizes(pick(2) == 0 ? 1 : n);
        for (float& s : sizes) s = coordinate(-3, 30);
        return markers(static_cast<MarkerShape>(pick(4)), std::move(positions), std::move(fills),
                       std::move(sizes), color(), coordinate(-1, 6));
      }
      case 5:
        return PushClipRectCommand{rect()};
      default:
        return PopClipRectCommand{};
    }
  }

 private:
  std::mt19937 rng_;
};

TEST(BoundedLoops, GiveThePixelsOfThePlainLoopsOnRandomCommands) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    CommandMaker maker(seed);
    const auto width = static_cast<std::uint32_t>(4 + maker.pick(13));
    const auto height = static_cast<std::uint32_t>(4 + maker.pick(13));
    const Color background = maker.pick(3) == 0 ? Color::fromChannels(40, 80, 120, 0) : maker.color();
    std::vector<DrawCommand> commands(static_cast<std::size_t>(1 + maker.pick(12)));
    for (DrawCommand& c : commands) c = maker.command();
    expectSameAsPlain(width, height, background, commands, "seed " + std::to_string(seed));
  }
}

TEST(BoundedLoops, GiveThePixelsOfThePlainLoopsOnEdgeCases) {
  const Color ink = Color::fromChannels(30, 60, 90, 128);
  const std::vector<std::vector<DrawCommand>> cases = {
      // Strokes wider than their box, zero-sized boxes, boxes hanging over each edge.
      {box({3, 3, 1, 1}, ink, ink, 7)},
      {box({2, 2, 0, 0}, ink, ink, 2)},
      {box({5, 1, -3, 4}, ink, ink, 1)},
      {box({-2.5f, -2.5f, 20, 3}, ink, ink, 2.5f)},
      {box({6.75f, 6.25f, 10, 10}, ink, ink, 3)},
      // Polylines leaving and re-entering, long steep and shallow ones, zero-length ones.
      {line({{-40, 3}, {40, 5}, {4, -40}, {4, 40}}, ink, 2)},
      {line({{-250, -251}, {251, 250}}, ink, 1)},
      {line({{3.5f, 3.5f}, {3.5f, 3.5f}, {3.5f, 3.5f}}, ink, 4)},
      {line({{-2, -2}, {-2, 10}}, ink, 5)},
      {line({{0, 0}, {7, 7}}, ink, 30)},
      // Markers overlapping, on the edges and off the image.
      {markers(MarkerShape::Circle, {{0, 0}, {7, 7}, {8, 0}, {-3, 4}}, {ink}, {9})},
      {markers(MarkerShape::Triangle, {{4, 4}, {4, 5}}, {ink}, {7, 8})},
      {markers(MarkerShape::Diamond, {{-1, 4}, {9, 4}}, {ink}, {6})},
      {markers(MarkerShape::Square, {{0, 0}, {7.5f, 7.5f}, {4, 4}}, {ink}, {3, 0, 11}, ink, 2)},
      // Under clips, including an empty one and a pop with nothing to pop.
      {PopClipRectCommand{}, PushClipRectCommand{{2, 1, 3, 5}}, box({0, 0, 8, 8}, ink, ink, 1),
       PushClipRectCommand{{3.5f, 0, 9, 3}}, line({{0, 0}, {8, 8}}, ink, 3), PopClipRectCommand{},
       markers(MarkerShape::Circle, {{3, 3}}, {ink}, {5})},
      {PushClipRectCommand{{9, 9, 2, 2}}, box({0, 0, 8, 8}, ink, ink, 1), PopClipRectCommand{},
       box({1, 1, 2, 2}, ink, ink, 1)},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    expectSameAsPlain(8, 8, kWhite, cases[i], "edge case " + std::to_string(i));
  }
}

// ---- fast paths against the plain loops ---------------------------------------------------------
//
// Opaque colours are stored and rows filled at once, translucent colours over opaque or clear
// pixels go through per-colour tables, markers through per-size row tables with offsets fixed
// for markers inside the region. The commands below reach each of these paths and the edges
// between them: every alpha class of colour and background, every shape at many sizes, markers
// on and across every edge of the image and of clips, shared and per-position fills and sizes.

class FastPathMaker {
 public:
  explicit FastPathMaker(unsigned seed) : rng_(seed) {}

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::uint8_t byte() { return static_cast<std::uint8_t>(pick(256)); }
  // Eighths of a pixel, so that halves, quarters and whole numbers come up often.
  float coordinate(float lo, float hi) {
    return std::round(std::uniform_real_distribution<float>(lo, hi)(rng_) * 8) / 8;
  }
  std::uint8_t alpha() {
    static const std::uint8_t classes[] = {0, 1, 127, 128, 254, 255, 255, 255};
    return pick(9) == 0 ? byte() : classes[pick(8)];
  }
  Color color() { return Color::fromChannels(byte(), byte(), byte(), alpha()); }
  Color background() {
    switch (pick(6)) {
      case 0:
        return Color::fromChannels(byte(), byte(), byte(), 0);
      case 1:
        return Color::fromChannels(byte(), byte(), byte(), static_cast<std::uint8_t>(1 + pick(254)));
      case 2: {
        const std::uint8_t v = pick(2) == 0 ? 0 : byte();  // all four bytes equal
        return Color::fromChannels(v, v, v, v);
      }
      default:
        return Color::fromChannels(byte(), byte(), byte(), 255);
    }
  }
  float size() {
    static const float sizes[] = {0, 0.5f, 1, 1.5f, 2, 3, 4, 5, 6, 6.5f, 7, 8, 9, 10, 12.25f, 17, 31, 64};
    return pick(8) == 0 ? coordinate(-2, 40) : sizes[pick(18)];
  }
  float width() {
    static const float widths[] = {0, 0.4f, 0.5f, 1, 1.5f, 2, 2.5f, 3, 7};
    return pick(5) == 0 ? coordinate(-1, 12) : widths[pick(9)];
  }
  RectF rect(float w, float h) {
    return {coordinate(-8, w + 4), coordinate(-8, h + 4), coordinate(-4, w + 10), coordinate(-4, h + 10)};
  }

  DrawCommand command(float w, float h) {
    switch (pick(9)) {
      case 0:
      case 1:
        return box(rect(w, h), color(), color(), width());
      case 2: {
        std::vector<PointF> points(static_cast<std::size_t>(pick(6)));
        for (PointF& p : points) p = {coordinate(-10, w + 10), coordinate(-10, h + 10)};
        return line(std::move(points), color(), width());
      }
      case 3:
      case 4:
      case 5: {
        const std::size_t n = static_cast<std::size_t>(1 + pick(60));
        std::vector<PointF> positions(n);
        for (PointF& p : positions) p = {coordinate(-20, w + 20), coordinate(-20, h + 20)};
        std::vector<Color> fills(pick(2) == 0 ? 1 : n);
        const Color shared = color();
        for (Color& c : fills) c = pick(4) == 0 ? shared : color();  // runs of one colour too
        std::vector<float> sizes(pick(2) == 0 ? 1 : n);
        for (float& z : sizes) z = size();
        return markers(static_cast<MarkerShape>(pick(4)), std::move(positions), std::move(fills),
                       std::move(sizes), color(), width());
      }
      case 6: {
        // Clips inside, at and beyond the image edges, and empty ones.
        switch (pick(4)) {
          case 0:
            return PushClipRectCommand{{-5, -5, w + 10, h + 10}};
          case 1:
            return PushClipRectCommand{{0, 0, w, h}};
          case 2:
            return PushClipRectCommand{{coordinate(0, w), coordinate(0, h), 0, coordinate(0, 5)}};
          default:
            return PushClipRectCommand{rect(w, h)};
        }
      }
      case 7:
        return PopClipRectCommand{};
      default:
        return box({-1, -1, w + 2, h + 2}, color(), color(), width());  // the whole image
    }
  }

 private:
  std::mt19937 rng_;
};

TEST(FastPaths, GiveThePixelsOfThePlainLoopsOnRandomCommands) {
  const std::uint32_t widths[] = {1, 2, 3, 5, 8, 13, 31, 64, 200, 300};
  const std::uint32_t heights[] = {1, 2, 3, 7, 16, 40};
  for (unsigned seed = 1; seed <= 400; ++seed) {
    FastPathMaker maker(seed);
    const std::uint32_t width = widths[maker.pick(10)];
    const std::uint32_t height = heights[maker.pick(6)];
    const Color background = maker.background();
    std::vector<DrawCommand> commands(static_cast<std::size_t>(1 + maker.pick(10)));
    for (DrawCommand& c : commands) c = maker.command(static_cast<float>(width), static_cast<float>(height));
    expectSameAsPlain(width, height, background, commands, "seed " + std::to_string(seed));
  }
}

TEST(FastPaths, EveryMarkerShapeAndSizeOnAndAcrossTheEdges) {
  // A 40 x 30 image under a clip from (3, 2) to (37, 27): centres inside, on each edge of the
  // clip and of the image, and beyond them.
  const float sizes[] = {0, 0.5f, 1, 1.5f, 2, 2.5f, 3, 4, 5, 6, 7, 7.75f, 8, 11, 16, 25, 40};
  const std::vector<PointF> positions = {
      {20, 15}, {3, 15},   {2.5f, 2.5f}, {36.5f, 15}, {37, 26}, {20, 2},  {20, 27},
      {0, 0},   {39, 29},  {-1, 14},     {40, 14},    {14, -1}, {14, 30}, {-9, -9}, {50, 40}};
  const Color backgrounds[] = {Color::fromChannels(250, 240, 230, 255), Color::fromChannels(20, 40, 60, 90),
                               Color::fromChannels(5, 6, 7, 0)};
  const Color inks[] = {Color::fromChannels(30, 60, 90, 255), Color::fromChannels(30, 60, 90, 128),
                        Color::fromChannels(200, 10, 99, 1), Color::fromChannels(30, 60, 90, 0)};
  for (int shape = 0; shape < 4; ++shape) {
    for (const float size : sizes) {
      for (const Color& background : backgrounds) {
        for (const Color& ink : inks) {
          std::vector<Color> ownFills;
          std::vector<float> ownSizes;
          for (std::size_t i = 0; i < positions.size(); ++i) {
            ownFills.push_back(i % 3 == 0 ? ink : Color::fromChannels(static_cast<std::uint8_t>(i * 17), 90, 200, ink.a()));
            ownSizes.push_back(i % 2 == 0 ? size : size + 1.5f);
          }
          const MarkerShape s = static_cast<MarkerShape>(shape);
          const std::vector<DrawCommand> commands = {
              PushClipRectCommand{{3, 2, 34, 25}},
              markers(s, positions, {ink}, {size}, ink, 1),
              PopClipRectCommand{},
              markers(s, positions, ownFills, {size}, ink, 2),
              markers(s, positions, {ink}, ownSizes, ink, 0.5f),
          };
          expectSameAsPlain(40, 30, background, commands,
                            "shape " + std::to_string(shape) + " size " + std::to_string(size) +
                                " ink alpha " + std::to_string(ink.a()) + " background alpha " +
                                std::to_string(background.a()));
        }
      }
    }
  }
}

TEST(FastPaths, CrowdsOfMarkersOfOneSizeAgainstThePlainLoops) {
  // Thousands of markers of one opaque fill and one size go through a bitmap of their centres,
  // of opaque fills of their own through a map of the last marker at each centre, and of one
  // translucent fill through a map of the number of markers at each centre, rather than marker
  // by marker. Images narrower and wider than a 64-pixel word and its
  // multiples, clips inside and beyond the image, centres on and around every edge, a share of
  // them not finite, huge or exactly at the rounding halves; translucent fills in the same lists
  // take the marker-by-marker path and show the order of the commands still holds.
  const std::uint32_t widths[] = {1, 3, 63, 64, 65, 127, 129, 200};
  const std::uint32_t heights[] = {1, 2, 9, 40};
  const float sizes[] = {0, 1, 2, 3, 4, 5, 6.5f, 9, 17, 31, 64};
  const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(), 1e18f, -1e18f, 8388608.0f,
                       -8388607.5f, 4194304.0f, 4194303.5f, -0.0f, -0.5f, 0.5f, -1.5f, 2147483648.0f};
  for (unsigned seed = 1; seed <= 120; ++seed) {
    FastPathMaker maker(seed);
    const std::uint32_t width = widths[maker.pick(8)];
    const std::uint32_t height = heights[maker.pick(4)];
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    const float size = sizes[maker.pick(11)];
    const float reach = size / 2 + 2;
    std::vector<PointF> positions(static_cast<std::size_t>(2000 + maker.pick(3000)));
    for (PointF& p : positions) {
      p = {maker.coordinate(-reach - 3, w + reach + 3), maker.coordinate(-reach - 3, h + reach + 3)};
      if (maker.pick(40) == 0) p.x = odd[maker.pick(14)];
      if (maker.pick(40) == 0) p.y = odd[maker.pick(14)];
    }
    const MarkerShape shape = static_cast<MarkerShape>(maker.pick(3));  // circle, diamond, triangle
    const Color ink = Color::fromChannels(maker.byte(), maker.byte(), maker.byte(), 255);
    const Color other = Color::fromChannels(maker.byte(), maker.byte(), maker.byte(), 255);
    const Color translucent = Color::fromChannels(maker.byte(), maker.byte(), maker.byte(), 77);
    std::vector<PointF> few(positions.begin(), positions.begin() + 40);
    std::vector<DrawCommand> commands;
    if (maker.pick(2) == 0) commands.push_back(PushClipRectCommand{maker.rect(w, h)});
    commands.push_back(markers(shape, positions, {ink}, {size}));
    commands.push_back(markers(shape, few, {translucent}, {size}));
    std::reverse(positions.begin(), positions.end());
    commands.push_back(markers(shape, positions, {other}, {size + 2}));
    // A fill per marker, all opaque, in runs of one colour and changing at every marker: the last
    // marker over a pixel decides its colour. More of them than the image has pixels.
    std::vector<PointF> crowd(2 * static_cast<std::size_t>(width) * height + 100);
    for (std::size_t i = 0; i < crowd.size(); ++i) crowd[i] = positions[i % positions.size()];
    std::shuffle(crowd.begin(), crowd.end(), std::mt19937(seed));
    std::vector<Color> fills(crowd.size());
    for (Color& c : fills) {
      c = maker.pick(3) == 0 ? ink : Color::fromChannels(maker.byte(), maker.byte(), maker.byte(), 255);
    }
    // One translucent fill among them sends the list marker by marker; drawn first and larger,
    // so that the list after it shows every pixel it decides.
    std::vector<Color> withTranslucent = fills;
    withTranslucent[static_cast<std::size_t>(maker.pick(static_cast<int>(fills.size())))] = translucent;
    commands.push_back(markers(shape, crowd, withTranslucent, {size + 1}));
    commands.push_back(markers(shape, crowd, fills, {size}));
    // One translucent fill for the whole crowd: every pixel blended once per marker over it.
    const std::uint8_t alphas[] = {0, 1, 77, 127, 128, 200, 254};
    const Color wash = Color::fromChannels(maker.byte(), maker.byte(), maker.byte(), alphas[maker.pick(7)]);
    commands.push_back(markers(shape, crowd, {wash}, {size}));
    expectSameAsPlain(width, height, maker.background(), commands, "seed " + std::to_string(seed));
  }
}

TEST(FastPaths, MarkersTooLargeForARowTableAgainstThePlainLoops) {
  // Half-sizes above 1024 find their rows by bisection; one size for all and a size per marker,
  // mixed with small ones.
  const Color ink = Color::fromChannels(30, 60, 90, 128);
  for (int shape = 0; shape < 3; ++shape) {
    const MarkerShape s = shape == 0 ? MarkerShape::Circle : shape == 1 ? MarkerShape::Diamond : MarkerShape::Triangle;
    const std::vector<DrawCommand> commands = {
        markers(s, {{-2040, 10}}, {Color::fromChannels(200, 100, 0, 255)}, {4090}),
        markers(s, {{12, 2060}, {5, 5}, {30, -2044}}, {ink, Color::fromChannels(0, 0, 0, 255), ink},
                {4100, 6, 4098.5f}),
    };
    expectSameAsPlain(24, 20, kWhite, commands, "shape " + std::to_string(shape));
  }
}

TEST(FastPaths, RectanglesUnderClipsBeyondTheImage) {
  // fillRect and strokeRect take any clip, also one reaching past the image or empty.
  const std::optional<IntRect> clips[] = {std::nullopt, IntRect{-5, -5, 50, 50}, IntRect{2, 1, 9, 6},
                                          IntRect{0, 0, 12, 8}, IntRect{4, 4, 4, 9}, IntRect{}};
  const Color inks[] = {Color::fromChannels(30, 60, 90, 255), Color::fromChannels(30, 60, 90, 128),
                        Color::fromChannels(30, 60, 90, 0)};
  const RectF rects[] = {{-3, -3, 30, 30}, {0.5f, 0.25f, 7.5f, 3.75f}, {5, 2, 0, 4}, {1, 1, 10, 6},
                         {3.9f, 2.1f, 0.2f, 0.1f}, {11, 7, 5, 5}};
  const float widths[] = {0.3f, 1, 2, 3.5f, 9};
  for (const auto& clip : clips) {
    for (const Color& ink : inks) {
      for (const RectF& rect : rects) {
        for (const float width : widths) {
          for (const Color background : {kWhite, Color::fromChannels(1, 2, 3, 100), Color::fromChannels(1, 2, 3, 0)}) {
            RgbaImage fast = makeRgbaImage(12, 8, background);
            PlainRenderer plain{makeRgbaImage(12, 8, background), {}};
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

TEST(FastPaths, BackgroundsOfEveryShape) {
  const Color backgrounds[] = {Color::fromChannels(10, 20, 30, 40), Color::fromChannels(0, 0, 0, 0),
                               Color::fromChannels(255, 255, 255, 255), Color::fromChannels(7, 7, 7, 7),
                               Color::fromChannels(7, 7, 7, 8)};
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {1, 9}, {9, 1}, {3, 5}, {1000, 3}};
  for (const Color& background : backgrounds) {
    for (const auto& [width, height] : sizes) {
      const RgbaImage image = makeRgbaImage(width, height, background);
      ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(width) * height * 4);
      for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        ASSERT_EQ(pixel(image, static_cast<int>(i / 4 % width), static_cast<int>(i / 4 / width)), background)
            << width << " x " << height << " at byte " << i;
      }
    }
  }
}

// ---- huge and non-finite geometry ----------------------------------------------------------------

RgbaImage drawnPlain(const std::vector<DrawCommand>& commands, std::uint32_t size = 16) {
  PlainRenderer r{makeRgbaImage(size, size, kWhite), {}};
  for (const DrawCommand& command : commands) r.draw(command);
  return r.image;
}

TEST(HugeGeometry, CostsOnlyThePixelsItReaches) {
  const Color ink = Color::fromChannels(200, 50, 10, 100);
  struct Case {
    std::string what;
    DrawCommand huge;
    DrawCommand moderate;  // the same pixels, small enough for the plain loops
  };
  const Case cases[] = {
      {"circle of size 1e9", markers(MarkerShape::Circle, {{8, 8}}, {ink}, {1e9f}),
       markers(MarkerShape::Circle, {{8, 8}}, {ink}, {40})},
      {"diamond of size 1e9", markers(MarkerShape::Diamond, {{8, 8}}, {ink}, {1e9f}),
       markers(MarkerShape::Diamond, {{8, 8}}, {ink}, {60})},
      {"triangle of size 1e9", markers(MarkerShape::Triangle, {{8, 8}}, {ink}, {1e9f}),
       markers(MarkerShape::Triangle, {{8, 8}}, {ink}, {120})},
      {"square of size 1e9 with a 1e9 stroke",
       markers(MarkerShape::Square, {{8, 8}}, {ink}, {1e9f}, ink, 1e9f),
       markers(MarkerShape::Square, {{8, 8}}, {ink}, {100}, ink, 200)},
      // Half-sizes beyond the int32 range, with the apex or tip just reaching row 0.
      {"triangle apex from 5e9 away",
       markers(MarkerShape::Triangle, {{8, -4999999488.0f}}, {ink}, {9999998976.0f}),
       markers(MarkerShape::Triangle, {{8, -2}}, {ink}, {4})},
      {"diamond tip from 5e9 away",
       markers(MarkerShape::Diamond, {{-4999999488.0f, 8}}, {ink}, {9999998976.0f}),
       markers(MarkerShape::Diamond, {{-2, 8}}, {ink}, {4})},
      {"triangle of size 1e10", markers(MarkerShape::Triangle, {{8, 8}}, {ink}, {1e10f}),
       markers(MarkerShape::Triangle, {{8, 8}}, {ink}, {120})},
      {"circle far away", markers(MarkerShape::Circle, {{-1e9f, 5}}, {ink}, {100}),
       markers(MarkerShape::Circle, {{-100, 5}}, {ink}, {100})},
      {"polyline to x = 1e30", line({{0, 5}, {1e30f, 5}}, ink, 1), line({{0, 5}, {40, 5}}, ink, 1)},
      {"polyline down to y = 1e30", line({{3, -2}, {3, 1e30f}}, ink, 3), line({{3, -2}, {3, 30}}, ink, 3)},
      {"polyline of width 1e9", line({{2, 2}, {5, 9}}, ink, 1e9f), line({{2, 2}, {5, 9}}, ink, 40)},
      {"box from -1e30 to 1e30", box({-1e30f, -1e30f, 2e30f, 2e30f}, ink, ink, 0),
       box({-10, -10, 40, 40}, ink, ink, 0)},
      {"box stroke of width 1e30", box({4, 4, 5, 5}, ink, ink, 1e30f), box({4, 4, 5, 5}, ink, ink, 40)},
      {"clip from -1e30 to 3e38", PushClipRectCommand{{-1e30f, -1e30f, 3e38f, 3e38f}},
       PushClipRectCommand{{0, 0, 16, 16}}},
  };
  for (const Case& c : cases) {
    const std::vector<DrawCommand> background = {box({0, 0, 16, 16}, kWhite, kWhite, 0)};
    std::vector<DrawCommand> huge = background;
    huge.push_back(c.huge);
    huge.push_back(markers(MarkerShape::Circle, {{8, 8}}, {ink}, {6}));
    std::vector<DrawCommand> moderate = background;
    moderate.push_back(c.moderate);
    moderate.push_back(markers(MarkerShape::Circle, {{8, 8}}, {ink}, {6}));
    expectSameImage(drawn(huge), drawnPlain(moderate), c.what);
  }
}

TEST(NonFiniteGeometry, DrawsNothing) {
  const std::vector<DrawCommand> cases = {
      box({kNaN, 0, 4, 4}, kRed, kRed, 1),
      box({0, 0, kInf, 4}, kRed, kRed, 1),
      box({0, -kInf, 4, 4}, kRed, kRed, 1),
      box({0, 0, 4, kNaN}, kRed, kRed, 1),
      box({3e38f, 0, 3e38f, 4}, kRed, kRed, 1),  // the end edge overflows
      box({2, 2, 4, 4}, Color::fromChannels(0, 0, 0, 0), kRed, kNaN),
      box({2, 2, 4, 4}, Color::fromChannels(0, 0, 0, 0), kRed, kInf),
      line({{0, 0}, {kNaN, 3}}, kRed, 1),
      line({{0, 0}, {3, 3}, {kInf, 3}}, kRed, 1),
      line({{0, 0}, {3, 3}}, kRed, kNaN),
      line({{0, 0}, {3, 3}}, kRed, kInf),
      line({{-3e38f, 2}, {3e38f, 2}}, kRed, 1),  // the difference overflows
      markers(MarkerShape::Circle, {{kNaN, 2}}, {kRed}, {4}),
      markers(MarkerShape::Diamond, {{2, kInf}}, {kRed}, {4}),
      markers(MarkerShape::Triangle, {{2, 2}}, {kRed}, {kNaN}),
      markers(MarkerShape::Square, {{2, 2}}, {kRed}, {kInf}),
      markers(MarkerShape::Circle, {{2, 2}}, {kRed}, {-kInf}),
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    expectSameImage(drawn({cases[i]}, 6), makeRgbaImage(6, 6, kWhite), "case " + std::to_string(i));
  }
  // Only the marker with a bad size is skipped; the others are drawn.
  const RgbaImage mixed =
      drawn({markers(MarkerShape::Circle, {{1, 1}, {4, 4}}, {kRed}, {0, kNaN})}, 6);
  EXPECT_EQ(pixel(mixed, 1, 1), kRed);
  EXPECT_EQ(pixel(mixed, 4, 4), kWhite);
  // A segment whose difference overflows is skipped; the segments after it are drawn. The one
  // from x = 3e38 closes on x = 0, not 2: the 2 is lost when 3e38 is subtracted and added back.
  const RgbaImage partial = drawn({line({{-3e38f, 1}, {3e38f, 1}, {2, 4}, {4, 4}}, kRed, 0)}, 6);
  expectPicture(partial, {"......", "......", "......", "......", "R.RRR.", "......"});
}

}  // namespace
}  // namespace quorvane
