/*
 * Tests CpuRenderer against fixed pictures and against PlainRenderer. The fixed cases cover box
 * fill and stroke under a clip, the order of the marker list checks, and how the clip stack snaps,
 * clamps and intersects. They also cover dispatch of every DrawCommand alternative, including a
 * valueless one. The comparison cases draw seeded random, edge-case and fast-path command lists
 * with both renderers and expect identical pixels. Huge or non-finite geometry must either match a
 * moderate equivalent or draw nothing. Each failure names its seed or case index, so it can be
 * reproduced on its own.
 */
#include "render/cpu_renderer.h"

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

using testing::box;
using testing::drawn;
using testing::expectPicture;
using testing::expectSameAsPlain;
using testing::expectSameImage;
using testing::FastPathMaker;
using testing::kBlue;
using testing::kGreen;
using testing::kRed;
using testing::kWhite;
using testing::line;
using testing::markers;
using testing::pixel;
using testing::PlainRenderer;
using testing::renderer;

// Used below as coordinates, widths and sizes, and as clip rectangles; the tests expect such
// geometry to draw nothing and such clips to become empty.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---- boxes -------------------------------------------------------------------------------------

TEST(DrawBox, FillsThenStrokesUnderTheClip) {
  CpuRenderer r = renderer(6, 6);
  // Stroke width 0 leaves only the fill, and half-pixel edges reach the pixels they touch: 0.5 to
  // 2.5 covers columns and rows 0 through 2.
  r.drawBox(box({0.5f, 0.5f, 2, 2}, kBlue, kRed, 0));
  // Rows 0 to 4 stay visible, so the second box's bottom stroke on row 5 is hidden.
  r.pushClipRect({0, 0, 6, 5});
  // The box spans x 3..6 and y 2..6, and its one-pixel stroke lies inside those edges. Only column
  // 4, rows 3 and 4, keeps the green fill.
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
  // The background colour has non-zero channels but zero alpha, so a test can tell kept pixels
  // from written ones.
  CpuRenderer r = renderer(3, 1, Color::fromChannels(10, 20, 30, 0));
  r.drawBox(box({1, 0, 2, 1}, Color::fromChannels(255, 255, 255, 0), kRed, 0));
  // Pixel 0 lies outside the box and keeps its channels. The covered pixels come out with every
  // channel zero rather than the background's colour.
  EXPECT_EQ(pixel(r.image, 0, 0), Color::fromChannels(10, 20, 30, 0));
  EXPECT_EQ(pixel(r.image, 1, 0), Color::fromChannels(0, 0, 0, 0));
  EXPECT_EQ(pixel(r.image, 2, 0), Color::fromChannels(0, 0, 0, 0));
}

// ---- markers -----------------------------------------------------------------------------------

TEST(DrawMarkers, ChecksFillsAndSizesInOrder) {
  struct Case {
    std::size_t fills;
    std::size_t sizes;
    const char* message;
  };
  // The expected messages fix the check order: an empty 'fills' is reported first, then an empty
  // 'sizes', then a wrong 'fills' length, then a wrong 'sizes' length. For example, {2, 0} reports
  // the empty sizes although two fills also mismatch three positions.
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
    // Three positions, so a fill or size list is accepted only with length 1 or 3.
    const MarkersCommand command =
        markers(MarkerShape::Circle, {{1, 1}, {2, 2}, {3, 3}}, std::vector<Color>(c.fills, kRed),
                std::vector<float>(c.sizes, 2.0f));
    EXPECT_THROW_MSG(r.drawMarkers(command), std::runtime_error, c.message);
    // The checks come before the first marker.
    expectPicture(r.image, {"....", "....", "....", "...."});
  }
  // The checks run even when the clip hides everything.
  CpuRenderer hidden = renderer(4, 4);
  // The rectangle lies wholly outside the 4x4 image, so the clip becomes empty.
  hidden.pushClipRect({10, 10, 1, 1});
  EXPECT_THROW_MSG(hidden.drawMarkers(markers(MarkerShape::Circle, {{1, 1}}, {}, {1})),
                   std::runtime_error,
                   "CpuRenderer::drawMarkers: 'fills' must contain at least one color");
}

