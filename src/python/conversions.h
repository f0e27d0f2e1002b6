#pragma once

// Conversions of Python values into column storage for Plot.with_data.

#include <cstddef>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace quorvane::python {

// The float64 array a column views: C-contiguous, native byte order and aligned (a column reads it
// through a plain double pointer). NumPy hands back the caller's own array when it already is
// one, and makes a new one, casting by its own rules, otherwise.
using Float64Array =
    pybind11::array_t<double, pybind11::array::c_style | pybind11::array::forcecast |
                                  pybind11::detail::npy_api::NPY_ARRAY_ALIGNED_>;

// Loads NumPy's array interface once per process; raises NumPy's ImportError when it is missing.
void loadNumpyArrayApi();

// True for an ndarray or an instance of a subclass of it. Needs loadNumpyArrayApi first.
bool isNumpyArray(const pybind11::handle& data);

// `array` as a one-dimensional Float64Array.
Float64Array toFloat64Column(const pybind11::handle& array);

enum class SequenceColumn { Numeric, String };

struct SequenceShape {
  Py_ssize_t length = 0;
  SequenceColumn column = SequenceColumn::Numeric;  // an empty sequence is an empty numeric column
};

// Checks that `data` is a sequence other than a str and decides from its first item what kind of
// column it becomes.
SequenceShape inspectSequence(const pybind11::handle& data);

// Append a new column to `storage` and copy the first `length` items of `sequence` into it, in
// order. Returns the new column's position. A bad item raises and leaves the column filled up to
// the item before it. Python code run while an item is read may append further columns, so the
// new column is only ever reached by its position.
std::size_t appendNumericColumn(std::vector<std::vector<double>>& storage,
                                const pybind11::handle& sequence, Py_ssize_t length);
std::size_t appendStringColumn(std::vector<std::vector<std::string>>& storage,
                               const pybind11::handle& sequence, Py_ssize_t length);

}  // namespace quorvane::python
