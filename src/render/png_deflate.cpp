#include "render/png_deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "render/adler32.h"

namespace quorvane {
namespace {

constexpr std::uint32_t kBuckets = 16384;
constexpr std::uint32_t kMaxMatch = 258;
constexpr std::uint32_t kMaxDistance = 32767;  // stb never reaches 32768 back
constexpr std::uint32_t kStoredBlock = 32767;   // stb's stored blocks are at most this long

// A Huffman code with its extra bits, already in the order the stream takes them (the first bit
// written is the lowest), and how many bits it has.
struct Code {
  std::uint32_t bits = 0;
  std::uint32_t length = 0;
};

constexpr std::uint32_t reversed(std::uint32_t code, std::uint32_t length) {
  std::uint32_t result = 0;
  for (std::uint32_t k = 0; k < length; ++k) result = (result << 1) | ((code >> k) & 1u);
  return result;
}

// The fixed code of a literal/length symbol.
constexpr Code symbolCode(std::uint32_t symbol) {
  if (symbol <= 143) return {reversed(0x30 + symbol, 8), 8};
  if (symbol <= 255) return {reversed(0x190 + symbol - 144, 9), 9};
  if (symbol <= 279) return {reversed(symbol - 256, 7), 7};
  return {reversed(0xc0 + symbol - 280, 8), 8};
}

constexpr std::array<std::uint16_t, 30> kLengthBase = {
    3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23,  27,
    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 259};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 31> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,  193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32768};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,
                                                         4, 4, 5, 5, 6, 6, 7,  7,  8,  8,
                                                         9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr std::array<Code, 256> kLiteralCodes = [] {
  std::array<Code, 256> codes{};
  for (std::uint32_t b = 0; b < 256; ++b) codes[b] = symbolCode(b);
  return codes;
}();

// Indexed by the match length, 3 to 258: the length symbol's code followed by its extra bits.
constexpr std::array<Code, kMaxMatch + 1> kLengthCodes = [] {
  std::array<Code, kMaxMatch + 1> codes{};
  for (std::uint32_t length = 3; length <= kMaxMatch; ++length) {
    std::uint32_t j = 0;
    while (length >= kLengthBase[j + 1]) ++j;
    const Code symbol = symbolCode(257 + j);
    codes[length] = {symbol.bits | ((length - kLengthBase[j]) << symbol.length),
                     symbol.length + kLengthExtra[j]};
  }
  return codes;
}();

// The distance code of d - 1 for d up to 256, and of 256 + ((d - 1) >> 7) above: from 257 on,
// every code starts at a multiple of 128 past 1.
constexpr std::array<std::uint8_t, 512> kDistanceSymbols = [] {
  std::array<std::uint8_t, 512> symbols{};
  // The symbol only grows with the distance, so it is carried from one distance to the next
  // (which also keeps the evaluation within every compiler's constant-expression step limit).
  std::uint8_t j = 0;
  for (std::uint32_t d = 1; d <= kMaxDistance; ++d) {
    while (d >= kDistanceBase[j + 1]) ++j;
    symbols[d <= 256 ? d - 1 : 256 + ((d - 1) >> 7)] = j;
  }
  return symbols;
}();

constexpr std::array<Code, 30> kDistanceCodes = [] {
  std::array<Code, 30> codes{};
  for (std::uint32_t j = 0; j < 30; ++j) codes[j] = {reversed(j, 5), 5u + kDistanceExtra[j]};
  return codes;
}();

// The distance symbol's code followed by its extra bits.
inline Code distanceCode(std::uint32_t distance) {
  const std::uint32_t j =
      kDistanceSymbols[distance <= 256 ? distance - 1 : 256 + ((distance - 1) >> 7)];
  return {kDistanceCodes[j].bits | ((distance - kDistanceBase[j]) << 5), kDistanceCodes[j].length};
}

// stb's hash of three bytes.
inline std::uint32_t bucketOf(const unsigned char* p) {
  std::uint32_t hash = p[0] + (std::uint32_t{p[1]} << 8) + (std::uint32_t{p[2]} << 16);
  hash ^= hash << 3;
  hash += hash >> 5;
  hash ^= hash << 4;
  hash += hash >> 17;
  hash ^= hash << 25;
  hash += hash >> 6;
  return hash & (kBuckets - 1);
}

inline std::uint64_t load64(const unsigned char* p) {
  std::uint64_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// How many of the first `limit` bytes of a and b agree.
inline std::uint32_t matchLength(const unsigned char* a, const unsigned char* b,
                                 std::uint32_t limit) {
  std::uint32_t k = 0;
  for (; k + 8 <= limit; k += 8) {
    const std::uint64_t difference = load64(a + k) ^ load64(b + k);
    if (difference != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return k + static_cast<std::uint32_t>(std::countr_zero(difference)) / 8;
      } else {
        return k + static_cast<std::uint32_t>(std::countl_zero(difference)) / 8;
      }
    }
  }
  while (k < limit && a[k] == b[k]) ++k;
  return k;
}

// The stream being written: one malloc block grown by doubling, and the bits not yet stored.
class StreamWriter {
 public:
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;
  explicit StreamWriter(std::size_t capacity) { grow(capacity); }
  ~StreamWriter() { std::free(data_); }

