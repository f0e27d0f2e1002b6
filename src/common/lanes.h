#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "common/vector_width.h"

// Small lane types for the fast paths that have several vector instances: one, two or four
// doubles with one interface, so that a rule is written once as a template over the lane type and
// compiled once per width (see common/vector_width.h). Included only by the files that hold such
// instances.
//
// Every operation of a lane is the scalar operation on that lane: + - * / round as the scalar
// operators do (the build never contracts them into fused operations), a comparison is the
// scalar comparison, NaNs included, and select, min and max pick whole values. A rule written
// with them therefore gives the same bits in every lane type as the plain scalar code that it
// mirrors.
//
// F64x2 and F64x4 are GCC vector extensions (also understood by clang), not intrinsics: they
// compile in any function, and inside a function marked QUORVANE_TARGET_256 they become 256-bit
// instructions. Their functions are always inlined and take their operands by reference, so that
// no function of this header passes a 32-byte vector by value outside such a function (which
// GCC's -Wpsabi would point out).

#define QUORVANE_ALWAYS_INLINE inline __attribute__((always_inline))

// The 256-bit instance `f` of a path, for instanceFor: null in a build without such instances,
// where `f` is not compiled.
#if defined(QUORVANE_VECTORS_256)
#define QUORVANE_INSTANCE_256(f) (&(f))
#else
#define QUORVANE_INSTANCE_256(f) nullptr
#endif

namespace quorvane::lanes {

// Of the three instances of a path, the one that runs for `width`. A build without 256-bit
// instances runs its 128-bit one for Bits256 (the tests skip that width there).
template <typename Instance>
Instance instanceFor(VectorWidth width, Instance scalar, Instance bits128,
                     std::type_identity_t<Instance> bits256) {
  switch (width) {
    case VectorWidth::Scalar:
      return scalar;
    case VectorWidth::Bits256:
      return bits256 != nullptr ? bits256 : bits128;
    case VectorWidth::Bits128:
      break;
  }
  return bits128;
}

// One double: the scalar instance, written exactly as the plain code.
struct M64x1 {
  bool on;
};

// How many of the masks counted held, lane by lane: a flag that a loop raises. Counting rather
// than or-ing the masks keeps GCC from making the vector forms into per-lane selects.
struct T64x1 {
  std::uint64_t n = 0;
};

struct F64x1 {
  static constexpr std::size_t kLanes = 1;
  using Mask = M64x1;
  using Tally = T64x1;
  double v;

  static QUORVANE_ALWAYS_INLINE F64x1 load(const double* p) { return {*p}; }
  static QUORVANE_ALWAYS_INLINE F64x1 splat(double d) { return {d}; }
  QUORVANE_ALWAYS_INLINE void store(double* p) const { *p = v; }
};

QUORVANE_ALWAYS_INLINE F64x1 operator+(const F64x1& a, const F64x1& b) { return {a.v + b.v}; }
QUORVANE_ALWAYS_INLINE F64x1 operator-(const F64x1& a, const F64x1& b) { return {a.v - b.v}; }
QUORVANE_ALWAYS_INLINE F64x1 operator*(const F64x1& a, const F64x1& b) { return {a.v * b.v}; }
QUORVANE_ALWAYS_INLINE F64x1 operator/(const F64x1& a, const F64x1& b) { return {a.v / b.v}; }
QUORVANE_ALWAYS_INLINE M64x1 operator<(const F64x1& a, const F64x1& b) { return {a.v < b.v}; }
QUORVANE_ALWAYS_INLINE M64x1 operator<=(const F64x1& a, const F64x1& b) { return {a.v <= b.v}; }
QUORVANE_ALWAYS_INLINE M64x1 operator>(const F64x1& a, const F64x1& b) { return {a.v > b.v}; }
QUORVANE_ALWAYS_INLINE M64x1 operator>=(const F64x1& a, const F64x1& b) { return {a.v >= b.v}; }
// Both sides evaluated, without a branch, as the vector masks combine.
QUORVANE_ALWAYS_INLINE M64x1 operator&(const M64x1& a, const M64x1& b) {
  return {static_cast<bool>(a.on & b.on)};
}
QUORVANE_ALWAYS_INLINE M64x1 operator|(const M64x1& a, const M64x1& b) {
  return {static_cast<bool>(a.on | b.on)};
}

QUORVANE_ALWAYS_INLINE bool any(const M64x1& m) { return m.on; }

QUORVANE_ALWAYS_INLINE void count(T64x1& t, const M64x1& m) { t.n += m.on; }
QUORVANE_ALWAYS_INLINE bool any(const T64x1& t) { return t.n != 0; }
// The lanes that are NaN.
QUORVANE_ALWAYS_INLINE M64x1 isNaN(const F64x1& a) { return {a.v != a.v}; }
// a where `m` holds, else b.
QUORVANE_ALWAYS_INLINE F64x1 select(const M64x1& m, const F64x1& a, const F64x1& b) {
  return m.on ? a : b;
}
// a < b ? a : b and a > b ? a : b, lane by lane: b stands unless a lies strictly beyond it (so a
// NaN a never replaces b, and of -0 and 0 the second operand stands).
QUORVANE_ALWAYS_INLINE F64x1 min(const F64x1& a, const F64x1& b) { return a.v < b.v ? a : b; }
QUORVANE_ALWAYS_INLINE F64x1 max(const F64x1& a, const F64x1& b) { return a.v > b.v ? a : b; }
// Each lane truncated toward zero to an int32, which it must fit, stored as that int32's bits.
QUORVANE_ALWAYS_INLINE void storeTruncated(const F64x1& a, std::uint32_t* out) {
  *out = static_cast<std::uint32_t>(static_cast<std::int32_t>(a.v));
}

// Two or four doubles in one vector; a mask has every bit of a lane set where it holds.
template <std::size_t N>
struct VectorsOf;
template <>
struct VectorsOf<2> {
  typedef double Values __attribute__((vector_size(16)));
  typedef long long Bits __attribute__((vector_size(16)));
  typedef std::int32_t Int32s __attribute__((vector_size(8)));
};
template <>
struct VectorsOf<4> {
  typedef double Values __attribute__((vector_size(32)));
  typedef long long Bits __attribute__((vector_size(32)));
  typedef std::int32_t Int32s __attribute__((vector_size(16)));
};

template <std::size_t N>
struct M64xN {
  typename VectorsOf<N>::Bits m;
};

// A mask counts as -1 in the lanes where it holds.
template <std::size_t N>
struct T64xN {
  typename VectorsOf<N>::Bits n{};
};

template <std::size_t N>
struct F64xN {
  static constexpr std::size_t kLanes = N;
  using Mask = M64xN<N>;
  using Tally = T64xN<N>;
  using Values = typename VectorsOf<N>::Values;
  using Int32s = typename VectorsOf<N>::Int32s;
  Values v;

