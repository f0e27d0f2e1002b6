#include "render/text_drawing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#include "common/hash.h"
#include "render/rect_drawing.h"
#include "render/request_text_engine.h"
#include "render/rgba_image.h"

namespace quorvane {
namespace {

// Pixel coordinates are worked out in float exactly as the drawing rules state and rounded in
// float (halves away from zero, like lroundf), then held as doubles. They become integers only
// once they are known to lie inside the image, so a huge, infinite or NaN position or size never
// reaches an integer conversion.

// Half-open run of pixel columns or rows.
struct Span {
  std::int64_t begin = 0;
  std::int64_t end = 0;
  bool empty() const { return begin >= end; }
  bool contains(double v) const {
    return static_cast<double>(begin) <= v && v < static_cast<double>(end);
  }
};

// [floor(start), ceil(end)) limited to [0, limit); empty for NaN edges.
Span snapToImage(float start, float end, std::uint32_t limit) {
  if (std::isnan(start) || std::isnan(end)) return {};
  const double b = std::max(0.0, static_cast<double>(std::floor(start)));
  const double e = std::min(static_cast<double>(std::min<std::int64_t>(limit, kMaxImageSide)),
                            static_cast<double>(std::ceil(end)));
  if (!(b < e)) return {};
  return {static_cast<std::int64_t>(b), static_cast<std::int64_t>(e)};
}

// The box snapped outward and clamped to the image, or nothing when no pixel is left.
std::optional<IntRect> clampedBox(const RgbaImage& image, const RectF& box) {
  const Span cols = snapToImage(box.x, box.x + box.width, image.width);
  const Span rows = snapToImage(box.y, box.y + box.height, image.height);
  if (cols.empty() || rows.empty()) return std::nullopt;
  return IntRect{static_cast<std::int32_t>(cols.begin), static_cast<std::int32_t>(rows.begin),
                 static_cast<std::int32_t>(cols.end), static_cast<std::int32_t>(rows.end)};
}

// Where the command may put pixels: an engaged result holds the clip region (none meaning the
// image bounds only); an empty result means the command draws nothing at all.
std::optional<std::optional<IntRect>> clipRegion(const RgbaImage& image, const TextCommand& command,
                                                 const std::optional<IntRect>& stackClip) {
  if (!command.clipToBox) return std::optional<IntRect>(stackClip);
  // A box with no pixel inside the image has nothing to show.
  const std::optional<IntRect> box = clampedBox(image, command.box);
  if (!box) return std::nullopt;
  if (!stackClip) return std::optional<IntRect>(box);
  const IntRect both{std::max(box->x0, stackClip->x0), std::max(box->y0, stackClip->y0),
                     std::min(box->x1, stackClip->x1), std::min(box->y1, stackClip->y1)};
  if (both.x0 >= both.x1 || both.y0 >= both.y1) return std::nullopt;
  return std::optional<IntRect>(both);
}

// Lowest index in [0, n) where a false-then-true predicate holds, n if nowhere.
template <typename Pred>
std::int64_t lowestTrue(std::int64_t n, Pred pred) {
  std::int64_t a = 0;
  std::int64_t b = n;
  while (a < b) {
    const std::int64_t mid = a + (b - a) / 2;
    if (pred(mid)) b = mid; else a = mid + 1;
  }
  return a;
}

// The indices 0 .. n - 1 whose coordinate f(i) lies in `window`, for an f that is monotone in i
// (a float sum of the index and fixed terms, rounded, is).
template <typename F>
Span indexRange(std::int64_t n, Span window, F f) {
  if (n <= 0 || window.empty() || std::isnan(f(0))) return {};
  const double lo = static_cast<double>(window.begin);
  const double hi = static_cast<double>(window.end);
  if (f(0) <= f(n - 1)) {
    return {lowestTrue(n, [&](std::int64_t i) { return f(i) >= lo; }),
            lowestTrue(n, [&](std::int64_t i) { return f(i) >= hi; })};
  }
  return {lowestTrue(n, [&](std::int64_t i) { return f(i) < hi; }),
          lowestTrue(n, [&](std::int64_t i) { return f(i) < lo; })};
}

bool isVertical(TextOrientation orientation) {
  return orientation == TextOrientation::VerticalClockwise ||
         orientation == TextOrientation::VerticalCounterClockwise;
}

// How a laid-out block lands in the image.
struct Placement {
  RectF box;
  float dx = 0;  // alignment offsets of the block
  float dy = 0;
  TextOrientation orientation = TextOrientation::Horizontal;
  Color colour;
};

// Where the pixels of one turned glyph bitmap go. One target coordinate follows the bitmap
// column c and the other the bitmap row r. Clockwise: x from r (successive lines move left), y
// from c (the text runs down). Counter-clockwise: x from r (lines move right), y from c (the text
// runs up).
struct GlyphTransform {
  bool clockwise = true;
  RectF box;
  float ox = 0;
  float oy = 0;

