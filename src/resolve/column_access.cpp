#include "resolve/column_access.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>

#include "resolve/resolve_errors.h"

namespace quorvane {
namespace {

// A long double beyond the double range must become an infinity on conversion, so that the
// finiteness test refuses it; IEEE arithmetic guarantees that.
static_assert(std::numeric_limits<double>::is_iec559);

[[noreturn]] void failNonFiniteAt(std::string_view path) {
  failResolveAt("non-finite numeric value", path);
}

template <typename T>
bool holds(const DataView& view) {
  return view.elementType != nullptr && *view.elementType == typeid(T);
}

template <typename T>
void requireElementType(const DataView& view) {
  if (!holds<T>(view)) throw std::runtime_error("DataView type mismatch");
}

// The double that stands for one element. `char` reads as signed on every platform, and floating
// values must still be finite once they are doubles.
template <typename T>
double workingValue(T element, std::string_view path) {
  if constexpr (std::is_same_v<T, char>) {
    return static_cast<double>(static_cast<signed char>(element));
  } else if constexpr (std::is_floating_point_v<T>) {
    const double value = static_cast<double>(element);
    if (!std::isfinite(value)) failNonFiniteAt(path);
    return value;
  } else {
    return static_cast<double>(element);
  }
}

// Rows first .. first + rows - 1 of a column of T as their working values, not yet tested.
template <typename T>
void convertBlock(const void* data, std::uint64_t first, std::size_t rows, double* out) {
  const T* elements = static_cast<const T*>(data) + first;
  for (std::size_t i = 0; i < rows; ++i) {
    if constexpr (std::is_same_v<T, char>) {
      out[i] = static_cast<double>(static_cast<signed char>(elements[i]));
    } else {
      out[i] = static_cast<double>(elements[i]);
    }
  }
}

struct NumericReader {
  const std::type_info* type;
  std::vector<double> (*toDoubles)(const DataView&, std::string_view);
  bool (*minMax)(const DataView&, double&, double&, std::string_view);
  void (*convert)(const void*, std::uint64_t, std::size_t, double*);
};

template <typename T>
NumericReader readerFor() {
  return {&typeid(T), &dataViewToDoubles<T>, &dataViewMinMax<T>, &convertBlock<T>};
}

const NumericReader* findNumericReader(const DataView& view) {
  static const NumericReader readers[] = {
      readerFor<double>(),        readerFor<float>(),         readerFor<long double>(),
      readerFor<signed char>(),   readerFor<unsigned char>(), readerFor<char>(),
      readerFor<short>(),         readerFor<unsigned short>(), readerFor<int>(),
      readerFor<unsigned int>(),  readerFor<long>(),          readerFor<unsigned long>(),
      readerFor<long long>(),     readerFor<unsigned long long>(),
  };
  if (view.elementType == nullptr) return nullptr;
  for (const NumericReader& reader : readers) {
    if (*view.elementType == *reader.type) return &reader;
  }
  return nullptr;
}

template <typename T>
void copyStrings(const DataView& view, std::string_view path, std::vector<std::string>& out) {
  const T* elements = static_cast<const T*>(view.data);
  for (std::uint64_t i = 0; i < view.count; ++i) {
    if constexpr (std::is_pointer_v<T>) {
      if (elements[i] == nullptr) failResolveAt("null C-string encountered", path);
    }
    out.emplace_back(elements[i]);
  }
}

}  // namespace

template <typename T>
std::vector<double> dataViewToDoubles(const DataView& view, std::string_view path) {
  requireElementType<T>(view);
  const T* elements = static_cast<const T*>(view.data);
  std::vector<double> values;
  values.reserve(view.count);
  for (std::uint64_t i = 0; i < view.count; ++i) values.push_back(workingValue(elements[i], path));
  return values;
}

template <typename T>
bool dataViewMinMax(const DataView& view, double& min, double& max, std::string_view path) {
  requireElementType<T>(view);
  if (view.count == 0) return false;
  const T* elements = static_cast<const T*>(view.data);
  double lo = workingValue(elements[0], path);
  double hi = lo;
  for (std::uint64_t i = 1; i < view.count; ++i) {
    const double value = workingValue(elements[i], path);
    if (value < lo) lo = value;
    if (value > hi) hi = value;
  }
  min = lo;
  max = hi;
  return true;
}

#define QUORVANE_NUMERIC_WORKERS(T)                                                           \
  template std::vector<double> dataViewToDoubles<T>(const DataView&, std::string_view);      \
  template bool dataViewMinMax<T>(const DataView&, double&, double&, std::string_view);
QUORVANE_NUMERIC_WORKERS(signed char)
QUORVANE_NUMERIC_WORKERS(unsigned char)
QUORVANE_NUMERIC_WORKERS(char)
QUORVANE_NUMERIC_WORKERS(short)
QUORVANE_NUMERIC_WORKERS(unsigned short)
QUORVANE_NUMERIC_WORKERS(int)
QUORVANE_NUMERIC_WORKERS(unsigned int)
QUORVANE_NUMERIC_WORKERS(long)
QUORVANE_NUMERIC_WORKERS(unsigned long)
QUORVANE_NUMERIC_WORKERS(long long)
QUORVANE_NUMERIC_WORKERS(unsigned long long)
QUORVANE_NUMERIC_WORKERS(float)
QUORVANE_NUMERIC_WORKERS(double)
QUORVANE_NUMERIC_WORKERS(long double)
#undef QUORVANE_NUMERIC_WORKERS

// The checks of collectNumericValues before it reads an element, in its order and with its texts.
const NumericReader& requireNumericField(const DataView& view, std::string_view path) {
  if (view.category != DataCategory::Number) {
    failResolveAt("expected numeric field", path);
  }
  const NumericReader* reader = findNumericReader(view);
  if (reader == nullptr) failResolveAt("unsupported numeric field type", path);
  return *reader;
}

std::vector<double> collectNumericValues(const DataView& view, std::string_view path) {
  return requireNumericField(view, path).toDoubles(view, path);
}

bool numericRange(const DataView& view, double& min, double& max, std::string_view path) {
  if (view.category != DataCategory::Number) {
    failResolve("expected numeric data for '" + std::string(path) + "', got non-numeric type");
  }
  if (view.count > 0 && view.data == nullptr) {
    failResolveAt("null numeric data buffer", path);
  }
  if (view.count == 0) return false;
  const NumericReader* reader = findNumericReader(view);
  if (reader == nullptr) failResolveAt("unsupported numeric element type", path);
  return reader->minMax(view, min, max, path);
}

std::vector<std::string> collectStringValues(const DataView& view, std::string_view path) {
  std::vector<std::string> values;
  if (holds<std::string>(view)) {
    values.reserve(view.count);
    copyStrings<std::string>(view, path, values);
  } else if (holds<std::string_view>(view)) {
    values.reserve(view.count);
    copyStrings<std::string_view>(view, path, values);
  } else if (holds<const char*>(view)) {
    values.reserve(view.count);
    copyStrings<const char*>(view, path, values);
  } else if (holds<char*>(view)) {
    values.reserve(view.count);
    copyStrings<char*>(view, path, values);
  } else {
    failResolveAt("unsupported string field type", path);
  }
  return values;
}

std::vector<bool> collectBooleanValues(const DataView& view, std::string_view path) {
  if (!holds<bool>(view)) failResolveAt("unsupported boolean field type", path);
  const bool* elements = static_cast<const bool*>(view.data);
  std::vector<bool> values;
  values.reserve(view.count);
  for (std::uint64_t i = 0; i < view.count; ++i) values.push_back(elements[i]);
  return values;
}

bool allFinite(const double* values, std::size_t count) {
  FinitenessTest test;
  for (std::size_t i = 0; i < count; ++i) test.add(values[i]);
  return test.passed();
}

bool NumericColumnReader::readable(const DataView& view) {
  return view.category == DataCategory::Number && findNumericReader(view) != nullptr;
}

NumericColumnReader::NumericColumnReader(const DataView& view, std::string_view path)
    : data_(view.data), count_(view.count), path_(path) {
  const NumericReader& reader = requireNumericField(view, path);
  if (*reader.type != typeid(double)) convert_ = reader.convert;
}

void NumericColumnReader::failNonFinite() const { failNonFiniteAt(path_); }

void NumericColumnReader::requireFinite() {
  forEachBlock([&](const double* values, std::size_t rows, std::uint64_t) {
    if (!allFinite(values, rows)) failNonFinite();
  });
}

StringColumnReader::StringColumnReader(const DataView& view, std::string_view path)
    : data_(view.data), count_(view.count) {
  if (holds<std::string>(view)) {
    kind_ = Kind::String;
  } else if (holds<std::string_view>(view)) {
    kind_ = Kind::View;
  } else if (holds<const char*>(view)) {
    kind_ = Kind::ConstPointer;
  } else if (holds<char*>(view)) {
    kind_ = Kind::Pointer;
  } else {
    failResolveAt("unsupported string field type", path);
  }
  if (kind_ == Kind::ConstPointer || kind_ == Kind::Pointer) {
    // const char* and char* have one representation; both are read as const char*.
    const char* const* pointers = static_cast<const char* const*>(data_);
    for (std::uint64_t i = 0; i < count_; ++i) {
      if (pointers[i] == nullptr) failResolveAt("null C-string encountered", path);
    }
  }
}

std::string_view StringColumnReader::row(std::uint64_t row) const {
  switch (kind_) {
    case Kind::String:
      return static_cast<const std::string*>(data_)[row];
    case Kind::View:
      return static_cast<const std::string_view*>(data_)[row];
    default:
      return static_cast<const char* const*>(data_)[row];
  }
}

}  // namespace quorvane
