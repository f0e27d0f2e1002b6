#include "python/py_plot.h"

#include <filesystem>
#include <stdexcept>

#include "template/json_text.h"
#include "template/property_path.h"
#include "template/template_file.h"

namespace py = pybind11;

namespace quorvane::python {
namespace {

// The value alternative follows the Python type, tested in this order; bool comes before int
// because bool is an int subclass.
PropertyValue toPropertyValue(const py::object& value) {
  PyObject* object = value.ptr();
  if (Py_IS_TYPE(object, &PyBool_Type)) return object == Py_True;
  if (PyLong_Check(object)) return value.cast<std::int32_t>();
  if (PyFloat_Check(object)) return value.cast<double>();
  if (PyUnicode_Check(object)) return value.cast<std::string>();
  if (value.is_none()) {
    throw py::type_error("set() does not accept None; use set_json_raw(property, \"null\")");
  }
  throw py::type_error("set() value must be bool, int, float, or str");
}

}  // namespace

PyPlot& PyPlot::set(const std::string& property, const py::object& value) {
  quorvane::set(templateDocument, property, toPropertyValue(value));
  return *this;
}

PyPlot& PyPlot::setJsonRaw(const std::string& property, const std::string& json) {
  if (property.empty()) throw std::invalid_argument("setJsonRaw: property cannot be empty");
  rapidjson::Document parsed;
  parseJsonText(parsed, json, byteOrderMarkLength(json),
                "setJsonRaw: failed to parse JSON value at offset ");
  rapidjson::Value copy(parsed, templateDocument.GetAllocator());
  setJsonAtPath(templateDocument, property, std::move(copy));
  return *this;
}

PyPlot& PyPlot::setDefaultFont(const std::string& fontPath) {
  const std::filesystem::path path(fontPath);
  defaultEngine.reset();
  StbTextEngine engine;
  if (!path.empty()) engine.registerFont("Default", path, 400, FontStyle::Normal);
  defaultEngine.emplace(std::move(engine));
  textEngine = &*defaultEngine;
  return *this;
}

PyPlot loadPlot(const std::string& path) {
  PyPlot plot;
  plot.templateDocument = loadTemplateFile(path);
  return plot;
}

}  // namespace quorvane::python
