#include "resolve/scatter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "column_views.h"
#include "common/tokens.h"
#include "compile_cases.h"
#include "resolve/categories.h"
#include "resolve/column_access.h"
#include "resolve/parsers.h"
#include "test_support.h"

namespace quorvane {
namespace {

using quorvane::testing::bitsOf;

using testing::compileText;

const char* shapeName(MarkerShape shape) {
  switch (shape) {
    case MarkerShape::Circle: return "circle";
    case MarkerShape::Square: return "square";
    case MarkerShape::Diamond: return "diamond";
    case MarkerShape::Triangle: return "triangle";
  }
  return "?";
}

std::string hex(Color c) {
  static const char digits[] = "0123456789abcdef";
  std::string text = "#";
  for (const std::uint8_t channel : {c.r(), c.g(), c.b(), c.a()}) {
    text += digits[channel >> 4];
    text += digits[channel & 15];
  }
  return text;
}

// Everything of a command except its positions, which the tests compare exactly:
// "shape [fills] [sizes] stroke/strokeWidth n=positions", colours as #rrggbbaa.
std::string describe(const MarkersCommand& command) {
  std::ostringstream out;
  out << shapeName(command.shape) << " [";
  for (std::size_t i = 0; i < command.fills.size(); ++i) {
    out << (i ? " " : "") << hex(command.fills[i]);
  }
  out << "] [";
  for (std::size_t i = 0; i < command.sizes.size(); ++i) {
    out << (i ? " " : "") << command.sizes[i];
  }
  out << "] " << hex(command.stroke) << "/" << command.strokeWidth
      << " n=" << command.positions.size();
  return out.str();
}

std::vector<std::string> describeAll(const std::vector<MarkersCommand>& commands) {
  std::vector<std::string> result;
  for (const MarkersCommand& command : commands) result.push_back(describe(command));
  return result;
}

// One scatter layer, panels[0].layers[0], over the dataset "d". Its columns are attached the way
// the plot attaches them and bound by buildBoundIR. The domains are set by hand: with the fresh
// values every x lands at 10 px per unit from the left, every y at 10 px per unit from the bottom.
struct ScatterFixture {
  std::deque<std::vector<double>> numbers;
  std::deque<std::vector<std::string>> strings;
  ColumnRegistry registry;
  AxisDomain xDomain{0, 10};
  AxisDomain yDomain{0, 10};
  RectF plot{0, 0, 100, 100};

  ScatterFixture(std::vector<double> x, std::vector<double> y) {
    number("x", std::move(x));
    number("y", std::move(y));
  }
  void number(const char* field, std::vector<double> values) {
    const std::vector<double>& stored = numbers.emplace_back(std::move(values));
    registry[ColumnKey{"d", field}] = testing::columnView(stored, DataCategory::Number);
  }
  void text(const char* field, std::vector<std::string> values) {
    const std::vector<std::string>& stored = strings.emplace_back(std::move(values));
    registry[ColumnKey{"d", field}] = testing::columnView(stored, DataCategory::String);
  }

  // `layerKeys` are the layer's keys after "dataset"; `panelKeys` the panel's keys before
  // "layers". The schema declares more fields than any test attaches; unattached ones stay
  // unbound.
  LayerOutput resolve(const std::string& layerKeys, const std::string& panelKeys = "") const {
    const std::string templateText =
        R"({"datasets":[{"name":"d","schema":{"x":"number","y":"number","n":"number",
            "s":"number","c":"string","l":"string","t":"string"}}],
            "panels":[{)" +
        panelKeys + (panelKeys.empty() ? "" : ",") + R"("layers":[{"dataset":"d",)" + layerKeys +
        "}]}]}";
    const PlotSpec compiled = compileText(templateText);
    const BoundIR bound = buildBoundIR(compiled, registry);
    EXPECT_EQ(bound.layers.size(), 1u) << templateText;
    const BoundLayer& layer = bound.layers.at(0);
    const PanelSpec& panel = compiled.panels[0];
    return resolveScatterLayer(panel.layers[0], 0, 0, layer,
                               std::get<ScatterBinding>(layer.binding), bound.datasets, xDomain,
                               yDomain, plot, panel.xAxis, panel.yAxis);
  }
  std::vector<MarkersCommand> markers(const std::string& layerKeys,
                                      const std::string& panelKeys = "") const {
    return std::get<0>(resolve(layerKeys, panelKeys).output);
  }
};

// The "mapping" key with x and y bound to the columns x and y, then `more` mapping keys.
std::string mapping(const std::string& more = "") {
  return R"("mapping":{"x":{"field":"x"},"y":{"field":"y"})" + (more.empty() ? "" : "," + more) +
         "}";
}

std::vector<PointF> points(std::initializer_list<PointF> list) { return list; }

TEST(ResolveScatterLayerTest, UnmappedLayerIsOneCommandWithTheDefaultStyle) {
  const ScatterFixture fixture({0, 2.5, 10}, {0, 5, 10});
  const LayerOutput output = fixture.resolve(R"("opacity":1.5,)" + mapping());
  EXPECT_EQ(output.opacity, 1.5f);  // copied, not clamped
  ASSERT_EQ(output.output.index(), 0u);
  const std::vector<MarkersCommand>& commands = std::get<0>(output.output);
  EXPECT_EQ(describeAll(commands),
            (std::vector<std::string>{"circle [#3366ccff] [12] #1f3f7fff/0 n=3"}));
  EXPECT_EQ(commands[0].positions, points({{0, 100}, {25, 50}, {100, 0}}));
}

TEST(ResolveScatterLayerTest, StyleIsParsedAndPassedOn) {
  const ScatterFixture fixture({1}, {1});
  // A marker size of 0 is allowed; a negative stroke width is not checked.
  const auto commands = fixture.markers(
      R"("style":{"markerShape":" Triangle ","fillColor":"#010203","strokeColor":"#04050607",
                  "strokeWidth":-2,"markerSize":0},)" +
      mapping());
  EXPECT_EQ(describeAll(commands),
            (std::vector<std::string>{"triangle [#010203ff] [0] #04050607/-2 n=1"}));
}

TEST(ResolveScatterLayerTest, PositionsFollowTheDomainsTheAxesAndThePlotRectangle) {
  struct Case {
    const char* panelKeys;
    AxisDomain x;
    AxisDomain y;
    RectF plot;
    double xValue;
    double yValue;
    PointF expected;
  };
  const RectF square{0, 0, 100, 100};
  const Case cases[] = {
      // The high ends sit on the right and on the top edge.
      {"", {0, 10}, {0, 10}, square, 10, 10, {100, 0}},
      {"", {0, 10}, {0, 10}, square, 0, 0, {0, 100}},
      // An inverted y axis puts its high end at the bottom, an inverted x axis on the left.
      {R"("yAxis":{"invert":true})", {0, 10}, {0, 10}, square, 10, 10, {100, 100}},
      {R"("xAxis":{"invert":true})", {0, 10}, {0, 10}, square, 10, 10, {0, 0}},
      {R"("xAxis":{"invert":true},"yAxis":{"invert":true})", {0, 10}, {0, 10}, square, 2, 3,
       {80, 30}},
      // Domains with equal ends put every value in the middle, inverted or not.
      {"", {5, 5}, {-1, -1}, square, 123, -7, {50, 50}},
      {R"("xAxis":{"invert":true})", {5, 5}, {5, 5}, square, 0, 0, {50, 50}},
      // The rectangle's origin is added after scaling; values outside the domain lie outside.
      {"", {2, 6}, {0, 10}, {10, 20, 200, 50}, 3, 5, {60, 45}},
      {"", {0, 10}, {0, 10}, {10, 20, 200, 50}, -5, 12, {-90, 10}},
  };
  for (const Case& c : cases) {
    ScatterFixture fixture({c.xValue}, {c.yValue});
    fixture.xDomain = c.x;
    fixture.yDomain = c.y;
    fixture.plot = c.plot;
    const auto commands = fixture.markers(mapping(), c.panelKeys);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].positions, points({c.expected}))
        << c.panelKeys << " x " << c.xValue << " y " << c.yValue;
  }
}

