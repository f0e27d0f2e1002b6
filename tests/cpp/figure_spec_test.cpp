/*
 * Tests that compiling a template's figure object fills FigureSpec, its legends and their
 * elements, either from defaults or from the keys written, and rejects wrong types and unknown
 * placements with the expected fault and message. The describe helpers flatten each spec into one
 * line, so a whole struct can be compared as a string. Titles and element labels are compared on
 * their own against figureTitleTextSpec and legendLabelTextSpec. The fault cases also fix the
 * order in which keys are read, because only the first bad key is reported.
 */
#include "template/figure_spec.h"

#include <sstream>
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
using testing::FailureCase;
using testing::Fault;

// Leaves out the title, which the tests compare through describe. The title placement prints as
// its enum's integer, so "place2" is what "END" parses to.
std::string describeFigure(const FigureSpec& figure) {
  std::ostringstream out;
  out << figure.width << "x" << figure.height << " dpi" << figure.dpi << " " << figure.background
      << " pad" << describe(figure.padding) << " place" << int(figure.titlePlacement)
      << " legends" << figure.legends.size();
  return out.str();
}

// Every field but the elements.
std::string describeLegend(const LegendSpec& legend) {
  std::ostringstream out;
  out << legend.id << " vis" << legend.visible << " over" << legend.overlay << " place"
      << int(legend.placement) << " " << legend.background << " " << legend.borderColor << " "
      << legend.borderWidth << " pad" << describe(legend.padding) << " gap" << legend.gap
      << " box" << describe(legend.box) << " elements" << legend.legendElements.size();
  return out.str();
}

// Every field but the label.
std::string describeElement(const LegendElementSpec& element) {
  std::ostringstream out;
  out << element.id << " " << element.iconShape << " " << element.iconColor << " "
      << element.iconSize << " gap" << element.labelGap << " box" << describe(element.iconBox);
  return out.str();
}

// Stops at "elements" so each case can append the element count it expects. Box sides that are
// null print as "-". Padding prints as left, right, top, bottom, as the "pad(1,2,3,-4)" check
// shows.
constexpr const char* kDefaultLegend =
    "legend_1 vis0 over1 place0 #ffffff #cccccc 0 pad(8,8,8,8) gap12 box(-,-,-,-) elements";
constexpr const char* kDefaultElement = "legend_element_1 square #0d37f0ff 24 gap12 box(-,-,-,-)";

TEST(CompileFigure, WithoutAFigureObjectThereIsNoLegend) {
  const PlotSpec plot = compileText("{}");
  // A template with no "figure" key gets the default figure with zero legends, unlike an empty
  // figure object, which gets one legend.
  EXPECT_EQ(describeFigure(plot.figure), "1200x800 dpi96 #ffffff pad(24,24,24,24) place1 legends0");
  EXPECT_EQ(describe(plot.figure.title), describe(figureTitleTextSpec()));
}

// What the legends key becomes: an implicit legend has no element, a written one at least one.
TEST(CompileFigure, ImplicitLegendsAndElements) {
  struct Case {
    const char* figure;
    std::vector<std::string> legends;  // describeLegend followed by the element count
  };
  // An empty figure and an empty legends array both make one legend with no element. A written
  // legend gets one element even when its legendElements array is empty. Two written legends both
  // describe as "legend_1", so the default id is the same for each.
  const Case cases[] = {
      {"{}", {std::string(kDefaultLegend) + "0"}},
      {R"({"legends":[]})", {std::string(kDefaultLegend) + "0"}},
      {R"({"legends":[{}]})", {std::string(kDefaultLegend) + "1"}},
      {R"({"legends":[{},{}]})", {std::string(kDefaultLegend) + "1", std::string(kDefaultLegend) + "1"}},
      {R"({"legends":[{"legendElements":[]}]})", {std::string(kDefaultLegend) + "1"}},
      {R"({"legends":[{"legendElements":[{},{"id":"b"}]}]})", {std::string(kDefaultLegend) + "2"}},
  };
  for (const Case& c : cases) {
    // Each case's figure text is wrapped as the value of "figure" in an otherwise empty template.
    const PlotSpec plot = compileText(std::string(R"({"figure":)") + c.figure + "}");
    std::vector<std::string> legends;
    for (const LegendSpec& legend : plot.figure.legends) legends.push_back(describeLegend(legend));
    EXPECT_EQ(legends, c.legends) << c.figure;
  }
}

