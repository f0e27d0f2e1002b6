#include "python/conversions.h"

namespace py = pybind11;

namespace quorvane::python {
namespace {

py::object itemAt(const py::handle& sequence, Py_ssize_t index) {
  PyObject* item = PySequence_GetItem(sequence.ptr(), index);
  if (item == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(item);
}

// bool is an int subclass, so it is told apart by its exact type first.
bool isExactBool(const py::handle& item) { return Py_IS_TYPE(item.ptr(), &PyBool_Type); }

bool isNumber(const py::handle& item) {
  return !isExactBool(item) && (PyLong_Check(item.ptr()) || PyFloat_Check(item.ptr()));
}

}  // namespace

void loadNumpyArrayApi() { py::detail::npy_api::get(); }

bool isNumpyArray(const py::handle& data) { return py::isinstance<py::array>(data); }

Float64Array toFloat64Column(const py::handle& array) {
  Float64Array converted = Float64Array::ensure(array);  // clears NumPy's error on failure
  if (!converted) throw py::type_error("with_data() NumPy arrays must contain numeric data");
  if (converted.ndim() != 1) throw py::value_error("with_data() NumPy arrays must be 1D");
  return converted;
}

SequenceShape inspectSequence(const py::handle& data) {
  if (!PySequence_Check(data.ptr()) || PyUnicode_Check(data.ptr())) {
    throw py::type_error("with_data() expects a 1D sequence or NumPy array");
  }
  const Py_ssize_t length = PySequence_Size(data.ptr());
  if (length < 0) throw py::error_already_set();
  if (length == 0) return {0, SequenceColumn::Numeric};

  const py::object first = itemAt(data, 0);
  if (PyUnicode_Check(first.ptr())) return {length, SequenceColumn::String};
  if (isExactBool(first)) throw py::type_error("with_data() boolean sequences are not supported yet");
  if (isNumber(first)) return {length, SequenceColumn::Numeric};
  throw py::type_error("with_data() sequence items must be numbers or strings");
}

std::size_t appendNumericColumn(std::vector<std::vector<double>>& storage,
                                const py::handle& sequence, Py_ssize_t length) {
  const std::size_t slot = storage.size();
  storage.emplace_back().reserve(static_cast<std::size_t>(length));
  for (Py_ssize_t i = 0; i < length; ++i) {
    const py::object item = itemAt(sequence, i);
    if (!isNumber(item)) throw py::type_error("numeric data sequences cannot contain non-numeric values");
    const double value = item.cast<double>();
    storage[slot].push_back(value);
  }
  return slot;
}

std::size_t appendStringColumn(std::vector<std::vector<std::string>>& storage,
                               const py::handle& sequence, Py_ssize_t length) {
  const std::size_t slot = storage.size();
  storage.emplace_back().reserve(static_cast<std::size_t>(length));
  for (Py_ssize_t i = 0; i < length; ++i) {
    const py::object item = itemAt(sequence, i);
    if (!PyUnicode_Check(item.ptr())) {
      throw py::type_error("string data sequences cannot contain non-string values");
    }
    std::string text = item.cast<std::string>();
    storage[slot].push_back(std::move(text));
  }
  return slot;
}

}  // namespace quorvane::python
