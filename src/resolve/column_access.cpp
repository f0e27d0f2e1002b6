#include "resolve/column_access.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>

#include "common/lanes.h"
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

// The range pass's step over one block of values, the one place it is written: lane j of the two
// accumulators sees the values of rows 2 * kLanes * i + j of the block, compared as the row-order
// pass compares them (min and max replace the lane's extreme only when the value lies strictly
// beyond it). The rows left over go one at a time into the first lanes. A NaN never replaces an
// extreme and is noted apart.
template <typename F>
QUORVANE_ALWAYS_INLINE void addToRange(double* lo, double* hi, bool& nan, const double* values,
                                       std::size_t rows) {
  constexpr std::size_t kLanes = F::kLanes;
  F lo0 = F::load(lo);
  F lo1 = F::load(lo + kLanes);
  F hi0 = F::load(hi);
  F hi1 = F::load(hi + kLanes);
  typename F::Tally unordered;
  std::size_t i = 0;
  for (; i + 2 * kLanes <= rows; i += 2 * kLanes) {
    const F a = F::load(values + i);
    const F b = F::load(values + i + kLanes);
    lo0 = lanes::min(a, lo0);
    lo1 = lanes::min(b, lo1);
    hi0 = lanes::max(a, hi0);
    hi1 = lanes::max(b, hi1);
    lanes::count(unordered, lanes::isNaN(a));
    lanes::count(unordered, lanes::isNaN(b));
  }
  lo0.store(lo);
  lo1.store(lo + kLanes);
  hi0.store(hi);
  hi1.store(hi + kLanes);
  nan |= lanes::any(unordered);
  using One = lanes::F64x1;
  for (std::size_t j = 0; i < rows; ++i, ++j) {
    const One v{values[i]};
    lo[j] = lanes::min(v, One{lo[j]}).v;
    hi[j] = lanes::max(v, One{hi[j]}).v;
    nan |= lanes::isNaN(v).on;
  }
}

void addToRangeScalar(double* lo, double* hi, bool& nan, const double* values, std::size_t rows) {
  addToRange<lanes::F64x1>(lo, hi, nan, values, rows);
}

void addToRange128(double* lo, double* hi, bool& nan, const double* values, std::size_t rows) {
  addToRange<lanes::F64x2>(lo, hi, nan, values, rows);
}

#if defined(QUORVANE_VECTORS_256)
QUORVANE_TARGET_256 void addToRange256(double* lo, double* hi, bool& nan, const double* values,
                                       std::size_t rows) {
  addToRange<lanes::F64x4>(lo, hi, nan, values, rows);
}
#endif

// The accumulators of a range pass, as many lanes as the instance of `width` takes. Values that
// compare equal have the same bits unless they are zeros, so the lanes' extremes give the
// column's, whatever lane saw which value, but for the sign of a zero extreme, which
// rangeOfBlocks settles. An infinity shows in the extremes themselves.
class RangeLanes {
 public:
  RangeLanes(double first, VectorWidth width)
      : add_(lanes::instanceFor(width, &addToRangeScalar, &addToRange128,
                                QUORVANE_INSTANCE_256(addToRange256))) {
    for (std::size_t j = 0; j < kMostLanes; ++j) {
      lo_[j] = first;
      hi_[j] = first;
    }
  }

  void add(const double* values, std::size_t rows) { add_(lo_, hi_, nan_, values, rows); }

  // The extremes by value; false when a value was not finite.
  bool finish(double& min, double& max) const {
    double lo = lo_[0];
    double hi = hi_[0];
    for (std::size_t j = 1; j < kMostLanes; ++j) {
      lo = lo_[j] < lo ? lo_[j] : lo;
      hi = hi_[j] > hi ? hi_[j] : hi;
    }
    if (nan_ || !std::isfinite(lo) || !std::isfinite(hi)) return false;
    min = lo;
    max = hi;
    return true;
  }

 private:
  // Two vectors of the widest lanes.
  static constexpr std::size_t kMostLanes = 2 * lanes::F64x4::kLanes;

  double lo_[kMostLanes];
  double hi_[kMostLanes];
  bool nan_ = false;
  void (*add_)(double*, double*, bool&, const double*, std::size_t);
};

