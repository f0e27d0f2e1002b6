// Where the time of write_png goes, stage by stage, for the example charts at growing sizes.
// Measures only; it asserts nothing.
//
//   cmake --build build --target write_png_bench && build/write_png_bench [EXAMPLES_DIR] [FONT]
//
// The stages: the pipeline (compile, bind, resolve, emit), rasterising the commands into the
// image, encoding the PNG (written to /dev/null, where nothing is synced), and the whole write
// to a file (encoding, a temporary file flushed to disk, the rename). Each case is run up to
// three times and the fastest run of each stage is printed.

#include <algorithm>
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

#include "render/cpu_renderer.h"
#include "render/font_registration.h"
#include "render/stb_text_engine.h"
#include "resolve/binding.h"
#include "resolve/emit.h"
#include "resolve/figure.h"
#include "template/plot_spec.h"
#include "template/property_path.h"
#include "template/template_file.h"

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
    registry[{dataset, field}] =
        DataView{v.data(), v.size(), sizeof(double), &typeid(double), DataCategory::Number};
  }
  void add(const std::string& dataset, const std::string& field, std::vector<std::string> values) {
    strings.push_back(std::move(values));
    const std::vector<std::string>& v = strings.back();
    registry[{dataset, field}] = DataView{v.data(), v.size(), sizeof(std::string),
                                          &typeid(std::string), DataCategory::String};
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

struct Chart {
  const char* name;
  std::function<void(Columns&, std::size_t, std::mt19937_64&)> fill;
  // Count axes whose fixed maximum suits the demo's data only: derived from the data here.
  std::vector<const char*> derivedMaxima;
  std::vector<std::size_t> sizes;
};

struct Times {
  double pipeline = 1e300, render = 1e300, encode = 1e300, write = 1e300;
  std::size_t commands = 0;
};

Times run(rapidjson::Document& document, StbTextEngine& engine, const ColumnRegistry& columns,
          const std::filesystem::path& file) {
  Times best;
  double total = 0;
  for (int round = 0; round < 3 && total < 5.0; ++round) {
    auto start = Clock::now();
    registerFonts(engine, document);
    const PlotSpec plotSpec = compileTemplateToSpec(document);
    const BoundIR bound = buildBoundIR(plotSpec, columns);
    const PlotIR ir = resolvePlotIR(plotSpec, bound, engine);
    const DrawCommandList commands = emitDrawCommands(ir);
    const double pipeline = seconds(start);

    start = Clock::now();
    CpuRenderer renderer{makeRgbaImage(commands.width, commands.height, commands.background), {},
                         &engine, {}};
    for (const DrawCommand& command : commands.commands) renderer.draw(command);
    const double render = seconds(start);

    start = Clock::now();
    renderer.writePng("/dev/null");
    const double encode = seconds(start);

    start = Clock::now();
    renderer.writePng(file);
    const double write = seconds(start);

    best = {std::min(best.pipeline, pipeline), std::min(best.render, render),
            std::min(best.encode, encode), std::min(best.write, write), commands.commands.size()};
    total += pipeline + render + encode + write;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path examples = argc > 1 ? argv[1] : "examples";
  const std::string font = argc > 2 ? argv[2] : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("write_png_bench_" + std::to_string(::getpid()) + ".png");

  const std::vector<std::size_t> points = {1000, 10000, 100000, 1000000};
  const Chart charts[] = {
      {"scatter", flowers, {}, points},
      {"histogram", requests, {"panels[0].yAxis.max"}, {1000, 10000, 100000, 1000000, 10000000}},
      {"grid", readings, {"panels[1].yAxis.max"}, points},
  };

  std::printf("%-10s %9s %12s %10s %10s %10s %8s %12s\n", "chart", "rows", "pipeline ms",
              "render ms", "encode ms", "write ms", "commands", "encode share");
  for (const Chart& chart : charts) {
    rapidjson::Document document = loadTemplateFile((examples / chart.name).string() + ".json");
    for (const char* path : chart.derivedMaxima) setJsonAtPath(document, path, rapidjson::Value());
    StbTextEngine engine;
    engine.registerFont("Default", font, 400, FontStyle::Normal);
    for (const std::size_t n : chart.sizes) {
      Columns columns;
      std::mt19937_64 rng(2024);
      chart.fill(columns, n, rng);
      const Times t = run(document, engine, columns.registry, file);
      const double whole = t.pipeline + t.render + t.write;
      std::printf("%-10s %9zu %12.2f %10.2f %10.2f %10.2f %8zu %11.0f%%\n", chart.name, n,
                  t.pipeline * 1e3, t.render * 1e3, t.encode * 1e3, t.write * 1e3, t.commands,
                  100 * t.encode / whole);
    }
  }
  std::filesystem::remove(file);
  std::printf("encode share: encoding to /dev/null over pipeline + render + write to a file\n");
}
