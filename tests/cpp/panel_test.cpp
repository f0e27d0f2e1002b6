#include "resolve/panel.h"

#include <string>
#include <variant>
#include <vector>

#include "resolve_fixtures.h"
#include "test_support.h"

namespace quorvane {

namespace {

using testing::Chart;
using testing::Columns;

// Most cases resolve panel 0 in the cell {100, 50, 400, 300}; with the default padding of 12 its
// content rectangle is {112, 62, 376, 276}.
constexpr RectF kCell{100, 50, 400, 300};
constexpr RectF kContent{112, 62, 376, 276};

// One panel: `panelKeys` first, so that they win over the keys after them (the first occurrence
// of a key counts), which hide both primary axes. The secondary axes are hidden by default.
std::string panelTemplate(const std::string& panelKeys, const std::string& layers = "") {
  return R"({"datasets":[{"name":"d","schema":{"x":"number","y":"number","g":"string"}}],
             "panels":[{)" +
         panelKeys + (panelKeys.empty() ? "" : ",") +
         R"("xAxis":{"visible":false},"yAxis":{"visible":false},"layers":[)" + layers + "]}]}";
}

// An axis object that draws only its line, `width` wide.
std::string lineOnly(const std::string& width, const std::string& more = "") {
  return R"({"visible":true,"tickLineVisible":false,"grid":false,"tickLabel":{"visible":false},
             "title":{"visible":false},"lineWidth":)" +
         width + more + "}";
}

Columns points() {
  Columns columns;
  columns.number("d", "x", {0, 5, 10}).number("d", "y", {0, 2, 4});
  columns.text("d", "g", {"a", "b", "a"});
  return columns;
}

std::string scatterLayer(const std::string& keys) {
  return R"({"type":"scatter","dataset":"d","mapping":{"x":{"field":"x"},"y":{"field":"y"}},)" +
         keys + "}";
}

TEST(ResolvePanelTest, FrameAndClipCoverTheCellAndTheContentIsInsideThePadding) {
  const Chart chart(panelTemplate(R"("background":"#102030","borderColor":"#40506070",
                                     "borderWidth":3)"),
                    Columns{});
  const ResolvedPanel panel = chart.panel(kCell);
  EXPECT_EQ(panel.frame.rect, kCell);
  EXPECT_EQ(panel.frame.fill, Color::fromChannels(0x10, 0x20, 0x30, 255));
  EXPECT_EQ(panel.frame.stroke, Color::fromChannels(0x40, 0x50, 0x60, 0x70));
  EXPECT_EQ(panel.frame.strokeWidth, 3.0f);
  EXPECT_EQ(panel.clip, kCell);
  EXPECT_FALSE(panel.title.has_value());
  // No axis takes room, so the data clip is the content rectangle itself.
  EXPECT_EQ(panel.dataClip, kContent);
  EXPECT_TRUE(panel.layers.empty());  // the implicit layer has no dataset
  EXPECT_TRUE(panel.xAxis.gridLines.empty());
  EXPECT_FALSE(panel.yAxis.axisLine.has_value());
}

TEST(ResolvePanelTest, TitleIsPlacedInTheContentAndTakesItsHeightOffTheTop) {
  struct Case {
    const char* name;
    const char* title;  // the title object, font size 100
    RectF box;
    float taken;  // height taken off the top of the content
  };
  const Case cases[] = {
      // Centred, its explicit box height kept.
      {"centred", R"("text":"W")", {250, 62, 100, 24}, 24},
      // box.y moves the title, but its height still comes off the top of the content.
      {"explicit y", R"("text":"W","box":{"y":0,"height":20})", {250, 0, 100, 20}, 20},
      {"explicit x", R"("text":"W","box":{"x":7})", {7, 62, 100, 24}, 24},
      // 500 px of text without wrapping: cut to the content width, at the content's left edge.
      {"too wide", R"("text":"WWWWW")", {112, 62, 376, 24}, 24},
      // An explicit width wider than the content is kept and centred: it starts left of it.
      {"explicit width", R"("text":"W","box":{"width":500})", {50, 62, 500, 24}, 24},
      // Word wrapping within the content width: "W W W" (350 px) and "W W" on two lines of 115.
      {"wrapped", R"("text":"W W W W W","wrapMode":"word","box":{"height":null})",
       {125, 62, 350, 230}, 230},
  };
  for (const Case& c : cases) {
    const Chart chart(panelTemplate(std::string(R"("title":{"visible":true,"fontSize":100,)") +
                                    c.title + "}"),
                      Columns{});
    const ResolvedPanel panel = chart.panel(kCell);
    ASSERT_TRUE(panel.title.has_value()) << c.name;
    EXPECT_EQ(panel.title->box, c.box) << c.name;
    EXPECT_EQ(panel.dataClip, (RectF{112, 62 + c.taken, 376, 276 - c.taken})) << c.name;
  }
}

TEST(ResolvePanelTest, WrappedTitleCommandKeepsTheStyleOfTheTemplate) {
  const Chart chart(panelTemplate(R"("title":{"visible":true,"fontSize":100,"text":"W W W W W",
                                     "wrapMode":"word","box":{"height":null},"color":"#010203",
                                     "hAlign":"right"})"),
                    Columns{});
  const TextCommand title = chart.panel(kCell).title.value();
  EXPECT_EQ(title.text, "W W W W W");
  EXPECT_EQ(title.wrapMode, TextWrapMode::Word);
  EXPECT_EQ(title.color, Color::fromChannels(1, 2, 3, 255));
  EXPECT_EQ(title.hAlign, HorizontalAlign::Right);
  EXPECT_EQ(title.fontSize, 100.0f);
}

// An x-axis title wider than its axis overhangs both ends by half the difference, and the
// overhang grows as the axis shrinks: 400 px on the 376 px content overhang 12 each side, on the
// 352 px that leaves they overhang 24. The plot rectangle takes the second insets from the area.
TEST(ResolvePanelTest, AxisInsetsAreMeasuredAgainOnTheRectangleTheFirstPassLeaves) {
  const Chart chart(panelTemplate(R"("xAxis":{"axisLineVisible":false,"tickLineVisible":false,
                                     "grid":false,"tickLabel":{"visible":false},
                                     "title":{"text":"WWWW","fontSize":100}})"),
                    Columns{});
  const ResolvedPanel panel = chart.panel(kCell);
  // Left and right 24; the bottom takes the title's box height of 20.
  EXPECT_EQ(panel.dataClip, (RectF{136, 62, 328, 256}));
  ASSERT_TRUE(panel.xAxis.title.has_value());
  EXPECT_EQ(panel.xAxis.title->box.width, 400.0f);
}

