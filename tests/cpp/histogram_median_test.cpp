#include "resolve/histogram_median.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "histogram_plain_rules.h"
#include "resolve/column_access.h"
#include "resolve/equal_bins.h"
#include "resolve/histogram_counting.h"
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
    const std::size_t n =
        keepInside(values.data(), rows, low, high, kept.data(), before, GetParam());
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

// The parts of a bin: sixteen while the counts of all parts of all groups stay within 1024, and
// halved until they do; bins are not cut for a histogram without groups.
TEST(HistogramMedian, PartsPerBinKeepTheCountsSmall) {
  const struct {
    std::size_t binCount, groupCount, parts;
  } cases[] = {{1, 1, 16},  {64, 1, 16},  {65, 1, 8},  {128, 1, 8}, {129, 1, 4},  {1024, 1, 1},
               {5000, 1, 1}, {50, 3, 4},  {21, 3, 16}, {22, 3, 8},  {1, 2000, 1}, {7, 0, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(partsPerBin(c.binCount, c.groupCount), c.parts) << c.binCount << " " << c.groupCount;
  }
}

// How the counting pass gathers for the median of a long column, found with the same steps as
// precomputeHistogram takes them: whether it gathers, whether the middle ranks lie in the last
// part gathered with every value of the parts kept, and whether the gather ran out of room while
// the middle ranks lie in its parts. The long-column test below must meet the last two.
struct GatherProbe {
  bool gathers = false;
  bool middleInLastPart = false;
  bool overflowsAroundMiddle = false;
};

GatherProbe probeGather(const std::vector<double>& data, std::uint32_t binCount,
                        std::size_t groupCount) {
  double lo = *std::min_element(data.begin(), data.end());
  double hi = *std::max_element(data.begin(), data.end());
  if (lo == hi) {
    const double half = std::max(1.0, std::abs(lo)) * 0.5;
    lo -= half;
    hi += half;
  }
  const EqualBins bins(lo, hi, binCount, partsPerBin(binCount, groupCount), VectorWidth::Scalar);
  NumericColumnReader reader(numbers(data), "p");
  MiddleGather gather;
  GatherProbe probe;
  if (!planMiddleGather(reader, bins, gather)) return probe;
  probe.gathers = true;
  std::vector<std::uint64_t> counts(bins.size(), 0);
  countBins(reader, bins, nullptr, counts, false, &gather);
  std::vector<double> sorted(data);
  const std::size_t upper = sorted.size() / 2;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(upper),
                   sorted.end());
  const std::size_t upperPart = bins.of(sorted[upper]);
  const std::size_t lowerPart =
      sorted.size() % 2 == 1 ? upperPart : bins.of(*std::max_element(sorted.begin(),
                                                                     sorted.begin() + upper));
  const bool inside = lowerPart >= gather.firstPart && upperPart <= gather.lastPart;
  probe.middleInLastPart = gather.complete && inside && upperPart == gather.lastPart;
  probe.overflowsAroundMiddle = !gather.complete && inside;
  return probe;
}

// Columns long enough that the counting pass gathers the values where a sample of the rows puts
// the middle ranks: every kind of column, bin counts on both sides of where the bins stop being
// cut into parts, with and without colour groups. Among them, columns whose middle ranks lie in
// the last part gathered (a narrow band of values around the middle, in one part or just above a
// part of others), and columns whose gather runs out of room (two series interleaved, the even
// rows spread out and the odd rows crowded at the middle, where an even stride samples the even
// rows only); the test makes sure that it meets both.
TEST_P(HistogramMedianInstance, MedianOfLongColumnsIsThePlainMedian) {
  SKIP_UNLESS_VECTOR_WIDTH_RUNS(GetParam());
  ColumnMaker maker(0xb16);
  const std::uint32_t binCounts[] = {1, 2, 40, 50, 64, 65, 127, 1024, 1025, 5000};
  bool metMiddleInLastPart = false;
  bool metOverflow = false;
  for (int round = 0; round < 16; ++round) {
    const std::size_t kind = static_cast<std::size_t>(round) % kColumnKinds;
    std::uint32_t binCount = binCounts[maker.below(std::size(binCounts))];
    std::size_t rows = (std::size_t{1} << 21) + maker.below(100000);
    std::vector<double> data;
    std::string shape = "kind " + std::to_string(kind);
    if (round < 12) {
      data = maker.column(kind, rows, binCount);
      if (round == 8) std::sort(data.begin(), data.end());
      if (round == 9) std::sort(data.rbegin(), data.rend());
    } else if (round < 14) {
      // A band a millionth wide holding the ranks from 47% to 53% (one part), or from 48.5% to
      // 53.5% just above a part of the values below it; at random rows.
      binCount = round == 12 ? 1 : 50;
      const double belowShare = round == 12 ? 0.47 : 0.485;
      const double bandShare = round == 12 ? 0.06 : 0.05;
      data.resize(rows);
      for (double& v : data) {
        const double u = maker.unit();
        v = u < belowShare              ? maker.between(0, 1)
            : u < belowShare + bandShare ? maker.between(1.61803, 1.61803 + 1e-6)
                                         : maker.between(2, 3);
      }
      shape = "band";
    } else {
      binCount = round == 14 ? 3 : 50;
      rows = std::size_t{16384} * (128 + 2 * maker.below(3)) + maker.below(16384);
      data.resize(rows);
      for (std::size_t i = 0; i < rows; ++i) {
        data[i] = i % 2 == 0 ? maker.between(0, 1000) : maker.between(500, 500.001);
      }
      shape = "interleaved";
    }
    HistogramLayerSpec layer = layerSpec(binCount);
    layer.stats.showMeanLine = round % 4 != 1;
    layer.stats.showMedianLine = round != 10 && round != 11;
    const bool grouped = round % 3 == 0;
    SCOPED_TRACE("round " + std::to_string(round) + ", " + shape + ", " + std::to_string(rows) +
                 " values, " + std::to_string(binCount) + " bins");
    expectPlainResultOn(layer, data, grouped, maker, GetParam());
    if (layer.stats.showMedianLine) {
      const GatherProbe probe = probeGather(data, binCount, grouped ? 3 : 1);
      metMiddleInLastPart = metMiddleInLastPart || probe.middleInLastPart;
      metOverflow = metOverflow || probe.overflowsAroundMiddle;
    }
  }
  EXPECT_TRUE(metMiddleInLastPart) << "no column put its middle ranks in the last gathered part";
  EXPECT_TRUE(metOverflow) << "no column ran its gather out of room around its middle ranks";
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
