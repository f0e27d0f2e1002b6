#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Every hash of the program: the combining step of its keys, the hash of a text's bytes, and the
// slot of a hash in a table of 2^bits slots. Nothing that is drawn or returned depends on a hash;
// they only decide where a table keeps what it finds again.

namespace quorvane {

// The golden-ratio constants of multiplicative (Fibonacci) hashing: odd, and with their bits in no
// pattern, so that the top bits of a product depend on every bit of the key.
inline constexpr std::uint64_t kGoldenRatio64 = 0x9E3779B97F4A7C15ull;
inline constexpr std::uint32_t kGoldenRatio32 = 0x9E3779B1u;

// The one hash-combining step of the program's keys (column keys, font keys, glyph keys, marker
// groups), in wrap-around 64-bit arithmetic.
constexpr std::uint64_t hashCombine(std::uint64_t seed, std::uint64_t v) {
  return seed ^ (v + kGoldenRatio64 + (seed << 6) + (seed >> 2));
}

// The slot of a 32-bit key in a table of 2^bits slots (1 <= bits <= 32): the top bits of its
// product with the golden ratio, which spread neighbouring keys apart.
constexpr std::size_t fibonacciSlot(std::uint32_t key, int bits) {
  return static_cast<std::size_t>(static_cast<std::uint32_t>(key * kGoldenRatio32) >> (32 - bits));
}

// The slot of a 64-bit hash in a table of 2^bits slots (1 <= bits <= 63), by the product with an
// odd `multiplier`: a table that may try several multipliers until its keys fall apart.
constexpr std::size_t multiplicativeSlot(std::uint64_t hash, std::uint64_t multiplier, int bits) {
  return static_cast<std::size_t>((hash * multiplier) >> (64 - bits));
}

// Unaligned reads of the words of a text, in the processor's byte order.
inline std::uint64_t loadWord64(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

inline std::uint32_t loadWord32(const char* bytes) {
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// A hash of every byte of a text and of its length. Words of eight bytes are read where they
// lie, the last one overlapping the one before it; shorter texts are read in two overlapping
// halves or byte by byte, so no byte outside the text is ever read.
inline std::uint64_t hashText(std::string_view text) {
  const char* const bytes = text.data();
  const std::size_t size = text.size();
  const auto mix = [](std::uint64_t h, std::uint64_t word) {
    h = (h ^ word) * kGoldenRatio64;
    return h ^ (h >> 32);
  };
  std::uint64_t h = (static_cast<std::uint64_t>(size) + 1) * kGoldenRatio64;
  if (size >= 8) {
    for (std::size_t at = 0; at + 8 < size; at += 8) h = mix(h, loadWord64(bytes + at));
    h = mix(h, loadWord64(bytes + size - 8));
  } else if (size >= 4) {
    h = mix(h, (std::uint64_t{loadWord32(bytes)} << 32) | loadWord32(bytes + size - 4));
  } else if (size > 0) {
    const auto byte = [&](std::size_t at) {
      return std::uint64_t{static_cast<unsigned char>(bytes[at])};
    };
    h = mix(h, byte(0) | byte(size / 2) << 8 | byte(size - 1) << 16);
  }
  return h;
}

}  // namespace quorvane
