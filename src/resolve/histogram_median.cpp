#include "resolve/histogram_median.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/lanes.h"

namespace quorvane {
namespace {

// The middle of the values as a full sort would give it. Selecting the middle element (and, for
// an even count, the largest element below it) picks exactly the elements of the sorted order
// without paying for the sort. Reorders `values`.
double medianOf(std::vector<double>& values) {
  const std::size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + middle, values.end());
  if (values.size() % 2 == 1) return values[middle];
  const double below = *std::max_element(values.begin(), values.begin() + middle);
  return (below + values[middle]) * 0.5;
}

// The values that keepInside tests at once: groups of them of which none lies inside (most, as a
// rule) are passed over with one branch.
constexpr std::size_t kKeepGroup = 4;

// The test of keepInside, the one place it is written: which lanes lie from low to high.
template <typename F>
QUORVANE_ALWAYS_INLINE typename F::Mask insideOf(const F& v, const F& low, const F& high) {
  return (low <= v) & (v <= high);
}

// Every value is written at the end and kept only when it lies inside: no branch on a test that
// about half the values of a group pass in no predictable order.
template <typename F>
QUORVANE_ALWAYS_INLINE std::size_t keepInsideAs(const double* values, std::size_t rows,
                                                double low, double high, double* kept,
                                                std::size_t n) {
  static_assert(kKeepGroup % F::kLanes == 0);
  using One = lanes::F64x1;
  const F lows = F::splat(low);
  const F highs = F::splat(high);
  const auto keep = [&](double v) {
    kept[n] = v;
    n += static_cast<std::size_t>(insideOf(One{v}, One{low}, One{high}).on);
  };
  std::size_t i = 0;
  for (; i + kKeepGroup <= rows; i += kKeepGroup) {
    typename F::Mask inside = insideOf(F::load(values + i), lows, highs);
    for (std::size_t j = F::kLanes; j < kKeepGroup; j += F::kLanes) {
      inside = inside | insideOf(F::load(values + i + j), lows, highs);
    }
    if (!lanes::any(inside)) continue;
    for (std::size_t j = 0; j < kKeepGroup; ++j) keep(values[i + j]);
  }
  for (; i < rows; ++i) keep(values[i]);
  return n;
}

std::size_t keepInsideScalar(const double* values, std::size_t rows, double low, double high,
                             double* kept, std::size_t n) {
  return keepInsideAs<lanes::F64x1>(values, rows, low, high, kept, n);
}

std::size_t keepInside128(const double* values, std::size_t rows, double low, double high,
                          double* kept, std::size_t n) {
  return keepInsideAs<lanes::F64x2>(values, rows, low, high, kept, n);
}

#if defined(QUORVANE_VECTORS_256)
QUORVANE_TARGET_256 std::size_t keepInside256(const double* values, std::size_t rows, double low,
                                              double high, double* kept, std::size_t n) {
  return keepInsideAs<lanes::F64x4>(values, rows, low, high, kept, n);
}
#endif

// The median of a histogram's values without sorting them all.
//
// Bins only grow with the value, so every value of a bin is at most every value of a later bin,
// and the counts of the bins tell in which bins the middle ranks of the sorted order lie. Only the
// values of those bins need to be compared: they are gathered in a second pass and the middle
// ones selected among them. When those bins hold too large a share of the values (data crowded
// into a few bins), the range of the middle bins is split again into finer bins of its own, and
// so on, before anything is gathered.
//
// The result is the double that medianOf gives on a copy of all values: the middle ranks have
// the same values whatever selects them, and values that compare equal have the same bits, with
// one exception: -0 and 0. Where a middle rank is a zero and both zeros occur, which of them
// medianOf picks depends on where its selection moves the elements, so that case takes medianOf
// itself.
class MedianSelector {
 public:
  MedianSelector(NumericColumnReader& reader, double min, double max, VectorWidth width)
      : reader_(reader), width_(width), count_(reader.size()), low_(min), high_(max) {
    upperRank_ = count_ / 2;
    lowerRank_ = count_ % 2 == 1 ? upperRank_ : upperRank_ - 1;
  }

