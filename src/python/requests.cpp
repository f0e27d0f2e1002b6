#include "python/requests.h"

#include <string>

#include "python/conversions.h"
#include "render/font_registration.h"
#include "resolve/binding.h"
#include "resolve/emit.h"
#include "resolve/figure.h"
#include "template/plot_spec.h"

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

DrawCommandList runRequestPipeline(PyPlot& plot, const char* operationName) {
  prepareFonts(plot, operationName);
  const PlotSpec plotSpec = compileTemplateToSpec(plot.templateDocument);
  const BoundIR bound = buildBoundIR(plotSpec, plot.columns);
  const PlotIR ir = resolvePlotIR(plotSpec, bound, *plot.textEngine);
  return emitDrawCommands(ir);
}

py::dict PyPlot::getCommands() {
  const DrawCommandList commands = runRequestPipeline(*this, "get_commands()");
  return commandListToDict(commands);
}

}  // namespace quorvane::python
