#pragma once

// The vector instances of the render stage's fast paths (glyph blending, the Adler-32 of the PNG
// stream). Each has a scalar instance and a 128-bit one written with SSE2 integer intrinsics,
// which every x86-64 processor has; none has a 256-bit instance. A build for a target without
// SSE2 has the scalar instances only, and its dispatched paths run those.

#include <string_view>

#include "common/vector_width.h"

#if defined(__SSE2__)
// Defined where this build compiles the render stage's 128-bit instances.
#define QUORVANE_RENDER_VECTORS_128 1
#endif

namespace quorvane {

// Whether this build has the render stage's instances of `width` and this processor runs them.
inline bool renderVectorWidthRuns(VectorWidth width) {
  switch (width) {
    case VectorWidth::Scalar:
      return true;
    case VectorWidth::Bits128:
#if defined(QUORVANE_RENDER_VECTORS_128)
      return vectorWidthRuns(width);
#else
      return false;
#endif
    case VectorWidth::Bits256:
      return false;
  }
  return false;
}

// Why renderVectorWidthRuns(width) is false here, for a test that cannot run that instance.
inline std::string_view renderVectorWidthAbsence(VectorWidth width) {
  if (renderVectorWidthRuns(width)) return "";
  if (width == VectorWidth::Bits256) return "the render stage has no 256-bit instances";
  return "this target has no SSE2, in which the render stage's 128-bit instances are written";
}

// The instances that every dispatched path of the render stage runs: the widest that the module
// runs (widestVectorWidth), limited to the widest that the render stage has.
inline VectorWidth renderVectorWidth() {
  static const VectorWidth width =
      widestVectorWidth() != VectorWidth::Scalar && renderVectorWidthRuns(VectorWidth::Bits128)
          ? VectorWidth::Bits128
          : VectorWidth::Scalar;
  return width;
}

}  // namespace quorvane
