/*
 * Tests the resolver's text parsers: parseColor turning '#RRGGBB' or '#RRGGBBAA' into a packed
 * Color, hexDigitValue for single digits, and the parsers for marker shape and alignment. Every
 * failing case compares the exact runtime_error message, which quotes the spec path passed in. So
 * the tests fix both which inputs are refused and the order of the colour checks: empty first,
 * then the leading '#', then the length, then the digits. Enum names match with surrounding
 * whitespace and letter case ignored, but a rejection quotes the text as written.
 */
#include "resolve/parsers.h"

#include <stdexcept>
#include <string>

#include "test_support.h"

namespace quorvane {
namespace {

struct ColorCase {
  std::string text;
  Color expected;
};

// A six-digit colour gets alpha 0xff, and lower, upper and mixed-case digits give the same
// channels.
TEST(ParseColor, AcceptsSixAndEightDigitsInEitherCase) {
  const ColorCase cases[] = {
      {"#3366cc", Color::fromChannels(0x33, 0x66, 0xcc, 0xff)},
      {"#3366CC", Color::fromChannels(0x33, 0x66, 0xcc, 0xff)},
      {"#88aaffb4", Color::fromChannels(0x88, 0xaa, 0xff, 0xb4)},
      {"#aBcDeF12", Color::fromChannels(0xab, 0xcd, 0xef, 0x12)},
      {"#000000", Color::fromChannels(0, 0, 0, 0xff)},
      {"#00000000", Color::fromChannels(0, 0, 0, 0)},
      {"#FFFFFFFF", Color::fromChannels(0xff, 0xff, 0xff, 0xff)},
      {"#0f1e2d3c", Color::fromChannels(0x0f, 0x1e, 0x2d, 0x3c)},
  };
  for (const ColorCase& c : cases) {
    EXPECT_EQ(parseColor(c.text, "figure.background"), c.expected) << c.text;
  }
  // Red sits in the lowest byte of the packed value.
  EXPECT_EQ(parseColor("#11223344", "p").rgba, 0x44332211u);
}

struct FailureCase {
  std::string text;
  std::string message;
};

TEST(ParseColor, ReportsTheFirstFaultWithThePath) {
  const std::string p = "resolvePlotIR: 'panels[0].layers[1].style.fillColor' ";
  // "#3366cc " is 8 bytes and fails on length. "#3366cc\t\t" is 9 bytes, so it passes the length
  // check and fails on its tab digits. "#3366\xc3\xa9" is 7 bytes and likewise reaches the digit
  // check.
  const FailureCase cases[] = {
      {"", p + "color must not be empty"},
      {" #3366cc", p + "color must start with '#'"},
      {"3366cc", p + "color must start with '#'"},
      {"x", p + "color must start with '#'"},
      {"#", p + "color must be '#RRGGBB' or '#RRGGBBAA' (got '#')"},
      {"#36c", p + "color must be '#RRGGBB' or '#RRGGBBAA' (got '#36c')"},
      {"#3366cc0", p + "color must be '#RRGGBB' or '#RRGGBBAA' (got '#3366cc0')"},
      {"#3366cc ", p + "color must be '#RRGGBB' or '#RRGGBBAA' (got '#3366cc ')"},
      {"#3366cc0011", p + "color must be '#RRGGBB' or '#RRGGBBAA' (got '#3366cc0011')"},
      // The length is checked before any digit, so a short text of bad digits fails on length.
      {"#ggg", p + "color must be '#RRGGBB' or '#RRGGBBAA' (got '#ggg')"},
      // Length counts bytes: two bytes of a UTF-8 letter make an 8-byte text here.
      {"#33660\xc3\xa9", p + "color must be '#RRGGBB' or '#RRGGBBAA' (got '#33660\xc3\xa9')"},
      {"#33g6cc", p + "has invalid color '#33g6cc'"},
      {"#3366cG", p + "has invalid color '#3366cG'"},
      {"#3366cczz", p + "has invalid color '#3366cczz'"},
      {"#3366cc\t\t", p + "has invalid color '#3366cc\t\t'"},
      {"#3366\xc3\xa9", p + "has invalid color '#3366\xc3\xa9'"},
  };
  for (const FailureCase& c : cases) {
    EXPECT_THROW_MSG(parseColor(c.text, "panels[0].layers[1].style.fillColor"),
                     std::runtime_error, c.message);
  }
}

// The third argument is the whole colour text, and it is quoted in the error instead of the single
// bad digit.
TEST(HexDigitValue, AcceptsBothCasesAndRejectsTheNeighbours) {
  const std::string digits = "0123456789abcdef";
  for (int value = 0; value < 16; ++value) {
    const char lower = digits[static_cast<std::size_t>(value)];
    EXPECT_EQ(hexDigitValue(lower, "p", "#"), value) << lower;
    if (value >= 10) {
      // Subtracting 'a' and adding 'A' upper-cases the letter, for example 'c' becomes 'C'. Only
      // values from 10 up are letters that have a case.
      EXPECT_EQ(hexDigitValue(static_cast<char>(lower - 'a' + 'A'), "p", "#"), value) << lower;
    }
  }
  // The characters just outside each accepted range.
  for (const char c : {'/', ':', '@', 'G', '`', 'g', ' ', '\0', '\xff'}) {
    // '/' and ':' border '0'-'9', '@' and 'G' border 'A'-'F', and '`' and 'g' border 'a'-'f'.
    // '\xff' is negative where char is signed, and it must still be refused.
    EXPECT_THROW_MSG(hexDigitValue(c, "figure.title.color", "#whole"), std::runtime_error,
                     "resolvePlotIR: 'figure.title.color' has invalid color '#whole'");
  }
}

// Spaces, tabs, CR and LF around the name are dropped. "middle" also counts as horizontal centre,
// and "center" also counts as vertical middle.
TEST(EnumParsers, AcceptTheirNamesAfterNormalisation) {
  EXPECT_EQ(parseMarkerShape("circle", "p"), MarkerShape::Circle);
  EXPECT_EQ(parseMarkerShape("CIRCLE\t", "p"), MarkerShape::Circle);
  EXPECT_EQ(parseMarkerShape(" Square", "p"), MarkerShape::Square);
  EXPECT_EQ(parseMarkerShape("diamond", "p"), MarkerShape::Diamond);
  EXPECT_EQ(parseMarkerShape("\nTriangle\r", "p"), MarkerShape::Triangle);

  EXPECT_EQ(parseHorizontalAlign("left", "p"), HorizontalAlign::Left);
  EXPECT_EQ(parseHorizontalAlign(" Center ", "p"), HorizontalAlign::Center);
  EXPECT_EQ(parseHorizontalAlign("MIDDLE", "p"), HorizontalAlign::Center);
  EXPECT_EQ(parseHorizontalAlign("right\t", "p"), HorizontalAlign::Right);

  EXPECT_EQ(parseVerticalAlign("Top", "p"), VerticalAlign::Top);
  EXPECT_EQ(parseVerticalAlign("middle", "p"), VerticalAlign::Middle);
  EXPECT_EQ(parseVerticalAlign("\tCENTER", "p"), VerticalAlign::Middle);
  EXPECT_EQ(parseVerticalAlign("bottom ", "p"), VerticalAlign::Bottom);
}

// Whitespace or punctuation inside the name is not removed, so "cir cle" and "cir-cle" fail. Empty
// and blank texts are refused rather than given a default.
TEST(EnumParsers, QuoteTheTextAsWrittenWhenRejecting) {
  const std::string path = "panels[0].layers[0].style.shape";
  const std::string texts[] = {"", "  ", " Star\t", "circles", "cir cle", "cir-cle", "square!"};
  for (const std::string& text : texts) {
    EXPECT_THROW_MSG(parseMarkerShape(text, path), std::runtime_error,
                     "resolvePlotIR: unsupported marker shape '" + text + "' at '" + path + "'");
  }
  // Vertical names are not horizontal ones and the other way round.
  for (const std::string text : {"", " ", "top", "bottom", "Centre", "l eft"}) {
    // "Centre" is refused by both alignment parsers, and a name from the other axis, such as "top"
    // here, is refused too.
    EXPECT_THROW_MSG(parseHorizontalAlign(text, "figure.title.hAlign"), std::runtime_error,
                     "resolvePlotIR: unsupported horizontal align '" + text +
                         "' at 'figure.title.hAlign'");
  }
  for (const std::string text : {"", "\t", "left", "Right", "Centre", "bottom_"}) {
    EXPECT_THROW_MSG(parseVerticalAlign(text, "figure.title.vAlign"), std::runtime_error,
                     "resolvePlotIR: unsupported vertical align '" + text +
                         "' at 'figure.title.vAlign'");
  }
}

}  // namespace
}  // namespace quorvane
