/*
 * Tests the default axis specs, how compileAxis reads JSON keys into an AxisSpec, the
 * title-position parser, and the errors raised when a whole template compiles. describeAxis
 * flattens every field except the two text styles into one string, so a full axis can be checked
 * against a fixed expected line. The text styles are compared separately through describe. Failure
 * cases go through expectCompileFailure with a fault kind and an exact message. Several cases hold
 * two bad keys, to pin which key is read first.
 */
#include "template/axis_spec.h"

#include <sstream>
#include <string>
#include <vector>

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
using testing::parseJson;

// Every field but the two text styles, in declaration order.
std::string describeAxis(const AxisSpec& axis) {
  // Booleans stream as 0 or 1, so a leading "111" means visible, axis line and tick line are all
  // on. titlePosition is cast to int, so End prints as pos2 in ReadsEveryKey.
  std::ostringstream out;
  out << axis.visible << axis.axisLineVisible << axis.tickLineVisible << " pos"
      << int(axis.titlePosition) << " " << axis.scale << " [" << describe(axis.min) << ","
      << describe(axis.max) << "] inv" << axis.invert << " grid" << axis.grid << " "
      << axis.gridColor << " " << axis.gridWidth << " " << axis.lineColor << " " << axis.lineWidth
      << " " << axis.tickColor << " " << axis.tickWidth << " " << axis.tickLength << " n"
      << axis.tickCount << " {";
  // Each tick value is followed by ';', so an empty list prints "{}" and [1, 2.5, 3] prints
  // "{1;2.5;3;}".
  for (const double v : axis.tickValues) out << v << ";";
  out << "} gap" << axis.tickValueGap << " " << axis.tickLabelFormat << " minor"
      << axis.showMinorTicks << " " << axis.minorTickCount;
  return out.str();
}

// Shared expectation for both default axes. "[-,-]" is how describe shows an empty min and max.
constexpr const char* kDefaultAxis =
    "111 pos1 linear [-,-] inv0 grid1 #e0e0e0 1 #666666 1 #666666 1 6 n5 {} gap2 auto minor0 0";
// Differs from kDefaultAxis only in the first digit: visible is 0. A secondary x axis given as {}
// compiles to this.
constexpr const char* kHiddenAxis =
    "011 pos1 linear [-,-] inv0 grid1 #e0e0e0 1 #666666 1 #666666 1 6 n5 {} gap2 auto minor0 0";

// Both defaults match every described field, so only their title text styles can differ. Each is
// checked against its own factory.
TEST(AxisSpec, DefaultAxesDifferOnlyInTheTitle) {
  const AxisSpec x = defaultXAxisSpec();
  const AxisSpec y = defaultYAxisSpec();
  EXPECT_EQ(describeAxis(x), kDefaultAxis);
  EXPECT_EQ(describeAxis(y), kDefaultAxis);
  EXPECT_EQ(describe(x.title), describe(xAxisTitleTextSpec()));
  EXPECT_EQ(describe(y.title), describe(yAxisTitleTextSpec()));
  EXPECT_EQ(describe(x.tickLabel), describe(tickLabelTextSpec()));
  EXPECT_EQ(describe(y.tickLabel), describe(tickLabelTextSpec()));
}

TEST(AxisSpec, PanelAxesStartFromTheirDefaultsWithSecondariesHidden) {
  // xSecondary is an empty object and stays hidden. ySecondary sets only visible, and otherwise
  // matches the defaults. Its title text "Y" and weight 500 show that it starts from the y-axis
  // default.
  const PlotSpec plot = compileText(R"({"panels":[{"xSecondary":{},"ySecondary":{"visible":true}}]})");
  const PanelSpec& panel = plot.panels.at(0);
  EXPECT_EQ(describeAxis(panel.xAxis), kDefaultAxis);
  EXPECT_EQ(describeAxis(panel.yAxis), kDefaultAxis);
  EXPECT_EQ(describeAxis(panel.xSecondary), kHiddenAxis);
  EXPECT_EQ(describeAxis(panel.ySecondary), kDefaultAxis);
  EXPECT_EQ(panel.ySecondary.title.text, "Y");
  EXPECT_EQ(panel.ySecondary.title.fontWeight, 500);
}

TEST(CompileAxis, ReadsEveryKey) {
  AxisSpec axis = defaultXAxisSpec();
  // The path string prefixes error messages. Every key gets a non-default value, so the
  // description proves each one is read. 4294967295 is the uint32 maximum and is accepted; one
  // more fails in Faults. The negative tickLength passes unchecked.
  compileAxis(axis, parseJson(R"({
    "visible": false, "axisLineVisible": false, "tickLineVisible": false, "titlePosition": "End",
    "title": {"text": "Time", "fontSize": 11}, "scale": "log", "min": -1.5, "max": 10,
    "invert": true, "grid": false, "gridColor": "#010101", "gridWidth": 0.5,
    "lineColor": "#020202", "lineWidth": 2, "tickColor": "#030303", "tickWidth": 3,
    "tickLength": -4, "tickCount": 0, "tickValues": [1, 2.5, 3], "tickValueGap": 7,
    "tickLabelFormat": "percent", "tickLabel": {"fontSize": 9}, "showMinorTicks": true,
    "minorTickCount": 4294967295
  })"),
              "panels[0].xAxis");
  EXPECT_EQ(describeAxis(axis),
            "000 pos2 log [-1.5,10] inv1 grid0 #010101 0.5 #020202 2 #030303 3 -4 n0 {1;2.5;3;} "
            "gap7 percent minor1 4294967295");
  // Title and tickLabel are merged rather than replaced: only the given keys change, and the rest
  // keep the factory style.
  TextSpec title = xAxisTitleTextSpec();
  title.text = "Time";
  title.fontSize = 11.0f;
  EXPECT_EQ(describe(axis.title), describe(title));
  TextSpec tickLabel = tickLabelTextSpec();
  tickLabel.fontSize = 9.0f;
  EXPECT_EQ(describe(axis.tickLabel), describe(tickLabel));
}

