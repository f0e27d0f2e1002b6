/*
 * Checks the column access layer against exact expectations: typed DataView columns turned into
 * doubles, strings and bools, numeric ranges found by several routes, and the block readers
 * NumericColumnReader and StringColumnReader, which must match the plain collectors row for row
 * and error text for error text. The hand-made views from viewOf deliberately state a wrong
 * element size, so every pass must step by the recognised type. Typed suites run each numeric
 * check over fourteen element types using the Sample tables. Randomized rounds compare every range
 * route, including ColumnFacts records and each vector width, bit for bit with plainRange.
 * Failures are checked by their full message, and -7 and 7 sentinels show that a refused or empty
 * range leaves min and max unwritten.
 */
#include "resolve/column_access.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace quorvane {
namespace {

using quorvane::testing::bitsOf;

// A hand-made view over `elements`. The element size is deliberately wrong: readers must step by
// the size of the recognised type, never by what the writer stated.
template <typename T>
DataView viewOf(const std::vector<T>& elements, DataCategory category = DataCategory::Number) {
  // The aggregate's fields run buffer, row count, stated element size, element type identity,
  // category; no element type has size 3, so a reader that strode by the stated size would
  // misplace every row after the first.
  return DataView{elements.data(), elements.size(), 3, &typeid(T), category};
}

// Same view over a built-in array, with N taken from the array's type so the row count cannot
// drift from the initializer.
template <typename T, std::size_t N>
DataView viewOf(const T (&elements)[N], DataCategory category = DataCategory::Number) {
  return DataView{elements, N, 3, &typeid(T), category};
}

// Builds a view from a type identity alone, so even void or std::string can be named; with the
// defaults it has no rows and a null buffer, which shows which checks run when nothing is read,
// and a count with a null buffer reaches the null-buffer check of numericRange.
DataView viewOfType(const std::type_info& type, DataCategory category, std::uint64_t count = 0,
                    const void* data = nullptr) {
  return DataView{data, count, 8, &type, category};
}

// Per numeric element type: elements near the type's limits and their exact working values.
template <typename T>
struct Sample;
// Each specialization pairs raw elements with the doubles every reader must yield; integers sit at
// their type's extremes so a narrowing, truncation or sign slip changes a value, and EXPECT_EQ on
// these vectors compares with ==, so the conversion must be exact.
template <>
struct Sample<signed char> {
  std::vector<signed char> elements{-128, 127, 0};
  std::vector<double> expected{-128.0, 127.0, 0.0};
};
template <>
struct Sample<unsigned char> {
  std::vector<unsigned char> elements{255, 0, 7};
  std::vector<double> expected{255.0, 0.0, 7.0};
};
template <>
struct Sample<char> {  // reads as signed 8-bit wherever char itself is unsigned
  std::vector<char> elements{'A', static_cast<char>(0xFF), static_cast<char>(0x80)};
  // Worked: 'A' is 65, the byte 0xFF gives -1.0 and 0x80 gives -128.0, the same whether the
  // platform's char is signed or not.
  std::vector<double> expected{65.0, -1.0, -128.0};
};
template <>
struct Sample<short> {
  std::vector<short> elements{-32768, 32767, -1};
  std::vector<double> expected{-32768.0, 32767.0, -1.0};
};
template <>
struct Sample<unsigned short> {
  std::vector<unsigned short> elements{65535, 1};
  std::vector<double> expected{65535.0, 1.0};
};
template <>
struct Sample<int> {
  // INT_MIN is written as -2147483647 - 1 because 2147483648 does not fit in int, so negating that
  // literal would not give an int; a double holds both extremes exactly.
  std::vector<int> elements{5, -2147483647 - 1, 2147483647};
  std::vector<double> expected{5.0, -2147483648.0, 2147483647.0};
};
template <>
struct Sample<unsigned int> {
  std::vector<unsigned int> elements{4294967295u, 0u};
  std::vector<double> expected{4294967295.0, 0.0};
};
template <>
struct Sample<long> {
  std::vector<long> elements{-9007199254740993L, 42L};  // -(2^53 + 1) rounds to -2^53
  std::vector<double> expected{-9007199254740992.0, 42.0};
};
template <>
struct Sample<unsigned long> {
  std::vector<unsigned long> elements{18446744073709551615UL, 3UL};  // 2^64 - 1 rounds to 2^64
  std::vector<double> expected{18446744073709551616.0, 3.0};
};
template <>
struct Sample<long long> {
  // Worked: 2^53 + 1 lies halfway between the doubles 2^53 and 2^53 + 2 and rounds to the even
  // 2^53; -2^63 is a power of two and converts exactly.
  std::vector<long long> elements{9007199254740993LL, -9223372036854775807LL - 1};
  std::vector<double> expected{9007199254740992.0, -9223372036854775808.0};
};
template <>
struct Sample<unsigned long long> {
  std::vector<unsigned long long> elements{9007199254740995ULL, 0ULL};  // ties to even: 2^53 + 4
  std::vector<double> expected{9007199254740996.0, 0.0};
};
template <>
struct Sample<float> {
  std::vector<float> elements{0.1f, -3.5f, 3.4028234663852886e38f};
  // Widening float to double is exact, so 0.1f keeps its float value 0.100000001490116119384765625
  // rather than becoming the double nearest 0.1, and the largest finite float is a representable
  // double.
  std::vector<double> expected{0.100000001490116119384765625, -3.5, 3.4028234663852886e38};
};
template <>
struct Sample<double> {
  // Includes the most negative finite double and 5e-324, the smallest positive subnormal, both of
  // which must pass through unchanged.
  std::vector<double> elements{0.1, -1.7976931348623157e308, 5e-324};
  std::vector<double> expected{0.1, -1.7976931348623157e308, 5e-324};
};
template <>
struct Sample<long double> {
  std::vector<long double> elements{0.1L, 1.7976931348623157e308L, -2.5L};
  // The expected values require narrowing from long double to land on these double literals; 0.1L
  // is rounded at long double precision before it is rounded to double.
  std::vector<double> expected{0.1, 1.7976931348623157e308, -2.5};
};

template <typename T>
class NumericElementType : public ::testing::Test {};
using NumericTypes = ::testing::Types<signed char, unsigned char, char, short, unsigned short, int,
                                      unsigned int, long, unsigned long, long long,
                                      unsigned long long, float, double, long double>;
// Every TYPED_TEST of NumericElementType below runs once per listed type, so Sample must have a
// specialization for each of them.
TYPED_TEST_SUITE(NumericElementType, NumericTypes);

// collectNumericValues picks the conversion from the view's type identity, while
// dataViewToDoubles<T> is told the type; both must give the same exact vector.
TYPED_TEST(NumericElementType, ReadsEveryElementAsItsWorkingValue) {
  const Sample<TypeParam> sample;
  const DataView view = viewOf(sample.elements);
  EXPECT_EQ(collectNumericValues(view, "p"), sample.expected);
  EXPECT_EQ(dataViewToDoubles<TypeParam>(view, "p"), sample.expected);
}

// Worked for int: elements 5, INT_MIN, INT_MAX must give min -2147483648 and max 2147483647, and
// the typed dataViewMinMax must agree with numericRange.
TYPED_TEST(NumericElementType, RangeIsTheSmallestAndLargestWorkingValue) {
  const Sample<TypeParam> sample;
  const DataView view = viewOf(sample.elements);
  double min = 0, max = 0;
  ASSERT_TRUE(numericRange(view, min, max, "p"));
  EXPECT_EQ(min, *std::min_element(sample.expected.begin(), sample.expected.end()));
  EXPECT_EQ(max, *std::max_element(sample.expected.begin(), sample.expected.end()));

  double directMin = 0, directMax = 0;
  ASSERT_TRUE(dataViewMinMax<TypeParam>(view, directMin, directMax, "p"));
  EXPECT_EQ(directMin, min);
  EXPECT_EQ(directMax, max);
}

TYPED_TEST(NumericElementType, SingleElementGivesMinEqualToMax) {
  // The static_cast keeps 9 a valid value for every type, from signed char to long double.
  const std::vector<TypeParam> one{static_cast<TypeParam>(9)};
  double min = 0, max = 0;
  ASSERT_TRUE(numericRange(viewOf(one), min, max, "p"));
  EXPECT_EQ(min, 9.0);
  EXPECT_EQ(max, 9.0);
}

// An empty view returns false from both range routes and leaves the outputs alone; the -7 and 7
// sentinels would show any write.
TYPED_TEST(NumericElementType, EmptyViewReadsNothing) {
  const DataView empty = viewOfType(typeid(TypeParam), DataCategory::Number);
  EXPECT_TRUE(collectNumericValues(empty, "p").empty());
  double min = -7, max = 7;
  EXPECT_FALSE(numericRange(empty, min, max, "p"));
  EXPECT_FALSE(dataViewMinMax<TypeParam>(empty, min, max, "p"));
  EXPECT_EQ(min, -7);
  EXPECT_EQ(max, 7);
}

// Each typed worker checks the view's type identity against T and throws the mismatch text for
// bool, void and std::string views, whether or not they hold rows.
TYPED_TEST(NumericElementType, WorkersRefuseEveryOtherType) {
  const bool flags[] = {true};
  for (const DataView& other : {viewOf(flags), viewOfType(typeid(void), DataCategory::Number),
                                viewOfType(typeid(std::string), DataCategory::Number)}) {
    double min = 0, max = 0;
    EXPECT_THROW_MSG(dataViewToDoubles<TypeParam>(other, "p"), std::runtime_error,
                     "DataView type mismatch");
    EXPECT_THROW_MSG(dataViewMinMax<TypeParam>(other, min, max, "p"), std::runtime_error,
                     "DataView type mismatch");
  }
}

// Types of the same size and signedness are still different element types.
TEST(NumericWorkers, TellLookAlikeTypesApart) {
  // Each pair below is two distinct C++ types even where size and signedness can agree, such as
  // long and long long or char and signed char, so the worker must compare type identities rather
  // than sizes.
  const std::vector<long> longs{1};
  const std::vector<long long> longLongs{1};
  const std::vector<char> chars{'a'};
  const std::vector<signed char> signedChars{1};
  const std::vector<double> doubles{1};
  const std::vector<long double> longDoubles{1};
  const std::vector<unsigned long> unsignedLongs{1};
  double min = 0, max = 0;
  EXPECT_THROW_MSG(dataViewToDoubles<long>(viewOf(longLongs), "p"), std::runtime_error,
                   "DataView type mismatch");
  EXPECT_THROW_MSG(dataViewToDoubles<long long>(viewOf(longs), "p"), std::runtime_error,
                   "DataView type mismatch");
  EXPECT_THROW_MSG(dataViewToDoubles<signed char>(viewOf(chars), "p"), std::runtime_error,
                   "DataView type mismatch");
  EXPECT_THROW_MSG(dataViewMinMax<char>(viewOf(signedChars), min, max, "p"), std::runtime_error,
                   "DataView type mismatch");
  EXPECT_THROW_MSG(dataViewMinMax<double>(viewOf(longDoubles), min, max, "p"), std::runtime_error,
                   "DataView type mismatch");
  EXPECT_THROW_MSG(dataViewToDoubles<unsigned long long>(viewOf(unsignedLongs), "p"),
                   std::runtime_error, "DataView type mismatch");
  // Top-level const is no different type.
  const DataView constInts{longs.data(), 1, 8, &typeid(const long), DataCategory::Number};
  // typeid discards top-level cv-qualifiers, so typeid(const long) equals typeid(long) and this
  // view is read as long.
  EXPECT_EQ(dataViewToDoubles<long>(constInts, "p"), std::vector<double>{1.0});
}

template <typename T>
class FloatingElementType : public ::testing::Test {};
using FloatingTypes = ::testing::Types<float, double, long double>;
TYPED_TEST_SUITE(FloatingElementType, FloatingTypes);

TYPED_TEST(FloatingElementType, NonFiniteValuesAreRefusedByBothOperations) {
  using T = TypeParam;
  // NaN, +infinity and -infinity, each placed mid-column in turn, must stop collectNumericValues,
  // dataViewToDoubles and numericRange with the same text.
  const T bad[] = {std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::infinity(),
                   -std::numeric_limits<T>::infinity()};
  for (const T value : bad) {
    const std::vector<T> column{1, 2, 3, value, 5};  // the bad value at row 3
    const DataView view = viewOf(column);
    // The message quotes the path argument exactly as given, after the resolvePlotIR prefix.
    const char* message = "resolvePlotIR: non-finite numeric value at 'panels[0].layers[1].data'";
    EXPECT_THROW_MSG(collectNumericValues(view, "panels[0].layers[1].data"), std::runtime_error,
                     message);
    EXPECT_THROW_MSG(dataViewToDoubles<T>(view, "panels[0].layers[1].data"), std::runtime_error,
                     message);
    // A refused range leaves min and max unwritten, so no partial extremes from rows 0 to 2 leak
    // out.
    double min = -7, max = 7;
    EXPECT_THROW_MSG(numericRange(view, min, max, "panels[0].layers[1].data"), std::runtime_error,
                     message);
    EXPECT_EQ(min, -7);
    EXPECT_EQ(max, 7);
  }
}

TEST(FloatingElements, LongDoubleBeyondTheDoubleRangeIsNonFinite) {
  // Only where long double has a wider exponent range than double can 1e400L exist as a finite
  // long double; elsewhere the case is skipped.
  if (std::numeric_limits<long double>::max_exponent <= std::numeric_limits<double>::max_exponent) {
    GTEST_SKIP() << "long double has the range of double here";
  }
  // These values are finite as long double but beyond the range of double, and both
  // collectNumericValues and numericRange must refuse them with the same non-finite text as an
  // infinity.
  for (const long double value : {1e400L, -1e400L}) {
    const std::vector<long double> column{0.0L, value};
    double min = 0, max = 0;
    EXPECT_THROW_MSG(collectNumericValues(viewOf(column), "x"), std::runtime_error,
                     "resolvePlotIR: non-finite numeric value at 'x'");
    EXPECT_THROW_MSG(numericRange(viewOf(column), min, max, "x"), std::runtime_error,
                     "resolvePlotIR: non-finite numeric value at 'x'");
  }
}

// For collectNumericValues the category is checked before the element type: double elements under
// String, Boolean or Unset get the expected-numeric-field text, and only a Number view reaches the
// type check, where bool, std::string, wchar_t, char16_t, void and a null type pointer are
// unsupported.
TEST(CollectNumericValues, ChecksCategoryThenElementType) {
  const std::vector<double> doubles{1, 2};
  const bool flags[] = {true};
  const std::vector<std::string> strings{"1"};
  const std::vector<wchar_t> wide{L'1'};
  const std::vector<char16_t> utf16{u'1'};
  struct Case {
    DataView view;
    const char* message;
  };
  // Strings under the String category fail on the category rather than on their type, which places
  // the category check first.
  const Case cases[] = {
      {viewOf(doubles, DataCategory::String), "resolvePlotIR: expected numeric field at 'm.x'"},
      {viewOf(doubles, DataCategory::Boolean), "resolvePlotIR: expected numeric field at 'm.x'"},
      {viewOf(doubles, DataCategory::Unset), "resolvePlotIR: expected numeric field at 'm.x'"},
      {viewOf(strings, DataCategory::String), "resolvePlotIR: expected numeric field at 'm.x'"},
      {viewOf(flags), "resolvePlotIR: unsupported numeric field type at 'm.x'"},
      {viewOf(strings), "resolvePlotIR: unsupported numeric field type at 'm.x'"},
      {viewOf(wide), "resolvePlotIR: unsupported numeric field type at 'm.x'"},
      {viewOf(utf16), "resolvePlotIR: unsupported numeric field type at 'm.x'"},
      // Refused also when there is nothing to read.
      {viewOfType(typeid(bool), DataCategory::Number), "resolvePlotIR: unsupported numeric field type at 'm.x'"},
      {viewOfType(typeid(void), DataCategory::Number), "resolvePlotIR: unsupported numeric field type at 'm.x'"},
      {DataView{nullptr, 0, 8, nullptr, DataCategory::Number}, "resolvePlotIR: unsupported numeric field type at 'm.x'"},
  };
  for (const Case& c : cases) {
    EXPECT_THROW_MSG(collectNumericValues(c.view, "m.x"), std::runtime_error, c.message);
  }
}

// numericRange has its own texts and its own order: category, then a null buffer with rows, then
// an empty view, then the element type; each refusal leaves min and max untouched.
TEST(NumericRange, ChecksCategoryThenBufferThenEmptinessThenElementType) {
  const std::vector<double> doubles{1, 2};
  const bool flags[] = {true, false};
  const std::vector<unsigned char*> pointers{nullptr};
  struct Case {
    DataView view;
    const char* message;
  };
  // A Boolean view with a null buffer gets the category text and a bool Number view with a null
  // buffer gets the buffer text, so the buffer check sits between category and type; unsigned char
  // pointers and a null type pointer fail only at the type check.
  const Case cases[] = {
      {viewOf(doubles, DataCategory::String), "resolvePlotIR: expected numeric data for 'h.data', got non-numeric type"},
      {viewOf(doubles, DataCategory::Unset), "resolvePlotIR: expected numeric data for 'h.data', got non-numeric type"},
      {viewOfType(typeid(double), DataCategory::Boolean, 4, nullptr), "resolvePlotIR: expected numeric data for 'h.data', got non-numeric type"},
      {viewOfType(typeid(double), DataCategory::Number, 4, nullptr), "resolvePlotIR: null numeric data buffer at 'h.data'"},
      {viewOfType(typeid(bool), DataCategory::Number, 4, nullptr), "resolvePlotIR: null numeric data buffer at 'h.data'"},
      {viewOf(flags), "resolvePlotIR: unsupported numeric element type at 'h.data'"},
      {viewOf(pointers), "resolvePlotIR: unsupported numeric element type at 'h.data'"},
      {DataView{doubles.data(), 2, 8, nullptr, DataCategory::Number}, "resolvePlotIR: unsupported numeric element type at 'h.data'"},
  };
  for (const Case& c : cases) {
    // The sentinels are reset for each case so that a write by any one refusal would show.
    double min = -7, max = 7;
    EXPECT_THROW_MSG(numericRange(c.view, min, max, "h.data"), std::runtime_error, c.message);
    EXPECT_EQ(min, -7);
    EXPECT_EQ(max, 7);
  }
}

// Empty views of bool, void and std::string, the last even with a non-null buffer, make
// numericRange return false with no write while collectNumericValues still rejects their type.
TEST(NumericRange, AnEmptyViewIsNotExaminedFurther) {
  // An empty view of any element type returns false; collectNumericValues still checks the type.
  for (const DataView& empty : {viewOfType(typeid(bool), DataCategory::Number),
                                viewOfType(typeid(void), DataCategory::Number),
                                viewOfType(typeid(std::string), DataCategory::Number, 0, "x")}) {
    double min = -7, max = 7;
    EXPECT_FALSE(numericRange(empty, min, max, "h"));
    EXPECT_EQ(min, -7);
    EXPECT_EQ(max, 7);
    EXPECT_THROW_MSG(collectNumericValues(empty, "h"), std::runtime_error,
                     "resolvePlotIR: unsupported numeric field type at 'h'");
  }
  // The category is still checked first.
  double min = 0, max = 0;
  // An empty double view under the String category still throws the category text instead of
  // returning false.
  EXPECT_THROW_MSG(numericRange(viewOfType(typeid(double), DataCategory::String), min, max, "h"),
                   std::runtime_error,
                   "resolvePlotIR: expected numeric data for 'h', got non-numeric type");
}

TEST(NumericRange, ComparesTheWorkingValues) {
  // Duplicated extremes and their order do not matter: 3, -0.5, 8, 8, -0.5, 2 gives min -0.5 and
  // max 8.
  const std::vector<double> values{3, -0.5, 8, 8, -0.5, 2};
  double min = 0, max = 0;
  ASSERT_TRUE(numericRange(viewOf(values), min, max, "p"));
  EXPECT_EQ(min, -0.5);
  EXPECT_EQ(max, 8.0);
  // Two unsigned long long values that are distinct as integers but one double.
  const std::vector<unsigned long long> close{9007199254740993ULL, 9007199254740992ULL};
  // Both 2^53 + 1 and 2^53 convert to the double 2^53, so the range is taken over converted values
  // and collapses to one point instead of spanning one integer.
  ASSERT_TRUE(numericRange(viewOf(close), min, max, "p"));
  EXPECT_EQ(min, 9007199254740992.0);
  EXPECT_EQ(max, 9007199254740992.0);
}

// Each string type follows its own length rule: std::string and std::string_view keep their stated
// size, embedded NUL included, so the view of "truncated" with length 5 gives "trunc", while char
// pointers stop at the first NUL, so "t", NUL, "wo" gives "t" and buffer + 3 gives "able".
TEST(CollectStringValues, ReadsEachStringType) {
  const std::vector<std::string> strings{"a", std::string("b\0c", 3), ""};
  const std::vector<std::string_view> views{"xy", std::string_view("b\0c", 3),
                                            std::string_view("truncated", 5)};
  const std::vector<const char*> constPointers{"one", "t\0wo", ""};
  char buffer[] = "mutable";
  const std::vector<char*> pointers{buffer, buffer + 3};
  EXPECT_EQ(collectStringValues(viewOf(strings, DataCategory::String), "p"), strings);
  EXPECT_EQ(collectStringValues(viewOf(views, DataCategory::String), "p"),
            (std::vector<std::string>{"xy", std::string("b\0c", 3), "trunc"}));
  EXPECT_EQ(collectStringValues(viewOf(constPointers, DataCategory::String), "p"),
            (std::vector<std::string>{"one", "t", ""}));
  EXPECT_EQ(collectStringValues(viewOf(pointers, DataCategory::String), "p"),
            (std::vector<std::string>{"mutable", "able"}));
  // The category is its caller's business.
  EXPECT_EQ(collectStringValues(viewOf(strings, DataCategory::Number), "p"), strings);
  // A string-typed view with no rows gives an empty vector, not an error.
  EXPECT_TRUE(collectStringValues(viewOfType(typeid(std::string), DataCategory::String), "p").empty());
}

// A null char pointer is refused wherever it stands, even after a valid row, with one text for
// both pointer types.
TEST(CollectStringValues, RefusesTheFirstNullCharacterPointer) {
  const std::vector<const char*> secondNull{"valid", nullptr, "after"};
  const std::vector<char*> firstNull{nullptr};
  EXPECT_THROW_MSG(collectStringValues(viewOf(secondNull, DataCategory::String), "m.label.field"),
                   std::runtime_error, "resolvePlotIR: null C-string encountered at 'm.label.field'");
  EXPECT_THROW_MSG(collectStringValues(viewOf(firstNull, DataCategory::String), "m.label.field"),
                   std::runtime_error, "resolvePlotIR: null C-string encountered at 'm.label.field'");
}

TEST(CollectStringValues, RefusesOtherElementTypes) {
  // char, unsigned and signed char pointers, wide and UTF-8 strings, double, bool, void and a null
  // type pointer all get the unsupported text, even with no rows.
  for (const std::type_info* type :
       {&typeid(double), &typeid(char), &typeid(bool), &typeid(const unsigned char*),
        &typeid(const signed char*), &typeid(std::wstring), &typeid(std::u8string), &typeid(void)}) {
    EXPECT_THROW_MSG(collectStringValues(viewOfType(*type, DataCategory::String), "c"),
                     std::runtime_error, "resolvePlotIR: unsupported string field type at 'c'");
  }
  EXPECT_THROW_MSG(collectStringValues(DataView{nullptr, 0, 8, nullptr, DataCategory::String}, "c"),
                   std::runtime_error, "resolvePlotIR: unsupported string field type at 'c'");
}

// bool is read whatever the category and stated size: the Number view with size 1 reads the same
// four flags as the Boolean view with size 8.
TEST(CollectBooleanValues, ReadsBoolAndNothingElse) {
  const bool flags[] = {true, false, false, true};
  const DataView view{flags, 4, 8, &typeid(bool), DataCategory::Boolean};
  EXPECT_EQ(collectBooleanValues(view, "p"), (std::vector<bool>{true, false, false, true}));
  const DataView asNumber{flags, 4, 1, &typeid(bool), DataCategory::Number};
  EXPECT_EQ(collectBooleanValues(asNumber, "p"), (std::vector<bool>{true, false, false, true}));
  EXPECT_TRUE(collectBooleanValues(viewOfType(typeid(bool), DataCategory::Boolean), "p").empty());

  // One-byte integers are refused too, so a byte column is not taken as flags; even empty views of
  // these types throw.
  for (const std::type_info* type :
       {&typeid(unsigned char), &typeid(signed char), &typeid(int), &typeid(double),
        &typeid(std::string), &typeid(void)}) {
    EXPECT_THROW_MSG(collectBooleanValues(viewOfType(*type, DataCategory::Boolean), "m.color.field"),
                     std::runtime_error,
                     "resolvePlotIR: unsupported boolean field type at 'm.color.field'");
  }
}

// --- reading columns in place ---------------------------------------------------------------

// Every value the reader hands out, block by block, in row order.
std::vector<double> readAll(NumericColumnReader& reader) {
  // Checks the block contract while collecting: each block starts where the last ended, holds at
  // most kBlockRows rows, and together the blocks cover every row with no gap or overlap.
  std::vector<double> values;
  std::uint64_t expectedFirst = 0;
  reader.forEachBlock([&](const double* block, std::size_t rows, std::uint64_t first) {
    EXPECT_EQ(first, expectedFirst);
    EXPECT_LE(rows, NumericColumnReader::kBlockRows);
    values.insert(values.end(), block, block + rows);
    expectedFirst += rows;
  });
  return values;
}


TYPED_TEST(NumericElementType, ReaderGivesTheValuesOfCollectNumericValuesOverManyBlocks) {
  const Sample<TypeParam> sample;
  // The row counts cover an empty column, one row, exactly one block, one row into a second block
  // and a partial third block; for each, the reader's values, range and finiteness must match the
  // plain routes.
  for (const std::size_t rows : {std::size_t{0}, std::size_t{1}, NumericColumnReader::kBlockRows,
                                 NumericColumnReader::kBlockRows + 1,
                                 3 * NumericColumnReader::kBlockRows - 2}) {
    std::vector<TypeParam> elements;
    // Cycles through the sample, so for int over kBlockRows + 1 rows the elements repeat 5,
    // INT_MIN, INT_MAX.
    for (std::size_t i = 0; i < rows; ++i) elements.push_back(sample.elements[i % sample.elements.size()]);
    const DataView view = viewOf(elements);
    NumericColumnReader reader(view, "p");
    EXPECT_EQ(reader.size(), rows);
    // Compared by bit pattern, so a -0.0 read back as 0.0 would fail even though the two compare
    // equal.
    EXPECT_EQ(bitsOf(readAll(reader)), bitsOf(collectNumericValues(view, "p")));
    // Every sample value is finite, so requireFinite must not throw.
    reader.requireFinite();
    double min = -7, max = 7, plainMin = -7, plainMax = 7;
    // The return values must agree too, including false for the empty column, where both pairs
    // keep their sentinels.
    EXPECT_EQ(readNumericRange(reader, min, max), numericRange(view, plainMin, plainMax, "p"));
    EXPECT_EQ(min, plainMin);
    EXPECT_EQ(max, plainMax);
  }
}

// The reader's constructor must throw exactly the text collectNumericValues throws for each bad
// view, and the static readable check must say no to each without throwing.
TEST(NumericColumnReader, RefusesWhatCollectNumericValuesRefusesWithItsTexts) {
  const std::vector<double> doubles{1, 2};
  const bool flags[] = {true};
  const std::vector<std::string> strings{"1"};
  for (const DataView& view :
       {viewOf(doubles, DataCategory::String), viewOf(doubles, DataCategory::Unset),
        viewOf(flags), viewOf(strings), viewOfType(typeid(bool), DataCategory::Number),
        DataView{nullptr, 0, 8, nullptr, DataCategory::Number}}) {
    std::string plain;
    try {
      collectNumericValues(view, "m.x");
    } catch (const std::runtime_error& error) {
      plain = error.what();
    }
    // Guards the comparison: an empty text here would mean collectNumericValues did not throw.
    ASSERT_FALSE(plain.empty());
    EXPECT_THROW_MSG(NumericColumnReader(view, "m.x"), std::runtime_error, plain);
    EXPECT_FALSE(NumericColumnReader::readable(view));
  }
  EXPECT_TRUE(NumericColumnReader::readable(viewOf(doubles)));
  // readable accepts a Number view of a supported type even with no rows and no buffer.
  EXPECT_TRUE(NumericColumnReader::readable(viewOfType(typeid(short), DataCategory::Number)));
}

TYPED_TEST(FloatingElementType, ReaderFindsEveryValueThatIsNotFinite) {
  using T = TypeParam;
  // Two full blocks plus 3, so the last block holds 3 rows.
  const std::size_t rows = 2 * NumericColumnReader::kBlockRows + 3;
  for (const T bad :
       {std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::infinity(),
        -std::numeric_limits<T>::infinity(), std::numeric_limits<T>::signaling_NaN()}) {
    // The bad value goes to the first row, the last row of block 0, the first row of block 1 and
    // the last row, so each block edge is tried.
    for (const std::size_t at : {std::size_t{0}, NumericColumnReader::kBlockRows - 1,
                                 NumericColumnReader::kBlockRows, rows - 1}) {
      std::vector<T> column(rows, static_cast<T>(1.5));
      column[at] = bad;
      const DataView view = viewOf(column);
      NumericColumnReader reader(view, "q");
      // Worked: at = kBlockRows gives block 1, and rows - 1 = 2 * kBlockRows + 2 gives block 2.
      const std::uint64_t block = at / NumericColumnReader::kBlockRows;
      for (std::uint64_t b = 0; b * NumericColumnReader::kBlockRows < rows; ++b) {
        const std::uint64_t first = b * NumericColumnReader::kBlockRows;
        // Worked: with blocks starting at 0, kBlockRows and 2 * kBlockRows, the counts are
        // kBlockRows, kBlockRows and 3.
        const std::size_t count =
            std::min<std::size_t>(NumericColumnReader::kBlockRows, rows - first);
        // tryBlock must return null exactly for the block holding the bad value and a block for
        // every clean one.
        EXPECT_EQ(reader.tryBlock(first, count) == nullptr, b == block) << at << " " << b;
      }
      const char* message = "resolvePlotIR: non-finite numeric value at 'q'";
      // requireFinite and readNumericRange throw the same text, and the refused range leaves min
      // and max untouched.
      EXPECT_THROW_MSG(reader.requireFinite(), std::runtime_error, message);
      double min = -7, max = 7;
      EXPECT_THROW_MSG(readNumericRange(reader, min, max), std::runtime_error, message);
      EXPECT_EQ(min, -7);
      EXPECT_EQ(max, 7);
    }
  }
}

TEST(NumericColumnReader, FinitenessTestAcceptsEveryFiniteDouble) {
  // allFinite must accept both zeros, the smallest subnormals of each sign, the largest subnormal
  // and the largest finite values of both signs, and reject each of infinity and NaN of either
  // sign when it is the last of ten values.
  const double finite[] = {0.0, -0.0, 5e-324, -5e-324, 2.2250738585072009e-308,
                           std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                           1.0, -1e300};
  EXPECT_TRUE(allFinite(finite, std::size(finite)));
  for (const double bad : {std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(),
                           -std::numeric_limits<double>::quiet_NaN()}) {
    std::vector<double> values(std::begin(finite), std::end(finite));
    values.push_back(bad);
    EXPECT_FALSE(allFinite(values.data(), values.size())) << bad;
  }
  // With no values allFinite returns true, even given a null pointer.
  EXPECT_TRUE(allFinite(nullptr, 0));
}

// The range compares in row order as numericRange does: of -0 and 0, the first one stands.
TEST(NumericColumnReader, RangeKeepsTheFirstOfEqualValues) {
  for (const std::vector<double>& values :
       {std::vector<double>{0.0, -0.0}, std::vector<double>{-0.0, 0.0},
        std::vector<double>{-0.0, 1, 0.0, -1}, std::vector<double>{1, 0.0, -0.0, 2, -0.0}}) {
    double min = 0, max = 0, plainMin = 0, plainMax = 0;
    NumericColumnReader reader(viewOf(values), "p");
    ASSERT_TRUE(readNumericRange(reader, min, max));
    ASSERT_TRUE(numericRange(viewOf(values), plainMin, plainMax, "p"));
    // -0.0 == 0.0, so only signbit shows which zero was kept; for 0.0 then -0.0 the min stays +0.0
    // because -0.0 < 0.0 is false.
    EXPECT_EQ(std::signbit(min), std::signbit(plainMin));
    EXPECT_EQ(std::signbit(max), std::signbit(plainMax));
    EXPECT_EQ(min, plainMin);
    EXPECT_EQ(max, plainMax);
  }
}

// The range rule written out the plain way, as the oracle of the passes that compare in lanes:
// value by value in row order, a value that is not finite refused where it stands.
bool plainRange(const std::vector<double>& values, double& min, double& max) {
  // An empty column has no range and leaves min and max as they were.
  if (values.empty()) return false;
  // Seeding from row 0 still refuses a NaN there, because the loop also visits row 0 and throws.
  double lo = values[0];
  double hi = values[0];
  for (const double v : values) {
    if (!std::isfinite(v)) throw std::runtime_error("resolvePlotIR: non-finite numeric value at 'p'");
    // Strict comparisons keep the earlier of equal values, which decides the sign of a zero
    // extreme.
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  // min and max are written only after every row passed, so a refusal leaves them unchanged.
  min = lo;
  max = hi;
  return true;
}


// A random column of an awkward sort for the range pass, by the round's number: lengths around
// the lane widths and the block size, zeros of both signs (also as the extremes), equal values,
// huge and tiny magnitudes, and in every third round a NaN or an infinity at a random row.
std::vector<double> rangeColumn(std::mt19937_64& random, int round) {
  // Draws an index in [0, n) by remainder.
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const double pool[] = {0.0, -0.0, 1.0, -1.0, 2.5, -2.5, 1e308, -1e308,
                         std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                         5e-324, -5e-324, 1e-310, 3.0, 3.0, 7.0};
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                        -std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  // The shortest length is 1, so no column is empty and the plain rule always has a first row.
  const std::size_t lengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 511, 512, 513, 1023, 1024, 1500, 2049};
  const std::size_t rows = lengths[below(std::size(lengths))];
  std::vector<double> values(rows);
  // The round picks the column's sort: 0 draws from pool, 1 mixes small integers with zeros, 2
  // spreads random magnitudes, 3 holds only zeros of both signs.
  const std::size_t kind = static_cast<std::size_t>(round) % 4;
  for (double& v : values) {
    if (kind == 0) {
      v = pool[below(std::size(pool))];
    } else if (kind == 1) {  // zeros and a few others of one sign, so that a zero is an extreme
      // Worked: about a third of rows get 1 to 5 and the rest +0.0 or -0.0, so a zero is the
      // minimum; in rounds 5, 13, 21 and so on the signs flip and a zero becomes the maximum.
      v = below(3) == 0 ? static_cast<double>(below(5) + 1) : (below(2) == 0 ? 0.0 : -0.0);
      if (round % 8 == 5) v = -v;
    } else if (kind == 2) {
      // The top 53 bits of a draw scaled by 2^-53 lie in [0, 1); less 0.5 and scaled by 2^e with e
      // from -1000 to 999, the value has either sign and a wide spread of magnitudes.
      v = std::ldexp(static_cast<double>(random() >> 11) * 0x1p-53 - 0.5,
                     static_cast<int>(below(2000)) - 1000);
    } else {
      v = below(2) == 0 ? 0.0 : -0.0;
    }
  }
  // round % 3 and round % 4 cycle independently, so bad values land in columns of every kind.
  if (round % 3 == 0) values[below(rows)] = bad[below(std::size(bad))];
  return values;
}

// The range of `values` and the plain rule's failure text, which is empty where it has none.
std::string plainRangeOrFault(const std::vector<double>& values, double& min, double& max) {
  try {
    plainRange(values, min, max);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

// Random columns of every awkward sort (rangeColumn). The range, its bits and its failure are
// those of the plain rule, for numericRange, readNumericRange and numericRange with a record of
// facts.
TEST(NumericRange, LanesGiveThePlainRangeOnManyColumns) {
  // A fixed seed gives the same 3000 columns on every run.
  std::mt19937_64 random(0x7a9e);
  for (int round = 0; round < 3000; ++round) {
    const std::vector<double> values = rangeColumn(random, round);
    const std::size_t rows = values.size();
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(rows) + " rows");

    double plainMin = -7, plainMax = 7;
    const std::string plainFault = plainRangeOrFault(values, plainMin, plainMax);
    const DataView view = viewOf(values);
    // way 0 is numericRange, way 1 the block reader, way 2 numericRange filling a ColumnFacts
    // record.
    for (int way = 0; way < 3; ++way) {
      double min = -7, max = 7;
      ColumnFacts facts;
      const auto run = [&] {
        if (way == 0) return numericRange(view, min, max, "p");
        if (way == 1) {
          NumericColumnReader reader(view, "p");
          return readNumericRange(reader, min, max);
        }
        return numericRange(view, min, max, "p", facts);
      };
      if (!plainFault.empty()) {
        EXPECT_THROW_MSG(run(), std::runtime_error, plainFault);
        EXPECT_EQ(min, -7);
        EXPECT_EQ(max, 7);
        // A refused column must leave no range in the record, so a later lookup cannot answer for
        // it.
        EXPECT_EQ(facts.range(view), nullptr);
        continue;
      }
      EXPECT_TRUE(run());
      EXPECT_EQ(bitsOf(min), bitsOf(plainMin)) << way << " " << min << " " << plainMin;
      EXPECT_EQ(bitsOf(max), bitsOf(plainMax)) << way << " " << max << " " << plainMax;
      // Only the record route stores a range, and its stored extremes must match the plain ones
      // bit for bit.
      if (way == 2) {
        ASSERT_NE(facts.range(view), nullptr);
        EXPECT_EQ(bitsOf(facts.range(view)->min), bitsOf(plainMin));
        EXPECT_EQ(bitsOf(facts.range(view)->max), bitsOf(plainMax));
      }
    }
  }
}

// The range pass with the instances of one vector width.
class RangePassInstance : public ::testing::TestWithParam<VectorWidth> {};

// One instance per entry of kVectorWidths, each named by vectorWidthTestName.
INSTANTIATE_TEST_SUITE_P(EveryWidth, RangePassInstance, ::testing::ValuesIn(kVectorWidths),
                         testing::vectorWidthTestName);

// Whole columns of every awkward sort (rangeColumn), sorted and constant ones among them, doubles
// read in place and floats converted a block at a time: the instance finds the plain range to the bit, the sign of a zero extreme
// included, and refuses a value that is not finite wherever it stands, leaving min and max as
// they were.
TEST_P(RangePassInstance, GivesThePlainRangeOfWholeColumns) {
  SKIP_UNLESS_VECTOR_WIDTH_RUNS(GetParam());
  std::mt19937_64 random(0x7a9f);
  for (int round = 0; round < 3000; ++round) {
    std::vector<double> values = rangeColumn(random, round);
    // Sorted (a NaN lands wherever the sort leaves it) and constant columns too.
    if (round % 10 == 7) std::sort(values.begin(), values.end());
    // A constant column holds its middle value throughout, so its range is that value, or it is
    // refused when that value is not finite.
    if (round % 10 == 8) std::fill(values.begin(), values.end(), values[values.size() / 2]);
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(values.size()) +
                 " rows");
    // floatValues holds what the floats widen to, so the plain rule judges the float view by the
    // values it actually holds rather than by the original doubles.
    const std::vector<float> floats(values.begin(), values.end());
    const std::vector<double> floatValues(floats.begin(), floats.end());
    const std::vector<double>* const workings[] = {&values, &floatValues};
    for (const std::vector<double>* working : workings) {
      const DataView view = working == &values ? viewOf(values) : viewOf(floats);
      double plainMin = -7, plainMax = 7;
      const std::string plainFault = plainRangeOrFault(*working, plainMin, plainMax);
      NumericColumnReader reader(view, "p");
      double min = -7, max = 7;
      if (!plainFault.empty()) {
        // readNumericRange is given the instance's width, so each width is held to the same plain
        // range and the same refusal text.
        EXPECT_THROW_MSG(readNumericRange(reader, min, max, GetParam()), std::runtime_error,
                         plainFault);
        EXPECT_EQ(min, -7);
        EXPECT_EQ(max, 7);
        continue;
      }
      EXPECT_TRUE(readNumericRange(reader, min, max, GetParam()));
      EXPECT_EQ(bitsOf(min), bitsOf(plainMin)) << min << " " << plainMin;
      EXPECT_EQ(bitsOf(max), bitsOf(plainMax)) << max << " " << plainMax;
    }
  }
}

// The other element types are converted a block at a time before their lanes compare them.
TEST(NumericRange, ConvertedElementTypesGiveThePlainRange) {
  std::mt19937_64 random(99);
  for (int round = 0; round < 200; ++round) {
    // Each round builds float, int and long double columns of one length, from 1 to 1600 rows,
    // from a single stream of draws.
    const std::size_t rows = 1 + static_cast<std::size_t>(random() % 1600);
    std::vector<float> floats(rows);
    std::vector<int> ints(rows);
    std::vector<long double> longs(rows);
    for (std::size_t i = 0; i < rows; ++i) {
      const double v = std::ldexp(static_cast<double>(random() >> 11) * 0x1p-53 - 0.5,
                                  static_cast<int>(random() % 200) - 100);
      // About one float in five is -0.0 and one long double in five is +0.0, so zero extremes come
      // up often.
      floats[i] = random() % 5 == 0 ? -0.0f : static_cast<float>(v);
      ints[i] = static_cast<int>(random() % 2001) - 1000;
      longs[i] = random() % 5 == 0 ? 0.0L : static_cast<long double>(v);
    }
    // Rounds 0, 4, 8 and so on plant a float infinity, and rounds 1, 5, 9 and so on a long double
    // of 1e400.
    if (round % 4 == 0) floats[random() % rows] = std::numeric_limits<float>::infinity();
    if (round % 4 == 1) longs[random() % rows] = 1e400L;
    // collectNumericValues decides whether a column is refused; if it is, numericRange must refuse
    // with the non-finite text, and otherwise it must give plainRange's extremes of the converted
    // values to the bit.
    const auto check = [&](const DataView& view) {
      std::vector<double> working;
      try {
        working = collectNumericValues(view, "p");
      } catch (const std::runtime_error&) {
        double min = 0, max = 0;
        EXPECT_THROW_MSG(numericRange(view, min, max, "p"), std::runtime_error,
                         "resolvePlotIR: non-finite numeric value at 'p'");
        return;
      }
      double plainMin = 0, plainMax = 0, min = 0, max = 0;
      ASSERT_TRUE(plainRange(working, plainMin, plainMax));
      ASSERT_TRUE(numericRange(view, min, max, "p"));
      EXPECT_EQ(bitsOf(min), bitsOf(plainMin));
      EXPECT_EQ(bitsOf(max), bitsOf(plainMax));
    };
    check(viewOf(floats));
    check(viewOf(ints));
    check(viewOf(longs));
  }
}

// A record of facts knows a column by its elements, and numericRange makes its checks, in their
// order, before it looks there.
TEST(ColumnFacts, RecognisesAColumnByItsElementsAndKeepsTheChecksFirst) {
  const std::vector<double> values{4, 1, 9};
  const std::vector<float> floats{4, 1, 9};
  ColumnFacts facts;
  // A fresh record knows no column.
  EXPECT_EQ(facts.range(viewOf(values)), nullptr);
  EXPECT_FALSE(facts.knownFinite(viewOf(values)));
  // A range recorded by hand shows that the record, not the column, answers.
  facts.recordRange(viewOf(values), ColumnRange{-5, 50});
  // Recording a range also marks that column finite.
  EXPECT_TRUE(facts.knownFinite(viewOf(values)));
  double min = 0, max = 0;
  // The column holds 1 to 9, so getting -5 and 50 back shows the answer came from the record.
  ASSERT_TRUE(numericRange(viewOf(values), min, max, "p", facts));
  EXPECT_EQ(min, -5);
  EXPECT_EQ(max, 50);
  // The same elements under another view with its own element size are the same column; fewer
  // rows, another element type or other elements are not.
  DataView same = viewOf(values);
  // The stated element size takes no part in recognising a column, while row count, type identity
  // and elements do.
  same.elementSize = 8;
  EXPECT_NE(facts.range(same), nullptr);
  DataView shorter = viewOf(values);
  shorter.count = 2;
  EXPECT_EQ(facts.range(shorter), nullptr);
  DataView retyped = viewOf(values);
  retyped.elementType = &typeid(std::int64_t);
  EXPECT_EQ(facts.range(retyped), nullptr);
  EXPECT_EQ(facts.range(viewOf(floats)), nullptr);
  // A column not yet recorded is read, giving 1 and 9, and the call records its range.
  ASSERT_TRUE(numericRange(viewOf(floats), min, max, "p", facts));
  EXPECT_EQ(min, 1);
  EXPECT_EQ(max, 9);
  EXPECT_NE(facts.range(viewOf(floats)), nullptr);

  // The category check runs before the lookup, so a recorded buffer under the String category
  // still throws.
  EXPECT_THROW_MSG(numericRange(viewOf(values, DataCategory::String), min, max, "p", facts),
                   std::runtime_error,
                   "resolvePlotIR: expected numeric data for 'p', got non-numeric type");
  DataView empty = viewOf(values);
  empty.count = 0;
  min = 3;
  // An empty view returns false without writing min, though a range is recorded for the same
  // buffer under a longer count.
  EXPECT_FALSE(numericRange(empty, min, max, "p", facts));
  EXPECT_EQ(min, 3);
}

TEST(StringColumnReader, RowsAreTheBytesOfCollectStringValues) {
  const std::vector<std::string> strings{"a", std::string("b\0c", 3), ""};
  const std::vector<std::string_view> views{"xy", std::string_view("b\0c", 3),
                                            std::string_view("truncated", 5)};
  const std::vector<const char*> constPointers{"one", "t\0wo", ""};
  char buffer[] = "mutable";
  const std::vector<char*> pointers{buffer, buffer + 3};
  // For each string type, including char pointers under the Number category and an empty view, the
  // reader's size and every row must equal what collectStringValues returns.
  for (const DataView& view :
       {viewOf(strings, DataCategory::String), viewOf(views, DataCategory::String),
        viewOf(constPointers, DataCategory::String), viewOf(pointers, DataCategory::Number),
        viewOfType(typeid(std::string), DataCategory::String)}) {
    const std::vector<std::string> plain = collectStringValues(view, "p");
    const StringColumnReader reader(view, "p");
    ASSERT_EQ(reader.size(), plain.size());
    // row(i) is compared with a std::string, so the embedded NUL in row 1 of the first two views
    // must survive.
    for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(reader.row(i), plain[i]) << i;
  }
}

TEST(StringColumnReader, RefusesWhatCollectStringValuesRefusesWithItsTexts) {
  const std::vector<const char*> secondNull{"valid", nullptr, "after"};
  const std::vector<char*> firstNull{nullptr};
  const std::vector<double> numbers{1};
  // The constructor throws the same texts as collectStringValues, including for a null pointer in
  // row 1, so the rows are checked when the reader is built.
  for (const DataView& view :
       {viewOf(secondNull, DataCategory::String), viewOf(firstNull, DataCategory::String),
        viewOf(numbers, DataCategory::String),
        viewOfType(typeid(std::wstring), DataCategory::String),
        DataView{nullptr, 0, 8, nullptr, DataCategory::String}}) {
    std::string plain;
    try {
      collectStringValues(view, "m.label.field");
    } catch (const std::runtime_error& error) {
      plain = error.what();
    }
    ASSERT_FALSE(plain.empty());
    EXPECT_THROW_MSG(StringColumnReader(view, "m.label.field"), std::runtime_error, plain);
  }
}

}  // namespace
}  // namespace quorvane
