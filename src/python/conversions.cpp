#include "python/conversions.h"

#include <algorithm>
#include <bit>
#include <utility>
#include <variant>

#include "common/hash.h"

namespace py = pybind11;

namespace quorvane::python {
namespace {

// bool is an int subclass, so it is told apart by its exact type first.
bool isExactBool(const py::handle& item) { return Py_IS_TYPE(item.ptr(), &PyBool_Type); }

bool isNumber(const py::handle& item) {
  return !isExactBool(item) && (PyLong_Check(item.ptr()) || PyFloat_Check(item.ptr()));
}

// A dtype's scalar type is str for NumPy's str dtypes (np.str_, and str itself for StringDType)
// and for the text dtypes of extension arrays (pandas' StringDtype, Arrow's strings).
bool holdsStrScalars(const py::handle& dtype) {
  const py::object scalar = py::getattr(dtype, "type", py::none());
  return PyType_Check(scalar.ptr()) &&
         PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(scalar.ptr()), &PyUnicode_Type);
}

// Categories are text when their own dtype holds str or, held as objects (what pandas makes of str
// without its str dtype), when there is at least one and every one is a str.
bool categoriesAreText(const py::handle& categories) {
  if (holdsStrScalars(py::getattr(categories, "dtype", py::none()))) return true;
  bool any = false;
  for (const py::handle category : categories) {
    if (!PyUnicode_Check(category.ptr())) return false;
    any = true;
  }
  return any;
}

// What the type of a column says of its values, whether it holds any or not: text for a str dtype
// or a categorical dtype (one with `categories`) whose categories are text.
bool dtypeSaysText(const py::handle& dtype) {
  if (holdsStrScalars(dtype)) return true;
  const py::object categories = py::getattr(dtype, "categories", py::none());
  return !categories.is_none() && categoriesAreText(categories);
}

}  // namespace

void loadNumpyArrayApi() { py::detail::npy_api::get(); }

bool isNumpyArray(const py::handle& data) { return py::isinstance<py::array>(data); }

// Looked up on the type, as Python looks up special methods. NumPy's scalars offer __array__ too,
// but they are single values, refused as every other non-sequence is.
bool offersArrayInterface(const py::handle& data) {
  if (!PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(data.ptr())), "__array__")) {
    return false;
  }
  return !py::isinstance(data, py::module_::import("numpy").attr("generic"));
}

ArrayLikeData convertArrayLike(const py::handle& data) {
  py::array array = py::module_::import("numpy").attr("asarray")(data);
  // Objects and str come out of NumPy as they went in, item by item: a pandas Series of str (or a
  // Categorical of them) is still a column of strings, and a Series of objects is checked item by
  // item as any sequence is.
  const char kind = array.dtype().kind();
  const bool items = kind == 'O' || kind == 'U';
  if (items && array.ndim() != 1) throw py::value_error(kArrayLikeNot1D);
  // Without items, only the type tells a filtered column of text from one of numbers: NumPy's
  // result may have kept it (str), or only the array-like's own dtype does (objects).
  if (array.ndim() == 1 && array.size() == 0 &&
      (dtypeSaysText(array.dtype()) || dtypeSaysText(py::getattr(data, "dtype", py::none())))) {
    return {std::move(array), ArrayLikeReading::EmptyStrings};
  }
  return {std::move(array), items ? ArrayLikeReading::Items : ArrayLikeReading::Array};
}

Float64Array toFloat64Column(const py::handle& array, const char* notOneDimensional) {
  Float64Array converted = Float64Array::ensure(array);  // clears NumPy's error on failure
  if (!converted) throw py::type_error("with_data() NumPy arrays must contain numeric data");
  if (converted.ndim() != 1) throw py::value_error(notOneDimensional);
  return converted;
}

SequenceItems::SequenceItems(const py::handle& sequence) {
  PyObject* iterator = PyObject_GetIter(sequence.ptr());
  if (iterator == nullptr) throw py::error_already_set();
  iterator_ = py::reinterpret_steal<py::object>(iterator);
  first_ = advance();
}

py::object SequenceItems::next() {
  if (first_) return std::move(first_);
  return advance();
}

