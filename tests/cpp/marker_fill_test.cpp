#include "render/marker_fill.h"

#include <cstdint>
#include <string>
#include <vector>

#include "raster_fixtures.h"
#include "test_support.h"

namespace quorvane {
namespace {

using testing::expectPicture;
using testing::expectSameAsPlain;
using testing::kBlue;
using testing::kGreen;
using testing::kRed;
using testing::kWhite;
using testing::markers;
using testing::renderer;

// Markers are drawn through CpuRenderer::drawMarkers, which sends them to the fills of
// render/marker_fill.h, and compared with PlainRenderer (raster_fixtures.h).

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

// ---- fast paths against the plain loops -----------------------------------------------------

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

}  // namespace
}  // namespace quorvane
