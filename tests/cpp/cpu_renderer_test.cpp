#include "render/cpu_renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

namespace quorvane {
namespace {

constexpr Color kWhite = Color::fromChannels(255, 255, 255, 255);
constexpr Color kRed = Color::fromChannels(255, 0, 0, 255);
constexpr Color kBlue = Color::fromChannels(0, 0, 255, 255);
constexpr Color kGreen = Color::fromChannels(0, 255, 0, 255);
// Half-transparent black over opaque white: the grey level of a pixel tells how many times it was
// blended (255, 127, 63, 31, 15, 7, 3, 1, then 0).
constexpr Color kHalfBlack = Color::fromChannels(0, 0, 0, 128);
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

Color pixel(const RgbaImage& image, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
  return Color::fromChannels(image.pixels[i], image.pixels[i + 1], image.pixels[i + 2],
                             image.pixels[i + 3]);
}

std::string describe(Color c) {
  std::ostringstream out;
  out << "(" << int{c.r()} << "," << int{c.g()} << "," << int{c.b()} << "," << int{c.a()} << ")";
  return out.str();
}

// Digits stand for a grey level after that many kHalfBlack blends over white ('.' is untouched
// white); letters for the colours below.
Color paletteColor(char c) {
  static const std::map<char, Color> palette = {
      {'.', kWhite}, {'R', kRed}, {'B', kBlue}, {'G', kGreen}};
  if (c >= '0' && c <= '8') {
    static const std::uint8_t ladder[] = {255, 127, 63, 31, 15, 7, 3, 1, 0};
    const std::uint8_t v = ladder[c - '0'];
    return Color::fromChannels(v, v, v, 255);
  }
  return palette.at(c);
}

void expectPicture(const RgbaImage& image, const std::vector<std::string>& rows) {
  ASSERT_EQ(rows.size(), image.height);
  for (std::size_t y = 0; y < rows.size(); ++y) {
    ASSERT_EQ(rows[y].size(), image.width) << "row " << y;
    for (std::size_t x = 0; x < rows[y].size(); ++x) {
      const Color want = paletteColor(rows[y][x]);
      const Color got = pixel(image, static_cast<int>(x), static_cast<int>(y));
      EXPECT_EQ(got, want) << "pixel (" << x << ", " << y << ") is " << describe(got)
                           << ", wants '" << rows[y][x] << "' " << describe(want);
    }
  }
}

void expectSameImage(const RgbaImage& got, const RgbaImage& want, const std::string& what) {
  ASSERT_EQ(got.width, want.width) << what;
  ASSERT_EQ(got.height, want.height) << what;
  ASSERT_EQ(got.pixels.size(), want.pixels.size()) << what;
  for (std::uint32_t y = 0; y < got.height; ++y) {
    for (std::uint32_t x = 0; x < got.width; ++x) {
      const Color g = pixel(got, static_cast<int>(x), static_cast<int>(y));
      const Color w = pixel(want, static_cast<int>(x), static_cast<int>(y));
      if (g != w) {
        ADD_FAILURE() << what << ": first difference at (" << x << ", " << y << "): "
                      << describe(g) << " instead of " << describe(w);
        return;
      }
    }
  }
}

CpuRenderer renderer(std::uint32_t width, std::uint32_t height, Color background = kWhite) {
  return CpuRenderer{makeRgbaImage(width, height, background), {}};
}

BoxCommand box(RectF rect, Color fill, Color stroke, float strokeWidth) {
  BoxCommand b;
  b.rect = rect;
  b.fill = fill;
  b.stroke = stroke;
  b.strokeWidth = strokeWidth;
  return b;
}

PolylineCommand line(std::vector<PointF> points, Color color, float width) {
  PolylineCommand l;
  l.points = std::move(points);
  l.color = color;
  l.width = width;
  return l;
}

MarkersCommand markers(MarkerShape shape, std::vector<PointF> positions, std::vector<Color> fills,
                       std::vector<float> sizes, Color stroke = kRed, float strokeWidth = 0) {
  MarkersCommand m;
  m.shape = shape;
  m.positions = std::move(positions);
  m.fills = std::move(fills);
  m.sizes = std::move(sizes);
  m.stroke = stroke;
  m.strokeWidth = strokeWidth;
  return m;
}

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

// The blend written out independently, in single precision.
Color floatBlend(Color dst, Color src, float a) {
  const float dA = dst.a() / 255.0f;
  const float outA = dA * (1.0f - a) + a;
  if (outA <= 0.0f) return Color{};
  const auto channel = [&](std::uint8_t s, std::uint8_t d) {
    const float v = std::round(((s / 255.0f) * a + ((d / 255.0f) * dA) * (1.0f - a)) / outA * 255.0f);
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
  };
  return Color::fromChannels(channel(src.r(), dst.r()), channel(src.g(), dst.g()),
                             channel(src.b(), dst.b()),
                             static_cast<std::uint8_t>(std::clamp(std::round(outA * 255.0f), 0.0f, 255.0f)));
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

Color blendOnce(Color dst, Color src, float a) {
  RgbaImage image = makeRgbaImage(1, 1, dst);
  blendPixel(image, 0, 0, src, a);
  return pixel(image, 0, 0);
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

// ---- polylines ---------------------------------------------------------------------------------

TEST(DrawPolyline, WidthOneStampsAThreeByThreeBrush) {
  CpuRenderer r = renderer(14, 3);
  r.drawPolyline(line({{0, 0}, {10, 0}}, kHalfBlack, 1));
  // Stamps at x = 0 .. 10 cover rows -1 .. 1 and columns -1 .. 11; overlapping stamps accumulate.
  expectPicture(r.image, {"233333333321..", "233333333321..", ".............."});
}

TEST(DrawPolyline, BrushSizeFollowsTheHalfWidth) {
  struct Case {
    float width;
    std::vector<std::string> picture;
  };
  const Case cases[] = {
      {0.5f, {".....", ".....", "..R..", ".....", "....."}},   // round(0.25) = 0
      {-4.0f, {".....", ".....", "..R..", ".....", "....."}},  // below 1: one pixel
      {1.0f, {".....", ".RRR.", ".RRR.", ".RRR.", "....."}},   // round(0.5) = 1
      {2.9f, {".....", ".RRR.", ".RRR.", ".RRR.", "....."}},   // round(1.45) = 1
      {3.0f, {"RRRRR", "RRRRR", "RRRRR", "RRRRR", "RRRRR"}},   // round(1.5) = 2
  };
  for (const Case& c : cases) {
    CpuRenderer r = renderer(5, 5);
    r.drawPolyline(line({{2, 2}, {2, 2}}, kRed, c.width));
    SCOPED_TRACE(::testing::Message() << "width " << c.width);
    expectPicture(r.image, c.picture);
  }
}

TEST(DrawPolyline, StampsEveryStepIncludingBothEnds) {
  {
    // A zero-length segment still has steps 1 and stamps its point twice; a shared vertex is
    // stamped by both segments.
    CpuRenderer r = renderer(5, 3);
    r.drawPolyline(line({{1, 1}, {1, 1}, {3, 1}}, kHalfBlack, 0));
    expectPicture(r.image, {".....", ".311.", "....."});
  }
  {
    // Halves round away from zero: x = 0.5, 1.5, 2.5 land on 1, 2, 3.
    CpuRenderer r = renderer(5, 3);
    r.drawPolyline(line({{0.5f, 0.5f}, {2.5f, 0.5f}}, kRed, 0));
    expectPicture(r.image, {".....", ".RRR.", "....."});
  }
  {
    CpuRenderer r = renderer(5, 5);
    r.drawPolyline(line({{0, 4}, {4, 0}, {4, 4}}, kRed, 0));
    expectPicture(r.image, {"....R", "...RR", "..R.R", ".R..R", "R...R"});
  }
  {
    // The longer side sets the steps: 4 steps for dx = 2, dy = 4.
    CpuRenderer r = renderer(3, 5);
    r.drawPolyline(line({{0, 0}, {2, 4}}, kHalfBlack, 0));
    expectPicture(r.image, {"1..", ".1.", ".1.", "..1", "..1"});
  }
}

TEST(DrawPolyline, FewerThanTwoPointsDrawNothingAndCapAndJoinChangeNothing) {
  CpuRenderer r = renderer(4, 4);
  r.drawPolyline(line({}, kRed, 3));
  r.drawPolyline(line({{1, 1}}, kRed, 3));
  expectPicture(r.image, {"....", "....", "....", "...."});

  CpuRenderer butt = renderer(8, 8);
  butt.drawPolyline(line({{1, 1}, {6, 2}, {2, 6}}, kHalfBlack, 2));
  PolylineCommand styled = line({{1, 1}, {6, 2}, {2, 6}}, kHalfBlack, 2);
  styled.cap = LineCap::Round;
  styled.join = LineJoin::Miter;
  CpuRenderer other = renderer(8, 8);
  other.drawPolyline(styled);
  expectSameImage(other.image, butt.image, "round cap, miter join");
}

TEST(DrawPolyline, ClipLimitsTheBrush) {
  CpuRenderer r = renderer(6, 3);
  r.pushClipRect({1, 0, 3, 2});
  r.drawPolyline(line({{0, 1}, {5, 1}}, kRed, 1));
  expectPicture(r.image, {".RRR..", ".RRR..", "......"});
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
// The renderer visits only what can reach the image and clip, fills runs and rows at once and
// blends through tables and shortcuts. The reference below visits every pixel of every rectangle,
// ring, brush stamp and marker square, tests each one and blends it with the formula written out
// (floatBlend), exactly as the drawing rules read; on small images and moderate coordinates both
// must give identical pixels.

struct PlainRenderer {
  RgbaImage image;
  std::vector<IntRect> clips;

  std::optional<IntRect> top() const {
    if (clips.empty()) return std::nullopt;
    return clips.back();
  }
  bool passes(std::int64_t x, std::int64_t y) const {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return false;
    const std::optional<IntRect> clip = top();
    return !clip || (clip->x0 <= x && x < clip->x1 && clip->y0 <= y && y < clip->y1);
  }
  void blend(std::int64_t x, std::int64_t y, Color c) {
    if (!passes(x, y)) return;
    const std::size_t i = (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4;
    const Color out = floatBlend(pixel(image, static_cast<int>(x), static_cast<int>(y)), c, c.a() / 255.0f);
    image.pixels[i] = out.r();
    image.pixels[i + 1] = out.g();
    image.pixels[i + 2] = out.b();
    image.pixels[i + 3] = out.a();
  }
  void fill(const RectF& r, Color c) {
    const auto x0 = static_cast<std::int64_t>(std::floor(r.x));
    const auto x1 = static_cast<std::int64_t>(std::ceil(r.x + r.width));
    const auto y0 = static_cast<std::int64_t>(std::floor(r.y));
    const auto y1 = static_cast<std::int64_t>(std::ceil(r.y + r.height));
    for (std::int64_t y = y0; y < y1; ++y) {
      for (std::int64_t x = x0; x < x1; ++x) blend(x, y, c);
    }
  }
  void stroke(const RectF& r, Color c, float width) {
    if (width <= 0) return;
    const auto n = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::round(width)));
    const auto X0 = static_cast<std::int64_t>(std::floor(r.x));
    const auto Y0 = static_cast<std::int64_t>(std::floor(r.y));
    const auto X1 = static_cast<std::int64_t>(std::ceil(r.x + r.width));
    const auto Y1 = static_cast<std::int64_t>(std::ceil(r.y + r.height));
    for (std::int64_t i = 0; i < n; ++i) {
      for (std::int64_t k = X0; k < X1; ++k) {
        blend(k, Y0 + i, c);
        blend(k, Y1 - 1 - i, c);
      }
      for (std::int64_t j = Y0; j < Y1; ++j) {
        blend(X0 + i, j, c);
        blend(X1 - 1 - i, j, c);
      }
    }
  }
  void polyline(const PolylineCommand& l) {
    if (l.points.size() < 2) return;
    std::int64_t r = static_cast<std::int64_t>(std::round(l.width / 2));
    if (r < 1) r = 0;
    for (std::size_t i = 1; i < l.points.size(); ++i) {
      const PointF p = l.points[i - 1];
      const PointF q = l.points[i];
      const float dx = q.x - p.x;
      const float dy = q.y - p.y;
      const auto steps = std::max<std::int64_t>(
          1, static_cast<std::int64_t>(std::ceil(std::max(std::abs(dx), std::abs(dy)))));
      for (std::int64_t s = 0; s <= steps; ++s) {
        const float t = static_cast<float>(s) / static_cast<float>(steps);
        const auto cx = static_cast<std::int64_t>(std::round(dx * t + p.x));
        const auto cy = static_cast<std::int64_t>(std::round(t * dy + p.y));
        for (std::int64_t y = cy - r; y <= cy + r; ++y) {
          for (std::int64_t x = cx - r; x <= cx + r; ++x) blend(x, y, l.color);
        }
      }
    }
  }
  void marks(const MarkersCommand& m) {
    for (std::size_t i = 0; i < m.positions.size(); ++i) {
      const Color colour = m.fills.size() == 1 ? m.fills[0] : m.fills[i];
      const float size = m.sizes.size() == 1 ? m.sizes[0] : m.sizes[i];
      const float h = std::max(size / 2, 0.5f);
      const auto cx = static_cast<std::int64_t>(std::round(m.positions[i].x));
      const auto cy = static_cast<std::int64_t>(std::round(m.positions[i].y));
      if (m.shape == MarkerShape::Square) {
        const RectF sq{static_cast<float>(cx) - h, static_cast<float>(cy) - h, 2 * h, 2 * h};
        fill(sq, colour);
        stroke(sq, m.stroke, m.strokeWidth);
        continue;
      }
      const auto R = static_cast<std::int64_t>(std::ceil(h));
      for (std::int64_t dy = -R; dy <= R; ++dy) {
        for (std::int64_t dx = -R; dx <= R; ++dx) {
          bool in = false;
          if (m.shape == MarkerShape::Circle) in = static_cast<float>(dx * dx + dy * dy) <= h * h;
          if (m.shape == MarkerShape::Diamond) in = std::abs(dx) + std::abs(dy) <= R;
          if (m.shape == MarkerShape::Triangle) in = std::abs(dx) <= R - (dy + R) / 2;
          if (in) blend(cx + dx, cy + dy, colour);
        }
      }
    }
  }
  void push(const RectF& r) {
    IntRect c{std::max(static_cast<std::int32_t>(std::floor(r.x)), 0),
              std::max(static_cast<std::int32_t>(std::floor(r.y)), 0),
              std::min(static_cast<std::int32_t>(std::ceil(r.x + r.width)), static_cast<std::int32_t>(image.width)),
              std::min(static_cast<std::int32_t>(std::ceil(r.y + r.height)), static_cast<std::int32_t>(image.height))};
    if (c.x0 >= c.x1 || c.y0 >= c.y1) {
      c = {};
    } else if (!clips.empty()) {
      const IntRect& t = clips.back();
      c = {std::max(c.x0, t.x0), std::max(c.y0, t.y0), std::min(c.x1, t.x1), std::min(c.y1, t.y1)};
      if (c.x0 >= c.x1 || c.y0 >= c.y1) c = {};
    }
    clips.push_back(c);
  }
  void draw(const DrawCommand& command) {
    if (const auto* b = std::get_if<BoxCommand>(&command)) {
      fill(b->rect, b->fill);
      stroke(b->rect, b->stroke, b->strokeWidth);
    } else if (const auto* l = std::get_if<PolylineCommand>(&command)) {
      polyline(*l);
    } else if (const auto* m = std::get_if<MarkersCommand>(&command)) {
      marks(*m);
    } else if (const auto* p = std::get_if<PushClipRectCommand>(&command)) {
      push(p->rect);
    } else if (std::holds_alternative<PopClipRectCommand>(command) && !clips.empty()) {
      clips.pop_back();
    }
  }
};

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

void expectSameAsPlain(std::uint32_t width, std::uint32_t height, Color background,
                       const std::vector<DrawCommand>& commands, const std::string& what) {
  CpuRenderer fast{makeRgbaImage(width, height, background), {}};
  PlainRenderer plain{makeRgbaImage(width, height, background), {}};
  for (const DrawCommand& command : commands) {
    fast.draw(command);
    plain.draw(command);
  }
  expectSameImage(fast.image, plain.image, what);
  EXPECT_EQ(fast.clipStack, plain.clips) << what;
}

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

TEST(BoundedLoops, CountStampsWhereLoopCountersShareOneFloat) {
  // From 2^24 on, neighbouring loop counters convert to the same float and give the same stamp,
  // once per counter. The first segment meets the image around counter 2^24, where the spacing of
  // floats grows from 1 to 2; the second only near its end, where the floats are 2 apart and
  // round ties to even.
  const Color ink = Color::fromChannels(30, 60, 90, 60);
  const std::vector<std::vector<DrawCommand>> cases = {
      {line({{-16777208.0f, 5}, {16777224.0f, 5}}, ink, 0)},
      {line({{-30000000.0f, 3}, {9, 12}}, ink, 1)},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    expectSameAsPlain(16, 16, kWhite, cases[i], "long segment " + std::to_string(i));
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

// ---- counted stamps against the plain loops ------------------------------------------------------
//
// Polylines count the stamps over each pixel and blend the pixel once per count, row by row and
// chunk by chunk, translucent ones with many points in a moving window of counts; segments whose
// visible counters reach 2^24, or brushes wider than the counting takes, are walked stamp by
// stamp. The polylines below reach all of these and the edges between them, against the plain
// loops, which blend every pixel of every stamp in order.

class PolylineMaker {
 public:
  explicit PolylineMaker(unsigned seed) : rng_(seed) {}

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::uint8_t byte() { return static_cast<std::uint8_t>(pick(256)); }
  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
  // Mostly eighths of a pixel, so that halves and whole numbers come up often; now and then any
  // float, whose rounding is decided by its last bits.
  float coordinate(float lo, float hi) {
    const float v = uniform(lo, hi);
    return pick(4) == 0 ? v : std::round(v * 8) / 8;
  }
  Color color() {
    static const std::uint8_t alphas[] = {0, 1, 127, 128, 254, 255, 255};
    return Color::fromChannels(byte(), byte(), byte(), pick(8) == 0 ? byte() : alphas[pick(7)]);
  }
  Color background() {
    switch (pick(4)) {
      case 0:
        return Color::fromChannels(byte(), byte(), byte(), 0);
      case 1:
        return Color::fromChannels(byte(), byte(), byte(), static_cast<std::uint8_t>(1 + pick(254)));
      case 2:
        return kWhite;
      default:
        return Color::fromChannels(byte(), byte(), byte(), 255);
    }
  }
  float width() {
    static const float widths[] = {0, 0.5f, 1, 1.5f, 2, 3, 7};
    return pick(6) == 0 ? uniform(-1, 9) : widths[pick(7)];
  }

  // A polyline of one kind across or near a w x h image.
  PolylineCommand polyline(float w, float h) {
    const int kind = pick(9);
    std::size_t n = static_cast<std::size_t>(2 + pick(49));
    if (pick(6) == 0) n = static_cast<std::size_t>(65 + pick(200));  // enough for the window
    std::vector<PointF> points(n);
    PointF at{coordinate(-4, w + 4), coordinate(-4, h + 4)};
    for (std::size_t i = 0; i < n; ++i) {
      switch (kind) {
        case 0:  // anywhere near the image
          at = {coordinate(-6, w + 6), coordinate(-6, h + 6)};
          break;
        case 1:  // horizontal
          at.x = coordinate(-6, w + 6);
          break;
        case 2:  // vertical
          at.y = coordinate(-6, h + 6);
          break;
        case 3: {  // diagonal, either way
          const float d = coordinate(-12, 12);
          at = {at.x + d, at.y + (pick(2) == 0 ? d : -d)};
          break;
        }
        case 4:  // steep
          at = {at.x + coordinate(-1, 1), at.y + coordinate(-h, h)};
          break;
        case 5:  // tiny steps, under a pixel
          at = {at.x + uniform(-0.9f, 0.9f), at.y + uniform(-0.9f, 0.9f)};
          break;
        case 6:  // shallow and long
          at = {at.x + coordinate(-w, w), at.y + coordinate(-2, 2)};
          break;
        case 7:  // points far outside, segments crossing the image
          at = pick(2) == 0 ? PointF{coordinate(-2500, 2500), coordinate(-2500, 2500)}
                            : PointF{coordinate(-6, w + 6), coordinate(-6, h + 6)};
          break;
        default:  // repeated points and zero-length segments
          if (pick(3) == 0) at = {coordinate(-2, w + 2), coordinate(-2, h + 2)};
          break;
      }
      points[i] = at;
    }
    // Far points with a wide brush would make the plain loops slow.
    const float brush = kind == 7 ? static_cast<float>(pick(4)) : width();
    return line(std::move(points), color(), brush);
  }

  DrawCommand clip(float w, float h) {
    switch (pick(5)) {
      case 0:
        return PushClipRectCommand{{-5, -5, w + 10, h + 10}};  // beyond the edges
      case 1:
        return PushClipRectCommand{{0, 0, w, h}};  // at the edges
      case 2:
        return PushClipRectCommand{{coordinate(0, w), coordinate(0, h), 0, coordinate(0, 5)}};  // empty
      case 3:
        return PushClipRectCommand{{coordinate(-3, w / 2), coordinate(-3, h / 2), coordinate(1, w), coordinate(1, h)}};
      default:
        return PushClipRectCommand{{w + 1, 0, 5, 5}};  // outside
    }
  }

 private:
  std::mt19937 rng_;
};

TEST(CountedStamps, RandomPolylinesGiveThePixelsOfThePlainLoops) {
  const std::uint32_t widths[] = {1, 2, 5, 16, 31, 64, 150};
  const std::uint32_t heights[] = {1, 3, 16, 40};
  for (unsigned seed = 1; seed <= 500; ++seed) {
    PolylineMaker maker(seed);
    const std::uint32_t width = widths[maker.pick(7)];
    const std::uint32_t height = heights[maker.pick(4)];
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    // An optional clip, one to three polylines, and now and then a pop and one more polyline.
    const bool clipped = maker.pick(3) == 0;
    const int lines = 1 + maker.pick(3);
    const bool popped = maker.pick(4) == 0;
    std::vector<DrawCommand> commands(static_cast<std::size_t>(int{clipped} + lines + (popped ? 2 : 0)));
    std::size_t next = 0;
    if (clipped) commands[next++] = maker.clip(w, h);
    for (int i = 0; i < lines; ++i) commands[next++] = maker.polyline(w, h);
    if (popped) {
      commands[next++] = PopClipRectCommand{};
      commands[next++] = maker.polyline(w, h);
    }
    expectSameAsPlain(width, height, maker.background(), commands, "seed " + std::to_string(seed));
  }
}

TEST(CountedStamps, DenseTranslucentPolylinesAddTheirCountsUpInAWindow) {
  // Thousands of points a fraction of a pixel apart, across images wider and taller than the
  // window, so that it moves; small segments far apart in one window, joined by long ones that
  // leave it, after which the window is given up (for the thinnest brush); the same under a clip,
  // in several colours.
  const Color inks[] = {Color::fromChannels(31, 119, 180, 128), Color::fromChannels(200, 10, 99, 1),
                        Color::fromChannels(0, 0, 0, 254), Color::fromChannels(90, 60, 30, 0)};
  const Color backgrounds[] = {kWhite, Color::fromChannels(20, 40, 60, 90), Color::fromChannels(5, 6, 7, 0)};
  std::mt19937 rng(5);
  const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  std::vector<PointF> wander(3000);
  for (std::size_t i = 0; i < wander.size(); ++i) {
    wander[i] = {static_cast<float>(i) * 0.1f - 5, 75 + 60 * std::sin(static_cast<float>(i) / 300) + uniform(-3, 3)};
  }
  std::vector<PointF> jitter(2000);
  for (std::size_t i = 0; i < jitter.size(); ++i) {
    jitter[i] = {150 + uniform(-2, 2) + static_cast<float>(i % 7), 20 + uniform(-4, 4)};
  }
  std::vector<PointF> scattered;
  for (int i = 0; i < 60; ++i) {
    const PointF corner = i % 2 == 0 ? PointF{3, 3} : PointF{100, 50};
    scattered.push_back(corner);
    scattered.push_back({corner.x + uniform(0, 0.5f), corner.y + uniform(0, 0.5f)});
    scattered.push_back({200, 30});
  }
  scattered.push_back({250, 120});
  for (int i = 0; i < 30; ++i) scattered.push_back({250 + uniform(-1, 1), 120 + uniform(-1, 1)});
  for (const Color& ink : inks) {
    for (const Color& background : backgrounds) {
      for (const float width : {0.0f, 1.0f, 3.0f}) {
        const std::vector<DrawCommand> commands = {
            line(wander, ink, width),
            line(jitter, ink, width),
            line(scattered, ink, width),
            PushClipRectCommand{{40, 30, 200, 60}},
            line(wander, ink, width),
            PopClipRectCommand{},
        };
        expectSameAsPlain(300, 150, background, commands,
                          "ink alpha " + std::to_string(ink.a()) + " background alpha " +
                              std::to_string(background.a()) + " width " + std::to_string(width));
      }
    }
  }
}

TEST(CountedStamps, LongSegmentsTakeManyChunks) {
  // Hundreds of visible stamps, in chunks of rising and of falling counters, each way along
  // both axes, steep and shallow, partly hidden by a clip.
  const Color inks[] = {Color::fromChannels(30, 60, 90, 128), Color::fromChannels(30, 60, 90, 255)};
  const std::vector<std::vector<PointF>> paths = {
      {{-20, 7}, {640, 9}},     {{640, 9}, {-20, 7}},       {{5, -30}, {7, 650}},    {{7, 650}, {5, -30}},
      {{-10, -10}, {610, 610}}, {{610, -10}, {-10, 610}},   {{-10, 610}, {610, -10}}, {{3, 600}, {597, 1}},
      {{-300, 50}, {900, 301}}, {{900, 301}, {-300, 50.5f}}, {{200, -400}, {230, 1000}},
  };
  for (const Color& ink : inks) {
    for (const float width : {0.0f, 1.0f, 2.0f, 7.0f, 17.0f}) {
      // Every path, then every path again under the clip.
      std::vector<DrawCommand> commands(2 * paths.size() + 1);
      for (std::size_t i = 0; i < paths.size(); ++i) {
        commands[i] = line(paths[i], ink, width);
        commands[paths.size() + 1 + i] = line(paths[i], ink, width);
      }
      commands[paths.size()] = PushClipRectCommand{{100, 150, 300, 200}};
      expectSameAsPlain(600, 600, Color::fromChannels(250, 240, 230, 255), commands,
                        "ink alpha " + std::to_string(ink.a()) + " width " + std::to_string(width));
    }
  }
}

TEST(CountedStamps, SegmentsAtTheLimitsOfCounting) {
  // Stamps from x = -16777200 about a pixel apart, 2^24 + 2 steps: with a one-pixel brush the last
  // one that reaches the image has counter 2^24 - 1 and the segment is counted; with a 3 x 3 brush
  // the stamp at x = 16 reaches it too, which counters 2^24 and 2^24 + 1 share, and the segment
  // is walked. Brushes of radius 1024 (the widest counted) and 1025, and 0 and 1 around the
  // half-width's rounding.
  const Color ink = Color::fromChannels(30, 60, 90, 100);
  const std::vector<std::pair<std::string, std::vector<DrawCommand>>> cases = {
      {"counters below 2^24", {line({{-16777200.0f, 3}, {18, 3}}, ink, 0)}},
      {"counters 2^24 and 2^24 + 1 on one stamp", {line({{-16777200.0f, 3}, {18, 3}}, ink, 1)}},
      {"radius 1024", {line({{5, 2}, {6.5f, 6}}, ink, 2048), line({{-1030, 3}, {-1029, 4}}, ink, 2048)}},
      {"radius 1025", {line({{5, 2}, {6.5f, 6}}, ink, 2050), line({{-1030, 3}, {-1029, 4}}, ink, 2050)}},
      {"half-widths at a half", {line({{1, 1}, {14, 5}}, ink, 0.999f), line({{1, 2}, {14, 6}}, ink, 1.0f),
                                 line({{1, 3}, {14, 7}}, ink, 2.999f), line({{1, 4}, {14, 7}}, ink, 3.0f)}},
  };
  for (const auto& [what, commands] : cases) expectSameAsPlain(16, 8, kWhite, commands, what);
}

TEST(CountedStamps, CentresRoundHalvesAwayFromZero) {
  // Stamps whose positions are halves, and the floats next to them, on both sides of zero and
  // near the image's edges, where a centre one pixel off moves the stamp in or out.
  const Color ink = Color::fromChannels(200, 100, 0, 128);
  std::vector<PolylineCommand> lines;
  for (const float base : {-2.5f, -1.5f, -0.5f, 0.5f, 1.5f, 4.5f, 8.5f, 9.5f, 10.5f}) {
    for (const float v : {std::nextafter(base, -10.0f), base, std::nextafter(base, 10.0f)}) {
      lines.push_back(line({{v, 2}, {v, 7.5f}}, ink, 0));
      lines.push_back(line({{1, v}, {7.25f, v}}, ink, 1));
      lines.push_back(line({{v, v}, {v + 3, v + 2}}, ink, 0));
    }
  }
  // Positions made by the segment's own arithmetic: a third of a pixel per step.
  lines.push_back(line({{-0.5f, 4.5f}, {9.5f, 1.16666663f}}, ink, 0));
  lines.push_back(line({{9.5f, 0.5f}, {-0.5f, 9.5f}}, ink, 1));
  std::vector<DrawCommand> commands(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) commands[i] = lines[i];
  expectSameAsPlain(10, 10, kWhite, commands, "halves");
}

TEST(CountedStamps, GapsLeftByRoundingStayOpen) {
  // From x = 0.5 with dx = 22 (or 23, 37) and as many steps, the product 22 * (13 / 22.0f) comes out
  // just below 13, so that stamp rounds down while the next one, exactly at a half, rounds up: two
  // centres two pixels apart, which leave a pixel between them uncovered by a one-pixel brush.
  // Along a row, down a column and along a shallow slope, opaque and translucent.
  std::vector<PolylineCommand> lines;
  for (const Color& ink : {Color::fromChannels(200, 30, 0, 255), Color::fromChannels(200, 30, 0, 128)}) {
    for (const float n : {22.0f, 23.0f, 37.0f}) {
      lines.push_back(line({{0.5f, 1}, {0.5f + n, 1}}, ink, 0));
      lines.push_back(line({{1, 0.5f}, {1, 0.5f + n}}, ink, 0));
      lines.push_back(line({{0.5f, 3}, {0.5f + n, 4}}, ink, 0));
      lines.push_back(line({{3, 0.5f}, {4, 0.5f + n}}, ink, 0));
      lines.push_back(line({{0.5f + n, 6}, {0.5f, 6}}, ink, 0));
    }
  }
  std::vector<DrawCommand> commands(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) commands[i] = lines[i];
  for (const Color background : {kWhite, Color::fromChannels(0, 0, 0, 0)}) {
    expectSameAsPlain(40, 40, background, commands, "background alpha " + std::to_string(background.a()));
  }
  // The gap itself, in the first row.
  CpuRenderer r = renderer(24, 2);
  r.drawPolyline(line({{0.5f, 1}, {22.5f, 1}}, kRed, 0));
  int uncovered = 0;
  for (int x = 1; x <= 23; ++x) uncovered += pixel(r.image, x, 1) == kWhite ? 1 : 0;
  EXPECT_EQ(uncovered, 1);
}

// ---- huge and non-finite geometry ----------------------------------------------------------------

RgbaImage drawn(const std::vector<DrawCommand>& commands, std::uint32_t size = 16) {
  CpuRenderer r = renderer(size, size);
  for (const DrawCommand& command : commands) r.draw(command);
  return r.image;
}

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

TEST(HugeGeometry, RepeatedStampsOfAHugeSegmentSettleWhereEndlessBlendingWould) {
  // Near its end at x = 0 the positions of this segment are spaced ~6e22 apart, so only the end
  // stamp reaches the image, and it repeats for every counter that converts to the last float:
  // ~4e22 blends, which leave the pixels where blending settles.
  const Color ink = Color::fromChannels(200, 50, 10, 100);
  const RgbaImage image = drawn({line({{-1e30f, 5}, {0, 5}}, ink, 1)});
  RgbaImage settled = makeRgbaImage(1, 1, kWhite);
  for (int i = 0; i < 2000; ++i) blendPixel(settled, 0, 0, ink, 100 / 255.0f);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool stamped = x <= 1 && y >= 4 && y <= 6;
      EXPECT_EQ(pixel(image, x, y), stamped ? pixel(settled, 0, 0) : kWhite) << x << "," << y;
    }
  }
  EXPECT_NE(pixel(settled, 0, 0), blendOnce(kWhite, ink, 100 / 255.0f));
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
