/*
 * Tests CpuRenderer::writePng, encodePngBytes and checkPngEncodable by writing small and noise
 * images, decoding them back with stb_image and splitting the bytes into CRC-checked chunks. Other
 * tests put the write under harder conditions: a umask, symbolic links, a device, unwritable
 * places, a NUL in the path, a file-size limit and an address-space limit. Each failure must throw
 * a runtime_error quoting the path and leave the directory listing and any existing file as they
 * were. Images that are empty, too large or mismatched with their buffer must be refused before
 * the file is touched, and encodePngBytes must give the file's exact bytes and the same refusals.
 */
#include "render/png_output.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "font_fixtures.h"
#include "render/cpu_renderer.h"
#include "test_support.h"

// The files are read back with stb_image's decoder, compiled here for PNG only.
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::ScratchDir;
using testing::writeBytes;

// The message every failed write is expected to throw, quoting the path exactly as it was passed.
std::string failedToWrite(const fs::path& path) {
  return "CpuRenderer::writePng: failed to write '" + path.string() + "'";
}

// The image is taken by value, so an lvalue argument is copied into the renderer.
CpuRenderer rendererWith(RgbaImage image) { return CpuRenderer{std::move(image), {}}; }

// Six pixels with every channel different, one of them fully transparent and one translucent.
RgbaImage smallImage() {
  RgbaImage image{3, 2, {}};
  // Row-major RGBA at 4 bytes per pixel: 3 x 2 x 4 = 24 bytes, with red, green and blue on the top
  // row.
  image.pixels = {255, 0, 0, 255,    0, 255, 0, 255,   0, 0, 255, 255,
                  10, 20, 30, 0,     200, 100, 50, 128, 1, 2, 3, 4};
  return image;
}

RgbaImage noiseImage(std::uint32_t width, std::uint32_t height, unsigned seed) {
  // Widening to size_t before multiplying keeps width * height * 4 from wrapping in 32 bits.
  RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  std::mt19937 rng(seed);
  // Each byte keeps the low 8 bits of one generator output; a fixed seed gives the same image on
  // every run.
  for (std::uint8_t& byte : image.pixels) byte = static_cast<std::uint8_t>(rng());
  return image;
}

// The decoded image; channels is the count stored in the file, while pixels is always expanded to
// 4 per pixel.
struct Decoded {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<std::uint8_t> pixels;
};

Decoded decode(const fs::path& path) {
  const std::vector<std::uint8_t> bytes = readBytes(path);
  Decoded d;
  // Asking for 4 components makes stb_image convert to RGBA while still reporting the file's own
  // channel count.
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &d.width,
                                          &d.height, &d.channels, 4);
  EXPECT_NE(pixels, nullptr) << stbi_failure_reason();
  // On a failed decode, pixels stays empty, so the later comparisons fail instead of reading a
  // null buffer.
  if (pixels != nullptr) {
    d.pixels.assign(pixels, pixels + std::size_t(d.width) * d.height * 4);
    stbi_image_free(pixels);
  }
  return d;
}

// Bitwise CRC-32 with the reflected polynomial 0xEDB88320 used by PNG. The expression 0u - (crc &
// 1) is all ones when the low bit is set and zero otherwise, so the polynomial is XORed in without
// a branch.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// PNG stores chunk lengths and CRCs as big-endian 32-bit values.
std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

struct Chunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

// The chunks of a PNG file, each checked against its CRC.
std::vector<Chunk> chunks(const std::vector<std::uint8_t>& file) {
  // The fixed 8-byte PNG signature that precedes the first chunk.
  const std::uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  EXPECT_TRUE(file.size() >= 8 && std::equal(signature, signature + 8, file.begin()));
  std::vector<Chunk> found;
  std::size_t at = 8;
  // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so it takes 12 bytes
  // plus its length.
  while (at + 12 <= file.size()) {
    const std::uint32_t length = be32(&file[at]);
    // A length that runs past the end stops the walk, and the leftover bytes are then reported by
    // the final check.
    if (at + 12 + length > file.size()) break;
    Chunk chunk{std::string(file.begin() + at + 4, file.begin() + at + 8),
                {file.begin() + at + 8, file.begin() + at + 8 + length}};
    // The CRC covers the type and the data, so it hashes length + 4 bytes starting at the type;
    // for an empty IEND chunk that is 4 bytes.
    EXPECT_EQ(be32(&file[at + 8 + length]), crc32(&file[at + 4], length + 4)) << chunk.type;
    found.push_back(std::move(chunk));
    at += 12 + length;
  }
  // The walk lands exactly on the end only if the last chunk fills the file to its last byte.
  EXPECT_EQ(at, file.size()) << "bytes after the last chunk";
  return found;
}

