#include "resolve/row_placement.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "scatter_fixtures.h"
#include "test_support.h"

namespace quorvane {
namespace {

using testing::ScatterFixture;
using testing::bitsOf;
using testing::columnView;
using testing::mapping;
using testing::plainPixel;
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

// The rows of whole columns placed by the plain rule, one value at a time: each row's pixel with
// its jitter offset added, the sums in row order where the mean point needs them; nothing at all
// when `test` and a value is not finite.
PlacedRows plainPlacement(const std::vector<double>& xs, const std::vector<double>& ys,
                          std::uint32_t first, const RowPlacement& p, bool test) {
  PlacedRows placed;
  if (test) {
    for (std::size_t i = 0; i < xs.size(); ++i) {
      if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) return placed;
    }
  }
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const auto row = first + static_cast<std::uint32_t>(i);
    placed.positions.push_back(
        PointF{plainPixel(xs[i], p.xDomain, p.xAxis, true, p.plot) +
                   jitterOffset(row, kJitterSeedX, p.jitterX),
               plainPixel(ys[i], p.yDomain, p.yAxis, false, p.plot) +
                   jitterOffset(row, kJitterSeedY, p.jitterY)});
    if (p.sums) {
      placed.sumX += xs[i];
      placed.sumY += ys[i];
    }
  }
  placed.complete = true;
  return placed;
}

// The bits of a sum, every NaN as one. Only columns that hold a value that is not finite and are
// placed untested (which the request never does) sum to NaN, and where two NaNs meet in one
// addition, which of them comes out depends on the order of its operands, which the compiler
// chooses. Positions have no such choice: a row's pixel meets one NaN at most, its own.
std::uint64_t sumBits(double sum) { return bitsOf(std::isnan(sum) ? std::nan("") : sum); }

void expectSamePlacement(const PlacedRows& fast, const PlacedRows& plain) {
  EXPECT_EQ(fast.complete, plain.complete);
  EXPECT_EQ(bitsOf(fast.positions), bitsOf(plain.positions));
  EXPECT_EQ(sumBits(fast.sumX), sumBits(plain.sumX));
  EXPECT_EQ(sumBits(fast.sumY), sumBits(plain.sumY));
}

// Each instance of the placement over whole columns. The placement has two: the baseline, which
// VectorWidth::Scalar and Bits128 both name, and the 256-bit one; the baseline's scalar remainder
// places every row of the columns shorter than a vector and the last rows of the others.
class RowPlacementWidthTest : public ::testing::TestWithParam<VectorWidth> {};

// Column lengths: every length up to 67, one block of kBlockRows and either side of it and of
// two, and random odd lengths up to eight blocks, none of which is a multiple of any lane count.
std::vector<std::size_t> columnLengths(std::mt19937_64& random) {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 1; n <= 67; ++n) lengths.push_back(n);
  const std::size_t block = NumericColumnReader::kBlockRows;
  for (const std::size_t n : {block - 1, block, block + 1, 2 * block - 1, 2 * block + 1}) {
    lengths.push_back(n);
  }
  for (int k = 0; k < 40; ++k) lengths.push_back(2 * (random() % (4 * block)) + 1);
  return lengths;
}

