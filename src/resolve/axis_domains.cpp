/*
 * Computes the numeric range of each of a panel's four axis slots, plus the histogram bins of its
 * layers. resolvePanelAxisDomains fills one working record per slot, then visits the bound layers.
 * Each scatter or histogram layer marks the slots it uses as Data or Derived and adds its data
 * columns as sources. A histogram also adds its largest bin height as the slot's derived maximum.
 * Once all layers are in, each slot is resolved: derived slots by resolveDerivedDomain, data slots
 * from their sources' ranges, unused slots from the axis's own limits.
 */
#include "resolve/axis_domains.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

#include "common/tokens.h"
#include "resolve/column_access.h"
#include "resolve/parsers.h"
#include "resolve/resolve_errors.h"

namespace quorvane {
namespace {

// The scale token is normalized before the comparison, so only what normalizeToken turns into
// "linear" passes; anything else fails, naming the slot's .scale path.
void checkLinearScale(const AxisSpec& axis, const std::string& slotPath) {
  if (normalizeToken(axis.scale) != "linear") {
    failResolveUnsupported("axis scale", axis.scale, slotPath + ".scale");
  }
}

// Equal ends pass, so a zero-width domain is allowed; mapValueToPixel places every value of such a
// domain at the middle.
void requireOrdered(const AxisDomain& domain, const std::string& slotPath) {
  if (domain.lo > domain.hi) failResolveAt("axis min must be <= max", slotPath);
}

// One side of the data range of several sources: the extreme value, and the padding of the source
// that has it (the larger padding when two sources share it).
void mergeSide(double value, float padding, bool below, double& extreme, float& extremePadding) {
  // `below` selects the minimum side. Example: a minimum 0 with padding 0.1, then another 0 with
  // padding 0.2, keeps 0 and takes padding 0.2; a later minimum of -1 replaces both value and
  // padding.
  if (below ? value < extreme : value > extreme) {
    extreme = value;
    extremePadding = padding;
  } else if (value == extreme) {
    extremePadding = std::max(extremePadding, padding);
  }
}

// Bin heights start at the axis min, or 0 when none is set, so bars grow from the baseline; only
// the top side is padded.
AxisDomain resolveDerivedDomain(const AxisUsageSlot& slot) {
  const AxisSpec& axis = *slot.axisSpec;
  checkLinearScale(axis, slot.path);
  AxisDomain domain;
  domain.lo = axis.min ? static_cast<double>(*axis.min) : 0.0;
  if (axis.max) {
    domain.hi = static_cast<double>(*axis.max);
  } else {
    // Padding is a fraction of the largest bin height: derivedMax 40 with padding 0.1 gives hi 44.
    // A zero maximum uses scale 1, so hi equals the padding itself.
    const double scale = slot.derivedMax == 0 ? 1.0 : std::abs(slot.derivedMax);
    domain.hi = slot.derivedMax + static_cast<double>(slot.derivedPadding) * scale;
  }
  // An explicit min above the explicit or derived max fails here.
  requireOrdered(domain, slot.path);
  return domain;
}

std::string layerPathOf(std::uint64_t panelIndex, std::uint32_t layerIndex) {
  return "panels[" + std::to_string(panelIndex) + "].layers[" + std::to_string(layerIndex) + "]";
}

// Working state of one resolvePanelAxisDomains call.
struct PanelUsage {
  // bound and facts are references to the caller's objects, so this state lives only within one
  // resolvePanelAxisDomains call.
  const BoundIR& bound;
  ColumnFacts& facts;
  std::array<AxisUsageSlot, kAxisSlotCount> slots;
  PanelAxisDomains result;
};

// The usage kinds of one layer, applied in slot order so that the lowest conflicting slot is the
// one reported.
void applyUsage(PanelUsage& state, std::size_t xSlot, AxisUsage xUsage, std::size_t ySlot,
                AxisUsage yUsage) {
  // Slots the layer does not touch stay Unused, which markAxisUsage ignores. x and y never share a
  // slot, since axisSlotIndex gives 0 or 1 for x and 2 or 3 for y.
  AxisUsage usage[kAxisSlotCount] = {AxisUsage::Unused, AxisUsage::Unused, AxisUsage::Unused,
                                     AxisUsage::Unused};
  usage[xSlot] = xUsage;
  usage[ySlot] = yUsage;
  // Marking runs in slot index order, so when both directions conflict, the lower slot's path is
  // the one in the message.
  for (std::size_t s = 0; s < kAxisSlotCount; ++s) markAxisUsage(state.slots[s], usage[s]);
}

void addScatter(PanelUsage& state, const BoundLayer& layer, const ScatterBinding& binding,
                const LayerSpec& layerSpec, const std::string& layerPath) {
  // Roles are checked before the dataset and field indices, so a null role is reported ahead of an
  // index fault.
  const std::size_t xSlot = axisSlotIndex(true, layer.xRole, layerPath + ".axisData.x");
  const std::size_t ySlot = axisSlotIndex(false, layer.yRole, layerPath + ".axisData.y");
  applyUsage(state, xSlot, AxisUsage::Data, ySlot, AxisUsage::Data);
  if (binding.dataset >= state.bound.datasets.size()) {
    failResolveAt("scatter dataset index out of range", layerPath);
  }
  const BoundDataset& dataset = state.bound.datasets[binding.dataset];
  if (binding.x >= dataset.columns.size() || binding.y >= dataset.columns.size()) {
    failResolveAt("scatter field index out of range", layerPath);
  }
  const float padding = layerSpec.scatter.config.domainPadding;
  // Both directions get the layer's one padding value; the column pointers point into bound, which
  // outlives the result.
  state.slots[xSlot].sources.push_back({&dataset.columns[binding.x], padding, layerPath});
  state.slots[ySlot].sources.push_back({&dataset.columns[binding.y], padding, layerPath});
}

void addHistogram(PanelUsage& state, const BoundLayer& layer, const HistogramBinding& binding,
                  const LayerSpec& layerSpec, const std::string& layerPath) {
  // The data direction is asked for first, so a null role there is the one reported.
  const bool dataOnX = binding.dataAxis == HistogramAxis::X;
  std::size_t xSlot = kXSlot;
  std::size_t ySlot = kYSlot;
  if (dataOnX) {
    xSlot = axisSlotIndex(true, layer.xRole, layerPath + ".axisData.x");
    ySlot = axisSlotIndex(false, layer.yRole, layerPath + ".axisData.y");
  } else {
    ySlot = axisSlotIndex(false, layer.yRole, layerPath + ".axisData.y");
    xSlot = axisSlotIndex(true, layer.xRole, layerPath + ".axisData.x");
  }
  // The data direction is marked Data and the other Derived, so a slot showing a histogram's bin
  // heights cannot also show a scatter column.
  applyUsage(state, xSlot, dataOnX ? AxisUsage::Data : AxisUsage::Derived, ySlot,
             dataOnX ? AxisUsage::Derived : AxisUsage::Data);

  if (binding.dataset >= state.bound.datasets.size()) {
    failResolveAt("histogram dataset index out of range", layerPath);
  }
  const BoundDataset& dataset = state.bound.datasets[binding.dataset];
  // precomputeHistogram checks the data field and the bin count before it reads the column.
  const HistogramLayerSpec& histogram = layerSpec.histogram;
  HistogramBins bins = precomputeHistogram(histogram, binding, dataset, layerPath, state.facts);
  const double maxBinValue = bins.maxBinValue;
  // Keyed by the layer's index in the panel, so a repeated index replaces the earlier bins.
  // maxBinValue is read first because bins is moved into the map.
  state.result.histograms.insert_or_assign(layer.layerIndex, std::move(bins));

  const float padding = histogram.config.domainPadding;
  state.slots[dataOnX ? xSlot : ySlot].sources.push_back(
      {&dataset.columns[binding.data], padding, layerPath});
  // Over several histograms, the derived side keeps the largest maxBinValue with that layer's
  // padding, and ties take the larger padding: the same rule mergeSide applies to data sides.
  AxisUsageSlot& derived = state.slots[dataOnX ? ySlot : xSlot];
  derived.hasDerived = true;
  if (maxBinValue > derived.derivedMax) {
    derived.derivedMax = maxBinValue;
    derived.derivedPadding = padding;
  } else if (maxBinValue == derived.derivedMax) {
    derived.derivedPadding = std::max(derived.derivedPadding, padding);
  }
}

}  // namespace

std::size_t axisSlotIndex(bool isX, AxisRole role, const std::string& rolePath) {
  if (role == AxisRole::Null) failResolveAt("axis role cannot be 'null'", rolePath);
  const bool primary = role == AxisRole::Primary;
  if (isX) return primary ? kXSlot : kXSecondarySlot;
  return primary ? kYSlot : kYSecondarySlot;
}

void markAxisUsage(AxisUsageSlot& slot, AxisUsage usage) {
  // Repeating the same kind is accepted, so several scatter layers can share one data slot.
  if (usage == AxisUsage::Unused || slot.usage == usage) return;
  if (slot.usage == AxisUsage::Unused) {
    slot.usage = usage;
    return;
  }
  failResolve("axis '" + slot.path + "' mixes data and derived layer mappings");
}

AxisDomain resolveAxisDomain(const AxisUsageSlot& slot, ColumnFacts& facts) {
  // An Unused slot still gets a domain: with no sources, resolveLinearDomain returns the axis's
  // own min and max, or 0 to 1.
  switch (slot.usage) {
    case AxisUsage::Derived:
      return resolveDerivedDomain(slot);
    case AxisUsage::Data:
      return resolveLinearDomain(*slot.axisSpec, slot.sources, slot.path, facts);
    default:
      return resolveLinearDomain(*slot.axisSpec, {}, slot.path, facts);
  }
}

AxisDomain resolveLinearDomain(const AxisSpec& axis, const std::vector<AxisDataSource>& sources,
                               const std::string& slotPath, ColumnFacts& facts) {
  checkLinearScale(axis, slotPath);
  AxisDomain domain;
  domain.lo = axis.min ? static_cast<double>(*axis.min) : 0.0;
  domain.hi = axis.max ? static_cast<double>(*axis.max) : 1.0;

  bool hasData = false;
  double dataMin = 0;
  double dataMax = 0;
  float padMin = 0;
  float padMax = 0;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const AxisDataSource& source = sources[i];
    if (source.column->category != DataCategory::Number) {
      // A non-numeric first source is reported as needing numeric data; a non-numeric later source
      // is reported as a mix of categories.
      if (i == 0) failResolve("linear axis requires numeric data (at '" + source.layerPath + "')");
      failResolve("mixed data categories on axis '" + slotPath + "'");
    }
    double min = 0;
    double max = 0;
    // A source for which numericRange yields no range is skipped and leaves both paddings
    // untouched.
    if (!numericRange(*source.column, min, max, source.layerPath + ".data", facts)) continue;
    if (!hasData) {
      hasData = true;
      dataMin = min;
      dataMax = max;
      padMin = source.domainPadding;
      padMax = source.domainPadding;
      continue;
    }
    mergeSide(min, source.domainPadding, true, dataMin, padMin);
    mergeSide(max, source.domainPadding, false, dataMax, padMax);
  }

