/*
 * Turns a PlotSpec and the registry of attached columns into a BoundIR. Each dataset is bound
 * first: its name must be non-empty and unique. Each schema field that has an attached column is
 * checked for a null buffer, its category and a common row count. It is then given a column index,
 * recorded in a per-dataset field map. Next, each visible layer of each visible panel resolves its
 * dataset and looks up its mapping fields through that map. Layers with no rows or a missing
 * required field are dropped. Each panel's layers are stably sorted by zIndex and appended in
 * panel order.
 */
#include "resolve/binding.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "resolve/resolve_errors.h"

namespace quorvane {
namespace {

// Upper bound both for the number of bound columns and for the row count, so either fits in a
// uint32_t.
constexpr std::uint64_t kUint32Max = std::numeric_limits<std::uint32_t>::max();

const char* categoryName(DataCategory category) {
  switch (category) {
    case DataCategory::Number:
      return "number";
    case DataCategory::String:
      return "string";
    case DataCategory::Boolean:
      return "boolean";
    default:
      return "unknown";
  }
}

std::string layerPath(std::size_t panel, std::size_t layer) {
  return "panels[" + std::to_string(panel) + "].layers[" + std::to_string(layer) + "]";
}

// Steps 2 to 6 for one dataset: the attached columns its schema declares, checked against the
// schema and against each other.
BoundDataset bindDataset(const DatasetSpec& dataset, const ColumnRegistry& registry,
                         BoundFieldMap& fields) {
  BoundDataset bound;
  bound.columns.reserve(dataset.schema.size());
  std::optional<std::uint64_t> rowCount;
  // Columns are bound in the schema's iteration order. Declared fields with nothing attached are
  // skipped, so a column index is a position among attached fields, not in the schema.
  for (const auto& [field, kind] : dataset.schema) {
    const auto entry = registry.find(ColumnKey{dataset.name, field});
    if (entry == registry.end()) continue;
    const DataView& view = entry->second;
    const std::string qualified = dataset.name + "." + field;
    // A null buffer is accepted only when the count is zero.
    if (view.data == nullptr && view.count != 0) {
      failBinding("data buffer for '" + qualified + "' is null but count is non-zero");
    }
    if (view.category != kind) {
      failBinding("type mismatch for '" + qualified + "' (schema='" + categoryName(kind) +
           "', provided='" + categoryName(view.category) + "')");
    }
    // The first bound column sets the row count that every later column must match.
    if (!rowCount) {
      rowCount = view.count;
    } else if (*rowCount != view.count) {
      failBinding("inconsistent vector lengths in dataset '" + dataset.name + "'");
    }
    // Checked before the push, so the index being assigned still fits in a uint32_t.
    if (bound.columns.size() >= kUint32Max) {
      failBinding("too many bound fields in dataset '" + dataset.name + "'");
    }
    fields.emplace(field, static_cast<std::uint32_t>(bound.columns.size()));
    bound.columns.push_back(view);
  }
  // A dataset with no attached column gets 0 rows, and every layer on it is dropped later.
  const std::uint64_t rows = rowCount.value_or(0);
  if (rows > kUint32Max) failBinding("dataset '" + dataset.name + "' row count exceeds uint32");
  bound.rowCount = static_cast<std::uint32_t>(rows);
  return bound;
}

struct LayerContext {
  const DatasetSpec& dataset;
  const BoundFieldMap& fields;
  const std::string& path;