  double fromCol(std::int64_t c) const {
    const float fc = static_cast<float>(c);
    return clockwise ? std::round((fc + ox) + box.y)
                     : std::round(((box.y + box.height) - 1.0f) - (fc + ox));
  }

  double fromRow(std::int64_t r) const {
    const float fr = static_cast<float>(r);
    return clockwise ? std::round(((box.x + box.width) - 1.0f) - (fr + oy))
                     : std::round(box.x + (fr + oy));
  }
};

// The indices 0 .. n - 1 whose coordinate start + i lies in `window`, for a whole-numbered start
// (a rounded float, possibly infinite): the bisection of indexRange worked out directly.
Span shiftedRange(std::int64_t n, Span window, double start) {
  if (n <= 0 || window.empty() || std::isnan(start)) return {};
  const double last = static_cast<double>(n);
  const double b = std::min(std::max(static_cast<double>(window.begin) - start, 0.0), last);
  const double e = std::min(std::max(static_cast<double>(window.end) - start, 0.0), last);
  return {static_cast<std::int64_t>(b), static_cast<std::int64_t>(e)};
}

// Blends one glyph bitmap. `imageCols` and `imageRows` are the part of the image that the clip
// region leaves (empty when the image buffer does not match its size), so every target pixel is
// inside the image and needs no further test. Horizontal text moves the bitmap by whole pixels:
// its visible part is one rectangle, each row a run of consecutive pixels. Turned text finds its
// visible columns and rows by bisection over the monotone target coordinates.
void drawGlyph(RgbaImage& image, const GlyphBitmap& bitmap, const PositionedGlyph& glyph,
               const Placement& at, CoverageBlender& blender, Span imageCols, Span imageRows) {
  if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.coverage.empty() ||
      at.colour.a() == 0) {
    return;
  }
  const std::size_t width = static_cast<std::size_t>(bitmap.width);
  if (bitmap.coverage.size() != width * static_cast<std::size_t>(bitmap.height)) return;
  const float ox = static_cast<float>(bitmap.xoff) + (glyph.x + at.dx);
  const float oy = static_cast<float>(bitmap.yoff) + (glyph.y + at.dy);

  if (!isVertical(at.orientation)) {
    // The rounded top-left target pixel, once per glyph.
    const double x0 = std::round(ox + at.box.x);
    const double y0 = std::round(oy + at.box.y);
    const Span cols = shiftedRange(bitmap.width, imageCols, x0);
    const Span rows = shiftedRange(bitmap.height, imageRows, y0);
    if (cols.empty() || rows.empty()) return;
    const std::int64_t x = static_cast<std::int64_t>(x0) + cols.begin;
    const std::int64_t y = static_cast<std::int64_t>(y0);
    blender.blendRows(pixelAt(image, x, y + rows.begin), static_cast<std::size_t>(image.width) * 4,
                      bitmap.coverage.data() + static_cast<std::size_t>(rows.begin) * width +
                          static_cast<std::size_t>(cols.begin),
                      width, cols.end - cols.begin, rows.end - rows.begin);
    return;
  }

  const GlyphTransform to{at.orientation == TextOrientation::VerticalClockwise, at.box, ox, oy};
  const auto fromCol = [&](std::int64_t c) { return to.fromCol(c); };
  const auto fromRow = [&](std::int64_t r) { return to.fromRow(r); };
  const Span colWindow = imageRows;
  const Span rowWindow = imageCols;
  const Span cols = indexRange(bitmap.width, colWindow, fromCol);
  const Span rows = indexRange(bitmap.height, rowWindow, fromRow);
  if (cols.empty() || rows.empty()) return;

