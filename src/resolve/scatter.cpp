#include "resolve/scatter.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "common/tokens.h"
#include "resolve/categories.h"
#include "resolve/column_access.h"
#include "resolve/parsers.h"
#include "resolve/resolve_errors.h"

namespace quorvane {
namespace {

// The offset of a row for an amount other than 0, without a test, so that a loop over the rows
// vectorises. Kept local so that the row loop inlines it; the public function is an exported
// symbol.
float jitterOffsetOf(std::uint32_t row, std::uint32_t seed, float amount) {
  // All in wrap-around 32-bit arithmetic.
  std::uint32_t h = row ^ (seed + 64u * row + (row >> 2));
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  const std::uint32_t u = (h & 0xFFFFFFu) ^ (h >> 16);  // below 2^24, exact as a float
  return (static_cast<float>(u) / 16777215.0f - 0.5f) * amount;
}

float jitterOffset(std::uint32_t row, std::uint32_t seed, float amount) {
  if (amount == 0.0f) return 0.0f;
  return jitterOffsetOf(row, seed, amount);
}

enum class ChannelMode : std::uint8_t { None, Bins, Contiguous };

// The mode that a colour or size mapping's `type` selects; "" counts as bins.
ChannelMode mappingMode(const std::string& type, const std::string& channel,
                        const std::string& typePath) {
  const std::string token = normalizeToken(type);
  if (token.empty() || token == "bins") return ChannelMode::Bins;
  if (token == "contiguous") return ChannelMode::Contiguous;
  failResolveUnsupported("scatter " + channel + " mapping type", type, typePath);
}

// A mapping column by its index. Binding only hands over valid indices, so this guards the
// hand-over rather than anything a template can do.
const DataView& mappingColumn(const BoundDataset& dataset, std::uint32_t index,
                              const std::string& channel, const std::string& path) {
  if (index >= dataset.columns.size()) {
    failResolveAt("scatter " + channel + " field index out of range", path);
  }
  return dataset.columns[index];
}

// The bins of a mapping column, one per row, and the rows of each bin. Binding gives every column
// of a dataset the same length; a shorter column handed over otherwise would leave rows without a
// bin.
BinAssignment rowBins(const DataView& column, const std::vector<std::string>& categories,
                      std::uint32_t rowCount, const std::string& channel, const std::string& path,
                      const std::string& blockPath) {
  BinAssignment bins = assignBinCategories(column, categories, blockPath);
  if (bins.rows.size() != rowCount) {
    failResolveAt("scatter " + channel + " field size mismatch", path);
  }
  return bins;
}

// Bins need one value per category; extra values are allowed and ignored.
void requireBinValues(std::size_t categories, std::size_t values, const std::string& channel,
                      const std::string& blockPath) {
  if (values < categories) {
    failResolveAt(channel + " bins categories exceed values", blockPath);
  }
}

// The column of a contiguous mapping, with its smallest and largest value. Its values are read
// where they lie, once for the range and once more for the mapping.
struct ContiguousColumn {
  std::string fieldPath;
  const DataView* view = nullptr;
  double min = 0;
  double max = 0;

  // The row's place in the column's range: 0 at the smallest value, 1 at the largest, and 0 for
  // every row of a column whose values are all equal.
  double fraction(double v) const {
    const double range = max - min;
    if (range == 0) return 0.0;
    // A range wider than the largest double would give infinity over infinity at the top end; the
    // halves give the same fraction and stay finite.
    if (std::isinf(range)) return (v * 0.5 - min * 0.5) / (max * 0.5 - min * 0.5);
    return (v - min) / range;
  }

  // fraction() of a block of values, its choice of rule made once for the block.
  void fractions(const double* values, std::size_t rows, double* out) const {
    const double range = max - min;
    if (range == 0) {
      std::fill(out, out + rows, 0.0);
    } else if (std::isinf(range)) {
      const double halfMin = min * 0.5;
      const double halfRange = max * 0.5 - min * 0.5;
      for (std::size_t j = 0; j < rows; ++j) out[j] = (values[j] * 0.5 - halfMin) / halfRange;
    } else {
      for (std::size_t j = 0; j < rows; ++j) out[j] = (values[j] - min) / range;
    }
  }

