/*
 * Checks how scatter rows become marker commands, one per distinct key of colour, size and shape
 * bins, opened in the order each key first appears. Fixed fixtures check group order, the style's
 * fill and size where a channel is unmapped, and one fill or size per point where a channel is
 * contiguous. `plainGroups` rebuilds the commands row by row through an ordered map, and two
 * seeded random tests compare the real grouping against plain rows. One builds real columns and
 * mappings; the other builds `ScatterChannels` by hand and compares `markerCommands` with
 * `plainGroups`.
 */
#include "resolve/marker_groups.h"

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "scatter_fixtures.h"
#include "test_support.h"

namespace quorvane {
namespace {

using testing::ScatterFixture;
using testing::describeAll;
using testing::expectPlainMarkers;
using testing::expectSameCommands;
using testing::mapping;
using testing::points;

// Rows read b, a, b, c, so the "b" group (green) opens first and takes rows 0 and 2, then red for
// "a", then blue for "c". The category list's own order does not matter.
TEST(MarkerGroupsTest, ColourBinsGroupRowsInTheOrderTheirBinsFirstAppear) {
  ScatterFixture fixture({1, 2, 3, 4}, {0, 0, 0, 0});
  fixture.text("c", {"b", "a", "b", "c"});
  fixture.number("s", {0, 10, 5, 10});
  const std::string color =
      R"("color":{"field":"c","colorMapping-scatter":{"categories":["a","b","c"],
          "values":["#ff0000","#00ff00","#0000ff"]}})";
  // Size is unmapped here, so every group carries the one style size 12 and the style stroke with
  // width 0.
  const auto commands = fixture.markers(mapping(color));
  EXPECT_EQ(describeAll(commands),
            (std::vector<std::string>{"circle [#00ff00ff] [12] #1f3f7fff/0 n=2",
                                      "circle [#ff0000ff] [12] #1f3f7fff/0 n=1",
                                      "circle [#0000ffff] [12] #1f3f7fff/0 n=1"}));
  ASSERT_EQ(commands.size(), 3u);
  // The positions show x 1..4 landing at 10..40 and y 0 at 100 in this fixture's plot.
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

// Keys trace as (a,1,p) square 4, (a,2,p) square 8, (b,1,p) square 4, then (a,1,q) diamond. Rows 4
// and 5 repeat the keys of rows 1 and 2, so four commands hold six rows.
TEST(MarkerGroupsTest, SizeAndShapeBinsCombineWithColourIntoGroupKeys) {
  ScatterFixture fixture({1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1, 1});
  fixture.text("c", {"a", "a", "b", "a", "a", "b"});
  fixture.number("s", {1, 2, 1, 1, 2, 1});
  fixture.text("l", {"p", "p", "p", "q", "p", "p"});
  // " DIAMOND " in spaces and capitals still gives a diamond. The third values (99, "bogus") have
  // no category.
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
  // Rows 1 and 4 (x 2 and 5) share the key (a,2,p); y 1 maps to 90.
  EXPECT_EQ(commands[1].positions, points({{20, 90}, {50, 90}}));
  EXPECT_EQ(commands[2].positions, points({{30, 90}, {60, 90}}));
}

TEST(MarkerGroupsTest, ShapeOrSizeBinsAloneKeepTheStyleFill) {
  ScatterFixture fixture({1, 2, 3}, {1, 1, 1});
  fixture.text("l", {"q", "p", "q"});
  fixture.number("s", {2, 1, 2});
  // With only shapes binned, every group keeps the style's fill #abcdef. "q" (circle) appears
  // first and holds rows 0 and 2.
  const auto shaped = fixture.markers(
      R"("style":{"fillColor":"#abcdef"},)" +
      mapping(R"("label":{"field":"l","labelMapping-scatter":{"categories":["p","q"],
                 "values":["triangle","circle"]}})"));
  EXPECT_EQ(describeAll(shaped),
            (std::vector<std::string>{"circle [#abcdefff] [12] #1f3f7fff/0 n=2",
                                      "triangle [#abcdefff] [12] #1f3f7fff/0 n=1"}));

  // Without a style fill, the fill is #3366cc. s = 2 appears first, so size 8 with two rows comes
  // before size 4.
  const auto sized = fixture.markers(mapping(
      R"("size":{"field":"s","sizeMapping-scatter":{"type":"bins","categories":["1","2"],
          "values":[4,8]}})"));
  EXPECT_EQ(describeAll(sized),
            (std::vector<std::string>{"circle [#3366ccff] [8] #1f3f7fff/0 n=2",
                                      "circle [#3366ccff] [4] #1f3f7fff/0 n=1"}));
}

