#include "resolve/axes.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "common/tokens.h"
#include "resolve/parsers.h"
#include "resolve/resolve_errors.h"
#include "resolve/text_blocks.h"
#include "template/template_paths.h"

namespace quorvane {
namespace {

// The checks with which both measuring and building start.
void checkScaleAndWidths(const AxisSpec& axis, const std::string& path) {
  if (normalizeToken(axis.scale) != "linear") {
    failResolveUnsupported("axis scale", axis.scale, path + ".scale");
  }
  if (axis.lineWidth < 0.0f || axis.tickWidth < 0.0f || axis.tickLength < 0.0f ||
      axis.gridWidth < 0.0f) {
    failResolveAt("negative axis widths/lengths are not allowed", path);
  }
}

// How far a drawn tick reaches out of the axis line, and how far the line itself does.
float effectiveTick(const AxisSpec& axis) {
  return axis.tickLineVisible ? axis.tickLength : 0.0f;
}
float effectiveHalfLine(const AxisSpec& axis) {
  return axis.axisLineVisible ? axis.lineWidth * 0.5f : 0.0f;
}

// The tick labels of one axis, measured one by one. Every label is the tick label style with the
// tick's text; an explicit box position of the style is dropped, because every label is placed at
// its own tick, while an explicit size still counts. The style is copied once for the axis and
// only its text changes from label to label.
//
// With a complete MeasuredTickLabels the texts and sizes are read from it (the block's layout is
// then left empty: callers read only its box). With an incomplete one that may be filled, each
// label measured is kept in it.
class TickLabels {
 public:
  TickLabels(const AxisSpec& axis, std::uint32_t count, const AxisDomain& domain,
             const ITextEngine& engine, const std::string& path,
             const MeasuredTickLabels* known = nullptr, MeasuredTickLabels* keep = nullptr)
      : axis_(axis),
        count_(count),
        domain_(domain),
        engine_(engine),
        path_(path),
        labelsPath_(path + ".tickLabels"),
        style_(axis.tickLabel),
        known_(known != nullptr && known->complete && known->texts.size() == count &&
                       known->sizes.size() == count
                   ? known
                   : nullptr),
        keep_(known_ == nullptr ? keep : nullptr) {
    style_.box.x.reset();
    style_.box.y.reset();
    if (keep_ != nullptr) {
      keep_->complete = false;
      keep_->texts.clear();
      keep_->sizes.clear();
      keep_->texts.reserve(count);
      keep_->sizes.reserve(count);
    }
  }

  // The style of the label measured last, and its block.
  const TextSpec& style() const { return style_; }
  const TextBlock& measure(std::uint32_t index) {
    if (known_ != nullptr) {
      style_.text = known_->texts[index];
      block_.box = RectF{0.0f, 0.0f, known_->sizes[index].width, known_->sizes[index].height};
      return block_;
    }
    style_.text = formatTickLabel(tickValue(index, count_, domain_, axis_.invert), axis_, path_);
    block_ = measureTextBlockAt(style_, engine_, labelsPath_, index);
    if (block_.box.width < 0.0f || block_.box.height < 0.0f) {
      failResolveAt("measured tick label size is negative", path_);
    }
    if (keep_ != nullptr) {
      keep_->texts.push_back(style_.text);
      keep_->sizes.push_back({block_.box.width, block_.box.height});
      keep_->complete = keep_->texts.size() == count_;
    }
    return block_;
  }

