#include "resolve/figure.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "resolve_fixtures.h"
#include "test_support.h"

// The default figure is 1200 x 800 with padding 24: the usable rectangle is 1152 x 752 at
// (24, 24). Its title, "Untitled Plot" at 24 px in a 40 px box, measures 11 missing glyphs of
// 12 px, an 'i' of 4.8 px and a space of 6 px: 142.8 px.

namespace quorvane {
namespace {

using testing::Chart;
using testing::Columns;

constexpr float kTitleWidth = 142.8f;

// A figure whose panels draw nothing that depends on text: axes hidden. Each panel in `panels`
// is the keys of one panel object.
std::string figureTemplate(const std::string& rootKeys, const std::vector<std::string>& panels) {
  std::string text = "{" + rootKeys + (rootKeys.empty() ? "" : ",") + R"("panels":[)";
  for (std::size_t i = 0; i < panels.size(); ++i) {
    text += std::string(i ? "," : "") + "{" + panels[i] + (panels[i].empty() ? "" : ",") +
            R"("xAxis":{"visible":false},"yAxis":{"visible":false}})";
  }
  return text + "]}";
}

// Panels told apart by their background, #0000NN for panel NN.
std::vector<std::string> numberedPanels(int count) {
  std::vector<std::string> panels;
  for (int i = 0; i < count; ++i) {
    char background[32];
    std::snprintf(background, sizeof background, R"("background":"#0000%02x")", i);
    panels.push_back(background);
  }
  return panels;
}

int panelNumber(const ResolvedPanel& panel) { return panel.frame.fill.b(); }

TEST(ResolvePlotIRTest, WorkedExampleOfTheDefaultFigureInATwoByTwoGrid) {
  const Chart chart(figureTemplate(R"("layout":{"rows":2,"cols":2,"gap":16})", numberedPanels(4)),
                    Columns{});
  const PlotIR ir = chart.plot();
  EXPECT_EQ(ir.width, 1200u);
  EXPECT_EQ(ir.height, 800u);
  EXPECT_EQ(ir.background, Color::fromChannels(255, 255, 255, 255));
  EXPECT_TRUE(ir.legends.empty());
  ASSERT_TRUE(ir.title.has_value());
  EXPECT_EQ(ir.title->text, "Untitled Plot");
  EXPECT_FLOAT_EQ(ir.title->box.x, 24 + (1152 - kTitleWidth) * 0.5f);
  EXPECT_EQ(ir.title->box.y, 24.0f);
  EXPECT_FLOAT_EQ(ir.title->box.width, kTitleWidth);
  EXPECT_EQ(ir.title->box.height, 40.0f);

  // Panel area {24, 64, 1152, 712}; cells of (1152 - 16) / 2 by (712 - 16) / 2.
  const RectF cells[] = {{24, 64, 568, 348}, {608, 64, 568, 348}, {24, 428, 568, 348},
                         {608, 428, 568, 348}};
  ASSERT_EQ(ir.panels.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(panelNumber(ir.panels[i]), i);
    EXPECT_EQ(ir.panels[i].clip, cells[i]) << "panel " << i;
    EXPECT_EQ(ir.panels[i].frame.rect, cells[i]) << "panel " << i;
  }
}

TEST(ResolvePlotIRTest, CellsFollowThePanelIndexRowByRow) {
  struct Case {
    const char* name;
    std::string layout;
    std::vector<std::string> panels;
    std::vector<int> drawn;          // panel numbers of PlotIR.panels
    std::vector<PointF> cellOrigins;  // their cells' top-left corners
  };
  std::vector<std::string> firstHidden = numberedPanels(4);
  firstHidden[0] += R"(,"visible":false)";
  const float third = 1120.0f / 3.0f;
  const Case cases[] = {
      {"2 x 3 with 4 panels",
       R"("rows":2,"cols":3)",
       numberedPanels(4),
       {0, 1, 2, 3},
       {{24, 64}, {(16 + third) + 24, 64}, {(16 + third) * 2 + 24, 64}, {24, 428}}},
      {"1 x 1 with 3 panels", R"("rows":1,"cols":1)", numberedPanels(3), {0}, {{24, 64}}},
      // An invisible panel keeps its cell empty; the next panel keeps its own cell.
      {"first hidden", R"("rows":2,"cols":2)", firstHidden, {1, 2, 3},
       {{608, 64}, {24, 428}, {608, 428}}},
  };
  for (const Case& c : cases) {
    const Chart chart(figureTemplate(R"("layout":{)" + c.layout + "}", c.panels), Columns{});
    const PlotIR ir = chart.plot();
    ASSERT_EQ(ir.panels.size(), c.drawn.size()) << c.name;
    for (std::size_t k = 0; k < c.drawn.size(); ++k) {
      EXPECT_EQ(panelNumber(ir.panels[k]), c.drawn[k]) << c.name;
      EXPECT_EQ((PointF{ir.panels[k].clip.x, ir.panels[k].clip.y}), c.cellOrigins[k]) << c.name;
    }
  }
}

TEST(ResolvePlotIRTest, TitleTakesItsBandOffTheTopOfThePanelArea) {
  struct Case {
    const char* name;
    const char* figureKeys;
    RectF title;     // width 0: no title expected
    float areaTop;  // where the single panel's cell starts
  };
  const Case cases[] = {
      {"left", R"("titlePlacement":"left")", {24, 24, kTitleWidth, 40}, 64},
      {"right", R"("titlePlacement":"right")", {(24 + 1152) - kTitleWidth, 24, kTitleWidth, 40},
       64},
      {"right, explicit x", R"("titlePlacement":"right","title":{"box":{"x":5}})",
       {5, 24, kTitleWidth, 40}, 64},
      // Placed far below, yet its band still comes off the top.
      {"explicit y", R"("titlePlacement":"left","title":{"box":{"y":500}})",
       {24, 500, kTitleWidth, 40}, 64},
      // 1200 px of 'W' at 100 px, no wrapping: cut to the usable width.
      {"too wide", R"("title":{"text":"WWWWWWWWWWWW","fontSize":100})", {24, 24, 1152, 40}, 64},
      {"explicit width", R"("title":{"text":"W","fontSize":100,"box":{"width":1300}})",
       {-50, 24, 1300, 40}, 64},
      // 1225 px wraps at the usable width into two lines of 600 px and 115 px each.
      {"wrapping",
       R"("title":{"text":"WWWWWW WWWWWW","fontSize":100,"wrapMode":"word","box":{"height":null}})",
       {300, 24, 600, 230}, 254},
      {"invisible", R"("title":{"visible":false})", {0, 0, 0, 0}, 24},
  };
  for (const Case& c : cases) {
    const Chart chart(figureTemplate(std::string(R"("figure":{)") + c.figureKeys + "}", {""}),
                      Columns{});
    const PlotIR ir = chart.plot();
    if (c.title.width == 0) {
      EXPECT_FALSE(ir.title.has_value()) << c.name;
    } else {
      ASSERT_TRUE(ir.title.has_value()) << c.name;
      EXPECT_FLOAT_EQ(ir.title->box.x, c.title.x) << c.name;
      EXPECT_EQ(ir.title->box.y, c.title.y) << c.name;
      EXPECT_FLOAT_EQ(ir.title->box.width, c.title.width) << c.name;
      EXPECT_EQ(ir.title->box.height, c.title.height) << c.name;
    }
    ASSERT_EQ(ir.panels.size(), 1u) << c.name;
    EXPECT_EQ(ir.panels[0].clip, (RectF{24, c.areaTop, 1152, 776 - c.areaTop})) << c.name;
  }
}

TEST(ResolvePlotIRTest, WrappingTitleCommandKeepsTheTemplateStyle) {
  const Chart chart(figureTemplate(R"("figure":{"title":{"text":"WWWWWW WWWWWW","fontSize":100,
                                     "wrapMode":"word","color":"#0a0b0c"}})",
                                   {""}),
                    Columns{});
  const TextCommand title = chart.plot().title.value();
  EXPECT_EQ(title.wrapMode, TextWrapMode::Word);
  EXPECT_EQ(title.color, Color::fromChannels(10, 11, 12, 255));
  EXPECT_EQ(title.fontWeight, 700);
}

