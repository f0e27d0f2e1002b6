#include "render/adler32.h"

#include <algorithm>

#include "render/render_vector_width.h"

#if defined(QUORVANE_RENDER_VECTORS_128)
#include <emmintrin.h>
#endif

namespace quorvane {
namespace {

constexpr std::uint32_t kModulus = 65521;
// The sums are reduced after this many bytes, the longest run after which they cannot have
// overflowed 32 bits (s2 grows by at most 255 x n x (n + 1) / 2 + (n + 1) x 65520). A multiple
// of 16, so that only the last run ends in a part of a block.
constexpr std::size_t kChunk = 5552;

// Over n blocks of B bytes that follow a checksum (s1, s2), s1 grows by the sum of their bytes
// and s2 by n x B x s1, by B x the sum of the block sums before each block, and by the bytes
// weighted B down to 1 within their block. The lanes below keep the three sums for B = 1 and
// B = 16; addBlocks, written once, puts them into the checksum.

struct ByteLanes {
  static constexpr std::size_t kBytes = 1;

  void add(const unsigned char* block) {
    before_ += sums_;
    sums_ += block[0];
  }
  std::uint64_t sums() const { return sums_; }
  std::uint64_t sumsBefore() const { return before_; }
  std::uint64_t weighted() const { return sums_; }  // weight 1 for the only byte

 private:
  std::uint32_t sums_ = 0;
  std::uint32_t before_ = 0;
};

#if defined(QUORVANE_RENDER_VECTORS_128)
struct SixteenByteLanes {
  static constexpr std::size_t kBytes = 16;

  void add(const unsigned char* block) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    before_ = _mm_add_epi32(before_, sums_);
    sums_ = _mm_add_epi32(sums_, _mm_sad_epu8(bytes, zero));
    const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), weightsLow_);
    const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), weightsHigh_);
    weighted_ = _mm_add_epi32(weighted_, _mm_add_epi32(low, high));
  }
  std::uint64_t sums() const { return total(sums_); }
  std::uint64_t sumsBefore() const { return total(before_); }
  std::uint64_t weighted() const { return total(weighted_); }

 private:
  static std::uint64_t total(__m128i v) {
    alignas(16) std::uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    return std::uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
  }

  const __m128i weightsLow_ = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i weightsHigh_ = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  __m128i sums_ = _mm_setzero_si128();
  __m128i before_ = _mm_setzero_si128();
  __m128i weighted_ = _mm_setzero_si128();
};
#endif

// The whole blocks of Lanes at the start of `size` bytes (at most kChunk) added to (s1, s2);
// returns how many bytes they hold.
template <typename Lanes>
std::size_t addBlocks(std::uint32_t& s1, std::uint32_t& s2, const unsigned char* data,
                      std::size_t size) {
  const std::size_t bytes = size - size % Lanes::kBytes;
  if (bytes == 0) return 0;
  Lanes lanes;
  for (const unsigned char* block = data; block != data + bytes; block += Lanes::kBytes) {
    lanes.add(block);
  }
  const std::uint64_t newS2 =
      s2 + std::uint64_t{bytes} * s1 + Lanes::kBytes * lanes.sumsBefore() + lanes.weighted();
  s1 = static_cast<std::uint32_t>((s1 + lanes.sums()) % kModulus);
  s2 = static_cast<std::uint32_t>(newS2 % kModulus);
  return bytes;
}

template <typename Lanes>
std::uint32_t adler32Of(const unsigned char* data, std::size_t size) {
  std::uint32_t s1 = 1;
  std::uint32_t s2 = 0;
  while (size > 0) {
    const std::size_t chunk = std::min(size, kChunk);
    const std::size_t whole = addBlocks<Lanes>(s1, s2, data, chunk);
    if constexpr (Lanes::kBytes > 1) addBlocks<ByteLanes>(s1, s2, data + whole, chunk - whole);
    data += chunk;
    size -= chunk;
  }
  return (s2 << 16) | s1;
}

}  // namespace

std::uint32_t adler32(const unsigned char* data, std::size_t size) {
  return adler32(data, size, renderVectorWidth());
}

std::uint32_t adler32(const unsigned char* data, std::size_t size, VectorWidth width) {
#if defined(QUORVANE_RENDER_VECTORS_128)
  if (width != VectorWidth::Scalar) return adler32Of<SixteenByteLanes>(data, size);
#else
  (void)width;
#endif
  return adler32Of<ByteLanes>(data, size);
}

}  // namespace quorvane