// Random columns, domains, axes, rectangles and jitter, against plainPlacement: values spread,
// huge, tiny, of both zeros or on the domain's ends; domains with equal ends and spans of every
// scale; both axes inverted or not; rectangles with a -0 origin; jitter of 0, -0 and other amounts
// along each axis; the sums on and off; and now and then NaN or an infinity at random rows of x,
// of y or of both. Each round is placed twice, with the finiteness test on (no facts) and off
// (facts that call both columns finite, as the axis domains record them), both from double
// columns read in place and from float ones converted a block at a time.
TEST_P(RowPlacementWidthTest, WholeColumnsGiveThePlainPositionsAndSums) {
  const VectorWidth width = GetParam();
  SKIP_UNLESS_VECTOR_WIDTH_RUNS(width);
  std::mt19937_64 random(0x9ace);
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const auto unit = [&] { return static_cast<double>(random() >> 11) * 0x1p-53; };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  int refused = 0;
  int placedWithFaults = 0;
  for (const std::size_t rows : columnLengths(random)) {
    for (int round = 0; round < 6; ++round) {
      // The domains first, so that values can lie on their ends. A span far below the spacing of
      // doubles at its low end would vanish into it: the tiniest spans start near 0. A low end of
      // +0 places a -0 value at a -0 offset, which only the jitter's addition turns into +0.
      const double spans[] = {0, unit() * 300, unit() * 1e-12, 1e300, unit() * 2e-300};
      const auto domain = [&] {
        const std::size_t k = below(std::size(spans));
        const double lo = below(4) == 0 ? 0.0 : (unit() - 0.5) * (k == 4 ? 1e-298 : 100);
        return AxisDomain{lo, lo + spans[k]};
      };
      const AxisDomain xDomain = domain();
      const AxisDomain yDomain = domain();
      const std::size_t shape = below(5);
      const auto value = [&](const AxisDomain& d) {
        switch (shape) {
          case 1: return (unit() - 0.5) * 2 * 1.7e308;
          case 2: return (unit() - 0.5) * 1e-300;
          case 3: return below(2) == 0 ? -0.0 : 0.0;
          case 4: return below(2) == 0 ? d.lo : d.hi;
          default: return (unit() - 0.5) * 400;
        }
      };
      std::vector<double> xs(rows), ys(rows);
      for (std::size_t i = 0; i < rows; ++i) {
        xs[i] = value(xDomain);
        ys[i] = value(yDomain);
      }
      const double faults[] = {nan, inf, -inf};
      const std::size_t faulty = below(4);  // 1: in x, 2: in y, 3: in both
      if (faulty & 1) xs[below(rows)] = faults[below(std::size(faults))];
      if (faulty & 2) ys[below(rows)] = faults[below(std::size(faults))];
      AxisSpec xAxis;
      AxisSpec yAxis;
      xAxis.invert = below(2) == 0;
      yAxis.invert = below(2) == 0;
      const RectF plot{below(4) == 0 ? -0.0f : static_cast<float>(below(50)),
                       below(4) == 0 ? -0.0f : 12.5f, 640.25f, static_cast<float>(below(600))};
      const float amounts[] = {0.0f, -0.0f, 7.5f, -3.0f, 1e-3f, 250.0f};
      const RowPlacement placement{xDomain,
                                   yDomain,
                                   plot,
                                   xAxis,
                                   yAxis,
                                   amounts[below(std::size(amounts))],
                                   amounts[below(std::size(amounts))],
                                   below(2) == 0};
      SCOPED_TRACE(std::to_string(rows) + " rows, round " + std::to_string(round) +
                   ", faults " + std::to_string(faulty));

      const std::vector<float> xf(xs.begin(), xs.end());
      const std::vector<float> yf(ys.begin(), ys.end());
      const std::vector<double> xfd(xf.begin(), xf.end());
      const std::vector<double> yfd(yf.begin(), yf.end());
      const DataView columns[][2] = {
          {columnView(xs, DataCategory::Number), columnView(ys, DataCategory::Number)},
          {columnView(xf, DataCategory::Number), columnView(yf, DataCategory::Number)}};
      for (const bool fromFloats : {false, true}) {
        const DataView& x = columns[fromFloats][0];
        const DataView& y = columns[fromFloats][1];
        ColumnFacts known;
        known.recordRange(x, ColumnRange{});
        known.recordRange(y, ColumnRange{});
        for (const bool test : {true, false}) {
          SCOPED_TRACE(std::string(fromFloats ? "float" : "double") + " columns, test " +
                       (test ? "on" : "off"));
          const PlacedRows fast =
              placeColumns(x, y, "x", "y", static_cast<std::uint32_t>(rows), placement,
                           test ? ColumnFacts{} : known, width);
          const PlacedRows plain = plainPlacement(fromFloats ? xfd : xs, fromFloats ? yfd : ys,
                                                  0, placement, test);
          expectSamePlacement(fast, plain);
          if (faulty != 0) ++(plain.complete ? placedWithFaults : refused);
        }
      }
    }
  }
  // Both ways of meeting a value that is not finite were taken many times.
  EXPECT_GT(refused, 500);
  EXPECT_GT(placedWithFaults, 500);
}

// RowPlacement::place over whole columns of many blocks from any first row, the row indices of
// the jitter wrapping around 32 bits at the top: the same rows as the plain rule, and with the
// test on and a value that is not finite, false with exactly the blocks before its own appended.
TEST_P(RowPlacementWidthTest, PlacingManyBlocksAtOnceAppendsThePlainRows) {
  const VectorWidth width = GetParam();
  SKIP_UNLESS_VECTOR_WIDTH_RUNS(width);
  std::mt19937_64 random(0xb10c);
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::size_t block = NumericColumnReader::kBlockRows;
  const AxisDomain xDomain{-3, 17};
  const AxisDomain yDomain{5, 5};
  AxisSpec xAxis;
  xAxis.invert = true;
  const AxisSpec yAxis;
  const RectF plot{-0.0f, 20, 333.5f, 250};
  for (int round = 0; round < 60; ++round) {
    const std::size_t rows = 1 + below(5 * block);
    std::vector<double> xs(rows), ys(rows);
    for (std::size_t i = 0; i < rows; ++i) {
      xs[i] = static_cast<double>(below(4000)) * 0.01 - 10;
      ys[i] = static_cast<double>(below(3)) - 1;
    }
    const std::size_t bad = below(2) == 0 ? below(rows) : rows;  // rows: none
    if (bad < rows) (below(2) == 0 ? xs : ys)[bad] = std::numeric_limits<double>::quiet_NaN();
    const std::uint32_t firsts[] = {0, static_cast<std::uint32_t>(random()),
                                    static_cast<std::uint32_t>(0u - below(3 * block))};
    const std::uint32_t first = firsts[below(std::size(firsts))];
    const RowPlacement placement{xDomain, yDomain, plot, xAxis, yAxis, 9.0f, -4.0f, true};
    SCOPED_TRACE(std::to_string(rows) + " rows from " + std::to_string(first) + ", bad row " +
                 std::to_string(bad));
    for (const bool test : {true, false}) {
      PlacedRows fast;
      const bool placed = placement.place(xs.data(), ys.data(), rows, first, fast, test, width);
      EXPECT_EQ(placed, !test || bad == rows);
      // What a refused block leaves: the rows of the whole blocks before it.
      const std::size_t kept = placed ? rows : bad / block * block;
      PlacedRows plain = plainPlacement(std::vector<double>(xs.begin(), xs.begin() + kept),
                                        std::vector<double>(ys.begin(), ys.begin() + kept), first,
                                        placement, false);
      plain.complete = false;  // place() leaves the flag to its caller
      expectSamePlacement(fast, plain);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Instances, RowPlacementWidthTest,
                         ::testing::Values(VectorWidth::Bits128, VectorWidth::Bits256),
                         testing::vectorWidthTestName);

}  // namespace
}  // namespace quorvane
