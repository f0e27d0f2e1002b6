#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "common/vector_width.h"
#include "resolve/columns.h"

// Typed reads of an untyped DataView. A view's element type is recognised by the identity of its
// `elementType`; there is no conversion between kinds, so a bool column is never numeric.
//
//   numeric (read as double): signed char, unsigned char, char (as a signed 8-bit value), short,
//     unsigned short, int, unsigned int, long, unsigned long, long long, unsigned long long,
//     float, double, long double
//   string (copied):          std::string, std::string_view, const char*, char*
//   boolean:                  bool
//
// Floating values must be finite once converted to double; integers never fail. The stride is the
// size of the recognised type, never `elementSize`. `path` names the field in error texts only.
// Every failure is a std::runtime_error and discards the partly filled result.

namespace quorvane {

// All values of a numeric column, one double per element in element order. Expects `category`
// Number; refuses a non-numeric element type even when the view is empty. `data` may be null only
// when `count` is 0 (binding guarantees this).
std::vector<double> collectNumericValues(const DataView& view, std::string_view path);

// Smallest and largest value of a numeric column. Returns false for an empty view, leaving `min`
// and `max` untouched and without looking at the element type.
bool numericRange(const DataView& view, double& min, double& max, std::string_view path);

// The per-type workers behind the two operations above, instantiated for the 14 numeric types
// only. Each refuses a view whose `elementType` is not T with "DataView type mismatch".
template <typename T>
std::vector<double> dataViewToDoubles(const DataView& view, std::string_view path);
template <typename T>
bool dataViewMinMax(const DataView& view, double& min, double& max, std::string_view path);

// A copy of every string of a string column; character pointers are read up to their zero byte
// and a null one is an error. Does not look at `category`.
std::vector<std::string> collectStringValues(const DataView& view, std::string_view path);

// One bool per element of a `bool` column. Does not look at `category`.
std::vector<bool> collectBooleanValues(const DataView& view, std::string_view path);

// The finiteness test of collectNumericValues, one value at a time, for a pass that reads the
// values anyway: an infinity or a NaN has every exponent bit set, and adding one to the exponent
// field then carries into the sign bit, which no finite value reaches. Integer operations and no
// early exit, so that testing costs little beside the pass's own work.
class FinitenessTest {
 public:
  void add(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    carries_ |= (bits & 0x7FF0000000000000ull) + 0x0010000000000000ull;
  }
  bool passed() const { return (carries_ >> 63) == 0; }

 private:
  std::uint64_t carries_ = 0;
};

// Whether none of `count` doubles is an infinity or a NaN.
bool allFinite(const double* values, std::size_t count);

// The working values of a numeric column a block of rows at a time, for passes that need each
// value once or a few times and no copy of the column: a double column is read in place, any other
// element type is converted into a buffer of one block. The working values, the checks and the
// texts are those of collectNumericValues. A block comes as it is, finite or not: the first pass
// over a column tests it (tryBlock, or FinitenessTest inside the pass's own loop), and later
// passes rely on that.
class NumericColumnReader {
 public:
  static constexpr std::size_t kBlockRows = 512;

  // Whether `view` passes the checks of the constructor: category Number and one of the 14
  // numeric element types.
  static bool readable(const DataView& view);

  // Refuses what collectNumericValues refuses before it reads an element (a category other than
  // Number, an element type that is not numeric, also for an empty view), with its texts. `path`
  // must outlive the reader.
  NumericColumnReader(const DataView& view, std::string_view path);
  NumericColumnReader(const NumericColumnReader&) = delete;
  NumericColumnReader& operator=(const NumericColumnReader&) = delete;

  std::uint64_t size() const { return count_; }

  // The working values of rows first .. first + rows - 1 (rows at most kBlockRows, all within the
  // column). Valid until the next call.
  const double* block(std::uint64_t first, std::size_t rows) {
    if (convert_ == nullptr) return static_cast<const double*>(data_) + first;
    convert_(data_, first, rows, buffer_);
    return buffer_;
  }

  // The same, or null when one of the values is not finite.
  const double* tryBlock(std::uint64_t first, std::size_t rows) {
    const double* values = block(first, rows);
    return allFinite(values, rows) ? values : nullptr;
  }

  // Calls visit(values, rows, first) for the blocks of the whole column in row order.
  template <typename Visit>
  void forEachBlock(Visit&& visit) {
    for (std::uint64_t first = 0; first < count_; first += kBlockRows) {
      const std::size_t rows =
          count_ - first < kBlockRows ? static_cast<std::size_t>(count_ - first) : kBlockRows;
      visit(block(first, rows), rows, first);
    }
  }

  // collectNumericValues' error for a value that is not finite.
  [[noreturn]] void failNonFinite() const;

  // A whole pass that only tests the values; throws at the first block with a value that is not
  // finite.
  void requireFinite();

 private:
  using Convert = void (*)(const void* data, std::uint64_t first, std::size_t rows, double* out);

  const void* data_ = nullptr;
  std::uint64_t count_ = 0;
  std::string_view path_;
  Convert convert_ = nullptr;  // null for a double column, which is read in place
  double buffer_[kBlockRows];
};

// Smallest and largest working value of a numeric column, compared in row order exactly as
// numericRange compares them (so of values that compare equal, such as -0 and 0, the first one
// stands). Meant as the first pass over the column, so it tests every value and throws the
// reader's non-finite error. False for an empty column. The pass compares in the lanes of the
// instance of `width` (numericRange in those of widestVectorWidth()); every width gives the same
// range.
bool readNumericRange(NumericColumnReader& reader, double& min, double& max,
                      VectorWidth width = widestVectorWidth());

// What one request has found out about its numeric columns, so that a stage which needs a column's
// range (or only to know that every value is finite) after another stage has read it does not
// read the column again. A column is recognised by its elements: the same buffer, count and
// element type give the same working values. Only ranges of columns whose every working value is
// finite are recorded. Made by whoever starts the request's work and dropped with it; never kept
// between requests.
struct ColumnRange {
  double min = 0;
  double max = 0;
};

class ColumnFacts {
 public:
  // The range recorded for the elements of `view`, or null.
  const ColumnRange* range(const DataView& view) const;
  // Whether every working value of `view` is known to be finite.
  bool knownFinite(const DataView& view) const { return range(view) != nullptr; }
  void recordRange(const DataView& view, const ColumnRange& range);

 private:
  struct Entry {
    const void* data;
    std::uint64_t count;
    const std::type_info* type;
    ColumnRange range;
  };
  std::vector<Entry> entries_;
};

// numericRange with its checks in the same order, taking the range from `facts` when a stage of
// the same request has already read the column, and recording it otherwise.
bool numericRange(const DataView& view, double& min, double& max, std::string_view path,
                  ColumnFacts& facts);

// The rows of a string column as views of their bytes, for readers that only compare or look up
// the texts. The element types, the checks and the texts are those of collectStringValues; every
// check, the search for the first null character pointer included, is made by the constructor.
class StringColumnReader {
 public:
  StringColumnReader(const DataView& view, std::string_view path);

  std::uint64_t size() const { return count_; }

  // The bytes of row `row`: the same bytes as collectStringValues' copy. Valid as long as the
  // column.
  std::string_view row(std::uint64_t row) const;

 private:
  enum class Kind : std::uint8_t { String, View, ConstPointer, Pointer };

  const void* data_ = nullptr;
  std::uint64_t count_ = 0;
  Kind kind_ = Kind::String;
};

}  // namespace quorvane
