/*
 * Tests emitDrawCommands, which flattens a resolved figure (PlotIR) into one ordered
 * DrawCommandList, and applyOpacity. Small builders make records whose single numeric or text
 * field is a label. describe turns each command into a "kind label" string, so an expected paint
 * order can be written as a list of names. The tests cover an empty figure, the exact order of
 * panels, axes, layers, legends and title, layer opacity applied to the emitted copies only, and
 * clip nesting in a chart built through the resolve stages with testing::Chart. A last test checks
 * that emitting from a moved figure gives the same list as emitting from a copy.
 */
#include "resolve/emit.h"

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "command_lists.h"
#include "resolve_fixtures.h"
#include "test_support.h"

namespace quorvane {
namespace {

// Hand-made records are labelled so that a command list reads as a list of names: a line by
// its width, a text by its text, markers by their stroke width, a box by its stroke width, a clip
// by its rectangle's x.
PolylineCommand line(float label, Color color = Color::fromChannels(1, 2, 3, 255)) {
  // The width carries the label, and the colour can be overridden so the opacity tests can tell
  // lines apart.
  PolylineCommand command;
  command.points = {{0, 0}, {1, 1}};
  command.width = label;
  command.color = color;
  return command;
}
TextCommand text(const std::string& label) {
  TextCommand command;
  command.text = label;
  return command;
}
// There is one position, and the stroke width carries the label.
MarkersCommand markers(float label) {
  MarkersCommand command;
  command.strokeWidth = label;
  command.positions = {{1, 2}};
  return command;
}
BoxCommand box(float label) {
  BoxCommand command;
  command.strokeWidth = label;
  return command;
}

// %g writes the shortest form, so 1.1f prints as "1.1" and 10 prints as "10", matching the
// expected strings below.
std::string name(float label) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", label);
  return buffer;
}

std::string describe(const DrawCommand& command) {
  // There is one overload per alternative, so std::visit will not compile if an alternative is
  // added without one.
  struct Describe {
    std::string operator()(const BoxCommand& c) const { return "box " + name(c.strokeWidth); }
    std::string operator()(const PolylineCommand& c) const { return "line " + name(c.width); }
    std::string operator()(const TextCommand& c) const { return "text " + c.text; }
    std::string operator()(const MarkersCommand& c) const {
      return "markers " + name(c.strokeWidth);
    }
    // A push is named by its rectangle's x, so panelAt(10) gives "push 10" for its cell and "push
    // 11" for its data clip.
    std::string operator()(const PushClipRectCommand& c) const { return "push " + name(c.rect.x); }
    std::string operator()(const PopClipRectCommand&) const { return "pop"; }
  };
  return std::visit(Describe{}, command);
}

std::vector<std::string> describeAll(const DrawCommandList& list) {
  std::vector<std::string> names;
  for (const DrawCommand& command : list.commands) names.push_back(describe(command));
  return names;
}

// An axis with every part: grid lines, line, ticks, labels and title, labelled from `base`.
ResolvedAxis fullAxis(float base, const std::string& title) {
  ResolvedAxis axis;
  axis.gridLines = {line(base + 0.1f), line(base + 0.2f)};
  axis.axisLine = line(base + 0.3f);
  axis.tickLines = {line(base + 0.4f), line(base + 0.5f)};
  axis.tickLabels = {text(title + " label 1"), text(title + " label 2")};
  axis.title = text(title + " title");
  return axis;
}

// The cell and frame sit at x and are labelled x, while the data clip starts at x + 1, so the two
// pushes read x and x + 1.
ResolvedPanel panelAt(float x) {
  ResolvedPanel panel;
  panel.clip = RectF{x, 0, 10, 10};
  panel.frame = box(x);
  panel.frame.rect = panel.clip;
  panel.dataClip = RectF{x + 1, 1, 8, 8};
  return panel;
}

TEST(EmitDrawCommandsTest, AnEmptyFigureIsItsSizeAndBackgroundOnly) {
  PlotIR ir;
  ir.width = 320;
  ir.height = 200;
  ir.background = Color::fromChannels(17, 34, 51, 68);
  // With no panels, legends or title, only the size and background are carried over, and no
  // command is emitted.
  const DrawCommandList list = emitDrawCommands(ir);
  EXPECT_EQ(list.width, 320u);
  EXPECT_EQ(list.height, 200u);
  EXPECT_EQ(list.background, Color::fromChannels(17, 34, 51, 68));
  EXPECT_TRUE(list.commands.empty());
}

TEST(EmitDrawCommandsTest, PanelsThenLegendsThenTitleInPaintOrder) {
  PlotIR ir;
  ResolvedPanel first = panelAt(10);
  first.xAxis = fullAxis(1, "x");
  first.yAxis = fullAxis(2, "y");
  first.ySecondary = fullAxis(4, "y2");
  first.ySecondary.axisLine.reset();
  first.ySecondary.title.reset();
  first.title = text("panel title");
  // A LayerOutput holds the opacity first, then either a vector of markers or a HistogramOutput.
  first.layers.push_back(LayerOutput{1.0f, std::vector<MarkersCommand>{markers(11), markers(12)}});
  HistogramOutput histogram;
  histogram.bars = {box(21), box(22)};
  histogram.lines = {line(23), line(24)};
  first.layers.push_back(LayerOutput{1.0f, histogram});
  first.layers.push_back(LayerOutput{1.0f, std::vector<MarkersCommand>{markers(31)}});
  ir.panels.push_back(first);
  ir.panels.push_back(panelAt(50));  // nothing but its frame and clips

  ResolvedLegend legend;
  legend.box = box(61);
  legend.icons = {markers(62), markers(63)};
  legend.labels = {text("label a"), text("label b")};
  ir.legends.push_back(legend);
  ir.title = text("figure title");

  // Within the cell push come the frame and then the axes, grouped by kind. Next the data clip
  // "push 11" wraps the layers in their order, with the histogram's bars before its lines. The
  // panel title follows the data pop, still inside the cell. The second panel is a cell holding an
  // empty data clip. The legend box, icons and labels and then the figure title come last, under
  // no clip.
  const std::vector<std::string> expected = {
      "push 10", "box 10",
      // grid lines, axis lines, tick lines, tick labels, axis titles, each in x, y, x2, y2 order
      "line 1.1", "line 1.2", "line 2.1", "line 2.2", "line 4.1", "line 4.2",
      "line 1.3", "line 2.3",
      "line 1.4", "line 1.5", "line 2.4", "line 2.5", "line 4.4", "line 4.5",
      "text x label 1", "text x label 2", "text y label 1", "text y label 2",
      "text y2 label 1", "text y2 label 2",
      "text x title", "text y title",
      "push 11", "markers 11", "markers 12", "box 21", "box 22", "line 23", "line 24",
      "markers 31", "pop",
      "text panel title", "pop",
      "push 50", "box 50", "push 51", "pop", "pop",
      "box 61", "markers 62", "markers 63", "text label a", "text label b",
      "text figure title"};
  EXPECT_EQ(describeAll(emitDrawCommands(ir)), expected);
}

TEST(ApplyOpacityTest, ScalesAlphaOnlyRoundingHalfAwayFromZero) {
  struct Case {
    std::uint8_t alpha;
    float opacity;
    std::uint8_t expected;
  };
  // Each expected alpha is alpha × opacity, with opacity limited to [0, 1] and the result rounded
  // half away from zero. For example, 100 × 0.333 = 33.3 gives 33.
  const Case cases[] = {
      {255, 0.5f, 128},  // 127.5
      {1, 0.5f, 1},      // 0.5
      {3, 0.5f, 2},      // 1.5
      {100, 0.333f, 33},
      {200, 1.0f, 200},
      {200, 1.5f, 200},  // limited to 1
      {200, -0.2f, 0},   // limited to 0
      {255, 0.0f, 0},
  };
  for (const Case& c : cases) {
    // Only alpha may change; the red, green and blue channels 10, 20 and 30 must come back as they
    // were.
    const Color scaled = applyOpacity(Color::fromChannels(10, 20, 30, c.alpha), c.opacity);
    EXPECT_EQ(scaled, Color::fromChannels(10, 20, 30, c.expected))
        << int(c.alpha) << " x " << c.opacity;
  }
}

Color rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return Color::fromChannels(r, g, b, a);
}