  // Room for `bytes` more bytes (and so for 8 * bytes more bits).
  void reserve(std::size_t bytes) {
    if (capacity_ - size_ < bytes) grow(std::max(capacity_ * 2, size_ + bytes));
  }

  void byte(std::uint32_t value) { data_[size_++] = static_cast<unsigned char>(value); }

  // Up to 32 bits, lowest first; needs 4 bytes reserved.
  void bits(Code code) {
    pending_ |= std::uint64_t{code.bits} << pendingCount_;
    pendingCount_ += code.length;
    if (pendingCount_ >= 32) {
      for (int k = 0; k < 4; ++k) {
        data_[size_ + k] = static_cast<unsigned char>(pending_ >> (8 * k));
      }
      size_ += 4;
      pending_ >>= 32;
      pendingCount_ -= 32;
    }
  }

  // The pending bits, padded with zero bits to a whole byte; needs 4 bytes reserved.
  void flushBits() {
    for (; pendingCount_ > 0; pendingCount_ -= std::min<std::uint32_t>(pendingCount_, 8)) {
      byte(static_cast<std::uint32_t>(pending_));
      pending_ >>= 8;
    }
  }

  void append(const unsigned char* bytes, std::size_t count) {
    if (count > 0) std::memcpy(data_ + size_, bytes, count);
    size_ += count;
  }

  std::size_t size() const { return size_; }
  void truncate(std::size_t size) { size_ = size; }

  unsigned char* release() { return std::exchange(data_, nullptr); }

 private:
  void grow(std::size_t capacity) {
    data_ = static_cast<unsigned char*>(png_detail::reallocOrThrow(data_, capacity));
    capacity_ = capacity;
  }

  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::uint64_t pending_ = 0;
  std::uint32_t pendingCount_ = 0;
};

// stb's buckets: for each, the positions inserted into it, oldest first, in `slots` entries of
// one flat table, and how many it holds.
struct Buckets {
  std::size_t slots;
  std::unique_ptr<std::uint32_t[]> positions;
  std::unique_ptr<std::uint32_t[]> counts;

  explicit Buckets(std::size_t slotsPerBucket)
      : slots(slotsPerBucket),
        positions(std::make_unique_for_overwrite<std::uint32_t[]>(kBuckets * slotsPerBucket)),
        counts(std::make_unique<std::uint32_t[]>(kBuckets)) {}

  std::uint32_t* entries(std::uint32_t bucket) { return positions.get() + bucket * slots; }
};

// The stored form stb falls back to: blocks of at most 32767 bytes after the two header bytes.
void writeStored(StreamWriter& out, const unsigned char* data, std::size_t size) {
  out.truncate(2);
  out.reserve(size + 5 * (size / kStoredBlock + 1));
  for (std::size_t at = 0; at < size;) {
    const std::size_t block = std::min<std::size_t>(size - at, kStoredBlock);
    out.byte(size - at == block ? 1 : 0);
    out.byte(static_cast<std::uint32_t>(block));
    out.byte(static_cast<std::uint32_t>(block >> 8));
    out.byte(static_cast<std::uint32_t>(~block));
    out.byte(static_cast<std::uint32_t>(~block >> 8));
    out.append(data + at, block);
    at += block;
  }
}

}  // namespace