  // The error path names the mapping key, e.g. panels[0].layers[1].mapping.x.field.
  std::optional<std::uint32_t> field(const std::string& name, std::string_view mappingKey) const {
    return lookupBoundField(dataset, fields, name, path + ".mapping." + std::string(mappingKey) +
                                                       ".field");
  }
};

// The scatter binding, or nothing when x or y has no column. The fields after the first unbound
// required one are not examined.
std::optional<ScatterBinding> bindScatter(const ScatterMappingSpec& mapping,
                                          std::uint32_t datasetIndex, const LayerContext& at) {
  ScatterBinding binding;
  binding.dataset = datasetIndex;
  // When x has no column, y is never looked up, so an undeclared y name goes unreported.
  const auto x = at.field(mapping.xField, "x");
  if (!x) return std::nullopt;
  const auto y = at.field(mapping.yField, "y");
  if (!y) return std::nullopt;
  binding.x = *x;
  binding.y = *y;
  // Optional fields stay empty when unnamed or unattached, but an undeclared name still fails.
  binding.color = at.field(mapping.colorField, "color");
  binding.size = at.field(mapping.sizeField, "size");
  binding.label = at.field(mapping.labelField, "label");
  return binding;
}

std::optional<HistogramBinding> bindHistogram(const HistogramMappingSpec& mapping,
                                              std::uint32_t datasetIndex,
                                              const LayerContext& at) {
  HistogramBinding binding;
  binding.dataset = datasetIndex;
  const auto data = at.field(mapping.dataField, "data");
  if (!data) return std::nullopt;
  binding.data = *data;
  binding.dataAxis = mapping.dataAxis;
  binding.color = at.field(mapping.colorField, "color");
  return binding;
}

}  // namespace

std::optional<std::uint32_t> lookupBoundField(const DatasetSpec& dataset,
                                              const BoundFieldMap& fields, const std::string& name,
                                              const std::string& path) {
  // An empty name yields no column without any schema check.
  if (name.empty()) return std::nullopt;
  if (dataset.schema.find(name) == dataset.schema.end()) {
    failBinding("field '" + name + "' at '" + path + "' is not declared in dataset schema '" +
         dataset.name + "'");
  }
  const auto column = fields.find(name);
  if (column == fields.end()) return std::nullopt;
  return column->second;
}

BoundIR buildBoundIR(const PlotSpec& plot, const ColumnRegistry& columns) {
  BoundIR ir;
  ir.datasets.reserve(plot.datasets.size());
  std::unordered_map<std::string, std::uint32_t> datasetIndex;
  // One field map per dataset, at the same index, filled during dataset binding and read when
  // layers are bound.
  std::vector<BoundFieldMap> fieldMaps(plot.datasets.size());

  for (std::size_t i = 0; i < plot.datasets.size(); ++i) {
    const DatasetSpec& dataset = plot.datasets[i];
    if (dataset.name.empty()) {
      failBinding("datasets[" + std::to_string(i) + "].name must not be empty");
    }
    // emplace returns false on a repeated name; its index map keeps the first occurrence.
    if (!datasetIndex.emplace(dataset.name, static_cast<std::uint32_t>(i)).second) {
      failBinding("duplicate dataset name '" + dataset.name + "'");
    }
    ir.datasets.push_back(bindDataset(dataset, columns, fieldMaps[i]));
  }

  for (std::size_t p = 0; p < plot.panels.size(); ++p) {
    const PanelSpec& panel = plot.panels[p];
    if (!panel.visible) continue;
    std::vector<BoundLayer> bound;
    bound.reserve(panel.layers.size());
    for (std::size_t j = 0; j < panel.layers.size(); ++j) {
      const LayerSpec& layer = panel.layers[j];
      // Invisible layers and layers without a dataset are skipped before lookup, so an unknown
      // dataset name on them is never reported.
      if (!layer.visible || layer.dataset.empty()) continue;
      const auto found = datasetIndex.find(layer.dataset);
      if (found == datasetIndex.end()) {
        failBinding("unknown dataset '" + layer.dataset + "' used at " + layerPath(p, j));
      }
      const std::uint32_t d = found->second;
      // Zero-row datasets are skipped before the type check, so an unsupported layer type on such
      // a dataset goes unreported.
      if (ir.datasets[d].rowCount == 0) continue;

      const std::string path = layerPath(p, j);
      const LayerContext at{plot.datasets[d], fieldMaps[d], path};
      std::variant<ScatterBinding, HistogramBinding> binding;
      // The type is matched exactly, with no token normalization.
      if (layer.type == "scatter") {
        auto scatter = bindScatter(layer.scatter.mapping, d, at);
        if (!scatter) continue;
        binding = *scatter;
      } else if (layer.type == "histogram") {
        auto histogram = bindHistogram(layer.histogram.mapping, d, at);
        if (!histogram) continue;
        binding = *histogram;
      } else {
        failBinding("unsupported layer type '" + layer.type + "' at '" + path + ".type'");
      }
      bound.push_back(BoundLayer{static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(j),
                                 layer.zIndex, layer.opacity, layer.xRole, layer.yRole,
                                 std::move(binding)});
    }
    // Stable, so equal zIndex keeps template order: zIndex 1, 0, 1 at j 0, 1, 2 becomes j 1, 0, 2.
    std::stable_sort(bound.begin(), bound.end(), [](const BoundLayer& a, const BoundLayer& b) {
      return a.zIndex < b.zIndex;
    });
    ir.layers.insert(ir.layers.end(), std::make_move_iterator(bound.begin()),
                     std::make_move_iterator(bound.end()));
  }
  return ir;
}

}  // namespace quorvane
