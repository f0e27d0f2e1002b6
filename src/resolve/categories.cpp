#include "resolve/categories.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <system_error>

#include "common/hash.h"
#include "common/tokens.h"
#include "resolve/column_access.h"
#include "resolve/parsers.h"
#include "resolve/resolve_errors.h"

namespace quorvane {
namespace {

std::string categoryPath(const std::string& path, std::size_t index) {
  return path + ".categories[" + std::to_string(index) + "]";
}

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

int digitValue(char c) {
  if (isDecimalDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The exponent after 'e' or 'p', held to a size that no double can need.
long long saturatedExponent(std::string_view text) {
  constexpr long long kLimit = 1'000'000'000;
  bool negative = false;
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  long long exponent = 0;
  for (; at < text.size() && isDecimalDigit(text[at]); ++at) {
    exponent = std::min(kLimit, exponent * 10 + (text[at] - '0'));
  }
  return negative ? -exponent : exponent;
}

// from_chars refuses a number beyond the double range without saying on which side it lies. The
// side follows from the place of the first significant digit and the exponent: at least 1 means
// overflow, below 1 an underflow, which reads as zero the way strtod reads it.
bool magnitudeAtLeastOne(std::string_view body, bool hex) {
  const std::size_t exponentAt = body.find_first_of(hex ? "pP" : "eE");
  const std::string_view mantissa = body.substr(0, exponentAt);
  const long long exponent =
      exponentAt == std::string_view::npos ? 0 : saturatedExponent(body.substr(exponentAt + 1));
  std::size_t point = mantissa.find('.');
  if (point == std::string_view::npos) point = mantissa.size();
  for (std::size_t i = 0; i < mantissa.size(); ++i) {
    const int digit = digitValue(mantissa[i]);
    if (digit <= 0) continue;
    // Place of this digit in units of the base: 0 for the last digit before the point.
    const long long place = i < point ? static_cast<long long>(point - 1 - i)
                                      : -static_cast<long long>(i - point);
    if (!hex) return place + exponent >= 0;
    const int topBit = digit >= 8 ? 3 : digit >= 4 ? 2 : digit >= 2 ? 1 : 0;
    return place * 4 + topBit + exponent >= 0;
  }
  return false;
}

BinAssignment mapBooleans(const DataView& view, const std::vector<std::string>& categories,
                          const std::string& path) {
  const std::vector<bool> rows = collectBooleanValues(view, path);
  // The first category of each value; every category is read, even after both are covered.
  std::int32_t firstFor[2] = {-1, -1};
  for (std::size_t i = 0; i < categories.size(); ++i) {
    const std::string token = normalizeToken(categories[i]);
    int value;
    if (token == "1" || token == "true") {
      value = 1;
    } else if (token == "0" || token == "false") {
      value = 0;
    } else {
      failResolveAt("invalid boolean bin category '" + categories[i] + "'", categoryPath(path, i));
    }
    if (firstFor[value] < 0) firstFor[value] = static_cast<std::int32_t>(i);
  }
  BinAssignment result;
  result.rows.reserve(rows.size());
  result.counts.assign(categories.size(), 0);
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const std::int32_t index = firstFor[rows[row] ? 1 : 0];
    if (index < 0) {
      failResolveAt("boolean value at row " + std::to_string(row) +
                        " does not match any boolean bin category",
                    path);
    }
    result.rows.push_back(index);
    ++result.counts[static_cast<std::size_t>(index)];
  }
  return result;
}

// The string categories by their hashes, made once for a column. Each place holds a category's
// full hash beside its text, so that a row text costs one hash, places that compare hashes only,
// and one comparison of bytes, with the category whose hash it shares. Of two equal categories
// only the first is entered, so the first always wins.
//
// Where a few table sizes and multipliers allow it, every category has a place of its own, and a
// row text is only ever compared with the one category at its place: no probing, so the time of
// a row does not depend on which category it holds. Else the categories are placed by linear
// probing in a table at most half full.
class StringCategoryTable {
 public:
  explicit StringCategoryTable(const std::vector<std::string>& categories) {
    int bits = 1;
    while ((std::size_t{1} << bits) < 2 * categories.size()) ++bits;
    if (categories.size() <= kOwnPlaceLimit) {
      for (int extra = 0; extra <= 3; ++extra) {
        for (const std::uint64_t multiplier : kMultipliers) {
          if (placeEach(categories, bits + extra, multiplier)) return;
        }
      }
    }
    probing_ = true;
    size(bits, kMultipliers[0]);
    for (std::size_t i = 0; i < categories.size(); ++i) {
      const std::string_view text = categories[i];
      const std::uint64_t hash = hashText(text);
      std::size_t at = placeOf(hash);
      while (places_[at].index >= 0 && !matches(places_[at], text, hash)) at = (at + 1) & mask_;
      if (places_[at].index < 0) places_[at] = placeFor(categories, i, hash);
    }
  }

  // The index of the first category equal to `text`, or -1.
  std::int32_t find(std::string_view text) const {
    const std::uint64_t hash = hashText(text);
    std::size_t at = placeOf(hash);
    if (!probing_) {
      // An empty place holds -1, which is also the answer for a text that matches it.
      const Place& place = places_[at];
      return matches(place, text, hash) ? place.index : -1;
    }
    for (;; at = (at + 1) & mask_) {
      const Place& place = places_[at];
      if (place.index < 0 || matches(place, text, hash)) return place.index;
    }
  }

 private:
  struct Place {
    std::uint64_t hash = 0;
    const char* bytes = nullptr;
    std::size_t size = 0;
    std::int32_t index = -1;  // -1: empty
  };

  // Beyond this many categories a place for each is rarely found in a table of a few times
  // their number, and the search is not worth its time.
  static constexpr std::size_t kOwnPlaceLimit = 64;
  static constexpr std::uint64_t kMultipliers[] = {
      kGoldenRatio64, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull, 0xD6E8FEB86659FD93ull,
      0xFF51AFD7ED558CCDull, 0xC4CEB9FE1A85EC53ull, 0x94D049BB133111EBull, 0xBF58476D1CE4E5B9ull};

  static bool matches(const Place& place, std::string_view text, std::uint64_t hash) {
    return place.hash == hash && sameCategoryText(std::string_view(place.bytes, place.size), text);
  }

  void size(int bits, std::uint64_t multiplier) {
    bits_ = bits;
    mask_ = (std::size_t{1} << bits) - 1;
    multiplier_ = multiplier;
    places_.assign(mask_ + 1, Place{});
  }

  std::size_t placeOf(std::uint64_t hash) const {
    return multiplicativeSlot(hash, multiplier_, bits_);
  }

  static Place placeFor(const std::vector<std::string>& categories, std::size_t i,
                        std::uint64_t hash) {
    return Place{hash, categories[i].data(), categories[i].size(), static_cast<std::int32_t>(i)};
  }

  // Whether every distinct category finds a place of its own with this size and multiplier; the
  // table is left holding them when it does. A repeated category meets its first occurrence at
  // its place and is passed over.
  bool placeEach(const std::vector<std::string>& categories, int bits, std::uint64_t multiplier) {
    size(bits, multiplier);
    for (std::size_t i = 0; i < categories.size(); ++i) {
      const std::uint64_t hash = hashText(categories[i]);
      Place& place = places_[placeOf(hash)];
      if (place.index < 0) {
        place = placeFor(categories, i, hash);
      } else if (!matches(place, categories[i], hash)) {
        return false;
      }
    }
    return true;
  }

  bool probing_ = false;
  int bits_ = 1;  // the table has 2^bits_ places
  std::size_t mask_ = 1;
  std::uint64_t multiplier_ = kMultipliers[0];
  std::vector<Place> places_;
};

// Every row matched in order; `rowText` gives the bytes of a row.
template <typename RowText>
void matchStringRows(std::uint64_t rowCount, const RowText& rowText,
                     const StringCategoryTable& table, const std::string& path,
                     BinAssignment& result) {
  for (std::uint64_t row = 0; row < rowCount; ++row) {
    const std::string_view text = rowText(row);
    const std::int32_t index = table.find(text);
    if (index < 0) {
      failResolveAt("value '" + std::string(text) + "' at row " + std::to_string(row) +
                        " does not match any string bin category",
                    path);
    }
    result.rows.push_back(index);
    ++result.counts[static_cast<std::size_t>(index)];
  }
}

BinAssignment mapStrings(const DataView& view, const std::vector<std::string>& categories,
                         const std::string& path) {
  // The rows are looked up where they lie; the reader has refused the column's faults already.
  const StringColumnReader rows(view, path);
  const StringCategoryTable table(categories);
  BinAssignment result;
  result.rows.reserve(rows.size());
  result.counts.assign(categories.size(), 0);
  if (*view.elementType == typeid(std::string)) {
    // The column kind that Python hands over, read without a call per row.
    const auto* const strings = static_cast<const std::string*>(view.data);
    matchStringRows(rows.size(), [&](std::uint64_t row) { return std::string_view(strings[row]); },
                    table, path, result);
  } else {
    matchStringRows(rows.size(), [&](std::uint64_t row) { return rows.row(row); }, table, path,
                    result);
  }
  return result;
}

bool matches(const BinCategory& category, double value) {
  if (category.isRange) return category.lo <= value && value <= category.hi;
  const double c = category.lo;
  return std::abs(value - c) <= 1e-9 * std::max({1.0, std::abs(c), std::abs(value)});
}

BinAssignment mapNumbers(const DataView& view, const std::vector<std::string>& categories,
                         const std::string& path) {
  // Every row is read, and must be finite, before any category is parsed; the matching pass then
  // reads the column a second time rather than a copy of it.
  NumericColumnReader rows(view, path);
  rows.requireFinite();
  std::vector<BinCategory> parsed;
  parsed.reserve(categories.size());
  for (std::size_t i = 0; i < categories.size(); ++i) {
    const std::optional<BinCategory> category = parseNumericBinCategory(categories[i]);
    if (!category) {
      failResolveAt("invalid numeric bin category '" + categories[i] + "'", categoryPath(path, i));
    }
    parsed.push_back(*category);
  }
  BinAssignment result;
  result.rows.reserve(rows.size());
  result.counts.assign(categories.size(), 0);
  // A column mapped by categories holds few distinct values, in no particular order. The category
  // of a value depends on its bits alone, so the categories of recent values are remembered by
  // their bits, and only a value not seen there is matched against the list.
  struct Remembered {
    std::uint64_t bits = ~std::uint64_t{0};  // a NaN: never the bits of a row, which is finite
    std::int32_t index = 0;
  };
  constexpr int kRememberedBits = 6;
  Remembered remembered[std::size_t{1} << kRememberedBits];
  rows.forEachBlock([&](const double* values, std::size_t count, std::uint64_t first) {
    for (std::size_t i = 0; i < count; ++i) {
      const double v = values[i];
      std::uint64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      Remembered& slot = remembered[multiplicativeSlot(bits, kGoldenRatio64, kRememberedBits)];
      if (slot.bits != bits) {
        const auto found = std::find_if(parsed.begin(), parsed.end(),
                                        [&](const BinCategory& c) { return matches(c, v); });
        if (found == parsed.end()) {
          failResolveAt("value at row " + std::to_string(first + i) +
                            " does not match any numeric bin category",
                        path);
        }
        slot = {bits, static_cast<std::int32_t>(found - parsed.begin())};
      }
      result.rows.push_back(slot.index);
      ++result.counts[static_cast<std::size_t>(slot.index)];
    }
  });
  return result;
}

}  // namespace


std::optional<double> parseFiniteNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars knows neither the 0x prefix nor a leading '+'; both are taken off here, and a
  // second sign after the first is refused rather than left to from_chars.
  const bool hex = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex) text.remove_prefix(2);
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  const char* const end = text.data() + text.size();
  double value = 0;
  const auto [stop, error] = std::from_chars(
      text.data(), end, value, hex ? std::chars_format::hex : std::chars_format::general);
  if (stop != end) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    if (magnitudeAtLeastOne(text, hex)) return std::nullopt;
    value = 0;
  } else if (error != std::errc{}) {
    return std::nullopt;
  }
  if (!std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

std::optional<BinCategory> parseNumericBinCategory(std::string_view text) {
  const std::string token = normalizeToken(text);
  if (const std::optional<double> value = parseFiniteNumber(token)) {
    return BinCategory{false, *value, *value};
  }
  if (token.size() < 3) return std::nullopt;
  const std::string_view whole(token);
  for (std::size_t k = 1; k + 2 <= token.size(); ++k) {
    if (token[k] != '-') continue;
    const std::optional<double> a = parseFiniteNumber(normalizeToken(whole.substr(0, k)));
    if (!a) continue;
    const std::optional<double> b = parseFiniteNumber(normalizeToken(whole.substr(k + 1)));
    if (!b) continue;
    return BinCategory{true, std::min(*a, *b), std::max(*a, *b)};
  }
  return std::nullopt;
}

std::vector<std::int32_t> mapBinCategories(const DataView& view,
                                           const std::vector<std::string>& categories,
                                           const std::string& path) {
  return assignBinCategories(view, categories, path).rows;
}

BinAssignment assignBinCategories(const DataView& view, const std::vector<std::string>& categories,
                                  const std::string& path) {
  if (categories.empty()) failResolveAt("bin mapping categories cannot be empty", path);
  switch (view.category) {
    case DataCategory::Boolean:
      return mapBooleans(view, categories, path);
    case DataCategory::String:
      return mapStrings(view, categories, path);
    case DataCategory::Number:
      return mapNumbers(view, categories, path);
    default:
      failResolveAt("unsupported data category for bin mapping", path);
  }
}

}  // namespace quorvane