TEST(MarkerGroupsTest, ContiguousColourWithBinsGivesOneFillPerPointInEachGroup) {
  ScatterFixture fixture({1, 2, 3}, {1, 1, 1});
  fixture.number("n", {0, 10, 5});
  fixture.number("s", {1, 2, 1});
  // Colour is contiguous, so each group lists one fill per row while its single bin size stands
  // for all rows. The size-4 group holds n 0 and 5, black and mid grey #808080; n 10 gives white
  // in the size-8 group.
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

// One channel binned by many categories, some repeated and some that no row holds, the rows in a
// random order or in runs; colour, size or shape, with the other channels contiguous or unmapped.
TEST(MarkerGroupsTest, OneBinnedChannelOfManyCategoriesGroupsAsThePlainRows) {
  // The fixed seed makes every round repeat from run to run.
  std::mt19937_64 random(0xb175);
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const char* const shapes[] = {"circle", "square", "triangle", "diamond"};
  for (int round = 0; round < 150; ++round) {
    // Half the rounds use up to 6 categories and the rest up to 90, so both small and large bin
    // lists come up.
    const std::size_t categoryCount = 1 + below(below(2) == 0 ? 6 : 90);
    std::vector<std::string> categories;
    for (std::size_t k = 0; k < categoryCount; ++k) {
      // One category in eight after the first copies an earlier text, so the list can hold
      // duplicate categories.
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
      // In run mode, 19 rows in 20 repeat the previous word, which gives long runs of one key.
      words[i] = runs && i > 0 && below(20) != 0 ? words[i - 1] : categories[below(held)];
      x[i] = static_cast<double>(below(1000)) - 500;
      y[i] = static_cast<double>(below(1000)) * 0.25;
      v[i] = static_cast<double>(below(7));
    }
    // Columns are 0 for x, 1 for y, 2 for `v` (whole numbers 0..6, used as the contiguous channel)
    // and 3 for the words.
    std::vector<BoundDataset> datasets{BoundDataset{
        static_cast<std::uint32_t>(rows),
        {testing::columnView(x, DataCategory::Number), testing::columnView(y, DataCategory::Number),
         testing::columnView(v, DataCategory::Number),
         testing::columnView(words, DataCategory::String)}}};
    ScatterBinding binding;
    binding.x = 0;
    binding.y = 1;
    LayerSpec layer;
    ScatterLayerSpec& scatter = layer.scatter;
    // 0 bins colour, 1 bins size and 2 bins shape. The word column always feeds the binned
    // channel.
    const std::size_t binned = below(3);
    const bool otherContiguous = below(2) == 0;
    if (binned == 0) {
      binding.color = 3;
      scatter.mapping.colorMapping.categories = categories;
      for (std::size_t k = 0; k < categoryCount; ++k) {
        // Each category gets its own colour text built from k, so the hex digit and the decimal
        // digit vary with k.
        const std::string digit(1, "0123456789abcdef"[k % 16]);
        scatter.mapping.colorMapping.values.push_back("#" + digit + "0a0" +
                                                      std::to_string(k % 10) + "0");
      }
      // Only when colour is binned can size be contiguous, read from `v`.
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
      // For size or shape bins, colour may be contiguous over `v`, which gives each row its own
      // fill.
      if (otherContiguous) {
        binding.color = 2;
        scatter.mapping.colorMapping.type = "contiguous";
        scatter.mapping.colorMapping.minValue = "#102030";
        scatter.mapping.colorMapping.maxValue = "#f0e0d0";
      }
    }
    // The mean point is switched on at random so the grouping is also checked with it enabled.
    scatter.stats.showMeanPoint = below(2) == 0;
    const AxisDomain xDomain{-500, 500};
    const AxisDomain yDomain{0, 250};
    const RectF plot{10, 20, 300, 200};
    SCOPED_TRACE("round " + std::to_string(round));
    expectPlainMarkers(layer, binding, datasets, xDomain, yDomain, plot, AxisSpec{}, AxisSpec{});
  }
}

// The commands by the plain rule: every row's key of three bins (-1 where a channel is not
// mapped by bins), the commands found through an ordered map and opened where their key first
// appears, with the bin's or the style's shape, fill and size, and each row's own fill and size
// where those channels are contiguous.
std::vector<MarkersCommand> plainGroups(const std::vector<PointF>& positions,
                                        const ScatterChannels& channels,
                                        const ScatterStyle& style) {
  // Only colour and size can be contiguous; shape is either unmapped or binned.
  const bool colorBins = channels.color.mode == ChannelMode::Bins;
  const bool sizeBins = channels.size.mode == ChannelMode::Bins;
  const bool rowColors = channels.color.mode == ChannelMode::Contiguous;
  const bool rowSizes = channels.size.mode == ChannelMode::Contiguous;
  std::vector<MarkersCommand> commands;
  // The ordered map sends each key of three bin indices, -1 where unmapped, to the index of its
  // command in `commands`.
  std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::size_t> commandOf;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const std::int32_t color = colorBins ? channels.color.rowBins.rows[i] : -1;
    const std::int32_t size = sizeBins ? channels.size.rowBins.rows[i] : -1;
    const std::int32_t shape = channels.shape.mapped ? channels.shape.rowBins.rows[i] : -1;
    // try_emplace inserts only a new key, storing the index the command is about to take; `opened`
    // is true just for the first row of a key.
    const auto [entry, opened] =
        commandOf.try_emplace(std::make_tuple(color, size, shape), commands.size());
    if (opened) {
      MarkersCommand command;
      command.shape = shape >= 0 ? channels.shape.binShapes[static_cast<std::size_t>(shape)]
                                 : style.shape;
      command.stroke = style.stroke;
      command.strokeWidth = style.strokeWidth;
      // Fills and sizes start empty whatever the default command holds, so a contiguous channel's
      // list has exactly one entry per row.
      command.fills.clear();
      if (color >= 0) {
        command.fills.push_back(channels.color.binColors[static_cast<std::size_t>(color)]);
      } else if (!rowColors) {
        command.fills.push_back(style.fill);
      }
      command.sizes.clear();
      if (size >= 0) {
        command.sizes.push_back(channels.size.binSizes[static_cast<std::size_t>(size)]);
      } else if (!rowSizes) {
        command.sizes.push_back(style.markerSize);
      }
      commands.push_back(command);
    }
    // The reference is taken after any push_back, since push_back may move the commands.
    MarkersCommand& command = commands[entry->second];
    command.positions.push_back(positions[i]);
    if (rowColors) command.fills.push_back(channels.color.rowColors[i]);
    if (rowSizes) command.sizes.push_back(channels.size.rowSizes[i]);
  }
  return commands;
}

