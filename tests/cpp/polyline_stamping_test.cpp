// Polylines, drawn through CpuRenderer: the brush and the steps of each segment on tiny pictures,
// and the counted and walked stamps against the plain loops.

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "raster_fixtures.h"
#include "render/cpu_renderer.h"

namespace quorvane {
namespace {

using testing::blendOnce;
using testing::drawn;
using testing::expectPicture;
using testing::expectSameAsPlain;
using testing::expectSameImage;
using testing::kHalfBlack;
using testing::kRed;
using testing::kWhite;
using testing::line;
using testing::pixel;
using testing::renderer;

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

// ---- loop counters that share one float ---------------------------------------------------------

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

}  // namespace
}  // namespace quorvane
