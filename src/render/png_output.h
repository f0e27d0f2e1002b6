#pragma once

#include <cstdint>
#include <vector>

namespace quorvane {

struct RgbaImage;

// Refuses a figure that stb_image_write's PNG encoder cannot encode safely, before any image of
// that size is allocated: the encoder sizes its buffers, its deflate output and its filter
// estimates in int, so a width above 4194303 pixels, or a filtered image ((width * 4 + 1) *
// height bytes) whose worst-case compressed stream would outgrow an int-sized buffer (more than
// 1431655534 bytes), overflows it. Throws std::runtime_error
// "CpuRenderer::writePng: image too large to encode (<width> x <height>)". A side of 0 passes:
// writing such an image is refused as empty.
void checkPngEncodable(std::uint32_t width, std::uint32_t height);

// The PNG file that CpuRenderer::writePng would write for `image`, encoded in memory. Refuses what
// writePng refuses before it encodes, with the same messages; throws std::bad_alloc when the
// encoder runs out of memory.
std::vector<std::uint8_t> encodePngBytes(const RgbaImage& image);

}  // namespace quorvane
