#include "resolve/histogram_bins.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/tokens.h"
#include "resolve/categories.h"
#include "resolve/column_access.h"
#include "resolve/parsers.h"
#include "resolve/resolve_errors.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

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

#if defined(__GNUC__) && defined(__x86_64__)
#define QUORVANE_WIDE_BINS 1
// The bin steps of EqualBins::ofBlock four values at a time, for processors with 256-bit vectors,
// where a division of four values costs what one of two costs in SSE2: the same operations in the
// same order, so every lane rounds and selects exactly as the scalar steps do. Rows from
// rows - rows % 4 on are left to the caller.
__attribute__((target("avx2"))) std::size_t wideBinsOf(const double* values, std::size_t rows,
                                                      double lo, double hi, double span,
                                                      double binCount, double parts, double last,
                                                      std::uint32_t* out) {
  const __m256d los = _mm256_set1_pd(lo);
  const __m256d his = _mm256_set1_pd(hi);
  const __m256d spans = _mm256_set1_pd(span);
  const __m256d binCounts = _mm256_set1_pd(binCount);
  const __m256d partss = _mm256_set1_pd(parts);
  const __m256d lasts = _mm256_set1_pd(last);
  std::size_t i = 0;
  for (; i + 4 <= rows; i += 4) {
    const __m256d v = _mm256_loadu_pd(values + i);
    const __m256d b = _mm256_mul_pd(_mm256_div_pd(_mm256_sub_pd(v, los), spans), binCounts);
    const __m256d inside = _mm256_cmp_pd(b, binCounts, _CMP_LT_OQ);
    __m256d bin = _mm256_blendv_pd(lasts, _mm256_mul_pd(b, partss), inside);
    bin = _mm256_blendv_pd(bin, lasts, _mm256_cmp_pd(v, his, _CMP_GE_OQ));
    bin = _mm256_andnot_pd(_mm256_cmp_pd(v, los, _CMP_LE_OQ), bin);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_cvttpd_epi32(bin));
  }
  return i;
}
#endif

// `binCount` equal bins from lo to hi, and the rule by which a value finds its bin: an inner edge
// belongs to the bin above it, the maximum to the last bin. The bin never decreases as the value
// grows (every step below rounds monotonically, and the clamps keep that), and values that compare
// equal, -0 and 0 among them, share a bin.
//
// Each bin may be cut into `parts` equal parts (a power of two), numbered on from the first part
// of the first bin, for a caller that wants finer counts than the bins: part p lies in bin
// p / parts exactly, since scaling the bin position by a power of two is exact, so its whole part
// is the bin times parts plus the part within the bin. The parts only grow with the value too.
class EqualBins {
 public:
  EqualBins(double lo, double hi, std::size_t binCount, std::size_t parts = 1)
      : lo_(lo), hi_(hi), span_(hi - lo), binCount_(static_cast<double>(binCount)),
        parts_(static_cast<double>(parts)), lastBin_(binCount * parts - 1) {
#if defined(QUORVANE_WIDE_BINS)
    wide_ = __builtin_cpu_supports("avx2");
#endif
  }

  // The number of bins, or of parts when the bins are cut.
  std::size_t size() const { return lastBin_ + 1; }

  std::size_t of(double v) const {
    if (v <= lo_) return 0;
    if (v >= hi_) return lastBin_;
    // Positive here, so truncation is the floor.
    const double b = (v - lo_) / span_ * binCount_;
    return b < binCount_ ? static_cast<std::size_t>(b * parts_) : lastBin_;
  }