  static QUORVANE_ALWAYS_INLINE F64xN load(const double* p) {
    F64xN r;
    std::memcpy(&r.v, p, sizeof r.v);
    return r;
  }
  // One element per lane in the initialiser: writing it as F{} + d would make -0 into 0.
  static QUORVANE_ALWAYS_INLINE F64xN splat(double d) {
    F64xN r;
    if constexpr (N == 2) {
      r.v = Values{d, d};
    } else {
      r.v = Values{d, d, d, d};
    }
    return r;
  }
  QUORVANE_ALWAYS_INLINE void store(double* p) const { std::memcpy(p, &v, sizeof v); }
};

using F64x2 = F64xN<2>;
using F64x4 = F64xN<4>;

// Each operator names its result type, so that a comparison's lanes are the mask's integers
// (all bits set or none) before they are combined.
#define QUORVANE_LANE_OPERATOR(op, Result, field)                                         \
  template <std::size_t N>                                                                \
  QUORVANE_ALWAYS_INLINE Result<N> operator op(const F64xN<N>& a, const F64xN<N>& b) {    \
    Result<N> r;                                                                          \
    r.field = a.v op b.v;                                                                 \
    return r;                                                                             \
  }
QUORVANE_LANE_OPERATOR(+, F64xN, v)
QUORVANE_LANE_OPERATOR(-, F64xN, v)
QUORVANE_LANE_OPERATOR(*, F64xN, v)
QUORVANE_LANE_OPERATOR(/, F64xN, v)
QUORVANE_LANE_OPERATOR(<, M64xN, m)
QUORVANE_LANE_OPERATOR(<=, M64xN, m)
QUORVANE_LANE_OPERATOR(>, M64xN, m)
QUORVANE_LANE_OPERATOR(>=, M64xN, m)
#undef QUORVANE_LANE_OPERATOR

template <std::size_t N>
QUORVANE_ALWAYS_INLINE M64xN<N> operator&(const M64xN<N>& a, const M64xN<N>& b) {
  M64xN<N> r;
  r.m = a.m & b.m;
  return r;
}
template <std::size_t N>
QUORVANE_ALWAYS_INLINE M64xN<N> operator|(const M64xN<N>& a, const M64xN<N>& b) {
  M64xN<N> r;
  r.m = a.m | b.m;
  return r;
}

// Whether a bit of any lane is set.
template <std::size_t N>
QUORVANE_ALWAYS_INLINE bool anyBitSet(const typename VectorsOf<N>::Bits& bits) {
  long long all = bits[0];
  for (std::size_t j = 1; j < N; ++j) all |= bits[j];
  return all != 0;
}
template <std::size_t N>
QUORVANE_ALWAYS_INLINE bool any(const M64xN<N>& m) {
  return anyBitSet<N>(m.m);
}
template <std::size_t N>
QUORVANE_ALWAYS_INLINE void count(T64xN<N>& t, const M64xN<N>& m) {
  t.n -= m.m;
}
template <std::size_t N>
QUORVANE_ALWAYS_INLINE bool any(const T64xN<N>& t) {
  return anyBitSet<N>(t.n);
}
template <std::size_t N>
QUORVANE_ALWAYS_INLINE M64xN<N> isNaN(const F64xN<N>& a) {
  M64xN<N> r;
  r.m = a.v != a.v;
  return r;
}
// The vector form of the scalar m ? a : b, lane by lane.
template <std::size_t N>
QUORVANE_ALWAYS_INLINE F64xN<N> select(const M64xN<N>& m, const F64xN<N>& a, const F64xN<N>& b) {
  F64xN<N> r;
  r.v = m.m ? a.v : b.v;
  return r;
}
template <std::size_t N>
QUORVANE_ALWAYS_INLINE F64xN<N> min(const F64xN<N>& a, const F64xN<N>& b) {
  return select(a < b, a, b);
}
template <std::size_t N>
QUORVANE_ALWAYS_INLINE F64xN<N> max(const F64xN<N>& a, const F64xN<N>& b) {
  return select(a > b, a, b);
}
template <std::size_t N>
QUORVANE_ALWAYS_INLINE void storeTruncated(const F64xN<N>& a, std::uint32_t* out) {
  const typename F64xN<N>::Int32s truncated =
      __builtin_convertvector(a.v, typename F64xN<N>::Int32s);
  std::memcpy(out, &truncated, sizeof truncated);
}

}  // namespace quorvane::lanes
