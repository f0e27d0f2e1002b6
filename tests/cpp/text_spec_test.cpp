/*
 * Tests how text styles are compiled from template JSON. A style starts as the defaults the caller
 * passes, and `compileTextSpec` overwrites only the keys that are present, reading them in a fixed
 * order no matter how the JSON orders them. Enumerated values go through `parseTextOrientation`,
 * `parseTextWrapMode` and `parseTextBoxSizeMode`, which ignore spaces, '-', '_' and letter case.
 * `describe` flattens a style into one string, so a whole style can be checked in a single
 * comparison. In that string each '-' inside box(...) is an empty optional.
 */
#include "template/text_spec.h"

#include <string>

#include "compile_cases.h"
#include "template/plot_spec.h"
#include "template/spec_compiler.h"
#include "test_support.h"

namespace quorvane {
namespace {

using testing::compileText;
using testing::describe;
using testing::expectCompileFailure;
using testing::expectFault;
using testing::FailureCase;
using testing::Fault;
using testing::parseJson;

// A default-constructed TextSpec is hidden, has empty text and size 16, weight 400, and an
// entirely empty box. Places that want other values must start from their own default functions
// instead.
TEST(TextSpec, FreshRecordHoldsTheBaseStyle) {
  EXPECT_EQ(describe(TextSpec{}),
            "hidden '' Default 16 400 normal #111111 clip clip left top o0 w0 wm0 hm0 box(-,-,-,-)");
}

// The six places start from their own defaults; a template that names every place but sets
// nothing shows them all.
TEST(TextSpec, EachPlaceStartsFromItsOwnDefaults) {
  // Each legend and panel object is empty, so every style below comes only from the defaults.
  // Compiling a legend with no keys still yields at least one legend element, whose label is read
  // at index 0.
  const PlotSpec plot = compileText(R"({"figure":{"legends":[{}]},"panels":[{}]})");
  const PanelSpec& panel = plot.panels.at(0);
  struct Case {
    const char* place;
    // These are references into `plot`, which outlives the loop, so no style is copied.
    const TextSpec& style;
    const char* expected;
  };
  const Case cases[] = {
      {"figure title", plot.figure.title,
       "visible 'Untitled Plot' Default 24 700 normal #111111 clip clip left top o0 w0 wm0 hm0 "
       "box(-,-,-,40)"},
      {"panel title", panel.title,
       "hidden '' Default 16 400 normal #111111 clip clip left top o0 w0 wm0 hm0 box(-,-,-,24)"},
      {"x axis title", panel.xAxis.title,
       "visible 'X' Default 14 400 normal #222222 clip clip left top o0 w0 wm0 hm0 box(-,-,-,20)"},
      {"secondary x axis title", panel.xSecondary.title,
       "visible 'X' Default 14 400 normal #222222 clip clip left top o0 w0 wm0 hm0 box(-,-,-,20)"},
      {"y axis title", panel.yAxis.title,
       "visible 'Y' Default 14 500 normal #222222 clip clip center middle o0 w0 wm0 hm0 "
       "box(-,-,-,20)"},
      {"secondary y axis title", panel.ySecondary.title,
       "visible 'Y' Default 14 500 normal #222222 clip clip center middle o0 w0 wm0 hm0 "
       "box(-,-,-,20)"},
      {"x tick labels", panel.xAxis.tickLabel,
       "visible '' Default 12 400 normal #333333 clip clip left top o0 w0 wm0 hm0 box(-,-,-,-)"},
      {"secondary y tick labels", panel.ySecondary.tickLabel,
       "visible '' Default 12 400 normal #333333 clip clip left top o0 w0 wm0 hm0 box(-,-,-,-)"},
      {"legend element label", plot.figure.legends.at(0).legendElements.at(0).label,
       "visible 'Untitled Plot' Default 24 700 normal #111111 clip clip left middle o0 w0 wm0 hm0 "
       "box(-,-,-,40)"},
  };
  // The place name is streamed into the failure message, so a mismatch shows which default went
  // wrong.
  for (const Case& c : cases) EXPECT_EQ(describe(c.style), c.expected) << c.place;
}

// The input starts from the figure title defaults. The box gives no height, so the default 40
// survives while x, y and width are replaced. Enum values are matched without regard to case
// ("Word", "FIXED") and show as ordinals: vertical clockwise is o1, Word is w1, max is wm2, fixed
// is hm1. fontStyle and color are stored as written, and fontWeight 0 is accepted.
TEST(CompileTextSpec, AppliesEveryKeyOntoTheCallersDefaults) {
  TextSpec style = figureTitleTextSpec();
  compileTextSpec(style, parseJson(R"({
    "visible": false, "text": "Sales\u00e9", "fontFamily": "Serif", "fontSize": 9,
    "fontWeight": 0, "fontStyle": "bold", "color": "red", "overflow": "ellipsis", "clip": false,
    "hAlign": "justify", "vAlign": "bottom", "orientation": "vertical clockwise",
    "wrapMode": "Word", "widthMode": "max", "heightMode": "FIXED",
    "box": {"x": 1, "y": 2.5, "width": 300}
  })"),
                  "figure.title");
  EXPECT_EQ(describe(style),
            "hidden 'Sales\xC3\xA9' Serif 9 0 bold red ellipsis noclip justify bottom o1 w1 wm2 hm1 "
            "box(1,2.5,300,40)");
}

// Key lookup is exact and case-sensitive, so "Visible" and "font_size" are ignored. Keys nested
// under an unknown member such as "extra" are never visited.
TEST(CompileTextSpec, EmptyObjectAndUnknownKeysChangeNothing) {
  for (const char* object : {"{}", R"({"Visible":false,"font_size":3,"extra":{"text":"no"}})"}) {
    TextSpec style = yAxisTitleTextSpec();
    compileTextSpec(style, parseJson(object), "p");
    EXPECT_EQ(describe(style), describe(yAxisTitleTextSpec())) << object;
  }
}

// Only the first "fontSize" is read, so the second value "x" is never type-checked and raises no
// fault.
TEST(CompileTextSpec, FirstOccurrenceOfARepeatedKeyCounts) {
  TextSpec style;
  compileTextSpec(style, parseJson(R"({"text":"first","text":"second","fontSize":8,"fontSize":"x"})"),
                  "p");
  EXPECT_EQ(style.text, "first");
  EXPECT_EQ(style.fontSize, 8.0f);
}

// A box key that is absent keeps the caller's value, null empties the field, and a number engages
// it. With the figure title defaults, {"width":300} therefore gives (-,-,300,40). Negative x and
// zero height are accepted unchanged.
TEST(CompileTextSpec, BoxKeysEngageOrEmpty) {
  struct Case {
    const char* box;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"height":null})", "(-,-,-,-)"},
      {R"({"width":300})", "(-,-,300,40)"},
      {R"({"x":-5,"y":null,"height":0})", "(-5,-,-,0)"},
      {"{}", "(-,-,-,40)"},
  };
  for (const Case& c : cases) {
    TextSpec style = figureTitleTextSpec();
    compileTextSpec(style, parseJson(std::string(R"({"box":)") + c.box + "}"), "figure.title");
    EXPECT_EQ(describe(style.box), c.expected) << c.box;
  }
}