TEST(CompileAxis, RangeEndsEngageAndEmpty) {
  AxisSpec axis = defaultYAxisSpec();
  // A number engages an end. In the second call, null clears min, while the absent max keeps its
  // earlier 5.
  compileAxis(axis, parseJson(R"({"min":0,"max":5})"), "a");
  EXPECT_EQ(axis.min, 0.0f);
  EXPECT_EQ(axis.max, 5.0f);
  compileAxis(axis, parseJson(R"({"min":null})"), "a");
  EXPECT_FALSE(axis.min.has_value());
  EXPECT_EQ(axis.max, 5.0f);
}

TEST(CompileAxis, TickValuesReplaceTheListWhole) {
  AxisSpec axis = defaultXAxisSpec();
  // The empty array empties the list instead of keeping [4,5]. tickCount stays at its default of
  // 5.
  compileAxis(axis, parseJson(R"({"tickValues":[4,5]})"), "a");
  compileAxis(axis, parseJson(R"({"tickValues":[]})"), "a");
  EXPECT_TRUE(axis.tickValues.empty());
  EXPECT_EQ(axis.tickCount, 5u);
}

TEST(ParseAxisTitlePosition, Spellings) {
  struct Case {
    const char* text;
    AxisTitlePosition value;
  };
  // Matching ignores case and drops '-' and '_', so "e-n_d" gives End. Blank or whitespace-only
  // text gives Center.
  const Case cases[] = {
      {"", AxisTitlePosition::Center},      {"  ", AxisTitlePosition::Center},
      {"Start", AxisTitlePosition::Start},  {"CENTER", AxisTitlePosition::Center},
      {"e-n_d", AxisTitlePosition::End},
  };
  for (const Case& c : cases) EXPECT_EQ(parseAxisTitlePosition(c.text), c.value) << c.text;
}

TEST(CompileAxis, Faults) {
  // Runtime faults are type or range errors from compileTemplateToSpec and name the full key path.
  // Argument faults come from the enum parsers and quote only the bad value. A tickCount of 5.0
  // fails the integer check even though its value is whole.
  const FailureCase cases[] = {
      {R"({"panels":[{"xAxis":{"visible":"no"}}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[0].xAxis.visible' must be a boolean"},
      {R"({"panels":[{"yAxis":{"titlePosition":2}}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[0].yAxis.titlePosition' must be a string"},
      {R"({"panels":[{"yAxis":{"titlePosition":"Middle"}}]})", Fault::Argument,
       "parseAxisTitlePosition: unsupported axis title position 'Middle'"},
      {R"({"panels":[{"xAxis":{"min":"0"}}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[0].xAxis.min' must be null or a number"},
      {R"({"panels":[{"xAxis":{"tickCount":5.0}}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[0].xAxis.tickCount' must be an integer"},
      {R"({"panels":[{"xAxis":{"tickCount":-1}}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[0].xAxis.tickCount' must be non-negative"},
      {R"({"panels":[{"xAxis":{"minorTickCount":4294967296}}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[0].xAxis.minorTickCount' is out of uint32 range"},
      {R"({"panels":[{"xAxis":{"tickValues":{}}}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[0].xAxis.tickValues' must be an array"},
      {R"({"panels":[{"xAxis":{"tickValues":[0,"1"]}}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[0].xAxis.tickValues[1]' must be a number"},
      {R"({"panels":[{},{"ySecondary":{"tickLabel":{"fontSize":"9"}}}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[1].ySecondary.tickLabel.fontSize' must be a number"},
      {R"({"panels":[{"xAxis":{"title":"Time"}}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[0].xAxis.title' must be an object"},
      {R"({"panels":[{"xAxis":{"title":{"wrapMode":"wrap"}}}]})", Fault::Argument,
       "parseTextWrapMode: unsupported text wrap mode 'wrap'"},
      {R"({"panels":[{"xAxis":null}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[0].xAxis' must be an object"},
      // Reading order: the title position before the scale, the scalars before tickValues,
      // tickValues before tickLabel, tickLabel before title.
      {R"({"panels":[{"xAxis":{"scale":1,"titlePosition":"top"}}]})", Fault::Argument,
       "parseAxisTitlePosition: unsupported axis title position 'top'"},
      {R"({"panels":[{"xAxis":{"tickValues":5,"minorTickCount":-1}}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[0].xAxis.minorTickCount' must be non-negative"},
      {R"({"panels":[{"xAxis":{"tickLabel":5,"tickValues":5}}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[0].xAxis.tickValues' must be an array"},
      {R"({"panels":[{"xAxis":{"title":5,"tickLabel":{"clip":0}}}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[0].xAxis.tickLabel.clip' must be a boolean"},
      {R"({"panels":[{"xAxis":{"tickValueGap":"x","tickCount":"x"}}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[0].xAxis.tickCount' must be an integer"},
  };
  // Each case compiles the whole template and checks both the fault kind and the exact message.
  for (const FailureCase& c : cases) expectCompileFailure(c);
}

}  // namespace
}  // namespace quorvane