  // Calls map(value, row) for every row in order.
  template <typename Map>
  void forEachValue(Map&& map) const {
    NumericColumnReader reader(*view, fieldPath);
    reader.forEachBlock([&](const double* values, std::size_t rows, std::uint64_t first) {
      for (std::size_t i = 0; i < rows; ++i) map(values[i], first + i);
    });
  }
};

// The checks, in their order, of reading the column's values, comparing their number with the
// rows, and taking their range: the range pass is also the one that finds a value that is not
// finite.
ContiguousColumn readContiguousColumn(const DataView& view, std::uint32_t rowCount,
                                      const std::string& channel, const std::string& path) {
  ContiguousColumn column;
  column.fieldPath = path + ".mapping." + channel + ".field";
  column.view = &view;
  if (view.category != DataCategory::Number) {
    failResolveAt("contiguous " + channel + " mapping requires numeric data", column.fieldPath);
  }
  NumericColumnReader reader(view, column.fieldPath);
  const bool hasValues = readNumericRange(reader, column.min, column.max);
  if (reader.size() != rowCount) {
    failResolveAt("contiguous " + channel + " field size mismatch", path);
  }
  if (!hasValues) failResolveAt("empty " + channel + " field for contiguous mapping", path);
  return column;
}

// The colour ramp of a contiguous colour mapping, a block of fractions at a time, without a
// comparison, so that the loop vectorises. Each channel is t × (c1 - c0) + c0 rounded half away
// from zero and clamped to [0, 255], t being the row's fraction clamped to [0, 1]. Both clamps
// hold already: a column's values lie within its own range, and rounding keeps order, so every
// fraction lies in [+0, 1] (+0 for a value equal to the smallest, as a difference of equal values
// is +0) and every channel value between the channel's two ends, from +0 to 255. There the
// truncation through int32 and the remainder are exact, and twice the remainder, also exact,
// truncates to 1 exactly when the remainder is a half or more.
class ColourRamp {
 public:
  ColourRamp(Color c0, Color c1) {
    const std::uint8_t from[4] = {c0.r(), c0.g(), c0.b(), c0.a()};
    const std::uint8_t to[4] = {c1.r(), c1.g(), c1.b(), c1.a()};
    for (int c = 0; c < 4; ++c) {
      start_[c] = static_cast<double>(from[c]);
      difference_[c] = static_cast<double>(to[c]) - static_cast<double>(from[c]);
    }
  }

  void colours(const double* fractions, std::size_t rows, Color* out) const {
    for (std::size_t j = 0; j < rows; ++j) {
      const double t = fractions[j];
      std::uint32_t rgba = 0;
      for (int c = 0; c < 4; ++c) {
        rgba |= channel(t * difference_[c] + start_[c]) << (8 * c);
      }
      out[j] = Color{rgba};
    }
  }

 private:
  static std::uint32_t channel(double value) {
    const auto whole = static_cast<std::int32_t>(value);
    const double remainder = value - static_cast<double>(whole);
    return static_cast<std::uint32_t>(whole + static_cast<std::int32_t>(remainder * 2.0));
  }

