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

// The messages for data that has not exactly one dimension. A NumPy array is the caller's
// own; any other array-like (a DataFrame above all) is told how to pass one column of it.
inline constexpr const char* kArrayNot1D = "with_data() NumPy arrays must be 1D";
inline constexpr const char* kArrayLikeNot1D =
    "with_data() array-likes must be 1D: pass one column, such as df['name']";

// `array` as a one-dimensional Float64Array; `notOneDimensional` is the message for any other.
Float64Array toFloat64Column(const pybind11::handle& array, const char* notOneDimensional);

// True for a value other than an ndarray whose type offers NumPy's array interface (__array__: a
// pandas Series or Index, an extension array, an Arrow array), NumPy's own scalars aside. Such a
// value is read through NumPy's conversion of it, never through its own indexing, which may look
// items up by label. Needs loadNumpyArrayApi first.
bool offersArrayInterface(const pybind11::handle& data);

// How the NumPy conversion of an array-like is attached: a numeric or boolean result as that NumPy
// array would be; a result of objects or str as a sequence of its items; and a result without
// items, where the array-like's own type says its values are text, as an empty string column (an
// empty sequence says nothing of its items, so it is an empty numeric column).
enum class ArrayLikeReading { Array, Items, EmptyStrings };

// numpy.asarray of an array-like value, with how it is read. A result of objects or str fails with
// the array-like 1-D message unless it has one dimension.
struct ArrayLikeData {
  pybind11::array array;
  ArrayLikeReading reading = ArrayLikeReading::Array;
};
ArrayLikeData convertArrayLike(const pybind11::handle& data);

// The items of a sequence as one iteration of it gives them (what list(data) holds), the first
// one taken ahead so that it can decide the kind of column before the copy starts with it.
class SequenceItems {
 public:
  explicit SequenceItems(const pybind11::handle& sequence);

  // The item that next() gives next, without taking it; null at the end.
  pybind11::handle peek() const { return first_; }
  // The next item, or null once the iteration is over; raises the iteration's own error.
  pybind11::object next();

 private:
  pybind11::object advance();

  pybind11::object iterator_;
  pybind11::object first_;  // the first item until next() has given it
};

enum class SequenceColumn { Numeric, String };

struct SequenceShape {
  Py_ssize_t length = 0;  // what the sequence says: it reserves the column, the items fill it
  SequenceColumn column = SequenceColumn::Numeric;  // a sequence without items is an empty numeric column
  SequenceItems items;
  pybind11::handle source;  // the sequence itself, alive for the whole call
};

// Checks that `data` is a sequence other than a str, takes its length, starts iterating it and
// decides from its first item what kind of column it becomes.
SequenceShape inspectSequence(const pybind11::handle& data);

// Append a new column to `storage` and copy the items of the sequence into it, in the order of
// its iteration, starting with the item inspected. Returns the new column's position. A bad item
// raises and leaves the column filled up to the item before it. Python code run while an item is
// read may append further columns, so the new column is only ever reached by its position.
std::size_t appendNumericColumn(std::vector<std::vector<double>>& storage, SequenceShape& shape);
std::size_t appendStringColumn(std::vector<std::vector<std::string>>& storage, SequenceShape& shape);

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
  int bits_ = 0;  // log2(slots_.size())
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