py::object SequenceItems::advance() {
  PyObject* item = PyIter_Next(iterator_.ptr());
  if (item == nullptr && PyErr_Occurred() != nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(item);
}

SequenceShape inspectSequence(const py::handle& data) {
  if (!PySequence_Check(data.ptr()) || PyUnicode_Check(data.ptr())) {
    throw py::type_error("with_data() expects a 1D sequence or NumPy array");
  }
  const Py_ssize_t length = PySequence_Size(data.ptr());
  if (length < 0) throw py::error_already_set();
  SequenceItems items(data);
  const py::handle first = items.peek();
  if (!first) return {length, SequenceColumn::Numeric, std::move(items), data};

  if (PyUnicode_Check(first.ptr())) return {length, SequenceColumn::String, std::move(items), data};
  if (isExactBool(first)) throw py::type_error("with_data() boolean sequences are not supported yet");
  if (isNumber(first)) return {length, SequenceColumn::Numeric, std::move(items), data};
  throw py::type_error("with_data() sequence items must be numbers or strings");
}

std::size_t appendNumericColumn(std::vector<std::vector<double>>& storage, SequenceShape& shape) {
  const std::size_t slot = storage.size();
  storage.emplace_back().reserve(static_cast<std::size_t>(shape.length));
  for (py::object item = shape.items.next(); item; item = shape.items.next()) {
    if (!isNumber(item)) throw py::type_error("numeric data sequences cannot contain non-numeric values");
    const double value = item.cast<double>();
    storage[slot].push_back(value);
  }
  return slot;
}

std::size_t appendStringColumn(std::vector<std::vector<std::string>>& storage, SequenceShape& shape) {
  const std::size_t slot = storage.size();
  storage.emplace_back().reserve(static_cast<std::size_t>(shape.length));
  PyObject* const object = shape.source.ptr();
  // The items of an exact list or tuple are read where they lie, in the order its iteration gives
  // them. Nothing in this loop runs Python code (a str of any class gives its UTF-8 form without
  // calling into Python), so neither the sequence nor the storage can change under it. An item
  // without a UTF-8 form is left to the general loop below, which raises the cast's own error for
  // it: the iteration is first moved past the items already copied.
  if (PyList_CheckExact(object) || PyTuple_CheckExact(object)) {
    std::vector<std::string>& column = storage[slot];
    PyObject* const* const items = PySequence_Fast_ITEMS(object);
    const Py_ssize_t end = PySequence_Fast_GET_SIZE(object);
    Py_ssize_t i = 0;
    for (; i < end; ++i) {
      PyObject* const item = items[i];
      if (!PyUnicode_Check(item)) {
        throw py::type_error("string data sequences cannot contain non-string values");
      }
      if (PyUnicode_IS_COMPACT_ASCII(item)) {
        // ASCII is its own UTF-8 form, held right after the object's header.
        column.emplace_back(static_cast<const char*>(PyUnicode_DATA(item)),
                            static_cast<std::size_t>(PyUnicode_GET_LENGTH(item)));
        continue;
      }
      Py_ssize_t size = 0;
      const char* const bytes = PyUnicode_AsUTF8AndSize(item, &size);
      if (bytes == nullptr) {
        PyErr_Clear();
        break;
      }
      column.emplace_back(bytes, static_cast<std::size_t>(size));
    }
    if (i == end) return slot;
    for (Py_ssize_t copied = 0; copied < i; ++copied) shape.items.next();
  }
  for (py::object item = shape.items.next(); item; item = shape.items.next()) {
    if (!PyUnicode_Check(item.ptr())) {
      throw py::type_error("string data sequences cannot contain non-string values");
    }
    std::string text = item.cast<std::string>();
    storage[slot].push_back(std::move(text));
  }
  return slot;
}

}  // namespace quorvane::python

