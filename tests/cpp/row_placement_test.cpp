#include "resolve/row_placement.h"

#include <cstdint>
#include <vector>

#include "scatter_fixtures.h"
#include "test_support.h"

namespace quorvane {
namespace {

using testing::ScatterFixture;
using testing::mapping;
using testing::points;

TEST(RowPlacementTest, PositionsFollowTheDomainsTheAxesAndThePlotRectangle) {
  struct Case {
    const char* panelKeys;
    AxisDomain x;
    AxisDomain y;
    RectF plot;
    double xValue;
    double yValue;
    PointF expected;
  };
  const RectF square{0, 0, 100, 100};
  const Case cases[] = {
      // The high ends sit on the right and on the top edge.
      {"", {0, 10}, {0, 10}, square, 10, 10, {100, 0}},
      {"", {0, 10}, {0, 10}, square, 0, 0, {0, 100}},
      // An inverted y axis puts its high end at the bottom, an inverted x axis on the left.
      {R"("yAxis":{"invert":true})", {0, 10}, {0, 10}, square, 10, 10, {100, 100}},
      {R"("xAxis":{"invert":true})", {0, 10}, {0, 10}, square, 10, 10, {0, 0}},
      {R"("xAxis":{"invert":true},"yAxis":{"invert":true})", {0, 10}, {0, 10}, square, 2, 3,
       {80, 30}},
      // Domains with equal ends put every value in the middle, inverted or not.
      {"", {5, 5}, {-1, -1}, square, 123, -7, {50, 50}},
      {R"("xAxis":{"invert":true})", {5, 5}, {5, 5}, square, 0, 0, {50, 50}},
      // The rectangle's origin is added after scaling; values outside the domain lie outside.
      {"", {2, 6}, {0, 10}, {10, 20, 200, 50}, 3, 5, {60, 45}},
      {"", {0, 10}, {0, 10}, {10, 20, 200, 50}, -5, 12, {-90, 10}},
  };
  for (const Case& c : cases) {
    ScatterFixture fixture({c.xValue}, {c.yValue});
    fixture.xDomain = c.x;
    fixture.yDomain = c.y;
    fixture.plot = c.plot;
    const auto commands = fixture.markers(mapping(), c.panelKeys);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].positions, points({c.expected}))
        << c.panelKeys << " x " << c.xValue << " y " << c.yValue;
  }
}

TEST(RowPlacementTest, JitterMovesEachRowByItsOwnOffset) {
  const ScatterFixture fixture({5, 5, 5}, {5, 5, 5});
  const auto both = fixture.markers(R"("config":{"jitterX":10,"jitterY":10},)" + mapping());
  ASSERT_EQ(both.size(), 1u);
  ASSERT_EQ(both[0].positions.size(), 3u);
  const float xs[] = {-4.1531f, -1.0717f, 1.3084f};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(both[0].positions[i].x, 50 + xs[i], 1e-4);
  EXPECT_NEAR(both[0].positions[0].y, 50 - 4.2160f, 1e-4);

  // Without a y amount the rows keep their y exactly.
  const auto onlyX = fixture.markers(R"("config":{"jitterX":10},)" + mapping());
  for (const PointF& p : onlyX[0].positions) EXPECT_EQ(p.y, 50.0f);
  EXPECT_EQ(onlyX[0].positions[0].x, both[0].positions[0].x);
}

}  // namespace
}  // namespace quorvane
