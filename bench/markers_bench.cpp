// How long the CPU renderer takes for its primitives: markers of each common kind, box fills and
// strokes, dense polylines and the background fill of a fresh image. Measures only; it asserts nothing.
//
//   cmake --build build --target markers_bench && build/markers_bench [ROUNDS [FILTER [MARKERS]]]
//
// Each case draws into an 800 x 600 image (a million markers unless MARKERS says otherwise) and
// is run ROUNDS times (default 5); the fastest run is printed, in milliseconds and in
// nanoseconds per marker (or per pixel for the fills, per point for the polylines, per line for
// the grids). With a
// FILTER only the cases whose name contains it run, or with a FILTER ending in '$' the one case
// of that name (for a profiler: ROUNDS 1 and one case).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "render/cpu_renderer.h"

namespace {

using namespace quorvane;

constexpr std::uint32_t kWidth = 800;
constexpr std::uint32_t kHeight = 600;
std::size_t kMarkers = 1000000;  // markers per case, MARKERS on the command line
constexpr Color kWhite = Color::fromChannels(255, 255, 255, 255);

std::vector<PointF> positions(std::size_t n) {
  const std::vector<double> xs = bench::makeValues(n, 1);
  const std::vector<double> ys = bench::makeValues(n, 2);
  std::vector<PointF> points(n);
  for (std::size_t i = 0; i < n; ++i) {
    points[i] = {static_cast<float>(xs[i] * kWidth / 1000.0), static_cast<float>(ys[i] * kHeight / 1000.0)};
  }
  return points;
}

std::vector<Color> colours(std::size_t n, std::uint8_t alpha) {
  const std::vector<double> v = bench::makeValues(n, 3);
  std::vector<Color> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto bits = static_cast<std::uint32_t>(v[i] * 16777.216);
    out[i] = Color::fromChannels(bits & 255, (bits >> 8) & 255, (bits >> 16) & 255, alpha);
  }
  return out;
}

MarkersCommand markers(MarkerShape shape, std::vector<Color> fills, std::vector<float> sizes) {
  MarkersCommand m;
  m.shape = shape;
  m.positions = positions(kMarkers);
  m.fills = std::move(fills);
  m.sizes = std::move(sizes);
  m.stroke = Color::fromChannels(0, 0, 0, 255);
  m.strokeWidth = 1.0f;
  return m;
}

const char* filter = "";

// A FILTER ending in '$' names one case exactly; otherwise it is a part of the names.
bool wanted(const char* what) {
  const std::size_t n = std::strlen(filter);
  if (n > 0 && filter[n - 1] == '$') return std::strlen(what) == n - 1 && std::strncmp(what, filter, n - 1) == 0;
  return std::strstr(what, filter) != nullptr;
}