  double median(const EqualBins& bins, const std::vector<std::uint64_t>& binTotals,
                const MiddleGather* gather) {
    narrow(bins, binTotals);
    if (gather != nullptr && gather->complete && lowerBin_ >= gather->firstPart &&
        upperBin_ <= gather->lastPart) {
      // Every value of the middle bins is among the gathered ones.
      if (low_ == high_) return equalMiddle();
      return selectAmong(gather->values.data(), gather->kept);
    }
    for (int level = 0; level < kMostRefinements && low_ < high_ && tooMany(); ++level) {
      const std::uint64_t before = inside_;
      refine();
      if (inside_ == before) break;  // no finer bin split the values further
    }
    return low_ == high_ ? equalMiddle() : selectMiddle();
  }

 private:
  // Each refinement cuts the middle range kFineBins ways, so a few of them narrow it by far more
  // than data that is not crowded at one value needs; where a refinement splits nothing, the
  // refining stops earlier.
  static constexpr int kMostRefinements = 4;
  // The bins of a refinement: their counts (8 KiB) stay in the first-level cache.
  static constexpr std::size_t kFineBins = 1024;
  // Gathering and selecting costs several times a pass that only counts; it pays to split
  // further while the values between low_ and high_ are more than a few thousand and more than a
  // quarter of all.
  static constexpr std::uint64_t kFewToSelect = 4096;
  static constexpr std::uint64_t kMostShareToSelect = 4;

  bool tooMany() const { return inside_ > kFewToSelect && inside_ > count_ / kMostShareToSelect; }

  // Keeps of the values between low_ and high_ only those of the bins (of `bins`, which split that
  // range with `counts`) that hold the middle ranks.
  void narrow(const EqualBins& bins, const std::vector<std::uint64_t>& counts) {
    std::uint64_t seen = below_;
    std::size_t lowerBin = 0;
    std::uint64_t belowLowerBin = below_;
    std::size_t upperBin = 0;
    for (std::size_t k = 0; k < counts.size(); ++k) {
      if (seen <= lowerRank_ && lowerRank_ < seen + counts[k]) {
        lowerBin = k;
        belowLowerBin = seen;
      }
      if (seen <= upperRank_ && upperRank_ < seen + counts[k]) {
        upperBin = k;
        break;
      }
      seen += counts[k];
    }
    std::uint64_t inside = 0;
    for (std::size_t k = lowerBin; k <= upperBin; ++k) inside += counts[k];

    const double low = low_;
    const double high = high_;
    if (lowerBin > 0) low_ = bins.firstValueFrom(lowerBin, low, high);
    if (upperBin + 1 < counts.size() && bins.of(high) > upperBin) {
      high_ = std::nextafter(bins.firstValueFrom(upperBin + 1, low, high),
                             -std::numeric_limits<double>::infinity());
    }
    below_ = belowLowerBin;
    inside_ = inside;
    lowerBin_ = lowerBin;
    upperBin_ = upperBin;
  }

  // Splits low_ .. high_ into kFineBins bins of its own, counts the values in them and narrows.
  void refine() {
    const EqualBins fine(low_, high_, kFineBins, 1, width_);
    std::vector<std::uint64_t> counts(kFineBins, 0);
    const double low = low_;
    const double high = high_;
    std::uint32_t binOfRow[NumericColumnReader::kBlockRows];
    reader_.forEachBlock([&](const double* values, std::size_t rows, std::uint64_t) {
      fine.ofBlock(values, rows, binOfRow);
      // A value outside adds 0 to the first or the last bin, where its bin is clamped: about as
      // many values fall outside as inside, in no order that a branch could predict.
      for (std::size_t i = 0; i < rows; ++i) {
        const double v = values[i];
        counts[binOfRow[i]] += static_cast<std::uint64_t>((low <= v) & (v <= high));
      }
    });
    narrow(fine, counts);
  }