 private:
  const AxisSpec& axis_;
  std::uint32_t count_;
  const AxisDomain& domain_;
  const ITextEngine& engine_;
  const std::string& path_;
  std::string labelsPath_;
  TextSpec style_;
  TextBlock block_;
  const MeasuredTickLabels* known_;
  MeasuredTickLabels* keep_;
};

// The offset along the axis on which the title is centred. It follows the ticks, not the values,
// so an inverted axis keeps its title where it was.
float titleAnchor(AxisTitlePosition position, const std::vector<float>& offsets, float length) {
  if (offsets.empty()) {
    switch (position) {
      case AxisTitlePosition::Start: return 0.0f;
      case AxisTitlePosition::End: return length;
      case AxisTitlePosition::Center: break;
    }
    return length * 0.5f;
  }
  switch (position) {
    case AxisTitlePosition::Start: return offsets.front();
    case AxisTitlePosition::End: return offsets.back();
    case AxisTitlePosition::Center: break;
  }
  return (offsets.front() + offsets.back()) * 0.5f;
}

std::uint32_t tickCountOf(const std::vector<float>& offsets) {
  return static_cast<std::uint32_t>(offsets.size());
}

// Where one axis lies on the plot rectangle, and the points along it.
class AxisGeometry {
 public:
  AxisGeometry(bool isX, bool isSecondary, const RectF& plot)
      : isX_(isX),
        plot_(plot),
        outward_(isX != isSecondary ? 1.0f : -1.0f),
        line_(isX ? (isSecondary ? plot.y : plot.y + plot.height)
                  : (isSecondary ? plot.x + plot.width : plot.x)) {}

  bool isX() const { return isX_; }
  float length() const { return isX_ ? plot_.width : plot_.height; }
  float across() const { return isX_ ? plot_.height : plot_.width; }
  float outward() const { return outward_; }  // +1 down or right, -1 up or left
  float line() const { return line_; }        // the y of an x axis line, the x of a y axis line

  // The point at `offset` along the axis whose other coordinate is `acrossCoordinate` (a y for an
  // x axis, an x for a y axis).
  PointF at(float offset, float acrossCoordinate) const {
    return isX_ ? PointF{plot_.x + offset, acrossCoordinate}
                : PointF{acrossCoordinate, (plot_.y + plot_.height) - offset};
  }
  PointF onLine(float offset) const { return at(offset, line_); }

  // Places a box of `size` beside the axis line: centred across the axis at `anchor`, its near
  // edge `distance` away from the line on the outward side.
  void placeOutside(RectF& box, PointF anchor, float distance, float width, float height) const {
    if (isX_) {
      box.x = anchor.x - width * 0.5f;
      box.y = line_ + distance * outward_;
      if (outward_ < 0.0f) box.y -= height;
    } else {
      box.x = line_ + distance * outward_;
      if (outward_ < 0.0f) box.x -= width;
      box.y = anchor.y - height * 0.5f;
    }
  }

  // The axis line runs along increasing offsets: left to right, bottom to top.
  PointF lineStart() const { return onLine(0.0f); }
  PointF lineEnd() const {
    return isX_ ? PointF{plot_.x + plot_.width, line_} : PointF{line_, plot_.y};
  }

