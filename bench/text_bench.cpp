// Where the time of text goes: measuring tick labels during resolution and drawing them into the
// image, for an 800 x 600 chart whose y axis has 100000 ticks, and the cost of one short label
// measured and drawn on its own. Measures only; it asserts nothing.
//
//   cmake --build build --target text_bench && build/text_bench [FONT] [labels | text]
//
// With "labels" only the single-label cases run, with "text" the other commands of the axis are
// not drawn (for a profiler). Every case runs twice: on the
// plain engine, as the C++ stages run when called directly, and through a RequestTextEngine, as
// the Python requests run. Each is repeated a few times and the fastest run is printed.

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include <rapidjson/document.h>

#include "bench_support.h"
#include "render/cpu_renderer.h"
#include "render/request_text_engine.h"
#include "render/stb_text_engine.h"
#include "request/request_pipeline.h"
#include "resolve/columns.h"
#include "resolve/text_blocks.h"

namespace {

using namespace quorvane;
using quorvane::bench::bestOf;

constexpr const char* kDenseAxis = R"({
  "version": "2.0",
  "figure": {"width": 800, "height": 600},
  "panels": [{"yAxis": {"min": 0, "max": 1, "tickCount": 100000}}]
})";

struct Split {
  double resolve = 0;  // the request stages; resolvePlotIR takes nearly all of it
  double text = 0;     // drawing the text commands
  double other = 0;    // drawing everything else
  std::size_t labels = 0;
};

Split dense(const ITextEngine& engine, bool drawOthers) {
  rapidjson::Document document;
  document.Parse(kDenseAxis);
  const ColumnRegistry columns;
  Split split;
  DrawCommandList commands;
  split.resolve = bestOf(3, [&] { commands = runRequestStages(document, columns, engine); });
  std::vector<DrawCommand> text;
  std::vector<DrawCommand> other;
  for (const DrawCommand& command : commands.commands) {
    (std::holds_alternative<TextCommand>(command) ? text : other).push_back(command);
  }
  split.labels = text.size();
  // Clip pushes and pops stay with the other commands; the text of this chart draws outside them.
  const auto drawAll = [&](const std::vector<DrawCommand>& list) {
    CpuRenderer renderer{makeRgbaImage(commands.width, commands.height, commands.background), {},
                         &engine, {}};
    for (const DrawCommand& command : list) renderer.draw(command);
  };
  split.text = bestOf(3, [&] { drawAll(text); });
  if (drawOthers) split.other = bestOf(1, [&] { drawAll(other); });
  return split;
}

TextSpec shortLabel() {
  TextSpec style;
  style.text = "0.123457";
  style.fontFamily = "Default";
  style.fontSize = 12;
  style.fontWeight = 400;
  style.fontStyle = "normal";
  return style;
}

// One short label, "0.123457" at 12 px: measured as resolution measures it, and drawn with a
// warm glyph cache as the renderer draws it. Microseconds per call.
std::pair<double, double> oneLabel(const ITextEngine& engine) {
  constexpr int kCalls = 100000;
  const TextSpec style = shortLabel();
  float sink = 0;
  const double measure = bestOf(5, [&] {
    for (int i = 0; i < kCalls; ++i) sink += measureTextBlock(style, engine, "label").box.width;
  });
  TextCommand command;
  command.text = style.text;
  command.fontSize = 12;
  command.box = {100, 100, 60, 16};
  command.clipToBox = true;
  CpuRenderer renderer{makeRgbaImage(800, 600, Color::fromChannels(255, 255, 255, 255)), {},
                       &engine, {}};
  renderer.drawText(command);
  const double draw = bestOf(5, [&] {
    for (int i = 0; i < kCalls; ++i) renderer.drawText(command);
  });
  if (sink < 0) std::printf("?");
  return {measure / kCalls * 1e6, draw / kCalls * 1e6};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string font = argc > 1 ? argv[1] : QUORVANE_DEJAVU_SANS;
  const std::string only = argc > 2 ? argv[2] : "";
  const bool labelsOnly = only == "labels";
  StbTextEngine engine;
  engine.registerFont("Default", font, 400, FontStyle::Normal);

  for (const bool request : {false, true}) {
    RequestTextEngine requestEngine(engine);
    const ITextEngine& used = request ? static_cast<const ITextEngine&>(requestEngine) : engine;
    const char* name = request ? "request engine" : "plain engine  ";
    if (!labelsOnly) {
      // The other commands (grid and tick lines) draw the same with either engine: timed once.
      const bool drawOthers = !request && only != "text";
      const Split split = dense(used, drawOthers);
      std::printf("%s 100000-tick y axis, 800 x 600: request stages %8.1f ms, draw text %8.1f ms",
                  name, split.resolve * 1e3, split.text * 1e3);
      if (drawOthers) std::printf(", draw the rest %8.1f ms", split.other * 1e3);
      std::printf(" (%zu text commands)\n", split.labels);
    }
    const auto [measure, draw] = oneLabel(used);
    std::printf("%s one short label: measure %6.2f us, draw %6.2f us\n", name, measure, draw);
  }
}
