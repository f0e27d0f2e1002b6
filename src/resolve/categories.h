#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/hash.h"
#include "resolve/columns.h"

// Bin mappings (colour, size and label by category) send each row of a column to the first of
// the mapping's category texts that it matches. How a text matches depends on the column's kind:
// true/false words for booleans, exact bytes for strings, numbers or numeric ranges for numbers.

namespace quorvane {

// A category of a numeric column: one value (lo == hi) or a closed range lo..hi.
struct BinCategory {
  bool isRange = false;
  double lo = 0;
  double hi = 0;
};

// For every row of `view`, in row order, the index of the first category it matches. `path` is
// the mapping block (panels[0].layers[0].mapping.color.colorMapping-scatter, ...); category i is
// named path + ".categories[i]". Throws std::runtime_error at the first fault: an empty list, a
// column kind other than number/string/boolean, the column readers' own faults, an unreadable
// category (booleans and numbers), then the first row that matches nothing.
std::vector<std::int32_t> mapBinCategories(const DataView& view,
                                           const std::vector<std::string>& categories,
                                           const std::string& path);

// The same matching, with the number of rows that each category took as well: what a caller
// that splits the rows by category needs to size each part before it fills them.
struct BinAssignment {
  std::vector<std::int32_t> rows;     // for every row, the index of its category
  std::vector<std::uint64_t> counts;  // for every category, how many rows it took
};
BinAssignment assignBinCategories(const DataView& view, const std::vector<std::string>& categories,
                                  const std::string& path);

// Whether two texts have the same length and the same bytes: the test by which a string row
// matches a category, read in the words that hashText reads rather than byte by byte. Inline, so
// that the lookups of every row compile it into their loops.
inline bool sameCategoryText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const char* const x = a.data();
  const char* const y = b.data();
  const std::size_t size = a.size();
  if (size >= 8) {
    for (std::size_t at = 0; at + 8 < size; at += 8) {
      if (loadWord64(x + at) != loadWord64(y + at)) return false;
    }
    return loadWord64(x + size - 8) == loadWord64(y + size - 8);
  }
  if (size >= 4) {
    return loadWord32(x) == loadWord32(y) && loadWord32(x + size - 4) == loadWord32(y + size - 4);
  }
  for (std::size_t at = 0; at < size; ++at) {
    if (x[at] != y[at]) return false;
  }
  return true;
}

// A finite number written in the C/POSIX syntax: optional sign, then decimal digits with an
// optional fraction and exponent, or 0x with hex digits and an optional binary exponent. The whole
// text must be the number; nothing is trimmed. Infinities, NaNs and overflow give nothing; a value
// too small for a double reads as zero. Never consults the process locale.
std::optional<double> parseFiniteNumber(std::string_view text);

// A numeric category text read as an exact value, or else as a range split at the first '-' whose
// two sides both read as numbers ("10-20", "-5--1", "3 - 7"); nothing when it is neither.
std::optional<BinCategory> parseNumericBinCategory(std::string_view text);

}  // namespace quorvane