TEST(ResolvePlotIRTest, LegendsTakeAColumnOrLieOverThePanelArea) {
  // An overlay legend listed first, a non-overlay one, an invisible one that would not fit.
  const Chart chart(figureTemplate(R"("figure":{"legends":[
      {"visible":true,"overlay":true,"box":{"width":100,"height":50},"background":"#000001"},
      {"visible":true,"overlay":false,"placement":"middle","box":{"width":200,"height":100},
       "background":"#000002"},
      {"visible":false,"overlay":false,"box":{"width":5000},"background":"bad"}]})",
                                   {""}),
                    Columns{});
  const PlotIR ir = chart.plot();
  ASSERT_EQ(ir.legends.size(), 2u);
  // In figure.legends order, although the overlay legend was placed second.
  EXPECT_EQ(ir.legends[0].box.fill.b(), 1);
  EXPECT_EQ(ir.legends[1].box.fill.b(), 2);
  // Panel area {24, 64, 952, 712}, legend column {976, 64, 200, 712}; both right-aligned.
  EXPECT_EQ(ir.legends[0].box.rect, (RectF{876, 64, 100, 50}));
  EXPECT_EQ(ir.legends[1].box.rect, (RectF{976, 64 + (712 - 100) * 0.5f, 200, 100}));
  ASSERT_EQ(ir.panels.size(), 1u);
  EXPECT_EQ(ir.panels[0].clip, (RectF{24, 64, 952, 712}));
  // Each legend holds the one element a template legend always gets.
  EXPECT_EQ(ir.legends[1].icons.size(), 1u);
}