  double start_[4] = {};
  double difference_[4] = {};
};

struct ColorChannel {
  ChannelMode mode = ChannelMode::None;
  BinAssignment rowBins;              // bins mode: the bin of every row, the rows of every bin
  std::vector<Color> binColors;       // bins mode: the colour of every bin
  std::vector<Color> rowColors;       // contiguous mode: the colour of every row
};

struct SizeChannel {
  ChannelMode mode = ChannelMode::None;
  BinAssignment rowBins;
  std::vector<float> binSizes;
  std::vector<float> rowSizes;
};

struct ShapeChannel {
  bool mapped = false;  // shapes are only ever mapped by bins
  BinAssignment rowBins;
  std::vector<MarkerShape> binShapes;
};

ColorChannel resolveColorChannel(const ColorMappingSpec& mapping, const DataView& column,
                                 std::uint32_t rowCount, const std::string& path) {
  const std::string blockPath = path + ".mapping.color.colorMapping-scatter";
  ColorChannel channel;
  channel.mode = mappingMode(mapping.type, "color", blockPath + ".type");
  if (channel.mode == ChannelMode::Bins) {
    requireBinValues(mapping.categories.size(), mapping.values.size(), "color", blockPath);
    channel.rowBins = rowBins(column, mapping.categories, rowCount, "color", path, blockPath);
    channel.binColors.reserve(mapping.categories.size());
    for (std::size_t k = 0; k < mapping.categories.size(); ++k) {
      channel.binColors.push_back(
          parseColor(mapping.values[k], blockPath + ".values[" + std::to_string(k) + "]"));
    }
    return channel;
  }

  const ContiguousColumn values = readContiguousColumn(column, rowCount, "color", path);
  const Color c0 = parseColor(mapping.minValue, blockPath + ".minValue");
  const Color c1 = parseColor(mapping.maxValue, blockPath + ".maxValue");
  channel.rowColors.reserve(rowCount);
  const ColourRamp ramp(c0, c1);
  constexpr std::size_t kBlock = NumericColumnReader::kBlockRows;
  double fractions[kBlock];
  alignas(Color) unsigned char storage[kBlock * sizeof(Color)];
  Color* colours = reinterpret_cast<Color*>(storage);
  NumericColumnReader reader(*values.view, values.fieldPath);
  reader.forEachBlock([&](const double* v, std::size_t rows, std::uint64_t) {
    values.fractions(v, rows, fractions);
    ramp.colours(fractions, rows, colours);
    channel.rowColors.insert(channel.rowColors.end(), colours, colours + rows);
  });
  return channel;
}

SizeChannel resolveSizeChannel(const SizeMappingSpec& mapping, const DataView& column,
                               std::uint32_t rowCount, const std::string& path) {
  const std::string blockPath = path + ".mapping.size.sizeMapping-scatter";
  SizeChannel channel;
  channel.mode = mappingMode(mapping.type, "size", blockPath + ".type");
  if (channel.mode == ChannelMode::Bins) {
    requireBinValues(mapping.categories.size(), mapping.values.size(), "size", blockPath);
    channel.rowBins = rowBins(column, mapping.categories, rowCount, "size", path, blockPath);
    channel.binSizes.assign(mapping.values.begin(),
                            mapping.values.begin() + static_cast<std::ptrdiff_t>(
                                                         mapping.categories.size()));
    return channel;
  }

  const ContiguousColumn values = readContiguousColumn(column, rowCount, "size", path);
  const double lo = static_cast<double>(mapping.minValue);
  const double spread = static_cast<double>(mapping.maxValue) - lo;
  channel.rowSizes.reserve(rowCount);
  // Unlike the colour ramp the fraction is not clamped and the sizes are not checked: a
  // mapping from large to small, or into negative sizes, is passed on as written.
  values.forEachValue([&](double v, std::uint64_t) {
    channel.rowSizes.push_back(static_cast<float>(values.fraction(v) * spread + lo));
  });
  return channel;
}

ShapeChannel resolveShapeChannel(const LabelMappingSpec& mapping, const DataView& column,
                                 std::uint32_t rowCount, const std::string& path) {
  const std::string blockPath = path + ".mapping.label.labelMapping-scatter";
  requireBinValues(mapping.categories.size(), mapping.values.size(), "label", blockPath);
  ShapeChannel channel;
  channel.mapped = true;
  channel.rowBins = rowBins(column, mapping.categories, rowCount, "label", path, blockPath);
  channel.binShapes.reserve(mapping.categories.size());
  for (std::size_t k = 0; k < mapping.categories.size(); ++k) {
    channel.binShapes.push_back(
        parseMarkerShape(mapping.values[k], blockPath + ".values[" + std::to_string(k) + "]"));
  }
  return channel;
}

// What every command of the layer shares unless a mapping says otherwise.
struct ScatterStyle {
  MarkerShape shape = MarkerShape::Circle;
  Color fill;
  Color stroke;
  float strokeWidth = 0;
  float markerSize = 0;
};

ScatterStyle resolveStyle(const ScatterStyleSpec& style, const std::string& path) {
  ScatterStyle resolved;
  resolved.shape = parseMarkerShape(style.markerShape, path + ".style.markerShape");
  resolved.fill = parseColor(style.fillColor, path + ".style.fillColor");
  resolved.stroke = parseColor(style.strokeColor, path + ".style.strokeColor");
  if (style.markerSize < 0) {
    failResolveAt("scatter marker size must be non-negative", path + ".style.markerSize");
  }
  resolved.markerSize = style.markerSize;
  resolved.strokeWidth = style.strokeWidth;
  return resolved;
}

struct Channels {
  ColorChannel color;
  SizeChannel size;
  ShapeChannel shape;