TEST(EmitDrawCommandsTest, LayerOpacityScalesEveryColourOfTheLayerOnly) {
  PlotIR ir;
  ResolvedPanel panel = panelAt(0);
  // The frame and axis line are outside every layer, so they must keep alpha 255.
  panel.frame.fill = rgba(9, 9, 9, 255);
  panel.yAxis.axisLine = line(1, rgba(8, 8, 8, 255));
  MarkersCommand marks = markers(2);
  marks.positions = {{1, 1}, {2, 2}};
  // At opacity 0.5, 255 becomes 127.5 and rounds to 128, 101 becomes 50.5 and rounds to 51, and
  // the stroke's 200 becomes 100.
  marks.fills = {rgba(1, 2, 3, 255), rgba(4, 5, 6, 101)};
  marks.stroke = rgba(7, 8, 9, 200);
  marks.sizes = {3, 4};
  panel.layers.push_back(LayerOutput{0.5f, std::vector<MarkersCommand>{marks}});
  HistogramOutput histogram;
  BoxCommand bar = box(3);
  bar.fill = rgba(10, 11, 12, 255);
  bar.stroke = rgba(13, 14, 15, 51);
  histogram.bars = {bar};
  histogram.lines = {line(4, rgba(16, 17, 18, 255))};
  // At opacity 0.2, 255 becomes 51, and the bar stroke's 51 becomes 10.2, which rounds to 10.
  panel.layers.push_back(LayerOutput{0.2f, histogram});
  ir.panels.push_back(panel);
  ResolvedLegend legend;
  legend.box = box(5);
  legend.icons = {markers(6)};
  ir.legends.push_back(legend);

  const DrawCommandList list = emitDrawCommands(ir);
  // This is an ASSERT because the std::get calls below use fixed indices and would throw
  // bad_variant_access on any other alternative.
  ASSERT_EQ(describeAll(list), (std::vector<std::string>{"push 0", "box 0", "line 1", "push 1",
                                                         "markers 2", "box 3", "line 4", "pop",
                                                         "pop", "box 5", "markers 6"}));
  const auto& frame = std::get<BoxCommand>(list.commands[1]);
  EXPECT_EQ(frame.fill, rgba(9, 9, 9, 255));
  EXPECT_EQ(std::get<PolylineCommand>(list.commands[2]).color, rgba(8, 8, 8, 255));

  const auto& emittedMarks = std::get<MarkersCommand>(list.commands[4]);
  EXPECT_EQ(emittedMarks.fills,
            (std::vector<Color>{rgba(1, 2, 3, 128), rgba(4, 5, 6, 51)}));  // 50.5 rounds up
  EXPECT_EQ(emittedMarks.stroke, rgba(7, 8, 9, 100));
  // Opacity touches colours only: positions, sizes and stroke width pass through unchanged.
  EXPECT_EQ(emittedMarks.positions, marks.positions);
  EXPECT_EQ(emittedMarks.sizes, marks.sizes);
  EXPECT_EQ(emittedMarks.strokeWidth, 2.0f);

  const auto& emittedBar = std::get<BoxCommand>(list.commands[5]);
  EXPECT_EQ(emittedBar.fill, rgba(10, 11, 12, 51));
  EXPECT_EQ(emittedBar.stroke, rgba(13, 14, 15, 10));  // 10.2
  const auto& emittedLine = std::get<PolylineCommand>(list.commands[6]);
  EXPECT_EQ(emittedLine.color, rgba(16, 17, 18, 51));
  EXPECT_EQ(emittedLine.width, 4.0f);

  // Legends get no opacity, and the resolved figure is left as it was.
  EXPECT_EQ(std::get<MarkersCommand>(list.commands[10]).fills, markers(6).fills);
  // ir was passed as an lvalue, and its layer output still holds the unscaled fills.
  EXPECT_EQ(std::get<std::vector<MarkersCommand>>(ir.panels[0].layers[0].output)[0].fills,
            marks.fills);
}

