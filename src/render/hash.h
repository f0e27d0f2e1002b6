#pragma once

#include <cstdint>

namespace quorvane {

// The one hash-combining step of the program (column keys, font keys, glyph keys), in wrap-around
// 64-bit arithmetic.
constexpr std::uint64_t hashCombine(std::uint64_t seed, std::uint64_t v) {
  return seed ^ (v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace quorvane