  // The bins of `rows` values, each exactly what `of` gives it. Written as selects between
  // doubles, converting only the one that is chosen, so that the compiler can bin several values
  // at once; a bin count beyond the int32 range takes `of` value by value.
  void ofBlock(const double* values, std::size_t rows, std::uint32_t* out) const {
    if (lastBin_ > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
      for (std::size_t i = 0; i < rows; ++i) out[i] = static_cast<std::uint32_t>(of(values[i]));
      return;
    }
    const double lo = lo_;
    const double hi = hi_;
    const double span = span_;
    const double binCount = binCount_;
    const double parts = parts_;
    const double last = static_cast<double>(lastBin_);
    std::size_t i = 0;
#if defined(QUORVANE_WIDE_BINS)
    if (wide_) i = wideBinsOf(values, rows, lo, hi, span, binCount, parts, last, out);
#endif
#if defined(__SSE2__)
    // The same steps two values at a time: each operation rounds as its scalar twin, and each
    // select picks by the same comparison.
    const __m128d los = _mm_set1_pd(lo);
    const __m128d his = _mm_set1_pd(hi);
    const __m128d spans = _mm_set1_pd(span);
    const __m128d binCounts = _mm_set1_pd(binCount);
    const __m128d partss = _mm_set1_pd(parts);
    const __m128d lasts = _mm_set1_pd(last);
    for (; i + 2 <= rows; i += 2) {
      const __m128d v = _mm_loadu_pd(values + i);
      const __m128d b = _mm_mul_pd(_mm_div_pd(_mm_sub_pd(v, los), spans), binCounts);
      const __m128d inside = _mm_cmplt_pd(b, binCounts);
      __m128d bin = _mm_or_pd(_mm_and_pd(inside, _mm_mul_pd(b, partss)),
                              _mm_andnot_pd(inside, lasts));
      const __m128d atTop = _mm_cmpge_pd(v, his);
      bin = _mm_or_pd(_mm_and_pd(atTop, lasts), _mm_andnot_pd(atTop, bin));
      bin = _mm_andnot_pd(_mm_cmple_pd(v, los), bin);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_cvttpd_epi32(bin));
    }
#endif
    for (; i < rows; ++i) {
      const double v = values[i];
      const double b = (v - lo) / span * binCount;
      double bin = b < binCount ? b * parts : last;
      bin = v >= hi ? last : bin;
      bin = v <= lo ? 0.0 : bin;
      out[i] = static_cast<std::uint32_t>(static_cast<std::int32_t>(bin));
    }
  }

  // The smallest double x from `from` to `to` (by value, from <= to, both finite) whose bin is at
  // least `bin`; the caller makes sure that the bin of `to` is. Since bins only grow with the
  // value, a binary search over the doubles in their order finds it; every double between two
  // finite ones is finite. A value v of the same range then has a bin of at least `bin` exactly
  // when v >= x (-0 and 0 compare equal and share a bin, so the comparison is the right test).
  double firstValueFrom(std::size_t bin, double from, double to) const {
    std::uint64_t low = orderKey(from);
    std::uint64_t high = orderKey(to);
    while (low < high) {
      const std::uint64_t middle = low + (high - low) / 2;
      if (of(fromOrderKey(middle)) >= bin) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    return fromOrderKey(low);
  }

 private:
  // The doubles as unsigned integers in the order of their values (-0 just below 0).
  static std::uint64_t orderKey(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits >> 63) != 0 ? ~bits : bits | (1ull << 63);
  }
  static double fromOrderKey(std::uint64_t key) {
    const std::uint64_t bits = (key >> 63) != 0 ? key & ~(1ull << 63) : ~key;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }

  double lo_;
  double hi_;
  double span_;
  double binCount_;
  double parts_;
  std::size_t lastBin_;
  bool wide_ = false;  // the processor has 256-bit vectors
};

// The rows that the counting pass bins at once before it counts them.
constexpr std::size_t kRunRows = 16;

// The values of a few neighbouring parts of bins, from firstPart to lastPart, gathered by the
// counting pass where a sample of the column says that the middle ranks lie, so that the median
// need not read the column once more. Complete when none was left out for want of room; the
// counts then tell whether the middle ranks did lie there.
struct MiddleGather {
  std::uint32_t firstPart = 0;
  std::uint32_t lastPart = 0;
  std::size_t capacity = 0;
  // Room for the capacity and for what one run of the counting pass writes beyond it; the first
  // `kept` are the values.
  std::vector<double> values;
  std::size_t kept = 0;
  bool complete = true;
};

