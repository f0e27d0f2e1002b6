#include "resolve/column_access.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>

#include "resolve/resolve_errors.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The accumulators of a range pass, four lanes wide: lane j sees the values of rows 4i + j of
// each block, compared as the row-order pass compares them (a value replaces the lane's extreme
// only when it lies strictly beyond it). Values that compare equal have the same bits unless they
// are zeros, so the lanes' extremes give the column's, but for the sign of a zero extreme, which
// rangeOfBlocks settles. A NaN is noted apart (it never replaces an extreme); an infinity shows in
// the extremes themselves.
class RangeLanes {
 public:
  explicit RangeLanes(double first) {
    for (int j = 0; j < 4; ++j) {
      lo_[j] = first;
      hi_[j] = first;
    }
  }

  void add(const double* values, std::size_t rows) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // minpd a, b gives a < b ? a : b and maxpd a, b gives a > b ? a : b: the row-order comparison
    // of a new value against the extreme so far.
    __m128d lo0 = _mm_loadu_pd(lo_);
    __m128d lo1 = _mm_loadu_pd(lo_ + 2);
    __m128d hi0 = _mm_loadu_pd(hi_);
    __m128d hi1 = _mm_loadu_pd(hi_ + 2);
    __m128d unordered = _mm_setzero_pd();
    for (; i + 4 <= rows; i += 4) {
      const __m128d a = _mm_loadu_pd(values + i);
      const __m128d b = _mm_loadu_pd(values + i + 2);
      lo0 = _mm_min_pd(a, lo0);
      lo1 = _mm_min_pd(b, lo1);
      hi0 = _mm_max_pd(a, hi0);
      hi1 = _mm_max_pd(b, hi1);
      unordered = _mm_or_pd(unordered, _mm_cmpunord_pd(a, b));
    }
    _mm_storeu_pd(lo_, lo0);
    _mm_storeu_pd(lo_ + 2, lo1);
    _mm_storeu_pd(hi_, hi0);
    _mm_storeu_pd(hi_ + 2, hi1);
    nan_ |= _mm_movemask_pd(unordered) != 0;
#endif
    for (; i < rows; ++i) {
      const double v = values[i];
      const std::size_t j = i % 4;
      lo_[j] = v < lo_[j] ? v : lo_[j];
      hi_[j] = v > hi_[j] ? v : hi_[j];
      nan_ |= v != v;
    }
  }

  // The extremes by value; false when a value was not finite.
  bool finish(double& min, double& max) const {
    double lo = lo_[0];
    double hi = hi_[0];
    for (int j = 1; j < 4; ++j) {
      lo = lo_[j] < lo ? lo_[j] : lo;
      hi = hi_[j] > hi ? hi_[j] : hi;
    }
    if (nan_ || !std::isfinite(lo) || !std::isfinite(hi)) return false;
    min = lo;
    max = hi;
    return true;
  }

 private:
  double lo_[4];
  double hi_[4];
  bool nan_ = false;
};

// The range of `count` working values (count > 0) that block(first, rows) hands out a block at a
// time, exactly as the row-order comparison finds it: of values that compare equal the first
// stands, which only matters for a zero extreme, whose sign is then that of the first zero of the
// column. False, with min and max untouched, when a value is not finite.
template <typename Block>
bool rangeOfBlocks(std::uint64_t count, Block&& block, double& min, double& max) {
  constexpr std::size_t kRows = NumericColumnReader::kBlockRows;
  const auto rowsFrom = [&](std::uint64_t first) {
    return count - first < kRows ? static_cast<std::size_t>(count - first) : kRows;
  };
  RangeLanes lanes(block(0, 1)[0]);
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
  if (!rangeOfBlocks(view.count, block, min, max)) failNonFiniteAt(path);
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

bool readNumericRange(NumericColumnReader& reader, double& min, double& max) {
  if (reader.size() == 0) return false;
  const auto block = [&](std::uint64_t first, std::size_t rows) {
    return reader.block(first, rows);
  };
  if (!rangeOfBlocks(reader.size(), block, min, max)) reader.failNonFinite();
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
