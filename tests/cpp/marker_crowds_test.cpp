#include "render/marker_crowds.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "raster_fixtures.h"
#include "test_support.h"

namespace quorvane {
namespace {

using testing::expectSameAsPlain;
using testing::FastPathMaker;
using testing::markers;

TEST(FastPaths, CrowdsOfMarkersOfOneSizeAgainstThePlainLoops) {
  // Thousands of markers of one opaque fill and one size go through a bitmap of their centres,
  // of opaque fills of their own through a map of the last marker at each centre, and of one
  // translucent fill through a map of the number of markers at each centre, rather than marker
  // by marker. Images narrower and wider than a 64-pixel word and its
  // multiples, clips inside and beyond the image, centres on and around every edge, a share of
  // them not finite, huge or exactly at the rounding halves; translucent fills in the same lists
  // take the marker-by-marker path and show the order of the commands still holds. The seeds
  // take the shapes in turn: circles, diamonds and triangles (whose rows are not symmetric, so
  // that a painter that turns a marker upside down shows) reach the crowd painters; squares are
  // rectangles, filled marker by marker whatever their number.
  constexpr MarkerShape kShapes[] = {MarkerShape::Circle, MarkerShape::Diamond,
                                     MarkerShape::Triangle, MarkerShape::Square};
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
    const MarkerShape shape = kShapes[seed % std::size(kShapes)];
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

TEST(FastPaths, CrowdsThatLeaveGapsAgainstThePlainLoops) {
  // One opaque fill goes through the bitmap of centres as soon as marking and widening cost less
  // than the stores of every marker pixel, which a crowd passes while it still covers only part of
  // the image. Where a crowd covers every pixel, a painter that shifts or turns its markers leaves
  // no trace; here twice as many markers as the image holds squares of their size leave gaps
  // between them and along the edges of the image and of the clip.
  constexpr MarkerShape kShapes[] = {MarkerShape::Circle, MarkerShape::Diamond,
                                     MarkerShape::Triangle};
  const float sizes[] = {0, 1, 2, 3, 4, 5, 6.5f};
  const std::pair<std::uint32_t, std::uint32_t> images[] = {{256, 64}, {129, 70}};
  unsigned seed = 0;
  for (const MarkerShape shape : kShapes) {
    for (const float size : sizes) {
      for (const auto& [width, height] : images) {
        for (int round = 0; round < 2; ++round) {
          FastPathMaker maker(++seed);
          const auto w = static_cast<float>(width);
          const auto h = static_cast<float>(height);
          const float side = size + 1;
          std::vector<PointF> positions(static_cast<std::size_t>(2 * w * h / (side * side)));
          for (PointF& p : positions) {
            p = {maker.coordinate(-side, w + side), maker.coordinate(-side, h + side)};
          }
          const Color ink = Color::fromChannels(maker.byte(), maker.byte(), maker.byte(), 255);
          std::vector<DrawCommand> commands;
          if (round == 1) commands.push_back(PushClipRectCommand{{5.5f, 3, w - 20, h - 9}});
          commands.push_back(markers(shape, positions, {ink}, {size}));
          expectSameAsPlain(width, height, maker.background(), commands,
                            "seed " + std::to_string(seed) + " shape " +
                                std::to_string(static_cast<int>(shape)) + " size " +
                                std::to_string(size));
        }
      }
    }
  }
}

}  // namespace
}  // namespace quorvane
