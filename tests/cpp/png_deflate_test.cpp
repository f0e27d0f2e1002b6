#include "render/png_deflate.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

// Headers the copies of stb_image_write below would include, included here first so that
// including them again inside a namespace does nothing.
#include <assert.h>
#include <math.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "font_fixtures.h"
#include "render/cpu_renderer.h"
#include "render/stb_text_engine.h"
#include "test_support.h"

// The reference: a private copy of stb_image_write with its own compressor (everything static,
// inside a namespace of its own, so nothing clashes with the copy in the library). A second copy
// has zlibCompressLikeStb plugged in the way the library plugs it in.
#define STBIW_ASSERT(x) assert(x)
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
namespace stb_own {
#include <stb/stb_image_write.h>
}
#undef INCLUDE_STB_IMAGE_WRITE_H
#define STBIW_ZLIB_COMPRESS quorvane::zlibCompressLikeStb
namespace stb_hooked {
#include <stb/stb_image_write.h>
}

namespace quorvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies a block the compressor or the PNG writer returned and frees it as stb_image_write would.
Bytes takeMalloced(unsigned char* block, int length) {
  EXPECT_NE(block, nullptr);
  if (block == nullptr) return {};
  Bytes bytes(block, block + length);
  std::free(block);
  return bytes;
}

Bytes stbDeflate(Bytes data, int quality) {
  int length = 0;
  unsigned char* stream =
      stb_own::stbi_zlib_compress(data.data(), static_cast<int>(data.size()), &length, quality);
  return takeMalloced(stream, length);
}

Bytes ourDeflate(const Bytes& data, int quality) {
  int length = -1;
  unsigned char* stream =
      zlibCompressLikeStb(data.data(), static_cast<int>(data.size()), &length, quality);
  return takeMalloced(stream, length);
}

// Below 5 stb counts 5; above 9 the buckets are only longer.
const int kQualities[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 40};

void expectSameStreams(const Bytes& data, const std::string& what,
                       const std::vector<int>& qualities = {std::begin(kQualities),
                                                            std::end(kQualities)}) {
  for (const int quality : qualities) {
    const Bytes want = stbDeflate(data, quality);
    const Bytes got = ourDeflate(data, quality);
    if (got == want) continue;
    const auto differ = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    ADD_FAILURE() << what << " (" << data.size() << " bytes), quality " << quality << ": "
                  << got.size() << " bytes instead of " << want.size()
                  << ", first difference at byte " << (differ.first - got.begin());
  }
}

Bytes randomBytes(std::size_t size, unsigned alphabet, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes bytes(size);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng() % alphabet);
  return bytes;
}

// ---- the stream -------------------------------------------------------------------------------

TEST(ZlibCompressLikeStb, ShortInputsAndTheLastBytes) {
  // Below four bytes nothing is searched, and no match starts in the last three bytes. The
  // empty input falls back to stored form with no block at all, as stb's does.
  for (std::size_t size = 0; size <= 40; ++size) {
    expectSameStreams(randomBytes(size, 256, 1 + static_cast<std::uint32_t>(size)), "random");
    expectSameStreams(randomBytes(size, 2, 100 + static_cast<std::uint32_t>(size)), "two symbols");
    expectSameStreams(Bytes(size, 0), "zeros");
  }
  EXPECT_EQ(ourDeflate({}, 8), (Bytes{0x78, 0x5e, 0, 0, 0, 1}));
}

TEST(ZlibCompressLikeStb, RunsAroundTheShortestAndLongestMatch) {
  // Runs of one byte between changes: matches of 3 and 4 bytes, of 258 bytes and a byte more,
  // the input ending inside a run, and the lazy look skipped or taken near the end.
  const std::size_t lengths[] = {1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  255,
                                 256, 257, 258, 259, 260, 261, 515, 516, 517, 518, 1000};
  for (const std::size_t run : lengths) {
    Bytes data;
    std::mt19937 rng(static_cast<std::uint32_t>(run));
    for (int k = 0; k < 12; ++k) {
      data.insert(data.end(), run, static_cast<std::uint8_t>(k % 3));
      data.push_back(static_cast<std::uint8_t>(200 + rng() % 50));
    }
    expectSameStreams(data, "runs of " + std::to_string(run));
    // Ending inside a run, the end cutting the match short.
    for (std::size_t cut = 1; cut <= 5; ++cut) {
      expectSameStreams(Bytes(data.begin(), data.end() - static_cast<std::ptrdiff_t>(cut)),
                        "runs of " + std::to_string(run) + " cut");
    }
  }
  // A pattern repeated whole and in parts, so that matches of every length from 3 to 258 occur.
  Bytes copies = randomBytes(300, 256, 7);
  for (std::size_t length = 3; length <= 262; ++length) {
    const auto from = copies.begin() + 10;
    copies.insert(copies.end(), from, from + static_cast<std::ptrdiff_t>(length));
    copies.push_back(static_cast<std::uint8_t>(length));
  }
  expectSameStreams(copies, "copies of every length");
}

