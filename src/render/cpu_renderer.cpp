/*
 * Runs draw commands into the renderer's image and keeps the clip stack that bounds them. draw
 * visits the command variant; the box, polyline, marker and text routines read the current clip
 * through clipTop and hand the work to the raster helpers. pushClipRect narrows each new entry by
 * the previous top, and popClipRect removes it. Text commands share the renderer's glyph cache, so
 * a glyph is drawn from the cache after its first use in this image.
 */
#include "render/cpu_renderer.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include "render/marker_crowds.h"
#include "render/marker_fill.h"
#include "render/pixel_blend.h"
#include "render/polyline_stamping.h"
#include "render/raster_spans.h"

namespace quorvane {
namespace {

using raster::clampSpan;
using raster::drawRegion;
using raster::fillEachMarker;
using raster::fillMarkersOfOneSize;
using raster::finite;
using raster::finiteRect;
using raster::kRunTableLimit;
using raster::MarkerRuns;
using raster::Region;
using raster::Span;

// The operation of each draw-command alternative, matched by type. The deleted template takes
// any alternative without an operation of its own, so adding one to DrawCommand does not compile
// until it is given one here, and reordering them changes nothing.
struct CommandDrawer {
  // Held by reference, for the length of one visit only.
  CpuRenderer& renderer;

  void operator()(const BoxCommand& box) const { renderer.drawBox(box); }
  void operator()(const PolylineCommand& line) const { renderer.drawPolyline(line); }
  void operator()(const TextCommand& text) const { renderer.drawText(text); }
  void operator()(const MarkersCommand& markers) const { renderer.drawMarkers(markers); }
  void operator()(const PushClipRectCommand& push) const { renderer.pushClipRect(push.rect); }
  void operator()(const PopClipRectCommand&) const { renderer.popClipRect(); }
  template <typename Unhandled>
  void operator()(const Unhandled&) const = delete;
};

[[noreturn]] void failMarkers(const char* phrase) {
  throw std::runtime_error(std::string("CpuRenderer::drawMarkers: ") + phrase);
}

}  // namespace

std::optional<IntRect> CpuRenderer::clipTop() const {
  if (clipStack.empty()) return std::nullopt;
  return clipStack.back();
}

void CpuRenderer::draw(const DrawCommand& command) {
  // A command that a throwing assignment left without a value has nothing to draw.
  if (command.valueless_by_exception()) return;
  std::visit(CommandDrawer{*this}, command);
}

void CpuRenderer::drawBox(const BoxCommand& box) {
  const std::optional<IntRect> clip = clipTop();
  // The fill goes first so that the outline is drawn over it.
  fillRect(image, box.rect, box.fill, clip);
  strokeRect(image, box.rect, box.stroke, clip, box.strokeWidth);
}

void CpuRenderer::drawPolyline(const PolylineCommand& line) {
  raster::drawPolylineIn(image, drawRegion(image, clipTop()), line);
}

void CpuRenderer::drawMarkers(const MarkersCommand& markers) {
  const std::size_t count = markers.positions.size();
  if (count == 0) return;
  if (markers.fills.empty()) failMarkers("'fills' must contain at least one color");
  if (markers.sizes.empty()) failMarkers("'sizes' must contain at least one size");
  // With 3 positions, 1 or 3 fills pass and 2 fills throw; the sizes follow the same rule.
  if (markers.fills.size() != 1 && markers.fills.size() != count) {
    failMarkers("'fills' must have size 1 or match 'positions' size");
  }
  if (markers.sizes.size() != 1 && markers.sizes.size() != count) {
    failMarkers("'sizes' must have size 1 or match 'positions' size");
  }
  const Region region = drawRegion(image, clipTop());
  // Nothing of the image is reachable, so the markers are skipped after their sizes have been
  // checked.
  if (region.empty()) return;
  ColourBlender fill(markers.fills[0]);
  if (markers.fills.size() == 1) fill.expect(count);
  // One size for all: one row table, and a crowd painter where one pays.
  if (markers.shape != MarkerShape::Square && markers.sizes.size() == 1) {
    const float size = markers.sizes[0];
    // A non-finite shared size draws no marker at all.
    if (!finite(size)) return;
    // A size of 6 gives h = 3; a size of 0.4 still gives h = 0.5, so every marker covers at least
    // its centre.
    const float h = std::max(size / 2.0f, 0.5f);
    // A table of rows is prepared only up to kRunTableLimit; larger markers fall through to
    // fillEachMarker.
    if (std::ceil(h) <= static_cast<float>(kRunTableLimit)) {
      MarkerRuns runs;
      runs.prepare(markers.shape, h);
      fillMarkersOfOneSize(image, region, runs, markers, fill);
      return;
    }
  }
  fillEachMarker(image, region, markers, fill);
}

void CpuRenderer::pushClipRect(const RectF& rect) {
  IntRect pushed{};
  if (finiteRect(rect) && bufferMatches(image)) {
    const Span imageCols{0, image.width};
    const Span imageRows{0, image.height};
    // Snapped outward: x = 2.5 with width 3 gives columns [2, 6), then clamped to the image.
    Span cols = clampSpan(std::floor(rect.x), std::ceil(rect.x + rect.width), imageCols);
    Span rows = clampSpan(std::floor(rect.y), std::ceil(rect.y + rect.height), imageRows);
    // The top is already inside the image, so intersecting with it is enough.
    if (!cols.empty() && !rows.empty() && !clipStack.empty()) {
      const IntRect& top = clipStack.back();
      cols = {std::max<std::int64_t>(cols.begin, top.x0), std::min<std::int64_t>(cols.end, top.x1)};
      rows = {std::max<std::int64_t>(rows.begin, top.y0), std::min<std::int64_t>(rows.end, top.y1)};
    }
    if (!cols.empty() && !rows.empty()) {
      pushed = {static_cast<std::int32_t>(cols.begin), static_cast<std::int32_t>(rows.begin),
                static_cast<std::int32_t>(cols.end), static_cast<std::int32_t>(rows.end)};
    }
  }
  // An entry is pushed even when nothing is left, so every pop still matches its push.
  clipStack.push_back(pushed);
}

void CpuRenderer::popClipRect() {
  if (!clipStack.empty()) clipStack.pop_back();
}

void CpuRenderer::drawText(const TextCommand& text) {
  if (textEngine != nullptr) quorvane::drawText(image, text, *textEngine, glyphCache, clipTop());
}

}  // namespace quorvane
