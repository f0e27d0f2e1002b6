#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/vector_width.h"
#include "resolve/column_access.h"
#include "resolve/equal_bins.h"
#include "resolve/histogram_counting.h"

// The median of a histogram's values without sorting them all: the counting pass's finer parts
// and the values it gathers where a sample of the rows puts the middle ranks, and the selection
// of the middle values among the few that the counts leave.

namespace quorvane {

// Into how many parts the counting pass cuts each bin when the median is wanted: a power of two,
// and few enough parts that the copies of the counts stay small.
std::size_t partsPerBin(std::size_t binCount, std::size_t groupCount);

// Which parts of `bins` the counting pass gathers: those where the middle ranks of an evenly
// spaced sample of the rows lie, widened by several times the spread that such a sample's middle
// has, so that the middle ranks of the whole column almost always lie in them too. None (false)
// for a column short enough that a second pass over it finds it in the cache, where that pass
// costs less than the sample and the gathering, or where those parts would hold too many values.
// Fills `gather` and makes its room when true.
bool planMiddleGather(NumericColumnReader& reader, const EqualBins& bins, MiddleGather& gather);

// The median of the column's values (all finite, from min to max), from the counts of the parts
// of `bins` over all groups and, where the counting pass gathered them, the values of `gather`.
// The result is the double that the plain median gives on a copy of all values: the middle
// element of a full sort, or the mean of the two middle elements.
double histogramMedian(NumericColumnReader& reader, double min, double max, const EqualBins& bins,
                       const std::vector<std::uint64_t>& partTotals, const MiddleGather* gather);

// Appends to kept[n...] those of `rows` values that lie from low to high (compared as values),
// in their order, and returns the new count; with the instance of `width`. Writes up to `rows`
// places past the values kept.
std::size_t keepInside(const double* values, std::size_t rows, double low, double high,
                       double* kept, std::size_t n, VectorWidth width);

}  // namespace quorvane