// The directory's names as a set, so a whole listing can be compared and any stray temporary file
// shows up.
std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

mode_t permissions(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Keeping 07777 drops the file-type bits and keeps the permission, setuid, setgid and sticky
  // bits.
  return st.st_mode & 07777;
}

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Sets one resource limit for the life of the object.
class SoftLimit {
 public:
  // Only the soft limit is lowered and the hard limit is kept, so the destructor can raise the
  // soft limit back to its saved value.
  SoftLimit(int resource, rlim_t value) : resource_(resource) {
    ::getrlimit(resource_, &saved_);
    rlimit limited = saved_;
    limited.rlim_cur = value;
    EXPECT_EQ(::setrlimit(resource_, &limited), 0);
  }
  ~SoftLimit() { ::setrlimit(resource_, &saved_); }

 private:
  int resource_;
  rlimit saved_{};
};

// ---- the file ----------------------------------------------------------------------------------

TEST(WritePng, WritesAnRgbaPngAtThePathAsGiven) {
  ScratchDir dir("png_write");
  // A file created with mode 0666 under umask 027 gets 0666 & ~027 = 0640, which the permission
  // check below expects.
  const mode_t savedMask = ::umask(027);
  for (const RgbaImage& image : {smallImage(), noiseImage(67, 45, 3)}) {
    SCOPED_TRACE(std::to_string(image.width) + " x " + std::to_string(image.height));
    const fs::path path = dir.path() / "chart";  // no extension is added
    rendererWith(image).writePng(path);
    // Only "chart" is present, with no extension added and no temporary file left beside it.
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"chart"});
    EXPECT_EQ(permissions(path), 0640u);

    const Decoded d = decode(path);
    EXPECT_EQ(d.width, static_cast<int>(image.width));
    EXPECT_EQ(d.height, static_cast<int>(image.height));
    EXPECT_EQ(d.channels, 4);
    EXPECT_EQ(d.pixels, image.pixels);

    const std::vector<Chunk> found = chunks(readBytes(path));
    // Exactly three chunks: a single IDAT and no ancillary chunks.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].type, "IHDR");
    // IHDR holds the width and height as big-endian 32-bit values, then bit depth, colour type,
    // compression, filter and interlace. Both test images are under 256 pixels on each side, so
    // only the low byte of each size is nonzero.
    const std::vector<std::uint8_t> header = {0, 0, 0, static_cast<std::uint8_t>(image.width),
                                              0, 0, 0, static_cast<std::uint8_t>(image.height),
                                              8, 6, 0, 0, 0};  // 8 bits, RGBA, no interlace
    EXPECT_EQ(found[0].data, header);
    EXPECT_EQ(found[1].type, "IDAT");
    EXPECT_EQ(found[2].type, "IEND");
    // The file is removed so the next image's listing check sees only its own file.
    fs::remove(path);
  }
  ::umask(savedMask);
}

TEST(WritePng, ReplacesAnExistingFileAndKeepsItsPermissions) {
  ScratchDir dir("png_replace");
  const fs::path path = dir.path() / "out.png";
  writeText(path, "old contents");
  fs::permissions(path, fs::perms(0604));
  rendererWith(smallImage()).writePng(path);
  EXPECT_EQ(decode(path).pixels, smallImage().pixels);
  // The replaced file keeps its 0604 mode instead of taking one derived from the umask.
  EXPECT_EQ(permissions(path), 0604u);
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"out.png"});
}

TEST(WritePng, FollowsSymbolicLinksLikeOpeningThePathWould) {
  ScratchDir dir("png_links");
  const fs::path real = dir.path() / "real.png";
  const fs::path link = dir.path() / "link.png";
  writeText(real, "old");
  // A relative target is resolved against the link's directory, so this link names real.png beside
  // it.
  fs::create_symlink("real.png", link);  // relative to the link's directory
  rendererWith(smallImage()).writePng(link);
  // The link itself is left in place and only the file it names receives the PNG.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(decode(real).pixels, smallImage().pixels);

  // A dangling link creates the file it names.
  const fs::path dangling = dir.path() / "dangling.png";
  fs::create_symlink(dir.path() / "made.png", dangling);
  rendererWith(smallImage()).writePng(dangling);
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(decode(dir.path() / "made.png").pixels, smallImage().pixels);

  const fs::path loop = dir.path() / "loop.png";
  // A link that names itself cannot be resolved, so opening through it fails.
  fs::create_symlink("loop.png", loop);
  EXPECT_THROW_MSG(rendererWith(smallImage()).writePng(loop), std::runtime_error,
                   failedToWrite(loop));
  // Neither the failed write nor the earlier ones left any extra entry in the directory.
  EXPECT_EQ(entries(dir.path()),
            (std::set<std::string>{"real.png", "link.png", "dangling.png", "made.png", "loop.png"}));
}