void report(const char* what, double seconds, double units, const char* unit) {
  std::printf("%-44s %10.3f ms %10.2f ns/%s\n", what, seconds * 1e3, seconds * 1e9 / units, unit);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (argc > 2) filter = argv[2];
  if (argc > 3) kMarkers = static_cast<std::size_t>(std::max(1L, std::atol(argv[3])));
  std::printf("%zu markers per marker case\n", kMarkers);
  const Color blue = Color::fromChannels(31, 119, 180, 255);
  const Color halfBlue = Color::fromChannels(31, 119, 180, 128);

  struct MarkerCase {
    const char* what;
    MarkersCommand command;
    Color background;
  };
  std::vector<float> varied(kMarkers);
  for (std::size_t i = 0; i < kMarkers; ++i) varied[i] = static_cast<float>(2 + i % 7);
  const MarkerCase cases[] = {
      {"circles, size 4, opaque", markers(MarkerShape::Circle, {blue}, {4}), kWhite},
      {"circles, size 4, alpha 128", markers(MarkerShape::Circle, {halfBlue}, {4}), kWhite},
      {"circles, size 4, alpha 128, clear image", markers(MarkerShape::Circle, {halfBlue}, {4}),
       Color::fromChannels(0, 0, 0, 0)},
      {"circles, size 4, per-point opaque fills",
       markers(MarkerShape::Circle, colours(kMarkers, 255), {4}), kWhite},
      {"circles, size 4, per-point alpha 128",
       markers(MarkerShape::Circle, colours(kMarkers, 128), {4}), kWhite},
      {"circles, sizes 2..8 per point, opaque", markers(MarkerShape::Circle, {blue}, varied), kWhite},
      {"circles, size 12, opaque", markers(MarkerShape::Circle, {blue}, {12}), kWhite},
      {"diamonds, size 4, opaque", markers(MarkerShape::Diamond, {blue}, {4}), kWhite},
      {"triangles, size 4, opaque", markers(MarkerShape::Triangle, {blue}, {4}), kWhite},
      {"squares, size 4, opaque, stroke 1", markers(MarkerShape::Square, {blue}, {4}), kWhite},
      {"squares, size 4, alpha 128, stroke 1", markers(MarkerShape::Square, {halfBlue}, {4}), kWhite},
  };
  // The floor for the first case: the same 13 pixels per marker stored at fixed offsets from the
  // truncated position, with no rounding, clipping or table.
  if (wanted("floor: 13 stores per circle, size 4")) {
    const std::vector<PointF>& points = cases[0].command.positions;
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
      RgbaImage image = makeRgbaImage(kWidth, kHeight, kWhite);
      const std::uint32_t value = blue.rgba | 0xff000000u;
      best = std::min(best, bench::bestOf(1, [&] {
        const std::ptrdiff_t w = kWidth;
        const std::ptrdiff_t offsets[13] = {-2 * w, -w - 1, -w, -w + 1, -2, -1, 0, 1, 2, w - 1, w, w + 1, 2 * w};
        for (const PointF& p : points) {
          const auto x = std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(p.x), 2, kWidth - 3);
          const auto y = std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(p.y), 2, kHeight - 3);
          std::uint8_t* centre = image.pixels.data() + (y * w + x) * 4;
          for (const std::ptrdiff_t o : offsets) std::memcpy(centre + o * 4, &value, 4);
        }
      }));
      if (image.pixels[0] != 255) std::abort();
    }
    report("floor: 13 stores per circle, size 4", best, kMarkers, "marker");
  }
  for (const MarkerCase& c : cases) {
    if (!wanted(c.what)) continue;
    // The image is made outside the timing; only the markers are measured.
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
      CpuRenderer renderer{makeRgbaImage(kWidth, kHeight, c.background), {}};
      best = std::min(best, bench::bestOf(1, [&] { renderer.drawMarkers(c.command); }));
    }
    report(c.what, best, kMarkers, "marker");
  }

  const double pixels = static_cast<double>(kWidth) * kHeight;
  if (wanted("background 800x600 (makeRgbaImage)")) {
    report("background 800x600 (makeRgbaImage)",
           bench::bestOf(rounds * 20, [&] {
             const RgbaImage image = makeRgbaImage(kWidth, kHeight, kWhite);
             if (image.pixels[7] != 255) std::abort();
           }),
           pixels, "pixel");
  }

  struct FillCase {
    const char* what;
    Color colour;
    Color background;
    float stroke;
  };
  const FillCase fills[] = {
      {"fillRect 800x600, opaque", blue, kWhite, 0},
      {"fillRect 800x600, alpha 128 over opaque", halfBlue, kWhite, 0},
      {"fillRect 800x600, alpha 128 over alpha 128", halfBlue, halfBlue, 0},
      {"strokeRect 800x600, width 5, alpha 128", halfBlue, kWhite, 5},
  };
  for (const FillCase& f : fills) {
    if (!wanted(f.what)) continue;
    RgbaImage image = makeRgbaImage(kWidth, kHeight, f.background);
    const RgbaImage fresh = image;
    const RectF all{0.5f, 0.5f, kWidth - 1.0f, kHeight - 1.0f};
    double best = 1e300;
    for (int i = 0; i < rounds * 4; ++i) {
      image.pixels = fresh.pixels;
      best = std::min(best, bench::bestOf(1, [&] {
                        if (f.stroke > 0) {
                          strokeRect(image, all, f.colour, std::nullopt, f.stroke);
                        } else {
                          fillRect(image, all, f.colour, std::nullopt);
                        }
                      }));
    }
    report(f.what, best, pixels, "pixel");
  }

  // A dense line chart: 1e5 points across the image, each segment short (two stamps of a 3 x 3
  // brush), wandering over six rows.
  const std::vector<PointF> points = positions(100000);
  for (const Color colour : {blue, halfBlue}) {
    const char* what = colour.a() == 255 ? "polyline 1e5 points, width 2, opaque"
                                         : "polyline 1e5 points, width 2, alpha 128";
    if (!wanted(what)) continue;
    PolylineCommand line;
    line.points.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      line.points[i] = {static_cast<float>(i) * (kWidth / 100000.0f), points[i].y * 0.01f + 297.0f};
    }
    line.color = colour;
    line.width = 2.0f;
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
      CpuRenderer renderer{makeRgbaImage(kWidth, kHeight, kWhite), {}};
      best = std::min(best, bench::bestOf(1, [&] { renderer.drawPolyline(line); }));
    }
    report(what, best, static_cast<double>(points.size()), "point");
  }

  // The grid of an axis with 100000 ticks: as many 2-point lines of width 1 (a 3 x 3 brush), 700
  // pixels long across the image or 500 down it, at fractional positions a few per pixel apart.
  constexpr std::size_t kGridLines = 100000;
  struct GridCase {
    const char* what;
    bool horizontal;
    Color colour;
  };
  const Color grey = Color::fromChannels(224, 224, 224, 255);
  const Color halfGrey = Color::fromChannels(224, 224, 224, 128);
  const GridCase grids[] = {
      {"grid 1e5 horizontal lines, width 1, opaque", true, grey},
      {"grid 1e5 horizontal lines, width 1, alpha 128", true, halfGrey},
      {"grid 1e5 vertical lines, width 1, opaque", false, grey},
      {"grid 1e5 vertical lines, width 1, alpha 128", false, halfGrey},
  };
  for (const GridCase& g : grids) {
    if (!wanted(g.what)) continue;
    std::vector<PolylineCommand> lines(kGridLines);
    for (std::size_t i = 0; i < kGridLines; ++i) {
      const float at = static_cast<float>(i) / kGridLines;
      PolylineCommand& line = lines[i];
      if (g.horizontal) {
        const float y = 50.0f + at * 500.0f;
        line.points = {{50.25f, y}, {750.25f, y}};
      } else {
        const float x = 50.0f + at * 700.0f;
        line.points = {{x, 550.25f}, {x, 50.25f}};
      }
      line.color = g.colour;
      line.width = 1.0f;
    }
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
      CpuRenderer renderer{makeRgbaImage(kWidth, kHeight, kWhite), {}};
      best = std::min(best, bench::bestOf(1, [&] {
                        for (const PolylineCommand& line : lines) renderer.drawPolyline(line);
                      }));
    }
    report(g.what, best, static_cast<double>(kGridLines), "line");
  }
}