TEST(ResolvePanelTest, DataClipLeavesOutHalfOfEachDrawnAxisLine) {
  struct Case {
    const char* name;
    std::string axes;
    RectF dataClip;
  };
  const Case cases[] = {
      // The line's half width widens the y axis band (plot x 113) and comes off the clip again.
      {"y line", R"("yAxis":)" + lineOnly("2"), {114, 62, 374, 276}},
      {"line hidden", R"("yAxis":)" + lineOnly("10", R"(,"axisLineVisible":false)"), kContent},
      // Each axis to its own side: y left, secondary x top, secondary y right, x bottom.
      {"four lines",
       R"("xAxis":)" + lineOnly("2") + R"(,"yAxis":)" + lineOnly("4") + R"(,"xSecondary":)" +
           lineOnly("6") + R"(,"ySecondary":)" + lineOnly("8"),
       {116, 68, 364, 268}},
      // A clip of width 0 is still a clip.
      {"zero width", R"("yAxis":)" + lineOnly("376"), {488, 62, 0, 276}},
  };
  for (const Case& c : cases) {
    const Chart chart(panelTemplate(c.axes), Columns{});
    EXPECT_EQ(chart.panel(kCell).dataClip, c.dataClip) << c.name;
  }
}

TEST(ResolvePanelTest, AxesAreBuiltOnThePlotRectangleInTheirOwnFields) {
  const Chart chart(panelTemplate(R"("yAxis":)" + lineOnly("2") + R"(,"ySecondary":)" +
                                  lineOnly("4")),
                    Columns{});
  const ResolvedPanel panel = chart.panel(kCell);
  // Plot rectangle {113, 62, 373, 276}: the y line on its left edge, the secondary on its right.
  ASSERT_TRUE(panel.yAxis.axisLine.has_value());
  ASSERT_TRUE(panel.ySecondary.axisLine.has_value());
  EXPECT_EQ(panel.yAxis.axisLine->points.front().x, 113.0f);
  EXPECT_EQ(panel.ySecondary.axisLine->points.front().x, 486.0f);
  EXPECT_EQ(panel.yAxis.axisLine->width, 2.0f);
  EXPECT_FALSE(panel.xAxis.axisLine.has_value());
  EXPECT_FALSE(panel.xSecondary.axisLine.has_value());
  EXPECT_EQ(panel.dataClip, (RectF{114, 62, 370, 276}));
}

