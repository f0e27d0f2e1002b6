// Where the time of registering a font goes: set_default_font's work on a plot (the old engine
// and its font released, a new engine with the font registered), the whole registerFont of one
// file, and the safety walk over its bytes on its own; the rest of registerFont is reading the
// file and stb_truetype's setup. Measures only; it asserts nothing.
//
//   cmake --build build --target font_bench && build/font_bench [FONT] [ROUNDS]
//
// FONT defaults to DejaVu Sans. Each case is repeated ROUNDS times (default 200) and the fastest
// run is printed.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <iterator>
#include <string>
#include <vector>

#include "bench_support.h"
#include "render/font_check.h"
#include "render/stb_text_engine.h"

namespace {

using namespace quorvane;
using quorvane::bench::bestOf;

std::vector<std::uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string font = argc > 1 ? argv[1] : QUORVANE_DEJAVU_SANS;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 200;
  const std::vector<std::uint8_t> bytes = readBytes(font);
  if (bytes.empty()) {
    std::fprintf(stderr, "cannot read %s\n", font.c_str());
    return 1;
  }
  std::printf("%s, %zu bytes, fastest of %d runs\n", font.c_str(), bytes.size(), rounds);

  // As PyPlot::setDefaultFont: the plot's engine is replaced, the old font released.
  std::optional<StbTextEngine> plotEngine;
  const double replace = bestOf(rounds, [&] {
    plotEngine.reset();
    StbTextEngine engine;
    engine.registerFont("Default", font, 400, FontStyle::Normal);
    plotEngine.emplace(std::move(engine));
  });
  // One engine per run.
  const double whole = bestOf(rounds, [&] {
    StbTextEngine engine;
    engine.registerFont("Default", font, 400, FontStyle::Normal);
  });
  bool safe = false;
  const double check = bestOf(rounds, [&] { safe = isSafeFontFile(bytes); });
  std::printf("  set_default_font    %8.3f ms (the plot's engine replaced)\n", replace * 1e3);
  std::printf("  registerFont        %8.3f ms\n", whole * 1e3);
  std::printf("  isSafeFontFile      %8.3f ms (%s)\n", check * 1e3, safe ? "accepted" : "refused");
  std::printf("  the rest            %8.3f ms (reading the file, stb_truetype's setup)\n",
              (whole - check) * 1e3);
  return 0;
}
