#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "resolve/columns.h"
#include "template/layer_spec.h"
#include "template/plot_spec.h"

// Binding pairs the datasets of a compiled PlotSpec with the columns attached to the plot, and the
// drawable layers with the columns their mappings name. Everything after it reads the BoundIR and
// never the registry. Views are copied, never the data behind them: the plot owns that storage and
// keeps it for longer than any request.

namespace quorvane {

struct BoundDataset {
  std::uint32_t rowCount = 0;     // the common count of the bound columns; 0 when none is bound
  std::vector<DataView> columns;  // a column index is a position here
};

// Column indices of a scatter layer, all into the columns of `dataset`.
struct ScatterBinding {
  std::uint32_t dataset = 0;  // index into BoundIR::datasets
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::optional<std::uint32_t> color;
  std::optional<std::uint32_t> size;
  std::optional<std::uint32_t> label;
};

struct HistogramBinding {
  std::uint32_t dataset = 0;  // index into BoundIR::datasets
  std::uint32_t data = 0;
  HistogramAxis dataAxis = HistogramAxis::X;
  std::optional<std::uint32_t> color;
};

// A layer that has data to draw. Its dataset has rows, and every index in `binding` is valid.
struct BoundLayer {
  std::uint32_t panelIndex = 0;  // in PlotSpec::panels
  std::uint32_t layerIndex = 0;  // in that panel's layers
  std::int32_t zIndex = 0;
  float opacity = 1.0f;  // as the template wrote it, not clamped
  AxisRole xRole = AxisRole::Primary;
  AxisRole yRole = AxisRole::Primary;
  std::variant<ScatterBinding, HistogramBinding> binding;
};

struct BoundIR {
  std::vector<BoundDataset> datasets;  // one per PlotSpec::datasets element, same index
  // Visible panels in panel order; within a panel by zIndex ascending, ties in template order.
  std::vector<BoundLayer> layers;
};

// Field name to column index, for the bound fields of one dataset.
using BoundFieldMap = std::unordered_map<std::string, std::uint32_t>;

// The column that a mapping's field name refers to. An empty name and a declared but unattached
// field give no column; a name the schema does not declare is an error naming `path`.
std::optional<std::uint32_t> lookupBoundField(const DatasetSpec& dataset,
                                              const BoundFieldMap& fields, const std::string& name,
                                              const std::string& path);

// Binds `plot` to the attached `columns`, or throws std::runtime_error ("buildBoundIR: ...") at
// the first fault: datasets in order (name, then each field, then the row-count limit), then the
// layers of the visible panels in template order. Layers without data are dropped silently.
BoundIR buildBoundIR(const PlotSpec& plot, const ColumnRegistry& columns);

}  // namespace quorvane
