#pragma once

// Rounding to whole numbers with halves away from zero, the rounding of every marker centre.

#include <bit>
#include <cstdint>

namespace quorvane {

// std::round of a float, halves away from zero, without the library call. Below 2^23 the
// truncation through an integer and the remainder are exact, so the remainder decides the step up
// exactly; the sign bit is put back afterwards, which keeps -0 and the -0 of a small negative
// value. A magnitude of 2^23 or more is already whole, and infinities and NaN come back as they
// are, as std::round returns them. Every choice is made on the bits, not by comparing floats, so
// that loops over many coordinates vectorise (a float comparison may trap, and the compiler keeps
// a branch for it).
struct HalfAwayParts {
  std::uint32_t bits;      // of the value
  std::uint32_t small;     // all ones when its magnitude is below 2^23
  std::int32_t magnitude;  // the rounded magnitude where small, else 0
};

inline HalfAwayParts roundHalfAwayParts(float v) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
  const std::uint32_t magnitudeBits = bits & 0x7FFFFFFFu;
  const std::uint32_t small = 0u - static_cast<std::uint32_t>(magnitudeBits < 0x4B000000u);
  const float m = std::bit_cast<float>(magnitudeBits & small);
  const std::int32_t whole = static_cast<std::int32_t>(m);
  // The remainder lies in [0, 1), where the order of the bits is the order of the values.
  const float remainder = m - static_cast<float>(whole);
  const std::int32_t up = std::bit_cast<std::uint32_t>(remainder) >= 0x3F000000u ? 1 : 0;
  return {bits, small, whole + up};
}

inline float roundHalfAway(float v) {
  const HalfAwayParts parts = roundHalfAwayParts(v);
  const std::uint32_t rounded =
      std::bit_cast<std::uint32_t>(static_cast<float>(parts.magnitude)) | (parts.bits & 0x80000000u);
  return std::bit_cast<float>((rounded & parts.small) | (parts.bits & ~parts.small));
}

// The same rounding as a whole number, for a value of magnitude below 2^23; any other value
// (infinities and NaN too) gives 2^30 with the value's sign bit, which lies beyond every
// coordinate that a caller compares it with.
inline std::int32_t roundHalfAwayToInt(float v) {
  const HalfAwayParts parts = roundHalfAwayParts(v);
  const std::int32_t negative = static_cast<std::int32_t>(parts.bits) >> 31;  // 0 or all ones
  const std::int32_t magnitude =
      static_cast<std::int32_t>((static_cast<std::uint32_t>(parts.magnitude) & parts.small) |
                                (0x40000000u & ~parts.small));
  return (magnitude ^ negative) - negative;
}

}  // namespace quorvane
