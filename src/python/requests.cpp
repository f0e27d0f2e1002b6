#include "python/requests.h"

#include <filesystem>
#include <string>

#include "python/conversions.h"
#include "render/font_registration.h"
#include "render/list_rendering.h"
#include "render/request_text_engine.h"
#include "request/request_pipeline.h"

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

py::dict PyPlot::getCommands() {
  prepareFonts(*this, "get_commands()");
  const DrawCommandList commands = [this] {
    const RequestTextEngine engine(*textEngine);
    return runRequestStages(templateDocument, columns, engine);
  }();
  return commandListToDict(commands);
}

void PyPlot::writePng(const std::string& outputPath) {
  const std::filesystem::path path(outputPath);  // as given: no extension added
  prepareFonts(*this, "write_png()");
  // One engine view for the whole request: resolution and drawing lay out the same texts.
  const RequestTextEngine engine(*textEngine);
  const DrawCommandList commands = runRequestStages(templateDocument, columns, engine);
  // The file is touched only once every command has been drawn and the image encoded, so a
  // failure anywhere before leaves an existing file as it was.
  renderPngFile(commands, engine, path);
}

}  // namespace quorvane::python
