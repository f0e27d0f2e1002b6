#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "render/draw_commands.h"
#include "render/geometry.h"
#include "render/rect_drawing.h"
#include "render/rgba_image.h"
#include "render/text_drawing.h"
#include "render/text_engine.h"

namespace quorvane {

// Pixels are written without anti-aliasing through one straight-alpha source-over blend in
// single-precision float, and only where they pass the pixel test (render/rgba_image.h): inside
// the image and, when a clip is given, inside the clip. An image whose buffer does not match its
// size is never written.
//
// The loops visit only the part of each rectangle, brush stamp or marker square that lies in the
// image and clip, so a huge or far-away shape costs no more than the pixels it can reach. Each
// pixel still receives exactly the blends, in the same order, that visiting every pixel of the
// shape and testing it would give; an opaque colour is stored, and the blends of other colours
// over opaque or fully transparent pixels come from per-colour tables filled by the formula
// (render/pixel_blend.h). Geometry that is not finite draws nothing instead of being
// converted to integers: a rectangle or clip whose edges are not finite, a stroke width, a
// polyline width or point, a marker position or size (that marker only), and a polyline segment
// whose difference overflows (that segment only).
//
// The algorithms have files of their own: rectangles in render/rect_drawing.h, polylines in
// render/polyline_stamping.h, markers in render/marker_fill.h and render/marker_crowds.h, text in
// render/text_drawing.h.

// Executes draw commands into one image. Geometry is in float pixels of the image; the top of
// `clipStack` limits every drawing operation, and with an empty stack only the image bounds do.
// Everything here lives for one image.
struct CpuRenderer {
  RgbaImage image;
  std::vector<IntRect> clipStack;
  const ITextEngine* textEngine = nullptr;  // text commands draw nothing without one
  GlyphCache glyphCache{};                  // every glyph drawn into this image

  std::optional<IntRect> clipTop() const;

  // One command, by its alternative. Throws what drawMarkers and drawText throw.
  void draw(const DrawCommand& command);

  // fillRect with the fill colour, then strokeRect with the stroke colour and width.
  void drawBox(const BoxCommand& box);
  // A square brush of (2r + 1) pixels, r = round(width / 2) or 0 below 1, stamped along each
  // segment at max(1, ceil(longer side)) + 1 evenly spaced points. Cap and join are not used.
  void drawPolyline(const PolylineCommand& line);
  // Squares are filled and stroked; circles, diamonds and triangles are filled only. Throws
  // std::runtime_error when fills or sizes are empty or neither 1 long nor one per position
  // (checked only when there are positions).
  void drawMarkers(const MarkersCommand& markers);
  // Pushes exactly one entry: `rect` snapped outward, limited to the image and to the clip in
  // force; the all-zero rectangle when nothing is left (or the rectangle is not finite).
  void pushClipRect(const RectF& rect);
  // Ends the innermost clip; ignored when none is in force.
  void popClipRect();
  // drawText under the clip-stack top with this renderer's engine and glyph cache; nothing when
  // no engine is set.
  void drawText(const TextCommand& text);

  // Encodes the image as an 8-bit RGBA PNG and puts it at `outputPath` (used as given: no
  // extension added, relative to the working directory). The file is written under a fresh
  // temporary name in the same directory and renamed over the target only when every byte is
  // written, so a failure leaves an existing file as it was. Throws std::runtime_error
  // "CpuRenderer::writePng: image buffer is empty" for a side of 0 or no pixels, the message of
  // checkPngEncodable for an image too large for the encoder, and
  // "CpuRenderer::writePng: failed to write '<path>'" when encoding or any file operation fails.
  // Defined in png_output.cpp.
  void writePng(const std::filesystem::path& outputPath) const;
};

}  // namespace quorvane