// Draw commands into dictionaries. Every object is made directly with the C API and checked: a
// null result carries the Python error (MemoryError, UnicodeDecodeError), which
// error_already_set passes on once every object made so far has been released.
//
// A large chart is mostly its per-marker values, so the loops that make them stay on raw
// references. The tuples of floats and of colour channels are taken off the cyclic collector's
// lists as soon as they are filled: they hold only floats and small ints, so they can never be
// part of a cycle, and a collection that the million new objects of a big chart trigger then
// has only the few containers to visit (the collector would otherwise traverse every new tuple
// once, only to find this out and untrack it itself).
namespace quorvane::python {
namespace {

[[noreturn]] void raisePythonError() { throw py::error_already_set(); }

py::object steal(PyObject* object) {
  if (object == nullptr) raisePythonError();
  return py::reinterpret_steal<py::object>(object);
}

py::object word(const char* text) { return steal(PyUnicode_InternFromString(text)); }

PyObject* newFloat(float value) { return PyFloat_FromDouble(static_cast<double>(value)); }

PyObject* newInt(unsigned long value) { return PyLong_FromUnsignedLong(value); }

// Strict UTF-8: bad bytes raise UnicodeDecodeError rather than being replaced.
PyObject* newText(const std::string& text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
}

// A tuple whose items are placed by `fill` (true once all are placed, false with the Python
// error set); null on failure, the unfilled slots of the dropped tuple being empty.
template <typename Fill>
PyObject* untrackedTuple(Py_ssize_t size, Fill&& fill) {
  PyObject* tuple = PyTuple_New(size);
  if (tuple == nullptr) return nullptr;
  if (!fill(tuple)) {
    Py_DECREF(tuple);
    return nullptr;
  }
  PyObject_GC_UnTrack(tuple);
  return tuple;
}

// Places `item`, a new reference or null; false when it is null.
bool place(PyObject* tuple, Py_ssize_t index, PyObject* item) {
  if (item == nullptr) return false;
  PyTuple_SET_ITEM(tuple, index, item);
  return true;
}

PyObject* newPointTuple(const PointF& point) {
  return untrackedTuple(2, [&](PyObject* tuple) {
    return place(tuple, 0, newFloat(point.x)) && place(tuple, 1, newFloat(point.y));
  });
}

PyObject* newRectTuple(const RectF& rect) {
  return untrackedTuple(4, [&](PyObject* tuple) {
    return place(tuple, 0, newFloat(rect.x)) && place(tuple, 1, newFloat(rect.y)) &&
           place(tuple, 2, newFloat(rect.width)) && place(tuple, 3, newFloat(rect.height));
  });
}

PyObject* newColorTuple(Color color) {
  return untrackedTuple(4, [&](PyObject* tuple) {
    return place(tuple, 0, newInt(color.r())) && place(tuple, 1, newInt(color.g())) &&
           place(tuple, 2, newInt(color.b())) && place(tuple, 3, newInt(color.a()));
  });
}

// A list of one item per element; `convert` returns a new reference, or null with the Python
// error set. A failure drops the partly filled list, whose unfilled slots are empty.
template <typename Item, typename Convert>
py::list listOf(const std::vector<Item>& items, Convert&& convert) {
  auto list = py::reinterpret_steal<py::list>(
      steal(PyList_New(static_cast<Py_ssize_t>(items.size()))).release());
  PyObject* raw = list.ptr();
  for (std::size_t i = 0; i < items.size(); ++i) {
    PyObject* item = convert(items[i]);
    if (item == nullptr) raisePythonError();
    PyList_SET_ITEM(raw, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

py::dict newDict() { return py::reinterpret_steal<py::dict>(steal(PyDict_New()).release()); }

void setItem(const py::dict& dict, const py::object& key, const py::handle& value) {
  if (PyDict_SetItem(dict.ptr(), key.ptr(), value.ptr()) != 0) raisePythonError();
}

// Stores `value`, a new reference or null, taking it over.
void setNewItem(const py::dict& dict, const py::object& key, PyObject* value) {
  setItem(dict, key, steal(value));
}

// The text of `value` in `names`, or names[fallback] for a value beyond them.
template <std::size_t N, typename Enum>
const py::object& named(const std::array<py::object, N>& names, Enum value,
                        std::size_t fallback) {
  const auto index = static_cast<std::size_t>(value);
  return index < N ? names[index] : names[fallback];
}

}  // namespace

CommandVocabulary::CommandVocabulary()
    : type(word("type")),
      rect(word("rect")),
      fill(word("fill")),
      stroke(word("stroke")),
      strokeWidth(word("stroke_width")),
      points(word("points")),
      color(word("color")),
      width(word("width")),
      height(word("height")),
      cap(word("cap")),
      join(word("join")),
      box(word("box")),
      text(word("text")),
      fontFamily(word("font_family")),
      fontSize(word("font_size")),
      fontWeight(word("font_weight")),
      fontStyle(word("font_style")),
      hAlign(word("h_align")),
      vAlign(word("v_align")),
      clipToBox(word("clip_to_box")),
      shape(word("shape")),
      positions(word("positions")),
      fills(word("fills")),
      sizes(word("sizes")),
      background(word("background")),
      commands(word("commands")),
      polyline(word("polyline")),
      markers(word("markers")),
      pushClipRect(word("push_clip_rect")),
      popClipRect(word("pop_clip_rect")),
      capNames{word("butt"), word("square"), word("round")},
      joinNames{word("miter"), word("bevel"), word("round")},
      fontStyleNames{word("normal"), word("italic"), word("oblique")},
      hAlignNames{word("left"), word("center"), word("right")},
      vAlignNames{word("top"), word("middle"), word("bottom")},
      shapeNames{word("circle"), word("square"), word("diamond"), word("triangle")} {}

ColorTuples::~ColorTuples() {
  for (const Slot& slot : slots_) Py_XDECREF(slot.tuple);
}

PyObject* ColorTuples::get(Color color) {
  if (lastTuple_ != nullptr && color == last_) return Py_NewRef(lastTuple_);
  if (slots_.empty()) grow();
  std::size_t index = fibonacciSlot(color.rgba, bits_);
  const std::size_t mask = slots_.size() - 1;
  while (slots_[index].tuple != nullptr && slots_[index].rgba != color.rgba) {
    index = (index + 1) & mask;
  }
  PyObject* tuple = slots_[index].tuple;
  if (tuple == nullptr) {
    tuple = insert(color, index);
    if (tuple == nullptr) return nullptr;
  }
  last_ = color;
  lastTuple_ = tuple;
  return Py_NewRef(tuple);
}

PyObject* ColorTuples::insert(Color color, std::size_t index) {
  PyObject* tuple = newColorTuple(color);
  if (tuple == nullptr) return nullptr;
  slots_[index] = Slot{color.rgba, tuple};
  if (++used_ * 2 > slots_.size()) grow();
  return tuple;
}

void ColorTuples::grow() {
  const std::size_t size = slots_.empty() ? 64 : 2 * slots_.size();
  const std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size));
  bits_ = std::countr_zero(slots_.size());
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.tuple == nullptr) continue;
    std::size_t index = fibonacciSlot(slot.rgba, bits_);
    while (slots_[index].tuple != nullptr) index = (index + 1) & mask;
    slots_[index] = slot;
  }
}