TEST(ScatterJitterOffsetTest, WorkedOffsets) {
  struct Case {
    std::uint32_t row;
    std::uint32_t seed;
    float amount;
    float expected;
  };
  const Case cases[] = {
      {0, kJitterSeedX, 10, -4.1531f},
      {1, kJitterSeedX, 10, -1.0717f},
      {2, kJitterSeedX, 10, 1.3084f},
      {0, kJitterSeedY, 10, -4.2160f},
      {1, kJitterSeedY, 10, -4.6121f},
      {0, kJitterSeedX, 3, -1.24594f},
      {0, kJitterSeedX, -10, 4.1531f},
      // Rows whose products wrap around 32 bits.
      {100000000, kJitterSeedX, 10, 0.56243f},
      {100000000, kJitterSeedY, 10, 2.96071f},
      {0xFFFFFFFFu, kJitterSeedX, 10, -2.75681f},
      {0xFFFFFFFFu, kJitterSeedY, 10, 3.91412f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(scatterJitterOffset(c.row, c.seed, c.amount), c.expected, 5e-5)
        << "row " << c.row << " seed " << c.seed << " amount " << c.amount;
  }
  EXPECT_EQ(scatterJitterOffset(7, kJitterSeedX, 0.0f), 0.0f);
  EXPECT_EQ(scatterJitterOffset(7, kJitterSeedY, -0.0f), 0.0f);
}

TEST(ScatterJitterOffsetTest, OffsetsSpreadOverTheWholeAmountAndNoFurther) {
  float lowest = 0;
  float highest = 0;
  for (std::uint32_t row = 0; row < 20000; ++row) {
    const float offset = scatterJitterOffset(row, kJitterSeedX, 10);
    ASSERT_LE(std::abs(offset), 5.0f) << "row " << row;
    lowest = std::min(lowest, offset);
    highest = std::max(highest, offset);
  }
  EXPECT_LT(lowest, -4.99f);
  EXPECT_GT(highest, 4.99f);
}

TEST(ResolveScatterLayerTest, JitterMovesEachRowByItsOwnOffset) {
  const ScatterFixture fixture({5, 5, 5}, {5, 5, 5});
  const auto both = fixture.markers(R"("config":{"jitterX":10,"jitterY":10},)" + mapping());
  ASSERT_EQ(both.size(), 1u);
  ASSERT_EQ(both[0].positions.size(), 3u);
  const float xs[] = {-4.1531f, -1.0717f, 1.3084f};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(both[0].positions[i].x, 50 + xs[i], 1e-4);
  EXPECT_NEAR(both[0].positions[0].y, 50 - 4.2160f, 1e-4);

  // Without a y amount the rows keep their y exactly.
  const auto onlyX = fixture.markers(R"("config":{"jitterX":10},)" + mapping());
  for (const PointF& p : onlyX[0].positions) EXPECT_EQ(p.y, 50.0f);
  EXPECT_EQ(onlyX[0].positions[0].x, both[0].positions[0].x);
}

TEST(ResolveScatterLayerTest, ColourBinsGroupRowsInTheOrderTheirBinsFirstAppear) {
  ScatterFixture fixture({1, 2, 3, 4}, {0, 0, 0, 0});
  fixture.text("c", {"b", "a", "b", "c"});
  fixture.number("s", {0, 10, 5, 10});
  const std::string color =
      R"("color":{"field":"c","colorMapping-scatter":{"categories":["a","b","c"],
          "values":["#ff0000","#00ff00","#0000ff"]}})";
  const auto commands = fixture.markers(mapping(color));
  EXPECT_EQ(describeAll(commands),
            (std::vector<std::string>{"circle [#00ff00ff] [12] #1f3f7fff/0 n=2",
                                      "circle [#ff0000ff] [12] #1f3f7fff/0 n=1",
                                      "circle [#0000ffff] [12] #1f3f7fff/0 n=1"}));
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].positions, points({{10, 100}, {30, 100}}));
  EXPECT_EQ(commands[1].positions, points({{20, 100}}));
  EXPECT_EQ(commands[2].positions, points({{40, 100}}));

  // A contiguous size (3 to 12 over 0..10) adds one size per point and keeps one fill per command.
  const auto sized = fixture.markers(mapping(color + R"(,"size":{"field":"s"})"));
  EXPECT_EQ(describeAll(sized),
            (std::vector<std::string>{"circle [#00ff00ff] [3 7.5] #1f3f7fff/0 n=2",
                                      "circle [#ff0000ff] [12] #1f3f7fff/0 n=1",
                                      "circle [#0000ffff] [12] #1f3f7fff/0 n=1"}));
}

TEST(ResolveScatterLayerTest, ColourBinsReadOnlyAsManyValuesAsCategories) {
  ScatterFixture fixture({1, 2}, {1, 2});
  fixture.text("c", {"a", "b"});
  const auto commands = fixture.markers(mapping(
      R"("color":{"field":"c","colorMapping-scatter":{"type":"","categories":["a","b"],
          "values":["#ff0000","#00ff0080","not a colour"]}})"));
  EXPECT_EQ(describeAll(commands),
            (std::vector<std::string>{"circle [#ff0000ff] [12] #1f3f7fff/0 n=1",
                                      "circle [#00ff0080] [12] #1f3f7fff/0 n=1"}));
}

TEST(ResolveScatterLayerTest, ContiguousColourRampsEveryChannelWithHalvesRoundedUp) {
  struct Case {
    const char* minValue;
    const char* maxValue;
    std::vector<double> values;
    std::vector<std::string> fills;
  };
  const Case cases[] = {
      // 63.75 and 127.5 of 255 round to 64 and 128.
      {"#000000", "#ffffff", {0, 2.5, 5, 10},
       {"#000000ff", "#404040ff", "#808080ff", "#ffffffff"}},
      // A falling channel: 255 - 127.5 is 127.5, which rounds up as well; 255 - 63.75 is 191.25.
      {"#ff000000", "#00ff0080", {10, 0, 5, 2.5},
       {"#00ff0080", "#ff000000", "#80800040", "#bf400020"}},
      // Equal values sit at the low end.
      {"#102030", "#ffffff", {4, 4}, {"#102030ff", "#102030ff"}},
      // A range beyond the largest double still ends at the high colour.
      {"#000000", "#ffffff", {-1e308, 0, 1e308}, {"#000000ff", "#808080ff", "#ffffffff"}},
  };
  for (const Case& c : cases) {
    ScatterFixture fixture(std::vector<double>(c.values.size(), 1),
                           std::vector<double>(c.values.size(), 1));
    fixture.number("n", c.values);
    const auto commands = fixture.markers(mapping(
        std::string(R"("color":{"field":"n","colorMapping-scatter":{"type":"contiguous",)") +
        R"("minValue":")" + c.minValue + R"(","maxValue":")" + c.maxValue + R"("}})"));
    ASSERT_EQ(commands.size(), 1u);
    std::vector<std::string> fills;
    for (const Color color : commands[0].fills) fills.push_back(hex(color));
    EXPECT_EQ(fills, c.fills) << c.minValue << " to " << c.maxValue;
    EXPECT_EQ(commands[0].sizes, std::vector<float>{12.0f});
    EXPECT_EQ(commands[0].positions.size(), c.values.size());
  }
}

TEST(ResolveScatterLayerTest, ContiguousSizeScalesTheColumnRangeUnclamped) {
  struct Case {
    const char* sizeMapping;
    std::vector<double> values;
    std::vector<float> sizes;
  };
  const Case cases[] = {
      {"{}", {5, 1, 3}, {12, 3, 7.5f}},
      {"{}", {4, 4, 4}, {3, 3, 3}},
      {R"({"type":" Contiguous ","minValue":2,"maxValue":-2})", {0, 10, 5}, {2, -2, 0}},
      // Formed in double and rounded once: in float arithmetic these would be 0.39999998 and
      // 0.29999998.
      {R"({"minValue":0.1,"maxValue":0.7})", {0, 3, 1.5, 1}, {0.1f, 0.7f, 0.4f, 0.3f}},
      {"{}", {-1e308, 0, 1e308}, {3, 7.5f, 12}},
  };
  for (const Case& c : cases) {
    ScatterFixture fixture(std::vector<double>(c.values.size(), 1),
                           std::vector<double>(c.values.size(), 1));
    fixture.number("s", c.values);
    const auto commands = fixture.markers(
        mapping(R"("size":{"field":"s","sizeMapping-scatter":)" + std::string(c.sizeMapping) +
                "}"));
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].sizes, c.sizes) << c.sizeMapping;
    EXPECT_EQ(commands[0].fills.size(), 1u);
  }
}

