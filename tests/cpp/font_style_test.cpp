/*
 * Checks that parseFontStyle maps "", normal, italic and oblique to FontStyle values with ASCII
 * case folding, and that any other text raises invalid_argument naming the exact input.
 */
#include "render/font_style.h"

#include <stdexcept>
#include <string>

#include "test_support.h"

namespace quorvane {
namespace {

TEST(ParseFontStyle, LowerCasesAsciiLettersOnly) {
  const struct {
    std::string text;
    FontStyle style;
  } accepted[] = {
      {"", FontStyle::Normal},       {"normal", FontStyle::Normal}, {"NORMAL", FontStyle::Normal},
      {"italic", FontStyle::Italic}, {"Italic", FontStyle::Italic}, {"ITALIC", FontStyle::Italic},
      {"oblique", FontStyle::Oblique}, {"ObLiQuE", FontStyle::Oblique},
  };
  for (const auto& c : accepted) EXPECT_EQ(parseFontStyle(c.text), c.style) << c.text;
  // Surrounding spaces, partial words and other words are rejected. Bytes outside ASCII are not
  // folded, so those spellings fail too.
  for (const std::string text : {" italic", "italic ", "bold", "ital", "norm\xC3\xA1l", "\xC4\xB0talic"}) {
    EXPECT_THROW_MSG(parseFontStyle(text), std::invalid_argument,
                     "parseFontStyle: unsupported font style '" + text + "'");
  }
}

}  // namespace
}  // namespace quorvane