const py::object& lineCapText(LineCap cap, const CommandVocabulary& words) {
  return named(words.capNames, cap, 0);
}
const py::object& lineJoinText(LineJoin join, const CommandVocabulary& words) {
  return named(words.joinNames, join, 1);
}
const py::object& fontStyleText(FontStyle style, const CommandVocabulary& words) {
  return named(words.fontStyleNames, style, 0);
}
const py::object& horizontalAlignText(HorizontalAlign align, const CommandVocabulary& words) {
  return named(words.hAlignNames, align, 0);
}
const py::object& verticalAlignText(VerticalAlign align, const CommandVocabulary& words) {
  return named(words.vAlignNames, align, 0);
}
const py::object& markerShapeText(MarkerShape shape, const CommandVocabulary& words) {
  return named(words.shapeNames, shape, 0);
}

py::list pointsToList(const std::vector<PointF>& points) { return listOf(points, newPointTuple); }

py::dict commandToDict(const BoxCommand& command, CommandConversion& conversion) {
  const CommandVocabulary& words = conversion.words;
  py::dict dict = newDict();
  setItem(dict, words.type, words.box);
  setNewItem(dict, words.rect, newRectTuple(command.rect));
  setNewItem(dict, words.fill, conversion.colors.get(command.fill));
  setNewItem(dict, words.stroke, conversion.colors.get(command.stroke));
  setNewItem(dict, words.strokeWidth, newFloat(command.strokeWidth));
  return dict;
}

