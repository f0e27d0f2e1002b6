#include "common/vector_width.h"

#include <gtest/gtest.h>

namespace quorvane::testing {
namespace {

// The build option decides what the dispatched paths may choose: the baseline build never picks
// its way into a 256-bit instance, and the default build on x86-64 compiles them, so that the
// processors that have them use them.
TEST(VectorWidth, TheWidestInstanceFollowsTheBuildAndTheProcessor) {
  EXPECT_TRUE(vectorWidthRuns(VectorWidth::Scalar));
  EXPECT_TRUE(vectorWidthRuns(VectorWidth::Bits128));
#if !QUORVANE_WIDE_VECTORS
  EXPECT_FALSE(vectorWidthRuns(VectorWidth::Bits256));
  EXPECT_EQ(widestVectorWidth(), VectorWidth::Bits128);
  EXPECT_EQ(vectorWidthAbsence(VectorWidth::Bits256),
            "this build leaves the 256-bit instances out (QUORVANE_WIDE_VECTORS=OFF)");
#elif defined(__x86_64__)
  const bool avx2 = __builtin_cpu_supports("avx2") != 0;
  EXPECT_EQ(vectorWidthRuns(VectorWidth::Bits256), avx2);
  EXPECT_EQ(widestVectorWidth(), avx2 ? VectorWidth::Bits256 : VectorWidth::Bits128);
#else
  EXPECT_EQ(widestVectorWidth(), VectorWidth::Bits128);
#endif
  for (const VectorWidth width : kVectorWidths) {
    EXPECT_EQ(vectorWidthAbsence(width).empty(), vectorWidthRuns(width)) << vectorWidthName(width);
  }
}

}  // namespace
}  // namespace quorvane::testing