  if (hasData) {
    // Padding is a fraction of the data span: data 10..30 with padding 0.05 gives 9..31. A single
    // value v uses span max(1, |v|), so 5 with padding 0.05 gives 4.75..5.25.
    double span = dataMax - dataMin;
    if (span == 0) span = std::max(1.0, std::abs(dataMin));
    if (!axis.min) domain.lo = dataMin - static_cast<double>(padMin) * span;
    if (!axis.max) domain.hi = dataMax + static_cast<double>(padMax) * span;
  } else if (axis.min && !axis.max) {
    domain.hi = domain.lo + 1;
  } else if (axis.max && !axis.min) {
    domain.lo = domain.hi - 1;
  }
  requireOrdered(domain, slotPath);
  return domain;
}

PanelAxisDomains resolvePanelAxisDomains(const PanelSpec& panel, std::uint64_t panelIndex,
                                         std::span<const BoundLayer* const> layers,
                                         const BoundIR& bound, ColumnFacts& facts) {
  // facts is shared with the histogram precompute and the range reads, so a column already read is
  // not read again.
  PanelUsage state{bound, facts, {}, {}};
  const std::string panelPath = "panels[" + std::to_string(panelIndex) + "]";
  for (std::size_t s = 0; s < kAxisSlotCount; ++s) {
    state.slots[s].axisSpec = &slotAxis(panel, s);
    state.slots[s].path = panelPath + "." + kAxisSlotPlaces[s].key;
  }

  // Layers are visited in the given paint order, which fixes the order of each slot's sources and
  // which fault is reported first.
  for (const BoundLayer* layer : layers) {
    if (layer->layerIndex >= panel.layers.size()) {
      failResolveAt("bound layer index out of range", panelPath);
    }
    const LayerSpec& layerSpec = panel.layers[layer->layerIndex];
    const std::string layerPath = layerPathOf(panelIndex, layer->layerIndex);
    // Every binding that is not a ScatterBinding is taken as a histogram.
    std::visit(
        [&](const auto& binding) {
          if constexpr (std::is_same_v<std::decay_t<decltype(binding)>, ScatterBinding>) {
            addScatter(state, *layer, binding, layerSpec, layerPath);
          } else {
            addHistogram(state, *layer, binding, layerSpec, layerPath);
          }
        },
        layer->binding);
  }

  for (std::size_t s = 0; s < kAxisSlotCount; ++s) {
    state.result.domains[s] = resolveAxisDomain(state.slots[s], state.facts);
  }
  return std::move(state.result);
}

}  // namespace quorvane