 private:
  bool isX_;
  RectF plot_;
  float outward_;
  float line_;
};

PolylineCommand segment(PointF from, PointF to, Color color, float width) {
  PolylineCommand line;
  line.points = {from, to};
  line.color = color;
  line.width = width;
  line.cap = LineCap::Butt;
  line.join = LineJoin::Bevel;
  return line;
}

std::vector<float> minorTickOffsets(const AxisSpec& axis, const std::vector<float>& offsets) {
  std::vector<float> minor;
  const std::uint32_t perInterval = axis.minorTickCount;
  if (!axis.tickLineVisible || !axis.showMinorTicks || perInterval == 0 || offsets.size() < 2) {
    return minor;
  }
  minor.reserve((offsets.size() - 1) * static_cast<std::size_t>(perInterval));
  const float divisions = static_cast<float>(static_cast<std::uint64_t>(perInterval) + 1);
  for (std::size_t i = 0; i + 1 < offsets.size(); ++i) {
    const float q = offsets[i];
    const float r = offsets[i + 1];
    const float step = (r - q) / divisions;
    for (std::uint64_t k = 1; k <= perInterval; ++k) {
      minor.push_back(q + static_cast<float>(k) * step);
    }
  }
  return minor;
}

void addTickLabels(const AxisSpec& axis, const AxisGeometry& geometry,
                   const std::vector<float>& offsets, const AxisDomain& domain,
                   const ITextEngine& engine, const std::string& path, Color color,
                   const MeasuredTickLabels* known, ResolvedAxis& built, float& widest,
                   float& tallest) {
  const float distance = axis.tickValueGap + effectiveTick(axis);
  const std::string stylePath = path + ".tickLabel";
  const std::uint32_t count = tickCountOf(offsets);
  TickLabels labels(axis, count, domain, engine, path, known);
  // The first label's command is made in full, which parses its font style and alignments (and
  // reports their faults); every later label has the same style but for its text, so its command
  // is the first one with its own text and box.
  TextCommand first;
  for (std::uint32_t i = 0; i < count; ++i) {
    const TextBlock& block = labels.measure(i);
    TextCommand command;
    if (i == 0) {
      first = makeTextCommand(labels.style(), block, stylePath);
      first.color = color;
      command = first;
    } else {
      command = first;
      command.text = labels.style().text;
      command.box = block.box;
    }

    const float w = block.box.width;
    const float h = block.box.height;
    geometry.placeOutside(command.box, geometry.onLine(offsets[i]), distance, w, h);
    built.tickLabels.push_back(std::move(command));
    widest = std::max(widest, w);
    tallest = std::max(tallest, h);
  }
}

TextCommand buildTitle(const AxisSpec& axis, const AxisGeometry& geometry,
                       const std::vector<float>& offsets, const ITextEngine& engine,
                       const std::string& path, float labelAcross) {
  const std::string titlePath = path + ".title";
  const TextBlock block = measureTextBlock(axis.title, engine, titlePath);
  TextCommand command = makeTextCommand(axis.title, block, titlePath);
  const float tw = block.box.width;
  const float th = block.box.height;

  const float a = titleAnchor(axis.titlePosition, offsets, geometry.length());
  const float labels = axis.tickLabel.visible ? axis.tickValueGap + labelAcross : 0.0f;
  const float d = effectiveHalfLine(axis) + effectiveTick(axis) + labels;
  geometry.placeOutside(command.box, geometry.onLine(a), d, tw, th);
  if (axis.title.box.x) command.box.x = *axis.title.box.x;
  if (axis.title.box.y) command.box.y = *axis.title.box.y;
  return command;
}

}  // namespace

std::vector<float> layoutTickPositions(std::uint32_t count, float length, float tickWidth) {
  std::vector<float> offsets;
  if (count == 0) return offsets;
  const float inset = tickWidth > 0.0f ? tickWidth * 0.5f : 0.0f;
  float first = inset;
  float last = length - inset;
  if (inset > length - inset) {
    first = length * 0.5f;
    last = first;
  }
  if (count == 1) {
    offsets.push_back((first + last) * 0.5f);
    return offsets;
  }
  const float step = (last - first) / static_cast<float>(count - 1);
  offsets.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    offsets.push_back(static_cast<float>(i) * step + first);
  }
  return offsets;
}

double tickValue(std::uint32_t index, std::uint32_t count, const AxisDomain& domain, bool invert) {
  const double t =
      count >= 2 ? static_cast<double>(index) / static_cast<double>(count - 1) : 0.5;
  const double u = invert ? 1.0 - t : t;
  return u * (domain.hi - domain.lo) + domain.lo;
}

std::string formatTickLabel(double value, const AxisSpec& axis, const std::string& path) {
  const std::string format = normalizeToken(axis.tickLabelFormat);
  if (!format.empty() && format != "auto") {
    failResolveUnsupported("tick label format", axis.tickLabelFormat, path + ".tickLabelFormat");
  }
  // to_chars writes as "%.6g" does in the C locale whatever the process locale is, so labels
  // never pick up a decimal comma. The longest result, "-1.23457e-308", always fits.
  char buffer[32];
  const std::to_chars_result written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  std::string text(buffer, written.ptr);
  if (text == "-0") text = "0";
  return text;
}