TEST(ResolveScatterLayerTest, SizeAndShapeBinsCombineWithColourIntoGroupKeys) {
  ScatterFixture fixture({1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1, 1});
  fixture.text("c", {"a", "a", "b", "a", "a", "b"});
  fixture.number("s", {1, 2, 1, 1, 2, 1});
  fixture.text("l", {"p", "p", "p", "q", "p", "p"});
  const auto commands = fixture.markers(mapping(
      R"("color":{"field":"c","colorMapping-scatter":{"categories":["a","b"],
          "values":["#000001","#000002"]}},
        "size":{"field":"s","sizeMapping-scatter":{"type":"BINS","categories":["1","2"],
          "values":[4,8,99]}},
        "label":{"field":"l","labelMapping-scatter":{"categories":["p","q"],
          "values":["square"," DIAMOND ","bogus"]}})"));
  EXPECT_EQ(describeAll(commands),
            (std::vector<std::string>{"square [#000001ff] [4] #1f3f7fff/0 n=1",
                                      "square [#000001ff] [8] #1f3f7fff/0 n=2",
                                      "square [#000002ff] [4] #1f3f7fff/0 n=2",
                                      "diamond [#000001ff] [4] #1f3f7fff/0 n=1"}));
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[1].positions, points({{20, 90}, {50, 90}}));
  EXPECT_EQ(commands[2].positions, points({{30, 90}, {60, 90}}));
}

TEST(ResolveScatterLayerTest, ShapeOrSizeBinsAloneKeepTheStyleFill) {
  ScatterFixture fixture({1, 2, 3}, {1, 1, 1});
  fixture.text("l", {"q", "p", "q"});
  fixture.number("s", {2, 1, 2});
  const auto shaped = fixture.markers(
      R"("style":{"fillColor":"#abcdef"},)" +
      mapping(R"("label":{"field":"l","labelMapping-scatter":{"categories":["p","q"],
                 "values":["triangle","circle"]}})"));
  EXPECT_EQ(describeAll(shaped),
            (std::vector<std::string>{"circle [#abcdefff] [12] #1f3f7fff/0 n=2",
                                      "triangle [#abcdefff] [12] #1f3f7fff/0 n=1"}));

  const auto sized = fixture.markers(mapping(
      R"("size":{"field":"s","sizeMapping-scatter":{"type":"bins","categories":["1","2"],
          "values":[4,8]}})"));
  EXPECT_EQ(describeAll(sized),
            (std::vector<std::string>{"circle [#3366ccff] [8] #1f3f7fff/0 n=2",
                                      "circle [#3366ccff] [4] #1f3f7fff/0 n=1"}));
}

TEST(ResolveScatterLayerTest, ContiguousColourWithBinsGivesOneFillPerPointInEachGroup) {
  ScatterFixture fixture({1, 2, 3}, {1, 1, 1});
  fixture.number("n", {0, 10, 5});
  fixture.number("s", {1, 2, 1});
  const auto commands = fixture.markers(mapping(
      R"("color":{"field":"n","colorMapping-scatter":{"type":"contiguous","minValue":"#000000",
          "maxValue":"#ffffff"}},
        "size":{"field":"s","sizeMapping-scatter":{"type":"bins","categories":["1","2"],
          "values":[4,8]}})"));
  EXPECT_EQ(describeAll(commands),
            (std::vector<std::string>{
                "circle [#000000ff #808080ff] [4] #1f3f7fff/0 n=2",
                "circle [#ffffffff] [8] #1f3f7fff/0 n=1"}));
}

TEST(ResolveScatterLayerTest, MappingTypesAreTrimmedAndCaseFolded) {
  // Bins give one command per colour; contiguous one command with a fill per row.
  const std::string bins = "circle [#ff0000ff] [12] #1f3f7fff/0 n=1|"
                           "circle [#0000ffff] [12] #1f3f7fff/0 n=1|";
  const std::string ramp = "circle [#000000ff #ffffffff] [12] #1f3f7fff/0 n=2|";
  struct Case {
    const char* type;      // as a JSON string body
    std::string expected;  // the commands joined by '|', or the message
  };
  const Case cases[] = {
      {"", bins},
      {"bins", bins},
      {R"( BiNs\t)", bins},
      {"contiguous", ramp},
      {R"( Contiguous \n)", ramp},
      {"linear",
       "resolvePlotIR: unsupported scatter color mapping type 'linear' at "
       "'panels[0].layers[0].mapping.color.colorMapping-scatter.type'"},
      {"contiguous-ish",
       "resolvePlotIR: unsupported scatter color mapping type 'contiguous-ish' at "
       "'panels[0].layers[0].mapping.color.colorMapping-scatter.type'"},
      {"b ins",
       "resolvePlotIR: unsupported scatter color mapping type 'b ins' at "
       "'panels[0].layers[0].mapping.color.colorMapping-scatter.type'"},
  };
  ScatterFixture fixture({1, 2}, {1, 2});
  fixture.number("n", {0, 10});
  for (const Case& c : cases) {
    const std::string layer = mapping(
        R"("color":{"field":"n","colorMapping-scatter":{"type":")" + std::string(c.type) +
        R"(","categories":["0","10"],"values":["#ff0000","#0000ff"],"minValue":"#000000",
            "maxValue":"#ffffff"}})");
    std::string actual;
    try {
      for (const MarkersCommand& command : fixture.markers(layer)) {
        actual += describe(command) + "|";
      }
    } catch (const std::runtime_error& error) {
      actual = error.what();
    }
    EXPECT_EQ(actual, c.expected) << "type '" << c.type << "'";
  }

  // The size channel reads its type the same way, under its own path.
  ScatterFixture sized({1}, {1});
  sized.number("s", {1});
  EXPECT_EQ(describeAll(sized.markers(
                mapping(R"("size":{"field":"s","sizeMapping-scatter":{"type":" CONTIGUOUS"}})"))),
            (std::vector<std::string>{"circle [#3366ccff] [3] #1f3f7fff/0 n=1"}));
  EXPECT_THROW_MSG(
      sized.markers(mapping(R"("size":{"field":"s","sizeMapping-scatter":{"type":"Ramp"}})")),
      std::runtime_error,
      "resolvePlotIR: unsupported scatter size mapping type 'Ramp' at "
      "'panels[0].layers[0].mapping.size.sizeMapping-scatter.type'");
}

TEST(ResolveScatterLayerTest, MeanPointIsTheLastCommandAndIsNotJittered) {
  const ScatterFixture fixture({1, 3}, {1, 5});
  const auto commands = fixture.markers(
      R"("stats":{"showMeanPoint":true},"config":{"jitterX":10,"jitterY":10},)" + mapping());
  EXPECT_EQ(describeAll(commands),
            (std::vector<std::string>{"circle [#3366ccff] [12] #1f3f7fff/0 n=2",
                                      "diamond [#ff6633ff] [10] #aa3311ff/1 n=1"}));
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1].positions, points({{20, 70}}));

  // Styled, on an inverted x axis, after grouped commands.
  ScatterFixture grouped({1, 3}, {1, 5});
  grouped.text("c", {"b", "a"});
  const auto styled = grouped.markers(
      R"("stats":{"showMeanPoint":true,"meanPointShape":"SQUARE","meanPointColor":"#01020304",
                  "meanPointStrokeColor":"#050607","meanPointStrokeWidth":-3,
                  "meanPointSize":-4},)" +
          mapping(R"("color":{"field":"c","colorMapping-scatter":{"categories":["a","b"],
                     "values":["#ff0000","#00ff00"]}})"),
      R"("xAxis":{"invert":true})");
  EXPECT_EQ(describeAll(styled),
            (std::vector<std::string>{"circle [#00ff00ff] [12] #1f3f7fff/0 n=1",
                                      "circle [#ff0000ff] [12] #1f3f7fff/0 n=1",
                                      "square [#01020304] [-4] #050607ff/-3 n=1"}));
  ASSERT_EQ(styled.size(), 3u);
  EXPECT_EQ(styled[2].positions, points({{80, 70}}));
}

TEST(ResolveScatterLayerTest, MeanPointTextsAreOnlyReadWhenItIsShown) {
  const ScatterFixture fixture({1}, {1});
  const std::string texts =
      R"("meanPointShape":"star","meanPointColor":"red","meanPointStrokeColor":"blue")";
  EXPECT_EQ(fixture.markers(R"("stats":{)" + texts + "}," + mapping()).size(), 1u);

  struct Case {
    const char* stats;
    const char* message;
  };
  const Case cases[] = {
      {R"("meanPointShape":"star","meanPointColor":"red","meanPointStrokeColor":"blue")",
       "resolvePlotIR: unsupported marker shape 'star' at "
       "'panels[0].layers[0].stats.meanPointShape'"},
      {R"("meanPointColor":"red","meanPointStrokeColor":"blue")",
       "resolvePlotIR: 'panels[0].layers[0].stats.meanPointStrokeColor' color must start with '#'"},
      {R"("meanPointColor":"red")",
       "resolvePlotIR: 'panels[0].layers[0].stats.meanPointColor' color must start with '#'"},
  };
  for (const Case& c : cases) {
    EXPECT_THROW_MSG(fixture.markers(std::string(R"("stats":{"showMeanPoint":true,)") + c.stats +
                                     "}," + mapping()),
                     std::runtime_error, c.message);
  }
}

