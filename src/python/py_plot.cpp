/*
 * Implements the object behind a Python plot. set and setJsonRaw write values into the template
 * document at a property path, and setDefaultFont gives the plot its own text engine. withData
 * turns a Python value into a column by one of three routes, all ending in the two span overloads
 * that check the name and store a DataView: a NumPy array converted and viewed in place, another
 * array-like value converted by NumPy, or a sequence copied into plot-owned vectors. Each view
 * points into storage the plot keeps (keepAlive, numericColumns, stringColumns), so that storage
 * must outlive the registry. loadPlot fills a fresh plot's document from a template file.
 */
#include "python/py_plot.h"

#include <filesystem>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "python/conversions.h"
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
  // The exact-type test matters: True becomes the bool alternative true, not the int 1.
  if (Py_IS_TYPE(object, &PyBool_Type)) return object == Py_True;
  // A Python int that does not fit in 32 bits makes the cast throw instead of being truncated.
  if (PyLong_Check(object)) return value.cast<std::int32_t>();
  if (PyFloat_Check(object)) return value.cast<double>();
  if (PyUnicode_Check(object)) return value.cast<std::string>();
  if (value.is_none()) {
    throw py::type_error("set() does not accept None; use set_json_raw(property, \"null\")");
  }
  throw py::type_error("set() value must be bool, int, float, or str");
}

// The checks every column registration makes, in this order, then the split at the first '.': the
// dataset name never holds a '.', the field name may.
ColumnKey columnKeyFor(std::string_view datasetField, const void* data, std::size_t count) {
  if (datasetField.empty()) throw std::invalid_argument("withData: datasetField cannot be empty");
  // A null pointer is accepted only with a count of 0, as an empty vector may give.
  if (data == nullptr && count != 0) throw std::invalid_argument("withData: invalid span");
  const std::size_t dot = datasetField.find('.');
  // "sales.total.q1" splits at index 5 into dataset "sales" and field "total.q1"; "x", ".x" and
  // "x." are all rejected.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == datasetField.size()) {
    throw std::invalid_argument("withData: expected format 'dataset.field'");
  }
  return ColumnKey{std::string(datasetField.substr(0, dot)), std::string(datasetField.substr(dot + 1))};
}

}  // namespace

static_assert(!std::is_copy_constructible_v<PyPlot> && !std::is_copy_assignable_v<PyPlot>,
              "a copied plot would share its engine pointer with the original");
static_assert(std::is_move_constructible_v<PyPlot>,
              "plot() returns a PyPlot by value, which the binding layer moves into its Plot");
static_assert(!std::is_move_assignable_v<PyPlot>,
              "an assigned plot would keep the engine pointer of the plot it came from");

PyPlot::PyPlot(PyPlot&& other)
    : templateDocument(std::move(other.templateDocument)),
      columns(std::move(other.columns)),
      defaultEngine(std::move(other.defaultEngine)),
      keepAlive(std::move(other.keepAlive)),
      numericColumns(std::move(other.numericColumns)),
      stringColumns(std::move(other.stringColumns)) {
  // The only engine a plot uses is its own. A pointer left behind by a failed setDefaultFont,
  // with no engine engaged, is never followed, so it becomes null.
  if (other.textEngine != nullptr && defaultEngine) textEngine = &*defaultEngine;
  // The moved-from plot has no engine, so a later request on it fails requireDefaultFont instead
  // of following a pointer.
  other.textEngine = nullptr;
  other.defaultEngine.reset();
}

PyPlot& PyPlot::set(const std::string& property, const py::object& value) {
  // The value is converted before the document is touched, so a type error leaves the template
  // unchanged.
  quorvane::set(templateDocument, property, toPropertyValue(value));
  return *this;
}

PyPlot& PyPlot::setJsonRaw(const std::string& property, const std::string& json) {
  if (property.empty()) throw std::invalid_argument("setJsonRaw: property cannot be empty");
  rapidjson::Document parsed;
  parseJsonText(parsed, json, "setJsonRaw: failed to parse JSON value at offset ");
  // Parsed into a separate document, then deep-copied with the template's allocator, because a
  // rapidjson value must use the allocator of the document holding it; the parse document is freed
  // on return.
  rapidjson::Value copy(parsed, templateDocument.GetAllocator());
  setJsonAtPath(templateDocument, property, std::move(copy));
  return *this;
}

