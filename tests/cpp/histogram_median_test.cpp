#include "resolve/histogram_median.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "histogram_plain_rules.h"
#include "test_support.h"

namespace quorvane {
namespace {

using testing::binsOf;
using testing::bitsOf;
using testing::ColumnMaker;
using testing::expectPlainResult;
using testing::expectPlainResultOn;
using testing::kColumnKinds;
using testing::layerSpec;
using testing::numbers;

// keepInside with the instances of one vector width.
class KeepInsideInstance : public ::testing::TestWithParam<VectorWidth> {};

INSTANTIATE_TEST_SUITE_P(EveryWidth, KeepInsideInstance, ::testing::ValuesIn(kVectorWidths),
                         testing::vectorWidthTestName);

// Whole columns of every kind and of lengths around the groups that are tested at once, and
// bounds that are values of the column, zeros of either sign, one value, no value or all: the
// values kept, appended after those kept before, are the plain rule's in their order, and nothing
// before them is touched.
TEST_P(KeepInsideInstance, KeepsTheValuesOfWholeColumnsThatThePlainRuleKeeps) {
  SKIP_UNLESS_VECTOR_WIDTH_RUNS(GetParam());
  ColumnMaker maker(0x6ee9);
  constexpr double kBefore = 12345.0;
  for (int round = 0; round < 4000; ++round) {
    const std::size_t kind = static_cast<std::size_t>(round) % kColumnKinds;
    const std::size_t rows = round % 9 == 0 ? 500 + maker.below(30) : maker.below(30);
    std::vector<double> values = maker.column(kind, rows, 7);
    if (round % 13 == 6) std::sort(values.begin(), values.end());
    const auto anyValue = [&] { return rows == 0 ? 0.0 : values[maker.below(rows)]; };
    double low = anyValue();
    double high = anyValue();
    switch (maker.below(6)) {
      case 0:
        std::swap(low, high);  // often no value inside
        break;
      case 1:
        high = low;
        break;
      case 2:
        low = maker.below(2) == 0 ? -0.0 : 0.0;
        high = maker.below(2) == 0 ? -0.0 : 0.0;
        break;
      case 3:
        low = -std::numeric_limits<double>::max();
        high = std::numeric_limits<double>::max();
        break;
      default:
        if (low > high) std::swap(low, high);
        break;
    }
    std::vector<double> plain;
    for (const double v : values) {
      if (low <= v && v <= high) plain.push_back(v);
    }
    const std::size_t before = maker.below(5);
    std::vector<double> kept(before + rows, kBefore);
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(rows) + " values from " +
                 std::to_string(low) + " to " + std::to_string(high));
    const std::size_t n = keepInside(values.data(), rows, low, high, kept.data(), before, GetParam());
    ASSERT_EQ(n, before + plain.size());
    for (std::size_t i = 0; i < before; ++i) EXPECT_EQ(kept[i], kBefore);
    const std::vector<double> mine(kept.begin() + static_cast<std::ptrdiff_t>(before),
                                   kept.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(bitsOf(mine), bitsOf(plain));
  }
}

// The median with the instances of one vector width, against the plain median of a copy of all
// values.
class HistogramMedianInstance : public ::testing::TestWithParam<VectorWidth> {};

INSTANTIATE_TEST_SUITE_P(EveryWidth, HistogramMedianInstance, ::testing::ValuesIn(kVectorWidths),
                         testing::vectorWidthTestName);

TEST(HistogramMedian, OfShortColumns) {
  struct Case {
    std::vector<double> values;
    double median;
  };
  const Case cases[] = {
      {{4, 1, 3, 2}, 2.5},
      {{9, -1, 5}, 5},
      {{7}, 7},
      {{10, 10, 1, 1, 1, 2}, 1.5},
      {{3, 8}, 5.5},
      {{-2, -8, -4, -6, 100, -100, 0}, -4},
  };
  for (const Case& c : cases) EXPECT_EQ(binsOf(c.values, 4).median, c.median);
}

// Columns large enough that the middle bins are split again before anything is gathered.
TEST_P(HistogramMedianInstance, MedianOfCrowdedColumnsIsThePlainMedian) {
  SKIP_UNLESS_VECTOR_WIDTH_RUNS(GetParam());
  ColumnMaker maker(0xc0ffee);
  for (int round = 0; round < 24; ++round) {
    const std::uint32_t binCount = round % 3 == 0 ? 1 : round % 3 == 1 ? 2 : 20;
    const std::size_t rows = 20000 + maker.below(20000);
    std::vector<double> data = maker.column(round % 2 == 0 ? 6 : 1, rows, binCount);
    if (round % 4 == 3) {
      // Crowded into a range a millionth of the span, then ties inside it.
      for (double& v : data) v = v < 1e6 ? std::round(v * 1e-6 * 64) / 64 : v;
    }
    const BoundDataset dataset{static_cast<std::uint32_t>(data.size()), {numbers(data)}};
    SCOPED_TRACE("round " + std::to_string(round));
    expectPlainResult(layerSpec(binCount), HistogramBinding{}, dataset, GetParam());
  }
}

// Where the middle ranks are zeros of both signs, which zero the plain selection returns depends
// on how it moves the elements; the fast median must still be that same zero.
TEST_P(HistogramMedianInstance, MedianKeepsTheSignOfZeroThatThePlainSelectionGives) {
  SKIP_UNLESS_VECTOR_WIDTH_RUNS(GetParam());
  const std::vector<std::vector<double>> columns = {
      {-0.0},
      {-0.0, -0.0},
      {0.0, -0.0},
      {-0.0, 0.0},
      {-0.0, 0.0, -0.0},
      {0.0, -0.0, 0.0, -0.0, 1},
      {-1, -0.0, 0.0, 2},
      {-0.0, 5, -0.0, 0.0, 7, -3},
      {-0.0, -0.0, -0.0, 4},
      {3, -0.0, 0.0, -0.0, -0.0, 0.0, 0.0, -2, -0.0},
  };
  for (const std::vector<double>& column : columns) {
    for (const std::uint32_t binCount : {1u, 2u, 5u}) {
      const BoundDataset dataset{static_cast<std::uint32_t>(column.size()), {numbers(column)}};
      expectPlainResult(layerSpec(binCount), HistogramBinding{}, dataset, GetParam());
    }
  }
  // The sign survives where only one zero occurs.
  EXPECT_TRUE(std::signbit(binsOf({-0.0, -0.0, -0.0}, 3).median));
  EXPECT_TRUE(std::signbit(binsOf({-0.0, -0.0, 1, -1}, 3).median));
  EXPECT_FALSE(std::signbit(binsOf({0.0, 0.0, 1, -1}, 3).median));
}

// Columns long enough that the counting pass gathers the values where a sample of the rows puts
// the middle ranks: every kind of column, bin counts on both sides of where the bins stop being
// cut into parts, with and without colour groups.
TEST_P(HistogramMedianInstance, MedianOfLongColumnsIsThePlainMedian) {
  SKIP_UNLESS_VECTOR_WIDTH_RUNS(GetParam());
  ColumnMaker maker(0xb16);
  const std::uint32_t binCounts[] = {1, 2, 40, 50, 64, 65, 127, 1024, 1025, 5000};
  for (int round = 0; round < 12; ++round) {
    const std::size_t kind = static_cast<std::size_t>(round) % kColumnKinds;
    const std::uint32_t binCount = binCounts[maker.below(std::size(binCounts))];
    const std::size_t rows = (std::size_t{1} << 21) + maker.below(100000);
    std::vector<double> data = maker.column(kind, rows, binCount);
    if (round == 8) std::sort(data.begin(), data.end());
    if (round == 9) std::sort(data.rbegin(), data.rend());
    HistogramLayerSpec layer = layerSpec(binCount);
    layer.stats.showMeanLine = round % 4 != 1;
    layer.stats.showMedianLine = round % 4 != 2;
    SCOPED_TRACE("round " + std::to_string(round) + ", kind " + std::to_string(kind) + ", " +
                 std::to_string(rows) + " values, " + std::to_string(binCount) + " bins");
    expectPlainResultOn(layer, data, round % 3 == 0, maker, GetParam());
  }
}

// Columns whose evenly spaced rows mislead: those rows hold values far from the middle of the
// others, or spread thinly where the other rows crowd into the few parts the sample points to.
// The median must come out as the plain one all the same.
TEST_P(HistogramMedianInstance, MedianIsThePlainOneWhereEvenlySpacedRowsMislead) {
  SKIP_UNLESS_VECTOR_WIDTH_RUNS(GetParam());
  ColumnMaker maker(0x5a3);
  for (int round = 0; round < 8; ++round) {
    const std::size_t rows = std::size_t{16384} * (128 + maker.below(8)) + maker.below(16384);
    const std::size_t stride = rows / 16384;
    std::vector<double> data(rows);
    for (double& v : data) v = maker.between(-1, 1);
    for (std::size_t i = 0; i < rows; i += stride) {
      switch (round % 4) {
        case 0:  // the spaced rows far above the rest
          data[i] = maker.between(900, 1000);
          break;
        case 1:  // far below
          data[i] = maker.between(-1000, -900);
          break;
        default:  // spread over the whole range, while the rest crowd at one value
          data[i] = maker.between(-1000, 1000);
          break;
      }
    }
    if (round % 4 == 3) {
      for (std::size_t i = 0; i < rows; ++i) {
        if (i % stride != 0) data[i] = 0.5;
      }
    } else if (round % 4 == 2) {
      for (std::size_t i = 0; i < rows; ++i) {
        if (i % stride != 0) data[i] = maker.between(0.25, 0.25 + 1e-9);
      }
    }
    const std::uint32_t binCount = round < 4 ? 3 : 50;
    const BoundDataset dataset{static_cast<std::uint32_t>(data.size()), {numbers(data)}};
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(binCount) + " bins");
    expectPlainResult(layerSpec(binCount), HistogramBinding{}, dataset, GetParam());
  }
}

}  // namespace
}  // namespace quorvane
