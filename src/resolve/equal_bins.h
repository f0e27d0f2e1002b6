#pragma once

#include <cstddef>
#include <cstdint>

#include "common/vector_width.h"

// The rule by which a histogram's values find their bins, and the search for the first value of a
// bin that the median needs.

namespace quorvane {

// `binCount` equal bins from lo to hi, and the rule by which a value finds its bin: an inner edge
// belongs to the bin above it, the maximum to the last bin. The bin never decreases as the value
// grows (every step of the rule rounds monotonically, and the clamps keep that), and values that
// compare equal, -0 and 0 among them, share a bin. Meant for finite values, lo < hi.
//
// Each bin may be cut into `parts` equal parts (a power of two), numbered on from the first part
// of the first bin, for a caller that wants finer counts than the bins: part p lies in bin
// p / parts exactly, since scaling the bin position by a power of two is exact, so its whole part
// is the bin times parts plus the part within the bin. The parts only grow with the value too.
//
// ofBlock bins many values with the instance of `width`; every instance gives each value exactly
// the bin that `of` gives it.
class EqualBins {
 public:
  EqualBins(double lo, double hi, std::size_t binCount, std::size_t parts, VectorWidth width);

  // The number of bins, or of parts when the bins are cut.
  std::size_t size() const { return lastBin_ + 1; }

  // The instance that ofBlock runs, for the passes around it that have instances of their own.
  VectorWidth width() const { return width_; }

  std::size_t of(double v) const;

  // The bins of `rows` values, each exactly what `of` gives it.
  void ofBlock(const double* values, std::size_t rows, std::uint32_t* out) const {
    ofBlock_(rule_, values, rows, out);
  }

  // The smallest double x from `from` to `to` (by value, from <= to, both finite) whose bin is at
  // least `bin`; the caller makes sure that the bin of `to` is. Since bins only grow with the
  // value, a binary search over the doubles in their order finds it; every double between two
  // finite ones is finite. A value v of the same range then has a bin of at least `bin` exactly
  // when v >= x (-0 and 0 compare equal and share a bin, so the comparison is the right test).
  double firstValueFrom(std::size_t bin, double from, double to) const;

  // The rule's numbers, as doubles in the form its steps use them.
  struct Rule {
    double lo;
    double hi;
    double span;  // hi - lo
    double binCount;
    double parts;
    double last;  // the last bin, or part
  };

 private:
  using OfBlock = void (*)(const Rule&, const double*, std::size_t, std::uint32_t*);

  Rule rule_;
  std::size_t lastBin_;
  VectorWidth width_;
  OfBlock ofBlock_;  // the instance of width_, or `of` value by value beyond the int32 range
};

}  // namespace quorvane
