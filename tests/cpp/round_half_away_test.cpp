/*
 * Checks that roundHalfAway agrees with std::round bit for bit. The inputs are edge values, the
 * halves and quarters around each power of two and their float neighbours, and 800000 random
 * floats, and any NaN may match any NaN. It also checks roundHalfAwayToInt. Below 2^23 in
 * magnitude it must give the same whole number. At or above that, NaN included, it gives plus or
 * minus 2^30 by the sign bit.
 */
#include "render/round_half_away.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "test_support.h"

namespace quorvane {
namespace {

TEST(RoundHalfAway, IsStdRoundOnEveryKindOfFloat) {
  // Halves and their neighbours at every magnitude up to 2^24, -0, the largest values, the
  // smallest subnormals, infinities and NaN, then random bit patterns.
  std::vector<float> values = {0.0f, -0.0f, 0.5f, -0.5f, 0.49999997f, -0.49999997f, 1.5f, -2.5f,
                               8388607.5f, -8388607.5f, 8388608.0f, 16777215.0f, 16777216.0f,
                               std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                               std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::min(),
                               std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN()};
  // Doubling from 1 runs past 2^24. So the halves cover every exponent where a float still has a
  // fraction, plus a few where it has none.
  for (float base = 1.0f; base < 2.0e7f; base *= 2) {
    for (const float half : {base + 0.5f, base - 0.5f, base * 1.5f, base + 0.25f}) {
      for (const float v : {half, std::nextafter(half, 0.0f), std::nextafter(half, 1e30f)}) {
        values.push_back(v);
        values.push_back(-v);
      }
    }
  }
  // A fixed seed gives the same random values on every run, so a failure repeats.
  std::mt19937 rng(7);
  for (int i = 0; i < 400000; ++i) {
    const auto bits = static_cast<std::uint32_t>(rng());
    values.push_back(std::bit_cast<float>(bits));
    // Many more below 2^24, where the rounding has work to do.
    values.push_back(std::bit_cast<float>((bits & 0x80FFFFFFu) | (0x30000000u + (bits & 0x0F000000u))));
  }
  for (const float v : values) {
    const float want = std::round(v);
    const float got = roundHalfAway(v);
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got)) << v;
    } else {
      // Comparing bits rather than values tells -0 from +0. std::round(-0.49999997f) is -0, and a
      // result of +0 would fail here.
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want)) << v;
    }
    const std::int32_t whole = roundHalfAwayToInt(v);
    // 8388608 is 2^23. From there up, every float is already a whole number.
    if (std::fabs(v) < 8388608.0f) {
      ASSERT_EQ(whole, static_cast<std::int32_t>(want)) << v;
    } else {
      ASSERT_EQ(whole, std::signbit(v) ? -(1 << 30) : (1 << 30)) << v;
    }
  }
}

}  // namespace
}  // namespace quorvane
