/*
 * Tests for the category resolver: reading numeric bin texts with parseNumericBinCategory, mapping
 * every row of a boolean, string or numeric column to the index of a category with
 * mapBinCategories, tallying rows per category with assignBinCategories, and comparing texts with
 * sameCategoryText. Hand-picked cases fix the worked results and the error messages, including
 * which fault is reported when several apply. Randomised rounds with fixed seeds run the same
 * inputs through plainBins and through both entry points. They expect the same indices, or the
 * same thrown message, across every element type a column may hold.
 */
#include "resolve/categories.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "column_views.h"
#include "resolve/column_access.h"
#include "test_support.h"

namespace quorvane {
namespace {

using testing::columnView;

// Path passed to every mapping call. It ends each error message, and faults in one category text
// add ".categories[i]" after it.
const std::string kPath = "panels[0].layers[0].mapping.color.colorMapping-scatter";

// std::vector<bool> has no contiguous storage; boolean columns are plain bool arrays.
struct BoolColumn {
  // Owned storage of `count` bools; view() wraps exactly that many elements as a Boolean column.
  // The view is valid only while this object lives.
  std::unique_ptr<bool[]> data;
  std::size_t count;
  explicit BoolColumn(std::initializer_list<bool> values)
      : data(new bool[values.size()]), count(values.size()) {
    std::copy(values.begin(), values.end(), data.get());
  }
  DataView view() const {
    return columnView(std::span<const bool>(data.get(), count), DataCategory::Boolean);
  }
};

using Indices = std::vector<std::int32_t>;

// --- reading numeric category texts ----------------------------------------------------------

struct Reading {
  // Text handed unchanged to parseNumericBinCategory, so surrounding white space is part of the
  // case.
  const char* text;
  std::optional<BinCategory> expected;  // nothing: the text is not a numeric category
};

// A single value reads with isRange false and both ends equal; a range keeps its two ends in lo
// and hi.
BinCategory exact(double value) { return {false, value, value}; }
BinCategory range(double lo, double hi) { return {true, lo, hi}; }

// Each Reading below runs as its own parameterised case.
class NumericReadingTest : public ::testing::TestWithParam<Reading> {};

TEST_P(NumericReadingTest, ReadsAsExpected) {
  const Reading& reading = GetParam();
  const std::optional<BinCategory> parsed = parseNumericBinCategory(reading.text);
  // Presence must agree first, so that dereferencing `expected` below is safe; a rejected text
  // needs no further checks.
  ASSERT_EQ(parsed.has_value(), reading.expected.has_value()) << "'" << reading.text << "'";
  if (!parsed) return;
  // Ends are compared exactly, not with a tolerance, so "1e-3" must give the same double as the
  // literal 0.001.
  EXPECT_EQ(parsed->isRange, reading.expected->isRange) << "'" << reading.text << "'";
  EXPECT_EQ(parsed->lo, reading.expected->lo) << "'" << reading.text << "'";
  EXPECT_EQ(parsed->hi, reading.expected->hi) << "'" << reading.text << "'";
}

// "20-10" comes back as range(10, 20), so ends are stored in order. "1e-3-2" splits at its second
// '-' because "1e" alone does not read as a number.
INSTANTIATE_TEST_SUITE_P(
    WorkedReadings, NumericReadingTest,
    ::testing::Values(Reading{"10-20", range(10, 20)}, Reading{"20-10", range(10, 20)},
                      Reading{"-5--1", range(-5, -1)}, Reading{" 3 - 7 ", range(3, 7)},
                      Reading{"-5", exact(-5)}, Reading{"1e-3", exact(0.001)},
                      Reading{"1e-3-2", range(0.001, 2)}, Reading{"0x10", exact(16)},
                      Reading{"5-", std::nullopt}, Reading{"a-b", std::nullopt},
                      Reading{"inf", std::nullopt}, Reading{"nan-1", std::nullopt}));

// Cases grouped by syntax rule: whole-token decimal, hexadecimal with binary exponent, non-finite
// results, and how a range is split.
INSTANTIATE_TEST_SUITE_P(
    Syntax, NumericReadingTest,
    ::testing::Values(
        // The whole token must be the number, written the POSIX way.
        Reading{"+2.5", exact(2.5)}, Reading{"1.", exact(1)}, Reading{".5", exact(0.5)},
        Reading{"\t1E3\n", exact(1000)}, Reading{"1,5", std::nullopt},
        Reading{"1e", std::nullopt}, Reading{".", std::nullopt}, Reading{"", std::nullopt},
        Reading{"   ", std::nullopt}, Reading{"++1", std::nullopt}, Reading{"+-1", std::nullopt},
        Reading{"1 2", std::nullopt}, Reading{"abc", std::nullopt},
        // Hexadecimal floating notation, prefix in either case, binary exponent.
        Reading{"0X1A", exact(26)}, Reading{"-0x10", exact(-16)}, Reading{"0x1.8p1", exact(3)},
        Reading{"0x.8", exact(0.5)}, Reading{"0x1p-2", exact(0.25)}, Reading{"0x", std::nullopt},
        Reading{"0x-1", std::nullopt}, Reading{"0x1p", std::nullopt},
        Reading{"0xg", std::nullopt}, Reading{"10", exact(10)}, Reading{"0x10-0x20", range(16, 32)},
        // Not finite: infinities, NaNs and overflow; a value too small for a double reads as 0.
        Reading{"-infinity", std::nullopt}, Reading{"nan(1)", std::nullopt},
        Reading{"1e400", std::nullopt}, Reading{"-1e400", std::nullopt},
        Reading{"0x1p2000", std::nullopt}, Reading{"1e-400", exact(0)},
        Reading{"0x1p-2000", exact(0)}, Reading{"4e-320", exact(4e-320)},
        Reading{"1-1e400", std::nullopt}, Reading{"1-inf", std::nullopt},
        // Ranges: the first '-' at which both sides read wins, both sides are trimmed again.
        Reading{"1-+2", range(1, 2)}, Reading{"-1-1", range(-1, 1)}, Reading{"0-0", range(0, 0)},
        Reading{"1e-5-1e-3", range(1e-5, 1e-3)}, Reading{"--1", std::nullopt},
        Reading{"1--", std::nullopt}, Reading{"-", std::nullopt}, Reading{"1 -", std::nullopt},
        Reading{"1-2-3", std::nullopt}));

// Beyond the double range only through the digits: an exponent of the other sign does not
// decide between overflow and underflow.
TEST(NumericReadingTest, RangeLimitsFollowTheDigitsAndTheExponent) {
  // 330 zeros put the digits far beyond the double range. "1" with them and e-5 is 10^325 and
  // overflows. "0." with them, then 1e5, is 10^-326 and underflows to 0. "1" with them and e-320
  // is exactly 10^10.
  const std::string zeros(330, '0');
  EXPECT_FALSE(parseNumericBinCategory("1" + zeros + "e-5").has_value());
  EXPECT_FALSE(parseNumericBinCategory("0x1" + zeros + "p-5").has_value());
  const std::optional<BinCategory> tiny = parseNumericBinCategory("0." + zeros + "1e5");
  ASSERT_TRUE(tiny.has_value());
  EXPECT_EQ(tiny->lo, 0.0);
  const std::optional<BinCategory> fits = parseNumericBinCategory("1" + zeros + "e-320");
  ASSERT_TRUE(fits.has_value());
  EXPECT_EQ(fits->lo, 1e10);
}

// --- mapping rows --------------------------------------------------------------------------------

TEST(MapBinCategoriesTest, BooleanCategoriesAreNormalisedWords) {
  // " TRUE " is trimmed and read without regard to case. With {"false","1","True","FALSE"}, true
  // rows take 1 and false rows take 0: the first category of each value wins.
  const BoolColumn column{true, false, false, true};
  EXPECT_EQ(mapBinCategories(column.view(), {" TRUE ", "0"}, kPath), (Indices{0, 1, 1, 0}));
  EXPECT_EQ(mapBinCategories(column.view(), {"false", "1", "True", "FALSE"}, kPath),
            (Indices{1, 0, 0, 1}));
}

TEST(MapBinCategoriesTest, BooleanRowWithoutCategory) {
  // No category reads as false, so the first false row, row 2, is the one reported.
  const BoolColumn column{true, true, false, false};
  EXPECT_THROW_MSG(mapBinCategories(column.view(), {"true", "1"}, kPath), std::runtime_error,
                   "resolvePlotIR: boolean value at row 2 does not match any boolean bin "
                   "category at '" + kPath + "'");
}

TEST(MapBinCategoriesTest, EveryBooleanCategoryIsReadEvenWhenBothValuesAreCovered) {
  // Every category text is validated, not only those needed: " Yes " fails at categories[2]
  // although "1" and "0" already cover both rows.
  const BoolColumn column{true, false};
  EXPECT_THROW_MSG(mapBinCategories(column.view(), {"1", "0", " Yes "}, kPath),
                   std::runtime_error,
                   "resolvePlotIR: invalid boolean bin category ' Yes ' at '" + kPath +
                       ".categories[2]'");
  for (const char* text : {"", "  ", "2", "t", "truee"}) {
    EXPECT_THROW_MSG(mapBinCategories(column.view(), {text}, kPath), std::runtime_error,
                     "resolvePlotIR: invalid boolean bin category '" + std::string(text) +
                         "' at '" + kPath + ".categories[0]'");
  }
}

TEST(MapBinCategoriesTest, StringCategoriesCompareBytes) {
  // Matching is byte for byte and case-sensitive, embedded NUL included. "a" appears at 1 and 3
  // and rows take the earlier index 1, so the expected result is {1,0,2,1,4}.
  const std::vector<std::string> rows{"a", "A", "", "a", std::string("x\0y", 3)};
  const DataView view = columnView(rows, DataCategory::String);
  EXPECT_EQ(mapBinCategories(view, {"A", "a", "", "a", std::string("x\0y", 3)}, kPath),
            (Indices{1, 0, 2, 1, 4}));

  // Row white space is not trimmed either: " a" matches neither "A" nor "a".
  const std::vector<std::string> padded{"a", " a"};
  EXPECT_THROW_MSG(mapBinCategories(columnView(padded, DataCategory::String), {"A", "a"}, kPath),
                   std::runtime_error,
                   "resolvePlotIR: value ' a' at row 1 does not match any string bin category "
                   "at '" + kPath + "'");
  // The empty text matches only empty rows; a text of white space is compared unchanged.
  const std::vector<std::string> blank{" "};
  EXPECT_THROW_MSG(mapBinCategories(columnView(blank, DataCategory::String), {""}, kPath),
                   std::runtime_error,
                   "resolvePlotIR: value ' ' at row 0 does not match any string bin category "
                   "at '" + kPath + "'");
  // With " " listed as well, the row matches index 1 rather than the empty text at index 0.
  EXPECT_EQ(mapBinCategories(columnView(blank, DataCategory::String), {"", " "}, kPath),
            (Indices{1}));
}

TEST(MapBinCategoriesTest, StringColumnsOfCharacterPointers) {
  // Columns of C-string pointers match like owned strings.
  const std::vector<const char*> rows{"b", "a"};
  EXPECT_EQ(mapBinCategories(columnView(rows, DataCategory::String), {"a", "b"}, kPath),
            (Indices{1, 0}));
  const std::vector<const char*> withNull{"a", nullptr};
  // Row 0, "a", would not match "zzz" either. The null-pointer fault is still the one reported, so
  // a null row is found before any row is matched.
  EXPECT_THROW_MSG(mapBinCategories(columnView(withNull, DataCategory::String), {"zzz"}, kPath),
                   std::runtime_error,
                   "resolvePlotIR: null C-string encountered at '" + kPath + "'");
}

TEST(MapBinCategoriesTest, NumericRowsTakeTheFirstMatchingCategory) {
  // Exact values match within 1e-9 times the largest of 1, |category| and |row|; ranges include
  // both ends.
  struct Case {
    std::vector<std::string> categories;
    double row;
    std::int32_t expected;
  };
  // For 3 vs 3.000000001 the gap is 1e-9 and the bound is about 3e-9, so index 0. 3.00001 misses
  // and falls to the range at 1. Near 1e12 the bound is about 1000, so +999 matches and +1001 does
  // not.
  const Case cases[] = {
      {{"0-10", "5"}, 5, 0},                  // the range comes first
      {{"5", "0-10"}, 5, 0},
      {{"1-2"}, 1, 0},                        // both ends of a range are inside
      {{"1-2"}, 2, 0},
      {{"3", "0-100"}, 3.000000001, 0},       // within 1e-9 × 3
      {{"3", "0-100"}, 3.00001, 1},
      {{"0", "-1-1"}, 0.0000000005, 0},       // absolute tolerance 1e-9 near zero
      {{"0", "-1-1"}, 0.000000002, 1},
      {{"1e12", "0-1e13"}, 1e12 + 999, 0},    // relative tolerance for large values
      {{"1e12", "0-1e13"}, 1e12 + 1001, 1},
      {{"2", "2"}, 2, 0},                     // duplicates: the earlier wins
  };
  for (const Case& c : cases) {
    const std::vector<double> rows{c.row};
    EXPECT_EQ(mapBinCategories(columnView(rows, DataCategory::Number), c.categories, kPath),
              (Indices{c.expected}))
        << c.categories[0] << " row " << c.row;
  }
}

TEST(MapBinCategoriesTest, NumericRowWithoutCategory) {
  // Integer rows are read as numbers. Without a category for 3, row 2 is reported.
  const std::vector<int> rows{1, 2, 3, 4};
  EXPECT_EQ(mapBinCategories(columnView(rows, DataCategory::Number), {"1-2", "3", "4"}, kPath),
            (Indices{0, 0, 1, 2}));
  EXPECT_THROW_MSG(mapBinCategories(columnView(rows, DataCategory::Number), {"1-2", "4"}, kPath),
                   std::runtime_error,
                   "resolvePlotIR: value at row 2 does not match any numeric bin category at '" +
                       kPath + "'");
}

TEST(MapBinCategoriesTest, InvalidNumericCategoryFailsEvenWhenEveryRowMatchesAnEarlierOne) {
  // Category texts are all parsed before rows are matched, so " Two " fails although both rows
  // match "1".
  const std::vector<double> rows{1, 1};
  EXPECT_THROW_MSG(mapBinCategories(columnView(rows, DataCategory::Number), {"1", " Two "}, kPath),
                   std::runtime_error,
                   "resolvePlotIR: invalid numeric bin category ' Two ' at '" + kPath +
                       ".categories[1]'");
  for (const char* text : {"", " ", "5-", "inf"}) {
    EXPECT_THROW_MSG(mapBinCategories(columnView(rows, DataCategory::Number), {text}, kPath),
                     std::runtime_error,
                     "resolvePlotIR: invalid numeric bin category '" + std::string(text) +
                         "' at '" + kPath + ".categories[0]'");
  }
}

TEST(MapBinCategoriesTest, EmptyColumnGivesNoIndicesButCategoriesAreStillRead) {
  // No rows yields no indices, yet an unreadable category still throws.
  const std::vector<double> none;
  EXPECT_EQ(mapBinCategories(columnView(none, DataCategory::Number), {"1"}, kPath), Indices{});
  EXPECT_THROW_MSG(mapBinCategories(columnView(none, DataCategory::Number), {"x"}, kPath),
                   std::runtime_error,
                   "resolvePlotIR: invalid numeric bin category 'x' at '" + kPath +
                       ".categories[0]'");
}

// Each case has the faults of every later step as well, so only the first check can speak.
TEST(MapBinCategoriesTest, FaultsInCheckOrder) {
  // The NaN row must be reported before the unreadable category "x" in the same case.
  const std::vector<double> withNaN{1, std::numeric_limits<double>::quiet_NaN()};
  const std::vector<float> numbers{7};
  const std::vector<int> ints{9};
  struct Case {
    DataView view;
    std::vector<std::string> categories;
    std::string message;
  };
  // Expected order: empty categories, unknown data category, non-finite value, then the element
  // type for boolean, string and numeric columns, then unreadable texts. For the float column, "8"
  // reads and "x" fails at index 1 before "y" is read.
  const Case cases[] = {
      {DataView{}, {}, "resolvePlotIR: bin mapping categories cannot be empty at '" + kPath + "'"},
      {columnView(ints, DataCategory::Unset), {"x"},
       "resolvePlotIR: unsupported data category for bin mapping at '" + kPath + "'"},
      {columnView(ints, static_cast<DataCategory>(7)), {"x"},
       "resolvePlotIR: unsupported data category for bin mapping at '" + kPath + "'"},
      {columnView(withNaN, DataCategory::Number), {"x"},
       "resolvePlotIR: non-finite numeric value at '" + kPath + "'"},
      {columnView(ints, DataCategory::Boolean), {"x"},
       "resolvePlotIR: unsupported boolean field type at '" + kPath + "'"},
      {columnView(ints, DataCategory::String), {"x"},
       "resolvePlotIR: unsupported string field type at '" + kPath + "'"},
      {columnView(std::vector<bool*>{}, DataCategory::Number), {"x"},
       "resolvePlotIR: unsupported numeric field type at '" + kPath + "'"},
      {columnView(numbers, DataCategory::Number), {"8", "x", "y"},
       "resolvePlotIR: invalid numeric bin category 'x' at '" + kPath + ".categories[1]'"},
  };
  // EXPECT_THROW_MSG checks the exception type and its full message.
  for (const Case& c : cases) {
    EXPECT_THROW_MSG(mapBinCategories(c.view, c.categories, kPath), std::runtime_error,
                     c.message);
  }
}

// The matching written out the plain way, as the oracle of the readers that look at the rows
// where they lie: every row copied by the column readers, then compared with the categories one
// by one. For number and string columns.
Indices plainBins(const DataView& view, const std::vector<std::string>& categories) {
  // Boolean columns are not handled here; callers pass only number or string views.
  Indices result;
  if (view.category == DataCategory::String) {
    // Rows are copied out first with the shared column readers, so null-pointer and element-type
    // faults surface as they do in the resolver.
    const std::vector<std::string> rows = collectStringValues(view, kPath);
    for (std::size_t row = 0; row < rows.size(); ++row) {
      // std::find returns the first equal category, so duplicate texts resolve to the lower index.
      const auto found = std::find(categories.begin(), categories.end(), rows[row]);
      if (found == categories.end()) {
        throw std::runtime_error("resolvePlotIR: value '" + rows[row] + "' at row " +
                                 std::to_string(row) +
                                 " does not match any string bin category at '" + kPath + "'");
      }
      result.push_back(static_cast<std::int32_t>(found - categories.begin()));
    }
    return result;
  }
  // Numeric rows are read before any category is parsed, so row faults come ahead of text faults,
  // as FaultsInCheckOrder expects.
  const std::vector<double> rows = collectNumericValues(view, kPath);
  std::vector<BinCategory> parsed;
  // Every text is parsed before any row is matched, so one unreadable category fails the call even
  // when every row would match an earlier one.
  for (std::size_t i = 0; i < categories.size(); ++i) {
    const std::optional<BinCategory> category = parseNumericBinCategory(categories[i]);
    if (!category) {
      throw std::runtime_error("resolvePlotIR: invalid numeric bin category '" + categories[i] +
                               "' at '" + kPath + ".categories[" + std::to_string(i) + "]'");
    }
    parsed.push_back(*category);
  }
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const double v = rows[row];
    std::int32_t index = -1;
    // The `index < 0` condition stops at the first match; a later overlapping category never
    // replaces it.
    for (std::size_t i = 0; i < parsed.size() && index < 0; ++i) {
      const BinCategory& c = parsed[i];
      // A range is inclusive at both ends. An exact value allows 1e-9 times the largest of 1, |lo|
      // and |v|; for lo 0 and v 5e-10 that bound is 1e-9, so it matches.
      const bool match = c.isRange ? c.lo <= v && v <= c.hi
                                   : std::abs(v - c.lo) <= 1e-9 * std::max({1.0, std::abs(c.lo),
                                                                            std::abs(v)});
      if (match) index = static_cast<std::int32_t>(i);
    }
    // Index -1 left after the loop means no category matched; the row number is reported with no
    // value.
    if (index < 0) {
      throw std::runtime_error("resolvePlotIR: value at row " + std::to_string(row) +
                               " does not match any numeric bin category at '" + kPath + "'");
    }
    result.push_back(index);
  }
  return result;
}

// Both entry points against the oracle: the same indices or the same fault, and every category's
// row count a tally of the plain indices.
void expectPlainBins(const DataView& view, const std::vector<std::string>& categories) {
  // One oracle lambda serves both comparisons, so map and assign are judged against the same plain
  // result.
  const auto plain = [&] { return plainBins(view, categories); };
  testing::expectFastEqualsPlain<std::runtime_error>(
      plain, [&] { return mapBinCategories(view, categories, kPath); },
      [](const Indices& fast, const Indices& plain) { EXPECT_EQ(fast, plain); });
  // assignBinCategories must give the same row indices and, per category, the number of rows that
  // chose it.
  testing::expectFastEqualsPlain<std::runtime_error>(
      plain, [&] { return assignBinCategories(view, categories, kPath); },
      [&](const BinAssignment& fast, const Indices& plain) {
        // Tally sized to the category count so unused categories stay at 0; plain {1,0,1,1} over 3
        // categories gives {1,3,0}.
        std::vector<std::uint64_t> tally(categories.size(), 0);
        for (const std::int32_t index : plain) ++tally[static_cast<std::size_t>(index)];
        EXPECT_EQ(fast.rows, plain);
        EXPECT_EQ(fast.counts, tally);
      });
}

TEST(MapBinCategoriesTest, NumericColumnsMatchAsThePlainRows) {
  // Fixed seed: every run draws the same rounds, so a failing round number can be replayed.
  std::mt19937_64 random(17);
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  // The top 53 bits scaled by 2^-53 give a double in [0, 1).
  const auto unit = [&] { return static_cast<double>(random() >> 11) * 0x1p-53; };
  const char* const texts[] = {"0", "1", "2", "-1", "0-1", "1-3", "-5--1", "2.5", "1e-9",
                               "3", "0x10", "16", "-0", "x", "1000000000000"};
  for (int round = 0; round < 300; ++round) {
    // One round in four has 0 to 2 rows; the others have fewer than twice
    // NumericColumnReader::kBlockRows rows, covering several blocks and a partial last one.
    const std::size_t rows = below(4) == 0 ? below(3) : below(2 * NumericColumnReader::kBlockRows);
    std::vector<double> values(rows);
    for (double& v : values) {
      const double bases[] = {0, 1, 2, 3, -1, 16, 1e12, 2.5, -3};
      // On a category, next to it within or beyond the tolerance, or anywhere.
      const double base = bases[below(std::size(bases))];
      // Offsets of 1e-10 stay inside the tolerance near small bases and 2e-9 falls outside it. The
      // last offset, 500, is half the tolerance around the 1e12 base.
      const double nudges[] = {0, 1e-10, -1e-10, 2e-9, -2e-9, 0.5, 1e-9 * 1e12 * 0.5};
      v = base + nudges[below(std::size(nudges))];
      // One value in eight is random: (unit - 0.5) times a power of ten from 10^-8 to 10^15.
      if (below(8) == 0) v = (unit() - 0.5) * std::pow(10.0, static_cast<double>(below(24)) - 8);
      // Negative zero must match "0" and "-0" like positive zero.
      if (below(50) == 0) v = -0.0;
    }
    // One round in twenty plants a NaN, so both sides must throw the non-finite fault.
    if (rows > 0 && below(20) == 0) values[below(rows)] = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::string> categories;
    for (std::size_t k = 1 + below(5); k > 0; --k) {
      // The last text is drawn only when one draw in ten allows the full list; "x" stays in the
      // pool, so invalid-category faults also occur.
      categories.push_back(texts[below(std::size(texts) - (below(10) == 0 ? 0 : 1))]);
    }
    // The same values as float, int and long double, so each numeric element type is checked
    // against the oracle.
    const std::vector<float> floats(values.begin(), values.end());
    std::vector<int> ints;
    // Clamped first: a double beyond int's range has no int value.
    for (const double v : values) {
      // NaN and infinities have no int value and become 0; ±2e9 lies within int's range.
      ints.push_back(std::isfinite(v) ? static_cast<int>(std::clamp(v, -2e9, 2e9)) : 0);
    }
    const std::vector<long double> longDoubles(values.begin(), values.end());
    SCOPED_TRACE("round " + std::to_string(round));
    // Each element type is compared on its own; a fault must agree for each.
    for (const DataView& view :
         {columnView(values, DataCategory::Number), columnView(floats, DataCategory::Number),
          columnView(ints, DataCategory::Number), columnView(longDoubles, DataCategory::Number)}) {
      expectPlainBins(view, categories);
    }
  }
}

TEST(MapBinCategoriesTest, StringColumnsOfEveryTypeMatchAsThePlainRows) {
  std::mt19937_64 random(23);
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  // Words that differ only in case, a leading space, an embedded NUL or length, plus the empty
  // text.
  const std::string words[] = {"a", "b", "", "A", " a", std::string("a\0b", 3), "longer text"};
  for (int round = 0; round < 200; ++round) {
    // One round in four has 0 to 2 rows, otherwise up to 799.
    const std::size_t rows = below(4) == 0 ? below(3) : below(800);
    std::vector<std::string> strings(rows);
    for (std::string& text : strings) text = words[below(std::size(words))];
    std::vector<std::string> categories;
    for (std::size_t k = 1 + below(4); k > 0; --k) {
      categories.push_back(words[below(std::size(words))]);
    }
    // Half of the rounds append common words so that most rows match; duplicates then test the
    // lower-index rule.
    if (below(2) == 0) categories.insert(categories.end(), {"a", "b", ""});
    // string_view, const char* and char* columns over the same strings; the oracle reads each
    // through the same column readers.
    const std::vector<std::string_view> views(strings.begin(), strings.end());
    std::vector<const char*> pointers;
    std::vector<char*> mutablePointers;
    for (std::string& text : strings) {
      pointers.push_back(text.c_str());
      mutablePointers.push_back(text.data());
    }
    // One round in ten plants a null pointer in the const char* column only, to compare the null
    // C-string fault.
    if (rows > 0 && below(10) == 0) pointers[below(rows)] = nullptr;
    SCOPED_TRACE("round " + std::to_string(round));
    for (const DataView& view :
         {columnView(strings, DataCategory::String), columnView(views, DataCategory::String),
          columnView(pointers, DataCategory::String), columnView(mutablePointers, DataCategory::String)}) {
      expectPlainBins(view, categories);
    }
  }
}

// Texts of every length class that the lookup reads differently (below 4, 4 to 7, exactly 8,
// longer with and without a partial last word), categories that differ from one another in a
// single byte at any place, in length alone or in a byte that is zero, and category lists both
// short and too long for every category to have a place of its own.
TEST(MapBinCategoriesTest, StringCategoriesOfEveryLengthMatchAsThePlainRows) {
  // Seeded like the other rounds so failures repeat.
  std::mt19937_64 random(29);
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  // Lengths on both sides of 4, 8 and 16, plus longer ones ending on and off a multiple of 8.
  const std::size_t lengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 24, 31, 40};
  // Bytes include NUL, space, DEL and bytes with the high bit set.
  const char alphabet[] = {'a', 'b', 'Z', ' ', '\0', '\x01', '\x7f', '\x80', '\xff'};
  const auto randomText = [&] {
    std::string text(lengths[below(std::size(lengths))], 'a');
    for (char& c : text) c = alphabet[below(std::size(alphabet))];
    return text;
  };
  // A text near `text`: one byte changed, one byte fewer or more, or the same.
  const auto neighbour = [&](std::string text) {
    switch (below(4)) {
      case 0:
        // XOR with 1 to 255 always alters the byte, so this case changes exactly one byte.
        if (!text.empty()) text[below(text.size())] ^= static_cast<char>(1 + below(255));
        break;
      case 1:
        // Drops the last byte, so the text differs from its source in length alone.
        if (!text.empty()) text.pop_back();
        break;
      case 2:
        text.push_back(alphabet[below(std::size(alphabet))]);
        break;
      default:
        break;
    }
    return text;
  };
  for (int round = 0; round < 300; ++round) {
    // One round in three uses 60 to 199 categories, the others 1 to 12.
    const std::size_t categoryCount = below(3) == 0 ? 60 + below(140) : 1 + below(12);
    std::vector<std::string> categories;
    for (std::size_t k = 0; k < categoryCount; ++k) {
      // Half the categories after the first are near copies of an earlier one, at times identical,
      // so near and exact duplicates both occur.
      categories.push_back(k > 0 && below(2) == 0 ? neighbour(categories[below(k)]) : randomText());
    }
    // One round in five has 0 to 2 rows, otherwise up to 1999.
    const std::size_t rows = below(5) == 0 ? below(3) : below(2000);
    std::vector<std::string> strings(rows);
    // Mostly rows that match; in some rounds a few near misses at random rows.
    const bool misses = below(3) == 0;
    for (std::string& text : strings) {
      text = categories[below(categories.size())];
      // In a third of the rounds about one row in 200 becomes a neighbour. It may still equal some
      // category, so not every such row throws.
      if (misses && below(200) == 0) text = neighbour(text);
    }
    const std::vector<std::string_view> views(strings.begin(), strings.end());
    SCOPED_TRACE("round " + std::to_string(round));
    expectPlainBins(columnView(strings, DataCategory::String), categories);
    expectPlainBins(columnView(views, DataCategory::String), categories);
  }
}