TEST(ResolvePanelTest, FailuresNameThePanel) {
  struct Case {
    std::string panelKeys;
    const char* message;
  };
  const Case cases[] = {
      {R"("background":"#12345")",
       "resolvePlotIR: 'panels[0].background' color must be '#RRGGBB' or '#RRGGBBAA' (got "
       "'#12345')"},
      {R"("borderColor":"red")",
       "resolvePlotIR: 'panels[0].borderColor' color must start with '#'"},
      {R"("padding":{"top":-1})",
       "resolvePlotIR: panel padding must be non-negative at 'panels[0]'"},
      // 400 - 250 - 150 = 0 is no room.
      {R"("padding":{"left":250,"right":150})",
       "resolvePlotIR: panel padding leaves no content space at 'panels[0]'"},
      {R"("title":{"visible":true,"text":"t","box":{"height":276}})",
       "resolvePlotIR: panel title and padding leave no axis/data space at 'panels[0]'"},
      // 1000 px of title on the 376 px axis: the first pass leaves no width.
      {R"("xAxis":{"tickLabel":{"visible":false},"title":{"text":"WWWWWWWWWW","fontSize":100}})",
       "resolvePlotIR: axis decorations leave no data space at 'panels[0]'"},
      // 600 px: the first pass leaves 152 px, on which the title overhangs 224 px each side.
      {R"("xAxis":{"tickLabel":{"visible":false},"title":{"text":"WWWWWW","fontSize":100}})",
       "resolvePlotIR: axis decorations leave no data space at 'panels[0]'"},
      // The band takes 200, the clip another 200 of the remaining 176.
      {R"("yAxis":)" + lineOnly("400"),
       "resolvePlotIR: axis line widths leave negative data clip size at 'panels[0]'"},
      // Errors of the called stages pass through.
      {R"("yAxis":{"scale":"log"})",
       "resolvePlotIR: unsupported axis scale 'log' at 'panels[0].yAxis.scale'"},
  };
  for (const Case& c : cases) {
    const Chart chart(panelTemplate(c.panelKeys), Columns{});
    EXPECT_THROW_MSG(chart.panel(kCell), std::runtime_error, c.message);
  }
}

TEST(ResolvePanelTest, PanelIndexBeyond32BitsIsRefused) {
  const Chart chart(panelTemplate(""), Columns{});
  ColumnFacts facts;
  EXPECT_THROW_MSG(resolvePanel(chart.plotSpec.panels[0], std::uint64_t{1} << 32, kCell,
                                chart.layers, chart.bound, testing::metricsEngine(), facts),
                   std::runtime_error, "resolvePlotIR: panel/layer index exceeds uint32 range");
}

// The fill colour of a scatter output's first command, which tells the layers apart.
Color firstFill(const LayerOutput& output) {
  return std::get<std::vector<MarkersCommand>>(output.output).at(0).fills.at(0);
}

Color blue(std::uint8_t b) { return Color::fromChannels(0, 0, b, 255); }

