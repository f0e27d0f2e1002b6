#include "resolve/scatter_channels.h"

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "scatter_fixtures.h"
#include "test_support.h"

namespace quorvane {
namespace {

using testing::ScatterFixture;
using testing::describe;
using testing::describeAll;
using testing::expectPlainMarkers;
using testing::hex;
using testing::mapping;

TEST(ScatterChannelsTest, StyleIsParsedAndPassedOn) {
  const ScatterFixture fixture({1}, {1});
  // A marker size of 0 is allowed; a negative stroke width is not checked.
  const auto commands = fixture.markers(
      R"("style":{"markerShape":" Triangle ","fillColor":"#010203","strokeColor":"#04050607",
                  "strokeWidth":-2,"markerSize":0},)" +
      mapping());
  EXPECT_EQ(describeAll(commands),
            (std::vector<std::string>{"triangle [#010203ff] [0] #04050607/-2 n=1"}));
}

TEST(ScatterChannelsTest, ColourBinsReadOnlyAsManyValuesAsCategories) {
  ScatterFixture fixture({1, 2}, {1, 2});
  fixture.text("c", {"a", "b"});
  const auto commands = fixture.markers(mapping(
      R"("color":{"field":"c","colorMapping-scatter":{"type":"","categories":["a","b"],
          "values":["#ff0000","#00ff0080","not a colour"]}})"));
  EXPECT_EQ(describeAll(commands),
            (std::vector<std::string>{"circle [#ff0000ff] [12] #1f3f7fff/0 n=1",
                                      "circle [#00ff0080] [12] #1f3f7fff/0 n=1"}));
}

TEST(ScatterChannelsTest, ContiguousColourRampsEveryChannelWithHalvesRoundedUp) {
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

TEST(ScatterChannelsTest, ContiguousSizeScalesTheColumnRangeUnclamped) {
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

TEST(ScatterChannelsTest, MappingTypesAreTrimmedAndCaseFolded) {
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

// The colour ramp on many columns and ends: random ends of every channel, values that put a
// channel exactly on a half (the middle of a column whose ends differ by an odd amount) and next to
// it, columns of equal values, of -0 and 0, of a range wider than the largest double, and of many
// blocks; against the plain ramp, which rounds with std::round and clamps both ways.
TEST(ScatterChannelsTest, ContiguousColourRampGivesThePlainColours) {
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
    // The column's ends, so that the multiples of 1/510 are those of the range and the middle is
    // exactly a half of it.
    if ((kind == 0 || kind == 3) && rows > 2) {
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

}  // namespace
}  // namespace quorvane