// Each case has its first fault followed by later ones; the message names the first in the
// order the layer is read: x and y, style, colour, size, label, then the mean point.
TEST(ResolveScatterLayerTest, FirstFaultInReadingOrderIsReported) {
  struct Case {
    const char* layerKeys;  // after "dataset"; "MAP" stands for the x/y mapping
    const char* message;
  };
  const Case cases[] = {
      {R"("mapping":{"x":{"field":"t"},"y":{"field":"y"}},"style":{"markerShape":"star"})",
       "resolvePlotIR: scatter x/y fields must be numeric at 'panels[0].layers[0]'"},
      {R"("mapping":{"x":{"field":"x"},"y":{"field":"c"}},"style":{"markerShape":"star"})",
       "resolvePlotIR: scatter x/y fields must be numeric at 'panels[0].layers[0]'"},
      {R"("style":{"markerShape":"star","fillColor":"bad"},MAP)",
       "resolvePlotIR: unsupported marker shape 'star' at 'panels[0].layers[0].style.markerShape'"},
      {R"("style":{"fillColor":"bad","strokeColor":"bad"},MAP)",
       "resolvePlotIR: 'panels[0].layers[0].style.fillColor' color must start with '#'"},
      {R"("style":{"strokeColor":"#12","markerSize":-1},MAP)",
       "resolvePlotIR: 'panels[0].layers[0].style.strokeColor' color must be '#RRGGBB' or "
       "'#RRGGBBAA' (got '#12')"},
      // The marker size is checked before any mapping is looked at.
      {R"("style":{"markerSize":-1},"mapping":{"x":{"field":"x"},"y":{"field":"y"},
          "color":{"field":"c","colorMapping-scatter":{"type":"linear"}}})",
       "resolvePlotIR: scatter marker size must be non-negative at "
       "'panels[0].layers[0].style.markerSize'"},
      // The style fill is parsed even when a colour mapping supplies every fill.
      {R"("style":{"fillColor":"#12345"},"mapping":{"x":{"field":"x"},"y":{"field":"y"},
          "color":{"field":"c","colorMapping-scatter":{"categories":["a","b"],
          "values":["#000000","#ffffff"]}}})",
       "resolvePlotIR: 'panels[0].layers[0].style.fillColor' color must be '#RRGGBB' or "
       "'#RRGGBBAA' (got '#12345')"},
      {R"("mapping":{"x":{"field":"x"},"y":{"field":"y"},
          "color":{"field":"c","colorMapping-scatter":{"type":"linear"}},
          "size":{"field":"s","sizeMapping-scatter":{"type":"ramp"}}})",
       "resolvePlotIR: unsupported scatter color mapping type 'linear' at "
       "'panels[0].layers[0].mapping.color.colorMapping-scatter.type'"},
      {R"("mapping":{"x":{"field":"x"},"y":{"field":"y"},
          "color":{"field":"c","colorMapping-scatter":{"categories":["a","b"],
          "values":["#000000"]}},
          "size":{"field":"s","sizeMapping-scatter":{"type":"ramp"}}})",
       "resolvePlotIR: color bins categories exceed values at "
       "'panels[0].layers[0].mapping.color.colorMapping-scatter'"},
      // The default colour mapping is bins without categories.
      {R"("mapping":{"x":{"field":"x"},"y":{"field":"y"},"color":{"field":"c"}})",
       "resolvePlotIR: bin mapping categories cannot be empty at "
       "'panels[0].layers[0].mapping.color.colorMapping-scatter'"},
      // Rows are matched before the colour texts are parsed.
      {R"("mapping":{"x":{"field":"x"},"y":{"field":"y"},
          "color":{"field":"c","colorMapping-scatter":{"categories":["a"],"values":["bad"]}}})",
       "resolvePlotIR: value 'b' at row 1 does not match any string bin category at "
       "'panels[0].layers[0].mapping.color.colorMapping-scatter'"},
      {R"("mapping":{"x":{"field":"x"},"y":{"field":"y"},
          "color":{"field":"c","colorMapping-scatter":{"categories":["a","b"],
          "values":["#000000","red","bad"]}},
          "size":{"field":"s","sizeMapping-scatter":{"type":"ramp"}}})",
       "resolvePlotIR: 'panels[0].layers[0].mapping.color.colorMapping-scatter.values[1]' color "
       "must start with '#'"},
      {R"("mapping":{"x":{"field":"x"},"y":{"field":"y"},
          "color":{"field":"c","colorMapping-scatter":{"type":"contiguous","minValue":"bad"}}})",
       "resolvePlotIR: contiguous color mapping requires numeric data at "
       "'panels[0].layers[0].mapping.color.field'"},
      {R"("mapping":{"x":{"field":"x"},"y":{"field":"y"},
          "color":{"field":"n","colorMapping-scatter":{"type":"contiguous","minValue":"bad",
          "maxValue":"bad"}}})",
       "resolvePlotIR: 'panels[0].layers[0].mapping.color.colorMapping-scatter.minValue' color "
       "must start with '#'"},
      {R"("mapping":{"x":{"field":"x"},"y":{"field":"y"},
          "color":{"field":"n","colorMapping-scatter":{"type":"contiguous","maxValue":"#1"}}})",
       "resolvePlotIR: 'panels[0].layers[0].mapping.color.colorMapping-scatter.maxValue' color "
       "must be '#RRGGBB' or '#RRGGBBAA' (got '#1')"},
      {R"("mapping":{"x":{"field":"x"},"y":{"field":"y"},
          "size":{"field":"s","sizeMapping-scatter":{"type":"ramp"}},"label":{"field":"l"}})",
       "resolvePlotIR: unsupported scatter size mapping type 'ramp' at "
       "'panels[0].layers[0].mapping.size.sizeMapping-scatter.type'"},
      {R"("mapping":{"x":{"field":"x"},"y":{"field":"y"},
          "size":{"field":"s","sizeMapping-scatter":{"type":"bins","categories":["1","2"],
          "values":[1]}},"label":{"field":"l"}})",
       "resolvePlotIR: size bins categories exceed values at "
       "'panels[0].layers[0].mapping.size.sizeMapping-scatter'"},
      {R"("mapping":{"x":{"field":"x"},"y":{"field":"y"},
          "size":{"field":"s","sizeMapping-scatter":{"type":"bins"}}})",
       "resolvePlotIR: bin mapping categories cannot be empty at "
       "'panels[0].layers[0].mapping.size.sizeMapping-scatter'"},
      {R"("mapping":{"x":{"field":"x"},"y":{"field":"y"},
          "size":{"field":"s","sizeMapping-scatter":{"type":"bins","categories":["1","x"],
          "values":[1,2]}}})",
       "resolvePlotIR: invalid numeric bin category 'x' at "
       "'panels[0].layers[0].mapping.size.sizeMapping-scatter.categories[1]'"},
      {R"("mapping":{"x":{"field":"x"},"y":{"field":"y"},"size":{"field":"c"},
          "label":{"field":"l"}})",
       "resolvePlotIR: contiguous size mapping requires numeric data at "
       "'panels[0].layers[0].mapping.size.field'"},
      {R"("mapping":{"x":{"field":"x"},"y":{"field":"y"},
          "label":{"field":"l","labelMapping-scatter":{"categories":["a","b"],
          "values":["circle"]}}},"stats":{"showMeanPoint":true,"meanPointShape":"bad"})",
       "resolvePlotIR: label bins categories exceed values at "
       "'panels[0].layers[0].mapping.label.labelMapping-scatter'"},
      {R"("mapping":{"x":{"field":"x"},"y":{"field":"y"},"label":{"field":"l"}})",
       "resolvePlotIR: bin mapping categories cannot be empty at "
       "'panels[0].layers[0].mapping.label.labelMapping-scatter'"},
      {R"("mapping":{"x":{"field":"x"},"y":{"field":"y"},
          "label":{"field":"l","labelMapping-scatter":{"categories":["a","b"],
          "values":["circle","star"]}}},"stats":{"showMeanPoint":true,"meanPointShape":"bad"})",
       "resolvePlotIR: unsupported marker shape 'star' at "
       "'panels[0].layers[0].mapping.label.labelMapping-scatter.values[1]'"},
      {R"("stats":{"showMeanPoint":true,"meanPointShape":"bad"},MAP)",
       "resolvePlotIR: unsupported marker shape 'bad' at "
       "'panels[0].layers[0].stats.meanPointShape'"},
  };
  ScatterFixture fixture({1, 2}, {3, 4});
  fixture.text("c", {"a", "b"});
  fixture.text("l", {"a", "b"});
  fixture.text("t", {"p", "q"});
  fixture.number("n", {0, 1});
  fixture.number("s", {1, 2});
  for (const Case& c : cases) {
    std::string keys = c.layerKeys;
    const std::size_t at = keys.find("MAP");
    if (at != std::string::npos) keys.replace(at, 3, mapping());
    EXPECT_THROW_MSG(fixture.markers(keys), std::runtime_error, c.message);
  }
}

