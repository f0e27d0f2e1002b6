#include "resolve/equal_bins.h"

#include <cstring>
#include <limits>

#include "common/lanes.h"

namespace quorvane {
namespace {

using Rule = EqualBins::Rule;

// The rule's numbers in every lane.
template <typename F>
struct RuleLanes {
  explicit QUORVANE_ALWAYS_INLINE RuleLanes(const Rule& rule)
      : lo(F::splat(rule.lo)), hi(F::splat(rule.hi)), span(F::splat(rule.span)),
        binCount(F::splat(rule.binCount)), parts(F::splat(rule.parts)), last(F::splat(rule.last)),
        zero(F::splat(0.0)) {}

  F lo, hi, span, binCount, parts, last, zero;
};

// The bin rule, the one place it is written: the bin (or part) of each lane's value as a double
// that truncates to it. Selects between doubles, so that only the one chosen is converted and
// several values go through the same steps at once. Where v > lo the position b is positive, so
// truncating it is its floor; a b that rounds up to the bin count (v just below hi) takes the
// last bin, as hi itself does.
template <typename F>
QUORVANE_ALWAYS_INLINE F binOf(const F& v, const RuleLanes<F>& r) {
  const F b = (v - r.lo) / r.span * r.binCount;
  F bin = lanes::select(b < r.binCount, b * r.parts, r.last);
  bin = lanes::select(v >= r.hi, r.last, bin);
  return lanes::select(v <= r.lo, r.zero, bin);
}

// The bins of rows `first` on, F::kLanes at a time while as many are left; returns the first row
// not binned.
template <typename F>
QUORVANE_ALWAYS_INLINE std::size_t binRows(const Rule& rule, const double* values,
                                           std::size_t first, std::size_t rows,
                                           std::uint32_t* out) {
  std::size_t i = first;
  if (i + F::kLanes > rows) return i;
  const RuleLanes<F> r(rule);
  for (; i + F::kLanes <= rows; i += F::kLanes) {
    lanes::storeTruncated(binOf(F::load(values + i), r), out + i);
  }
  return i;
}

// An instance: its widest lanes first, then narrower ones for the rows left over.
template <typename... Lanes>
QUORVANE_ALWAYS_INLINE void binAll(const Rule& rule, const double* values, std::size_t rows,
                                   std::uint32_t* out) {
  std::size_t i = 0;
  ((i = binRows<Lanes>(rule, values, i, rows, out)), ...);
}

void binScalar(const Rule& rule, const double* values, std::size_t rows, std::uint32_t* out) {
  binAll<lanes::F64x1>(rule, values, rows, out);
}

void bin128(const Rule& rule, const double* values, std::size_t rows, std::uint32_t* out) {
  binAll<lanes::F64x2, lanes::F64x1>(rule, values, rows, out);
}

#if defined(QUORVANE_VECTORS_256)
// A division of four values costs here what one of two costs in 128-bit vectors.
QUORVANE_TARGET_256 void bin256(const Rule& rule, const double* values, std::size_t rows,
                                std::uint32_t* out) {
  binAll<lanes::F64x4, lanes::F64x2, lanes::F64x1>(rule, values, rows, out);
}
#endif

std::size_t binOfValue(const Rule& rule, double v) {
  return static_cast<std::size_t>(binOf(lanes::F64x1{v}, RuleLanes<lanes::F64x1>(rule)).v);
}

// A bin count beyond the int32 range, which the lanes' conversion does not reach.
void binValueByValue(const Rule& rule, const double* values, std::size_t rows,
                     std::uint32_t* out) {
  for (std::size_t i = 0; i < rows; ++i) {
    out[i] = static_cast<std::uint32_t>(binOfValue(rule, values[i]));
  }
}

// The doubles as unsigned integers in the order of their values (-0 just below 0).
std::uint64_t orderKey(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return (bits >> 63) != 0 ? ~bits : bits | (1ull << 63);
}

double fromOrderKey(std::uint64_t key) {
  const std::uint64_t bits = (key >> 63) != 0 ? key & ~(1ull << 63) : ~key;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

}  // namespace

EqualBins::EqualBins(double lo, double hi, std::size_t binCount, std::size_t parts,
                     VectorWidth width)
    : rule_{lo, hi, hi - lo, static_cast<double>(binCount), static_cast<double>(parts),
            static_cast<double>(binCount * parts - 1)},
      lastBin_(binCount * parts - 1), width_(width),
      ofBlock_(lanes::instanceFor(width, &binScalar, &bin128, QUORVANE_INSTANCE_256(bin256))) {
  if (lastBin_ > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    ofBlock_ = &binValueByValue;
  }
}

std::size_t EqualBins::of(double v) const { return binOfValue(rule_, v); }

double EqualBins::firstValueFrom(std::size_t bin, double from, double to) const {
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

}  // namespace quorvane
