// Where the time of write_png goes, stage by stage, for the example charts at growing sizes.
// Measures only; it asserts nothing.
//
//   cmake --build build --target write_png_bench && build/write_png_bench [EXAMPLES_DIR] [FONT]
//
// The stages, as write_png runs them (runPngFileRequest), timed through the request's observer: the
// pipeline (template fonts, then compile, bind, resolve, emit), rasterising the commands into the
// image (drawCommandList), encoding the PNG (the Write stage of the request written to /dev/null,
// where nothing is synced), and the whole write to a file (the Write stage of the request written
// to a file: encoding, a temporary file flushed to disk, the rename). Each case is run up to three
// times, each time once to /dev/null and once to the file, and the fastest run of each stage is
// printed. Resolution, the part of the pipeline that reads the columns, is also printed alone and
// per row ("ns/row": resolution over the row count, fixed costs of axes and text included, which
// the large charts make small); the last lines repeat it for the 10^7-value histogram and the
// 10^6-point scatter of the examples, and for two charts of bench/render_bench.py drawn from the
// same templates ("bench-hist": 50 bins, no statistic lines; "bench-scat": 4 px circles of one
// colour), with standard normal data.
//
// An empty chart comes first: an 800 x 600 figure with its one default panel and no data.
//
// A second table takes the encoding apart for each image above:
// stb_image_write's PNG writer with its own zlib compressor against the same writer with
// zlibCompressLikeStb (as the library builds it), each compressor alone on the writer's filtered
// rows, and the writer with a compressor that does nothing, which leaves the per-row filter
// choice. Both writers are private copies compiled here. The runs alternate and the fastest of
// each is printed; every stream is checked to be the same bytes.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

// Included before the copies of stb_image_write below, so that their includes inside a namespace
// do nothing.
#include <assert.h>
#include <math.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "column_views.h"
#include "render/cpu_renderer.h"
#include "render/png_deflate.h"
#include "render/stb_text_engine.h"
#include "request/request_pipeline.h"
#include "resolve/columns.h"
#include "template/json_text.h"
#include "template/property_path.h"
#include "template/template_file.h"

namespace encoder {

// The compressor of the stb_hooked writer, chosen for each run; this benchmark's own switch.
using Compressor = unsigned char* (*)(unsigned char* data, int length, int* outLength, int quality);
Compressor compressor = nullptr;

unsigned char* compress(unsigned char* data, int length, int* outLength, int quality) {
  return compressor(data, length, outLength, quality);
}

}  // namespace encoder

#define STBIW_ASSERT(x) assert(x)
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
namespace stb_own {
#include <stb/stb_image_write.h>
}
#undef INCLUDE_STB_IMAGE_WRITE_H
#define STBIW_ZLIB_COMPRESS encoder::compress
namespace stb_hooked {
#include <stb/stb_image_write.h>
}

namespace {

using namespace quorvane;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The columns of one chart, kept alive for the views in `registry`.
struct Columns {
  std::vector<std::vector<double>> numbers;
  std::vector<std::vector<std::string>> strings;
  ColumnRegistry registry;