// A whole chart through the stages: two panels with a scatter and a histogram (mean and median
// lines), panel titles, a legend and the figure title.
TEST(EmitDrawCommandsTest, ResolvedChartKeepsClipsPairedAndMarksInsideTheDataClip) {
  // Dataset "d" supplies the column values, and Chart runs the template JSON through the resolve
  // stages with them.
  testing::Columns columns;
  columns.number("d", "x", {1, 2, 3, 4, 5}).number("d", "y", {5, 3, 4, 1, 2});
  const testing::Chart chart(
      R"({"figure":{"legends":[{"visible":true,"overlay":false,"legendElements":[{},{}]}]},
          "layout":{"cols":2},
          "datasets":[{"name":"d","schema":{"x":"number","y":"number"}}],
          "panels":[
            {"title":{"visible":true,"text":"scatter"},"layers":[{"dataset":"d",
              "mapping":{"x":{"field":"x"},"y":{"field":"y"}}}]},
            {"title":{"visible":true,"text":"histogram"},"layers":[{"type":"histogram",
              "dataset":"d","mapping":{"data":{"field":"x"}},"config":{"binCount":4},
              "stats":{"showMeanLine":true,"showMedianLine":true}}]}]})",
      columns);
  const PlotIR ir = chart.plot();
  ASSERT_EQ(ir.panels.size(), 2u);
  const DrawCommandList list = emitDrawCommands(ir);

  // depth counts open clips: 0 outside any clip, 1 inside a panel cell, 2 inside its data clip.
  int depth = 0;
  int panelsOpened = 0;
  std::vector<std::string> markedAtDepth;
  for (std::size_t k = 0; k < list.commands.size(); ++k) {
    const DrawCommand& command = list.commands[k];
    if (const auto* push = std::get_if<PushClipRectCommand>(&command)) {
      // A push at depth 0 opens the next panel, and panelsOpened pairs it with ir.panels in order.
      if (depth == 0) {
        // A panel opens with its cell, and its frame lies on exactly that cell.
        const ResolvedPanel& panel = ir.panels.at(panelsOpened++);
        EXPECT_EQ(push->rect, panel.clip);
        ASSERT_LT(k + 1, list.commands.size());
        const auto* frame = std::get_if<BoxCommand>(&list.commands[k + 1]);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->rect, panel.clip);
      } else {
        // A nested push must be the data clip of the panel opened last.
        EXPECT_EQ(push->rect, ir.panels.at(panelsOpened - 1).dataClip);
      }
      ++depth;
      EXPECT_LE(depth, 2);
    } else if (std::holds_alternative<PopClipRectCommand>(command)) {
      --depth;
      EXPECT_GE(depth, 0);
    } else if (std::holds_alternative<MarkersCommand>(command) && depth != 0) {
      markedAtDepth.push_back("markers@" + std::to_string(depth));
    } else if (const auto* title = std::get_if<TextCommand>(&command)) {
      if (title->text == "scatter" || title->text == "histogram") {
        EXPECT_EQ(depth, 1) << title->text;  // inside the cell, outside the data clip
      }
    }
  }
  EXPECT_EQ(depth, 0);
  EXPECT_EQ(panelsOpened, 2);
  EXPECT_EQ(markedAtDepth, (std::vector<std::string>{"markers@2"}));
  // The legend (box, two icons, two labels) and the figure title close the list, unclipped.
  ASSERT_GE(list.commands.size(), 6u);
  const std::size_t n = list.commands.size();
  EXPECT_TRUE(std::holds_alternative<BoxCommand>(list.commands[n - 6]));
  EXPECT_TRUE(std::holds_alternative<MarkersCommand>(list.commands[n - 5]));
  EXPECT_TRUE(std::holds_alternative<MarkersCommand>(list.commands[n - 4]));
  EXPECT_TRUE(std::holds_alternative<TextCommand>(list.commands[n - 3]));
  EXPECT_EQ(std::get<TextCommand>(list.commands[n - 1]).text, "Untitled Plot");
  // The histogram panel: its bars, then its mean and median lines, right before its data pop.
  std::size_t lastPop = 0;
  int pops = 0;
  // The pops come in order as panel 0's data pop, panel 0's cell pop, then panel 1's data pop, and
  // the loop stops at that third one.
  for (std::size_t k = 0; k < n && pops < 3; ++k) {
    if (std::holds_alternative<PopClipRectCommand>(list.commands[k])) {
      lastPop = k;
      ++pops;
    }
  }
  ASSERT_EQ(pops, 3);  // the data pop of panel 1
  // With both mean and median lines on, the two commands before the data pop are those lines, and
  // the one before them is the last bar.
  EXPECT_TRUE(std::holds_alternative<PolylineCommand>(list.commands[lastPop - 1]));
  EXPECT_TRUE(std::holds_alternative<PolylineCommand>(list.commands[lastPop - 2]));
  EXPECT_TRUE(std::holds_alternative<BoxCommand>(list.commands[lastPop - 3]));
}

