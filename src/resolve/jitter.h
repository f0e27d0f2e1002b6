#pragma once

// The jitter of scatter rows: a fixed hash of the row index turned into an offset within half the
// spread on either side. The same row always gets the same offset, so a chart looks the same on
// every request. Unlike the hashes of common/hash.h, which only place keys in tables, this one
// decides where markers are drawn: none of its numbers may change. Inline, so that the
// placement's row loops take it in and vectorise it.

#include <cstdint>

namespace quorvane {

// Seeds of the row hash along x and along y, so that a row moves differently in the two directions.
inline constexpr std::uint32_t kJitterSeedX = 0xEFB43B70u;
inline constexpr std::uint32_t kJitterSeedY = 0x432B0C56u;

// The two odd multipliers of the row hash's mixing steps (xor-shift, multiply, twice), chosen so
// that every bit of the result depends on every bit of the row: neighbouring rows scatter apart.
inline constexpr std::uint32_t kJitterMix1 = 0x7FEB352Du;
inline constexpr std::uint32_t kJitterMix2 = 0x846CA68Bu;
// The largest of the 24-bit values the hash is cut to: dividing by it puts the smallest value at
// the spread's one end and the largest at the other, and 24 bits are exact in a float.
inline constexpr float kJitterUnitTop = 16777215.0f;

// The offset of row `row` for a spread `amount` (pixels) other than 0, without a test of the
// amount, so that a loop over the rows has no branch. All in wrap-around 32-bit arithmetic.
inline float jitterOffsetOf(std::uint32_t row, std::uint32_t seed, float amount) {
  // The row mixed as hashCombine mixes its seed (shifted up by 6 and down by 2 bits), in 32 bits
  // and with the jitter's seed in the golden ratio's place.
  std::uint32_t h = row ^ (seed + 64u * row + (row >> 2));
  h ^= h >> 16;
  h *= kJitterMix1;
  h ^= h >> 15;
  h *= kJitterMix2;
  const std::uint32_t u = (h & 0xFFFFFFu) ^ (h >> 16);  // below 2^24, exact as a float
  return (static_cast<float>(u) / kJitterUnitTop - 0.5f) * amount;
}

// The offset of row `row` for any spread: exactly 0 when the amount is 0 (either zero).
inline float jitterOffset(std::uint32_t row, std::uint32_t seed, float amount) {
  if (amount == 0.0f) return 0.0f;
  return jitterOffsetOf(row, seed, amount);
}

}  // namespace quorvane
