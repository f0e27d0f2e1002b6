#include "common/tokens.h"

#include <string>

#include "test_support.h"

namespace quorvane {
namespace {

struct TokenCase {
  std::string text;
  std::string expected;
};

// The one table of the trim-and-lower rule, for the words of the compiler (axis roles, the
// histogram data axis, schema types) and of the resolvers alike.
TEST(NormalizeToken, TrimsWhiteSpaceAndLowerCasesAsciiOnly) {
  const TokenCase cases[] = {
      {"Circle\t", "circle"},
      {"  SQUARE  ", "square"},
      {" \t\n\v\f\rx\r\f\v\n\t ", "x"},
      {" Secondary\n", "secondary"},
      {"\t\v\fprimary\r", "primary"},
      {"NULL", "null"},
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"Mid Dle", "mid dle"},  // inner white space stays
      {"LOG_Scale-X", "log_scale-x"},  // '-' and '_' stay
      {"\xc3\x84" "BC", "\xc3\x84" "bc"},  // bytes above ASCII are copied as they are
      {"\xc2\xa0" "top\xc2\xa0", "\xc2\xa0" "top\xc2\xa0"},  // no-break space is not trimmed
      {std::string("\0A", 2), std::string("\0a", 2)},  // NUL is not white space
      {"@[`{", "@[`{"},  // neighbours of the letter ranges are unchanged
  };
  for (const TokenCase& c : cases) {
    EXPECT_EQ(normalizeToken(c.text), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace quorvane