// Faults that binding never lets through, shown on records made by hand.
struct HandMade {
  std::vector<double> xs{1, 2};
  std::vector<double> ys{3, 4};
  std::vector<double> three{1, 2, 3};
  std::vector<double> bad{1, std::numeric_limits<double>::quiet_NaN()};
  std::vector<std::string> words{"a", "b"};
  std::vector<std::string> word{"a"};
  std::vector<BoundDataset> datasets;
  LayerSpec layer;
  BoundLayer bound;
  ScatterBinding binding;

  HandMade() {
    // Columns: 0 x, 1 y, 2 three values, 3 a NaN, 4 two strings, 5 one string.
    datasets.push_back(BoundDataset{2,
                                    {number(xs), number(ys), number(three), number(bad),
                                     text(words), text(word)}});
    layer.scatter.mapping.colorMapping.categories = {"a", "b"};
    layer.scatter.mapping.colorMapping.values = {"#000000", "#ffffff"};
    layer.scatter.mapping.sizeMapping.categories = {"a", "b"};
    layer.scatter.mapping.sizeMapping.values = {1, 2};
    layer.scatter.mapping.labelMapping.categories = {"a", "b"};
    layer.scatter.mapping.labelMapping.values = {"circle", "square"};
    binding.x = 0;
    binding.y = 1;
    bound.opacity = 0.5f;
  }
  static DataView text(const std::vector<std::string>& values) {
    return testing::columnView(values, DataCategory::String);
  }
  static DataView number(const std::vector<double>& values) {
    return testing::columnView(values, DataCategory::Number);
  }
  LayerOutput resolve(const ColumnFacts* facts = nullptr) const {
    const AxisSpec axis;
    return resolveScatterLayer(layer, 3, 7, bound, binding, datasets, AxisDomain{0, 10},
                               AxisDomain{0, 10}, RectF{0, 0, 100, 100}, axis, axis, facts);
  }
};

TEST(ResolveScatterLayerTest, HandedOverIndicesAndColumnsAreChecked) {
  struct Case {
    const char* what;
    void (*change)(HandMade&);
    const char* message;
  };
  const Case cases[] = {
      {"dataset", [](HandMade& h) { h.binding.dataset = 1; },
       "resolvePlotIR: scatter dataset index out of range at panels[3].layers[7]"},
      {"x index", [](HandMade& h) { h.binding.x = 6; },
       "resolvePlotIR: scatter x/y field index out of range at panels[3].layers[7]"},
      {"y index before a string x", [](HandMade& h) { h.binding.x = 4; h.binding.y = 6; },
       "resolvePlotIR: scatter x/y field index out of range at panels[3].layers[7]"},
      {"string x", [](HandMade& h) { h.binding.x = 4; },
       "resolvePlotIR: scatter x/y fields must be numeric at 'panels[3].layers[7]'"},
      {"non-finite y", [](HandMade& h) { h.binding.y = 3; },
       "resolvePlotIR: non-finite numeric value at 'panels[3].layers[7].mapping.y.field'"},
      {"long x", [](HandMade& h) { h.binding.x = 2; },
       "resolvePlotIR: scatter x/y field size mismatch at 'panels[3].layers[7]'"},
      {"long y", [](HandMade& h) { h.binding.y = 2; },
       "resolvePlotIR: scatter x/y field size mismatch at 'panels[3].layers[7]'"},
      {"colour index", [](HandMade& h) { h.binding.color = 6; },
       "resolvePlotIR: scatter color field index out of range at 'panels[3].layers[7]'"},
      {"size index", [](HandMade& h) { h.binding.size = 6; },
       "resolvePlotIR: scatter size field index out of range at 'panels[3].layers[7]'"},
      {"label index", [](HandMade& h) { h.binding.label = 6; },
       "resolvePlotIR: scatter label field index out of range at 'panels[3].layers[7]'"},
      {"long contiguous colour",
       [](HandMade& h) {
         h.binding.color = 2;
         h.layer.scatter.mapping.colorMapping.type = "contiguous";
       },
       "resolvePlotIR: contiguous color field size mismatch at 'panels[3].layers[7]'"},
      {"non-finite contiguous colour",
       [](HandMade& h) {
         h.binding.color = 3;
         h.layer.scatter.mapping.colorMapping.type = "contiguous";
       },
       "resolvePlotIR: non-finite numeric value at 'panels[3].layers[7].mapping.color.field'"},
      {"long contiguous size",
       [](HandMade& h) {
         h.binding.size = 2;
         h.layer.scatter.mapping.sizeMapping.type = "contiguous";
       },
       "resolvePlotIR: contiguous size field size mismatch at 'panels[3].layers[7]'"},
      // Short bin columns would leave rows without a bin.
      {"short colour bins", [](HandMade& h) { h.binding.color = 5; },
       "resolvePlotIR: scatter color field size mismatch at 'panels[3].layers[7]'"},
      {"short size bins",
       [](HandMade& h) {
         h.binding.size = 5;
         h.layer.scatter.mapping.sizeMapping.type = "bins";
       },
       "resolvePlotIR: scatter size field size mismatch at 'panels[3].layers[7]'"},
      {"short label bins", [](HandMade& h) { h.binding.label = 5; },
       "resolvePlotIR: scatter label field size mismatch at 'panels[3].layers[7]'"},
  };
  for (const Case& c : cases) {
    HandMade handMade;
    c.change(handMade);
    SCOPED_TRACE(c.what);
    EXPECT_THROW_MSG(handMade.resolve(), std::runtime_error, c.message);
  }

  // The same records without a change resolve, with the indices naming nothing but messages.
  const LayerOutput output = HandMade().resolve();
  EXPECT_EQ(output.opacity, 0.5f);
  ASSERT_EQ(std::get<0>(output.output).size(), 1u);
  EXPECT_EQ(std::get<0>(output.output)[0].positions, points({{10, 70}, {20, 60}}));

  // And with all three bin columns of full length.
  HandMade mapped;
  mapped.binding.color = 4;
  mapped.binding.size = 4;
  mapped.binding.label = 4;
  mapped.layer.scatter.mapping.sizeMapping.type = "bins";
  EXPECT_EQ(describeAll(std::get<0>(mapped.resolve().output)),
            (std::vector<std::string>{"circle [#000000ff] [1] #1f3f7fff/0 n=1",
                                      "square [#ffffffff] [2] #1f3f7fff/0 n=1"}));
}

TEST(ResolveScatterLayerTest, DatasetWithoutRowsGivesNoMarkersAndReadsNothingElse) {
  HandMade handMade;
  handMade.datasets[0].rowCount = 0;
  handMade.binding.x = 9;
  handMade.binding.color = 9;
  handMade.layer.scatter.style.fillColor = "bad";
  handMade.layer.scatter.stats.showMeanPoint = true;
  const LayerOutput output = handMade.resolve();
  EXPECT_EQ(output.opacity, 0.5f);
  ASSERT_EQ(output.output.index(), 0u);
  EXPECT_TRUE(std::get<0>(output.output).empty());
}