// Channels made by hand, without columns: each of colour and size unmapped, by bins or
// contiguous, shapes unmapped or by bins; bin counts from 1 to 1000, so that the keys of two or
// three binned channels can take a place each in a table (up to 2^16 of them) or need the hash
// map beyond it; rows drawn from all bins, from a few, or in runs. Against plainGroups.
TEST(MarkerGroupsTest, ChannelsOfEveryModeAndBinCountGroupAsThePlainRows) {
  // Rounds mix every colour and size mode with unmapped or binned shapes.
  std::mt19937_64 random(0x6a0b);
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::size_t binCounts[] = {1, 2, 3, 7, 50, 300, 1000};
  const MarkerShape shapes[] = {MarkerShape::Circle, MarkerShape::Square, MarkerShape::Diamond,
                                MarkerShape::Triangle};
  int mapped = 0;
  int tabled = 0;
  for (int round = 0; round < 400; ++round) {
    // A quarter of the rounds have 1 to 3 rows, so tiny inputs are covered.
    const std::size_t rows = below(4) == 0 ? 1 + below(3) : 1 + below(3000);
    // The bins of every row of one channel: from all `bins`, from a few of them, or in runs.
    const auto binsOfRows = [&](std::size_t bins) {
      BinAssignment assigned;
      assigned.counts.assign(bins, 0);
      // One bin count in three is narrowed to a few bins, leaving bins with zero counts.
      const std::size_t held = below(3) == 0 ? 1 + below(bins) : bins;
      const bool runs = below(3) == 0;
      for (std::size_t i = 0; i < rows; ++i) {
        // Runs repeat the previous bin for 9 rows in 10.
        const auto bin = runs && i > 0 && below(10) != 0 ? assigned.rows.back()
                                                         : static_cast<std::int32_t>(below(held));
        assigned.rows.push_back(bin);
        ++assigned.counts[static_cast<std::size_t>(bin)];
      }
      return assigned;
    };
    const auto colour = [&] {
      return Color{static_cast<std::uint32_t>(random())};
    };
    ScatterChannels channels;
    // The product of the bin counts of all binned channels is the number of possible keys.
    std::size_t product = 1;
    switch (below(3)) {
      case 1: {
        const std::size_t bins = binCounts[below(std::size(binCounts))];
        channels.color.mode = ChannelMode::Bins;
        channels.color.rowBins = binsOfRows(bins);
        for (std::size_t k = 0; k < bins; ++k) channels.color.binColors.push_back(colour());
        product *= bins;
        break;
      }
      case 2:
        channels.color.mode = ChannelMode::Contiguous;
        for (std::size_t i = 0; i < rows; ++i) channels.color.rowColors.push_back(colour());
        break;
      default:
        break;
    }
    switch (below(3)) {
      case 1: {
        const std::size_t bins = binCounts[below(std::size(binCounts))];
        channels.size.mode = ChannelMode::Bins;
        channels.size.rowBins = binsOfRows(bins);
        for (std::size_t k = 0; k < bins; ++k) {
          // Bin sizes start at -1 (k = 0) and rise by 0.25, so negative and zero sizes pass
          // through grouping unchanged.
          channels.size.binSizes.push_back(static_cast<float>(k) * 0.25f - 1);
        }
        product *= bins;
        break;
      }
      case 2:
        channels.size.mode = ChannelMode::Contiguous;
        for (std::size_t i = 0; i < rows; ++i) {
          channels.size.rowSizes.push_back(static_cast<float>(below(1000)) / 7);
        }
        break;
      default:
        break;
    }
    if (below(2) == 0) {
      const std::size_t bins = binCounts[below(std::size(binCounts))];
      channels.shape.mapped = true;
      channels.shape.rowBins = binsOfRows(bins);
      for (std::size_t k = 0; k < bins; ++k) {
        channels.shape.binShapes.push_back(shapes[below(std::size(shapes))]);
      }
      product *= bins;
    }
    const int binned = (channels.color.mode == ChannelMode::Bins) +
                       (channels.size.mode == ChannelMode::Bins) + channels.shape.mapped;
    // With two or more binned channels, a round counts as `mapped` when the key count exceeds
    // 65536. For example, 300 x 300 = 90000 counts as mapped, while 50 x 1000 = 50000 counts as
    // tabled.
    if (binned >= 2) ++(product > (std::size_t{1} << 16) ? mapped : tabled);
    std::vector<PointF> positions;
    for (std::size_t i = 0; i < rows; ++i) {
      // x equals the row index, so each position shows which row landed in which command.
      positions.push_back(PointF{static_cast<float>(i), static_cast<float>(below(100)) - 0.5f});
    }
    ScatterStyle style;
    style.shape = shapes[below(std::size(shapes))];
    style.fill = colour();
    style.stroke = colour();
    style.strokeWidth = 1.5f;
    style.markerSize = 6;

    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(rows) + " rows");
    const std::vector<MarkersCommand> plain = plainGroups(positions, channels, style);
    // The plain commands must match in order, fills, sizes and positions.
    expectSameCommands(markerCommands(positions, channels, style), plain);
  }
  // Both ways of finding the command of a key of several bins were taken.
  EXPECT_GE(mapped, 10);
  // These checks fail if the random mix never reached one of the two key counts enough times.
  EXPECT_GE(tabled, 10);
}

}  // namespace
}  // namespace quorvane