  for (std::int64_t r = rows.begin; r < rows.end; ++r) {
    const double rowCoord = fromRow(r);
    if (!rowWindow.contains(rowCoord)) continue;
    const std::uint8_t* line = bitmap.coverage.data() + static_cast<std::size_t>(r) * width;
    for (std::int64_t c = cols.begin; c < cols.end; ++c) {
      const std::uint8_t k = line[c];
      if (k == 0 || !blender.draws(k)) continue;
      const double colCoord = fromCol(c);
      if (!colWindow.contains(colCoord)) continue;
      blender.blend(pixelAt(image, static_cast<std::int64_t>(rowCoord),
                            static_cast<std::int64_t>(colCoord)),
                    k);
    }
  }
}

// The engine whose glyph bitmaps a text is drawn with, or null when there is none.
const StbTextEngine* glyphEngine(const ITextEngine& engine) {
  if (const auto* request = dynamic_cast<const RequestTextEngine*>(&engine)) {
    return request->stbEngine();
  }
  return dynamic_cast<const StbTextEngine*>(&engine);
}

std::uint64_t glyphFontHash(const StbTextEngine* engine, std::string_view family,
                            std::uint16_t weight, FontStyle style) {
  std::uint64_t h = std::hash<const StbTextEngine*>{}(engine);
  h = hashCombine(h, std::hash<std::string_view>{}(family));
  h = hashCombine(h, weight);
  h = hashCombine(h, static_cast<std::uint8_t>(style));
  return h;
}

std::uint64_t glyphHash(std::uint64_t fontHash, std::uint32_t codepoint, std::uint64_t sizeHash) {
  return hashCombine(hashCombine(fontHash, codepoint), sizeHash);
}

}  // namespace

GlyphLookup::GlyphLookup(const StbTextEngine* engine, std::string_view family,
                         std::uint16_t weight, FontStyle style, float fontSizePx)
    : engine(engine),
      family(family),
      weight(weight),
      style(style),
      fontSizePx(fontSizePx),
      fontHash(glyphFontHash(engine, family, weight, style)),
      sizeHash(std::hash<float>{}(fontSizePx)) {}

std::size_t GlyphKeyHash::operator()(const GlyphKey& key) const {
  return static_cast<std::size_t>(
      glyphHash(glyphFontHash(key.engine, key.family, key.weight, key.style), key.codepoint,
                std::hash<float>{}(key.fontSizePx)));
}

std::size_t GlyphKeyHash::operator()(const GlyphLookup& lookup) const noexcept {
  return static_cast<std::size_t>(glyphHash(lookup.fontHash, lookup.codepoint, lookup.sizeHash));
}

void drawText(RgbaImage& image, const TextCommand& command, const ITextEngine& engine,
              GlyphCache& cache, const std::optional<IntRect>& stackClip) {
  if (command.text.empty()) return;
  const bool turned = isVertical(command.orientation);
  const float lw = turned ? command.box.height : command.box.width;
  const float lh = turned ? command.box.width : command.box.height;

  TextLayoutOptions options;
  options.maxWidth = command.wrapMode == TextWrapMode::None ? std::numeric_limits<float>::infinity()
                                                            : std::max(0.0f, lw);
  options.wrapMode = command.wrapMode;
  const TextLayout layout = engine.layoutText(command.fontFamily, command.fontWeight,
                                              command.fontStyle, command.fontSize, command.text,
                                              options);

  Placement at{command.box, 0.0f, 0.0f, command.orientation, command.color};
  if (command.hAlign == HorizontalAlign::Right) at.dx = lw - layout.width;
  if (command.hAlign == HorizontalAlign::Center) at.dx = (lw - layout.width) * 0.5f;
  if (command.vAlign == VerticalAlign::Bottom) at.dy = lh - layout.height;
  if (command.vAlign == VerticalAlign::Middle) at.dy = (lh - layout.height) * 0.5f;

  const std::optional<std::optional<IntRect>> region = clipRegion(image, command, stackClip);
  if (!region) return;

  const StbTextEngine* stb = glyphEngine(engine);
  if (stb == nullptr) {
    // Without glyph bitmaps the box stands in for the text.
    strokeRect(image, command.box, command.color, *region, 1.0f);
    return;
  }

  Span cols;
  Span rows;
  if (bufferMatches(image)) {
    cols = {0, image.width};
    rows = {0, image.height};
    if (const std::optional<IntRect>& clip = *region) {
      cols = {std::max<std::int64_t>(cols.begin, clip->x0), std::min<std::int64_t>(cols.end, clip->x1)};
      rows = {std::max<std::int64_t>(rows.begin, clip->y0), std::min<std::int64_t>(rows.end, clip->y1)};
    }
  }

  // One lookup for the command, its code point changed per glyph: the font's part of the hash is
  // worked out once, and a glyph already in the cache costs no allocation.
  GlyphLookup lookup(stb, command.fontFamily, command.fontWeight, command.fontStyle,
                     command.fontSize);
  const std::size_t font = cache.rememberFont(lookup);
  CoverageBlender blender(command.color, cache.blends);
  for (const PositionedGlyph& glyph : layout.glyphs) {
    lookup.codepoint = glyph.codepoint;
    drawGlyph(image, cache.glyph(lookup, font), glyph, at, blender, cols, rows);
  }
}