// Against std::string_view's own equality: texts of every length to 40, the same bytes in two
// different places, and each byte in turn changed, as well as texts that differ in length only.
TEST(SameCategoryTextTest, AgreesWithPlainEqualityAtEveryLengthAndPlace) {
  // Seeded, so each length and position is checked with the same bytes on every run.
  std::mt19937_64 random(31);
  for (std::size_t length = 0; length <= 40; ++length) {
    for (int round = 0; round < 20; ++round) {
      std::string a(length, '\0');
      // About a quarter of the bytes are zero, so embedded NULs are compared like any other byte.
      for (char& c : a) c = static_cast<char>(random() % 4 == 0 ? 0 : random());
      const std::string b = a;  // equal bytes, in different storage
      EXPECT_TRUE(sameCategoryText(a, b));
      for (std::size_t at = 0; at < length; ++at) {
        std::string changed = b;
        // The nonzero XOR guarantees a change at position `at`; both argument orders must report a
        // difference.
        changed[at] = static_cast<char>(changed[at] ^ static_cast<char>(1 + random() % 255));
        EXPECT_FALSE(sameCategoryText(a, changed)) << "length " << length << " place " << at;
        EXPECT_FALSE(sameCategoryText(changed, a)) << "length " << length << " place " << at;
      }
      // One extra byte: a text must differ from its own prefix through length alone.
      const std::string longer = a + static_cast<char>(random());
      EXPECT_FALSE(sameCategoryText(a, longer));
      // A prefix view into other storage with the same bytes must compare equal.
      EXPECT_TRUE(sameCategoryText(std::string_view(longer).substr(0, length), a));
    }
  }
}

