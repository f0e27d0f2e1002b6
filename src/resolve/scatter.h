#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "render/geometry.h"
#include "common/hash.h"
#include "resolve/axis_domains.h"
#include "resolve/binding.h"
#include "resolve/column_access.h"
#include "resolve/layer_output.h"
#include "template/axis_spec.h"
#include "template/layer_spec.h"

// A scatter layer becomes marker commands: every row placed through the two axis domains, moved by
// an optional jitter that depends only on the row index, coloured, sized and shaped by the layer's
// mappings, and gathered into as few commands as those mappings allow.

namespace quorvane {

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

// Seeds of the row hash along x and along y, so that a row moves differently in the two directions.
inline constexpr std::uint32_t kJitterSeedX = 0xEFB43B70u;
inline constexpr std::uint32_t kJitterSeedY = 0x432B0C56u;

// The jitter of row `row` for the spread `amount` (pixels): a fixed hash of the row index turned
// into an offset within half the amount on either side; exactly 0 when the amount is 0. The same
// row always gets the same offset, so a chart looks the same on every request.
float scatterJitterOffset(std::uint32_t row, std::uint32_t seed, float amount);

// The markers of the scatter layer `layer`, layer `layerIndex` of panel `panelIndex` (the two
// indices only name the layer in messages). `binding` is the scatter binding of `bound`, its
// indices into `datasets`. The domains and axis specs are those of the axes the layer's roles
// select; `plot` is the panel's plot rectangle. Commands stand in the order in which their
// group keys first appear among the rows, followed by the mean point when it is asked for.
// Throws std::runtime_error ("resolvePlotIR: ...") at the first fault. With `facts`, columns
// that an earlier stage of the request found finite are not tested again.
LayerOutput resolveScatterLayer(const LayerSpec& layer, std::uint64_t panelIndex,
                                std::uint64_t layerIndex, const BoundLayer& bound,
                                const ScatterBinding& binding,
                                std::span<const BoundDataset> datasets,
                                const AxisDomain& xDomain, const AxisDomain& yDomain,
                                const RectF& plot, const AxisSpec& xAxis, const AxisSpec& yAxis,
                                const ColumnFacts* facts = nullptr);

}  // namespace quorvane
