#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "render/draw_commands.h"
#include "render/geometry.h"
#include "render/text_drawing.h"
#include "render/text_engine.h"

namespace quorvane {

// 8-bit RGBA pixels, rows top to bottom, each pixel red, green, blue, alpha with straight alpha.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes; empty when a side is 0
};

// An image whose every pixel holds the background's four bytes (copied, not blended). Throws
// std::length_error for a side above 2147483647 or a buffer larger than memory can address.
RgbaImage makeRgbaImage(std::uint32_t width, std::uint32_t height, Color background);

// The drawing primitives, shared with text drawing. Pixels are written without anti-aliasing
// through one straight-alpha source-over blend in single-precision float, and only where they
// pass the pixel test: inside the image and, when a clip is given, inside the clip. An image whose
// buffer does not match its size is never written.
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

bool passesPixelTest(const RgbaImage& image, const std::optional<IntRect>& clip, std::int64_t x,
                     std::int64_t y);

// Blends `colour`'s red, green and blue with source alpha `alpha` (0..1) into pixel (x, y); its
// alpha byte is ignored. Applies no clip; a pixel outside the image is left alone.
void blendPixel(RgbaImage& image, std::int64_t x, std::int64_t y, Color colour, float alpha);

// Every pixel of `rect` snapped outward (floor of the start edges, ceiling of the end edges),
// blended once with the colour at alpha colour.a() / 255.
void fillRect(RgbaImage& image, const RectF& rect, Color colour, const std::optional<IntRect>& clip);

// An outline of max(1, round(width)) pixels inside the snapped rectangle; nothing for width <= 0.
// Rows and columns of the outline are each blended in full, so where they cross or coincide a
// pixel is blended once per line through it (a translucent outline is darker at its corners).
void strokeRect(RgbaImage& image, const RectF& rect, Color colour,
                const std::optional<IntRect>& clip, float width);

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
