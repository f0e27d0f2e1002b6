/*
 * Turns the figure's legend specs into draw commands in two steps: measureLegend sizes each
 * element's icon and label through measureEntry and sums the rows into a box size, and
 * placeLegends later stacks the measured boxes inside an area and calls placeRows to position
 * every row. placeRows moves each entry's icon and label out of `measured` into the slot's
 * ResolvedLegend, so each measured legend is meant to be placed only once. Paths built from the
 * legend's index name every field that fails a check.
 */
#include "resolve/legends.h"

#include <string>
#include <utility>

#include "resolve/parsers.h"
#include "resolve/resolve_errors.h"
#include "resolve/text_blocks.h"
#include "template/template_paths.h"

namespace quorvane {
namespace {

// The path of legend `legendIndex`, used only to name the field in resolve errors.
std::string legendPath(std::uint64_t legendIndex) {
  return indexPath("figure.legends", static_cast<std::size_t>(legendIndex));
}

bool hasNegativeSide(const PaddingSpec& padding) {
  return padding.left < 0.0f || padding.right < 0.0f || padding.top < 0.0f ||
         padding.bottom < 0.0f;
}

LegendEntry measureEntry(const LegendElementSpec& element, const std::string& elementPath,
                         const ITextEngine& engine) {
  if (element.iconSize < 0.0f) failResolvePath(elementPath + ".iconSize", "must be non-negative");
  if (element.labelGap < 0.0f) failResolvePath(elementPath + ".labelGap", "must be non-negative");

  LegendEntry entry;
  // An unset icon box side falls back to iconSize: iconSize 12 with box width 20 gives a 20 by 12
  // icon box.
  entry.iconWidth = element.iconBox.width.value_or(element.iconSize);
  entry.iconHeight = element.iconBox.height.value_or(element.iconSize);
  if (entry.iconWidth < 0.0f || entry.iconHeight < 0.0f) {
    failResolvePath(elementPath + ".iconBox", "width/height must be non-negative");
  }

  // The marker keeps the element's own size; only its position follows the icon box.
  const Color iconColor = parseColor(element.iconColor, elementPath + ".iconColor");
  entry.icon.fills = {iconColor};
  entry.icon.shape = parseMarkerShape(element.iconShape, elementPath + ".iconShape");
  entry.icon.stroke = iconColor;
  entry.icon.strokeWidth = 0.0f;
  entry.icon.sizes = {element.iconSize};

  // An invisible label leaves both sizes 0, so the row is the icon alone.
  float labelWidth = 0.0f;
  float labelHeight = 0.0f;
  if (element.label.visible) {
    const std::string labelPath = elementPath + ".label";
    const TextBlock block = measureTextBlock(element.label, engine, labelPath);
    entry.label = makeTextCommand(element.label, block, labelPath);
    labelWidth = block.box.width;
    labelHeight = block.box.height;
  }

  // labelGap counts only when there is a label: icon 12, label 40, gap 4 gives 56, and no label
  // gives 12.
  entry.rowWidth = entry.iconWidth + (entry.label ? labelWidth + element.labelGap : 0.0f);
  entry.rowHeight = labelHeight > entry.iconHeight ? labelHeight : entry.iconHeight;
  return entry;
}

// Positions the rows of a legend whose box starts at (x, y) and moves its commands into `placed`.
void placeRows(const LegendSpec& legend, MeasuredLegend& measured, float x, float y,
               ResolvedLegend& placed) {
  float rowTop = y + legend.padding.top;
  for (std::size_t k = 0; k < measured.entries.size(); ++k) {
    LegendEntry& entry = measured.entries[k];
    // Relies on `entries` holding one entry per element in element order, as measureLegend builds
    // it.
    const LegendElementSpec& element = legend.legendElements.at(k);

    // An explicit iconBox.x or iconBox.y is taken as is, not offset by the legend box. Otherwise
    // the icon is centred in its row: row 20 and icon 12 put it 4 below rowTop.
    const float iconX = element.iconBox.x.value_or(x + legend.padding.left);
    const float iconY = element.iconBox.y ? *element.iconBox.y
                                          : (entry.rowHeight - entry.iconHeight) * 0.5f + rowTop;
    // Marker positions are centres, hence the half-size shift from the icon box's corner.
    entry.icon.positions = {PointF{iconX + entry.iconWidth * 0.5f,
                                   iconY + entry.iconHeight * 0.5f}};
    // Moving empties the measured entry, which is why a legend's rows can only be placed once.
    placed.icons.push_back(std::move(entry.icon));

    if (entry.label) {
      TextCommand& label = *entry.label;
      const BoxSpec& labelBox = element.label.box;
      // Without an explicit x, the label starts labelGap to the right of the icon box.
      label.box.x = labelBox.x ? *labelBox.x : (iconX + entry.iconWidth) + element.labelGap;
      label.box.y = labelBox.y ? *labelBox.y
                               : (entry.rowHeight - label.box.height) * 0.5f + rowTop;
      placed.labels.push_back(std::move(label));
    }

    rowTop += entry.rowHeight;
    // Gaps go only between rows, matching the count - 1 gaps that measureLegend adds to the
    // height.
    if (k + 1 < measured.entries.size()) rowTop += legend.gap;
  }
}

}  // namespace

MeasuredLegend measureLegend(const LegendSpec& legend, std::uint64_t legendIndex,
                             const ITextEngine& engine) {
  const std::string path = legendPath(legendIndex);
  if (hasNegativeSide(legend.padding) || legend.gap < 0.0f) {
    failResolveAt("legend padding and gap must be non-negative", path);
  }

  MeasuredLegend measured;
  measured.legendIndex = legendIndex;
  measured.entries.reserve(legend.legendElements.size());
  float widestRow = 0.0f;
  float rowHeights = 0.0f;
  for (std::size_t j = 0; j < legend.legendElements.size(); ++j) {
    const std::string elementPath = indexPath(path + ".legendElements", j);
    LegendEntry entry = measureEntry(legend.legendElements[j], elementPath, engine);
    if (entry.rowWidth > widestRow) widestRow = entry.rowWidth;
    rowHeights += entry.rowHeight;
    measured.entries.push_back(std::move(entry));
  }

  const std::size_t count = measured.entries.size();
  // Three rows with gap 5 add 10; one or no row adds none.
  const float gaps = count < 2 ? 0.0f : legend.gap * static_cast<float>(count - 1);
  measured.width = legend.padding.left + widestRow + legend.padding.right;
  measured.height = legend.padding.top + rowHeights + gaps + legend.padding.bottom;
  // An explicit box size replaces the measured one even when it is smaller than the rows; the rows
  // are still laid out from the padding.
  if (legend.box.width) measured.width = *legend.box.width;
  if (legend.box.height) measured.height = *legend.box.height;
  if (measured.width < 0.0f || measured.height < 0.0f) {
    failResolve("legend box width/height must be non-negative");
  }
  return measured;
}

std::vector<MeasuredLegend> measureLegends(const FigureSpec& figure, const ITextEngine& engine) {
  std::vector<MeasuredLegend> measured;
  for (std::size_t i = 0; i < figure.legends.size(); ++i) {
    // Invisible legends are skipped, but legendIndex keeps each legend's place in figure.legends.
    if (figure.legends[i].visible) measured.push_back(measureLegend(figure.legends[i], i, engine));
  }
  return measured;
}

float nonOverlayLegendWidth(const std::vector<MeasuredLegend>& measured,
                            const FigureSpec& figure) {
  float widest = 0.0f;
  for (const MeasuredLegend& legend : measured) {
    if (!figure.legends.at(legend.legendIndex).overlay && legend.width > widest) {
      widest = legend.width;
    }
  }
  return widest;
}

void placeLegends(LegendPlacementContext& context, bool overlay, const RectF& area) {
  const std::vector<LegendSpec>& legends = context.plot.figure.legends;
  // Slots are only grown, never cleared, so slots filled by the call for the other overlay flag
  // are kept.
  if (context.slots.size() < context.measured.size()) {
    context.slots.resize(context.measured.size());
  }

  for (const LegendPlacement group :
       {LegendPlacement::Top, LegendPlacement::Middle, LegendPlacement::Bottom}) {
    std::vector<std::size_t> members;
    float sum = 0.0f;
    bool anyFree = false;
    for (std::size_t m = 0; m < context.measured.size(); ++m) {
      const LegendSpec& legend = legends.at(context.measured[m].legendIndex);
      if (legend.overlay != overlay || legend.placement != group) continue;
      members.push_back(m);
      sum += context.measured[m].height;
      if (!legend.box.y) anyFree = true;
    }
    // The negated test also skips a NaN sum; a skipped group fills no slot.
    if (!(sum > 0.0f)) continue;
    // A group whose members all have an explicit y may overflow the area.
    if (sum > area.height && anyFree) {
      failResolve("stacked legends exceed their vertical placement area");
    }

    float runningY = area.y;
    // With an area at y 0 and height 100 and members summing to 40, a middle group starts at 30
    // and a bottom group at 60.
    if (group == LegendPlacement::Middle) runningY = area.y + (area.height - sum) * 0.5f;
    if (group == LegendPlacement::Bottom) runningY = area.y + (area.height - sum);

    for (const std::size_t m : members) {
      MeasuredLegend& measured = context.measured[m];
      const LegendSpec& legend = legends.at(measured.legendIndex);
      if (measured.width > area.width && !legend.box.x) {
        failResolve("legend width exceeds its horizontal placement area");
      }

      const std::string path = legendPath(measured.legendIndex);
      ResolvedLegend placed;
      placed.box.fill = parseColor(legend.background, path + ".background");
      placed.box.stroke = parseColor(legend.borderColor, path + ".borderColor");
      placed.box.strokeWidth = legend.borderWidth;
      // Without box.x, the legend is right-aligned against the area's right edge.
      const float x = legend.box.x ? *legend.box.x : (area.x + area.width) - measured.width;
      const float y = legend.box.y ? *legend.box.y : runningY;
      placed.box.rect = RectF{x, y, measured.width, measured.height};
      placeRows(legend, measured, x, y, placed);

      context.slots[m] = std::move(placed);
      // The running y advances past legends with an explicit y as well, so they still take their
      // height in the stack.
      runningY += measured.height;
    }
  }
}

}  // namespace quorvane
