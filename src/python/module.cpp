// The _quorvane extension module: registration only, in the order Python sees it.
#include <pybind11/pybind11.h>

#include "python/py_plot.h"
#include "template/completion.h"

namespace py = pybind11;
using quorvane::python::PyPlot;

// The docstrings follow the signature line that pybind11 writes for each function: what the call
// does, its arguments, and the errors a user meets first, each with its exact text ("..." stands
// for the parts that vary). A camelCase name shares the docstring of its snake_case twin.
namespace {

constexpr const char* kSetDoc = R"doc(Set the template value at a property path; returns this plot.

property: a dotted path into the template, with [i] for a list element, for
    example "figure.title.text" or "panels[0].xAxis.min". Objects missing on
    the way are created.
value: a bool, an int (32-bit), a float or a str, stored as that JSON type.

A value of the wrong type for its key is refused by the next get_commands or
write_png, not here.

Errors:
    TypeError: set() does not accept None; use set_json_raw(property, "null")
    TypeError: set() value must be bool, int, float, or str
    ValueError: set: property cannot be empty
    ValueError: set: invalid property path '...'
    RuntimeError: Unable to cast Python instance of type <class 'int'> to C++ type ...
)doc";

constexpr const char* kSetJsonRawDoc = R"doc(Set the template value at a property path to a JSON text; returns this plot.

property: a dotted path, as for set().
json: any JSON value, for example '[1, 2]', '{"text": "A"}' or 'null'.

Errors:
    ValueError: setJsonRaw: property cannot be empty
    RuntimeError: setJsonRaw: failed to parse JSON value at offset ...
)doc";

constexpr const char* kSetDefaultFontDoc = R"doc(Load the TrueType font that draws every text; returns this plot.

font_path: a .ttf file, registered as family "Default", weight 400, normal
    style. It replaces the default font and the fonts that the template's
    "fonts" entries registered. An empty path gives a default font without
    faces: a chart without text draws, a text fails.

get_commands and write_png need a successful call first; after a failed one
the plot has no default font.

Errors:
    RuntimeError: StbTextEngine::registerFont: unable to open font file '...'
    RuntimeError: StbTextEngine::registerFont: failed to initialize TTF '...'
)doc";

constexpr const char* kWithDataDoc = R"doc(Attach a column of values to a dataset field; returns this plot.

dataset_field: "dataset.field", split at the first '.': a field of a dataset
    that the template declares.
data: a 1-D NumPy array of numbers or booleans, read as float64 (a
    contiguous float64 array is used in place, and kept alive by the plot);
    an array-like value such as a pandas Series, Index or extension array,
    converted with numpy.asarray and read in its own order, not by label; or
    a list, tuple or other sequence of numbers or of str, copied in the order
    of its iteration. A column of str is a string column.

A column whose length differs from the other columns of its dataset, or that
holds NaN or an infinity, is refused by the next get_commands or write_png.

Errors:
    TypeError: with_data() expects a 1D sequence or NumPy array
    TypeError: with_data() boolean sequences are not supported yet
    TypeError: with_data() sequence items must be numbers or strings
    TypeError: numeric data sequences cannot contain non-numeric values
    TypeError: string data sequences cannot contain non-string values
    TypeError: with_data() NumPy arrays must contain numeric data
    ValueError: with_data() NumPy arrays must be 1D
    ValueError: withData: datasetField cannot be empty
    ValueError: withData: expected format 'dataset.field'
)doc";

constexpr const char* kGetCommandsDoc = R"doc(Return the chart as a dict of draw commands.

The dict holds "width", "height", "background" (an (r, g, b, a) tuple) and
"commands": a list of dicts in paint order, each with its "type" ("box",
"polyline", "text", "markers", "push_clip_rect" or "pop_clip_rect"). It is
built anew from the plot's current state on every call, which is when the
faults of the template and of the columns are found.