TEST(WritePng, WritesIntoADeviceInsteadOfReplacingIt) {
  // /dev/null is a character device; the write must go into it, so it is still a character device
  // afterwards.
  rendererWith(smallImage()).writePng("/dev/null");
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(WritePng, PlacesThatCannotBeWrittenNameThePathAndLeaveNothingBehind) {
  ScratchDir dir("png_places");
  writeText(dir.path() / "file.txt", "a file");
  fs::create_directory(dir.path() / "folder");
  const fs::path locked = dir.path() / "locked";
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms(0500));
  // Permissions do not stop root; a directory of /proc does.
  const fs::path unwritable = ::access(locked.c_str(), W_OK) == 0 ? fs::path("/proc") : locked;
  const std::set<std::string> before = entries(dir.path());

  // The failing places are a missing parent directory, a parent that is a regular file, a path
  // that is a directory and an unwritable directory.
  for (const fs::path& path : {dir.path() / "missing" / "out.png", dir.path() / "file.txt" / "out.png",
                               dir.path() / "folder", unwritable / "out.png"}) {
    SCOPED_TRACE(path);
    EXPECT_THROW_MSG(rendererWith(smallImage()).writePng(path), std::runtime_error,
                     failedToWrite(path));
    EXPECT_EQ(entries(dir.path()), before);
    EXPECT_TRUE(fs::is_empty(dir.path() / "folder"));
    EXPECT_TRUE(fs::is_empty(locked));
  }
  EXPECT_EQ(contents(dir.path() / "file.txt"), "a file");
  fs::permissions(locked, fs::perms(0700));
}

TEST(WritePng, APathHoldingANulIsRefusedBeforeAnythingIsWritten) {
  ScratchDir dir("png_nul");
  // Cut at the NUL the name would pass as a temporary-name template and be created.
  const fs::path path = dir.path() / std::string("outXXXXXX\0.png", 14);
  // The message quotes the path; read as a C string it ends at the NUL.
  EXPECT_THROW_MSG(rendererWith(smallImage()).writePng(path), std::runtime_error,
                   failedToWrite(path).c_str());
  // Nothing was created, not even a file named after the template part of the path.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(WritePng, AWriteThatFailsPartWayKeepsTheExistingFile) {
  ScratchDir dir("png_short_write");
  const fs::path path = dir.path() / "out.png";
  writeText(path, "old contents");
  // Files may not grow past 100 bytes: the encoded image (several kilobytes of noise) is cut
  // short by the kernel, and the next write fails.
  const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
  {
    // With SIGXFSZ ignored, a write past 100 bytes comes back short and the next one fails with
    // EFBIG instead of killing the process; the limit is lifted when the block ends.
    SoftLimit limit(RLIMIT_FSIZE, 100);
    EXPECT_THROW_MSG(rendererWith(noiseImage(32, 32, 5)).writePng(path), std::runtime_error,
                     failedToWrite(path));
  }
  std::signal(SIGXFSZ, savedSignal);
  // The old contents survive the failed write and no partial or temporary file remains.
  EXPECT_EQ(contents(path), "old contents");
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"out.png"});
}

TEST(WritePng, RunningOutOfMemoryWhileEncodingIsAFailureToWrite) {
  ScratchDir dir("png_memory");
  const fs::path path = dir.path() / "out.png";
  writeText(path, "old contents");
  const RgbaImage noise = noiseImage(1024, 1024, 9);
  // The renderer and its copy of the 4 MiB image are allocated before the address-space limit is
  // set.
  const CpuRenderer r = rendererWith(noise);
  // Room for the encoder's filtered copy of the image (4 MiB) but not for its compressed stream,
  // which outgrows that copy for noise: the encoder's buffer cannot grow.
  std::ifstream status("/proc/self/status");
  std::string line;
  rlim_t used = 0;
  while (std::getline(status, line)) {
    // VmSize is given in kB. stoull skips the spaces after the label and stops at " kB", so
    // "VmSize:  123456 kB" gives 123456 * 1024 bytes.
    if (line.rfind("VmSize:", 0) == 0) used = std::stoull(line.substr(7)) * 1024;
  }
  ASSERT_GT(used, 0u);
  {
    // The limit is the current size plus the 4194304 bytes of pixels plus 3 MiB.
    SoftLimit limit(RLIMIT_AS, used + noise.pixels.size() + (3u << 20));
    EXPECT_THROW_MSG(r.writePng(path), std::runtime_error, failedToWrite(path));
  }
  EXPECT_EQ(contents(path), "old contents");
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"out.png"});
  // With the memory back the same image is written.
  r.writePng(path);
  EXPECT_EQ(decode(path).pixels, noise.pixels);
}