// The range of `count` working values (count > 0) that block(first, rows) hands out a block at a
// time, exactly as the row-order comparison finds it: of values that compare equal the first
// stands, which only matters for a zero extreme, whose sign is then that of the first zero of the
// column. False, with min and max untouched, when a value is not finite.
template <typename Block>
bool rangeOfBlocks(std::uint64_t count, Block&& block, double& min, double& max,
                   VectorWidth width) {
  constexpr std::size_t kRows = NumericColumnReader::kBlockRows;
  const auto rowsFrom = [&](std::uint64_t first) {
    return count - first < kRows ? static_cast<std::size_t>(count - first) : kRows;
  };
  RangeLanes lanes(block(0, 1)[0], width);
  for (std::uint64_t first = 0; first < count; first += kRows) {
    const std::size_t rows = rowsFrom(first);
    lanes.add(block(first, rows), rows);
  }
  double lo = 0;
  double hi = 0;
  if (!lanes.finish(lo, hi)) return false;
  if (lo == 0 || hi == 0) {
    double zero = 0;
    bool found = false;
    for (std::uint64_t first = 0; first < count && !found; first += kRows) {
      const std::size_t rows = rowsFrom(first);
      const double* values = block(first, rows);
      for (std::size_t i = 0; i < rows; ++i) {
        if (values[i] == 0) {
          zero = values[i];
          found = true;
          break;
        }
      }
    }
    if (lo == 0) lo = zero;
    if (hi == 0) hi = zero;
  }
  min = lo;
  max = hi;
  return true;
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
  double buffer[NumericColumnReader::kBlockRows];
  const auto block = [&](std::uint64_t first, std::size_t rows) -> const double* {
    if constexpr (std::is_same_v<T, double>) {
      return static_cast<const double*>(view.data) + first;
    } else {
      convertBlock<T>(view.data, first, rows, buffer);
      return buffer;
    }
  };
  if (!rangeOfBlocks(view.count, block, min, max, widestVectorWidth())) failNonFiniteAt(path);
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

namespace {

// The checks of numericRange before it compares, in its order and with its texts; null for an
// empty view, whose element type is not looked at.
const NumericReader* requireRangeView(const DataView& view, std::string_view path) {
  if (view.category != DataCategory::Number) {
    failResolve("expected numeric data for '" + std::string(path) + "', got non-numeric type");
  }
  if (view.count > 0 && view.data == nullptr) {
    failResolveAt("null numeric data buffer", path);
  }
  if (view.count == 0) return nullptr;
  const NumericReader* reader = findNumericReader(view);
  if (reader == nullptr) failResolveAt("unsupported numeric element type", path);
  return reader;
}

}  // namespace

bool numericRange(const DataView& view, double& min, double& max, std::string_view path) {
  const NumericReader* reader = requireRangeView(view, path);
  return reader != nullptr && reader->minMax(view, min, max, path);
}

bool numericRange(const DataView& view, double& min, double& max, std::string_view path,
                  ColumnFacts& facts) {
  const NumericReader* reader = requireRangeView(view, path);
  if (reader == nullptr) return false;
  if (const ColumnRange* known = facts.range(view)) {
    min = known->min;
    max = known->max;
    return true;
  }
  reader->minMax(view, min, max, path);
  facts.recordRange(view, ColumnRange{min, max});
  return true;
}

const ColumnRange* ColumnFacts::range(const DataView& view) const {
  if (view.elementType == nullptr) return nullptr;
  for (const Entry& entry : entries_) {
    if (entry.data == view.data && entry.count == view.count && *entry.type == *view.elementType) {
      return &entry.range;
    }
  }
  return nullptr;
}

void ColumnFacts::recordRange(const DataView& view, const ColumnRange& range) {
  if (view.elementType == nullptr || this->range(view) != nullptr) return;
  entries_.push_back(Entry{view.data, view.count, view.elementType, range});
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

bool readNumericRange(NumericColumnReader& reader, double& min, double& max, VectorWidth width) {
  if (reader.size() == 0) return false;
  const auto block = [&](std::uint64_t first, std::size_t rows) {
    return reader.block(first, rows);
  };
  if (!rangeOfBlocks(reader.size(), block, min, max, width)) reader.failNonFinite();
  return true;
}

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
