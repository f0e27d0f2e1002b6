#include "python/requests.h"

#include <filesystem>
#include <string>

#include "python/conversions.h"
#include "render/cpu_renderer.h"
#include "render/font_registration.h"
#include "render/png_output.h"
#include "render/request_text_engine.h"
#include "resolve/binding.h"
#include "resolve/emit.h"
#include "resolve/figure.h"
#include "template/plot_spec.h"
#include "template/spec_compiler.h"

namespace py = pybind11;

namespace quorvane::python {

void prepareFonts(PyPlot& plot, const char* operationName) {
  if (!plot.defaultEngine) {
    throw py::value_error(std::string(operationName) +
                          " requires a default font in Python; call "
                          "set_default_font(path_to_ttf) first");
  }
  registerFonts(*plot.defaultEngine, plot.templateDocument);
}

namespace {

// Compile, bind, resolve and emit, measuring text with `engine`.
DrawCommandList runStages(PyPlot& plot, const ITextEngine& engine) {
  const PlotSpec plotSpec = compileTemplateToSpec(plot.templateDocument);
  const BoundIR bound = buildBoundIR(plotSpec, plot.columns);
  return emitDrawCommands(resolvePlotIR(plotSpec, bound, engine));
}

}  // namespace

DrawCommandList runRequestPipeline(PyPlot& plot, const char* operationName) {
  prepareFonts(plot, operationName);
  const RequestTextEngine engine(*plot.textEngine);
  return runStages(plot, engine);
}

py::dict PyPlot::getCommands() {
  const DrawCommandList commands = runRequestPipeline(*this, "get_commands()");
  return commandListToDict(commands);
}

void PyPlot::writePng(const std::string& outputPath) {
  const std::filesystem::path path(outputPath);  // as given: no extension added
  prepareFonts(*this, "write_png()");
  // One engine view for the whole request: resolution and drawing lay out the same texts.
  const RequestTextEngine engine(*textEngine);
  const DrawCommandList commands = runStages(*this, engine);
  // Refused here, before an image of that size is allocated only to be thrown away.
  checkPngEncodable(commands.width, commands.height);

  CpuRenderer renderer{makeRgbaImage(commands.width, commands.height, commands.background), {},
                       &engine, {}};
  for (const DrawCommand& command : commands.commands) renderer.draw(command);
  // The file is touched only once every command has been drawn and the image encoded, so a
  // failure anywhere before leaves an existing file as it was.
  renderer.glyphCache.clear();
  renderer.clipStack.clear();
  renderer.writePng(path);
}

}  // namespace quorvane::python