  bool anyBins() const {
    return color.mode == ChannelMode::Bins || size.mode == ChannelMode::Bins || shape.mapped;
  }
  MarkerGroupKey keyOf(std::size_t row) const {
    return MarkerGroupKey{color.mode == ChannelMode::Bins ? color.rowBins.rows[row] : -1,
                          size.mode == ChannelMode::Bins ? size.rowBins.rows[row] : -1,
                          shape.mapped ? shape.rowBins.rows[row] : -1};
  }
  // The one channel mapped by bins, when there is just one: a row's group is then its bin in that
  // channel alone, and the bin's row count is the group's.
  const BinAssignment* onlyBins() const {
    const bool colorBins = color.mode == ChannelMode::Bins;
    const bool sizeBins = size.mode == ChannelMode::Bins;
    if (colorBins + sizeBins + shape.mapped != 1) return nullptr;
    return colorBins ? &color.rowBins : sizeBins ? &size.rowBins : &shape.rowBins;
  }
  // The group key of a row whose only binned channel puts it in `bin`.
  MarkerGroupKey keyOfBin(std::int32_t bin) const {
    return MarkerGroupKey{color.mode == ChannelMode::Bins ? bin : -1,
                          size.mode == ChannelMode::Bins ? bin : -1, shape.mapped ? bin : -1};
  }
  // No layer can have more groups than the product of its bin counts.
  std::size_t groupLimit(std::size_t rowCount) const {
    std::size_t limit = rowCount;
    std::size_t product = 1;
    for (const std::size_t bins : {color.mode == ChannelMode::Bins ? color.binColors.size() : 1,
                                   size.mode == ChannelMode::Bins ? size.binSizes.size() : 1,
                                   shape.mapped ? shape.binShapes.size() : 1}) {
      if (bins != 0 && product > limit / bins) return limit;
      product *= bins;
    }
    return std::min(limit, product);
  }
};

// The command of each group key. Where the mappings have few bins between them, a table with a
// place for every key that they can form; else a hash map, sized for the groups there can be. The
// order of the commands is the order in which the rows meet their keys either way.
class CommandIndex {
 public:
  CommandIndex(const Channels& channels, std::size_t rowCount) {
    colorBins_ = channels.color.mode == ChannelMode::Bins ? channels.color.binColors.size() : 1;
    sizeBins_ = channels.size.mode == ChannelMode::Bins ? channels.size.binSizes.size() : 1;
    shapeBins_ = channels.shape.mapped ? channels.shape.binShapes.size() : 1;
    if (colorBins_ <= kTableLimit && sizeBins_ <= kTableLimit && shapeBins_ <= kTableLimit &&
        colorBins_ * sizeBins_ * shapeBins_ <= kTableLimit) {
      table_.assign(colorBins_ * sizeBins_ * shapeBins_, kNone);
    } else {
      map_.reserve(channels.groupLimit(rowCount));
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
  static constexpr std::size_t kTableLimit = std::size_t{1} << 16;
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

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
MarkersCommand openCommand(const MarkerGroupKey& key, const Channels& channels,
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
                                          const Channels& channels, const ScatterStyle& style,
                                          const BinAssignment& bins) {
  const bool rowColors = channels.color.mode == ChannelMode::Contiguous;
  const bool rowSizes = channels.size.mode == ChannelMode::Contiguous;
  // A command for every bin that holds rows, each found through its bin by its address: the
  // commands are reserved in full first, so none of them moves.
  std::vector<MarkersCommand> commands;
  commands.reserve(static_cast<std::size_t>(
      std::count_if(bins.counts.begin(), bins.counts.end(), [](std::uint64_t n) { return n > 0; })));
  std::vector<MarkersCommand*> commandOf(bins.counts.size(), nullptr);
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const auto bin = static_cast<std::size_t>(bins.rows[i]);
    MarkersCommand* command = commandOf[bin];
    if (command == nullptr) {
      command = &commands.emplace_back(
          openCommand(channels.keyOfBin(static_cast<std::int32_t>(bin)), channels, style));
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
                                            const Channels& channels, const ScatterStyle& style) {
  if (const BinAssignment* bins = channels.onlyBins()) {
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
    const MarkerGroupKey key = channels.keyOf(i);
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
MarkersCommand singleCommand(std::vector<PointF> positions, Channels& channels,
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

MarkersCommand meanPointCommand(const ScatterStatsSpec& stats, const std::string& path,
                                PointF position) {
  MarkersCommand command;
  command.shape = parseMarkerShape(stats.meanPointShape, path + ".stats.meanPointShape");
  command.stroke = parseColor(stats.meanPointStrokeColor, path + ".stats.meanPointStrokeColor");
  command.fills = {parseColor(stats.meanPointColor, path + ".stats.meanPointColor")};
  command.positions = {position};
  command.strokeWidth = stats.meanPointStrokeWidth;
  command.sizes = {stats.meanPointSize};
  return command;
}

// The pixel positions of the rows, in row order, and the sums of their x and y values in row
// order for the mean point.
struct PlacedRows {
  std::vector<PointF> positions;
  double sumX = 0;
  double sumY = 0;
  bool complete = false;  // false when a column could not be read as it lies
};

// Rows are placed by an instance compiled for 256-bit vectors where the processor has them.
#if defined(__GNUC__) && defined(__x86_64__)
#define QUORVANE_WIDE_PLACEMENT 1
#endif

// mapValueToPixel along one axis with its choices made once for the layer: the same operations
// in the same order, over a block of values at a time so that the loop vectorises.
struct AxisPlacement {
  double lo = 0;
  double span = 1;
  bool flat = false;  // the domain's ends are equal: every value lies at the middle
  bool flip = false;  // the fraction runs from the far edge (x inverted, or y not inverted)
  double size = 0;
  float origin = 0;

  AxisPlacement(const AxisDomain& domain, const AxisSpec& axis, bool isX, const RectF& plot)
      : lo(domain.lo),
        span(domain.hi - domain.lo),
        flat(domain.hi - domain.lo == 0),
        flip(isX ? axis.invert : !axis.invert),
        size(static_cast<double>(isX ? plot.width : plot.height)),
        origin(isX ? plot.x : plot.y) {}

  // Always inlined, so that within RowPlacement's 256-bit instance it is compiled as that.
  [[gnu::always_inline]] inline void map(const double* values, std::size_t rows,
                                         float* out) const {
    if (flat) {
      const double fraction = flip ? 1 - 0.5 : 0.5;
      const float pixel = origin + static_cast<float>(fraction * size);
      std::fill(out, out + rows, pixel);
    } else if (flip) {
      for (std::size_t j = 0; j < rows; ++j) {
        out[j] = origin + static_cast<float>((1 - (values[j] - lo) / span) * size);
      }
    } else {
      for (std::size_t j = 0; j < rows; ++j) {
        out[j] = origin + static_cast<float>(((values[j] - lo) / span) * size);
      }
    }
  }
};

// Adds the jitter of rows first .. first + rows - 1 to their pixels. An amount of 0 gives offsets
// of exactly 0, which are still added, as a jittered row adds its offset.
void addJitter(float* pixels, std::size_t rows, std::uint32_t first, std::uint32_t seed,
               float amount) {
  if (amount == 0.0f) {
    for (std::size_t j = 0; j < rows; ++j) pixels[j] = pixels[j] + 0.0f;
    return;
  }
  for (std::size_t j = 0; j < rows; ++j) {
    pixels[j] = pixels[j] + jitterOffsetOf(first + static_cast<std::uint32_t>(j), seed, amount);
  }
}

// Where the rows of a layer land: the two domains and axes, the plot rectangle and the jitter.
struct RowPlacement {
  const AxisDomain& xDomain;
  const AxisDomain& yDomain;
  const RectF& plot;
  const AxisSpec& xAxis;
  const AxisSpec& yAxis;
  float jitterX;
  float jitterY;
  bool sums;  // whether the mean point needs the sums of the values

  // Places `rows` rows from row `first` on, appending to `placed`. False, with nothing of the
  // block appended, when `test` and a value of the block is not finite.
  bool place(const double* xs, const double* ys, std::size_t rows, std::uint32_t first,
             PlacedRows& placed, bool test = false) const {
#if defined(QUORVANE_WIDE_PLACEMENT)
    if (__builtin_cpu_supports("avx2")) return placeWide(xs, ys, rows, first, placed, test);
#endif
    return placeRows(xs, ys, rows, first, placed, test);
  }

 private:
#if defined(QUORVANE_WIDE_PLACEMENT)
  // The loops below compiled for 256-bit vectors, on processors that have them; every lane does
  // what the plain loop does, so the positions and sums are the same bits.
  __attribute__((target("avx2"))) bool placeWide(const double* xs, const double* ys,
                                                 std::size_t rows, std::uint32_t first,
                                                 PlacedRows& placed, bool test) const {
    return placeRows(xs, ys, rows, first, placed, test);
  }
#endif

  [[gnu::always_inline]] inline bool placeRows(const double* xs, const double* ys,
                                               std::size_t rows, std::uint32_t first,
                                               PlacedRows& placed, bool test) const {
    const AxisPlacement alongX(xDomain, xAxis, true, plot);
    const AxisPlacement alongY(yDomain, yAxis, false, plot);
    constexpr std::size_t kBlock = NumericColumnReader::kBlockRows;
    // Plain arrays without initialisation: every entry used is written first.
    float px[kBlock];
    float py[kBlock];
    alignas(PointF) unsigned char storage[kBlock * sizeof(PointF)];
    PointF* points = reinterpret_cast<PointF*>(storage);
    for (std::size_t done = 0; done < rows; done += kBlock) {
      const std::size_t n = std::min(kBlock, rows - done);
      const double* x = xs + done;
      const double* y = ys + done;
      if (test) {
        FinitenessTest finite;
        for (std::size_t j = 0; j < n; ++j) {
          finite.add(x[j]);
          finite.add(y[j]);
        }
        if (!finite.passed()) return false;
      }
      const std::uint32_t row = first + static_cast<std::uint32_t>(done);
      alongX.map(x, n, px);
      alongY.map(y, n, py);
      addJitter(px, n, row, kJitterSeedX, jitterX);
      addJitter(py, n, row, kJitterSeedY, jitterY);
      for (std::size_t j = 0; j < n; ++j) new (points + j) PointF{px[j], py[j]};
      placed.positions.insert(placed.positions.end(), points, points + n);
      if (sums) {
        // In row order, one addition after the other.
        double sumX = placed.sumX;
        double sumY = placed.sumY;
        for (std::size_t j = 0; j < n; ++j) {
          sumX += x[j];
          sumY += y[j];
        }
        placed.sumX = sumX;
        placed.sumY = sumY;
      }
    }
    return true;
  }
};

// Asks the kernel for large pages under a fresh buffer of many rows that is about to be written
// once from start to end, so that its first writes fault in 2 MiB at a time rather than 4 KiB.
// Only advice: the buffer and what is written to it stay the same either way.
void adviseLargePages(const void* data, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (start + kLarge - 1) & ~(kLarge - 1);
  const std::uintptr_t end = (start + bytes) & ~(kLarge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

// The rows placed straight from the two columns, a block at a time. Incomplete, without throwing,
// when a column is not a numeric one of `rowCount` values or holds a value that is not finite;
// the caller then finds out which fault to report.
PlacedRows placeColumns(const DataView& xColumn, const DataView& yColumn, const std::string& xPath,
                        const std::string& yPath, std::uint32_t rowCount,
                        const RowPlacement& placement, const ColumnFacts* facts) {
  PlacedRows placed;
  if (!NumericColumnReader::readable(xColumn) || !NumericColumnReader::readable(yColumn) ||
      xColumn.count != rowCount || yColumn.count != rowCount) {
    return placed;
  }
  NumericColumnReader xs(xColumn, xPath);
  NumericColumnReader ys(yColumn, yPath);
  const bool test =
      facts == nullptr || !facts->knownFinite(xColumn) || !facts->knownFinite(yColumn);
  placed.positions.reserve(rowCount);
  adviseLargePages(placed.positions.data(), placed.positions.capacity() * sizeof(PointF));
  for (std::uint32_t first = 0; first < rowCount;) {
    const std::size_t rows =
        std::min<std::size_t>(NumericColumnReader::kBlockRows, rowCount - first);
    const double* x = xs.block(first, rows);
    const double* y = ys.block(first, rows);
    // Unless the axis domains have read both columns already, the placing pass is the first
    // over them, so it tests them as it goes.
    if (!placement.place(x, y, rows, first, placed, test)) return PlacedRows{};
    first += static_cast<std::uint32_t>(rows);
  }
  placed.complete = true;
  return placed;
}

}  // namespace

float scatterJitterOffset(std::uint32_t row, std::uint32_t seed, float amount) {
  return jitterOffset(row, seed, amount);
}

LayerOutput resolveScatterLayer(const LayerSpec& layer, std::uint64_t panelIndex,
                                std::uint64_t layerIndex, const BoundLayer& bound,
                                const ScatterBinding& binding,
                                std::span<const BoundDataset> datasets,
                                const AxisDomain& xDomain, const AxisDomain& yDomain,
                                const RectF& plot, const AxisSpec& xAxis, const AxisSpec& yAxis,
                                const ColumnFacts* facts) {
  const std::string path =
      "panels[" + std::to_string(panelIndex) + "].layers[" + std::to_string(layerIndex) + "]";
  const ScatterLayerSpec& scatter = layer.scatter;

  LayerOutput result;
  result.opacity = bound.opacity;
  std::vector<MarkersCommand>& commands = result.output.emplace<0>();

  if (binding.dataset >= datasets.size()) {
    failResolve("scatter dataset index out of range at " + path);
  }
  const BoundDataset& dataset = datasets[binding.dataset];
  const std::uint32_t rowCount = dataset.rowCount;
  if (rowCount == 0) return result;

  if (binding.x >= dataset.columns.size() || binding.y >= dataset.columns.size()) {
    failResolve("scatter x/y field index out of range at " + path);
  }
  const DataView& xColumn = dataset.columns[binding.x];
  const DataView& yColumn = dataset.columns[binding.y];
  if (xColumn.category != DataCategory::Number || yColumn.category != DataCategory::Number) {
    failResolveAt("scatter x/y fields must be numeric", path);
  }
  const std::string xPath = path + ".mapping.x.field";
  const std::string yPath = path + ".mapping.y.field";
  // The positions come first: they depend on neither the style nor the mappings, and placing the
  // rows is the pass that finds a value that is not finite.
  const RowPlacement placement{xDomain, yDomain, plot, xAxis, yAxis, scatter.config.jitterX,
                               scatter.config.jitterY, scatter.stats.showMeanPoint};
  PlacedRows placed = placeColumns(xColumn, yColumn, xPath, yPath, rowCount, placement, facts);
  if (!placed.complete) {
    // A fault of the columns: read them the plain way, which reports it, the x column's before
    // the y column's and both before a count that differs from the rows.
    const std::vector<double> xs = collectNumericValues(xColumn, xPath);
    const std::vector<double> ys = collectNumericValues(yColumn, yPath);
    if (xs.size() != rowCount || ys.size() != rowCount) {
      failResolveAt("scatter x/y field size mismatch", path);
    }
    placed = PlacedRows{};
    placed.positions.reserve(rowCount);
    placement.place(xs.data(), ys.data(), rowCount, 0, placed);
  }

  const ScatterStyle style = resolveStyle(scatter.style, path);

  Channels channels;
  if (binding.color) {
    channels.color = resolveColorChannel(
        scatter.mapping.colorMapping, mappingColumn(dataset, *binding.color, "color", path),
        rowCount, path);
  }
  if (binding.size) {
    channels.size = resolveSizeChannel(scatter.mapping.sizeMapping,
                                       mappingColumn(dataset, *binding.size, "size", path),
                                       rowCount, path);
  }
  if (binding.label) {
    channels.shape = resolveShapeChannel(
        scatter.mapping.labelMapping, mappingColumn(dataset, *binding.label, "label", path),
        rowCount, path);
  }

  std::vector<PointF>& positions = placed.positions;
  const double sumX = placed.sumX;
  const double sumY = placed.sumY;

  if (channels.anyBins()) {
    commands = groupedCommands(positions, channels, style);
  } else {
    commands.push_back(singleCommand(std::move(positions), channels, style));
  }

  if (scatter.stats.showMeanPoint) {
    const double meanX = sumX / static_cast<double>(rowCount);
    const double meanY = sumY / static_cast<double>(rowCount);
    commands.push_back(meanPointCommand(
        scatter.stats, path,
        PointF{mapValueToPixel(xDomain, xAxis, true, plot, meanX),
               mapValueToPixel(yDomain, yAxis, false, plot, meanY)}));
  }
  return result;
}

}  // namespace quorvane
