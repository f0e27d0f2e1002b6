#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "render/draw_commands.h"
#include "render/geometry.h"
#include "render/text_engine.h"
#include "resolve/axis_domains.h"
#include "template/axis_spec.h"
#include "template/panel_spec.h"

// The four axes of a panel: where their ticks go, what the ticks say, how much room the axes take
// around the plot rectangle, and the draw records of each built axis.
//
// Ticks are not rounded to nice numbers. tickCount ticks divide the axis evenly, the outer ones
// half a tick width inside its ends, and their values divide the domain evenly. A tick's offset is
// its distance along the axis from the axis start: the left end of an x axis, the bottom end of a
// y axis.
//
// Measuring and building lay out the same tick labels and titles through the text engine, so the
// room measured for an axis is the room its built records take.

namespace quorvane {

// One built axis: plain draw records, all polylines two points long with butt caps and bevel
// joins. An invisible axis is the fresh value.
struct ResolvedAxis {
  std::vector<PolylineCommand> gridLines;  // one per major tick, across the plot rectangle
  std::vector<PolylineCommand> tickLines;  // the major ticks in order, then the minor ones
  std::vector<TextCommand> tickLabels;     // one per major tick, in order
  std::optional<TextCommand> title;
  std::optional<PolylineCommand> axisLine;
};

// The offsets of `count` evenly spaced ticks on an axis of `length` pixels. The first and last sit
// half of a positive `tickWidth` inside the ends; when that inset leaves no room they all sit at
// the middle, as does a single tick.
std::vector<float> layoutTickPositions(std::uint32_t count, float length, float tickWidth);

// The value that tick `index` of `count` shows: the domain divided evenly, lo at the first tick
// (hi with `invert`), the middle of the domain for a single tick. The tick insets play no part.
double tickValue(std::uint32_t index, std::uint32_t count, const AxisDomain& domain, bool invert);

// The label text of a tick value: 6 significant digits in the shortest of fixed and exponent form
// ("%g" style: 2.5, 100000, 1e+06, 1e-05, 123457), never "-0", and the same in every locale.
// Checks axis.tickLabelFormat ("" or "auto" after normalizeToken), naming
// path + ".tickLabelFormat" when it is anything else.
std::string formatTickLabel(double value, const AxisSpec& axis, const std::string& path);

// The tick labels of one axis as they are measured: each label's text and box size. Resolving a
// panel measures its axes twice and then builds them, and the labels come out the same every
// time: their texts depend on the tick count and the domain only, their sizes on the style, the
// texts and the engine. So the first measurement keeps them here and the later ones read them
// back instead of formatting and laying out every label again. Only for the axis, domain, engine
// and path they were measured with.
struct MeasuredTickLabels {
  struct Size {
    float width = 0;
    float height = 0;
  };
  bool complete = false;  // every label of the axis measured without a fault
  std::vector<std::string> texts;
  std::vector<Size> sizes;
};

// The records of `axis` on the plot rectangle `plot`. isX: xAxis or xSecondary; isSecondary: the
// top x axis or the right y axis. `path` is the axis's template path (panels[i].xAxis, ...).
// Throws std::runtime_error at the first fault, in this order: scale, negative widths, line, tick,
// grid and tick label colours, then per tick label its format, measurement, size and alignments,
// then the title. An invisible axis checks nothing.
ResolvedAxis buildAxis(const AxisSpec& axis, bool isX, bool isSecondary, const RectF& plot,
                       const AxisDomain& domain, const ITextEngine& engine,
                       const std::string& path);

// buildAxis with the tick labels as `labels` holds them when it is complete: the same records
// and the same faults, but for those of the labels' formats, measurements and sizes, which the
// measurement that filled `labels` has already passed.
ResolvedAxis buildAxis(const AxisSpec& axis, bool isX, bool isSecondary, const RectF& plot,
                       const AxisDomain& domain, const ITextEngine& engine,
                       const std::string& path, const MeasuredTickLabels& labels);

// The room one axis takes, in pixels.
struct AxisExtent {
  float thickness = 0;  // across the axis: height of an x axis band, width of a y axis band
  float before = 0;     // beyond the start in screen terms: left of an x axis, above a y axis
  float after = 0;      // beyond the other end: right of an x axis, below a y axis
};

// How far the plot rectangle lies inside the rectangle its axes were measured on.
struct AxisInsets {
  float left = 0;
  float right = 0;
  float top = 0;
  float bottom = 0;
};

// Measures `axis` as buildAxis would build it on a plot rectangle the size of `candidate` (only
// its width for an x axis, its height for a y axis is read). Colours and alignments are not
// parsed here. Throws std::runtime_error at the first fault: scale, negative widths, a negative
// axis length, then per tick label its format, measurement and size, then the title.
AxisExtent measureAxis(const AxisSpec& axis, bool isX, const RectF& candidate,
                       const AxisDomain& domain, const ITextEngine& engine,
                       const std::string& path);

// measureAxis that reads the tick labels from `labels` when it is complete, and otherwise
// measures them and keeps them there (complete once every label has passed).
AxisExtent measureAxis(const AxisSpec& axis, bool isX, const RectF& candidate,
                       const AxisDomain& domain, const ITextEngine& engine,
                       const std::string& path, MeasuredTickLabels& labels);

// Measures the four axes of `panel` (index `panelIndex` of PlotSpec::panels) in slot order
// xAxis, xSecondary, yAxis, ySecondary, against the domains of the same slots, and combines them
// into insets. `titleHeight` is the height the panel title takes above `candidate` (0 without
// one): the y axes' overhang above the rectangle may use it before it widens the top inset.
AxisInsets measurePanelAxes(const PanelSpec& panel, std::uint64_t panelIndex,
                            const std::array<AxisDomain, kAxisSlotCount>& domains,
                            const RectF& candidate, const ITextEngine& engine, float titleHeight);

// measurePanelAxes with the tick labels of each axis kept in, or read from, `labels` in the same
// slot order.
AxisInsets measurePanelAxes(const PanelSpec& panel, std::uint64_t panelIndex,
                            const std::array<AxisDomain, kAxisSlotCount>& domains,
                            const RectF& candidate, const ITextEngine& engine, float titleHeight,
                            std::array<MeasuredTickLabels, kAxisSlotCount>& labels);

}  // namespace quorvane