// With no positions, none of the list checks fire, whatever the list lengths.
TEST(DrawMarkers, NoPositionsDrawNothingWhateverFillsAndSizesHold) {
  CpuRenderer r = renderer(4, 4);
  r.drawMarkers(markers(MarkerShape::Square, {}, {}, {}));
  // Two fills and three sizes would fail the length checks if there were any positions.
  r.drawMarkers(markers(MarkerShape::Circle, {}, {kRed, kRed}, {1, 2, 3}));
  expectPicture(r.image, {"....", "....", "....", "...."});
}

// ---- clip stack and dispatch -------------------------------------------------------------------

TEST(ClipStack, PushSnapsClampsAndIntersects) {
  // Pushed rectangles are x, y, width, height, but the stored IntRect holds left, top, right and
  // bottom.
  CpuRenderer r = renderer(8, 6);
  // 0.5..1.5 snaps outward to 0..2 on each axis, giving {0, 0, 2, 2}.
  r.pushClipRect({0.5f, 0.5f, 1, 1});
  EXPECT_EQ(r.clipStack.back(), (IntRect{0, 0, 2, 2}));
  r.popClipRect();
  // x -5..3 and y -5..95 clamp to the 8x6 image as 0..3 and 0..6.
  r.pushClipRect({-5, -5, 8, 100});
  EXPECT_EQ(r.clipStack.back(), (IntRect{0, 0, 3, 6}));
  // x 2..12 and y 1..4, intersected with the top 0..3 by 0..6, give corners 2, 1, 3, 4.
  r.pushClipRect({2, 1, 10, 3});
  EXPECT_EQ(r.clipStack.back(), (IntRect{2, 1, 3, 4}));
  r.pushClipRect({6, 0, 1, 1});  // disjoint from the top
  EXPECT_EQ(r.clipStack.back(), IntRect{});
  r.pushClipRect({0, 0, 8, 6});  // nothing widens an empty clip
  EXPECT_EQ(r.clipStack.back(), IntRect{});
  // Empty results are still pushed, so each push is matched by one pop.
  EXPECT_EQ(r.clipStack.size(), 4u);
  r.popClipRect();
  r.popClipRect();
  EXPECT_EQ(r.clipTop(), (IntRect{2, 1, 3, 4}));
}

// Every rectangle here yields an empty region. Some start at or past the right or bottom edge, or
// end at or before 0. Others have zero or negative size, NaN or infinite fields, or overflow to
// infinity as with 3e38 + 3e38.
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
  // Leaves columns 1 and 2 visible, as the picture after the first pop shows.
  r.pushClipRect({1, 0, 2, 4});
  // Empty, because it misses the image; everything drawn under it is hidden.
  r.pushClipRect({20, 20, 5, 5});
  r.drawBox(box({0, 0, 4, 4}, kRed, kRed, 1));
  r.drawPolyline(line({{0, 0}, {3, 3}}, kRed, 5));
  r.drawMarkers(markers(MarkerShape::Circle, {{2, 2}}, {kRed}, {10}));
  expectPicture(r.image, {"....", "....", "....", "...."});
  r.popClipRect();
  r.drawBox(box({0, 0, 4, 4}, kBlue, kRed, 0));
  expectPicture(r.image, {".BB.", ".BB.", ".BB.", ".BB."});
  r.popClipRect();
  // With nothing pushed, a pop leaves the stack empty and throws nothing.
  r.popClipRect();  // nothing left: ignored
  r.popClipRect();
  EXPECT_TRUE(r.clipStack.empty());
  // With the stack empty, clipTop gives no rectangle and drawing is unclipped.
  EXPECT_EQ(r.clipTop(), std::nullopt);
  r.drawBox(box({0, 0, 1, 1}, kGreen, kRed, 0));
  EXPECT_EQ(pixel(r.image, 0, 0), kGreen);
}