// Zeros, which compress to almost nothing, with `length` bytes of noise without zeros at `at`.
Bytes zerosWithNoise(std::size_t size, std::size_t at, std::size_t length, std::uint32_t seed) {
  Bytes data(size, 0);
  const Bytes noise = randomBytes(length, 255, seed);
  std::transform(noise.begin(), noise.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                 [](std::uint8_t b) { return static_cast<std::uint8_t>(b + 1); });
  return data;
}

// Stream sizes by distance: those up to 32767 shorter by more than `saved` than those beyond.
void expectFoundWithin32767(const std::map<std::size_t, std::size_t>& sizes, std::size_t saved) {
  for (const auto& [near, nearSize] : sizes) {
    for (const auto& [far, farSize] : sizes) {
      if (near <= 32767 && far > 32767) {
        EXPECT_LT(nearSize + saved, farSize) << near << " " << far;
      }
    }
  }
}

TEST(ZlibCompressLikeStb, TheEdgeOfTheWindow) {
  // A copy of earlier bytes at distances around 32767, the farthest stb reaches back; where the
  // copy is found the stream is shorter.
  for (const std::size_t length : {3, 4, 5, 20, 258, 259, 600}) {
    std::map<std::size_t, std::size_t> sizes;
    for (const std::size_t distance : {32765, 32766, 32767, 32768, 32769}) {
      Bytes data = zerosWithNoise(distance + 1000, 100, length, static_cast<std::uint32_t>(length));
      std::copy_n(data.begin() + 100, length,
                  data.begin() + 100 + static_cast<std::ptrdiff_t>(distance));
      expectSameStreams(data, "copy " + std::to_string(distance) + " back", {5, 8, 9});
      sizes[distance] = ourDeflate(data, 8).size();
    }
    if (length >= 20) expectFoundWithin32767(sizes, length / 2);
  }
  // The lazy look from position x to x + 1: a 3-byte match at x, 10 back, and a 40-byte match at
  // x + 1 lying `distance` behind x + 1, which makes x a literal when the look reaches it.
  std::map<std::size_t, std::size_t> sizes;
  for (const std::size_t distance : {32765, 32766, 32767, 32768, 32769}) {
    const std::size_t x = 40000;
    Bytes data = zerosWithNoise(x + 2000, x + 1 - distance, 40, 99);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(x + 1 - distance), 40,
                data.begin() + static_cast<std::ptrdiff_t>(x + 1));
    data[x] = 77;
    std::copy_n(data.begin() + x, 3, data.begin() + x - 10);
    expectSameStreams(data, "lazy look " + std::to_string(distance) + " back", {5, 8, 9});
    sizes[distance] = ourDeflate(data, 8).size();
  }
  expectFoundWithin32767(sizes, 20);
}