// The layer resolved by the plain rules, as the oracle of the fast passes: the columns copied into
// vectors, every row placed by the formula, every mapping evaluated row by row with std::round,
// and the rows grouped through an ordered map. Only sound layers; of the faults, only those of
// the x and y columns, which the comparisons below provoke.
std::vector<MarkersCommand> plainScatter(const LayerSpec& layer, const ScatterBinding& binding,
                                         const BoundDataset& dataset, const AxisDomain& xDomain,
                                         const AxisDomain& yDomain, const RectF& plot,
                                         const AxisSpec& xAxis, const AxisSpec& yAxis) {
  const std::string path = "panels[3].layers[7]";
  const ScatterLayerSpec& scatter = layer.scatter;
  const std::vector<double> xs = collectNumericValues(dataset.columns[binding.x],
                                                      path + ".mapping.x.field");
  const std::vector<double> ys = collectNumericValues(dataset.columns[binding.y],
                                                      path + ".mapping.y.field");
  const std::size_t rows = dataset.rowCount;
  if (xs.size() != rows || ys.size() != rows) {
    throw std::runtime_error("resolvePlotIR: scatter x/y field size mismatch at '" + path + "'");
  }
  const MarkerShape styleShape = parseMarkerShape(scatter.style.markerShape, "s");
  const Color styleFill = parseColor(scatter.style.fillColor, "f");
  const Color styleStroke = parseColor(scatter.style.strokeColor, "k");

  // A contiguous column's place of each row in its range, 0 for a column of equal values.
  const auto fractions = [&](std::uint32_t column) {
    const std::vector<double> values =
        collectNumericValues(dataset.columns[column], "contiguous column");
    double min = 0;
    double max = 0;
    numericRange(dataset.columns[column], min, max, "contiguous column");
    std::vector<double> result;
    for (const double v : values) {
      const double range = max - min;
      result.push_back(range == 0 ? 0.0
                       : std::isinf(range) ? (v * 0.5 - min * 0.5) / (max * 0.5 - min * 0.5)
                                           : (v - min) / range);
    }
    return result;
  };
  const auto mode = [](const std::string& type) {
    const std::string token = normalizeToken(type);
    return token.empty() || token == "bins" ? 1 : 2;
  };

  // Per row: the three bins (-1 where not by bins), and the colour and size where contiguous.
  std::vector<std::int32_t> colorBin(rows, -1), sizeBin(rows, -1), shapeBin(rows, -1);
  std::vector<Color> rowColor;
  std::vector<float> rowSize;
  const int colorMode = binding.color ? mode(scatter.mapping.colorMapping.type) : 0;
  const int sizeMode = binding.size ? mode(scatter.mapping.sizeMapping.type) : 0;
  if (colorMode == 1) {
    colorBin = mapBinCategories(dataset.columns[*binding.color],
                                scatter.mapping.colorMapping.categories, "c");
  } else if (colorMode == 2) {
    const Color c0 = parseColor(scatter.mapping.colorMapping.minValue, "min");
    const Color c1 = parseColor(scatter.mapping.colorMapping.maxValue, "max");
    for (const double f : fractions(*binding.color)) {
      const double t = std::clamp(f, 0.0, 1.0);
      const auto channel = [t](std::uint8_t a, std::uint8_t b) {
        const double value = std::round(t * (static_cast<double>(b) - static_cast<double>(a)) +
                                        static_cast<double>(a));
        return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
      };
      rowColor.push_back(Color::fromChannels(channel(c0.r(), c1.r()), channel(c0.g(), c1.g()),
                                             channel(c0.b(), c1.b()), channel(c0.a(), c1.a())));
    }
  }
  if (sizeMode == 1) {
    sizeBin = mapBinCategories(dataset.columns[*binding.size],
                               scatter.mapping.sizeMapping.categories, "s");
  } else if (sizeMode == 2) {
    const double lo = scatter.mapping.sizeMapping.minValue;
    const double hi = scatter.mapping.sizeMapping.maxValue;
    for (const double f : fractions(*binding.size)) {
      rowSize.push_back(static_cast<float>(f * (hi - lo) + lo));
    }
  }
  if (binding.label) {
    shapeBin = mapBinCategories(dataset.columns[*binding.label],
                                scatter.mapping.labelMapping.categories, "l");
  }

  // A row adds its jitter offset, 0 where there is no jitter; the mean point adds none at all
  // (which tells apart a -0 pixel from a +0 one).
  const auto place = [&](double v, bool isX, std::optional<float> jitter) {
    const AxisDomain& domain = isX ? xDomain : yDomain;
    double t = domain.hi == domain.lo ? 0.5 : (v - domain.lo) / (domain.hi - domain.lo);
    // Larger y values lie higher on the image, unless the y axis is inverted.
    const bool flip = isX ? xAxis.invert : !yAxis.invert;
    if (flip) t = 1 - t;
    const double size = isX ? plot.width : plot.height;
    const float offset = static_cast<float>(t * size);
    const float pixel = offset + (isX ? plot.x : plot.y);
    return jitter ? pixel + *jitter : pixel;
  };

  std::vector<MarkersCommand> commands;
  std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::size_t> commandOf;
  const bool grouped = colorMode == 1 || sizeMode == 1 || binding.label;
  double sumX = 0;
  double sumY = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    const auto row = static_cast<std::uint32_t>(i);
    const PointF position{
        place(xs[i], true, scatterJitterOffset(row, kJitterSeedX, scatter.config.jitterX)),
        place(ys[i], false, scatterJitterOffset(row, kJitterSeedY, scatter.config.jitterY))};
    sumX += xs[i];
    sumY += ys[i];
    const auto key = grouped ? std::make_tuple(colorBin[i], sizeBin[i], shapeBin[i])
                             : std::make_tuple(-1, -1, -1);
    auto [entry, opened] = commandOf.try_emplace(key, commands.size());
    if (opened) {
      MarkersCommand command;
      const std::vector<std::string>& shapes = scatter.mapping.labelMapping.values;
      command.shape = shapeBin[i] >= 0
                          ? parseMarkerShape(shapes[static_cast<std::size_t>(shapeBin[i])], "v")
                          : styleShape;
      command.stroke = styleStroke;
      command.strokeWidth = scatter.style.strokeWidth;
      command.fills.clear();
      if (colorBin[i] >= 0) {
        command.fills.push_back(parseColor(
            scatter.mapping.colorMapping.values[static_cast<std::size_t>(colorBin[i])], "v"));
      } else if (colorMode != 2) {
        command.fills.push_back(styleFill);
      }
      command.sizes.clear();
      if (sizeBin[i] >= 0) {
        command.sizes.push_back(
            scatter.mapping.sizeMapping.values[static_cast<std::size_t>(sizeBin[i])]);
      } else if (sizeMode != 2) {
        command.sizes.push_back(scatter.style.markerSize);
      }
      commands.push_back(command);
    }
    MarkersCommand& command = commands[entry->second];
    command.positions.push_back(position);
    if (colorMode == 2) command.fills.push_back(rowColor[i]);
    if (sizeMode == 2) command.sizes.push_back(rowSize[i]);
  }
  if (scatter.stats.showMeanPoint) {
    MarkersCommand mean;
    mean.shape = parseMarkerShape(scatter.stats.meanPointShape, "m");
    mean.stroke = parseColor(scatter.stats.meanPointStrokeColor, "m");
    mean.fills = {parseColor(scatter.stats.meanPointColor, "m")};
    mean.positions = {PointF{place(sumX / static_cast<double>(rows), true, std::nullopt),
                             place(sumY / static_cast<double>(rows), false, std::nullopt)}};
    mean.strokeWidth = scatter.stats.meanPointStrokeWidth;
    mean.sizes = {scatter.stats.meanPointSize};
    commands.push_back(mean);
  }
  return commands;
}


std::vector<std::uint32_t> rgbaOf(const std::vector<Color>& colors) {
  std::vector<std::uint32_t> values;
  for (const Color c : colors) values.push_back(c.rgba);
  return values;
}