TEST(MapBinCategoriesTest, RowCountsOfEveryCategoryKind) {
  // True rows take "1" at index 0, so "true" at index 1 counts 0 and the counts are {3,0,1}.
  const BoolColumn booleans{true, false, true, true};
  const BinAssignment fromBooleans =
      assignBinCategories(booleans.view(), {"1", "true", "0"}, kPath);
  EXPECT_EQ(fromBooleans.rows, (Indices{0, 2, 0, 0}));
  EXPECT_EQ(fromBooleans.counts, (std::vector<std::uint64_t>{3, 0, 1}));

  // "b" rows take index 1 and "a" rows index 0; the later duplicate "a" at index 2 counts 0.
  const std::vector<std::string> strings{"b", "a", "b", "b"};
  const BinAssignment fromStrings =
      assignBinCategories(columnView(strings, DataCategory::String), {"a", "b", "a"}, kPath);
  EXPECT_EQ(fromStrings.rows, (Indices{1, 0, 1, 1}));
  EXPECT_EQ(fromStrings.counts, (std::vector<std::uint64_t>{1, 3, 0}));

  // 5 and 1 fall in "0-6" first, so exact "5" gets none; 7 is outside 0-6 and matches "7" at index
  // 2.
  const std::vector<double> numbers{5, 1, 7};
  const BinAssignment fromNumbers =
      assignBinCategories(columnView(numbers, DataCategory::Number), {"0-6", "5", "7"}, kPath);
  EXPECT_EQ(fromNumbers.rows, (Indices{0, 0, 2}));
  EXPECT_EQ(fromNumbers.counts, (std::vector<std::uint64_t>{2, 0, 1}));

  // Even without rows, counts hold one zero per category.
  const std::vector<std::string> none;
  EXPECT_EQ(assignBinCategories(columnView(none, DataCategory::String), {"a", "b"}, kPath).counts,
            (std::vector<std::uint64_t>{0, 0}));
}

}  // namespace
}  // namespace quorvane