PyPlot& PyPlot::setDefaultFont(const std::string& fontPath) {
  const std::filesystem::path path(fontPath);
  // The old engine goes first: if registerFont throws, the plot is left with no engine and
  // requests refuse to run.
  defaultEngine.reset();
  StbTextEngine engine;
  if (!path.empty()) engine.registerFont("Default", path, 400, FontStyle::Normal);
  // Built in a local and moved in, so defaultEngine is engaged only once the font has registered.
  defaultEngine.emplace(std::move(engine));
  // The address is taken after emplace, as it is the optional's own storage that textEngine must
  // point into.
  textEngine = &*defaultEngine;
  return *this;
}

// The data is stored before the name is checked: a bad name leaves the stored data behind, never
// registered, until the plot goes.
PyPlot& PyPlot::withData(const std::string& datasetField, const py::object& data) {
  loadNumpyArrayApi();
  // Real NumPy arrays are tested first; any other value without the array interface is read as a
  // sequence, and only what is left goes through NumPy's conversion.
  if (isNumpyArray(data)) return withArray(datasetField, data, kArrayNot1D);
  if (!offersArrayInterface(data)) return withSequence(datasetField, data);
  const ArrayLikeData converted = convertArrayLike(data);
  switch (converted.reading) {
    case ArrayLikeReading::Array:
      return withArray(datasetField, converted.array, kArrayLikeNot1D);
    case ArrayLikeReading::Items:
      return withSequence(datasetField, converted.array);
    case ArrayLikeReading::EmptyStrings: {
      const std::vector<std::string>& strings = stringColumns.emplace_back();
      // A new empty vector becomes a zero-length string column.
      return withData(std::string_view(datasetField), std::span<const std::string>(strings));
    }
  }
  return *this;
}

PyPlot& PyPlot::withArray(const std::string& datasetField, const py::handle& array,
                          const char* notOneDimensional) {
  const Float64Array converted = toFloat64Column(array, notOneDimensional);
  // Holding the converted array keeps converted.data() valid for as long as the column views it.
  keepAlive.push_back(converted);
  return withData(std::string_view(datasetField),
                  std::span<const double>(converted.data(), static_cast<std::size_t>(converted.size())));
}

PyPlot& PyPlot::withSequence(const std::string& datasetField, const py::handle& sequence) {
  SequenceShape shape = inspectSequence(sequence);
  if (shape.column == SequenceColumn::Numeric) {
    const std::size_t slot = appendNumericColumn(numericColumns, shape);
    // Growing numericColumns moves the inner vectors, but a vector keeps its heap buffer when
    // moved, so earlier spans stay valid.
    return withData(std::string_view(datasetField), std::span<const double>(numericColumns[slot]));
  }
  const std::size_t slot = appendStringColumn(stringColumns, shape);
  const std::vector<std::string>& strings = stringColumns[slot];
  return withData(std::string_view(datasetField), std::span<const std::string>(strings));
}

PyPlot& PyPlot::withData(std::string_view datasetField, std::span<const double> values) {
  // operator[] replaces an earlier column of the same name; the storage behind the old view stays
  // until the plot goes.
  columns[columnKeyFor(datasetField, values.data(), values.size())] =
      DataView{values.data(), values.size(), sizeof(double), &typeid(double), DataCategory::Number};
  return *this;
}

PyPlot& PyPlot::withData(std::string_view datasetField, std::span<const std::string> strings) {
  columns[columnKeyFor(datasetField, strings.data(), strings.size())] =
      DataView{strings.data(), strings.size(), sizeof(std::string), &typeid(std::string),
               DataCategory::String};
  return *this;
}

PyPlot loadPlot(const std::string& path) {
  PyPlot plot;
  plot.templateDocument = loadTemplateFile(path);
  return plot;
}

}  // namespace quorvane::python
