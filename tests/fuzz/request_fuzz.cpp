// libFuzzer's entry points over runRequestInput (request_input.h describes the input). The
// process works in a scratch directory holding the fixture fonts, removed when it exits, so the
// corpus directories and file paths given to it must be absolute.
//   make fuzz FUZZ_SECONDS=120

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "request_input.h"

namespace {

std::filesystem::path& scratchDirectory() {
  static std::filesystem::path directory;
  return directory;
}

void removeScratchDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(scratchDirectory(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string name = (std::filesystem::temp_directory_path() / "quorvane_fuzz_XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr || ::chdir(name.c_str()) != 0) std::abort();
  scratchDirectory() = name;
  std::atexit(removeScratchDirectory);
  quorvane::fuzzing::prepareRequestDirectory(
      name, std::filesystem::path(QUORVANE_SOURCE_DIR) / "tests" / "fixtures" / "fonts");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quorvane::fuzzing::runRequestInput({data, size});
  return 0;
}
