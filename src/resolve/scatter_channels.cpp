#include "resolve/scatter_channels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "common/tokens.h"
#include "resolve/column_access.h"
#include "resolve/parsers.h"
#include "resolve/resolve_errors.h"

namespace quorvane {
namespace {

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

// The bins of a mapping column, one per row, and the rows of each bin, for a mapping by bins with
// `values` values. Bins need one value per category; extra values are allowed and ignored.
// Binding gives every column of a dataset the same length; a shorter column handed over otherwise
// would leave rows without a bin.
BinAssignment rowBins(const DataView& column, const std::vector<std::string>& categories,
                      std::size_t values, std::uint32_t rowCount, const std::string& channel,
                      const std::string& path, const std::string& blockPath) {
  if (values < categories.size()) {
    failResolveAt(channel + " bins categories exceed values", blockPath);
  }
  BinAssignment bins = assignBinCategories(column, categories, blockPath);
  if (bins.rows.size() != rowCount) {
    failResolveAt("scatter " + channel + " field size mismatch", path);
  }
  return bins;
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

ColorChannel resolveColorChannel(const ColorMappingSpec& mapping, const DataView& column,
                                 std::uint32_t rowCount, const std::string& path) {
  const std::string blockPath = path + ".mapping.color.colorMapping-scatter";
  ColorChannel channel;
  channel.mode = mappingMode(mapping.type, "color", blockPath + ".type");
  if (channel.mode == ChannelMode::Bins) {
    channel.rowBins = rowBins(column, mapping.categories, mapping.values.size(), rowCount, "color",
                              path, blockPath);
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
    channel.rowBins = rowBins(column, mapping.categories, mapping.values.size(), rowCount, "size",
                              path, blockPath);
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
  ShapeChannel channel;
  channel.mapped = true;
  channel.rowBins = rowBins(column, mapping.categories, mapping.values.size(), rowCount, "label",
                            path, blockPath);
  channel.binShapes.reserve(mapping.categories.size());
  for (std::size_t k = 0; k < mapping.categories.size(); ++k) {
    channel.binShapes.push_back(
        parseMarkerShape(mapping.values[k], blockPath + ".values[" + std::to_string(k) + "]"));
  }
  return channel;
}

}  // namespace

ScatterStyle resolveScatterStyle(const ScatterStyleSpec& style, const std::string& path) {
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

ScatterChannels resolveScatterChannels(const ScatterMappingSpec& mapping,
                                       const ScatterBinding& binding, const BoundDataset& dataset,
                                       std::uint32_t rowCount, const std::string& path) {
  ScatterChannels channels;
  if (binding.color) {
    channels.color =
        resolveColorChannel(mapping.colorMapping,
                            mappingColumn(dataset, *binding.color, "color", path), rowCount, path);
  }
  if (binding.size) {
    channels.size =
        resolveSizeChannel(mapping.sizeMapping,
                           mappingColumn(dataset, *binding.size, "size", path), rowCount, path);
  }
  if (binding.label) {
    channels.shape =
        resolveShapeChannel(mapping.labelMapping,
                            mappingColumn(dataset, *binding.label, "label", path), rowCount, path);
  }
  return channels;
}

}  // namespace quorvane
