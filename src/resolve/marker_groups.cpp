#include "resolve/marker_groups.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "common/hash.h"

namespace quorvane {
namespace {

// The bins of one row: colour, size and shape, each -1 when its channel is not mapped by bins.
// Rows with equal keys are drawn by one command.
struct MarkerGroupKey {
  std::int32_t color = -1;
  std::int32_t size = -1;
  std::int32_t shape = -1;
  bool operator==(const MarkerGroupKey&) const = default;
};

struct MarkerGroupKeyHash {
  std::size_t operator()(const MarkerGroupKey& key) const noexcept {
    std::uint64_t seed = static_cast<std::uint32_t>(key.color);
    seed = hashCombine(seed, static_cast<std::uint32_t>(key.size));
    seed = hashCombine(seed, static_cast<std::uint32_t>(key.shape));
    return static_cast<std::size_t>(seed);
  }
};

bool colorBins(const ScatterChannels& channels) { return channels.color.mode == ChannelMode::Bins; }
bool sizeBins(const ScatterChannels& channels) { return channels.size.mode == ChannelMode::Bins; }

bool anyBins(const ScatterChannels& channels) {
  return colorBins(channels) || sizeBins(channels) || channels.shape.mapped;
}

// How many bins each channel has, colour, size and shape; 1 for a channel not mapped by bins,
// whose keys all hold -1.
std::array<std::size_t, 3> binCounts(const ScatterChannels& channels) {
  return {colorBins(channels) ? channels.color.binColors.size() : 1,
          sizeBins(channels) ? channels.size.binSizes.size() : 1,
          channels.shape.mapped ? channels.shape.binShapes.size() : 1};
}

MarkerGroupKey keyOf(const ScatterChannels& channels, std::size_t row) {
  return MarkerGroupKey{colorBins(channels) ? channels.color.rowBins.rows[row] : -1,
                        sizeBins(channels) ? channels.size.rowBins.rows[row] : -1,
                        channels.shape.mapped ? channels.shape.rowBins.rows[row] : -1};
}

// The one channel mapped by bins, when there is just one: a row's group is then its bin in that
// channel alone, and the bin's row count is the group's.
const BinAssignment* onlyBins(const ScatterChannels& channels) {
  if (colorBins(channels) + sizeBins(channels) + channels.shape.mapped != 1) return nullptr;
  return colorBins(channels)  ? &channels.color.rowBins
         : sizeBins(channels) ? &channels.size.rowBins
                              : &channels.shape.rowBins;
}

// The group key of a row whose only binned channel puts it in `bin`.
MarkerGroupKey keyOfBin(const ScatterChannels& channels, std::int32_t bin) {
  return MarkerGroupKey{colorBins(channels) ? bin : -1, sizeBins(channels) ? bin : -1,
                        channels.shape.mapped ? bin : -1};
}

// No layer can have more groups than the product of its bin counts.
std::size_t groupLimit(const ScatterChannels& channels, std::size_t rowCount) {
  std::size_t limit = rowCount;
  std::size_t product = 1;
  for (const std::size_t bins : binCounts(channels)) {
    if (bins != 0 && product > limit / bins) return limit;
    product *= bins;
  }
  return std::min(limit, product);
}

// The command of each group key. Where the mappings have few bins between them, a table with a
// place for every key that they can form; else a hash map, sized for the groups there can be. The
// order of the commands is the order in which the rows meet their keys either way.
class CommandIndex {
 public:
  CommandIndex(const ScatterChannels& channels, std::size_t rowCount) {
    const std::array<std::size_t, 3> bins = binCounts(channels);
    colorBins_ = bins[0];
    sizeBins_ = bins[1];
    shapeBins_ = bins[2];
    if (colorBins_ <= kTableLimit && sizeBins_ <= kTableLimit && shapeBins_ <= kTableLimit &&
        colorBins_ * sizeBins_ * shapeBins_ <= kTableLimit) {
      table_.assign(colorBins_ * sizeBins_ * shapeBins_, kNone);
    } else {
      map_.reserve(groupLimit(channels, rowCount));
    }
  }