// The fast layer equals the plain one in every bit, or both fail with the same text.
void expectPlainMarkers(const LayerSpec& layer, const ScatterBinding& binding,
                        const std::vector<BoundDataset>& datasets, const AxisDomain& xDomain,
                        const AxisDomain& yDomain, const RectF& plot, const AxisSpec& xAxis,
                        const AxisSpec& yAxis) {
  BoundLayer bound;
  bound.binding = binding;
  std::vector<MarkersCommand> plain;
  try {
    plain = plainScatter(layer, binding, datasets[0], xDomain, yDomain, plot, xAxis, yAxis);
  } catch (const std::runtime_error& error) {
    EXPECT_THROW_MSG(resolveScatterLayer(layer, 3, 7, bound, binding, datasets, xDomain, yDomain,
                                         plot, xAxis, yAxis),
                     std::runtime_error, error.what());
    return;
  }
  // Also when the axis domains have found both columns finite already, so that placing the rows
  // tests nothing.
  ColumnFacts facts;
  facts.recordRange(datasets[0].columns[binding.x], ColumnRange{});
  facts.recordRange(datasets[0].columns[binding.y], ColumnRange{});
  const ColumnFacts* const choices[] = {nullptr, &facts};
  for (const ColumnFacts* known : choices) {
    SCOPED_TRACE(known == nullptr ? "without column facts" : "with both columns known");
    const LayerOutput output = resolveScatterLayer(layer, 3, 7, bound, binding, datasets, xDomain,
                                                   yDomain, plot, xAxis, yAxis, known);
    const std::vector<MarkersCommand>& fast = std::get<0>(output.output);
    ASSERT_EQ(fast.size(), plain.size());
    for (std::size_t c = 0; c < fast.size(); ++c) {
      SCOPED_TRACE("command " + std::to_string(c));
      EXPECT_EQ(fast[c].shape, plain[c].shape);
      EXPECT_EQ(bitsOf(fast[c].positions), bitsOf(plain[c].positions));
      EXPECT_EQ(rgbaOf(fast[c].fills), rgbaOf(plain[c].fills));
      EXPECT_EQ(bitsOf(fast[c].sizes), bitsOf(plain[c].sizes));
      EXPECT_EQ(fast[c].stroke, plain[c].stroke);
      EXPECT_EQ(fast[c].strokeWidth, plain[c].strokeWidth);
    }
  }
}

// Random layers: columns of several element types and shapes, random domains, inverted axes,
// jitter, every mode of every channel, and the mean point.
TEST(ResolveScatterLayerTest, FastPassesGiveThePlainMarkers) {
  std::mt19937_64 random(0x5ca77e4);
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const auto unit = [&] { return static_cast<double>(random() >> 11) * 0x1p-53; };
  for (int round = 0; round < 600; ++round) {
    const std::size_t pick = below(10);
    const std::size_t edges[] = {511, 512, 513, 1024, 1025};
    const std::size_t rows = pick < 3 ? pick + 1 : pick < 5 ? edges[below(5)] : 1 + below(1500);
    // Values: spread, few distinct ones (exact halves on the colour ramps), huge, tiny, or the
    // two zeros.
    const std::size_t shape = below(5);
    const auto value = [&] {
      if (shape == 1) return static_cast<double>(static_cast<int>(below(5)) - 2);
      if (shape == 2) return (unit() - 0.5) * 2 * 1.7e308;
      if (shape == 3) return (unit() - 0.5) * 1e-300;
      if (shape == 4) return below(2) == 0 ? -0.0 : 0.0;
      return (unit() - 0.5) * 200;
    };
    std::vector<double> x(rows), y(rows), c(rows), s(rows);
    for (std::size_t i = 0; i < rows; ++i) {
      x[i] = value();
      y[i] = value();
      c[i] = value();
      s[i] = static_cast<double>(below(3));
    }
    // Now and then a value that is not finite at a random row of x, of y, or of both.
    const double faults[] = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    if (below(5) == 0) x[below(rows)] = faults[below(3)];
    if (below(5) == 0) y[below(rows)] = faults[below(3)];
    std::vector<float> xf;
    for (const double v : x) xf.push_back(static_cast<float>(v));
    std::vector<int> yi;
    for (const double v : y) yi.push_back(std::isnan(v) ? 0 : static_cast<int>(std::clamp(v, -1e9, 1e9)));
    std::vector<std::string> words(rows);
    for (std::string& w : words) w = std::string(1, static_cast<char>('a' + below(3)));
    std::unique_ptr<bool[]> flags(new bool[rows]);
    for (std::size_t i = 0; i < rows; ++i) flags[i] = below(2) == 0;

    const auto number = [](const auto& values) {
      return testing::columnView(values, DataCategory::Number);
    };
    std::vector<BoundDataset> datasets{BoundDataset{
        static_cast<std::uint32_t>(rows),
        {number(x), number(y), number(c), number(s), HandMade::text(words),
         testing::columnView(std::span<const bool>(flags.get(), rows), DataCategory::Boolean),
         number(xf),
         number(yi)}}};
    // Columns: 0 x, 1 y, 2 c, 3 s (0, 1, 2), 4 words, 5 flags, 6 x as float, 7 y as int.
    ScatterBinding binding;
    binding.x = below(4) == 0 ? 6 : 0;
    binding.y = below(4) == 0 ? 7 : 1;
    LayerSpec layer;
    ScatterLayerSpec& scatter = layer.scatter;
    switch (below(5)) {
      case 1:
        binding.color = 4;
        scatter.mapping.colorMapping.categories = {"a", "b", "c"};
        scatter.mapping.colorMapping.values = {"#ff0000", "#00ff0080", "#0000ff", "bad"};
        break;
      case 2:
        binding.color = 3;
        scatter.mapping.colorMapping.type = " Bins ";
        scatter.mapping.colorMapping.categories = {"2", "0-1"};
        scatter.mapping.colorMapping.values = {"#123456", "#654321"};
        break;
      case 3:
        binding.color = below(2) == 0 ? 2 : 3;
        scatter.mapping.colorMapping.type = "contiguous";
        scatter.mapping.colorMapping.minValue = below(2) == 0 ? "#000000" : "#ff10a0c0";
        scatter.mapping.colorMapping.maxValue = below(2) == 0 ? "#ffffff" : "#03fe7d11";
        break;
      case 4:
        binding.color = 5;
        scatter.mapping.colorMapping.categories = {"true", "0"};
        scatter.mapping.colorMapping.values = {"#111111", "#222222"};
        break;
      default:
        break;
    }
    switch (below(3)) {
      case 1:
        binding.size = below(2) == 0 ? 2 : 0;  // contiguous, the default type
        scatter.mapping.sizeMapping.minValue = below(2) == 0 ? 3.0f : 20.0f;
        scatter.mapping.sizeMapping.maxValue = 12.5f;
        break;
      case 2:
        binding.size = 3;
        scatter.mapping.sizeMapping.type = "bins";
        scatter.mapping.sizeMapping.categories = {"0", "1", "2"};
        scatter.mapping.sizeMapping.values = {4, 8, 16};
        break;
      default:
        break;
    }
    if (below(3) == 0) {
      binding.label = 4;
      scatter.mapping.labelMapping.categories = {"c", "b", "a"};
      scatter.mapping.labelMapping.values = {"square", "triangle", "diamond"};
    }
    scatter.config.jitterX = below(2) == 0 ? 0.0f : 7.5f;
    scatter.config.jitterY = below(2) == 0 ? 0.0f : -3.0f;
    scatter.stats.showMeanPoint = below(2) == 0;
    AxisSpec xAxis;
    AxisSpec yAxis;
    xAxis.invert = below(2) == 0;
    yAxis.invert = below(2) == 0;
    // Domains with equal ends, spans of every scale, and a plot whose origin is -0.
    const double lo = (unit() - 0.5) * 100;
    const double spans[] = {0, unit() * 300, unit() * 1e-12, 1e300, unit() * 2e-300};
    const AxisDomain xDomain{lo, lo + spans[below(5)]};
    const AxisDomain yDomain{-lo, -lo + spans[below(5)]};
    const RectF plot{below(4) == 0 ? -0.0f : static_cast<float>(below(50)), 12.5f, 640.25f, 480};
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(rows) + " rows");
    expectPlainMarkers(layer, binding, datasets, xDomain, yDomain, plot, xAxis, yAxis);
  }
}