// Adds the values of the whole layer's bins (or parts of bins) into `counts`: the single group's,
// or with `rowGroup` group g's bin k at g * bins.size() + k; and with kSum returns the sum of the
// values in row order, which this pass reads anyway (0 without). With `gather`, also keeps the
// values of its parts.
//
// Neighbouring rows of a small histogram often add to the same count; four copies of the counts,
// taken by turns, keep each addition from waiting for the one just before it. A histogram with
// very many bins counts in one copy. The additions of the sum wait for each other whatever is
// done; the counting and gathering beside them cost little more, and without the sum the pass is
// bound by the binning alone.
template <bool kSum, bool kGather>
double countBins(NumericColumnReader& reader, const EqualBins& bins,
                 const std::int32_t* rowGroup, std::vector<std::uint64_t>& counts,
                 MiddleGather* gather) {
  constexpr std::size_t kLanes = 4;
  const std::size_t binCount = bins.size();
  const std::size_t size = counts.size();
  const std::size_t lanes = size <= (std::size_t{1} << 14) ? kLanes : 1;
  std::vector<std::uint64_t> laneCounts(lanes == 1 ? 0 : lanes * size, 0);
  std::uint64_t* const lane[kLanes] = {
      lanes == 1 ? counts.data() : laneCounts.data(),
      lanes == 1 ? counts.data() : laneCounts.data() + size,
      lanes == 1 ? counts.data() : laneCounts.data() + 2 * size,
      lanes == 1 ? counts.data() : laneCounts.data() + 3 * size,
  };
  double sum = 0;
  std::uint32_t binOfRow[NumericColumnReader::kBlockRows];
  double* const kept = kGather ? gather->values.data() : nullptr;
  const std::uint32_t firstPart = kGather ? gather->firstPart : 0;
  const std::uint32_t partSpan = kGather ? gather->lastPart - gather->firstPart : 0;
  std::size_t keptCount = 0;
  // The bins of a short run of rows, then their counts and their part of the sum: short enough
  // that the binning of one run proceeds while the additions of the one before are still waiting.
  // The running sum and the number kept are locals of the loop, so that they stay in registers
  // (a value written to the kept ones could otherwise be taken to overwrite the sum).
  //
  // Every value is written at the end of the kept ones and kept only when its part is one of the
  // gathered: no branch on a test that no order predicts.
  constexpr std::size_t kRun = kRunRows;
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
    for (; i + kLanes <= rows; i += kLanes) {
      add(i, lane[0]);
      add(i + 1, lane[1]);
      add(i + 2, lane[2]);
      add(i + 3, lane[3]);
    }
    for (; i < rows; ++i) add(i, lane[0]);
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
  if (lanes == 1) return sum;
  for (std::size_t k = 0; k < size; ++k) {
    counts[k] = lane[0][k] + lane[1][k] + lane[2][k] + lane[3][k];
  }
  return sum;
}

// Which parts to gather in the counting pass: those where the middle ranks of an evenly spaced
// sample of the rows lie, widened by several times the spread that such a sample's middle has,
// so that the middle ranks of the whole column almost always lie in them too. None (false) for a
// column short enough that a second pass over it finds it in the cache, where that pass costs
// less than the sample and the gathering, or where those parts would hold too many values.
bool planMiddleGather(NumericColumnReader& reader, const EqualBins& bins, MiddleGather& gather) {
  constexpr std::uint64_t kLeastRows = std::uint64_t{1} << 21;
  constexpr std::size_t kSample = 16384;
  const std::uint64_t count = reader.size();
  if (count < kLeastRows || bins.size() - 1 > std::numeric_limits<std::uint32_t>::max()) {
    return false;
  }
  const std::uint64_t stride = count / kSample;
  std::vector<std::uint32_t> parts(kSample);
  for (std::size_t i = 0; i < kSample; ++i) {
    parts[i] = static_cast<std::uint32_t>(bins.of(reader.block(i * stride, 1)[0]));
  }
  // The sample's middle lies within half a square root of its size of the true middle's rank as
  // a rule; five times that, and a little, leaves it outside very rarely.
  constexpr std::size_t kMargin = 5 * 64 + 16;
  const auto lowRank = parts.begin() + (kSample / 2 - kMargin);
  const auto highRank = parts.begin() + (kSample / 2 + kMargin);
  std::nth_element(parts.begin(), lowRank, parts.end());
  const std::uint32_t firstPart = *lowRank;
  std::nth_element(lowRank, highRank, parts.end());
  const std::uint32_t lastPart = *highRank;
  std::size_t inside = 0;
  for (const std::uint32_t part : parts) inside += part >= firstPart && part <= lastPart;
  // The share of the sample in those parts, with room to spare, and never more than an eighth of
  // the rows: beyond that the values crowd, and the median's own refinement does better.
  const std::uint64_t expected = count / kSample * inside;
  const std::uint64_t capacity = expected + expected / 2 + 4096;
  if (capacity > count / 8) return false;
  gather.firstPart = firstPart;
  gather.lastPart = lastPart;
  gather.capacity = static_cast<std::size_t>(capacity);
  gather.values.resize(gather.capacity + kRunRows);
  return true;
}

