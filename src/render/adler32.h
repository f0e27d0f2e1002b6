#pragma once

// Adler-32, the checksum that ends a zlib stream: s1 = 1 + the sum of the bytes and s2 = the sum
// of the successive values of s1, both modulo 65521, as (s2 << 16) | s1.

#include <cstddef>
#include <cstdint>

#include "common/vector_width.h"

namespace quorvane {

// The checksum of the `size` bytes at `data`, through the instance of renderVectorWidth()
// (render/render_vector_width.h).
std::uint32_t adler32(const unsigned char* data, std::size_t size);

// The same through the instance of `width`, whatever the module would choose: blocks of 16 bytes
// at a time (Bits128, or above, where the build has that instance) or single bytes (Scalar, and
// the bytes after the last whole block in every instance).
std::uint32_t adler32(const unsigned char* data, std::size_t size, VectorWidth width);

}  // namespace quorvane
