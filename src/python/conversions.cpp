#include "python/conversions.h"

#include <variant>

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

// Draw commands into dictionaries. Every object is made directly with the C API and checked:
// a null result carries the Python error, which error_already_set passes on.
namespace quorvane::python {
namespace {

py::object steal(PyObject* object) {
  if (object == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(object);
}

py::object word(const char* text) { return steal(PyUnicode_InternFromString(text)); }

py::object floatValue(float value) { return steal(PyFloat_FromDouble(static_cast<double>(value))); }

py::object intValue(unsigned long value) { return steal(PyLong_FromUnsignedLong(value)); }

py::object boolValue(bool value) { return steal(PyBool_FromLong(value ? 1 : 0)); }

// Strict UTF-8: bad bytes raise UnicodeDecodeError rather than being replaced.
py::object textValue(const std::string& text) {
  return steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict"));
}

// A new tuple of `size` items; each item is placed exactly once before the tuple is used.
py::object newTuple(Py_ssize_t size) { return steal(PyTuple_New(size)); }

void placeItem(const py::object& tuple, Py_ssize_t index, py::object item) {
  PyTuple_SET_ITEM(tuple.ptr(), index, item.release().ptr());
}

py::object colorTuple(Color color) {
  py::object tuple = newTuple(4);
  placeItem(tuple, 0, intValue(color.r()));
  placeItem(tuple, 1, intValue(color.g()));
  placeItem(tuple, 2, intValue(color.b()));
  placeItem(tuple, 3, intValue(color.a()));
  return tuple;
}

py::object rectTuple(const RectF& rect) {
  py::object tuple = newTuple(4);
  placeItem(tuple, 0, floatValue(rect.x));
  placeItem(tuple, 1, floatValue(rect.y));
  placeItem(tuple, 2, floatValue(rect.width));
  placeItem(tuple, 3, floatValue(rect.height));
  return tuple;
}

py::object pointTuple(const PointF& point) {
  py::object tuple = newTuple(2);
  placeItem(tuple, 0, floatValue(point.x));
  placeItem(tuple, 1, floatValue(point.y));
  return tuple;
}

// A list of one item per element, converted by `convert`.
template <typename Item, typename Convert>
py::list listOf(const std::vector<Item>& items, Convert&& convert) {
  py::list list = py::reinterpret_steal<py::list>(
      steal(PyList_New(static_cast<Py_ssize_t>(items.size()))).release());
  for (std::size_t i = 0; i < items.size(); ++i) {
    PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), convert(items[i]).release().ptr());
  }
  return list;
}

py::dict newDict() { return py::reinterpret_steal<py::dict>(steal(PyDict_New()).release()); }

void setItem(const py::dict& dict, const py::object& key, const py::handle& value) {
  if (PyDict_SetItem(dict.ptr(), key.ptr(), value.ptr()) != 0) throw py::error_already_set();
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

py::list pointsToList(const std::vector<PointF>& points) { return listOf(points, pointTuple); }

py::dict commandToDict(const BoxCommand& command, const CommandVocabulary& words) {
  py::dict dict = newDict();
  setItem(dict, words.type, words.box);
  setItem(dict, words.rect, rectTuple(command.rect));
  setItem(dict, words.fill, colorTuple(command.fill));
  setItem(dict, words.stroke, colorTuple(command.stroke));
  setItem(dict, words.strokeWidth, floatValue(command.strokeWidth));
  return dict;
}

py::dict commandToDict(const PolylineCommand& command, const CommandVocabulary& words) {
  py::dict dict = newDict();
  setItem(dict, words.type, words.polyline);
  setItem(dict, words.points, pointsToList(command.points));
  setItem(dict, words.color, colorTuple(command.color));
  setItem(dict, words.width, floatValue(command.width));
  setItem(dict, words.cap, lineCapText(command.cap, words));
  setItem(dict, words.join, lineJoinText(command.join, words));
  return dict;
}

// Orientation and wrap mode stay inside: the box already holds the laid-out size.
py::dict commandToDict(const TextCommand& command, const CommandVocabulary& words) {
  py::dict dict = newDict();
  setItem(dict, words.type, words.text);
  setItem(dict, words.box, rectTuple(command.box));
  setItem(dict, words.text, textValue(command.text));
  setItem(dict, words.color, colorTuple(command.color));
  setItem(dict, words.fontFamily, textValue(command.fontFamily));
  setItem(dict, words.fontSize, floatValue(command.fontSize));
  setItem(dict, words.fontWeight, intValue(command.fontWeight));
  setItem(dict, words.fontStyle, fontStyleText(command.fontStyle, words));
  setItem(dict, words.hAlign, horizontalAlignText(command.hAlign, words));
  setItem(dict, words.vAlign, verticalAlignText(command.vAlign, words));
  setItem(dict, words.clipToBox, boolValue(command.clipToBox));
  return dict;
}

// Shared fills and sizes stay single entries, as the command holds them.
py::dict commandToDict(const MarkersCommand& command, const CommandVocabulary& words) {
  py::dict dict = newDict();
  setItem(dict, words.type, words.markers);
  setItem(dict, words.shape, markerShapeText(command.shape, words));
  setItem(dict, words.positions, pointsToList(command.positions));
  setItem(dict, words.fills, listOf(command.fills, colorTuple));
  setItem(dict, words.stroke, colorTuple(command.stroke));
  setItem(dict, words.sizes, listOf(command.sizes, floatValue));
  setItem(dict, words.strokeWidth, floatValue(command.strokeWidth));
  return dict;
}

py::dict commandToDict(const PushClipRectCommand& command, const CommandVocabulary& words) {
  py::dict dict = newDict();
  setItem(dict, words.type, words.pushClipRect);
  setItem(dict, words.rect, rectTuple(command.rect));
  return dict;
}

py::dict commandToDict(const PopClipRectCommand&, const CommandVocabulary& words) {
  py::dict dict = newDict();
  setItem(dict, words.type, words.popClipRect);
  return dict;
}

py::dict commandToDict(const DrawCommand& command, const CommandVocabulary& words) {
  return std::visit([&](const auto& alternative) { return commandToDict(alternative, words); },
                    command);
}

py::dict commandListToDict(const DrawCommandList& list) {
  const CommandVocabulary words;
  const py::list commands = listOf(
      list.commands, [&](const DrawCommand& command) { return commandToDict(command, words); });
  py::dict result = newDict();
  setItem(result, words.width, intValue(list.width));
  setItem(result, words.height, intValue(list.height));
  setItem(result, words.background, colorTuple(list.background));
  setItem(result, words.commands, commands);
  return result;
}

}  // namespace quorvane::python
