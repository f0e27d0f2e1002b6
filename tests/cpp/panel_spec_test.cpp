/*
 * Checks the panel part of template compiling: the default panel, the fields `compilePanel` reads
 * and their defaults, and the layer added when a panel lists none. `describePanel` flattens a
 * panel's own fields and axis visibility into one line so each case compares a single string. The
 * fault table runs whole templates through `expectCompileFailure` and fixes both the message and
 * the order in which keys are checked.
 */
#include "template/panel_spec.h"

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
using testing::parseJson;

// The panel's own fields (axes, title and layers aside) and the visibility of its axes.
std::string describePanel(const PanelSpec& panel) {
  // Axis visibility prints as four digits in the order x, y, x secondary, y secondary.
  std::ostringstream out;
  out << panel.id << " vis" << panel.visible << " " << panel.background << " " << panel.borderColor
      << " " << panel.borderWidth << " pad" << describe(panel.padding) << " clip"
      << panel.clipContent << " axes" << panel.xAxis.visible << panel.yAxis.visible
      << panel.xSecondary.visible << panel.ySecondary.visible << " layers" << panel.layers.size();
  return out.str();
}

TEST(PanelSpec, DefaultPanelHasNoLayers) {
  const PanelSpec panel = defaultPanelSpec();
  // "axes1100" means the primary axes show and both secondary axes are hidden.
  EXPECT_EQ(describePanel(panel), "panel_1 vis1 #f8f8f8 #cccccc 1 pad(12,12,12,12) clip1 axes1100 layers0");
  EXPECT_EQ(describe(panel.title), describe(panelTitleTextSpec()));
  EXPECT_EQ(panel.xSecondary.title.text, "X");
  EXPECT_EQ(panel.ySecondary.title.text, "Y");
}

// Any compiled panel element has a layer; without any, the default layer is added.
TEST(CompilePanel, ImplicitLayer) {
  struct Case {
    const char* panel;
    const char* expected;
    const char* firstLayerType;
  };
  const Case cases[] = {
      {"{}", "panel_1 vis1 #f8f8f8 #cccccc 1 pad(12,12,12,12) clip1 axes1100 layers1", "scatter"},
      {R"({"layers":[]})", "panel_1 vis1 #f8f8f8 #cccccc 1 pad(12,12,12,12) clip1 axes1100 layers1",
       "scatter"},
      {R"({"layers":[{"type":"histogram"}]})",
       "panel_1 vis1 #f8f8f8 #cccccc 1 pad(12,12,12,12) clip1 axes1100 layers1", "histogram"},
      {R"({"layers":[{},{"id":"b"}]})",
       "panel_1 vis1 #f8f8f8 #cccccc 1 pad(12,12,12,12) clip1 axes1100 layers2", "scatter"},
  };
  for (const Case& c : cases) {
    // The second argument is the path that error messages use for this panel.
    const PanelSpec panel = compilePanel(parseJson(c.panel), "panels[0]");
    EXPECT_EQ(describePanel(panel), c.expected) << c.panel;
    EXPECT_EQ(panel.layers.at(0).type, c.firstLayerType) << c.panel;
  }
  // The implicit layer has id layer_1, no dataset, full opacity, z-index 0 and primary axes on
  // both sides.
  const PanelSpec bare = compilePanel(parseJson("{}"), "panels[0]");
  const LayerSpec& implicit = bare.layers.at(0);
  EXPECT_EQ(implicit.id, "layer_1");
  EXPECT_EQ(implicit.dataset, "");
  EXPECT_TRUE(implicit.visible);
  EXPECT_EQ(implicit.opacity, 1.0f);
  EXPECT_EQ(implicit.zIndex, 0);
  EXPECT_EQ(implicit.xRole, AxisRole::Primary);
  EXPECT_EQ(implicit.yRole, AxisRole::Primary);
}