  void add(const std::string& dataset, const std::string& field, std::vector<double> values) {
    numbers.push_back(std::move(values));
    const std::vector<double>& v = numbers.back();
    registry[{dataset, field}] = testing::columnView(v, DataCategory::Number);
  }
  void add(const std::string& dataset, const std::string& field, std::vector<std::string> values) {
    strings.push_back(std::move(values));
    const std::vector<std::string>& v = strings.back();
    registry[{dataset, field}] = testing::columnView(v, DataCategory::String);
  }
};

// The same distributions as the demo's data (examples/render.py), drawn with the standard library.
void flowers(Columns& columns, std::size_t n, std::mt19937_64& rng) {
  const char* names[] = {"setosa", "versicolor", "virginica"};
  const double sepal[][2] = {{5.0, 0.35}, {5.94, 0.52}, {6.59, 0.64}};
  const double petal[][2] = {{1.46, 0.17}, {4.26, 0.47}, {5.55, 0.55}};
  std::vector<double> x(n), y(n);
  std::vector<std::string> species(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = i % 3;
    x[i] = std::normal_distribution<double>(sepal[k][0], sepal[k][1])(rng);
    y[i] = std::normal_distribution<double>(petal[k][0], petal[k][1])(rng);
    species[i] = names[k];
  }
  columns.add("flowers", "sepalLength", std::move(x));
  columns.add("flowers", "petalLength", std::move(y));
  columns.add("flowers", "species", std::move(species));
}

void requests(Columns& columns, std::size_t n, std::mt19937_64& rng) {
  std::lognormal_distribution<double> latency(std::log(28.0), 0.45);
  std::vector<double> values;
  values.reserve(n);
  while (values.size() < n) {
    const double v = latency(rng);
    if (v < 100) values.push_back(v);
  }
  columns.add("requests", "latency", std::move(values));
}

void readings(Columns& columns, std::size_t n, std::mt19937_64& rng) {
  std::normal_distribution<double> noise(0, 1);
  std::vector<double> hour(n), temperature(n), humidity(n);
  std::vector<std::string> site(n);
  const double pi = std::acos(-1.0);
  for (std::size_t i = 0; i < n; ++i) {
    hour[i] = static_cast<double>(i % 48) * 0.5;
    const bool north = i < n / 2;
    site[i] = north ? "north" : "south";
    temperature[i] = 15 + 6 * std::sin((hour[i] - 9) / 24 * 2 * pi) + (north ? -2.5 : 2.5) +
                     0.8 * noise(rng);
    humidity[i] = std::clamp(70 - 2.2 * (temperature[i] - 15) + 3 * noise(rng), 20.0, 100.0);
  }
  columns.add("readings", "hour", std::move(hour));
  columns.add("readings", "temperature", std::move(temperature));
  columns.add("readings", "humidity", std::move(humidity));
  columns.add("readings", "site", std::move(site));
}

// Standard normal columns "d.x" and "d.y" (only "d.v" for a histogram), as bench/render_bench.py
// makes them for its charts.
void normalPoints(Columns& columns, std::size_t n, std::mt19937_64& rng) {
  std::normal_distribution<double> normal(0, 1);
  std::vector<double> x(n), y(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = normal(rng);
    y[i] = normal(rng);
  }
  columns.add("d", "x", std::move(x));
  columns.add("d", "y", std::move(y));
}

void normalValues(Columns& columns, std::size_t n, std::mt19937_64& rng) {
  std::normal_distribution<double> normal(0, 1);
  std::vector<double> v(n);
  for (double& value : v) value = normal(rng);
  columns.add("d", "v", std::move(v));
}

// Two charts of bench/render_bench.py, the same templates: the plain 50-bin histogram and the
// scatter of 4 px circles of one colour.
constexpr const char* kBenchHistogram = R"({"version": "2.0",
  "figure": {"width": 800, "height": 600, "background": "#ffffff",
             "title": {"visible": true, "text": "Histogram of 10^7 values"}},
  "datasets": [{"name": "d", "schema": {"v": "number"}}],
  "panels": [{"xAxis": {"title": {"text": "v"}, "min": -6, "max": 6, "tickCount": 5},
              "yAxis": {"title": {"text": "count", "orientation": "verticalCounterClockwise",
                                  "box": {"width": 20, "height": null}},
                        "min": 0, "max": 1000000, "tickCount": 7},
              "layers": [{"type": "histogram", "dataset": "d",
                          "mapping": {"data": {"field": "v", "axis": "x"}},
                          "style": {"fillColor": "#4c78a8", "strokeColor": "#2f4b7c", "strokeWidth": 1},
                          "config": {"binCount": 50}}]}]})";