Errors:
    ValueError: get_commands() requires a default font in Python; call set_default_font(path_to_ttf) first
    RuntimeError: compileTemplateToSpec: unsupported version '...'
    RuntimeError: compileTemplateToSpec: '...' must be an integer
    RuntimeError: buildBoundIR: inconsistent vector lengths in dataset '...'
    RuntimeError: buildBoundIR: type mismatch for '...' (schema='number', provided='string')
    RuntimeError: resolvePlotIR: non-finite numeric value at '...'
)doc";

constexpr const char* kWritePngDoc = R"doc(Render the chart and write it as an 8-bit RGBA PNG file.

output_path: the file to write, used as given (no extension is added). An
    existing file is replaced only once the whole image has been encoded.

The template and the columns fail as in get_commands.

Errors:
    ValueError: write_png() requires a default font in Python; call set_default_font(path_to_ttf) first
    RuntimeError: CpuRenderer::writePng: failed to write '...'
)doc";

constexpr const char* kPlotDoc = R"doc(Load a chart template file (JSON, version "2.0") into a new Plot.

path: the template file; ".json" is appended unless the path already ends in
    ".json". Its keys are checked by the first get_commands or write_png.

Errors:
    RuntimeError: plot: unable to open template file '...'
    RuntimeError: plot: failed to parse JSON template '...' at offset ...
    RuntimeError: plot: template root must be a JSON object
)doc";

constexpr const char* kGetCompleteJsonDoc = R"doc(Return a template text with every key that a chart reads, each absent one at its default.

template_json: the text of a template, as in a template file.
pretty: indent the result (True) or write it on one line (False).

Needs no Plot and no font.

Errors:
    RuntimeError: getCompleteJson: failed to parse template JSON at offset ...
    RuntimeError: normalizeTemplate: template root must be a JSON object
    RuntimeError: normalizeTemplate: '...' must be an array
    RuntimeError: normalizeTemplate: unsupported layer type '...' at '...'
)doc";

}  // namespace

PYBIND11_MODULE(_quorvane, m, py::multiple_interpreters::not_supported()) {
  m.doc() = "Python bindings for Quorvane";

  // Editing methods return the plot they were called on, so that calls chain.
  constexpr auto self = py::return_value_policy::reference_internal;
  constexpr auto withData =
      py::overload_cast<const std::string&, const py::object&>(&PyPlot::withData);
  py::class_<PyPlot>(m, "Plot")
      .def("set", &PyPlot::set, kSetDoc, py::arg("property"), py::arg("value"), self)
      .def("set_json_raw", &PyPlot::setJsonRaw, kSetJsonRawDoc, py::arg("property"),
           py::arg("json"), self)
      .def("setJsonRaw", &PyPlot::setJsonRaw, kSetJsonRawDoc, py::arg("property"),
           py::arg("json"), self)
      .def("set_default_font", &PyPlot::setDefaultFont, kSetDefaultFontDoc, py::arg("font_path"),
           self)
      .def("setDefaultFont", &PyPlot::setDefaultFont, kSetDefaultFontDoc, py::arg("font_path"),
           self)
      .def("with_data", withData, kWithDataDoc, py::arg("dataset_field"), py::arg("data"), self)
      .def("withData", withData, kWithDataDoc, py::arg("dataset_field"), py::arg("data"), self)
      .def("get_commands", &PyPlot::getCommands, kGetCommandsDoc)
      .def("getCommands", &PyPlot::getCommands, kGetCommandsDoc)
      .def("write_png", &PyPlot::writePng, kWritePngDoc, py::arg("output_path"))
      .def("writePng", &PyPlot::writePng, kWritePngDoc, py::arg("output_path"));

  m.def("plot", &quorvane::python::loadPlot, kPlotDoc, py::arg("path"));
  // Stateless: completes a template text without any Plot.
  m.def("get_complete_json", &quorvane::getCompleteJson, kGetCompleteJsonDoc,
        py::arg("template_json"), py::arg("pretty") = true);
  m.def("getCompleteJson", &quorvane::getCompleteJson, kGetCompleteJsonDoc,
        py::arg("template_json"), py::arg("pretty") = true);
}