// ---- refusals ----------------------------------------------------------------------------------

TEST(WritePng, RefusesImagesItCannotEncodeBeforeTouchingTheFile) {
  ScratchDir dir("png_refusals");
  const fs::path path = dir.path() / "out.png";
  writeText(path, "old contents");
  const std::string empty = "CpuRenderer::writePng: image buffer is empty";
  struct Case {
    std::uint32_t width;
    std::uint32_t height;
    std::size_t bytes;  // of the pixel buffer
    std::string message;
  };
  // A zero side, or an empty buffer, gives the empty message even when bytes are present, and
  // emptiness is checked before the buffer size. The too-large sizes are refused from width and
  // height alone, and a 2 x 2 image needs 16 bytes, not 4.
  const Case cases[] = {
      {0, 5, 0, empty},
      {5, 0, 0, empty},
      {0, 0, 4, empty},
      {2, 2, 0, empty},
      // Never allocated: the size alone is refused.
      {4194304, 1, 4, "CpuRenderer::writePng: image too large to encode (4194304 x 1)"},
      {65536, 65536, 4, "CpuRenderer::writePng: image too large to encode (65536 x 65536)"},
      {2, 2, 4, "CpuRenderer::writePng: image buffer does not match the image size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const RgbaImage image{c.width, c.height, std::vector<std::uint8_t>(c.bytes, 7)};
    EXPECT_THROW_MSG(rendererWith(image).writePng(path), std::runtime_error, c.message);
    // Every refusal leaves the existing file's contents untouched.
    EXPECT_EQ(contents(path), "old contents");
  }
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"out.png"});
}

// The in-memory encoding is the very file writePng writes, and it refuses what writePng refuses.
TEST(EncodePngBytes, GivesTheBytesOfTheFileAndTheSameRefusals) {
  ScratchDir dir("png_bytes");
  const fs::path path = dir.path() / "out.png";
  // The 1 x 300 image adds one that is a single pixel wide and much taller than it is wide.
  for (const RgbaImage& image : {smallImage(), noiseImage(67, 45, 3), noiseImage(1, 300, 4)}) {
    SCOPED_TRACE(std::to_string(image.width) + " x " + std::to_string(image.height));
    rendererWith(image).writePng(path);
    EXPECT_EQ(encodePngBytes(image), readBytes(path));
  }
  const std::string empty = "CpuRenderer::writePng: image buffer is empty";
  const struct {
    RgbaImage image;
    std::string message;
  } refused[] = {
      {RgbaImage{0, 5, {}}, empty},
      {RgbaImage{2, 2, {}}, empty},
      {RgbaImage{4194304, 1, std::vector<std::uint8_t>(4, 7)},
       "CpuRenderer::writePng: image too large to encode (4194304 x 1)"},
      {RgbaImage{2, 2, std::vector<std::uint8_t>(4, 7)},
       "CpuRenderer::writePng: image buffer does not match the image size"},
  };
  for (const auto& c : refused) {
    EXPECT_THROW_MSG(encodePngBytes(c.image), std::runtime_error, c.message);
  }
}

TEST(CheckPngEncodable, RefusesFiguresBeyondTheEncodersIntArithmetic) {
  struct Case {
    std::uint32_t width;
    std::uint32_t height;
    bool encodable;
  };
  // For 4194303 x 1, 4194303 * 512 = 2147483136 still fits in 2^31 - 1, while 4194304 * 512 = 2^31
  // does not. The 18918 x 18918 image has 75673 * 18918 = 1431581814 filtered bytes, below the
  // largest accepted 1431655530.
  const Case cases[] = {
      {1, 1, true},
      {1920, 1080, true},
      // A side of 0 is left to the empty-image check.
      {0, 4000000000u, true},
      {4000000000u, 0, true},
      // Row filter estimates add up to 128 * 4 per pixel of a row in int.
      {4194303, 1, true},
      {4194304, 1, false},
      // (width * 4 + 1) * height bytes of filtered image: 1431655530 and 1431655535.
      {1, 286331106, true},
      {1, 286331107, false},
      {18918, 18918, true},
      // Within 2^31 - 1 bytes, but its worst-case compressed stream would not be.
      {23170, 23170, false},
      {65536, 65536, false},
      {4294967295u, 4294967295u, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    if (c.encodable) {
      EXPECT_NO_THROW(checkPngEncodable(c.width, c.height));
    } else {
      // The refusal message quotes both sizes as "(width x height)".
      EXPECT_THROW_MSG(checkPngEncodable(c.width, c.height), std::runtime_error,
                       "CpuRenderer::writePng: image too large to encode (" +
                           std::to_string(c.width) + " x " + std::to_string(c.height) + ")");
    }
  }
}

}  // namespace
}  // namespace quorvane