// Traced: the box paints all blue. The first clip keeps columns 1..4, so the width-0 line paints
// row 1 there. The second clip also keeps rows 0..2, so the size-1 square at (3, 3) paints only
// columns 2 and 3 of row 2. The third pop finds nothing, and the size-0 circle then paints the
// single pixel (0, 3).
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

  // draw passes the exception from drawMarkers on to its caller.
  CpuRenderer failing = renderer(2, 2);
  EXPECT_THROW_MSG(failing.draw(markers(MarkerShape::Circle, {{0, 0}}, {kRed}, {})),
                   std::runtime_error,
                   "CpuRenderer::drawMarkers: 'sizes' must contain at least one size");
}

TEST(Draw, ACommandLeftWithoutAValueDrawsNothing) {
  // A text command whose construction throws while it replaces a box leaves neither behind.
  struct FailingText {
    // The conversion throws inside emplace after the variant has released the box, so the variant
    // ends up with no alternative.
    operator TextCommand() const { throw std::runtime_error("no text"); }
  };
  DrawCommand command = box({0, 0, 2, 2}, kRed, kRed, 1);
  EXPECT_THROW(command.emplace<TextCommand>(FailingText{}), std::runtime_error);
  ASSERT_TRUE(command.valueless_by_exception());
  CpuRenderer r = renderer(2, 2);
  // draw must neither throw nor paint for a valueless command.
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
  // Seeded mt19937, so a given seed always yields the same command stream.
  explicit CommandMaker(unsigned seed) : rng_(seed) {}

  // Quarter pixels, so that halves and whole numbers come up often.
  float coordinate(float lo, float hi) {
    // Rounding to quarters: 3.37 becomes 13.48, rounds to 13, and yields 3.25.
    return std::round(std::uniform_real_distribution<float>(lo, hi)(rng_) * 4) / 4;
  }
  // Returns 0 through n - 1; n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  Color color() {
    // Zero, near-zero, middle and full alphas reach the transparent, translucent and opaque paths.
    static const std::uint8_t alphas[] = {0, 1, 64, 128, 200, 255};
    return Color::fromChannels(static_cast<std::uint8_t>(pick(256)), static_cast<std::uint8_t>(pick(256)),
                               static_cast<std::uint8_t>(pick(256)), alphas[pick(6)]);
  }
  PointF point() {
    // Now and then a point far outside the image, so that segments cross it.
    if (pick(6) == 0) return {coordinate(-300, 300), coordinate(-300, 300)};
    // The tested images are at most 16 pixels a side, so this range also falls a little outside
    // them.
    return {coordinate(-6, 22), coordinate(-6, 22)};
  }
  // Sizes down to -3 give negative and zero-sized rectangles.
  RectF rect() { return {coordinate(-6, 20), coordinate(-6, 20), coordinate(-3, 18), coordinate(-3, 18)}; }

  DrawCommand command() {
    // Seven outcomes: two in seven boxes, two in seven polylines, and one in seven each markers,
    // push and pop.
    switch (pick(7)) {
      case 0:
      case 1:
        // Stroke widths from -1 include negative and zero ones.
        return box(rect(), color(), color(), coordinate(-1, 9));
      case 2:
      case 3: {
        // Zero to four points, so empty and single-point polylines occur.
        std::vector<PointF> points(static_cast<std::size_t>(pick(5)));
        for (PointF& p : points) p = point();
        return line(std::move(points), color(), coordinate(-1, 9));
      }
      case 4: {
        // One to four positions. The fill and size lists have length 1 or n, so drawMarkers never
        // throws here.
        const std::size_t n = static_cast<std::size_t>(1 + pick(4));
        std::vector<PointF> positions(n);
        for (PointF& p : positions) p = {coordinate(-8, 24), coordinate(-8, 24)};
        std::vector<Color> fills(pick(2) == 0 ? 1 : n);
        for (Color& c : fills) c = color();
        std::vector<float> sizes(pick(2) == 0 ? 1 : n);
        // Negative sizes reach the checks that skip or clamp a marker.
        for (float& s : sizes) s = coordinate(-3, 30);
        // The cast takes enumerator values 0 through 3. The trailing colour and width are the
        // marker stroke.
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
  // Width, height, background and commands all come from the same stream, so changing the order of
  // these calls changes every case for a seed.
  for (unsigned seed = 1; seed <= 300; ++seed) {
    CommandMaker maker(seed);
    const auto width = static_cast<std::uint32_t>(4 + maker.pick(13));
    const auto height = static_cast<std::uint32_t>(4 + maker.pick(13));
    // One image in three gets a transparent background with non-zero channels.
    const Color background = maker.pick(3) == 0 ? Color::fromChannels(40, 80, 120, 0) : maker.color();
    std::vector<DrawCommand> commands(static_cast<std::size_t>(1 + maker.pick(12)));
    for (DrawCommand& c : commands) c = maker.command();
    expectSameAsPlain(width, height, background, commands, "seed " + std::to_string(seed));
  }
}

TEST(BoundedLoops, GiveThePixelsOfThePlainLoopsOnEdgeCases) {
  const Color ink = Color::fromChannels(30, 60, 90, 128);
  // Each inner list is drawn on its own 8x8 white image; its index names it in failures.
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
// for markers inside the region. The commands of FastPathMaker (raster_fixtures.h) reach each of
// these paths and the edges between them.

TEST(FastPaths, GiveThePixelsOfThePlainLoopsOnRandomCommands) {
  // Widths from 1 to 300 give single-pixel rows and long rows alike.
  const std::uint32_t widths[] = {1, 2, 3, 5, 8, 13, 31, 64, 200, 300};
  const std::uint32_t heights[] = {1, 2, 3, 7, 16, 40};
  for (unsigned seed = 1; seed <= 400; ++seed) {
    FastPathMaker maker(seed);
    const std::uint32_t width = widths[maker.pick(10)];
    const std::uint32_t height = heights[maker.pick(6)];
    const Color background = maker.background();
    std::vector<DrawCommand> commands(static_cast<std::size_t>(1 + maker.pick(10)));
    // The maker receives the image size, so its commands can be placed relative to the image
    // edges.
    for (DrawCommand& c : commands) c = maker.command(static_cast<float>(width), static_cast<float>(height));
    expectSameAsPlain(width, height, background, commands, "seed " + std::to_string(seed));
  }
}

// ---- huge and non-finite geometry ----------------------------------------------------------------

RgbaImage drawnPlain(const std::vector<DrawCommand>& commands, std::uint32_t size = 16) {
  // White background; the second member is left default.
  PlainRenderer r{makeRgbaImage(size, size, kWhite), {}};
  for (const DrawCommand& command : commands) r.draw(command);
  return r.image;
}

// Each huge command must give exactly the pixels that PlainRenderer gives for the moderate one on
// a 16x16 image. The moderate one covers at least the same part of the image. The size-6 circle
// drawn after each checks that later drawing, including under the pushed clip, is unaffected.
TEST(HugeGeometry, CostsOnlyThePixelsItReaches) {
  const Color ink = Color::fromChannels(200, 50, 10, 100);
  struct Case {
    std::string what;
    DrawCommand huge;
    DrawCommand moderate;  // the same pixels, small enough for the plain loops
  };
  // In the far-away cases, -4999999488 + 9999998976 / 2 = 0, so the apex or tip lands on row or
  // column 0, just as -2 + 4 / 2 does in the moderate marker.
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
    // An opaque box repaints the white background, so both images start alike.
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
  // Each case alone on a 6x6 white image must leave it unchanged. The boxes with a fully
  // transparent fill and a non-finite stroke show that a bad stroke width paints nothing either.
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