namespace {

ResolvedAxis buildAxisWith(const AxisSpec& axis, bool isX, bool isSecondary, const RectF& plot,
                           const AxisDomain& domain, const ITextEngine& engine,
                           const std::string& path, const MeasuredTickLabels* known) {
  ResolvedAxis built;
  if (!axis.visible) return built;
  checkScaleAndWidths(axis, path);

  const AxisGeometry geometry(isX, isSecondary, plot);
  if (axis.axisLineVisible) {
    const Color lineColor = parseColor(axis.lineColor, path + ".lineColor");
    built.axisLine = segment(geometry.lineStart(), geometry.lineEnd(), lineColor, axis.lineWidth);
  }

  const std::vector<float> offsets =
      layoutTickPositions(axis.tickCount, geometry.length(), axis.tickWidth);
  const std::vector<float> minor = minorTickOffsets(axis, offsets);

  Color tickColor;
  if (axis.tickLineVisible) tickColor = parseColor(axis.tickColor, path + ".tickColor");
  // The grid colour is checked even for an axis without grid lines.
  const Color gridColor = parseColor(axis.gridColor, path + ".gridColor");
  Color labelColor;
  if (axis.tickLabel.visible) {
    labelColor = parseColor(axis.tickLabel.color, path + ".tickLabel.color");
  }

  if (axis.tickLineVisible) built.tickLines.reserve(offsets.size() + minor.size());
  if (axis.grid) built.gridLines.reserve(offsets.size());
  if (axis.tickLabel.visible) built.tickLabels.reserve(offsets.size());

  const float s = geometry.outward();
  const float tickEnd = geometry.line() + axis.tickLength * s;
  const float gridEnd = geometry.line() - s * geometry.across();
  for (float p : offsets) {
    if (axis.tickLineVisible) {
      built.tickLines.push_back(
          segment(geometry.onLine(p), geometry.at(p, tickEnd), tickColor, axis.tickWidth));
    }
    if (axis.grid) {
      built.gridLines.push_back(
          segment(geometry.onLine(p), geometry.at(p, gridEnd), gridColor, axis.gridWidth));
    }
  }
  const float minorEnd = geometry.line() + axis.tickLength * 0.5f * s;
  for (float p : minor) {
    built.tickLines.push_back(
        segment(geometry.onLine(p), geometry.at(p, minorEnd), tickColor, axis.tickWidth));
  }

  float widest = 0.0f;
  float tallest = 0.0f;
  if (axis.tickLabel.visible) {
    addTickLabels(axis, geometry, offsets, domain, engine, path, labelColor, known, built,
                  widest, tallest);
  }
  if (axis.title.visible) {
    built.title = buildTitle(axis, geometry, offsets, engine, path, isX ? tallest : widest);
  }
  return built;
}

AxisExtent measureAxisWith(const AxisSpec& axis, bool isX, const RectF& candidate,
                           const AxisDomain& domain, const ITextEngine& engine,
                           const std::string& path, MeasuredTickLabels* labelsKnown) {
  AxisExtent extent;
  if (!axis.visible) return extent;
  checkScaleAndWidths(axis, path);
  const float length = isX ? candidate.width : candidate.height;
  if (length < 0.0f) failResolveAt("negative candidate axis length", path);

  const std::vector<float> offsets = layoutTickPositions(axis.tickCount, length, axis.tickWidth);
  const std::uint32_t count = tickCountOf(offsets);
  const bool labelled = axis.tickLabel.visible && count > 0;

  float widest = 0.0f;
  float tallest = 0.0f;
  if (labelled) {
    TickLabels labels(axis, count, domain, engine, path, labelsKnown, labelsKnown);
    for (std::uint32_t i = 0; i < count; ++i) {
      const TextBlock& block = labels.measure(i);
      const float w = block.box.width;
      const float h = block.box.height;
      const float p = offsets[i];
      float before = 0.0f;
      float after = 0.0f;
      if (isX) {
        before = w * 0.5f - p;
        after = (p + w * 0.5f) - length;
      } else {
        const float d = length - p;  // from the top end, where y-axis overhang counts from
        before = h * 0.5f - d;
        after = (d + h * 0.5f) - length;
      }
      extent.before = std::max(extent.before, before);
      extent.after = std::max(extent.after, after);
      widest = std::max(widest, w);
      tallest = std::max(tallest, h);
    }
  }

  float titleAcross = 0.0f;
  bool titleInBand = false;
  if (axis.title.visible) {
    const TextBlock block = measureTextBlock(axis.title, engine, path + ".title");
    const float tw = block.box.width;
    const float th = block.box.height;
    const bool placedAlong = isX ? axis.title.box.x.has_value() : axis.title.box.y.has_value();
    if (!placedAlong) {
      const float a = titleAnchor(axis.titlePosition, offsets, length);
      const float half = isX ? tw * 0.5f : th * 0.5f;
      const float towardStart = std::max(half - a, 0.0f);
      const float towardEnd = std::max((half + a) - length, 0.0f);
      // Offsets of a y axis run upward, so its start end is the lower one on screen.
      extent.before = std::max(extent.before, isX ? towardStart : towardEnd);
      extent.after = std::max(extent.after, isX ? towardEnd : towardStart);
    }
    titleInBand = !(isX ? axis.title.box.y.has_value() : axis.title.box.x.has_value());
    titleAcross = isX ? th : tw;
  }

  const float halfLine = effectiveHalfLine(axis);
  const float tick = effectiveTick(axis);
  const float labels = labelled ? (isX ? tallest : widest) + axis.tickValueGap + tick : 0.0f;
  const float titleBand =
      titleInBand ? titleAcross + (axis.tickLabel.visible ? labels : tick) + halfLine : 0.0f;
  extent.thickness = std::max(std::max(titleBand, labels), std::max(tick, halfLine));
  return extent;
}

}  // namespace