TEST(EmitDrawCommandsTest, MovingTheFigureGivesTheListCopyingGives) {
  // Hand-made records of every kind with translucent layers, and whole charts through the
  // stages: scatter and histogram panels with titles and a legend, and an axis of many ticks
  // with grid lines.
  std::vector<PlotIR> figures;
  {
    // Two translucent layers in one panel and a second, empty panel exercise every record kind and
    // opacity path.
    PlotIR ir;
    ResolvedPanel panel = panelAt(3);
    panel.xAxis = fullAxis(1, "x");
    panel.ySecondary = fullAxis(2, "y2");
    panel.title = text("panel");
    MarkersCommand marks = markers(2);
    marks.positions = {{1, 1}, {2, 2}};
    marks.fills = {rgba(1, 2, 3, 255), rgba(4, 5, 6, 101)};
    marks.sizes = {3, 4};
    panel.layers.push_back(LayerOutput{0.5f, std::vector<MarkersCommand>{marks, markers(7)}});
    HistogramOutput histogram;
    histogram.bars = {box(3), box(4)};
    histogram.lines = {line(4, rgba(16, 17, 18, 255))};
    panel.layers.push_back(LayerOutput{0.2f, histogram});
    ir.panels.push_back(panel);
    ir.panels.push_back(panelAt(40));
    ResolvedLegend legend;
    legend.box = box(5);
    legend.icons = {markers(6)};
    legend.labels = {text("a"), text("b")};
    ir.legends.push_back(legend);
    ir.title = text("figure");
    figures.push_back(ir);
  }
  testing::Columns columns;
  columns.number("d", "x", {1, 2, 3, 4, 5}).number("d", "y", {5, 3, 4, 1, 2});
  figures.push_back(testing::Chart(
      R"({"figure":{"legends":[{"visible":true,"overlay":false,"legendElements":[{},{}]}]},
          "layout":{"cols":2},
          "datasets":[{"name":"d","schema":{"x":"number","y":"number"}}],
          "panels":[
            {"title":{"visible":true,"text":"scatter"},"layers":[{"dataset":"d","opacity":0.5,
              "mapping":{"x":{"field":"x"},"y":{"field":"y"}}}]},
            {"title":{"visible":true,"text":"histogram"},"layers":[{"type":"histogram",
              "dataset":"d","mapping":{"data":{"field":"x"}},"config":{"binCount":4},
              "stats":{"showMeanLine":true,"showMedianLine":true}}]}]})",
      columns).plot());
  // A tickCount of 300, with grid lines and minor ticks on the other axis, gives a long list of
  // commands.
  figures.push_back(testing::Chart(
      R"({"panels":[{"xAxis":{"min":0,"max":1,"tickCount":7,"grid":true,"showMinorTicks":true},
                     "yAxis":{"min":0,"max":1,"tickCount":300,"grid":true}}]})",
      columns).plot());
  for (std::size_t i = 0; i < figures.size(); ++i) {
    SCOPED_TRACE("figure " + std::to_string(i));
    const DrawCommandList copied = emitDrawCommands(figures[i]);
    // Each figure must give more than ten commands, so the comparisons below cover real content.
    ASSERT_GT(copied.commands.size(), 10u);
    // Copying leaves the figure as it was: a second copy is the same list.
    testing::expectSameList(emitDrawCommands(figures[i]), copied);
    // The move is made from a fresh copy, so figures[i] itself is never moved from.
    PlotIR given = figures[i];
    testing::expectSameList(emitDrawCommands(std::move(given)), copied);
  }
}

}  // namespace
}  // namespace quorvane