  // The command of `key`, and false; or, for a key met for the first time, `next` (the command
  // that the caller opens for it) and true.
  std::pair<std::uint32_t, bool> find(const MarkerGroupKey& key, std::uint32_t next) {
    if (table_.empty()) {
      const auto [entry, opened] = map_.try_emplace(key, next);
      return {entry->second, opened};
    }
    std::uint32_t& entry = table_[place(key)];
    if (entry != kNone) return {entry, false};
    entry = next;
    return {next, true};
  }

 private:
  // The most places a table may have: 2^16 command numbers of 4 bytes, 256 KiB, which a core's
  // second-level cache still holds and which cost little to fill for one layer; each bin count is
  // tested on its own as well, so that their product cannot overflow. More keys than that go to
  // the hash map, which holds only the keys that rows meet.
  static constexpr std::size_t kTableLimit = std::size_t{1} << 16;
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;  // a place that no key has taken yet

  // A channel that is not mapped by bins has -1 in every key, which takes the one place 0.
  std::size_t place(const MarkerGroupKey& key) const {
    const auto part = [](std::int32_t bin) {
      return bin < 0 ? std::size_t{0} : static_cast<std::size_t>(bin);
    };
    return (part(key.color) * sizeBins_ + part(key.size)) * shapeBins_ + part(key.shape);
  }

