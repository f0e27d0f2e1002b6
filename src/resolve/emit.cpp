#include "resolve/emit.h"

#include <array>
#include <cmath>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quorvane {
namespace {

using Commands = std::vector<DrawCommand>;

// A record of the figure as a command takes it: copied from a figure that stays as it is (a
// const one), moved from one that the caller gives up.
template <typename T>
const T& take(const T& record) {
  return record;
}
template <typename T>
T&& take(T& record) {
  return std::move(record);
}

// The four axes of a panel in emission order. Panel is ResolvedPanel or const ResolvedPanel,
// and so are the other templates below.
template <typename Panel>
auto axesOf(Panel& panel) {
  using Axis = std::conditional_t<std::is_const_v<Panel>, const ResolvedAxis, ResolvedAxis>;
  return std::array<Axis*, 4>{&panel.xAxis, &panel.yAxis, &panel.xSecondary, &panel.ySecondary};
}

template <typename Records>
void appendAll(Commands& out, Records& records) {
  for (auto& record : records) out.emplace_back(take(record));
}

template <typename Layer>
void appendLayer(Commands& out, Layer& layer) {
  const float opacity = layer.opacity;
  if (auto* markers = std::get_if<std::vector<MarkersCommand>>(&layer.output)) {
    for (auto& record : *markers) {
      MarkersCommand command = take(record);
      for (Color& fill : command.fills) fill = applyOpacity(fill, opacity);
      command.stroke = applyOpacity(command.stroke, opacity);
      out.emplace_back(std::move(command));
    }
    return;
  }
  auto& histogram = std::get<HistogramOutput>(layer.output);
  for (auto& record : histogram.bars) {
    BoxCommand bar = take(record);
    bar.fill = applyOpacity(bar.fill, opacity);
    bar.stroke = applyOpacity(bar.stroke, opacity);
    out.emplace_back(std::move(bar));
  }
  for (auto& record : histogram.lines) {
    PolylineCommand line = take(record);
    line.color = applyOpacity(line.color, opacity);
    out.emplace_back(std::move(line));
  }
}

template <typename Panel>
void appendPanel(Commands& out, Panel& panel) {
  const auto axes = axesOf(panel);
  out.emplace_back(PushClipRectCommand{panel.clip});
  // The frame is filled with the panel background, so it goes first: it lies on exactly the cell
  // just clipped to, under everything the panel draws.
  out.emplace_back(take(panel.frame));
  for (auto* axis : axes) appendAll(out, axis->gridLines);
  for (auto* axis : axes) {
    if (axis->axisLine) out.emplace_back(take(*axis->axisLine));
  }
  for (auto* axis : axes) appendAll(out, axis->tickLines);
  for (auto* axis : axes) appendAll(out, axis->tickLabels);
  for (auto* axis : axes) {
    if (axis->title) out.emplace_back(take(*axis->title));
  }
  out.emplace_back(PushClipRectCommand{panel.dataClip});
  for (auto& layer : panel.layers) appendLayer(out, layer);
  out.emplace_back(PopClipRectCommand{});
  if (panel.title) out.emplace_back(take(*panel.title));
  out.emplace_back(PopClipRectCommand{});
}

// How many commands the figure makes, so that the list is allocated once.
std::size_t commandCount(const PlotIR& ir) {
  std::size_t n = ir.title ? 1 : 0;
  for (const ResolvedPanel& panel : ir.panels) {
    n += 5 + (panel.title ? 1 : 0);  // two clips, their pops and the frame
    for (const ResolvedAxis* axis : axesOf(panel)) {
      n += axis->gridLines.size() + axis->tickLines.size() + axis->tickLabels.size() +
           (axis->axisLine ? 1 : 0) + (axis->title ? 1 : 0);
    }
    for (const LayerOutput& layer : panel.layers) {
      if (const auto* markers = std::get_if<std::vector<MarkersCommand>>(&layer.output)) {
        n += markers->size();
      } else {
        const HistogramOutput& histogram = std::get<HistogramOutput>(layer.output);
        n += histogram.bars.size() + histogram.lines.size();
      }
    }
  }
  for (const ResolvedLegend& legend : ir.legends) {
    n += 1 + legend.icons.size() + legend.labels.size();
  }
  return n;
}

template <typename Figure>
DrawCommandList emit(Figure& ir) {
  DrawCommandList list;
  list.width = ir.width;
  list.height = ir.height;
  list.background = ir.background;
  Commands& out = list.commands;
  out.reserve(commandCount(ir));
  for (auto& panel : ir.panels) appendPanel(out, panel);
  for (auto& legend : ir.legends) {
    out.emplace_back(take(legend.box));
    appendAll(out, legend.icons);
    appendAll(out, legend.labels);
  }
  if (ir.title) out.emplace_back(take(*ir.title));
  return list;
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

DrawCommandList emitDrawCommands(const PlotIR& ir) { return emit(ir); }

DrawCommandList emitDrawCommands(PlotIR&& ir) { return emit(ir); }

}  // namespace quorvane