TEST(ZlibCompressLikeStb, BucketsFilledPastTwiceTheQuality) {
  // Short periods and few symbols put many positions into few buckets, which are cut again and
  // again; matches of equal length at many distances test that the newest wins.
  for (const std::size_t period : {1, 2, 3, 4, 5, 7, 16, 31, 64}) {
    Bytes data;
    std::mt19937 rng(static_cast<std::uint32_t>(period));
    const Bytes unit = randomBytes(period, 4, static_cast<std::uint32_t>(period) + 50);
    while (data.size() < 60000) {
      data.insert(data.end(), unit.begin(), unit.end());
      if (rng() % 7 == 0) data.push_back(static_cast<std::uint8_t>(rng() % 4));
    }
    expectSameStreams(data, "period " + std::to_string(period));
  }
  for (const unsigned alphabet : {2u, 3u, 4u, 8u}) {
    expectSameStreams(randomBytes(50000, alphabet, alphabet),
                      std::to_string(alphabet) + " symbols");
  }

  // Three-byte groups that all fall into one bucket without being equal: the bucket fills with
  // entries that start no match, or a match shorter than their neighbours'.
  std::map<std::uint32_t, std::vector<Bytes>> byBucket;
  for (unsigned a = 0; a < 48; ++a) {
    for (unsigned b = 0; b < 48; ++b) {
      for (unsigned c = 0; c < 48; ++c) {
        unsigned char group[3] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                                  static_cast<unsigned char>(c)};
        byBucket[stb_own::stbiw__zhash(group) & (stbiw__ZHASH - 1)].push_back(
            Bytes(group, group + 3));
      }
    }
  }
  const auto fullest = std::max_element(
      byBucket.begin(), byBucket.end(),
      [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
  ASSERT_GE(fullest->second.size(), 8u);
  std::mt19937 rng(5);
  Bytes colliding;
  while (colliding.size() < 40000) {
    const Bytes& group = fullest->second[rng() % 8];
    colliding.insert(colliding.end(), group.begin(), group.end());
    if (rng() % 5 == 0) colliding.push_back(static_cast<std::uint8_t>(rng()));
  }
  expectSameStreams(colliding, "colliding groups");
}

TEST(ZlibCompressLikeStb, NoiseGradientsAndStoredForm) {
  // Noise comes out longer than stored blocks of 32767 bytes and falls back to them.
  for (const std::size_t size : {1000, 32766, 32767, 32768, 65534, 65535, 100000}) {
    const Bytes noise = randomBytes(size, 256, static_cast<std::uint32_t>(size));
    expectSameStreams(noise, "noise", {1, 8});
    const Bytes stream = ourDeflate(noise, 8);
    ASSERT_EQ(stream.size(), 2 + size + 5 * ((size + 32766) / 32767) + 4);
    EXPECT_EQ(stream[2], size <= 32767 ? 1 : 0);  // a stored block
  }
  // Nearly incompressible: a stream of about the stored length.
  Bytes mostly = randomBytes(70000, 256, 3);
  for (std::size_t k = 0; k < mostly.size(); k += 97) std::fill_n(mostly.begin() + k, 5, 0);
  expectSameStreams(mostly, "noise with short runs");

  // The checksum's sums at their largest, reduced every 5552 bytes, and the SSE2 blocks of 16
  // bytes with the bytes left over.
  for (const std::size_t size : {15, 16, 17, 5551, 5552, 5553, 5568, 11104, 11105, 1000003}) {
    expectSameStreams(Bytes(size, 255), "bytes 255", {8});
    expectSameStreams(randomBytes(size, 256, 17), "noise", {8});
  }

  Bytes gradient;
  for (unsigned y = 0; y < 256; ++y) {
    for (unsigned x = 0; x < 256; ++x) {
      gradient.push_back(static_cast<std::uint8_t>(x));
      gradient.push_back(static_cast<std::uint8_t>(y));
      gradient.push_back(static_cast<std::uint8_t>((x + y) / 2));
      gradient.push_back(255);
    }
  }
  expectSameStreams(gradient, "gradient");
}

// ---- whole PNG files --------------------------------------------------------------------------

RgbaImage noiseImage(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  RgbaImage image{width, height, randomBytes(std::size_t{width} * height * 4, 256, seed)};
  return image;
}

// What a chart looks like to the encoder: a flat background, a frame and grid lines, polylines,
// translucent squares and anti-aliased text. Both sides are above 80.
RgbaImage chartImage(std::uint32_t width, std::uint32_t height, std::uint32_t seed,
                     const ITextEngine& engine) {
  CpuRenderer r{makeRgbaImage(width, height, Color::fromChannels(255, 255, 255, 255)), {}, &engine,
                {}};
  std::mt19937 rng(seed);
  const auto w = static_cast<float>(width);
  const auto h = static_cast<float>(height);
  r.drawBox({{40, 30, w - 80, h - 80}, Color::fromChannels(250, 250, 250, 255),
             Color::fromChannels(40, 40, 40, 255), 1});
  for (float x = 40; x < w - 40; x += 60) {
    r.drawPolyline({{{x, 30}, {x, h - 50}}, Color::fromChannels(220, 220, 220, 255), 1});
  }
  for (int line = 0; line < 3; ++line) {
    PolylineCommand polyline{{}, Color::fromChannels(static_cast<std::uint8_t>(rng()),
                                                     static_cast<std::uint8_t>(rng()), 200, 255),
                             2};
    float y = h / 2;
    for (float x = 40; x < w - 40; x += 7) {
      y = std::clamp(y + static_cast<float>(static_cast<int>(rng() % 21) - 10), 30.0f, h - 50);
      polyline.points.push_back({x, y});
    }
    r.drawPolyline(polyline);
  }
  for (int k = 0; k < 150; ++k) {
    const float x = 40 + static_cast<float>(rng() % (width - 80));
    const float y = 30 + static_cast<float>(rng() % (height - 80));
    r.drawBox({{x, y, 6, 6}, Color::fromChannels(30, 120, 200, 140),
               Color::fromChannels(0, 0, 0, 0), 0});
  }
  for (int k = 0; k < 12; ++k) {
    TextCommand text;
    text.box = {static_cast<float>(rng() % width), static_cast<float>(rng() % height), 300, 40};
    text.text = "Latency " + std::to_string(rng() % 1000) + " ms";
    text.fontSize = 10 + static_cast<float>(rng() % 8);
    r.drawText(text);
  }
  return std::move(r.image);
}

Bytes stbPng(const RgbaImage& image, int quality) {
  stb_own::stbi_write_png_compression_level = quality;
  int length = 0;
  const int width = static_cast<int>(image.width);
  unsigned char* png = stb_own::stbi_write_png_to_mem(image.pixels.data(), width * 4, width,
                                                     static_cast<int>(image.height), 4, &length);
  return takeMalloced(png, length);
}

Bytes hookedPng(const RgbaImage& image, int quality) {
  stb_hooked::stbi_write_png_compression_level = quality;
  int length = 0;
  const int width = static_cast<int>(image.width);
  unsigned char* png = stb_hooked::stbi_write_png_to_mem(image.pixels.data(), width * 4, width,
                                                     static_cast<int>(image.height), 4, &length);
  return takeMalloced(png, length);
}

class PngWithOurDeflate : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.registerFont("Default", testing::kDejaVuSans, 400, FontStyle::Normal);
  }
  void TearDown() override {
    stb_own::stbi_write_png_compression_level = 8;
    stb_hooked::stbi_write_png_compression_level = 8;
  }
  StbTextEngine engine;
};

