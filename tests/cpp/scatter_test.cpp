/*
 * Tests of resolveScatterLayer, which turns a scatter layer and its bound columns into markers
 * commands, one per group of rows plus an optional mean point. The fixture tests compile a layer
 * from template text over hand-attached columns, then check commands, pixel positions and which
 * fault message is thrown first. HandMade builds the bound records directly, reaching faults the
 * binding stage never produces. A seeded random test compares every bit of the fast result against
 * plainScatter, and a last test places non-finite values on both sides of NumericColumnReader
 * block edges.
 */
#include "resolve/scatter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "scatter_fixtures.h"
#include "test_support.h"

namespace quorvane {
namespace {

using testing::ScatterFixture;
using testing::columnView;
using testing::describeAll;
using testing::expectPlainMarkers;
using testing::mapping;
using testing::points;

// With only x and y mapped, every row goes into one command in the default style, and the layer's
// opacity is passed through.
TEST(ResolveScatterLayerTest, UnmappedLayerIsOneCommandWithTheDefaultStyle) {
  const ScatterFixture fixture({0, 2.5, 10}, {0, 5, 10});
  const LayerOutput output = fixture.resolve(R"("opacity":1.5,)" + mapping());
  // 1.5 lies outside 0..1, so the equality shows the value is not clamped.
  EXPECT_EQ(output.opacity, 1.5f);  // copied, not clamped
  ASSERT_EQ(output.output.index(), 0u);
  const std::vector<MarkersCommand>& commands = std::get<0>(output.output);
  EXPECT_EQ(describeAll(commands),
            (std::vector<std::string>{"circle [#3366ccff] [12] #1f3f7fff/0 n=3"}));
  // The domains are 0..10 over 100 px. x 2.5 gives t 0.25, so 25 px. y 5 gives t 0.5, flipped
  // because y is not inverted, so 50. y 0 flips to t 1, so 100, the bottom.
  EXPECT_EQ(commands[0].positions, points({{0, 100}, {25, 50}, {100, 0}}));
}

// The mean point is an extra command after the row commands, in its own default style.
TEST(ResolveScatterLayerTest, MeanPointIsTheLastCommandAndIsNotJittered) {
  // Means are x (1+3)/2 = 2 and y (1+5)/2 = 3.
  const ScatterFixture fixture({1, 3}, {1, 5});
  const auto commands = fixture.markers(
      R"("stats":{"showMeanPoint":true},"config":{"jitterX":10,"jitterY":10},)" + mapping());
  EXPECT_EQ(describeAll(commands),
            (std::vector<std::string>{"circle [#3366ccff] [12] #1f3f7fff/0 n=2",
                                      "diamond [#ff6633ff] [10] #aa3311ff/1 n=1"}));
  ASSERT_EQ(commands.size(), 2u);
  // x 2 gives 20 px. y 3 gives t 0.3, flipped to 0.7, so 70 px. The jitter of 10 on both axes
  // moves neither.
  EXPECT_EQ(commands[1].positions, points({{20, 70}}));

  // Styled, on an inverted x axis, after grouped commands.
  ScatterFixture grouped({1, 3}, {1, 5});
  // Row 0 holds "b" and row 1 holds "a", so each row gets its own colour bin. Commands come in the
  // order their first row appears, so "b"'s green comes first.
  grouped.text("c", {"b", "a"});
  // The uppercase "SQUARE" is accepted, and the six-digit stroke gains alpha ff. The negative
  // stroke width and size are copied unchecked, although a negative style marker size is rejected
  // elsewhere.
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
  // Inverting x turns t 0.2 into 0.8, so 80. y stays at 70.
  EXPECT_EQ(styled[2].positions, points({{80, 70}}));
}

// Bad mean point texts are never parsed while showMeanPoint is off. When it is on, the first bad
// one is reported.
TEST(ResolveScatterLayerTest, MeanPointTextsAreOnlyReadWhenItIsShown) {
  const ScatterFixture fixture({1}, {1});
  const std::string texts =
      R"("meanPointShape":"star","meanPointColor":"red","meanPointStrokeColor":"blue")";
  // Without showMeanPoint the three bad texts still give just the one row command.
  EXPECT_EQ(fixture.markers(R"("stats":{)" + texts + "}," + mapping()).size(), 1u);

  struct Case {
    const char* stats;
    const char* message;
  };
  // Each case drops the fault reported before it. This shows the order: shape first, then stroke
  // colour, then fill colour.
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
  // A layer that breaks several rules, with the message expected for the earliest one.
  struct Case {
    const char* layerKeys;  // after "dataset"; "MAP" stands for the x/y mapping
    const char* message;
  };
  // The first two cases bind x or y to a string column. The numeric check fires before the bad
  // marker shape in the style.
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
  // Two rows throughout. c and l hold "a" and "b", so a category list of only "a" fails at row 1.
  // t holds strings for the x case. n and s are numeric, for the contiguous and bins cases.
  ScatterFixture fixture({1, 2}, {3, 4});
  fixture.text("c", {"a", "b"});
  fixture.text("l", {"a", "b"});
  fixture.text("t", {"p", "q"});
  fixture.number("n", {0, 1});
  fixture.number("s", {1, 2});
  for (const Case& c : cases) {
    // "MAP" is replaced by the standard x/y mapping. Cases that write their own mapping leave it
    // out.
    std::string keys = c.layerKeys;
    const std::size_t at = keys.find("MAP");
    if (at != std::string::npos) keys.replace(at, 3, mapping());
    EXPECT_THROW_MSG(fixture.markers(keys), std::runtime_error, c.message);
  }
}

// Faults that binding never lets through, shown on records made by hand.
struct HandMade {
  // xs and ys have as many values as the dataset's rowCount of 2.
  std::vector<double> xs{1, 2};
  std::vector<double> ys{3, 4};
  // One more value than rowCount, which triggers the size mismatch faults.
  std::vector<double> three{1, 2, 3};
  // A NaN in row 1, which triggers the non-finite faults.
  std::vector<double> bad{1, std::numeric_limits<double>::quiet_NaN()};
  std::vector<std::string> words{"a", "b"};
  // One value fewer than rowCount, which is the short bin column case.
  std::vector<std::string> word{"a"};
  std::vector<BoundDataset> datasets;
  // Category lists and values are already filled in for every channel. They only matter once a
  // test binds that channel's optional index.
  LayerSpec layer;
  BoundLayer bound;
  // Only x and y are bound. color, size and label stay empty until a test sets them.
  ScatterBinding binding;