constexpr const char* kBenchScatter = R"({"version": "2.0",
  "figure": {"width": 800, "height": 600, "background": "#ffffff",
             "title": {"visible": true, "text": "Scatter, 10^6 points"}},
  "datasets": [{"name": "d", "schema": {"x": "number", "y": "number"}}],
  "panels": [{"xAxis": {"title": {"text": "x"}, "min": -4, "max": 4, "tickCount": 5},
              "yAxis": {"title": {"text": "y", "orientation": "verticalCounterClockwise",
                                  "box": {"width": 20, "height": null}},
                        "min": -4, "max": 4, "tickCount": 5},
              "layers": [{"type": "scatter", "dataset": "d",
                          "mapping": {"x": {"field": "x"}, "y": {"field": "y"}},
                          "style": {"markerShape": "circle", "markerSize": 4,
                                    "fillColor": "#3366cc", "strokeWidth": 0}}]}]})";

struct Chart {
  const char* name;
  std::function<void(Columns&, std::size_t, std::mt19937_64&)> fill;
  // Count axes whose fixed maximum suits the demo's data only: derived from the data here.
  std::vector<const char*> derivedMaxima;
  std::vector<std::size_t> sizes;
  // The template's text, for a chart that is not one of the examples.
  const char* text = nullptr;
};

struct Times {
  double pipeline = 1e300, resolve = 1e300, render = 1e300, encode = 1e300, write = 1e300;
  std::size_t commands = 0;
};

// What one request's observer is told: when each stage starts and ends, how many commands were
// emitted, and the image drawn (copied outside every stage, so no time of it is counted).
class StageClock final : public RequestObserver {
 public:
  void stageStarted(RequestStage stage) override { starts_[index(stage)] = Clock::now(); }
  void stageEnded(RequestStage stage) override { ends_[index(stage)] = Clock::now(); }
  void commandsEmitted(const DrawCommandList& list) override { commands = list.commands.size(); }
  void imageDrawn(const RgbaImage& drawn) override { image = drawn; }

  // From the start of `first` to the end of `last`.
  double seconds(RequestStage first, RequestStage last) const {
    return std::chrono::duration<double>(ends_[index(last)] - starts_[index(first)]).count();
  }
  double seconds(RequestStage stage) const { return seconds(stage, stage); }

  std::size_t commands = 0;
  RgbaImage image;

 private:
  static std::size_t index(RequestStage stage) { return static_cast<std::size_t>(stage); }

  static constexpr std::size_t kStages = static_cast<std::size_t>(RequestStage::Write) + 1;
  std::array<Clock::time_point, kStages> starts_{};
  std::array<Clock::time_point, kStages> ends_{};
};

// Keeps the last image rendered in `image`.
Times run(const rapidjson::Document& document, StbTextEngine& engine,
          const ColumnRegistry& columns, const std::filesystem::path& file, RgbaImage& image) {
  Times best;
  double total = 0;
  for (int round = 0; round < 3 && total < 5.0; ++round) {
    StageClock toNull, toFile;
    runPngFileRequest(document, columns, engine, "/dev/null", &toNull);
    runPngFileRequest(document, columns, engine, file, &toFile);
    for (const StageClock* clock : {&toNull, &toFile}) {
      best.pipeline =
          std::min(best.pipeline, clock->seconds(RequestStage::Fonts, RequestStage::Emit));
      best.resolve = std::min(best.resolve, clock->seconds(RequestStage::Resolve));
      best.render = std::min(best.render, clock->seconds(RequestStage::Draw));
      total += clock->seconds(RequestStage::Fonts, RequestStage::Write);
    }
    best.encode = std::min(best.encode, toNull.seconds(RequestStage::Write));
    best.write = std::min(best.write, toFile.seconds(RequestStage::Write));
    best.commands = toFile.commands;
    image = std::move(toFile.image);
  }
  return best;
}

using Bytes = std::vector<unsigned char>;

Bytes takeMalloced(unsigned char* block, int length) {
  Bytes bytes(block, block + (block != nullptr ? length : 0));
  std::free(block);
  return bytes;
}

Bytes ownPng(const RgbaImage& image) {
  const int width = static_cast<int>(image.width);
  int length = 0;
  unsigned char* png = stb_own::stbi_write_png_to_mem(image.pixels.data(), width * 4, width,
                                                      static_cast<int>(image.height), 4, &length);
  return takeMalloced(png, length);
}