  // Every value between low_ and high_ compares equal to low_.
  double equalMiddle() {
    double value = low_;
    if (value == 0) {
      bool negative = false;
      bool positive = false;
      reader_.forEachBlock([&](const double* values, std::size_t rows, std::uint64_t) {
        for (std::size_t i = 0; i < rows; ++i) {
          if (values[i] == 0) (std::signbit(values[i]) ? negative : positive) = true;
        }
      });
      if (negative && positive) return everyValueMedian();
      value = negative ? -0.0 : 0.0;
    }
    return combine(value, value);
  }

  double selectMiddle() {
    // A block's room more than the values inside, for the values written past the last one kept.
    std::vector<double> middle(inside_ + NumericColumnReader::kBlockRows);
    std::size_t keptCount = 0;
    reader_.forEachBlock([&](const double* values, std::size_t rows, std::uint64_t) {
      // Never more than the values inside, whatever the counts said.
      keptCount = std::min<std::size_t>(
          keepInside(values, rows, low_, high_, middle.data(), keptCount, width_), inside_);
    });
    middle.resize(keptCount);
    return selectFrom(middle);
  }

  // The same from `count` gathered values, which hold every value from low_ to high_.
  double selectAmong(const double* values, std::size_t count) {
    std::vector<double> middle(inside_ + NumericColumnReader::kBlockRows);
    std::size_t keptCount = 0;
    for (std::size_t first = 0; first < count; first += NumericColumnReader::kBlockRows) {
      const std::size_t rows = std::min(NumericColumnReader::kBlockRows, count - first);
      keptCount = std::min<std::size_t>(
          keepInside(values + first, rows, low_, high_, middle.data(), keptCount, width_),
          inside_);
    }
    middle.resize(keptCount);
    return selectFrom(middle);
  }

  // The middle ranks among the values from low_ to high_, which are `middle` in any order.
  double selectFrom(std::vector<double>& middle) {
    const std::size_t upper = static_cast<std::size_t>(upperRank_ - below_);
    std::nth_element(middle.begin(), middle.begin() + upper, middle.end());
    const double upperValue = middle[upper];
    const auto lowerPart = middle.begin() + static_cast<std::ptrdiff_t>(upper);
    const double lowerValue =
        lowerRank_ == upperRank_ ? upperValue : *std::max_element(middle.begin(), lowerPart);
    if ((upperValue == 0 || lowerValue == 0) && bothZeros(middle)) return everyValueMedian();
    return combine(lowerValue, upperValue);
  }

  // Whether both -0 and 0 occur among `values`.
  static bool bothZeros(const std::vector<double>& values) {
    bool negative = false;
    bool positive = false;
    for (const double v : values) {
      if (v == 0) (std::signbit(v) ? negative : positive) = true;
    }
    return negative && positive;
  }

  // medianOf's last step: the middle value, or the mean of the two middle values.
  double combine(double lower, double upper) const {
    return count_ % 2 == 1 ? upper : (lower + upper) * 0.5;
  }

  double everyValueMedian() {
    std::vector<double> values;
    values.reserve(count_);
    reader_.forEachBlock([&](const double* block, std::size_t rows, std::uint64_t) {
      values.insert(values.end(), block, block + rows);
    });
    return medianOf(values);
  }

  NumericColumnReader& reader_;
  VectorWidth width_;  // the instance of the passes over the values
  std::uint64_t count_;
  std::uint64_t lowerRank_ = 0;  // ranks in the sorted order of the two middle values
  std::uint64_t upperRank_ = 0;  // (the same rank twice for an odd count)
  // What is known: the values from low_ to high_ (compared as values) are exactly those of the
  // ranks below_ to below_ + inside_ - 1 of the sorted order, the middle ranks among them.
  double low_;
  double high_;
  std::uint64_t below_ = 0;
  std::uint64_t inside_ = 0;
  std::size_t lowerBin_ = 0;  // the bins of the last narrowing that hold the middle ranks
  std::size_t upperBin_ = 0;
};

}  // namespace

