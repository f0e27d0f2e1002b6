#include "resolve/histogram_counting.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "column_views.h"
#include "histogram_plain_rules.h"
#include "resolve/column_access.h"
#include "test_support.h"

namespace quorvane {
namespace {

using testing::bitsOf;
using testing::ColumnMaker;
using testing::kColumnKinds;
using testing::plainBinOf;

// What the counting pass finds, the plain way: every value binned by the plain rule in row order,
// the sum in row order, and the values of the gathered parts in row order.
struct PlainCounts {
  std::vector<std::uint64_t> counts;
  double sum = 0;
  std::vector<double> gathered;
};

PlainCounts plainCounts(const std::vector<double>& values, double lo, double hi,
                        std::size_t binCount, std::size_t parts,
                        const std::vector<std::int32_t>& groups, std::size_t groupCount,
                        std::uint32_t firstPart, std::uint32_t lastPart) {
  const std::size_t size = binCount * parts;
  PlainCounts plain;
  plain.counts.assign(groupCount * size, 0);
  for (std::size_t row = 0; row < values.size(); ++row) {
    const std::size_t part = plainBinOf(values[row], lo, hi, binCount, parts);
    const std::size_t group = groups.empty() ? 0 : static_cast<std::size_t>(groups[row]);
    plain.counts[group * size + part] += 1;
    plain.sum += values[row];
    if (part >= firstPart && part <= lastPart) plain.gathered.push_back(values[row]);
  }
  return plain;
}

// The counting pass with the instances of one vector width.
class HistogramCountingInstance : public ::testing::TestWithParam<VectorWidth> {};

INSTANTIATE_TEST_SUITE_P(EveryWidth, HistogramCountingInstance,
                         ::testing::ValuesIn(kVectorWidths), testing::vectorWidthTestName);

// Whole columns of every kind and of lengths around the runs and blocks of the pass, with and
// without colour groups, bin counts on both sides of where the pass stops keeping copies of the
// counts: the counts, the sum and the gathered values are the plain ones, and a gather with too
// little room keeps the first values that fit and says that it is not complete.
TEST_P(HistogramCountingInstance, CountsSumsAndGathersWholeColumnsAsThePlainRules) {
  SKIP_UNLESS_VECTOR_WIDTH_RUNS(GetParam());
  ColumnMaker maker(0xc047);
  const std::size_t lengths[] = {1, 3, 15, 16, 17, 33, 511, 512, 513, 1031, 4099};
  const std::size_t binCounts[] = {1, 2, 5, 50, 1000, 20000};
  const std::size_t partCounts[] = {1, 4, 16};
  for (int round = 0; round < 600; ++round) {
    const std::size_t kind = static_cast<std::size_t>(round) % kColumnKinds;
    const std::size_t rows = lengths[maker.below(std::size(lengths))];
    const std::size_t binCount = binCounts[maker.below(std::size(binCounts))];
    const std::size_t parts = binCount > 1000 ? 1 : partCounts[maker.below(std::size(partCounts))];
    std::vector<double> values = maker.column(kind, rows, binCount);
    if (round % 11 == 5) std::sort(values.begin(), values.end());
    double lo = *std::min_element(values.begin(), values.end());
    double hi = *std::max_element(values.begin(), values.end());
    if (lo == hi) {
      lo -= 1;
      hi += 1;
    }
    const std::size_t groupCount = round % 3 == 0 ? 3 : 1;
    std::vector<std::int32_t> groups;
    if (groupCount > 1) {
      for (std::size_t i = 0; i < rows; ++i) {
        groups.push_back(static_cast<std::int32_t>(maker.below(3)));
      }
    }
    const std::size_t size = binCount * parts;
    const std::uint32_t firstPart = static_cast<std::uint32_t>(maker.below(size));
    const std::uint32_t lastPart =
        static_cast<std::uint32_t>(std::min(size - 1, firstPart + maker.below(4)));
    const PlainCounts plain =
        plainCounts(values, lo, hi, binCount, parts, groups, groupCount, firstPart, lastPart);

    const DataView view = testing::columnView(values, DataCategory::Number);
    NumericColumnReader reader(view, "p");
    const EqualBins bins(lo, hi, binCount, parts, GetParam());
    const bool sum = round % 4 != 1;
    const bool tight = round % 5 == 2;  // room for fewer values than the parts hold
    MiddleGather gather;
    gather.firstPart = firstPart;
    gather.lastPart = lastPart;
    gather.capacity = tight ? plain.gathered.size() / 2 : plain.gathered.size() + maker.below(9);
    gather.values.assign(gather.capacity + kCountingRunRows, 0.0);
    const bool gathering = round % 6 != 4;
    SCOPED_TRACE("round " + std::to_string(round) + ", kind " + std::to_string(kind) + ", " +
                 std::to_string(rows) + " values, " + std::to_string(binCount) + " bins of " +
                 std::to_string(parts) + " parts, " + std::to_string(groupCount) + " groups");

    std::vector<std::uint64_t> counts(groupCount * size, 0);
    const double total = countBins(reader, bins, groups.empty() ? nullptr : groups.data(), counts,
                                   sum, gathering ? &gather : nullptr);
    EXPECT_EQ(counts, plain.counts);
    EXPECT_EQ(bitsOf(total), bitsOf(sum ? plain.sum : 0.0));
    if (!gathering) continue;
    const bool fits = plain.gathered.size() <= gather.capacity;
    EXPECT_EQ(gather.complete, fits);
    ASSERT_EQ(gather.kept, fits ? plain.gathered.size() : gather.capacity);
    const auto keptEnd = static_cast<std::ptrdiff_t>(gather.kept);
    const std::vector<double> kept(gather.values.begin(), gather.values.begin() + keptEnd);
    const std::vector<double> expected(plain.gathered.begin(), plain.gathered.begin() + keptEnd);
    EXPECT_EQ(bitsOf(kept), bitsOf(expected));
  }
}

// A column of a type other than double is counted from its working values.
TEST_P(HistogramCountingInstance, ConvertedColumnsCountTheirWorkingValues) {
  SKIP_UNLESS_VECTOR_WIDTH_RUNS(GetParam());
  std::vector<float> floats(1037);
  for (std::size_t i = 0; i < floats.size(); ++i) {
    floats[i] = static_cast<float>((i * 7919) % 1000) * 0.37f - 100.0f;
  }
  const std::vector<double> working(floats.begin(), floats.end());
  const double lo = *std::min_element(working.begin(), working.end());
  const double hi = *std::max_element(working.begin(), working.end());
  const PlainCounts plain = plainCounts(working, lo, hi, 9, 2, {}, 1, 0, 0);
  NumericColumnReader reader(testing::columnView(floats, DataCategory::Number), "p");
  std::vector<std::uint64_t> counts(18, 0);
  const double total =
      countBins(reader, EqualBins(lo, hi, 9, 2, GetParam()), nullptr, counts, true, nullptr);
  EXPECT_EQ(counts, plain.counts);
  EXPECT_EQ(bitsOf(total), bitsOf(plain.sum));
}

}  // namespace
}  // namespace quorvane