Bytes hookedPng(const RgbaImage& image, encoder::Compressor compressor) {
  encoder::compressor = compressor;
  const int width = static_cast<int>(image.width);
  int length = 0;
  unsigned char* png = stb_hooked::stbi_write_png_to_mem(
      image.pixels.data(), width * 4, width, static_cast<int>(image.height), 4, &length);
  return takeMalloced(png, length);
}

unsigned char* ours(unsigned char* data, int length, int* outLength, int quality) {
  return zlibCompressLikeStb(data, length, outLength, quality);
}

// A stream of one byte: what is left of the writer's time is the filter choice (and the CRC
// of a few bytes).
unsigned char* nothing(unsigned char*, int, int* outLength, int) {
  *outLength = 1;
  return static_cast<unsigned char*>(std::calloc(1, 1));
}

// The filtered rows the writer hands to its compressor, kept by keepInput.
Bytes filtered;

unsigned char* keepInput(unsigned char* data, int length, int* outLength, int quality) {
  filtered.assign(data, data + length);
  return nothing(data, length, outLength, quality);
}

struct EncoderTimes {
  double stbPng = 1e300, ourPng = 1e300, filterOnly = 1e300, stbDeflate = 1e300,
         ourDeflate = 1e300;
  std::size_t pngBytes = 0;
  bool same = true;
};

template <typename F>
void keepFastest(double& best, F&& run) {
  const auto start = Clock::now();
  run();
  best = std::min(best, seconds(start));
}

EncoderTimes compareEncoders(const RgbaImage& image) {
  EncoderTimes t;
  hookedPng(image, keepInput);
  Bytes input = filtered;
  const int length = static_cast<int>(input.size());
  double total = 0;
  for (int round = 0; round < 15 && (round < 3 || total < 2.0); ++round) {
    const auto start = Clock::now();
    Bytes stb, ourBytes, stbStream, ourStream;
    keepFastest(t.stbPng, [&] { stb = ownPng(image); });
    keepFastest(t.ourPng, [&] { ourBytes = hookedPng(image, ours); });
    keepFastest(t.filterOnly, [&] { hookedPng(image, nothing); });
    keepFastest(t.stbDeflate, [&] {
      int size = 0;
      unsigned char* stream = stb_own::stbi_zlib_compress(input.data(), length, &size, 8);
      stbStream = takeMalloced(stream, size);
    });
    keepFastest(t.ourDeflate, [&] {
      int size = 0;
      unsigned char* stream = zlibCompressLikeStb(input.data(), length, &size, 8);
      ourStream = takeMalloced(stream, size);
    });
    t.same = t.same && stb == ourBytes && stbStream == ourStream;
    t.pngBytes = stb.size();
    total += seconds(start);
  }
  return t;
}