// Spaces, '-' and '_' are dropped and case is ignored before matching. An empty string, or one
// made only of separators, means Horizontal.
TEST(ParseTextOrientation, Spellings) {
  struct Case {
    const char* text;
    TextOrientation value;
  };
  const Case cases[] = {
      {"", TextOrientation::Horizontal},
      {" - ", TextOrientation::Horizontal},
      {"Horizontal", TextOrientation::Horizontal},
      {"Vertical-Clockwise", TextOrientation::VerticalClockwise},
      {"vertical clockwise", TextOrientation::VerticalClockwise},
      {"VERTICAL_CLOCKWISE", TextOrientation::VerticalClockwise},
      {"Vertical-Counter_Clockwise", TextOrientation::VerticalCounterClockwise},
  };
  for (const Case& c : cases) EXPECT_EQ(parseTextOrientation(c.text), c.value) << c.text;
}

// Separators may appear anywhere, even inside a word, as "char_acter" shows.
TEST(ParseTextWrapMode, Spellings) {
  struct Case {
    const char* text;
    TextWrapMode value;
  };
  const Case cases[] = {
      {"", TextWrapMode::None},
      {"NONE", TextWrapMode::None},
      {"word", TextWrapMode::Word},
      {"Character", TextWrapMode::Character},
      {"char_acter", TextWrapMode::Character},
  };
  for (const Case& c : cases) EXPECT_EQ(parseTextWrapMode(c.text), c.value) << c.text;
}

