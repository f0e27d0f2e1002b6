#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "resolve/column_access.h"
#include "resolve/equal_bins.h"

// The pass of a histogram over its data column that counts the values of every bin (or part of a
// bin) of every colour group, and on the way adds up the values for the mean and keeps the values
// that the median will compare.

namespace quorvane {

// The rows that the counting pass bins at once before it counts them: short enough that the
// binning of one run proceeds while the additions of the one before are still waiting.
inline constexpr std::size_t kCountingRunRows = 16;

// The values of a few neighbouring parts of bins, from firstPart to lastPart, gathered by the
// counting pass where a sample of the column says that the middle ranks lie, so that the median
// need not read the column once more. Complete when none was left out for want of room; the
// counts then tell whether the middle ranks did lie there.
struct MiddleGather {
  std::uint32_t firstPart = 0;
  std::uint32_t lastPart = 0;
  std::size_t capacity = 0;
  // Room for the capacity and for what one run of the counting pass writes beyond it
  // (kCountingRunRows); the first `kept` are the values.
  std::vector<double> values;
  std::size_t kept = 0;
  bool complete = true;
};

// Adds the values of the whole column's bins (or parts of bins) of `bins` into `counts`: the
// single group's, or with `rowGroup` (a group per row) group g's bin k at g * bins.size() + k.
// With `sum`, returns the sum of the values in row order, which this pass reads anyway (0
// without). With `gather`, also keeps the values of its parts. The column's values must be finite
// (a pass before has tested them).
double countBins(NumericColumnReader& reader, const EqualBins& bins, const std::int32_t* rowGroup,
                 std::vector<std::uint64_t>& counts, bool sum, MiddleGather* gather);

}  // namespace quorvane
