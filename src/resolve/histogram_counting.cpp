#include "resolve/histogram_counting.h"

#include <algorithm>

namespace quorvane {
namespace {

// Neighbouring rows of a small histogram often add to the same count; copies of the counts, taken
// by turns, keep each addition from waiting for the one just before it. One copy for each row of
// a group of four, which the loop below adds in one step.
constexpr std::size_t kCountCopies = 4;

// The counts up to which the pass keeps the copies: the four copies of 2^14 counts take 512 KiB,
// about what a processor's second-level cache holds, and with more bins than that neighbouring
// rows seldom add to the same count, so that the copies would cost more than they save.
constexpr std::size_t kMostCountsInCopies = std::size_t{1} << 14;

// countBins for one choice of what to do beside the counting.
//
// The additions of the sum wait for each other whatever is done; the counting and gathering
// beside them cost little more, and without the sum the pass is bound by the binning alone.
template <bool kSum, bool kGather>
double countBinsAs(NumericColumnReader& reader, const EqualBins& bins,
                   const std::int32_t* rowGroup, std::vector<std::uint64_t>& counts,
                   MiddleGather* gather) {
  const std::size_t binCount = bins.size();
  const std::size_t size = counts.size();
  const std::size_t copies = size <= kMostCountsInCopies ? kCountCopies : 1;
  std::vector<std::uint64_t> copyCounts(copies == 1 ? 0 : copies * size, 0);
  std::uint64_t* const copy[kCountCopies] = {
      copies == 1 ? counts.data() : copyCounts.data(),
      copies == 1 ? counts.data() : copyCounts.data() + size,
      copies == 1 ? counts.data() : copyCounts.data() + 2 * size,
      copies == 1 ? counts.data() : copyCounts.data() + 3 * size,
  };
  double sum = 0;
  std::uint32_t binOfRow[NumericColumnReader::kBlockRows];
  double* const kept = kGather ? gather->values.data() : nullptr;
  const std::uint32_t firstPart = kGather ? gather->firstPart : 0;
  const std::uint32_t partSpan = kGather ? gather->lastPart - gather->firstPart : 0;
  std::size_t keptCount = 0;
  // The bins of a short run of rows, then their counts and their part of the sum. The running sum
  // and the number kept are locals of the loop, so that they stay in registers (a value written to
  // the kept ones could otherwise be taken to overwrite the sum).
  //
  // Every value is written at the end of the kept ones and kept only when its part is one of the
  // gathered: no branch on a test that no order predicts.
  constexpr std::size_t kRun = kCountingRunRows;
  const auto countRun = [&](const double* values, std::size_t rows, auto indexOf, double& total,
                            std::size_t& n) {
    double s = total;
    std::size_t k = n;
    const auto add = [&](std::size_t i, std::uint64_t* counts) {
      if constexpr (kSum) s += values[i];
      ++counts[indexOf(i)];
      if constexpr (kGather) {
        kept[k] = values[i];
        k += static_cast<std::size_t>(binOfRow[i] - firstPart <= partSpan);
      }
    };
    std::size_t i = 0;
    for (; i + kCountCopies <= rows; i += kCountCopies) {
      add(i, copy[0]);
      add(i + 1, copy[1]);
      add(i + 2, copy[2]);
      add(i + 3, copy[3]);
    }
    for (; i < rows; ++i) add(i, copy[0]);
    total = s;
    n = k;
  };
  reader.forEachBlock([&](const double* values, std::size_t rows, std::uint64_t first) {
    double blockSum = sum;
    std::size_t blockKept = keptCount;
    for (std::size_t start = 0; start < rows; start += kRun) {
      const std::size_t run = std::min(kRun, rows - start);
      const double* runValues = values + start;
      bins.ofBlock(runValues, run, binOfRow);
      if (rowGroup == nullptr) {
        countRun(runValues, run, [&](std::size_t i) { return std::size_t{binOfRow[i]}; },
                 blockSum, blockKept);
      } else {
        const std::int32_t* groups = rowGroup + first + start;
        countRun(runValues, run, [&](std::size_t i) {
          return static_cast<std::size_t>(groups[i]) * binCount + binOfRow[i];
        }, blockSum, blockKept);
      }
      if constexpr (kGather) {
        // A run's room beyond the capacity takes what one run may add.
        if (blockKept > gather->capacity) {
          blockKept = gather->capacity;
          gather->complete = false;
        }
      }
    }
    sum = blockSum;
    keptCount = blockKept;
  });
  if constexpr (kGather) gather->kept = keptCount;
  if (copies == 1) return sum;
  for (std::size_t k = 0; k < size; ++k) {
    counts[k] = copy[0][k] + copy[1][k] + copy[2][k] + copy[3][k];
  }
  return sum;
}

}  // namespace

double countBins(NumericColumnReader& reader, const EqualBins& bins, const std::int32_t* rowGroup,
                 std::vector<std::uint64_t>& counts, bool sum, MiddleGather* gather) {
  if (gather != nullptr) {
    return sum ? countBinsAs<true, true>(reader, bins, rowGroup, counts, gather)
               : countBinsAs<false, true>(reader, bins, rowGroup, counts, gather);
  }
  return sum ? countBinsAs<true, false>(reader, bins, rowGroup, counts, nullptr)
             : countBinsAs<false, false>(reader, bins, rowGroup, counts, nullptr);
}

}  // namespace quorvane
