#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

// The generated test fonts (tests/fixtures/make_fonts.py documents their metrics) and the real
// font used for real-world checks.
namespace quorvane::testing {

inline std::filesystem::path fixtureFont(const std::string& name) {
  return std::filesystem::path(QUORVANE_SOURCE_DIR) / "tests" / "fixtures" / "fonts" / name;
}

// DejaVu Sans, where CMakeLists.txt says it is.
inline const std::filesystem::path kDejaVuSans = QUORVANE_DEJAVU_SANS;

inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A scratch directory for one test, removed afterwards.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / ("quorvane_" + name + "_" +
                                                        std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace quorvane::testing