std::size_t partsPerBin(std::size_t binCount, std::size_t groupCount) {
  // Sixteen parts leave the median a sixteenth of a bin's values to compare.
  constexpr std::size_t kFinestParts = 16;
  // The counts of all parts of all groups: four copies of 1024 counts take 32 KiB, which stay in
  // the first-level cache.
  constexpr std::size_t kMostParts = 1024;
  if (groupCount == 0) return 1;
  std::size_t parts = kFinestParts;
  while (parts > 1 &&
         (binCount > kMostParts / parts || binCount * parts > kMostParts / groupCount)) {
    parts /= 2;
  }
  return parts;
}

bool planMiddleGather(NumericColumnReader& reader, const EqualBins& bins, MiddleGather& gather) {
  // Columns of fewer rows (16 MiB of doubles) are read a second time mostly from the cache.
  constexpr std::uint64_t kLeastRows = std::uint64_t{1} << 21;
  // The sample: its middle lies within half a square root of its size (64 ranks) of the true
  // middle's rank as a rule, and taking and selecting it costs little beside a pass over
  // kLeastRows rows.
  constexpr std::size_t kSample = 16384;
  // Five times that spread, and a little, leaves the true middle outside very rarely.
  constexpr std::size_t kMargin = 5 * 64 + 16;
  // The room for the values beyond the sample's share of them, for the spread of that share.
  constexpr std::uint64_t kSpareRoom = 4096;
  // The gathered values never take more than an eighth of the rows: beyond that the values crowd,
  // and the median's own refinement does better.
  constexpr std::uint64_t kMostShare = 8;
  const std::uint64_t count = reader.size();
  if (count < kLeastRows || bins.size() - 1 > std::numeric_limits<std::uint32_t>::max()) {
    return false;
  }
  const std::uint64_t stride = count / kSample;
  std::vector<std::uint32_t> parts(kSample);
  for (std::size_t i = 0; i < kSample; ++i) {
    parts[i] = static_cast<std::uint32_t>(bins.of(reader.block(i * stride, 1)[0]));
  }
  const auto lowRank = parts.begin() + (kSample / 2 - kMargin);
  const auto highRank = parts.begin() + (kSample / 2 + kMargin);
  std::nth_element(parts.begin(), lowRank, parts.end());
  const std::uint32_t firstPart = *lowRank;
  std::nth_element(lowRank, highRank, parts.end());
  const std::uint32_t lastPart = *highRank;
  std::size_t inside = 0;
  for (const std::uint32_t part : parts) inside += part >= firstPart && part <= lastPart;
  // The share of the sample in those parts, with half as much again to spare.
  const std::uint64_t expected = count / kSample * inside;
  const std::uint64_t capacity = expected + expected / 2 + kSpareRoom;
  if (capacity > count / kMostShare) return false;
  gather.firstPart = firstPart;
  gather.lastPart = lastPart;
  gather.capacity = static_cast<std::size_t>(capacity);
  gather.values.resize(gather.capacity + kCountingRunRows);
  return true;
}

double histogramMedian(NumericColumnReader& reader, double min, double max, const EqualBins& bins,
                       const std::vector<std::uint64_t>& partTotals, const MiddleGather* gather) {
  return MedianSelector(reader, min, max, bins.width()).median(bins, partTotals, gather);
}

std::size_t keepInside(const double* values, std::size_t rows, double low, double high,
                       double* kept, std::size_t n, VectorWidth width) {
  const auto instance = lanes::instanceFor(width, &keepInsideScalar, &keepInside128,
                                           QUORVANE_INSTANCE_256(keepInside256));
  return instance(values, rows, low, high, kept, n);
}

}  // namespace quorvane
