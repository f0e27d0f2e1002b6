#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "render/draw_commands.h"
#include "render/geometry.h"
#include "render/text_engine.h"
#include "template/figure_spec.h"
#include "template/plot_spec.h"

// Legends are free-standing boxes of rows, each row an icon and an optional label, exactly as the
// template lists them; nothing is derived from the data. The figure layout measures every visible
// legend first (it needs their widths to reserve the legend column), then places the non-overlay
// legends in that column and the overlay legends over the panel area.

namespace quorvane {

// A placed legend, drawn after the panels: its box, then its icons, then its labels.
struct ResolvedLegend {
  BoxCommand box;  // fill: background, stroke: borderColor, strokeWidth: borderWidth
  std::vector<MarkersCommand> icons;  // one per element, each with exactly one position
  std::vector<TextCommand> labels;    // one per element with a visible label, in element order
};

// One measured legend row.
struct LegendEntry {
  MarkersCommand icon;  // one fill and one size; its position is set when placed
  float iconWidth = 0;  // the icon box, which need not match the marker size
  float iconHeight = 0;
  std::optional<TextCommand> label;  // sized but not yet placed; empty for an invisible label
  float rowWidth = 0;
  float rowHeight = 0;
};

// One visible legend after measurement, before placement.
struct MeasuredLegend {
  std::uint64_t legendIndex = 0;  // in FigureSpec::legends
  float width = 0;
  float height = 0;
  std::vector<LegendEntry> entries;  // one per element, in element order
};

// Measures the legend at `legendIndex` of figure.legends (whether it is visible is the caller's
// test): checks paddings, gap, icon sizes and gaps, parses icon colours and shapes, measures the
// visible labels and sizes the box. Runtime errors name "figure.legends[i]" and its elements.
MeasuredLegend measureLegend(const LegendSpec& legend, std::uint64_t legendIndex,
                             const ITextEngine& engine);

// measureLegend of every visible legend of the figure, in list order; the first fault ends it.
std::vector<MeasuredLegend> measureLegends(const FigureSpec& figure, const ITextEngine& engine);

// The width of the legend column: the widest measured non-overlay legend, 0 when there is none.
float nonOverlayLegendWidth(const std::vector<MeasuredLegend>& measured, const FigureSpec& figure);

// What placeLegends works on. `slots` runs parallel to `measured` (one entry per measured legend);
// a placed legend's entries are moved out of `measured` into its slot.
struct LegendPlacementContext {
  std::vector<MeasuredLegend>& measured;
  const PlotSpec& plot;
  std::vector<std::optional<ResolvedLegend>>& slots;
};

// Places the measured legends whose overlay flag equals `overlay` inside `area`: groups top,
// middle and bottom in turn, each stacked downward from the top, centred, or against the bottom of
// the area, right-aligned unless a legend has an explicit box.x / box.y. A group of no height is
// skipped (no slot, nothing parsed). Fails when a group with a freely placed member is taller than
// the area, or a legend without box.x is wider than it. A slot list shorter than `measured` is
// first grown to its length.
void placeLegends(LegendPlacementContext& context, bool overlay, const RectF& area);

}  // namespace quorvane