py::dict commandToDict(const PolylineCommand& command, CommandConversion& conversion) {
  const CommandVocabulary& words = conversion.words;
  py::dict dict = newDict();
  setItem(dict, words.type, words.polyline);
  setItem(dict, words.points, pointsToList(command.points));
  setNewItem(dict, words.color, conversion.colors.get(command.color));
  setNewItem(dict, words.width, newFloat(command.width));
  setItem(dict, words.cap, lineCapText(command.cap, words));
  setItem(dict, words.join, lineJoinText(command.join, words));
  return dict;
}

// Orientation and wrap mode stay inside: the box already holds the laid-out size.
py::dict commandToDict(const TextCommand& command, CommandConversion& conversion) {
  const CommandVocabulary& words = conversion.words;
  py::dict dict = newDict();
  setItem(dict, words.type, words.text);
  setNewItem(dict, words.box, newRectTuple(command.box));
  setNewItem(dict, words.text, newText(command.text));
  setNewItem(dict, words.color, conversion.colors.get(command.color));
  setNewItem(dict, words.fontFamily, newText(command.fontFamily));
  setNewItem(dict, words.fontSize, newFloat(command.fontSize));
  setNewItem(dict, words.fontWeight, newInt(command.fontWeight));
  setItem(dict, words.fontStyle, fontStyleText(command.fontStyle, words));
  setItem(dict, words.hAlign, horizontalAlignText(command.hAlign, words));
  setItem(dict, words.vAlign, verticalAlignText(command.vAlign, words));
  setItem(dict, words.clipToBox, command.clipToBox ? Py_True : Py_False);
  return dict;
}

// Shared fills and sizes stay single entries, as the command holds them.
py::dict commandToDict(const MarkersCommand& command, CommandConversion& conversion) {
  const CommandVocabulary& words = conversion.words;
  ColorTuples& colors = conversion.colors;
  py::dict dict = newDict();
  setItem(dict, words.type, words.markers);
  setItem(dict, words.shape, markerShapeText(command.shape, words));
  setItem(dict, words.positions, pointsToList(command.positions));
  setItem(dict, words.fills, listOf(command.fills, [&](Color fill) { return colors.get(fill); }));
  setNewItem(dict, words.stroke, colors.get(command.stroke));
  setItem(dict, words.sizes, listOf(command.sizes, newFloat));
  setNewItem(dict, words.strokeWidth, newFloat(command.strokeWidth));
  return dict;
}

py::dict commandToDict(const PushClipRectCommand& command, CommandConversion& conversion) {
  const CommandVocabulary& words = conversion.words;
  py::dict dict = newDict();
  setItem(dict, words.type, words.pushClipRect);
  setNewItem(dict, words.rect, newRectTuple(command.rect));
  return dict;
}

py::dict commandToDict(const PopClipRectCommand&, CommandConversion& conversion) {
  py::dict dict = newDict();
  setItem(dict, conversion.words.type, conversion.words.popClipRect);
  return dict;
}

py::dict commandToDict(const DrawCommand& command, CommandConversion& conversion) {
  return std::visit(
      [&](const auto& alternative) { return commandToDict(alternative, conversion); }, command);
}

py::dict commandListToDict(const DrawCommandList& list) {
  CommandConversion conversion;
  const py::list commands = listOf(list.commands, [&](const DrawCommand& command) {
    return commandToDict(command, conversion).release().ptr();
  });
  const CommandVocabulary& words = conversion.words;
  py::dict result = newDict();
  setNewItem(result, words.width, newInt(list.width));
  setNewItem(result, words.height, newInt(list.height));
  setNewItem(result, words.background, conversion.colors.get(list.background));
  setItem(result, words.commands, commands);
  return result;
}

}  // namespace quorvane::python