ResolvedAxis buildAxis(const AxisSpec& axis, bool isX, bool isSecondary, const RectF& plot,
                       const AxisDomain& domain, const ITextEngine& engine,
                       const std::string& path) {
  return buildAxisWith(axis, isX, isSecondary, plot, domain, engine, path, nullptr);
}

ResolvedAxis buildAxis(const AxisSpec& axis, bool isX, bool isSecondary, const RectF& plot,
                       const AxisDomain& domain, const ITextEngine& engine,
                       const std::string& path, const MeasuredTickLabels& labels) {
  return buildAxisWith(axis, isX, isSecondary, plot, domain, engine, path, &labels);
}

AxisExtent measureAxis(const AxisSpec& axis, bool isX, const RectF& candidate,
                       const AxisDomain& domain, const ITextEngine& engine,
                       const std::string& path) {
  return measureAxisWith(axis, isX, candidate, domain, engine, path, nullptr);
}

AxisExtent measureAxis(const AxisSpec& axis, bool isX, const RectF& candidate,
                       const AxisDomain& domain, const ITextEngine& engine,
                       const std::string& path, MeasuredTickLabels& labels) {
  return measureAxisWith(axis, isX, candidate, domain, engine, path, &labels);
}

AxisInsets measurePanelAxes(const PanelSpec& panel, std::uint64_t panelIndex,
                            const std::array<AxisDomain, kAxisSlotCount>& domains,
                            const RectF& candidate, const ITextEngine& engine, float titleHeight) {
  std::array<MeasuredTickLabels, kAxisSlotCount> labels;
  return measurePanelAxes(panel, panelIndex, domains, candidate, engine, titleHeight, labels);
}

AxisInsets measurePanelAxes(const PanelSpec& panel, std::uint64_t panelIndex,
                            const std::array<AxisDomain, kAxisSlotCount>& domains,
                            const RectF& candidate, const ITextEngine& engine, float titleHeight,
                            std::array<MeasuredTickLabels, kAxisSlotCount>& labels) {
  const std::string panelPath = indexPath("panels", static_cast<std::size_t>(panelIndex));
  // In slot order, so that of two faulty axes the first slot's fault is the one reported.
  std::array<AxisExtent, kAxisSlotCount> extents;
  for (std::size_t s = 0; s < kAxisSlotCount; ++s) {
    const AxisSlotPlace& place = kAxisSlotPlaces[s];
    extents[s] = measureAxis(panel.*place.axis, place.isX, candidate, domains[s], engine,
                             panelPath + "." + place.key, labels[s]);
  }
  const AxisExtent& x = extents[kXSlot];
  const AxisExtent& x2 = extents[kXSecondarySlot];
  const AxisExtent& y = extents[kYSlot];
  const AxisExtent& y2 = extents[kYSecondarySlot];

  AxisInsets insets;
  insets.left = std::max(x2.before, std::max(x.before, y.thickness));
  insets.right = std::max(x2.after, std::max(x.after, y2.thickness));
  insets.top = std::max(std::max(std::max(y.before, y2.before) - titleHeight, 0.0f), x2.thickness);
  insets.bottom = std::max(y2.after, std::max(y.after, x.thickness));
  return insets;
}

}  // namespace quorvane
