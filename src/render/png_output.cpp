#include "render/png_output.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "render/cpu_renderer.h"
#include "render/png_deflate.h"

// The one translation unit that compiles stb_image_write, for its in-memory PNG encoder only, with
// the library's default settings (compression level 8, the filter chosen per row, no flip). Its
// zlib stream comes from zlibCompressLikeStb, which writes the same bytes as the library's own
// compressor in a fraction of the time; building with QUORVANE_STB_DEFLATE uses the library's.
#define STBIW_MALLOC(size) std::malloc(size)
#define STBIW_REALLOC(block, size) quorvane::png_detail::reallocOrThrow(block, size)
#define STBIW_FREE(block) std::free(block)
#ifndef QUORVANE_STB_DEFLATE
#define STBIW_ZLIB_COMPRESS quorvane::zlibCompressLikeStb
#endif
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace quorvane {
namespace {

// Limits of the encoder's int arithmetic. The filter estimate of a row adds up to 128 per byte
// over width * 4 bytes. The filtered image is deflated into a buffer that grows by doubling to
// capacities 3 * 2^k - 1 held in int, so it can hold at most 1610612734 bytes; the stream takes
// at most 9 bits per input byte plus 10 bits and 6 bytes of framing, which fits for filtered
// images of up to 1431655534 bytes. (zlibCompressLikeStb sizes its buffer in size_t, but hands
// back the same stream's length in int.) Every other size the encoder computes is smaller.
constexpr std::uint64_t kMaxEncodableWidth = 4194303;
constexpr std::uint64_t kMaxFilteredBytes = 1431655534;

[[noreturn]] void failToWrite(const std::filesystem::path& path) {
  throw std::runtime_error("CpuRenderer::writePng: failed to write '" + path.string() + "'");
}

struct MallocFree {
  void operator()(unsigned char* block) const { std::free(block); }
};
using PngBytes = std::unique_ptr<unsigned char, MallocFree>;

// The PNG file in memory, or null when the encoder fails (out of memory).
PngBytes encodePng(const RgbaImage& image, int& length) {
  length = 0;
  const int width = static_cast<int>(image.width);
  const int height = static_cast<int>(image.height);
  try {
    return PngBytes(stbi_write_png_to_mem(image.pixels.data(), width * 4, width, height, 4, &length));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool writeAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, std::min<std::size_t>(size, std::size_t{1} << 30));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// The path that opening `target` for writing would reach: symbolic links followed, relative link
// text taken against the link's directory. Nothing when the links go round in circles.
std::optional<std::filesystem::path> followLinks(std::filesystem::path target) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!std::filesystem::is_symlink(target, error)) return target;
    const std::filesystem::path link = std::filesystem::read_symlink(target, error);
    if (error) return std::nullopt;
    target = link.is_absolute() ? link : target.parent_path() / link;
  }
  return std::nullopt;
}

// The permissions a file newly created by open(2) with 0666 gets: the process's umask, read
// without changing it.
mode_t newFileMode() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      return static_cast<mode_t>(0666 & ~std::strtoul(line.c_str() + 6, nullptr, 8));
    }
  }
  return 0644;
}

// Writes straight into something that is not a regular file (a pipe, a terminal, /dev/stdout),
// where there is nothing to replace.
bool writeInPlace(const std::filesystem::path& target, const unsigned char* data, std::size_t size) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = writeAll(fd, data, size);
  return ::close(fd) == 0 && written;
}

// Writes the bytes under a fresh name in the target's directory (created exclusively with a random
// suffix, so nobody can have put a file or link there first), then renames it over the target.
// Every write, the flush to disk and the close are checked; on any failure the temporary file is
// removed and the target is as it was.
bool replaceFile(const std::filesystem::path& target, const unsigned char* data, std::size_t size) {
  const std::filesystem::path directory =
      target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  // Long names are cut so that the temporary name stays within the file system's limit.
  const std::string name = target.filename().string().substr(0, 200);
  std::string temporary = (directory / ("." + name + ".XXXXXX")).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;

  struct stat existing {};
  const mode_t mode = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)
                          ? static_cast<mode_t>(existing.st_mode & 0777)
                          : newFileMode();
  bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, data, size);
  ok = ok && (::fsync(fd) == 0 || errno == EINVAL);
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

}  // namespace

void checkPngEncodable(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return;
  const std::uint64_t filtered = (std::uint64_t{width} * 4 + 1) * height;
  if (width > kMaxEncodableWidth || filtered > kMaxFilteredBytes) {
    throw std::runtime_error("CpuRenderer::writePng: image too large to encode (" +
                             std::to_string(width) + " x " + std::to_string(height) + ")");
  }
}

namespace {

// What the file and the in-memory encodings refuse alike, in this order.
void checkImageForPng(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 || image.pixels.empty()) {
    throw std::runtime_error("CpuRenderer::writePng: image buffer is empty");
  }
  checkPngEncodable(image.width, image.height);
  // The encoder reads width * height * 4 bytes whatever the buffer holds.
  if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    throw std::runtime_error("CpuRenderer::writePng: image buffer does not match the image size");
  }
}

}  // namespace

void CpuRenderer::writePng(const std::filesystem::path& outputPath) const {
  checkImageForPng(image);
  // The system calls read the path up to its first NUL: a path holding one would name another
  // file (a name ending in XXXXXX before the NUL even passes mkostemp), so it is never opened.
  if (outputPath.native().find('\0') != std::string::npos) failToWrite(outputPath);
  int length = 0;
  const PngBytes png = encodePng(image, length);
  if (!png || length <= 0) failToWrite(outputPath);
  const std::size_t size = static_cast<std::size_t>(length);

  const std::optional<std::filesystem::path> target = followLinks(outputPath);
  if (!target) failToWrite(outputPath);
  struct stat existing {};
  const bool special = ::stat(target->c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
                       !S_ISDIR(existing.st_mode);
  const bool written = special ? writeInPlace(*target, png.get(), size)
                               : replaceFile(*target, png.get(), size);
  if (!written) failToWrite(outputPath);
}

std::vector<std::uint8_t> encodePngBytes(const RgbaImage& image) {
  checkImageForPng(image);
  int length = 0;
  const PngBytes png = encodePng(image, length);
  if (!png || length <= 0) throw std::bad_alloc();
  return std::vector<std::uint8_t>(png.get(), png.get() + length);
}

}  // namespace quorvane
