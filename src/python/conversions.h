#pragma once

// Conversions between Python values and the program's records: Python values into column
// storage for Plot.with_data, and draw commands into the dictionaries of Plot.get_commands.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "render/draw_commands.h"
#include "render/geometry.h"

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

// The strings every command dictionary shares: its keys and the texts of its "type" and
// enumeration values, each made (and interned) once per conversion rather than once per command.
struct CommandVocabulary {
  CommandVocabulary();

  // Keys; "box" and "text" double as the "type" values of those commands.
  pybind11::object type, rect, fill, stroke, strokeWidth, points, color, width, height, cap, join,
      box, text, fontFamily, fontSize, fontWeight, fontStyle, hAlign, vAlign, clipToBox, shape,
      positions, fills, sizes, background, commands;
  // "type" values of the other commands.
  pybind11::object polyline, markers, pushClipRect, popClipRect;
  // Enumeration texts by value.
  std::array<pybind11::object, 3> capNames, joinNames, fontStyleNames, hAlignNames, vAlignNames;
  std::array<pybind11::object, 4> shapeNames;
};

// One tuple per distinct colour within one conversion. A chart repeats few colours many times
// (every grid line and tick, every marker of a colour bin or of a narrow colour range), and a
// tuple is immutable, so every use of a colour can hold the same one.
class ColorTuples {
 public:
  ColorTuples() = default;
  ColorTuples(const ColorTuples&) = delete;
  ColorTuples& operator=(const ColorTuples&) = delete;
  ~ColorTuples();

  // A new reference to the (r, g, b, a) tuple of `color`, or null with the Python error set.
  PyObject* get(Color color);

 private:
  struct Slot {
    std::uint32_t rgba = 0;
    PyObject* tuple = nullptr;  // null: the slot is free
  };

  PyObject* insert(Color color, std::size_t index);
  void grow();

  std::vector<Slot> slots_;  // open addressing, a power of two long, at most half full
  std::size_t used_ = 0;
  int shift_ = 32;  // 32 - log2(slots_.size())
  Color last_;       // the colour asked for last, answered without a probe
  PyObject* lastTuple_ = nullptr;
};

// What the conversion of one command list shares between its commands.
struct CommandConversion {
  CommandVocabulary words;
  ColorTuples colors;
};

// The enumeration texts. A value outside the named ones reads as the fallback: "butt", "bevel",
// "normal", "left", "top", "circle" in this order.
const pybind11::object& lineCapText(LineCap cap, const CommandVocabulary& words);
const pybind11::object& lineJoinText(LineJoin join, const CommandVocabulary& words);
const pybind11::object& fontStyleText(FontStyle style, const CommandVocabulary& words);
const pybind11::object& horizontalAlignText(HorizontalAlign align, const CommandVocabulary& words);
const pybind11::object& verticalAlignText(VerticalAlign align, const CommandVocabulary& words);
const pybind11::object& markerShapeText(MarkerShape shape, const CommandVocabulary& words);

// [(x, y), ...] with the exact values of the float coordinates.
pybind11::list pointsToList(const std::vector<PointF>& points);

// One dict per command alternative: "type" first, then the command's fields in a fixed order.
// Texts are decoded as strict UTF-8, so a text that is not valid UTF-8 raises
// UnicodeDecodeError. A failure (that error, or MemoryError) leaves nothing of the dict behind.
pybind11::dict commandToDict(const BoxCommand& command, CommandConversion& conversion);
pybind11::dict commandToDict(const PolylineCommand& command, CommandConversion& conversion);
pybind11::dict commandToDict(const TextCommand& command, CommandConversion& conversion);
pybind11::dict commandToDict(const MarkersCommand& command, CommandConversion& conversion);
pybind11::dict commandToDict(const PushClipRectCommand& command, CommandConversion& conversion);
pybind11::dict commandToDict(const PopClipRectCommand& command, CommandConversion& conversion);
pybind11::dict commandToDict(const DrawCommand& command, CommandConversion& conversion);

// {"width", "height", "background", "commands"}: the whole list in one pass.
pybind11::dict commandListToDict(const DrawCommandList& list);

}  // namespace quorvane::python
