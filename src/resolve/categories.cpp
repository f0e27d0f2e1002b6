#include "resolve/categories.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <system_error>
#include <unordered_map>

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

std::vector<std::int32_t> mapBooleans(const DataView& view,
                                      const std::vector<std::string>& categories,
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
  std::vector<std::int32_t> result;
  result.reserve(rows.size());
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const std::int32_t index = firstFor[rows[row] ? 1 : 0];
    if (index < 0) {
      failResolveAt("boolean value at row " + std::to_string(row) +
                        " does not match any boolean bin category",
                    path);
    }
    result.push_back(index);
  }
  return result;
}

std::vector<std::int32_t> mapStrings(const DataView& view,
                                     const std::vector<std::string>& categories,
                                     const std::string& path) {
  // The rows are looked up where they lie; the reader has refused the column's faults already.
  const StringColumnReader rows(view, path);
  // Text to the first category that holds it; emplace keeps the earlier of two equal texts.
  std::unordered_map<std::string_view, std::int32_t> firstFor;
  firstFor.reserve(categories.size());
  for (std::size_t i = 0; i < categories.size(); ++i) {
    firstFor.emplace(categories[i], static_cast<std::int32_t>(i));
  }
  std::vector<std::int32_t> result;
  result.reserve(rows.size());
  for (std::uint64_t row = 0; row < rows.size(); ++row) {
    const std::string_view text = rows.row(row);
    const auto found = firstFor.find(text);
    if (found == firstFor.end()) {
      failResolveAt("value '" + std::string(text) + "' at row " + std::to_string(row) +
                        " does not match any string bin category",
                    path);
    }
    result.push_back(found->second);
  }
  return result;
}

bool matches(const BinCategory& category, double value) {
  if (category.isRange) return category.lo <= value && value <= category.hi;
  const double c = category.lo;
  return std::abs(value - c) <= 1e-9 * std::max({1.0, std::abs(c), std::abs(value)});
}

std::vector<std::int32_t> mapNumbers(const DataView& view,
                                     const std::vector<std::string>& categories,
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
  std::vector<std::int32_t> result;
  result.reserve(rows.size());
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
      Remembered& slot = remembered[(bits * 0x9E3779B97F4A7C15ull) >> (64 - kRememberedBits)];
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
      result.push_back(slot.index);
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
