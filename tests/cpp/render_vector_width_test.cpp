#include "render/render_vector_width.h"

#include <string>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(RenderVectorWidth, TheDispatchedPathsRunTheWidestInstanceTheRenderStageHas) {
#if defined(QUORVANE_RENDER_VECTORS_128)
  EXPECT_TRUE(renderVectorWidthRuns(VectorWidth::Bits128));
  EXPECT_EQ(renderVectorWidth(), VectorWidth::Bits128);
#else
  EXPECT_FALSE(renderVectorWidthRuns(VectorWidth::Bits128));
  EXPECT_EQ(renderVectorWidth(), VectorWidth::Scalar);
#endif
  EXPECT_TRUE(renderVectorWidthRuns(VectorWidth::Scalar));
  // Whatever the processor and the module have, the render stage has no 256-bit instance.
  EXPECT_FALSE(renderVectorWidthRuns(VectorWidth::Bits256));
}

TEST(RenderVectorWidth, AnInstanceThatDoesNotRunSaysWhy) {
  EXPECT_EQ(renderVectorWidthAbsence(VectorWidth::Scalar), "");
  EXPECT_EQ(renderVectorWidthAbsence(VectorWidth::Bits256),
            "the render stage has no 256-bit instances");
#if defined(QUORVANE_RENDER_VECTORS_128)
  EXPECT_EQ(renderVectorWidthAbsence(VectorWidth::Bits128), "");
#else
  EXPECT_EQ(renderVectorWidthAbsence(VectorWidth::Bits128),
            "this target has no SSE2, in which the render stage's 128-bit instances are written");
#endif
}

}  // namespace
}  // namespace quorvane