GlyphCache::GlyphCache(GlyphCache&& other) noexcept
    : Map(std::move(static_cast<Map&>(other))),
      blends(std::move(other.blends)),
      fonts_(std::move(other.fonts_)),
      nextFont_(other.nextFont_) {
  other.clear();
}

GlyphCache& GlyphCache::operator=(GlyphCache&& other) noexcept {
  if (this == &other) return *this;
  static_cast<Map&>(*this) = std::move(static_cast<Map&>(other));
  blends = std::move(other.blends);
  fonts_ = std::move(other.fonts_);
  nextFont_ = other.nextFont_;
  other.clear();
  return *this;
}

void GlyphCache::clear() noexcept {
  Map::clear();
  blends.clear();
  forgetFonts();
}

void GlyphCache::forgetFonts() noexcept {
  for (RememberedFont& font : fonts_) {
    font.used = false;
    font.ascii.fill(nullptr);
  }
  nextFont_ = 0;
}

std::size_t GlyphCache::rememberFont(const GlyphLookup& lookup) {
  // A size that is not equal to itself matches no key, so nothing of it is remembered.
  if (!(lookup.fontSizePx == lookup.fontSizePx)) return kRememberedFonts;
  for (std::size_t i = 0; i < kRememberedFonts; ++i) {
    const RememberedFont& font = fonts_[i];
    if (font.used && font.engine == lookup.engine && font.family == lookup.family &&
        font.weight == lookup.weight && font.style == lookup.style &&
        font.fontSizePx == lookup.fontSizePx) {
      return i;
    }
  }
  const std::size_t slot = nextFont_;
  nextFont_ = (nextFont_ + 1) % kRememberedFonts;
  RememberedFont& font = fonts_[slot];
  font.used = true;
  font.engine = lookup.engine;
  font.family.assign(lookup.family);
  font.weight = lookup.weight;
  font.style = lookup.style;
  font.fontSizePx = lookup.fontSizePx;
  font.ascii.fill(nullptr);
  return slot;
}

const GlyphBitmap& GlyphCache::glyph(const GlyphLookup& lookup, std::size_t font) {
  const GlyphBitmap** remembered = nullptr;
  if (font < kRememberedFonts && lookup.codepoint < fonts_[font].ascii.size()) {
    remembered = &fonts_[font].ascii[lookup.codepoint];
    if (*remembered != nullptr) return **remembered;
  }
  auto it = find(lookup);
  if (it == end()) {
    GlyphBitmap bitmap = lookup.engine->rasterizeGlyph(lookup.family, lookup.weight, lookup.style,
                                                       lookup.codepoint, lookup.fontSizePx);
    it = emplace(GlyphKey{lookup.engine, std::string(lookup.family), lookup.weight, lookup.style,
                          lookup.codepoint, lookup.fontSizePx},
                 std::move(bitmap))
             .first;
  }
  if (remembered != nullptr) *remembered = &it->second;
  return it->second;
}

}  // namespace quorvane
