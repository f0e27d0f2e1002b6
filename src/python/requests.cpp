#include "python/requests.h"

#include <filesystem>
#include <string>

#include "python/conversions.h"
#include "request/request_pipeline.h"

namespace py = pybind11;

namespace quorvane::python {

void requireDefaultFont(const PyPlot& plot, const char* operationName) {
  if (!plot.defaultEngine) {
    throw py::value_error(std::string(operationName) +
                          " requires a default font in Python; call "
                          "set_default_font(path_to_ttf) first");
  }
}

py::dict PyPlot::getCommands() {
  requireDefaultFont(*this, "get_commands()");
  return commandListToDict(runCommandsRequest(templateDocument, columns, *textEngine));
}

void PyPlot::writePng(const std::string& outputPath) {
  const std::filesystem::path path(outputPath);  // as given: no extension added
  requireDefaultFont(*this, "write_png()");
  // The file is touched only once every command has been drawn and the image encoded, so a
  // failure anywhere before leaves an existing file as it was.
  runPngFileRequest(templateDocument, columns, *textEngine, path);
}

}  // namespace quorvane::python