TEST(CompilePanel, ReadsEveryKey) {
  const PanelSpec panel = compilePanel(parseJson(R"({
    "id": "p", "visible": false, "background": "#000000", "borderColor": "#111111",
    "borderWidth": -2, "padding": {"left": 40}, "clipContent": false,
    "title": {"text": "Revenue"}, "xAxis": {"visible": false}, "yAxis": {"tickCount": 3},
    "xSecondary": {"visible": true}, "ySecondary": {"scale": "log"},
    "layers": [{"id": "only"}]
  })"),
                                       "panels[4]");
  // A negative border width is kept as given. Only the left padding changes; "axes0110" traces x
  // hidden, y shown, x secondary shown and y secondary hidden.
  EXPECT_EQ(describePanel(panel), "p vis0 #000000 #111111 -2 pad(40,12,12,12) clip0 axes0110 layers1");
  EXPECT_EQ(panel.title.text, "Revenue");
  EXPECT_FALSE(panel.title.visible);  // a panel title shows only when asked to
  EXPECT_EQ(panel.yAxis.tickCount, 3u);
  // The untouched x axis keeps the default tick count 5 and linear scale.
  EXPECT_EQ(panel.xAxis.tickCount, 5u);
  EXPECT_EQ(panel.ySecondary.scale, "log");
  EXPECT_EQ(panel.xAxis.scale, "linear");
  EXPECT_EQ(panel.layers.at(0).id, "only");
}

TEST(CompilePanel, PanelsWithoutIdAllShareTheDefaultName) {
  const PlotSpec plot = compileText(R"({"panels":[{},{},{"id":"third"}]})");
  ASSERT_EQ(plot.panels.size(), 3u);
  // Default ids are not numbered by position, so the first two panels share one id.
  EXPECT_EQ(plot.panels[0].id, "panel_1");
  EXPECT_EQ(plot.panels[1].id, "panel_1");
  EXPECT_EQ(plot.panels[2].id, "third");
}

TEST(CompilePanel, Faults) {
  // Each case holds a whole template, the kind of fault and the exact message. The first bad key
  // in reading order decides the message, not its place in the text.
  const FailureCase cases[] = {
      {R"({"panels":[3]})", Fault::Runtime, "compileTemplateToSpec: 'panels[0]' must be an object"},
      {R"({"panels":[{},null]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[1]' must be an object"},
      {R"({"panels":[{"id":1}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[0].id' must be a string"},
      {R"({"panels":[{"padding":8}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[0].padding' must be an object"},
      {R"({"panels":[{"padding":{"top":null}}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[0].padding.top' must be a number"},
      {R"({"panels":[{"title":{"visible":1}}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[0].title.visible' must be a boolean"},
      {R"({"panels":[{"xSecondary":true}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[0].xSecondary' must be an object"},
      {R"({"panels":[{"layers":{}}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[0].layers' must be an array"},
      // Reading order: the scalars (clipContent among them) before padding, padding before the
      // title, the axes in field order, the layers last.
      {R"({"panels":[{"padding":1,"borderWidth":"1"}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[0].borderWidth' must be a number"},
      {R"({"panels":[{"padding":1,"clipContent":"no"}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[0].clipContent' must be a boolean"},
      {R"({"panels":[{"title":1,"padding":1}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[0].padding' must be an object"},
      {R"({"panels":[{"xAxis":1,"title":1}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[0].title' must be an object"},
      {R"({"panels":[{"xSecondary":1,"yAxis":1}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[0].yAxis' must be an object"},
      {R"({"panels":[{"ySecondary":1,"xSecondary":{"visible":0}}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[0].xSecondary.visible' must be a boolean"},
      {R"({"panels":[{"layers":[1],"ySecondary":1}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[0].ySecondary' must be an object"},
      // Each panel completely before the next.
      {R"({"panels":[{"layers":[{"type":"x"}]},{"id":1}]})", Fault::Runtime,
       "compileTemplateToSpec: unsupported layer type 'x' at 'panels[0].layers[0].type'"},
  };
  // Each case runs through the full template compiler, which is why every message begins with
  // compileTemplateToSpec.
  for (const FailureCase& c : cases) expectCompileFailure(c);
}

}  // namespace
}  // namespace quorvane
