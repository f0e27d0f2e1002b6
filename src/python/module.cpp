// The _quorvane extension module: registration only, in the order Python sees it.
#include <pybind11/pybind11.h>

#include "python/py_plot.h"
#include "template/completion.h"

namespace py = pybind11;
using quorvane::python::PyPlot;

// No registration carries a docstring, so each __doc__ is the signature line that pybind11 writes
// and nothing else. What each call does, takes and raises is written in the docstrings of the
// typing stub _quorvane.pyi, installed beside the module, where editors and type checkers read it.
PYBIND11_MODULE(_quorvane, m, py::multiple_interpreters::not_supported()) {
  m.doc() = "Python bindings for Quorvane";

  // Editing methods return the plot they were called on, so that calls chain.
  constexpr auto self = py::return_value_policy::reference_internal;
  constexpr auto withData =
      py::overload_cast<const std::string&, const py::object&>(&PyPlot::withData);
  py::class_<PyPlot>(m, "Plot")
      .def("set", &PyPlot::set, py::arg("property"), py::arg("value"), self)
      .def("set_json_raw", &PyPlot::setJsonRaw, py::arg("property"), py::arg("json"), self)
      .def("setJsonRaw", &PyPlot::setJsonRaw, py::arg("property"), py::arg("json"), self)
      .def("set_default_font", &PyPlot::setDefaultFont, py::arg("font_path"), self)
      .def("setDefaultFont", &PyPlot::setDefaultFont, py::arg("font_path"), self)
      .def("with_data", withData, py::arg("dataset_field"), py::arg("data"), self)
      .def("withData", withData, py::arg("dataset_field"), py::arg("data"), self)
      .def("get_commands", &PyPlot::getCommands)
      .def("getCommands", &PyPlot::getCommands)
      .def("write_png", &PyPlot::writePng, py::arg("output_path"))
      .def("writePng", &PyPlot::writePng, py::arg("output_path"));

  m.def("plot", &quorvane::python::loadPlot, py::arg("path"));
  // Stateless: completes a template text without any Plot.
  m.def("get_complete_json", &quorvane::getCompleteJson, py::arg("template_json"),
        py::arg("pretty") = true);
  m.def("getCompleteJson", &quorvane::getCompleteJson, py::arg("template_json"),
        py::arg("pretty") = true);
}
