#include "resolve/emit.h"

#include <cmath>
#include <utility>
#include <variant>
#include <vector>

namespace quorvane {
namespace {

using Commands = std::vector<DrawCommand>;

// The four axes of a panel in emission order.
struct PanelAxes {
  const ResolvedAxis* axes[4];
};

PanelAxes axesOf(const ResolvedPanel& panel) {
  return {{&panel.xAxis, &panel.yAxis, &panel.xSecondary, &panel.ySecondary}};
}

template <typename Command>
void appendAll(Commands& out, const std::vector<Command>& commands) {
  for (const Command& command : commands) out.emplace_back(command);
}

void appendLayer(Commands& out, const LayerOutput& layer) {
  const float opacity = layer.opacity;
  if (const auto* markers = std::get_if<std::vector<MarkersCommand>>(&layer.output)) {
    for (MarkersCommand command : *markers) {
      for (Color& fill : command.fills) fill = applyOpacity(fill, opacity);
      command.stroke = applyOpacity(command.stroke, opacity);
      out.emplace_back(std::move(command));
    }
    return;
  }
  const HistogramOutput& histogram = std::get<HistogramOutput>(layer.output);
  for (BoxCommand bar : histogram.bars) {
    bar.fill = applyOpacity(bar.fill, opacity);
    bar.stroke = applyOpacity(bar.stroke, opacity);
    out.emplace_back(std::move(bar));
  }
  for (PolylineCommand line : histogram.lines) {
    line.color = applyOpacity(line.color, opacity);
    out.emplace_back(std::move(line));
  }
}

void appendPanel(Commands& out, const ResolvedPanel& panel) {
  const PanelAxes axes = axesOf(panel);
  out.emplace_back(PushClipRectCommand{panel.clip});
  // The frame is filled with the panel background, so it goes first: it lies on exactly the cell
  // just clipped to, under everything the panel draws.
  out.emplace_back(panel.frame);
  for (const ResolvedAxis* axis : axes.axes) appendAll(out, axis->gridLines);
  for (const ResolvedAxis* axis : axes.axes) {
    if (axis->axisLine) out.emplace_back(*axis->axisLine);
  }
  for (const ResolvedAxis* axis : axes.axes) appendAll(out, axis->tickLines);
  for (const ResolvedAxis* axis : axes.axes) appendAll(out, axis->tickLabels);
  for (const ResolvedAxis* axis : axes.axes) {
    if (axis->title) out.emplace_back(*axis->title);
  }
  out.emplace_back(PushClipRectCommand{panel.dataClip});
  for (const LayerOutput& layer : panel.layers) appendLayer(out, layer);
  out.emplace_back(PopClipRectCommand{});
  if (panel.title) out.emplace_back(*panel.title);
  out.emplace_back(PopClipRectCommand{});
}

}  // namespace

Color applyOpacity(Color color, float opacity) {
  // Written so that a NaN opacity, which no template can hold, still gives a defined 0.
  float o = 0.0f;
  if (opacity > 1.0f) {
    o = 1.0f;
  } else if (opacity > 0.0f) {
    o = opacity;
  }
  float alpha = std::round(static_cast<float>(color.a()) * o);
  if (alpha < 0.0f) alpha = 0.0f;
  if (alpha > 255.0f) alpha = 255.0f;
  return Color::fromChannels(color.r(), color.g(), color.b(), static_cast<std::uint8_t>(alpha));
}

DrawCommandList emitDrawCommands(const PlotIR& ir) {
  DrawCommandList list;
  list.width = ir.width;
  list.height = ir.height;
  list.background = ir.background;
  Commands& out = list.commands;
  for (const ResolvedPanel& panel : ir.panels) appendPanel(out, panel);
  for (const ResolvedLegend& legend : ir.legends) {
    out.emplace_back(legend.box);
    appendAll(out, legend.icons);
    appendAll(out, legend.labels);
  }
  if (ir.title) out.emplace_back(*ir.title);
  return list;
}

}  // namespace quorvane
