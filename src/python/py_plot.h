#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <pybind11/pybind11.h>
#include <rapidjson/document.h>

#include "render/stb_text_engine.h"
#include "render/text_engine.h"
#include "resolve/columns.h"

namespace quorvane::python {

// The object behind every Python Plot. Column storage is only ever appended to, so every view in
// `columns` stays valid for the life of the plot.
//
// `textEngine` points into the plot's own `defaultEngine`, so a copy or move made member by
// member would leave it pointing into the plot it came from. A plot is never copied. It is moved
// once, when plot() returns a new one by value and the binding layer moves it into the Python
// object: the move constructor below takes the engine's address anew. Nothing assigns plots.
struct PyPlot {
  PyPlot() = default;
  PyPlot(const PyPlot&) = delete;
  PyPlot& operator=(const PyPlot&) = delete;
  // Takes every member; `textEngine` then points into this plot's defaultEngine, and `other` is
  // left without an engine.
  PyPlot(PyPlot&& other);
  PyPlot& operator=(PyPlot&&) = delete;

  rapidjson::Document templateDocument;  // root is always an object
  ColumnRegistry columns;
  // Null, or the address of the engaged defaultEngine. Requests check defaultEngine before they
  // follow it, so a pointer left by a failed setDefaultFont is never used.
  ITextEngine* textEngine = nullptr;
  std::optional<StbTextEngine> defaultEngine;  // engaged once setDefaultFont has succeeded
  std::vector<pybind11::object> keepAlive;             // arrays viewed in place by columns
  std::vector<std::vector<double>> numericColumns;     // copied numeric sequences
  std::vector<std::vector<std::string>> stringColumns;  // copied string sequences

  PyPlot& set(const std::string& property, const pybind11::object& value);
  PyPlot& setJsonRaw(const std::string& property, const std::string& json);
  // Replaces the plot's engine (and every font in it) by a new one holding the file as family
  // "Default", weight 400, normal style; an empty path gives an engine without fonts.
  PyPlot& setDefaultFont(const std::string& fontPath);

  // Attaches `data` (a 1-D NumPy array, viewed in place once it is C-contiguous float64; another
  // array-like value, through NumPy's conversion of it, and an empty one whose type says text as an
  // empty string column; or a sequence of numbers or of strings, copied in the order of its
  // iteration) as the column "dataset.field".
  PyPlot& withData(const std::string& datasetField, const pybind11::object& data);
  // The two ways in: an array converted to float64 and viewed, or a sequence copied. An array of
  // another number of dimensions fails with `notOneDimensional`, which names what was passed.
  PyPlot& withArray(const std::string& datasetField, const pybind11::handle& array,
                    const char* notOneDimensional);
  PyPlot& withSequence(const std::string& datasetField, const pybind11::handle& sequence);
  // Register a numeric or a string column whose storage the caller keeps alive.
  PyPlot& withData(std::string_view datasetField, std::span<const double> values);
  PyPlot& withData(std::string_view datasetField, std::span<const std::string> strings);

  // The chart as draw-command dictionaries, rebuilt from the current state on every call.
  pybind11::dict getCommands();
  // The chart rendered in software and written as an 8-bit RGBA PNG at `outputPath`, used as
  // given (no extension added); an existing file is replaced only when the whole file is written.
  void writePng(const std::string& outputPath);
};

// The module function `plot`: loads a template file into a new plot.
PyPlot loadPlot(const std::string& path);

}  // namespace quorvane::python