// One channel binned by many categories, some repeated and some that no row holds, the rows in a
// random order or in runs; colour, size or shape, with the other channels contiguous or unmapped.
TEST(ResolveScatterLayerTest, OneBinnedChannelOfManyCategoriesGroupsAsThePlainRows) {
  std::mt19937_64 random(0xb175);
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const char* const shapes[] = {"circle", "square", "triangle", "diamond"};
  for (int round = 0; round < 150; ++round) {
    const std::size_t categoryCount = 1 + below(below(2) == 0 ? 6 : 90);
    std::vector<std::string> categories;
    for (std::size_t k = 0; k < categoryCount; ++k) {
      categories.push_back(below(8) == 0 && k > 0 ? categories[below(k)]
                                                  : "group " + std::to_string(below(200)));
    }
    const std::size_t rows = 1 + below(3000);
    // Rows hold only some of the categories; in runs of equal texts or each drawn afresh.
    const std::size_t held = 1 + below(categoryCount);
    const bool runs = below(3) == 0;
    std::vector<std::string> words(rows);
    std::vector<double> x(rows), y(rows), v(rows);
    for (std::size_t i = 0; i < rows; ++i) {
      words[i] = runs && i > 0 && below(20) != 0 ? words[i - 1] : categories[below(held)];
      x[i] = static_cast<double>(below(1000)) - 500;
      y[i] = static_cast<double>(below(1000)) * 0.25;
      v[i] = static_cast<double>(below(7));
    }
    std::vector<BoundDataset> datasets{BoundDataset{
        static_cast<std::uint32_t>(rows),
        {testing::columnView(x, DataCategory::Number), testing::columnView(y, DataCategory::Number),
         testing::columnView(v, DataCategory::Number), HandMade::text(words)}}};
    ScatterBinding binding;
    binding.x = 0;
    binding.y = 1;
    LayerSpec layer;
    ScatterLayerSpec& scatter = layer.scatter;
    const std::size_t binned = below(3);
    const bool otherContiguous = below(2) == 0;
    if (binned == 0) {
      binding.color = 3;
      scatter.mapping.colorMapping.categories = categories;
      for (std::size_t k = 0; k < categoryCount; ++k) {
        const std::string digit(1, "0123456789abcdef"[k % 16]);
        scatter.mapping.colorMapping.values.push_back("#" + digit + "0a0" +
                                                      std::to_string(k % 10) + "0");
      }
      if (otherContiguous) binding.size = 2;
    } else {
      if (binned == 1) {
        binding.size = 3;
        scatter.mapping.sizeMapping.type = "bins";
        scatter.mapping.sizeMapping.categories = categories;
        for (std::size_t k = 0; k < categoryCount; ++k) {
          scatter.mapping.sizeMapping.values.push_back(static_cast<float>(k) + 0.5f);
        }
      } else {
        binding.label = 3;
        scatter.mapping.labelMapping.categories = categories;
        for (std::size_t k = 0; k < categoryCount; ++k) {
          scatter.mapping.labelMapping.values.push_back(shapes[k % std::size(shapes)]);
        }
      }
      if (otherContiguous) {
        binding.color = 2;
        scatter.mapping.colorMapping.type = "contiguous";
        scatter.mapping.colorMapping.minValue = "#102030";
        scatter.mapping.colorMapping.maxValue = "#f0e0d0";
      }
    }
    scatter.stats.showMeanPoint = below(2) == 0;
    const AxisDomain xDomain{-500, 500};
    const AxisDomain yDomain{0, 250};
    const RectF plot{10, 20, 300, 200};
    SCOPED_TRACE("round " + std::to_string(round));
    expectPlainMarkers(layer, binding, datasets, xDomain, yDomain, plot, AxisSpec{}, AxisSpec{});
  }
}

// The colour ramp on many columns and ends: random ends of every channel, values that put a
// channel exactly on a half (the middle of a column whose ends differ by an odd amount) and next to
// it, columns of equal values, of -0 and 0, of a range wider than the largest double, and of many
// blocks; against the plain ramp, which rounds with std::round and clamps both ways.
TEST(ResolveScatterLayerTest, ContiguousColourRampGivesThePlainColours) {
  std::mt19937_64 random(0xc0105);
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const auto unit = [&] { return static_cast<double>(random() >> 11) * 0x1p-53; };
  const char* digits = "0123456789abcdef";
  const auto colour = [&] {
    std::string text = "#";
    for (int k = 0; k < 8; ++k) text += digits[below(16)];
    return text;
  };
  for (int round = 0; round < 300; ++round) {
    const std::size_t rows = below(4) == 0 ? 1 + below(3) : 1 + below(2000);
    const std::size_t kind = below(5);
    std::vector<double> x(rows), y(rows), c(rows);
    for (std::size_t i = 0; i < rows; ++i) {
      x[i] = static_cast<double>(i);
      y[i] = static_cast<double>(i % 7);
      switch (kind) {
        case 0:  // a multiple of 1/510 of the range, the halves of odd channel differences
          c[i] = static_cast<double>(below(511)) / 510.0;
          break;
        case 1:
          c[i] = below(2) == 0 ? -0.0 : 0.0;
          break;
        case 2:
          c[i] = (unit() - 0.5) * 2 * 1.7e308;
          break;
        case 3: {
          const double half = 0.5;
          c[i] = below(3) == 0 ? half : std::nextafter(half, below(2) == 0 ? 0.0 : 1.0);
          break;
        }
        default:
          c[i] = (unit() - 0.5) * 1000;
      }
    }
    // The column's ends, so that the middle is exactly a half of the range.
    if (kind == 3 && rows > 2) {
      c[0] = 0;
      c[1] = 1;
    }
    std::vector<BoundDataset> datasets{BoundDataset{
        static_cast<std::uint32_t>(rows),
        {testing::columnView(x, DataCategory::Number), testing::columnView(y, DataCategory::Number),
         testing::columnView(c, DataCategory::Number)}}};
    ScatterBinding binding;
    binding.x = 0;
    binding.y = 1;
    binding.color = 2;
    LayerSpec layer;
    ColorMappingSpec& mapping = layer.scatter.mapping.colorMapping;
    mapping.type = "contiguous";
    mapping.minValue = colour();
    mapping.maxValue = below(4) == 0 ? mapping.minValue : colour();
    SCOPED_TRACE("round " + std::to_string(round) + ", " + mapping.minValue + " to " +
                 mapping.maxValue);
    expectPlainMarkers(layer, binding, datasets, AxisDomain{0, 2000}, AxisDomain{0, 7},
                       RectF{0, 0, 800, 600}, AxisSpec{}, AxisSpec{});
  }
}

// A value that is not finite in x or y, in any block: the x column's fault is reported before the
// y column's wherever the two lie, and both before any fault of the style.
TEST(ResolveScatterLayerTest, NonFiniteRowsAnywhereGiveTheFirstColumnsFault) {
  const std::size_t rows = 2 * NumericColumnReader::kBlockRows + 5;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::size_t xAt;  // rows means none
    std::size_t yAt;
    const char* field;
  };
  const std::size_t block = NumericColumnReader::kBlockRows;
  const Case cases[] = {
      {0, rows, "x"},          {rows - 1, rows, "x"},  {rows, 0, "y"},
      {rows, rows - 1, "y"},   {rows - 1, 0, "x"},     {block + 1, block, "x"},
      {block, block + 1, "x"}, {rows, block, "y"},
  };
  for (const Case& c : cases) {
    for (const double bad : {nan, inf, -inf}) {
      HandMade handMade;
      std::vector<double> x(rows, 1.0), y(rows, 2.0);
      if (c.xAt < rows) x[c.xAt] = bad;
      if (c.yAt < rows) y[c.yAt] = bad;
      handMade.datasets[0] = BoundDataset{static_cast<std::uint32_t>(rows),
                                          {HandMade::number(x), HandMade::number(y)}};
      handMade.layer.scatter.style.fillColor = "bad";
      SCOPED_TRACE(std::to_string(c.xAt) + " " + std::to_string(c.yAt));
      const std::string fault = std::string("resolvePlotIR: non-finite numeric value at "
                                            "'panels[3].layers[7].mapping.") +
                                c.field + ".field'";
      EXPECT_THROW_MSG(handMade.resolve(), std::runtime_error, fault);
      // A column found finite by another stage does not excuse the other one.
      ColumnFacts facts;
      if (c.xAt == rows) facts.recordRange(handMade.datasets[0].columns[0], ColumnRange{});
      if (c.yAt == rows) facts.recordRange(handMade.datasets[0].columns[1], ColumnRange{});
      EXPECT_THROW_MSG(handMade.resolve(&facts), std::runtime_error, fault);
    }
  }
  // A short column is a size mismatch, but only once both columns are known to be finite.
  const std::vector<double> one{1};
  HandMade shortX;
  shortX.datasets[0].columns[5] = HandMade::number(one);
  shortX.binding.x = 5;
  EXPECT_THROW_MSG(shortX.resolve(), std::runtime_error,
                   "resolvePlotIR: scatter x/y field size mismatch at 'panels[3].layers[7]'");
  HandMade shortAndBad;
  shortAndBad.datasets[0].columns[5] = HandMade::number(one);
  shortAndBad.binding.x = 5;
  shortAndBad.binding.y = 3;  // holds a NaN
  EXPECT_THROW_MSG(
      shortAndBad.resolve(), std::runtime_error,
      "resolvePlotIR: non-finite numeric value at 'panels[3].layers[7].mapping.y.field'");
}

}  // namespace
}  // namespace quorvane
