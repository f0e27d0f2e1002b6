#include "render/render_vector_width.h"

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

}  // namespace
}  // namespace quorvane