void printEncoderRow(const std::string& name, const RgbaImage& image) {
  const EncoderTimes t = compareEncoders(image);
  std::printf("%-18s %5ux%-4u %9zu %8.2f %8.2f %6.1fx %8.2f %8.2f %6.1fx %8.2f %7.0f%% %5s\n",
              name.c_str(), image.width, image.height, t.pngBytes, t.stbPng * 1e3,
              t.ourPng * 1e3, t.stbPng / t.ourPng, t.stbDeflate * 1e3, t.ourDeflate * 1e3,
              t.stbDeflate / t.ourDeflate, t.filterOnly * 1e3, 100 * t.filterOnly / t.ourPng,
              t.same ? "yes" : "NO");
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path examples = argc > 1 ? argv[1] : "examples";
  const std::string font = argc > 2 ? argv[2] : QUORVANE_DEJAVU_SANS;
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("write_png_bench_" + std::to_string(::getpid()) + ".png");

  const std::vector<std::size_t> points = {1000, 10000, 100000, 1000000};
  const Chart charts[] = {
      {"scatter", flowers, {}, points},
      {"histogram", requests, {"panels[0].yAxis.max"}, {1000, 10000, 100000, 1000000, 10000000}},
      {"grid", readings, {"panels[1].yAxis.max"}, points},
      {"bench-hist", normalValues, {}, {1000000, 10000000}, kBenchHistogram},
      {"bench-scat", normalPoints, {}, {1000000, 10000000}, kBenchScatter},
  };

  std::vector<std::pair<std::string, RgbaImage>> images;
  // The resolution cost per row of the rows that the closing lines repeat.
  struct PerRow {
    const char* chart;
    std::size_t rows;
    const char* unit;
    double nanoseconds = -1;
  };
  PerRow perRow[] = {{"histogram", 10000000, "value"},
                     {"scatter", 1000000, "point"},
                     {"bench-hist", 10000000, "value"},
                     {"bench-scat", 1000000, "point"},
                     {"bench-scat", 10000000, "point"}};
  const auto printRow = [&perRow](const std::string& name, std::size_t rows, const Times& t) {
    const double whole = t.pipeline + t.render + t.write;
    const double nsPerRow = rows > 0 ? t.resolve * 1e9 / static_cast<double>(rows) : 0;
    char perRowText[16] = "-";
    if (rows > 0) std::snprintf(perRowText, sizeof perRowText, "%.2f", nsPerRow);
    std::printf("%-10s %9zu %12.2f %10.2f %8s %10.2f %10.2f %10.2f %8zu %11.0f%%\n", name.c_str(),
                rows, t.pipeline * 1e3, t.resolve * 1e3, perRowText, t.render * 1e3,
                t.encode * 1e3, t.write * 1e3, t.commands, 100 * t.encode / whole);
    for (PerRow& row : perRow) {
      if (name == row.chart && rows == row.rows) row.nanoseconds = nsPerRow;
    }
  };

  std::printf("%-10s %9s %12s %10s %8s %10s %10s %10s %8s %12s\n", "chart", "rows", "pipeline ms",
              "resolve ms", "ns/row", "render ms", "encode ms", "write ms", "commands",
              "encode share");
  {
    rapidjson::Document document =
        parseJsonOrThrow(R"({"figure": {"width": 800, "height": 600}})", "empty chart");
    StbTextEngine engine;
    engine.registerFont("Default", font, 400, FontStyle::Normal);
    RgbaImage image;
    printRow("empty", 0, run(document, engine, ColumnRegistry{}, file, image));
    images.emplace_back("empty", std::move(image));
  }
  for (const Chart& chart : charts) {
    rapidjson::Document document =
        chart.text != nullptr ? parseJsonOrThrow(chart.text, chart.name)
                              : loadTemplateFile((examples / chart.name).string() + ".json");
    for (const char* path : chart.derivedMaxima) setJsonAtPath(document, path, rapidjson::Value());
    StbTextEngine engine;
    engine.registerFont("Default", font, 400, FontStyle::Normal);
    for (const std::size_t n : chart.sizes) {
      Columns columns;
      std::mt19937_64 rng(2024);
      chart.fill(columns, n, rng);
      RgbaImage image;
      printRow(chart.name, n, run(document, engine, columns.registry, file, image));
      images.emplace_back(std::string(chart.name) + " " + std::to_string(n), std::move(image));
    }
  }
  std::filesystem::remove(file);
  std::printf("resolve: the pipeline's resolution alone (it is part of pipeline); ns/row: resolve "
              "over rows\n");
  std::printf("encode share: encoding to /dev/null over pipeline + render + write to a file\n");
  for (const PerRow& row : perRow) {
    if (row.nanoseconds >= 0) {
      std::printf("resolution of the %zu-row %s: %.2f ns a %s\n", row.rows, row.chart,
                  row.nanoseconds, row.unit);
    }
  }
  std::printf("\n");

  std::printf("%-18s %10s %9s %8s %8s %7s %8s %8s %7s %8s %8s %5s\n", "image", "size",
              "png bytes", "stb ms", "ours ms", "ratio", "stb zlib", "our zlib", "ratio",
              "filter", "share", "same");
  for (const auto& [name, image] : images) printEncoderRow(name, image);
  std::printf("stb / ours: the whole PNG in memory; zlib: the compressor alone on the filtered "
              "rows; filter: the writer without compression, and its share of our whole PNG\n");
}
