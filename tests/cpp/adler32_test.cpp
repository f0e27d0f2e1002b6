#include "render/adler32.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/render_vector_width.h"
#include "test_support.h"

namespace quorvane {
namespace {

// The checksum as defined: both sums reduced after every byte.
std::uint32_t plainAdler32(const unsigned char* data, std::size_t size) {
  std::uint32_t s1 = 1;
  std::uint32_t s2 = 0;
  for (std::size_t i = 0; i < size; ++i) {
    s1 = (s1 + data[i]) % 65521;
    s2 = (s2 + s1) % 65521;
  }
  return (s2 << 16) | s1;
}

std::uint32_t adler32Of(const std::string& text) {
  return adler32(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

TEST(Adler32, KnownChecksums) {
  EXPECT_EQ(adler32Of(""), 0x00000001u);
  EXPECT_EQ(adler32Of("a"), 0x00620062u);
  EXPECT_EQ(adler32Of("abc"), 0x024d0127u);
  EXPECT_EQ(adler32Of("Wikipedia"), 0x11e60398u);
  EXPECT_EQ(adler32Of(std::string(1000000, 'a')), 0x15d870f9u);
}

class Adler32Instances : public ::testing::TestWithParam<VectorWidth> {};

// Buffers of the three kinds whose sums differ most: bytes at random, every byte 255 (the largest
// sums, which the reduction after each run of 5552 bytes must keep within 32 bits) and zeros with
// a few bytes set.
std::vector<std::uint8_t> bytesOfKind(int kind, std::size_t size, std::mt19937& rng) {
  std::vector<std::uint8_t> bytes(size, kind == 1 ? 255 : 0);
  for (std::uint8_t& b : bytes) {
    if (kind == 0 || (kind == 2 && rng() % 61 == 0)) b = static_cast<std::uint8_t>(rng());
  }
  return bytes;
}

TEST_P(Adler32Instances, EveryLengthFromEveryStartAgainstThePlainRule) {
  // Every length up to 80 and around the ends of the first runs of 5552 bytes, from each of 16
  // starts, so that every count of bytes after the last block of 16 and every alignment of the
  // loads come up.
  const VectorWidth width = GetParam();
  SKIP_UNLESS_RENDER_VECTOR_WIDTH_RUNS(width);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 80; ++n) lengths.push_back(n);
  for (const std::size_t end : {5552u, 2u * 5552u, 3u * 5552u}) {
    for (std::size_t n = end - 17; n <= end + 17; ++n) lengths.push_back(n);
  }
  std::mt19937 rng(41);
  for (const std::size_t length : lengths) {
    for (int kind = 0; kind < 3; ++kind) {
      const std::vector<std::uint8_t> bytes = bytesOfKind(kind, length + 16, rng);
      for (std::size_t start = 0; start < 16; ++start) {
        ASSERT_EQ(adler32(bytes.data() + start, length, width),
                  plainAdler32(bytes.data() + start, length))
            << length << " bytes of kind " << kind << " from " << start;
      }
    }
  }
}

TEST_P(Adler32Instances, LongBuffersAgainstThePlainRule) {
  const VectorWidth width = GetParam();
  SKIP_UNLESS_RENDER_VECTOR_WIDTH_RUNS(width);
  std::mt19937 rng(43);
  for (int round = 0; round < 40; ++round) {
    const std::size_t length = round < 3 ? 1000003 : rng() % 200000;
    const std::vector<std::uint8_t> bytes = bytesOfKind(round % 3, length + 1, rng);
    const std::size_t start = rng() % 2;
    ASSERT_EQ(adler32(bytes.data() + start, length, width),
              plainAdler32(bytes.data() + start, length))
        << length << " bytes of kind " << round % 3 << " from " << start;
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, Adler32Instances,
                         ::testing::Values(VectorWidth::Scalar, VectorWidth::Bits128),
                         testing::vectorWidthTestName);

}  // namespace
}  // namespace quorvane