TEST(CompileFigure, ImplicitElementHasEveryDefault) {
  // An empty legendElements array still yields one element, and a written "visible" key is read
  // alongside it.
  const PlotSpec plot =
      compileText(R"({"figure":{"legends":[{"visible":true,"legendElements":[]}]}})");
  const LegendSpec& legend = plot.figure.legends.at(0);
  EXPECT_TRUE(legend.visible);
  ASSERT_EQ(legend.legendElements.size(), 1u);
  EXPECT_EQ(describeElement(legend.legendElements[0]), kDefaultElement);
  EXPECT_EQ(describe(legend.legendElements[0].label), describe(legendLabelTextSpec()));
}

TEST(CompileFigure, ReadsEveryKey) {
  // The values sit at the edges of their ranges. Width 0 and a height of 4294967295 are accepted,
  // and so is a negative bottom padding. Sides given as null stay unset.
  const PlotSpec plot = compileText(R"({"figure":{
    "width": 0, "height": 4294967295, "dpi": 300, "background": "#000000",
    "padding": {"left": 1, "right": 2, "top": 3, "bottom": -4},
    "title": {"text": "Report"}, "titlePlacement": "END",
    "legends": [{
      "id": "main", "visible": true, "overlay": false, "placement": "Bottom",
      "background": "#111111", "borderColor": "#222222", "borderWidth": 1.5, "gap": 3,
      "box": {"x": 10, "y": 20, "width": 200, "height": null},
      "padding": {"top": 1},
      "legendElements": [{
        "id": "e", "iconShape": "star", "iconColor": "blue", "iconSize": 5, "labelGap": 6,
        "label": {"text": "Series A", "fontSize": 10},
        "iconBox": {"width": 7, "x": null}
      }]
    }]
  }})");
  EXPECT_EQ(describeFigure(plot.figure), "0x4294967295 dpi300 #000000 pad(1,2,3,-4) place2 legends1");
  EXPECT_EQ(plot.figure.title.text, "Report");
  // Writing only the title text keeps the default font size of 24.
  EXPECT_EQ(plot.figure.title.fontSize, 24.0f);
  const LegendSpec& legend = plot.figure.legends.at(0);
  // Only "top" is written in the legend padding, so the other three sides keep the default of 8.
  // The null box height prints as "-".
  EXPECT_EQ(describeLegend(legend),
            "main vis1 over0 place2 #111111 #222222 1.5 pad(8,8,1,8) gap3 box(10,20,200,-) "
            "elements1");
  const LegendElementSpec& element = legend.legendElements.at(0);
  // Of the icon box only the width was given, so x, y and height stay unset.
  EXPECT_EQ(describeElement(element), "e star blue 5 gap6 box(-,-,7,-)");
  // The expected label starts from the default label spec and overrides only the two keys that
  // were written.
  TextSpec label = legendLabelTextSpec();
  label.text = "Series A";
  label.fontSize = 10.0f;
  EXPECT_EQ(describe(element.label), describe(label));
}

// Spellings are matched without regard to case. "Start" and "left" both give Left, and "end" gives
// Right. An empty or blank string gives Center.
TEST(ParseFigureTitlePlacement, Spellings) {
  struct Case {
    const char* text;
    FigureTitlePlacement value;
  };
  const Case cases[] = {
      {"Start", FigureTitlePlacement::Left},    {"left", FigureTitlePlacement::Left},
      {" ", FigureTitlePlacement::Center},      {"", FigureTitlePlacement::Center},
      {"Middle", FigureTitlePlacement::Center}, {"center", FigureTitlePlacement::Center},
      {"RIGHT", FigureTitlePlacement::Right},   {"end", FigureTitlePlacement::Right},
  };
  for (const Case& c : cases) EXPECT_EQ(parseFigureTitlePlacement(c.text), c.value) << c.text;
}

TEST(ParseLegendPlacement, Spellings) {
  struct Case {
    const char* text;
    LegendPlacement value;
  };
  // An empty string gives Top. "c-enter" is accepted as Middle.
  const Case cases[] = {
      {"", LegendPlacement::Top},         {"Top", LegendPlacement::Top},
      {"Middle", LegendPlacement::Middle}, {"c-enter", LegendPlacement::Middle},
      {"BOTTOM", LegendPlacement::Bottom},
  };
  for (const Case& c : cases) EXPECT_EQ(parseLegendPlacement(c.text), c.value) << c.text;
}

