#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <pybind11/pybind11.h>
#include <rapidjson/document.h>

#include "resolve/columns.h"

namespace quorvane::python {

// The object behind every Python Plot. Column storage is only ever appended to, so every view in
// `columns` stays valid for the life of the plot.
struct PyPlot {
  rapidjson::Document templateDocument;  // root is always an object
  ColumnRegistry columns;
  std::vector<pybind11::object> keepAlive;             // arrays viewed in place by columns
  std::vector<std::vector<double>> numericColumns;     // copied numeric sequences
  std::vector<std::vector<std::string>> stringColumns;  // copied string sequences

  PyPlot& set(const std::string& property, const pybind11::object& value);
  PyPlot& setJsonRaw(const std::string& property, const std::string& json);

  // Attaches `data` (a 1-D NumPy array, viewed in place once it is C-contiguous float64, or a
  // sequence of numbers or of strings, copied) as the column "dataset.field".
  PyPlot& withData(const std::string& datasetField, const pybind11::object& data);
  // Registers a numeric column whose storage the caller keeps alive.
  PyPlot& withData(std::string_view datasetField, std::span<const double> values);
};

// The module function `plot`: loads a template file into a new plot.
PyPlot loadPlot(const std::string& path);

}  // namespace quorvane::python
