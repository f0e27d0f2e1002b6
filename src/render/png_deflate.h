#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace quorvane {

namespace png_detail {

// stb_image_write does not check what its growing buffers get back from realloc and writes
// through a null pointer when memory runs out. Failing here instead unwinds out of the encoder;
// what it had allocated is lost, which is the price of not corrupting the heap.
inline void* reallocOrThrow(void* block, std::size_t size) {
  void* grown = std::realloc(block, size);
  if (grown == nullptr && size != 0) throw std::bad_alloc();
  return grown;
}

}  // namespace png_detail

// The zlib stream that stb_image_write 1.16's own compressor, stbi_zlib_compress, makes of
// `data`, byte for byte, for every input and every quality. It exists because that compressor
// is most of the time of writing a chart (it compares candidates a byte at a time, walks every
// entry of a bucket and grows its buffers one push at a time), while every PNG byte must stay
// what stb_image_write writes. The PNG writer calls it through its STBIW_ZLIB_COMPRESS hook.
//
// It takes the same decisions as stb's compressor in the same order: one fixed-Huffman block
// after the header bytes 0x78 0x5e; 16384 hash buckets indexed by stb's hash of the next three
// bytes, each holding the positions inserted into it oldest first and cut to its newest `quality`
// entries when it holds 2 x `quality` (quality below 5 counts as 5); at each position the longest
// match of 3 to 258 bytes within 32767 bytes back, the newest of equally long ones, then the
// position inserted; a match dropped for a literal when the next position has a strictly longer
// one among the entries of its bucket at most 32767 bytes behind it; the last three bytes as
// literals; stored blocks of at most 32767 bytes instead when the compressed stream is longer
// than they would be; and the Adler-32 of the input. Only the way there is faster: candidates
// are compared eight bytes at a time from the newest, the search ends at the first match of the
// greatest possible length, the lazy look is skipped when it cannot win, the buckets are one flat
// table and the output is written 32 bits at a time into one buffer grown by doubling.
//
// Returns a block from std::malloc (the PNG writer releases it with std::free) holding the stream,
// with its length in *outLength. Allocates through reallocOrThrow and new: std::bad_alloc when
// memory runs out, with everything allocated here released. The bucket table takes
// 64 KiB x min(2 x quality, input length) bytes beside the output.
unsigned char* zlibCompressLikeStb(const unsigned char* data, int dataLength, int* outLength,
                                   int quality);

}  // namespace quorvane