TEST(ResolvePanelTest, LayersComeInPaintOrderByZIndexThenLayerIndex) {
  const Columns columns = points();
  const Chart chart(
      panelTemplate("", scatterLayer(R"("zIndex":2,"style":{"fillColor":"#000001"})") + "," +
                            scatterLayer(R"("zIndex":0,"style":{"fillColor":"#000002"})") + "," +
                            scatterLayer(R"("zIndex":1,"style":{"fillColor":"#000003"})") + "," +
                            scatterLayer(R"("zIndex":0,"style":{"fillColor":"#000004"})")),
      columns);
  const ResolvedPanel panel = chart.panel(kCell);
  ASSERT_EQ(panel.layers.size(), 4u);
  EXPECT_EQ(firstFill(panel.layers[0]), blue(2));
  EXPECT_EQ(firstFill(panel.layers[1]), blue(4));  // same zIndex: layer order
  EXPECT_EQ(firstFill(panel.layers[2]), blue(3));
  EXPECT_EQ(firstFill(panel.layers[3]), blue(1));
}

TEST(ResolvePanelTest, ScatterAndHistogramOutputsCarryTheLayerOpacity) {
  const Columns columns = points();
  const Chart chart(
      panelTemplate(R"("ySecondary":{"visible":false})",
                    scatterLayer(R"("opacity":0.25)") +
                        R"(,{"type":"histogram","dataset":"d","opacity":1.5,
                             "axisData":{"y":"secondary"},
                             "mapping":{"data":{"field":"x"}},"config":{"binCount":2}})"),
      columns);
  const ResolvedPanel panel = chart.panel(kCell);
  ASSERT_EQ(panel.layers.size(), 2u);
  EXPECT_EQ(panel.layers[0].opacity, 0.25f);
  EXPECT_EQ(panel.layers[0].output.index(), 0u);
  EXPECT_EQ(panel.layers[1].opacity, 1.5f);  // copied unclamped
  ASSERT_EQ(panel.layers[1].output.index(), 1u);
  EXPECT_EQ(std::get<HistogramOutput>(panel.layers[1].output).bars.size(), 2u);
  // Three markers across the plot rectangle, which is the content here.
  const auto& markers = std::get<std::vector<MarkersCommand>>(panel.layers[0].output);
  ASSERT_EQ(markers.size(), 1u);
  ASSERT_EQ(markers[0].positions.size(), 3u);
  EXPECT_GE(markers[0].positions[0].x, kContent.x);
  EXPECT_LE(markers[0].positions[2].x, kContent.x + kContent.width);
}

TEST(ResolvePanelTest, LayerTypeIsReadTrimmedAndLowerCasedAndAnInvisibleLayerIsSkipped) {
  const Columns columns = points();
  Chart chart(panelTemplate("", scatterLayer(R"("style":{"fillColor":"#000001"})") + "," +
                                    scatterLayer(R"("style":{"fillColor":"#000002"})")),
              columns);
  // Binding only hands over visible layers of the two known types; these edits reach the checks
  // that guard that hand-over.
  chart.plotSpec.panels[0].layers[0].type = " SCATTER\t";
  chart.plotSpec.panels[0].layers[1].visible = false;
  const ResolvedPanel panel = chart.panel(kCell);
  ASSERT_EQ(panel.layers.size(), 1u);
  EXPECT_EQ(firstFill(panel.layers[0]), blue(1));

  chart.plotSpec.panels[0].layers[1].visible = true;
  chart.plotSpec.panels[0].layers[1].type = "Bar";
  EXPECT_THROW_MSG(chart.panel(kCell), std::runtime_error,
                   "resolvePlotIR: unsupported layer type 'Bar' at 'panels[0].layers[1].type'");
}

TEST(ResolvePanelTest, LayersWithoutABindingGiveNoOutput) {
  const Columns columns = points();
  // The second layer's dataset has no rows, so binding drops it.
  const Chart chart(
      R"({"datasets":[{"name":"d","schema":{"x":"number","y":"number"}},
                      {"name":"e","schema":{"x":"number","y":"number"}}],
          "panels":[{"xAxis":{"visible":false},"yAxis":{"visible":false},"layers":[
            {"dataset":"d","mapping":{"x":{"field":"x"},"y":{"field":"y"}}},
            {"dataset":"e","mapping":{"x":{"field":"x"},"y":{"field":"y"}}}]}]})",
      columns);
  EXPECT_EQ(chart.panel(kCell).layers.size(), 1u);
}

TEST(SelectAxisByRoleTest, RolesSelectTheDomainAndAxisOfTheirSlot) {
  PanelSpec panel = defaultPanelSpec();
  panel.xAxis.lineColor = "x";
  panel.xSecondary.lineColor = "x2";
  panel.yAxis.lineColor = "y";
  panel.ySecondary.lineColor = "y2";
  const std::array<AxisDomain, kAxisSlotCount> domains{
      AxisDomain{0, 1}, AxisDomain{0, 2}, AxisDomain{0, 3}, AxisDomain{0, 4}};
  struct Case {
    bool isX;
    AxisRole role;
    double hi;
    const char* axis;
  };
  const Case cases[] = {{true, AxisRole::Primary, 1, "x"},
                        {true, AxisRole::Secondary, 2, "x2"},
                        {false, AxisRole::Primary, 3, "y"},
                        {false, AxisRole::Secondary, 4, "y2"}};
  for (const Case& c : cases) {
    const auto [domain, axis] = selectAxisByRole(domains, panel, c.isX, c.role, "p");
    EXPECT_EQ(domain->hi, c.hi);
    EXPECT_EQ(axis->lineColor, c.axis);
  }
  EXPECT_THROW_MSG(selectAxisByRole(domains, panel, false, AxisRole::Null,
                                    "panels[0].layers[2].axisData.y"),
                   std::runtime_error,
                   "resolvePlotIR: axis role cannot be 'null' at 'panels[0].layers[2].axisData.y'");
}

}  // namespace
}  // namespace quorvane