unsigned char* zlibCompressLikeStb(const unsigned char* data, int dataLength, int* outLength,
                                   int quality) {
  const std::size_t size = dataLength > 0 ? static_cast<std::size_t>(dataLength) : 0;
  const std::uint64_t keep = static_cast<std::uint64_t>(std::max(quality, 5));
  const std::uint64_t trimAt = 2 * keep;
  // A bucket never holds more than 2 x quality entries, nor more than there are positions.
  Buckets buckets(std::min<std::uint64_t>(trimAt, std::max<std::size_t>(size, 1)));

  StreamWriter out(size / 16 + 64);
  out.byte(0x78);  // deflate with a 32K window
  out.byte(0x5e);  // level 1
  out.bits({0b011, 3});  // the only block: final, fixed Huffman codes

  std::size_t i = 0;
  while (i + 3 < size) {
    out.reserve(8);
    const unsigned char* here = data + i;
    const std::uint32_t position = static_cast<std::uint32_t>(i);

    // The longest match, the newest among equals: scanning from the newest, only a strictly
    // longer one replaces the one found, and a match of the greatest possible length ends it.
    // A candidate must agree at the byte that the best so far fails on to beat it.
    const std::uint32_t bucket = bucketOf(here);
    std::uint32_t* entries = buckets.entries(bucket);
    std::uint32_t count = buckets.counts[bucket];
    const auto limit = static_cast<std::uint32_t>(std::min<std::size_t>(kMaxMatch, size - i));
    std::uint32_t bestLength = 2;
    std::uint32_t bestDistance = 0;
    for (std::uint32_t k = count; k-- > 0;) {
      const std::uint32_t distance = position - entries[k];
      if (distance > kMaxDistance) break;  // older entries are farther still
      const unsigned char* candidate = here - distance;
      if (candidate[bestLength] != here[bestLength]) continue;
      const std::uint32_t length = matchLength(candidate, here, limit);
      if (length > bestLength) {
        bestLength = length;
        bestDistance = distance;
        if (length == limit) break;
      }
    }
    if (count == trimAt) {
      std::memmove(entries, entries + keep, keep * sizeof entries[0]);
      count = static_cast<std::uint32_t>(keep);
    }
    entries[count] = position;
    buckets.counts[bucket] = count + 1;

    // The lazy look at the next position, which can only win with a match longer than this one.
    // stb tests its entries against a window one byte shorter than the search's, which makes it
    // the same 32767 bytes back, from the next position. Any longer match there drops this one
    // and this byte goes out as a literal; when none can be longer, nothing is looked at.
    const std::size_t left = size - i - 1;
    const auto nextLimit = static_cast<std::uint32_t>(std::min<std::size_t>(kMaxMatch, left));
    if (bestLength >= 3 && bestLength < nextLimit) {
      const unsigned char* next = here + 1;
      const std::uint32_t nextBucket = bucketOf(next);
      const std::uint32_t* nextEntries = buckets.entries(nextBucket);
      for (std::uint32_t k = buckets.counts[nextBucket]; k-- > 0;) {
        const std::uint32_t distance = position + 1 - nextEntries[k];
        if (distance > kMaxDistance) break;
        const unsigned char* candidate = next - distance;
        if (candidate[bestLength] != next[bestLength]) continue;
        if (matchLength(candidate, next, bestLength + 1) > bestLength) {
          bestLength = 0;
          break;
        }
      }
    }

    if (bestLength >= 3) {
      const Code length = kLengthCodes[bestLength];
      const Code distance = distanceCode(bestDistance);
      out.bits({length.bits | (distance.bits << length.length), length.length + distance.length});
      i += bestLength;
    } else {
      out.bits(kLiteralCodes[*here]);
      ++i;
    }
  }
  for (; i < size; ++i) {
    out.reserve(8);
    out.bits(kLiteralCodes[data[i]]);
  }
  out.reserve(8);
  constexpr Code kEndOfBlock = symbolCode(256);
  out.bits(kEndOfBlock);
  out.flushBits();

  if (out.size() > size + 2 + (size + kStoredBlock - 1) / kStoredBlock * 5) {
    writeStored(out, data, size);
  }

  const std::uint32_t adler = adler32(data, size);
  out.reserve(4);
  for (int shift = 24; shift >= 0; shift -= 8) out.byte(adler >> shift);
  *outLength = static_cast<int>(out.size());
  return out.release();
}

}  // namespace quorvane