TEST(CompileFigure, Faults) {
  // Type errors come from compileTemplateToSpec as Fault::Runtime and name the full key path with
  // array indices. Unknown placement words come from the parse functions as Fault::Argument and
  // quote the word. A null titlePlacement is rejected rather than treated as absent. A fractional
  // dpi is rejected as a non-integer.
  const FailureCase cases[] = {
      {R"({"figure":[]})", Fault::Runtime, "compileTemplateToSpec: 'figure' must be an object"},
      {R"({"figure":{"width":-5}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.width' must be non-negative"},
      {R"({"figure":{"dpi":72.5}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.dpi' must be an integer"},
      {R"({"figure":{"background":0}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.background' must be a string"},
      {R"({"figure":{"padding":24}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.padding' must be an object"},
      {R"({"figure":{"padding":{"bottom":"1"}}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.padding.bottom' must be a number"},
      {R"({"figure":{"title":{"fontWeight":1000000}}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.title.fontWeight' is out of uint16 range"},
      {R"({"figure":{"titlePlacement":null}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.titlePlacement' must be a string"},
      {R"({"figure":{"titlePlacement":"top"}})", Fault::Argument,
       "parseFigureTitlePlacement: unsupported figure title placement 'top'"},
      {R"({"figure":{"legends":{}}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.legends' must be an array"},
      {R"({"figure":{"legends":[1]}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.legends[0]' must be an object"},
      {R"({"figure":{"legends":[{},{"id":3}]}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.legends[1].id' must be a string"},
      {R"({"figure":{"legends":[{"placement":1}]}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.legends[0].placement' must be a string"},
      {R"({"figure":{"legends":[{"placement":"Left"}]}})", Fault::Argument,
       "parseLegendPlacement: unsupported legend placement 'Left'"},
      {R"({"figure":{"legends":[{"box":{"width":"200"}}]}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.legends[0].box.width' must be null or a number"},
      {R"({"figure":{"legends":[{"legendElements":["a"]}]}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.legends[0].legendElements[0]' must be an object"},
      {R"({"figure":{"legends":[{"legendElements":{}}]}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.legends[0].legendElements' must be an array"},
      {R"({"figure":{"legends":[{"legendElements":[{},{"label":{"text":1}}]}]}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.legends[0].legendElements[1].label.text' must be a string"},
      {R"({"figure":{"legends":[{"legendElements":[{"iconBox":[]}]}]}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.legends[0].legendElements[0].iconBox' must be an object"},
      // Reading order of the figure: the title before its placement, the placement before the
      // legends, dpi before background.
      {R"({"figure":{"titlePlacement":"top","title":{"text":1}}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.title.text' must be a string"},
      {R"({"figure":{"legends":[2],"titlePlacement":"up"}})", Fault::Argument,
       "parseFigureTitlePlacement: unsupported figure title placement 'up'"},
      {R"({"figure":{"background":1,"dpi":-1}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.dpi' must be non-negative"},
      // Of a legend: gap and box before padding, padding before the elements.
      {R"({"figure":{"legends":[{"padding":1,"box":1}]}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.legends[0].box' must be an object"},
      {R"({"figure":{"legends":[{"box":1,"gap":"1"}]}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.legends[0].gap' must be a number"},
      {R"({"figure":{"legends":[{"legendElements":[1],"padding":[]}]}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.legends[0].padding' must be an object"},
      // Of an element: the numbers before the label, the label before the icon box.
      {R"({"figure":{"legends":[{"legendElements":[{"label":1,"labelGap":"x"}]}]}})",
       Fault::Runtime,
       "compileTemplateToSpec: 'figure.legends[0].legendElements[0].labelGap' must be a number"},
      {R"({"figure":{"legends":[{"legendElements":[{"iconBox":1,"label":1}]}]}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.legends[0].legendElements[0].label' must be an object"},
  };
  // Each case gives a template, the kind of fault expected and the exact message, and is checked
  // on its own.
  for (const FailureCase& c : cases) expectCompileFailure(c);
}

}  // namespace
}  // namespace quorvane