  std::size_t colorBins_ = 1;
  std::size_t sizeBins_ = 1;
  std::size_t shapeBins_ = 1;
  std::vector<std::uint32_t> table_;
  std::unordered_map<MarkerGroupKey, std::uint32_t, MarkerGroupKeyHash> map_;
};

// A command for one group before any row is added: its shape, its one fill and its one size
// where these do not vary from row to row, and the style's stroke.
MarkersCommand openCommand(const MarkerGroupKey& key, const ScatterChannels& channels,
                           const ScatterStyle& style) {
  MarkersCommand command;
  command.shape = key.shape >= 0 ? channels.shape.binShapes[static_cast<std::size_t>(key.shape)]
                                 : style.shape;
  command.stroke = style.stroke;
  command.strokeWidth = style.strokeWidth;
  command.fills.clear();
  if (key.color >= 0) {
    command.fills.push_back(channels.color.binColors[static_cast<std::size_t>(key.color)]);
  } else if (channels.color.mode != ChannelMode::Contiguous) {
    command.fills.push_back(style.fill);
  }
  command.sizes.clear();
  if (key.size >= 0) {
    command.sizes.push_back(channels.size.binSizes[static_cast<std::size_t>(key.size)]);
  } else if (channels.size.mode != ChannelMode::Contiguous) {
    command.sizes.push_back(style.markerSize);
  }
  return command;
}

// One channel mapped by bins: its matching counted the rows of every bin, so a single pass over
// the rows opens each command where its bin first appears, sized for all of its rows, and fills it.
std::vector<MarkersCommand> commandsByBin(const std::vector<PointF>& positions,
                                          const ScatterChannels& channels,
                                          const ScatterStyle& style, const BinAssignment& bins) {
  const bool rowColors = channels.color.mode == ChannelMode::Contiguous;
  const bool rowSizes = channels.size.mode == ChannelMode::Contiguous;
  // A command for every bin that holds rows, each found through its bin by its address: the
  // commands are reserved in full first, so none of them moves.
  std::vector<MarkersCommand> commands;
  commands.reserve(static_cast<std::size_t>(std::count_if(
      bins.counts.begin(), bins.counts.end(), [](std::uint64_t n) { return n > 0; })));
  std::vector<MarkersCommand*> commandOf(bins.counts.size(), nullptr);
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const auto bin = static_cast<std::size_t>(bins.rows[i]);
    MarkersCommand* command = commandOf[bin];
    if (command == nullptr) {
      command = &commands.emplace_back(
          openCommand(keyOfBin(channels, static_cast<std::int32_t>(bin)), channels, style));
      command->positions.reserve(bins.counts[bin]);
      if (rowColors) command->fills.reserve(bins.counts[bin]);
      if (rowSizes) command->sizes.reserve(bins.counts[bin]);
      commandOf[bin] = command;
    }
    command->positions.push_back(positions[i]);
    if (rowColors) command->fills.push_back(channels.color.rowColors[i]);
    if (rowSizes) command->sizes.push_back(channels.size.rowSizes[i]);
  }
  return commands;
}

// Rows split into one command per group key, in the order in which the keys first appear. With
// more than one channel binned, the first pass finds every row's command and counts them, so that
// the second fills vectors that are already sized.
std::vector<MarkersCommand> groupedCommands(const std::vector<PointF>& positions,
                                            const ScatterChannels& channels,
                                            const ScatterStyle& style) {
  if (const BinAssignment* bins = onlyBins(channels)) {
    return commandsByBin(positions, channels, style, *bins);
  }
  const std::size_t rowCount = positions.size();
  std::vector<MarkersCommand> commands;
  CommandIndex commandOf(channels, rowCount);
  std::vector<std::uint32_t> rowCommand(rowCount);
  std::vector<std::size_t> rowsOf;

  MarkerGroupKey previousKey;
  std::uint32_t previousCommand = 0;
  for (std::size_t i = 0; i < rowCount; ++i) {
    const MarkerGroupKey key = keyOf(channels, i);
    // Neighbouring rows often share a group; the map is only asked when the key changes.
    if (i == 0 || !(key == previousKey)) {
      const auto [command, opened] =
          commandOf.find(key, static_cast<std::uint32_t>(commands.size()));
      if (opened) {
        commands.push_back(openCommand(key, channels, style));
        rowsOf.push_back(0);
      }
      previousKey = key;
      previousCommand = command;
    }
    rowCommand[i] = previousCommand;
    ++rowsOf[previousCommand];
  }

  const bool rowColors = channels.color.mode == ChannelMode::Contiguous;
  const bool rowSizes = channels.size.mode == ChannelMode::Contiguous;
  for (std::size_t c = 0; c < commands.size(); ++c) {
    commands[c].positions.reserve(rowsOf[c]);
    if (rowColors) commands[c].fills.reserve(rowsOf[c]);
    if (rowSizes) commands[c].sizes.reserve(rowsOf[c]);
  }
  for (std::size_t i = 0; i < rowCount; ++i) {
    MarkersCommand& command = commands[rowCommand[i]];
    command.positions.push_back(positions[i]);
    if (rowColors) command.fills.push_back(channels.color.rowColors[i]);
    if (rowSizes) command.sizes.push_back(channels.size.rowSizes[i]);
  }
  return commands;
}

// Every row in one command, the style's shape for all of them.
MarkersCommand singleCommand(std::vector<PointF> positions, ScatterChannels& channels,
                             const ScatterStyle& style) {
  MarkersCommand command;
  command.shape = style.shape;
  command.positions = std::move(positions);
  if (channels.color.mode == ChannelMode::Contiguous) {
    command.fills = std::move(channels.color.rowColors);
  } else {
    command.fills = {style.fill};
  }
  if (channels.size.mode == ChannelMode::Contiguous) {
    command.sizes = std::move(channels.size.rowSizes);
  } else {
    command.sizes = {style.markerSize};
  }
  command.stroke = style.stroke;
  command.strokeWidth = style.strokeWidth;
  return command;
}

}  // namespace

std::vector<MarkersCommand> markerCommands(std::vector<PointF> positions, ScatterChannels channels,
                                           const ScatterStyle& style) {
  if (anyBins(channels)) return groupedCommands(positions, channels, style);
  std::vector<MarkersCommand> commands;
  commands.push_back(singleCommand(std::move(positions), channels, style));
  return commands;
}

}  // namespace quorvane