TEST_F(PngWithOurDeflate, EqualsStbsOwnPngForEveryQuality) {
  struct Case {
    std::string name;
    RgbaImage image;
  };
  std::vector<Case> cases;
  cases.push_back({"1 x 1", noiseImage(1, 1, 1)});
  cases.push_back({"2 x 1", noiseImage(2, 1, 2)});
  cases.push_back({"1 x 3", noiseImage(1, 3, 3)});
  cases.push_back({"noise 67 x 45", noiseImage(67, 45, 4)});
  cases.push_back({"flat 100 x 100", makeRgbaImage(100, 100, Color::fromChannels(1, 2, 3, 4))});
  cases.push_back({"wide 9000 x 2", makeRgbaImage(9000, 2, Color::fromChannels(9, 9, 9, 255))});
  cases.push_back({"tall 1 x 5000", makeRgbaImage(1, 5000, Color::fromChannels(0, 0, 0, 0))});
  cases.push_back({"chart 320 x 240", chartImage(320, 240, 11, engine)});
  cases.push_back({"chart 640 x 160", chartImage(640, 160, 12, engine)});
  for (const Case& c : cases) {
    for (const int quality : {1, 5, 6, 7, 8, 9}) {
      SCOPED_TRACE(c.name + ", quality " + std::to_string(quality));
      EXPECT_EQ(hookedPng(c.image, quality), stbPng(c.image, quality));
    }
  }
}

TEST_F(PngWithOurDeflate, WritePngWritesStbsOwnBytes) {
  // The library's own writer, through the file, at its default level 8.
  testing::ScratchDir dir("png_deflate");
  const std::filesystem::path path = dir.path() / "chart.png";
  for (const RgbaImage& image : {chartImage(800, 600, 21, engine), chartImage(800, 600, 22, engine),
                                 makeRgbaImage(800, 600, Color::fromChannels(255, 255, 255, 255)),
                                 noiseImage(200, 150, 23)}) {
    CpuRenderer{image, {}, nullptr, {}}.writePng(path);
    EXPECT_EQ(testing::readBytes(path), stbPng(image, 8));
  }
}

}  // namespace
}  // namespace quorvane
