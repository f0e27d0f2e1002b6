#include "resolve/equal_bins.h"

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

using testing::plainBinOf;

constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

// Ranges of bins that trip the rule: spans that overflow (the position of a value is then inf/inf
// or 0), denormal and one-ulp spans, zeros of either sign at an end, huge and negative ranges.
struct Range {
  double lo;
  double hi;
};
const Range kRanges[] = {
    {0, 1},
    {-7.312715117751976, 1.1617748178834137},
    {-kMax, kMax},
    {-kMax, 0},
    {1e308, kMax},
    {0, kTiny * 7},
    {-kTiny * 3, kTiny * 5},
    {1, std::nextafter(1.0, 2.0)},
    {1e16, 1e16 + 2},
    {-0.0, 3},
    {-5, -0.0},
    {-1000, -999.75},
    {1.5, 2.5},
};

// Values for a range: inside it at random, on the edges of its bins (or parts) and one double to
// either side of them, its ends, outside it, zeros of both signs and denormals.
class ValueMaker {
 public:
  explicit ValueMaker(std::uint64_t seed) : random_(seed) {}

  std::size_t below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }

  double valueFor(const Range& range, std::size_t size) {
    const double unit = static_cast<double>(random_() >> 11) * 0x1p-53;
    const double span = range.hi - range.lo;
    switch (below(8)) {
      case 0: {  // an edge, as the histogram computes its edges
        const double k = static_cast<double>(below(size + 1));
        const double edge = (k / static_cast<double>(size)) * span + range.lo;
        const std::size_t side = below(3);
        return side == 0 ? edge : std::nextafter(edge, side == 1 ? -kMax : kMax);
      }
      case 1:
        return below(2) == 0 ? range.lo : range.hi;
      case 2:  // outside, which the rule clamps
        return below(2) == 0 ? std::nextafter(range.lo, -kMax) : std::nextafter(range.hi, kMax);
      case 3: {
        const double special[] = {0.0, -0.0, kTiny, -kTiny, 1e-310, kMax, -kMax};
        return special[below(std::size(special))];
      }
      default: {  // inside; a span that overflows is crossed in two halves
        const double v = std::isfinite(span) ? range.lo + unit * span
                                             : range.lo * (1 - unit) + range.hi * unit;
        return std::clamp(v, range.lo, range.hi);
      }
    }
  }

 private:
  std::mt19937_64 random_;
};

// The bin rule with the instances of one vector width.
class EqualBinsInstance : public ::testing::TestWithParam<VectorWidth> {};

INSTANTIATE_TEST_SUITE_P(EveryWidth, EqualBinsInstance, ::testing::ValuesIn(kVectorWidths),
                         testing::vectorWidthTestName);

// Whole columns of every length around the lane counts, binned at once by the instance: every
// value gets the plain rule's bin and `of`'s, sorted and constant columns included, and nothing
// past the column is written.
TEST_P(EqualBinsInstance, BinsWholeColumnsAsThePlainRule) {
  SKIP_UNLESS_VECTOR_WIDTH_RUNS(GetParam());
  ValueMaker maker(0xb1);
  const std::size_t binCounts[] = {1, 2, 3, 5, 7, 50, 1000, std::size_t{1} << 20};
  const std::size_t partCounts[] = {1, 2, 16};
  constexpr std::uint32_t kUntouched = 0xDEADBEEF;
  for (int round = 0; round < 3000; ++round) {
    const Range& range = kRanges[static_cast<std::size_t>(round) % std::size(kRanges)];
    const std::size_t binCount = binCounts[maker.below(std::size(binCounts))];
    const std::size_t parts = partCounts[maker.below(std::size(partCounts))];
    const EqualBins bins(range.lo, range.hi, binCount, parts, GetParam());
    ASSERT_EQ(bins.size(), binCount * parts);
    ASSERT_EQ(bins.width(), GetParam());
    const std::size_t rows = round % 5 == 0 ? 500 + maker.below(40) : maker.below(40);
    std::vector<double> values(rows);
    // Edges of the bins or of their parts.
    for (double& v : values) {
      v = maker.valueFor(range, binCount * (maker.below(2) == 0 ? 1 : parts));
    }
    if (round % 7 == 3) std::sort(values.begin(), values.end());
    if (round % 7 == 4 && rows > 0) std::fill(values.begin(), values.end(), values[0]);
    std::vector<std::uint32_t> out(rows + 8, kUntouched);
    bins.ofBlock(values.data(), rows, out.data());
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(rows) + " values, " +
                 std::to_string(binCount) + " bins of " + std::to_string(parts) + " parts");
    for (std::size_t i = 0; i < rows; ++i) {
      const std::size_t plain = plainBinOf(values[i], range.lo, range.hi, binCount, parts);
      ASSERT_EQ(out[i], plain) << "row " << i << ": " << values[i];
      ASSERT_EQ(bins.of(values[i]), plain) << "row " << i << ": " << values[i];
    }
    for (std::size_t i = rows; i < out.size(); ++i) ASSERT_EQ(out[i], kUntouched) << i;
  }
}

