#pragma once

#include <cstdint>
#include <string_view>

// The one place that decides which vector instances of a fast path run. A path with several
// instances writes its rule once and compiles it for each width; it takes the width as an
// argument, so that the tests run every instance the processor has, whatever the module itself
// would choose there. Every instance gives the same bits as the others.
//
//   Scalar   one value at a time: every build, every processor.
//   Bits128  two doubles (four floats or ints) at a time: every build. On x86-64 these are the
//            baseline SSE2 instructions every such processor has; elsewhere the compiler maps the
//            lanes onto what the target has, pairs of scalars at worst.
//   Bits256  four doubles at a time, compiled with 256-bit instructions (AVX2) for x86-64 only,
//            and chosen only where the processor has them.
//
// Building with -DQUORVANE_WIDE_VECTORS=OFF leaves the 256-bit instances out, so that the module
// and the tests run what a processor without them runs.

#if !defined(QUORVANE_WIDE_VECTORS)
#define QUORVANE_WIDE_VECTORS 1
#endif

#if QUORVANE_WIDE_VECTORS && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Defined where this build compiles 256-bit instances; QUORVANE_TARGET_256 marks their functions.
#define QUORVANE_VECTORS_256 1
#define QUORVANE_TARGET_256 __attribute__((target("avx2")))
#endif

namespace quorvane {

enum class VectorWidth : std::uint8_t { Scalar, Bits128, Bits256 };

inline constexpr VectorWidth kVectorWidths[] = {VectorWidth::Scalar, VectorWidth::Bits128,
                                                VectorWidth::Bits256};

inline std::string_view vectorWidthName(VectorWidth width) {
  switch (width) {
    case VectorWidth::Scalar:
      return "scalar";
    case VectorWidth::Bits128:
      return "128-bit";
    case VectorWidth::Bits256:
      return "256-bit";
  }
  return "unknown";
}

// Whether this build has the instances of `width` and this processor runs them.
inline bool vectorWidthRuns(VectorWidth width) {
  switch (width) {
    case VectorWidth::Scalar:
    case VectorWidth::Bits128:
      return true;
    case VectorWidth::Bits256:
#if defined(QUORVANE_VECTORS_256)
      return __builtin_cpu_supports("avx2") != 0;
#else
      return false;
#endif
  }
  return false;
}

// Why vectorWidthRuns(width) is false here, for a test that cannot run that instance.
inline std::string_view vectorWidthAbsence(VectorWidth width) {
  if (vectorWidthRuns(width)) return "";
#if defined(QUORVANE_VECTORS_256)
  (void)width;
  return "this processor has no 256-bit vectors (AVX2)";
#elif defined(__x86_64__)
  (void)width;
  return "this build leaves the 256-bit instances out (QUORVANE_WIDE_VECTORS=OFF)";
#else
  (void)width;
  return "this build has 256-bit instances on x86-64 only";
#endif
}

// The widest instances that run in this process; what every dispatched path uses. Found once: the
// processor does not change under a running process.
inline VectorWidth widestVectorWidth() {
  static const VectorWidth widest =
      vectorWidthRuns(VectorWidth::Bits256) ? VectorWidth::Bits256 : VectorWidth::Bits128;
  return widest;
}

}  // namespace quorvane
