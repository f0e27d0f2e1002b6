#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/style_enums.h"
#include "render/geometry.h"
#include "resolve/binding.h"
#include "resolve/categories.h"
#include "template/layer_spec.h"

// What a scatter layer draws its rows with: the style that every row shares, and the three
// mappings (colour, size and shape) that give rows their own. A colour or size mapping by bins
// gives each row a bin, whose value every row of the bin shares; a contiguous one gives each row
// its own value from its place in the column's range. Shapes are only ever mapped by bins.

namespace quorvane {

enum class ChannelMode : std::uint8_t { None, Bins, Contiguous };

struct ColorChannel {
  ChannelMode mode = ChannelMode::None;
  BinAssignment rowBins;         // bins mode: the bin of every row, the rows of every bin
  std::vector<Color> binColors;  // bins mode: the colour of every bin
  std::vector<Color> rowColors;  // contiguous mode: the colour of every row
};

struct SizeChannel {
  ChannelMode mode = ChannelMode::None;
  BinAssignment rowBins;
  std::vector<float> binSizes;
  std::vector<float> rowSizes;
};

struct ShapeChannel {
  bool mapped = false;  // by bins
  BinAssignment rowBins;
  std::vector<MarkerShape> binShapes;
};

struct ScatterChannels {
  ColorChannel color;
  SizeChannel size;
  ShapeChannel shape;
};

// What every command of the layer shares unless a mapping says otherwise.
struct ScatterStyle {
  MarkerShape shape = MarkerShape::Circle;
  Color fill;
  Color stroke;
  float strokeWidth = 0;
  float markerSize = 0;
};

// The layer's style, its texts parsed; `path` names the layer in messages.
ScatterStyle resolveScatterStyle(const ScatterStyleSpec& style, const std::string& path);

// The mappings that `binding` binds, over the columns of `dataset` (`rowCount` rows), read in the
// order colour, size, label; an unbound one stays unmapped. Throws std::runtime_error
// ("resolvePlotIR: ...") at the first fault, `path` naming the layer.
ScatterChannels resolveScatterChannels(const ScatterMappingSpec& mapping,
                                       const ScatterBinding& binding, const BoundDataset& dataset,
                                       std::uint32_t rowCount, const std::string& path);

}  // namespace quorvane