// Faults in the figure title, in the order the keys are read.
TEST(CompileTextSpec, Faults) {
  // Each case compiles a whole template, so the message carries the full path. Kind errors from
  // the readers are Runtime faults, and unknown spellings from the parse functions are Argument
  // faults. 400.0 is refused as a non-integer even though its value is whole. The cases with two
  // bad keys show the read order: size before weight, width mode before height mode, and
  // orientation before both wrap mode and box.
  const FailureCase cases[] = {
      {R"({"figure":{"title":{"visible":"yes"}}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.title.visible' must be a boolean"},
      {R"({"figure":{"title":{"text":5}}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.title.text' must be a string"},
      {R"({"figure":{"title":{"fontSize":"12"}}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.title.fontSize' must be a number"},
      {R"({"figure":{"title":{"fontWeight":400.0}}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.title.fontWeight' must be an integer"},
      {R"({"figure":{"title":{"fontWeight":-1}}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.title.fontWeight' must be non-negative"},
      {R"({"figure":{"title":{"fontWeight":65536}}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.title.fontWeight' is out of uint16 range"},
      {R"({"figure":{"title":{"fontWeight":1000000}}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.title.fontWeight' is out of uint16 range"},
      {R"({"figure":{"title":{"clip":1}}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.title.clip' must be a boolean"},
      {R"({"figure":{"title":{"vAlign":null}}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.title.vAlign' must be a string"},
      {R"({"figure":{"title":{"orientation":1}}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.title.orientation' must be a string"},
      {R"({"figure":{"title":{"orientation":"Vertical"}}})", Fault::Argument,
       "parseTextOrientation: unsupported text orientation 'Vertical'"},
      {R"({"figure":{"title":{"wrapMode":true}}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.title.wrapMode' must be a string"},
      {R"({"figure":{"title":{"wrapMode":"words"}}})", Fault::Argument,
       "parseTextWrapMode: unsupported text wrap mode 'words'"},
      {R"({"figure":{"title":{"widthMode":null}}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.title.widthMode' must be a string"},
      {R"({"figure":{"title":{"heightMode":" Auto-Size "}}})", Fault::Argument,
       "parseTextBoxSizeMode: unsupported text box size mode ' Auto-Size '"},
      {R"({"figure":{"title":{"box":null}}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.title.box' must be an object"},
      {R"({"figure":{"title":{"box":{"height":"40"}}}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.title.box.height' must be null or a number"},
      // Reading order: the size is read before the weight, the orientation before the box.
      {R"({"figure":{"title":{"fontWeight":1.5,"fontSize":"x"}}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.title.fontSize' must be a number"},
      {R"({"figure":{"title":{"box":5,"orientation":"up"}}})", Fault::Argument,
       "parseTextOrientation: unsupported text orientation 'up'"},
      {R"({"figure":{"title":{"heightMode":"x","widthMode":"y"}}})", Fault::Argument,
       "parseTextBoxSizeMode: unsupported text box size mode 'y'"},
      {R"({"figure":{"title":{"wrapMode":"x","orientation":"y"}}})", Fault::Argument,
       "parseTextOrientation: unsupported text orientation 'y'"},
      // A style key that is not an object is refused by the caller.
      {R"({"figure":{"title":"Sales"}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.title' must be an object"},
  };
  // `expectFault` checks both the fault kind and the exact message.
  for (const FailureCase& c : cases) expectCompileFailure(c);
}

// Both ends of the uint16 range are accepted. `to_string` prints the promoted integer, so the
// result compares equal to the literal text.
TEST(CompileTextSpec, WeightBoundsAreAccepted) {
  for (const char* weight : {"0", "65535"}) {
    TextSpec style;
    compileTextSpec(style, parseJson(std::string(R"({"fontWeight":)") + weight + "}"), "p");
    EXPECT_EQ(std::to_string(style.fontWeight), weight);
  }
}

// " max " and "fix-ed" match because spaces and '-' are removed. A tab is not a separator, so
// "\tauto" is refused along with the truly unknown words.
TEST(ParseTextBoxSizeMode, AcceptsTheThreeModes) {
  struct Case {
    const char* text;
    TextBoxSizeMode mode;
  };
  const Case cases[] = {
      {"", TextBoxSizeMode::Auto},       {"-_ -", TextBoxSizeMode::Auto},
      {"auto", TextBoxSizeMode::Auto},   {"Fixed", TextBoxSizeMode::Fixed},
      {"FIXED", TextBoxSizeMode::Fixed}, {"fix-ed", TextBoxSizeMode::Fixed},
      {"Max", TextBoxSizeMode::Max},     {" max ", TextBoxSizeMode::Max},
  };
  for (const Case& c : cases) EXPECT_EQ(parseTextBoxSizeMode(c.text), c.mode) << c.text;
  for (const char* text : {"none", "\tauto", "maximum"}) {
    expectFault([&] { parseTextBoxSizeMode(text); }, Fault::Argument,
                std::string("parseTextBoxSizeMode: unsupported text box size mode '") + text + "'",
                text);
  }
}

}  // namespace
}  // namespace quorvane
