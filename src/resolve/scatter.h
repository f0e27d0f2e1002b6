#pragma once

#include <cstdint>
#include <span>

#include "render/geometry.h"
#include "resolve/axis_domains.h"
#include "resolve/binding.h"
#include "resolve/column_access.h"
#include "resolve/layer_output.h"
#include "template/axis_spec.h"
#include "template/layer_spec.h"

// A scatter layer becomes marker commands: every row placed through the two axis domains, moved by
// an optional jitter that depends only on the row index, coloured, sized and shaped by the layer's
// mappings, and gathered into as few commands as those mappings allow. The three parts are
// row_placement.h, scatter_channels.h and marker_groups.h; this is the layer that reads them in
// order.

namespace quorvane {

// The markers of the scatter layer `layer`, layer `layerIndex` of panel `panelIndex` (the two
// indices only name the layer in messages). `binding` is the scatter binding of `bound`, its
// indices into `datasets`. The domains and axis specs are those of the axes the layer's roles
// select; `plot` is the panel's plot rectangle. Commands stand in the order in which their
// group keys first appear among the rows, followed by the mean point when it is asked for.
// Throws std::runtime_error ("resolvePlotIR: ...") at the first fault. Columns that `facts`
// (what the request's earlier stages found out about its columns) knows to be finite are not
// tested again.
LayerOutput resolveScatterLayer(const LayerSpec& layer, std::uint64_t panelIndex,
                                std::uint64_t layerIndex, const BoundLayer& bound,
                                const ScatterBinding& binding,
                                std::span<const BoundDataset> datasets,
                                const AxisDomain& xDomain, const AxisDomain& yDomain,
                                const RectF& plot, const AxisSpec& xAxis, const AxisSpec& yAxis,
                                const ColumnFacts& facts);

}  // namespace quorvane
