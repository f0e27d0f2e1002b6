/*
 * Checks jitterOffset against worked values for given rows, seeds and amounts, then sweeps 20000
 * rows to show that offsets fill the range from minus half the amount to plus half and never leave
 * it.
 */
#include "resolve/jitter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "scatter_fixtures.h"
#include "test_support.h"

namespace quorvane {
namespace {


TEST(JitterOffsetTest, WorkedOffsets) {
  struct Case {
    std::uint32_t row;
    std::uint32_t seed;
    float amount;
    float expected;
  };
  // A negative amount mirrors the offset: at row 0 amount -10 gives +4.1531 where amount 10 gives
  // -4.1531.
  const Case cases[] = {
      {0, kJitterSeedX, 10, -4.1531f},
      {1, kJitterSeedX, 10, -1.0717f},
      {2, kJitterSeedX, 10, 1.3084f},
      {0, kJitterSeedY, 10, -4.2160f},
      {1, kJitterSeedY, 10, -4.6121f},
      {0, kJitterSeedX, 3, -1.24594f},
      {0, kJitterSeedX, -10, 4.1531f},
      // Rows whose products wrap around 32 bits.
      {100000000, kJitterSeedX, 10, 0.56243f},
      {100000000, kJitterSeedY, 10, 2.96071f},
      {0xFFFFFFFFu, kJitterSeedX, 10, -2.75681f},
      {0xFFFFFFFFu, kJitterSeedY, 10, 3.91412f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(jitterOffset(c.row, c.seed, c.amount), c.expected, 5e-5)
        << "row " << c.row << " seed " << c.seed << " amount " << c.amount;
  }
  // A zero amount of either sign gives an offset equal to zero; -0.0f compares equal to 0.0f, so
  // the two zeros are not told apart here.
  EXPECT_EQ(jitterOffset(7, kJitterSeedX, 0.0f), 0.0f);
  EXPECT_EQ(jitterOffset(7, kJitterSeedY, -0.0f), 0.0f);
}

TEST(JitterOffsetTest, OffsetsSpreadOverTheWholeAmountAndNoFurther) {
  float lowest = 0;
  float highest = 0;
  for (std::uint32_t row = 0; row < 20000; ++row) {
    const float offset = jitterOffset(row, kJitterSeedX, 10);
    // With amount 10 every offset must stay within 5, half the amount.
    ASSERT_LE(std::abs(offset), 5.0f) << "row " << row;
    lowest = std::min(lowest, offset);
    highest = std::max(highest, offset);
  }
  // Both ends are reached to within 0.01, so the spread is not narrower than the amount.
  EXPECT_LT(lowest, -4.99f);
  EXPECT_GT(highest, 4.99f);
}

}  // namespace
}  // namespace quorvane