TEST(ResolvePlotIRTest, FailuresInTheOrderOfTheLayout) {
  struct Case {
    const char* name;
    std::string rootKeys;
    std::vector<std::string> panels;
    const char* message;
  };
  const std::vector<std::string> one{""};
  const std::vector<std::string> hidden{R"("visible":false)"};
  const Case cases[] = {
      // The colour is parsed before the padding is checked.
      {"background first", R"("figure":{"background":"#1","padding":{"left":-1}})", one,
       "resolvePlotIR: 'figure.background' color must be '#RRGGBB' or '#RRGGBBAA' (got '#1')"},
      {"negative padding", R"("figure":{"padding":{"bottom":-0.5}})", one,
       "resolvePlotIR: figure padding must be non-negative"},
      {"no usable width", R"("figure":{"width":1200,"padding":{"left":600,"right":600}})", one,
       "resolvePlotIR: figure padding leaves no usable space"},
      {"title fills the height", R"("figure":{"title":{"box":{"height":752}}})", one,
       "resolvePlotIR: figure title and padding leave no panel layout space"},
      {"non-overlay legend as wide as the usable width",
       R"("figure":{"legends":[{"visible":true,"overlay":false,"box":{"width":1152}}]})", one,
       "resolvePlotIR: non-overlay legends leave no panel layout width"},
      // Legend errors come before the grid is looked at.
      {"legend before rows",
       R"("layout":{"rows":0},"figure":{"legends":[{"visible":true,"overlay":false,
          "box":{"width":2000}}]})",
       one, "resolvePlotIR: non-overlay legends leave no panel layout width"},
      {"placement after the width check",
       R"("figure":{"legends":[{"visible":true,"overlay":true,"box":{"width":1153}}]})", one,
       "resolvePlotIR: legend width exceeds its horizontal placement area"},
      // The column's legends are placed, and fail, before the overlay legends.
      {"column before overlay",
       R"("figure":{"legends":[{"visible":true,"overlay":true,"box":{"width":1153,"height":1}},
          {"visible":true,"overlay":false,"box":{"width":10,"height":713}}]})",
       one, "resolvePlotIR: stacked legends exceed their vertical placement area"},
      {"rows 0", R"("layout":{"rows":0})", one,
       "resolvePlotIR: layout rows/cols must be greater than zero"},
      {"cols 0", R"("layout":{"cols":0})", hidden,
       "resolvePlotIR: layout rows/cols must be greater than zero"},
      {"negative gap", R"("layout":{"gap":-1})", one,
       "resolvePlotIR: layout gap must be non-negative"},
      {"gaps too wide", R"("layout":{"cols":2,"gap":1152})", one,
       "resolvePlotIR: panel gaps leave no positive panel layout space"},
      // Errors of the panel pass through.
      {"panel", "", {R"("borderColor":"#zzzzzz")"},
       "resolvePlotIR: 'panels[0].borderColor' has invalid color '#zzzzzz'"},
  };
  for (const Case& c : cases) {
    const Chart chart(figureTemplate(c.rootKeys, c.panels), Columns{});
    SCOPED_TRACE(c.name);
    EXPECT_THROW_MSG(chart.plot(), std::runtime_error, c.message);
  }
}

TEST(ResolvePlotIRTest, EdgesThatStillLayOut) {
  struct Case {
    const char* name;
    std::string rootKeys;
    std::vector<std::string> panels;
    std::size_t drawn;
  };
  const std::vector<std::string> hidden{R"("visible":false)"};
  const Case cases[] = {
      {"usable width 1",
       R"("figure":{"width":1,"padding":{"left":0,"right":0},"title":{"visible":false}})",
       hidden, 0},
      // The gap is only checked for a visible panel inside the grid.
      {"negative gap, nothing drawn", R"("layout":{"gap":-1})", hidden, 0},
      {"negative gap, visible panel outside the grid", R"("layout":{"gap":-1})",
       {R"("visible":false)", ""}, 0},
      {"wide overlay legend with a position",
       R"("figure":{"legends":[{"visible":true,"box":{"x":0,"width":5000}}]})", {""}, 1},
  };
  for (const Case& c : cases) {
    const Chart chart(figureTemplate(c.rootKeys, c.panels), Columns{});
    EXPECT_EQ(chart.plot().panels.size(), c.drawn) << c.name;
  }
}

TEST(BuildPanelLayerMapTest, EveryBoundLayerUnderItsPanelAndLayerIndex) {
  BoundIR bound;
  for (const auto& [panel, layer] : {std::pair{0u, 1u}, std::pair{2u, 0u}, std::pair{0u, 0u}}) {
    BoundLayer& added = bound.layers.emplace_back();
    added.panelIndex = panel;
    added.layerIndex = layer;
  }
  const PanelLayerMap map = buildPanelLayerMap(bound);
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map.at(1), &bound.layers[0]);
  EXPECT_EQ(map.at(std::uint64_t{2} << 32), &bound.layers[1]);
  EXPECT_EQ(map.at(0), &bound.layers[2]);
  EXPECT_LE(map.load_factor(), 1.0f);
  EXPECT_EQ(panelLayerKey(0xFFFFFFFFu, 0xFFFFFFFFu), ~std::uint64_t{0});
}

}  // namespace
}  // namespace quorvane