// Into how many parts the counting pass cuts each bin, so that the median finds the few values it
// must compare among those of one narrow part instead of a whole bin: a power of two, and few
// enough parts that the four copies of the counts stay small.
std::size_t partsPerBin(std::size_t binCount, std::size_t groupCount) {
  constexpr std::size_t kMostParts = 1024;
  if (groupCount == 0) return 1;
  std::size_t parts = 16;
  while (parts > 1 &&
         (binCount > kMostParts / parts || binCount * parts > kMostParts / groupCount)) {
    parts /= 2;
  }
  return parts;
}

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
  MedianSelector(NumericColumnReader& reader, double min, double max)
      : reader_(reader), count_(reader.size()), low_(min), high_(max) {
    upperRank_ = count_ / 2;
    lowerRank_ = count_ % 2 == 1 ? upperRank_ : upperRank_ - 1;
  }

  double median(const EqualBins& bins, const std::vector<std::uint64_t>& binTotals,
                MiddleGather* gather) {
    narrow(bins, binTotals);
    if (gather != nullptr && gather->complete && lowerBin_ >= gather->firstPart &&
        upperBin_ <= gather->lastPart) {
      // Every value of the middle bins is among the gathered ones.
      if (low_ == high_) return equalMiddle();
      return selectAmong(gather->values.data(), gather->kept);
    }
    for (int level = 0; level < kMaxRefinements && low_ < high_ && tooMany(); ++level) {
      const std::uint64_t before = inside_;
      refine();
      if (inside_ == before) break;  // no finer bin split the values further
    }
    return low_ == high_ ? equalMiddle() : selectMiddle();
  }

 private:
  static constexpr int kMaxRefinements = 4;
  static constexpr std::size_t kFineBins = 1024;

  // Gathering and selecting costs several times a pass that only counts; it pays to split
  // further while the values between low_ and high_ are a large share of all.
  bool tooMany() const { return inside_ > 4096 && inside_ > count_ / 4; }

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
    const EqualBins fine(low_, high_, kFineBins);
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

  // Appends to kept[n...] the ones of `rows` values that lie from low_ to high_, and returns the
  // new count. Every value is written at the end and kept only when it lies inside: no branch on
  // a test that about half the values pass in no predictable order; four values are tested at
  // once, and groups of four of which none lies inside (most, as a rule) are passed over. Writes
  // up to `rows` places past the values kept.
  std::size_t keepInside(const double* values, std::size_t rows, double* kept,
                         std::size_t n) const {
    const double low = low_;
    const double high = high_;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128d lows = _mm_set1_pd(low);
    const __m128d highs = _mm_set1_pd(high);
    for (; i + 4 <= rows; i += 4) {
      const __m128d a = _mm_loadu_pd(values + i);
      const __m128d b = _mm_loadu_pd(values + i + 2);
      const __m128d inA = _mm_and_pd(_mm_cmple_pd(lows, a), _mm_cmple_pd(a, highs));
      const __m128d inB = _mm_and_pd(_mm_cmple_pd(lows, b), _mm_cmple_pd(b, highs));
      const int inside = _mm_movemask_pd(inA) | (_mm_movemask_pd(inB) << 2);
      if (inside == 0) continue;
      for (std::size_t j = 0; j < 4; ++j) {
        kept[n] = values[i + j];
        n += static_cast<std::size_t>((inside >> j) & 1);
      }
    }
#endif
    for (; i < rows; ++i) {
      const double v = values[i];
      kept[n] = v;
      n += static_cast<std::size_t>((low <= v) & (v <= high));
    }
    return n;
  }

  double selectMiddle() {
    // A block's room more than the values inside, for the values written past the last one kept.
    std::vector<double> middle(inside_ + NumericColumnReader::kBlockRows);
    std::size_t keptCount = 0;
    reader_.forEachBlock([&](const double* values, std::size_t rows, std::uint64_t) {
      // Never more than the values inside, whatever the counts said.
      keptCount = std::min<std::size_t>(keepInside(values, rows, middle.data(), keptCount),
                                        inside_);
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
      keptCount = std::min<std::size_t>(keepInside(values + first, rows, middle.data(), keptCount),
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

// Turns one group's counts into bin values by the layer's value mode; n is the number of values
// of the whole layer, over all groups.
void applyValueMode(HistogramValueMode mode, const std::uint64_t* counts,
                    const std::vector<double>& edges, double n, const std::string& layerPath,
                    std::vector<double>& binValues) {
  double running = 0;
  for (std::size_t k = 0; k < binValues.size(); ++k) {
    const double count = static_cast<double>(counts[k]);
    double value = count;
    switch (mode) {
      case HistogramValueMode::Count:
        break;
      case HistogramValueMode::Normalized:
        value = count / n;
        break;
      case HistogramValueMode::Density: {
        const double width = edges[k + 1] - edges[k];
        if (!(width > 0)) {
          failResolveAt("histogram density requires positive bin widths", layerPath);
        }
        value = count / (width * n);
        break;
      }
      case HistogramValueMode::CumulativeCount:
        running += count;
        value = running;
        break;
      case HistogramValueMode::CumulativeNormalized:
        running += count / n;
        value = running;
        break;
    }
    binValues[k] = value;
  }
}

}  // namespace

void checkHistogramColorMapping(const ColorMappingSpec& mapping, const std::string& layerPath) {
  const std::string type = normalizeToken(mapping.type);
  if (!type.empty() && type != "bins") {
    failResolveAt("histogram color mapping type must be 'bins'",
                  layerPath + ".mapping.color.colorMapping-histogram.type");
  }
  if (mapping.categories.size() > mapping.values.size()) {
    failResolveAt("histogram color bins categories exceed values",
                  layerPath + ".mapping.color.colorMapping-histogram");
  }
}

HistogramBins precomputeHistogram(const HistogramLayerSpec& layer,
                                  const HistogramBinding& binding, const BoundDataset& dataset,
                                  const std::string& layerPath, ColumnFacts* facts) {
  // The axis-domain step checks these two before it calls; a direct caller gets the same texts
  // instead of a read past the columns or a division by a zero bin count.
  if (binding.data >= dataset.columns.size()) {
    failResolveAt("histogram data field index out of range", layerPath);
  }
  const std::size_t binCount = layer.config.binCount;
  if (binCount == 0) {
    failResolveAt("histogram binCount must be > 0", layerPath + ".config.binCount");
  }

  const std::string dataPath = layerPath + ".mapping.data.field";
  const DataView& column = dataset.columns[binding.data];
  NumericColumnReader values(column, dataPath);

  HistogramBins bins;
  bins.edges.assign(binCount + 1, 0.0);
  const std::uint64_t valueCount = values.size();
  if (valueCount == 0) return bins;

  // What the bins need first: every value finite, and the smallest and largest value compared in
  // row order as numericRange compares them. Another stage of the request may have read the
  // column already; otherwise this is the pass that finds a value that is not finite.
  double min = 0;
  double max = 0;
  if (const ColumnRange* known = facts == nullptr ? nullptr : facts->range(column)) {
    min = known->min;
    max = known->max;
  } else {
    readNumericRange(values, min, max);
    if (facts != nullptr) facts->recordRange(column, ColumnRange{min, max});
  }
  const double n = static_cast<double>(valueCount);
  bins.hasStats = true;

  double lo = min;
  double hi = max;
  if (lo == hi) {
    const double half = std::max(1.0, std::abs(lo)) * 0.5;
    lo = lo - half;
    hi = hi + half;
  }
  const double binCountValue = static_cast<double>(binCount);
  for (std::size_t k = 0; k <= binCount; ++k) {
    bins.edges[k] = (static_cast<double>(k) / binCountValue) * (hi - lo) + lo;
  }

  std::vector<std::int32_t> rowCategory;
  if (binding.color) {
    if (*binding.color >= dataset.columns.size()) {
      failResolveAt("histogram color field index out of range", layerPath);
    }
    const ColorMappingSpec& mapping = layer.mapping.colorMapping;
    checkHistogramColorMapping(mapping, layerPath);
    rowCategory = mapBinCategories(dataset.columns[*binding.color], mapping.categories,
                                   layerPath + ".mapping.color.colorMapping-histogram");
    if (rowCategory.size() != valueCount) {
      failResolveAt("histogram color field size mismatch", layerPath);
    }
    bins.groups.reserve(mapping.categories.size());
    for (std::size_t k = 0; k < mapping.categories.size(); ++k) {
      bins.groups.push_back({static_cast<std::int32_t>(k), std::vector<double>(binCount, 0.0)});
    }
  } else {
    bins.groups.push_back({-1, std::vector<double>(binCount, 0.0)});
  }

  // Counts of every group side by side, each bin cut into parts: group g's part p at
  // g * parts * binCount + p. The sum of the values comes from the same pass, in row order.
  // The mean and the median are only drawn as lines: a layer that shows neither needs no sum, no
  // finer parts and no gathered values.
  const bool wantMean = layer.stats.showMeanLine;
  const bool wantMedian = layer.stats.showMedianLine;
  const std::size_t groupCount = bins.groups.size();
  const std::size_t parts = wantMedian ? partsPerBin(binCount, groupCount) : 1;
  const EqualBins partBins(lo, hi, binCount, parts);
  const std::size_t partCount = binCount * parts;
  std::vector<std::uint64_t> partCounts(groupCount * partCount, 0);
  const std::int32_t* rowGroup = rowCategory.empty() ? nullptr : rowCategory.data();
  MiddleGather gather;
  const bool gathering = wantMedian && planMiddleGather(values, partBins, gather);
  if (gathering) {
    const double sum = wantMean ? countBins<true, true>(values, partBins, rowGroup, partCounts, &gather)
                                : countBins<false, true>(values, partBins, rowGroup, partCounts, &gather);
    if (wantMean) bins.mean = sum / n;
  } else if (wantMean) {
    bins.mean = countBins<true, false>(values, partBins, rowGroup, partCounts, nullptr) / n;
  } else {
    countBins<false, false>(values, partBins, rowGroup, partCounts, nullptr);
  }

  std::vector<std::uint64_t> counts(groupCount * binCount, 0);
  for (std::size_t g = 0; g < groupCount; ++g) {
    for (std::size_t k = 0; k < binCount; ++k) {
      const std::uint64_t* part = partCounts.data() + g * partCount + k * parts;
      std::uint64_t count = 0;
      for (std::size_t p = 0; p < parts; ++p) count += part[p];
      counts[g * binCount + k] = count;
    }
  }

  for (std::size_t g = 0; g < bins.groups.size(); ++g) {
    HistogramGroup& group = bins.groups[g];
    applyValueMode(layer.config.valueMode, counts.data() + g * binCount, bins.edges, n, layerPath,
                   group.binValues);
    for (const double value : group.binValues) bins.maxBinValue = std::max(bins.maxBinValue, value);
  }

  // The median needs the values per bin over all groups. It cannot fail, so taking it last
  // changes no fault's order.
  if (!wantMedian) return bins;
  std::vector<std::uint64_t> partTotals(partCounts.begin(),
                                        partCounts.begin() + static_cast<std::ptrdiff_t>(partCount));
  for (std::size_t g = 1; g < groupCount; ++g) {
    for (std::size_t p = 0; p < partCount; ++p) partTotals[p] += partCounts[g * partCount + p];
  }
  bins.median =
      MedianSelector(values, min, max).median(partBins, partTotals, gathering ? &gather : nullptr);
  return bins;
}

}  // namespace quorvane
