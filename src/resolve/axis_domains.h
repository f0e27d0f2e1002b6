#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "render/geometry.h"
#include "resolve/binding.h"
#include "resolve/column_access.h"
#include "resolve/histogram_bins.h"
#include "template/axis_spec.h"
#include "template/layer_spec.h"
#include "template/panel_spec.h"

// The numeric range of each of a panel's four axis slots, and the one rule by which every
// resolver places a value of such a range in the plot rectangle.
//
// A slot shows data columns (scatter x and y, a histogram's data column) or values derived from
// them (a histogram's bin heights), never both.

namespace quorvane {

// The four axis slots of a panel, by the index of each in every per-slot array (domains, usages,
// measured tick labels), which is the order in which they are resolved and measured. The built
// axes of a ResolvedPanel stand in another order, x, y, secondary x, secondary y: the order in
// which they are built and drawn.
inline constexpr std::size_t kXSlot = 0;           // xAxis
inline constexpr std::size_t kXSecondarySlot = 1;  // xSecondary
inline constexpr std::size_t kYSlot = 2;           // yAxis
inline constexpr std::size_t kYSecondarySlot = 3;  // ySecondary
inline constexpr std::size_t kAxisSlotCount = 4;

// What each slot is: its axis in the panel's record, its key in the template, its direction and
// whether it is the secondary axis of that direction. Indexed by slot.
struct AxisSlotPlace {
  AxisSpec PanelSpec::*axis;
  const char* key;
  bool isX;
  bool secondary;
};
inline constexpr AxisSlotPlace kAxisSlotPlaces[kAxisSlotCount] = {
    {&PanelSpec::xAxis, "xAxis", true, false},
    {&PanelSpec::xSecondary, "xSecondary", true, true},
    {&PanelSpec::yAxis, "yAxis", false, false},
    {&PanelSpec::ySecondary, "ySecondary", false, true},
};

inline const AxisSpec& slotAxis(const PanelSpec& panel, std::size_t slot) {
  return panel.*kAxisSlotPlaces[slot].axis;
}

enum class AxisUsage : std::uint8_t { Unused = 0, Data = 1, Derived = 2 };

// One data column that feeds a data axis.
struct AxisDataSource {
  const DataView* column = nullptr;  // in the BoundIR, valid for the whole request
  float domainPadding = 0;           // config.domainPadding of the layer
  std::string layerPath;             // panels[i].layers[j]
};

// The working record of one slot while a panel's domains are resolved.
struct AxisUsageSlot {
  const AxisSpec* axisSpec = nullptr;
  std::string path;  // panels[i].xAxis and so on
  AxisUsage usage = AxisUsage::Unused;
  std::vector<AxisDataSource> sources;  // in the order the layers are visited
  bool hasDerived = false;
  double derivedMax = 0;     // the largest maxBinValue of the histograms on the slot
  float derivedPadding = 0;  // the domainPadding that goes with derivedMax
};

// The values at the start and the end of an axis; lo <= hi. An inverted axis keeps its domain and
// only maps it the other way round.
struct AxisDomain {
  double lo = 0;
  double hi = 1;
  bool operator==(const AxisDomain&) const = default;
};

struct PanelAxisDomains {
  std::array<AxisDomain, kAxisSlotCount> domains;  // in slot order
  // The bins of each histogram layer, by its index in the panel's layers.
  std::unordered_map<std::uint64_t, HistogramBins> histograms;
};

// The pixel at which `value` lies along one axis of the plot rectangle `plot`: along x when
// `isX`, else along y. The value's fraction of the domain, t = (value - lo) / (hi - lo), is 0.5
// for every value of a domain whose ends are equal. Along x, lo sits at the left edge (right when
// `axis.invert`); along y, lo sits at the bottom edge (top when inverted), since pixel y grows
// downward. The offset fraction × size is formed in double and rounded to float before the
// rectangle's float origin is added. Values outside the domain land outside the rectangle.
// Defined here so that resolvers placing every row of a column can inline it.
inline float mapValueToPixel(const AxisDomain& domain, const AxisSpec& axis, bool isX,
                             const RectF& plot, double value) {
  const double span = domain.hi - domain.lo;
  const double t = span == 0 ? 0.5 : (value - domain.lo) / span;
  if (isX) {
    const double fraction = axis.invert ? 1 - t : t;
    return plot.x + static_cast<float>(fraction * static_cast<double>(plot.width));
  }
  const double fraction = axis.invert ? t : 1 - t;
  return plot.y + static_cast<float>(fraction * static_cast<double>(plot.height));
}

// The domains of the panel `panel` (index `panelIndex` in PlotSpec::panels) and the bins of its
// histogram layers. `layers` are the panel's bound layers in paint order. Throws
// std::runtime_error at the first fault. The ranges of the columns read are taken from `facts`,
// the request's record, and recorded there, so that a column which a histogram has binned, or
// which several layers or panels of the request show, is read once.
PanelAxisDomains resolvePanelAxisDomains(const PanelSpec& panel, std::uint64_t panelIndex,
                                         std::span<const BoundLayer* const> layers,
                                         const BoundIR& bound, ColumnFacts& facts);

// Slot of a layer direction: primary x 0, secondary x 1, primary y 2, secondary y 3. A null role
// throws, naming `rolePath`.
std::size_t axisSlotIndex(bool isX, AxisRole role, const std::string& rolePath);

// Records that a layer uses `slot` as `usage`. Unused changes nothing; a slot used the other way
// already throws.
void markAxisUsage(AxisUsageSlot& slot, AxisUsage usage);

// The domain of one slot: the derived rule for bin heights, else the linear rule over its sources
// (none for an unused slot).
AxisDomain resolveAxisDomain(const AxisUsageSlot& slot, ColumnFacts& facts);

// The linear domain of `axis` over the data of `sources`, padded on each side, with the axis's
// own min and max taking precedence. `slotPath` names the axis in messages. A source's range
// comes from `facts` when the request has read its column before, and is recorded there
// otherwise.
AxisDomain resolveLinearDomain(const AxisSpec& axis, const std::vector<AxisDataSource>& sources,
                               const std::string& slotPath, ColumnFacts& facts);

}  // namespace quorvane