// The values of a column in blocks of any length at any offset give the bins of the whole column.
TEST_P(EqualBinsInstance, BlocksOfAnyLengthGiveTheBinsOfTheWholeColumn) {
  SKIP_UNLESS_VECTOR_WIDTH_RUNS(GetParam());
  ValueMaker maker(0xb2);
  for (const Range& range : kRanges) {
    const EqualBins bins(range.lo, range.hi, 13, 4, GetParam());
    std::vector<double> values(2053);
    for (double& v : values) v = maker.valueFor(range, 52);
    std::vector<std::uint32_t> whole(values.size());
    bins.ofBlock(values.data(), values.size(), whole.data());
    std::vector<std::uint32_t> pieces(values.size());
    for (std::size_t first = 0; first < values.size();) {
      const std::size_t rows = std::min(values.size() - first, maker.below(19));
      bins.ofBlock(values.data() + first, rows, pieces.data() + first);
      first += rows;
    }
    EXPECT_EQ(pieces, whole) << range.lo << " " << range.hi;
  }
}

// A bin count beyond the int32 range, which the lanes cannot convert to, bins value by value.
TEST_P(EqualBinsInstance, BinCountsBeyondTheInt32RangeKeepThePlainRule) {
  SKIP_UNLESS_VECTOR_WIDTH_RUNS(GetParam());
  const std::size_t binCount = std::size_t{3} << 30;
  const EqualBins bins(-1, 2, binCount, 1, GetParam());
  const std::vector<double> values{-1, -0.5, 0, 0.999999, 1, 1.5, std::nextafter(2.0, 0.0), 2, 3};
  std::vector<std::uint32_t> out(values.size());
  bins.ofBlock(values.data(), values.size(), out.data());
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(out[i], plainBinOf(values[i], -1, 2, binCount)) << values[i];
    EXPECT_EQ(bins.of(values[i]), plainBinOf(values[i], -1, 2, binCount)) << values[i];
  }
  EXPECT_EQ(out.back(), binCount - 1);
}

// A value just below the maximum whose position rounds up to the bin count is in the last bin,
// with every instance; an inner edge is in the bin above it; -0 and 0 share a bin.
TEST_P(EqualBinsInstance, EdgesAndZerosByTheRule) {
  SKIP_UNLESS_VECTOR_WIDTH_RUNS(GetParam());
  const double lo = -7.312715117751976;
  const double hi = 1.1617748178834137;
  const double justBelow = std::nextafter(hi, lo);
  ASSERT_GE(std::floor((justBelow - lo) / (hi - lo) * 3.0), 3.0);
  const EqualBins rounding(lo, hi, 3, 1, GetParam());
  const std::vector<double> values{lo, justBelow, hi, justBelow, lo, hi, justBelow};
  std::vector<std::uint32_t> out(values.size());
  rounding.ofBlock(values.data(), values.size(), out.data());
  EXPECT_EQ(out, (std::vector<std::uint32_t>{0, 2, 2, 2, 0, 2, 2}));

  const EqualBins tenths(0, 10, 5, 2, GetParam());
  const std::vector<double> edges{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -0.0, 0.0};
  std::vector<std::uint32_t> parts(edges.size());
  tenths.ofBlock(edges.data(), edges.size(), parts.data());
  EXPECT_EQ(parts, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 0, 0}));

  const EqualBins aroundZero(-1, 1, 2, 1, GetParam());
  const std::vector<double> zeros{-0.0, 0.0, -0.0, -1e-9, 0.0};
  std::vector<std::uint32_t> zeroBins(zeros.size());
  aroundZero.ofBlock(zeros.data(), zeros.size(), zeroBins.data());
  EXPECT_EQ(zeroBins, (std::vector<std::uint32_t>{1, 1, 1, 0, 1}));
}

// The first double of a bin: its bin is the bin asked for, and the double before it is in an
// earlier bin; from an inner starting point, and for every bin of a few rules.
TEST(EqualBins, FirstValueFromIsTheFirstDoubleOfTheBin) {
  for (const Range& range : kRanges) {
    const EqualBins bins(range.lo, range.hi, 7, 4, VectorWidth::Scalar);
    for (std::size_t bin = 1; bin < bins.size(); ++bin) {
      if (bins.of(range.hi) < bin) break;
      const double first = bins.firstValueFrom(bin, range.lo, range.hi);
      SCOPED_TRACE(std::to_string(range.lo) + " .. " + std::to_string(range.hi) + ", bin " +
                   std::to_string(bin));
      EXPECT_GE(bins.of(first), bin);
      if (first > range.lo) {
        EXPECT_LT(bins.of(std::nextafter(first, -kMax)), bin);
      }
      EXPECT_EQ(plainBinOf(first, range.lo, range.hi, 7, 4), bins.of(first));
    }
  }
  const EqualBins tenths(0, 10, 10, 1, VectorWidth::Scalar);
  EXPECT_EQ(tenths.firstValueFrom(3, 0, 10), 3.0);
  EXPECT_EQ(tenths.firstValueFrom(3, 2.5, 7), 3.0);
  EXPECT_EQ(tenths.firstValueFrom(1, -0.0, 10), 1.0);
  // A range that lies within one bin from its start: the start itself.
  EXPECT_EQ(tenths.firstValueFrom(3, 3.5, 3.75), 3.5);
}

}  // namespace
}  // namespace quorvane