  // Dataset 0 has rowCount 2 and six columns, numbered in the comment below. Indices 6 and above
  // name no column.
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
    // A value easy to spot, so the tests can show opacity is copied from the bound layer.
    bound.opacity = 0.5f;
  }
  static DataView text(const std::vector<std::string>& values) {
    return columnView(values, DataCategory::String);
  }
  static DataView number(const std::vector<double>& values) {
    return columnView(values, DataCategory::Number);
  }
  // Panel 3 and layer 7 are passed only so they appear in messages as panels[3].layers[7]. The
  // domains and plot match ScatterFixture, and both axes use the default spec.
  LayerOutput resolve(const ColumnFacts& facts = ColumnFacts{}) const {
    const AxisSpec axis;
    return resolveScatterLayer(layer, 3, 7, bound, binding, datasets, AxisDomain{0, 10},
                               AxisDomain{0, 10}, RectF{0, 0, 100, 100}, axis, axis, facts);
  }
};

// Each case breaks one thing the binding stage would have guaranteed, on a fresh HandMade, and
// expects its message.
TEST(ResolveScatterLayerTest, HandedOverIndicesAndColumnsAreChecked) {
  struct Case {
    const char* what;
    void (*change)(HandMade&);
    const char* message;
  };
  // "y index before a string x" puts x on a string column and y out of range, yet the index fault
  // is reported. So every index is checked before the numeric check.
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
         // Column 2 has three values against rowCount 2. A contiguous colour reads its values, so
         // the length is checked.
         h.binding.color = 2;
         h.layer.scatter.mapping.colorMapping.type = "contiguous";
       },
       "resolvePlotIR: contiguous color field size mismatch at 'panels[3].layers[7]'"},
      {"non-finite contiguous colour",
       [](HandMade& h) {
         // Column 3 holds a NaN, and a contiguous colour needs finite values.
         h.binding.color = 3;
         h.layer.scatter.mapping.colorMapping.type = "contiguous";
       },
       "resolvePlotIR: non-finite numeric value at 'panels[3].layers[7].mapping.color.field'"},
      {"long contiguous size",
       [](HandMade& h) {
         // The size type is set explicitly for both size cases. The colour and label cases rely on
         // their defaults.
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
  // A new HandMade for each case keeps one case's change from reaching the next.
  for (const Case& c : cases) {
    HandMade handMade;
    c.change(handMade);
    SCOPED_TRACE(c.what);
    EXPECT_THROW_MSG(handMade.resolve(), std::runtime_error, c.message);
  }

  // The same records without a change resolve, with the indices naming nothing but messages.
  const LayerOutput output = HandMade().resolve();
  // Opacity comes from the BoundLayer, not from the LayerSpec.
  EXPECT_EQ(output.opacity, 0.5f);
  ASSERT_EQ(std::get<0>(output.output).size(), 1u);
  // x 1 and 2 give 10 and 20 px. y 3 and 4 flip 0.3 and 0.4 into 70 and 60.
  EXPECT_EQ(std::get<0>(output.output)[0].positions, points({{10, 70}, {20, 60}}));

  // And with all three bin columns of full length.
  HandMade mapped;
  // All three channels read the words column "a", "b". Row 0 takes bin 0 of each channel (black,
  // size 1, circle) and row 1 takes bin 1 (white, 2, square), giving two one-row commands.
  mapped.binding.color = 4;
  mapped.binding.size = 4;
  mapped.binding.label = 4;
  mapped.layer.scatter.mapping.sizeMapping.type = "bins";
  EXPECT_EQ(describeAll(std::get<0>(mapped.resolve().output)),
            (std::vector<std::string>{"circle [#000000ff] [1] #1f3f7fff/0 n=1",
                                      "square [#ffffffff] [2] #1f3f7fff/0 n=1"}));
}

// With rowCount 0, nothing else is read. The out-of-range indices, the bad fill and the mean point
// are all skipped, and the result is an empty command list that still carries the opacity.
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

// Random layers: columns of several element types and shapes, random domains, inverted axes,
// jitter, every mode of every channel, and the mean point.
TEST(ResolveScatterLayerTest, FastPassesGiveThePlainMarkers) {
  // A fixed seed makes every round reproducible, so a SCOPED_TRACE round number can be rerun.
  std::mt19937_64 random(0x5ca77e4);
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  // The top 53 bits times 2^-53 give a double evenly spread over [0, 1).
  const auto unit = [&] { return static_cast<double>(random() >> 11) * 0x1p-53; };
  for (int round = 0; round < 600; ++round) {
    const std::size_t pick = below(10);
    const std::size_t edges[] = {511, 512, 513, 1024, 1025};
    // pick 0 to 2 gives 1 to 3 rows. pick 3 or 4 gives a count on either side of 512 or 1024.
    // Anything else gives 1 to 1500 rows.
    const std::size_t rows = pick < 3 ? pick + 1 : pick < 5 ? edges[below(5)] : 1 + below(1500);
    // Values: spread, few distinct ones (exact halves on the colour ramps), huge, tiny, or the
    // two zeros.
    const std::size_t shape = below(5);
    const auto value = [&] {
      // Integers from -2 to 2. The few distinct values put a contiguous colour's fractions on
      // exact halves, where rounding a channel is most delicate.
      if (shape == 1) return static_cast<double>(static_cast<int>(below(5)) - 2);
      // Values near ±1.7e308, whose difference can overflow to infinity. This exercises the
      // oracle's halved-range branch.
      if (shape == 2) return (unit() - 0.5) * 2 * 1.7e308;
      if (shape == 3) return (unit() - 0.5) * 1e-300;
      // Signed zeros compare equal but differ in bits, and the comparison is bit for bit.
      if (shape == 4) return below(2) == 0 ? -0.0 : 0.0;
      return (unit() - 0.5) * 200;
    };
    std::vector<double> x(rows), y(rows), c(rows), s(rows);
    for (std::size_t i = 0; i < rows; ++i) {
      x[i] = value();
      y[i] = value();
      c[i] = value();
      // s holds only 0, 1 and 2, matching the numeric bin categories used below.
      s[i] = static_cast<double>(below(3));
    }
    // Now and then a value that is not finite at a random row of x, of y, or of both.
    const double faults[] = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    // In about one round in five, x gets a NaN or infinity at a random row. y is handled the same
    // way independently.
    if (below(5) == 0) x[below(rows)] = faults[below(3)];
    if (below(5) == 0) y[below(rows)] = faults[below(3)];
    std::vector<float> xf;
    for (const double v : x) xf.push_back(static_cast<float>(v));
    std::vector<int> yi;
    // For the int copy, NaN becomes 0 and the value is clamped to ±1e9 before the cast. Column 7
    // is therefore always finite, even when y is not.
    for (const double v : y) {
      yi.push_back(std::isnan(v) ? 0 : static_cast<int>(std::clamp(v, -1e9, 1e9)));
    }
    std::vector<std::string> words(rows);
    for (std::string& w : words) w = std::string(1, static_cast<char>('a' + below(3)));
    // A boolean column kept in a plain array and viewed through a std::span.
    std::unique_ptr<bool[]> flags(new bool[rows]);
    for (std::size_t i = 0; i < rows; ++i) flags[i] = below(2) == 0;

    const auto number = [](const auto& values) {
      return testing::columnView(values, DataCategory::Number);
    };
    std::vector<BoundDataset> datasets{BoundDataset{
        static_cast<std::uint32_t>(rows),
        {number(x), number(y), number(c), number(s), columnView(words, DataCategory::String),
         testing::columnView(std::span<const bool>(flags.get(), rows), DataCategory::Boolean),
         number(xf),
         number(yi)}}};
    // Columns: 0 x, 1 y, 2 c, 3 s (0, 1, 2), 4 words, 5 flags, 6 x as float, 7 y as int.
    ScatterBinding binding;
    // In one round in four, x reads the float copy and y reads the int copy.
    binding.x = below(4) == 0 ? 6 : 0;
    binding.y = below(4) == 0 ? 7 : 1;
    LayerSpec layer;
    ScatterLayerSpec& scatter = layer.scatter;
    // Case 0 leaves colour unmapped. The other cases bind string bins, numeric bins, a contiguous
    // ramp, or boolean bins.
    switch (below(5)) {
      case 1:
        binding.color = 4;
        scatter.mapping.colorMapping.categories = {"a", "b", "c"};
        // The fourth value "bad" has no category, so the oracle never parses it. The fast pass
        // must not reject it either.
        scatter.mapping.colorMapping.values = {"#ff0000", "#00ff0080", "#0000ff", "bad"};
        break;
      case 2:
        binding.color = 3;
        // The type has spaces and a capital letter. normalizeToken must still recognise it as
        // bins.
        scatter.mapping.colorMapping.type = " Bins ";
        scatter.mapping.colorMapping.categories = {"2", "0-1"};
        scatter.mapping.colorMapping.values = {"#123456", "#654321"};
        break;
      case 3:
        binding.color = below(2) == 0 ? 2 : 3;
        scatter.mapping.colorMapping.type = "contiguous";
        // The ramp ends differ in every channel, alpha included. Sometimes the channels fall from
        // min to max.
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
        // A minimum of 20 above the maximum of 12.5 makes sizes shrink as the value grows.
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
    // The label channel reads the same letters as the string colour bins but in reverse order, so
    // groups are keyed by several channels at once.
    if (below(3) == 0) {
      binding.label = 4;
      scatter.mapping.labelMapping.categories = {"c", "b", "a"};
      scatter.mapping.labelMapping.values = {"square", "triangle", "diamond"};
    }
    scatter.config.jitterX = below(2) == 0 ? 0.0f : 7.5f;
    // A negative y jitter checks that the offset's sign is kept.
    scatter.config.jitterY = below(2) == 0 ? 0.0f : -3.0f;
    scatter.stats.showMeanPoint = below(2) == 0;
    AxisSpec xAxis;
    AxisSpec yAxis;
    xAxis.invert = below(2) == 0;
    yAxis.invert = below(2) == 0;
    // Domains with equal ends, spans of every scale, and a plot whose origin is -0. A span far
    // below the spacing of doubles at its low end would vanish into it (50 + 2e-300 is 50): the
    // tiniest spans start from a low end of their own scale.
    const double lo = (unit() - 0.5) * 100;
    // Span 0 places every value at t 0.5. Span 1e300 and the tiny spans stress the fraction.
    const double spans[] = {0, unit() * 300, unit() * 1e-12, 1e300, unit() * 2e-300};
    const auto domain = [&](double low) {
      const std::size_t k = below(std::size(spans));
      // A low end of up to 50 becomes at most 5e-297. Doubles there are about 1e-312 apart, far
      // below the span of up to 2e-300, so the high end stays distinct.
      const double from = k == 4 ? low * 1e-298 : low;
      return AxisDomain{from, from + spans[k]};
    };
    const AxisDomain xDomain = domain(lo);
    const AxisDomain yDomain = domain(-lo);
    // Sometimes a -0 origin and sometimes a whole one. A fractional width tests the rounding to
    // float.
    const RectF plot{below(4) == 0 ? -0.0f : static_cast<float>(below(50)), 12.5f, 640.25f, 480};
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(rows) + " rows");
    expectPlainMarkers(layer, binding, datasets, xDomain, yDomain, plot, xAxis, yAxis);
  }
}

// A value that is not finite in x or y, in any block: the x column's fault is reported before the
// y column's wherever the two lie, and both before any fault of the style.
TEST(ResolveScatterLayerTest, NonFiniteRowsAnywhereGiveTheFirstColumnsFault) {
  // Two full blocks plus 5 rows, so faults can sit in a full block or in the short final one.
  const std::size_t rows = 2 * NumericColumnReader::kBlockRows + 5;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::size_t xAt;  // rows means none
    std::size_t yAt;
    const char* field;
  };
  const std::size_t block = NumericColumnReader::kBlockRows;
  // Each case puts x's fault after y's, before it, or at the same block edge. {rows - 1, 0}, for
  // example, has y failing at row 0, yet x is still named.
  const Case cases[] = {
      {0, rows, "x"},          {rows - 1, rows, "x"},  {rows, 0, "y"},
      {rows, rows - 1, "y"},   {rows - 1, 0, "x"},     {block + 1, block, "x"},
      {block, block + 1, "x"}, {rows, block, "y"},
  };
  for (const Case& c : cases) {
    for (const double bad : {nan, inf, -inf}) {
      HandMade handMade;
      // Every non-faulty value is finite and the rows match, so a bad value is the only column
      // fault.
      std::vector<double> x(rows, 1.0), y(rows, 2.0);
      if (c.xAt < rows) x[c.xAt] = bad;
      if (c.yAt < rows) y[c.yAt] = bad;
      handMade.datasets[0] = BoundDataset{static_cast<std::uint32_t>(rows),
                                          {HandMade::number(x), HandMade::number(y)}};
      // The style fill is bad too, and the column fault must still win.
      handMade.layer.scatter.style.fillColor = "bad";
      SCOPED_TRACE(std::to_string(c.xAt) + " " + std::to_string(c.yAt));
      const std::string fault = std::string("resolvePlotIR: non-finite numeric value at "
                                            "'panels[3].layers[7].mapping.") +
                                c.field + ".field'";
      EXPECT_THROW_MSG(handMade.resolve(), std::runtime_error, fault);
      // A column found finite by another stage does not excuse the other one.
      ColumnFacts facts;
      // Only the column with no bad value is marked known. The bad column is still scanned and
      // reported.
      if (c.xAt == rows) facts.recordRange(handMade.datasets[0].columns[0], ColumnRange{});
      if (c.yAt == rows) facts.recordRange(handMade.datasets[0].columns[1], ColumnRange{});
      EXPECT_THROW_MSG(handMade.resolve(facts), std::runtime_error, fault);
    }
  }
  // A short column is a size mismatch, but only once both columns are known to be finite.
  const std::vector<double> one{1};
  HandMade shortX;
  // Column 5 becomes a numeric column of one value against rowCount 2.
  shortX.datasets[0].columns[5] = HandMade::number(one);
  shortX.binding.x = 5;
  EXPECT_THROW_MSG(shortX.resolve(), std::runtime_error,
                   "resolvePlotIR: scatter x/y field size mismatch at 'panels[3].layers[7]'");
  HandMade shortAndBad;
  shortAndBad.datasets[0].columns[5] = HandMade::number(one);
  shortAndBad.binding.x = 5;
  // A short x with a NaN in y reports the NaN, so lengths are compared only after both columns
  // pass the finiteness check.
  shortAndBad.binding.y = 3;  // holds a NaN
  EXPECT_THROW_MSG(
      shortAndBad.resolve(), std::runtime_error,
      "resolvePlotIR: non-finite numeric value at 'panels[3].layers[7].mapping.y.field'");
}

}  // namespace
}  // namespace quorvane
