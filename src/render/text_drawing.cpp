#include "render/text_drawing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#include "render/cpu_renderer.h"
#include "render/hash.h"
#include "render/request_text_engine.h"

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

constexpr std::int64_t kMaxSide = std::numeric_limits<std::int32_t>::max();

bool bufferMatches(const RgbaImage& image) {
  if (image.width > kMaxSide || image.height > kMaxSide) return false;
  return image.pixels.size() == static_cast<std::size_t>(image.width) * image.height * 4;
}

// [floor(start), ceil(end)) limited to [0, limit); empty for NaN edges.
Span snapToImage(float start, float end, std::uint32_t limit) {
  if (std::isnan(start) || std::isnan(end)) return {};
  const double b = std::max(0.0, static_cast<double>(std::floor(start)));
  const double e = std::min(static_cast<double>(std::min<std::int64_t>(limit, kMaxSide)),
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

// Where the pixels of one glyph bitmap go. One target coordinate follows the bitmap column c and
// the other the bitmap row r. Horizontal: x from c, y from r. Clockwise: x from r (successive lines
// move left), y from c (the text runs down). Counter-clockwise: x from r (lines move right), y from
// c (the text runs up).
struct GlyphTransform {
  TextOrientation orientation = TextOrientation::Horizontal;
  RectF box;
  float ox = 0;
  float oy = 0;
  double x0 = 0;  // horizontal only: the rounded top-left target pixel, once per glyph
  double y0 = 0;

  bool turned() const { return isVertical(orientation); }

  double fromCol(std::int64_t c) const {
    const float fc = static_cast<float>(c);
    switch (orientation) {
      case TextOrientation::VerticalClockwise:
        return std::round((fc + ox) + box.y);
      case TextOrientation::VerticalCounterClockwise:
        return std::round(((box.y + box.height) - 1.0f) - (fc + ox));
      default:
        break;
    }
    return x0 + static_cast<double>(c);
  }

  double fromRow(std::int64_t r) const {
    const float fr = static_cast<float>(r);
    switch (orientation) {
      case TextOrientation::VerticalClockwise:
        return std::round(((box.x + box.width) - 1.0f) - (fr + oy));
      case TextOrientation::VerticalCounterClockwise:
        return std::round(box.x + (fr + oy));
      default:
        break;
    }
    return y0 + static_cast<double>(r);
  }
};

// x / 255 for every byte x, as the float division gives it.
constexpr std::array<float, 256> kByteFractions = [] {
  std::array<float, 256> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<float>(i) / 255.0f;
  return table;
}();

// lroundf for 0 <= v <= 255 without the library call. v minus its integer part is exact, so the
// halfway test sees the true fraction.
constexpr long roundCoverageAlpha(float v) {
  const long whole = static_cast<long>(v);
  return whole + (v - static_cast<float>(whole) >= 0.5f ? 1 : 0);
}

// The source alpha of coverage k in a colour of alpha colourAlpha; 0 where nothing is drawn.
constexpr float coverageAlpha(std::uint8_t k, float colourAlpha) {
  const long alpha = roundCoverageAlpha(kByteFractions[k] * colourAlpha);
  if (alpha <= 0) return 0.0f;
  return kByteFractions[static_cast<std::size_t>(std::min(alpha, 255L))];
}

// coverageAlpha for an opaque colour, the usual case, by coverage.
constexpr std::array<float, 256> kOpaqueCoverageAlpha = [] {
  std::array<float, 256> table{};
  for (std::size_t k = 0; k < table.size(); ++k) {
    table[k] = coverageAlpha(static_cast<std::uint8_t>(k), 255.0f);
  }
  return table;
}();

// The source alpha of each coverage value in one text colour.
class CoverageAlphas {
 public:
  explicit CoverageAlphas(Color colour)
      : colourAlpha_(static_cast<float>(colour.a())), opaque_(colour.a() == 255) {}
  float operator()(std::uint8_t k) const {
    return opaque_ ? kOpaqueCoverageAlpha[k] : coverageAlpha(k, colourAlpha_);
  }

 private:
  float colourAlpha_;
  bool opaque_;
};

// One blended channel: std::round to the nearest whole number, halves away from zero, then
// clamped to a byte (NaN and everything below one half give 0). Between one half and 254.5 the
// integer part and the exact fraction give the rounding.
std::uint8_t roundToByte(float v) {
  if (!(v >= 0.5f)) return 0;
  if (v >= 254.5f) return 255;
  const int whole = static_cast<int>(v);
  return static_cast<std::uint8_t>(whole + (v - static_cast<float>(whole) >= 0.5f ? 1 : 0));
}

// The text colour as the blend reads it: each of red, green and blue over 255.
struct SourceColour {
  explicit SourceColour(Color colour)
      : channel{kByteFractions[colour.r()], kByteFractions[colour.g()],
                kByteFractions[colour.b()]} {}
  float channel[3];
};

// blendPixel's straight-alpha source-over of one pixel's four bytes, every step in float in the
// same order, so every byte comes out the same. Over an opaque pixel the combined
// alpha comes out as exactly 1, and dividing by 1 changes no float, so that division is skipped.
using Pixel = std::array<std::uint8_t, 4>;

Pixel blendCoverage(Pixel pixel, const SourceColour& source, float a) {
  const float dA = kByteFractions[pixel[3]];
  const float outA = dA * (1.0f - a) + a;
  if (outA <= 0.0f) return Pixel{};
  const bool whole = outA == 1.0f;
  Pixel out;
  for (int i = 0; i < 3; ++i) {
    const float c = source.channel[i];
    const float d = kByteFractions[pixel[i]];
    float v = c * a + (d * dA) * (1.0f - a);
    if (!whole) v = v / outA;
    out[i] = roundToByte(v * 255.0f);
  }
  out[3] = roundToByte(outA * 255.0f);
  return out;
}

// The blends of one text command. Its source colour and the source alpha of each coverage value
// are fixed, so a blend depends only on the pixel and the coverage; the last pixel value that each
// coverage was blended onto is kept with its result. Text blends the same coverage onto the same
// background again and again, and overlapping labels onto pixels that earlier glyphs already
// left in the text colour, so most blends are found here.
class CoverageBlender {
 public:
  explicit CoverageBlender(Color colour) : source_(colour), alphaOf_(colour) {}

  // Blends coverage k into the pixel; coverage that gives no alpha leaves it alone. The pixel is
  // read and written as a whole.
  void blend(std::uint8_t* pixel, std::uint8_t k) {
    Pixel before;
    std::memcpy(before.data(), pixel, 4);
    Entry& entry = entries_[k];
    if (entry.known && entry.before == before) {
      std::memcpy(pixel, entry.after.data(), 4);
      return;
    }
    const float a = alphaOf_(k);
    if (!(a > 0.0f)) return;
    const Pixel after = blendCoverage(before, source_, a);
    std::memcpy(pixel, after.data(), 4);
    entry = {true, before, after};
  }

  // Whether coverage k draws anything (the vertical loops test that before they place a pixel).
  bool draws(std::uint8_t k) const { return alphaOf_(k) > 0.0f; }

 private:
  struct Entry {
    bool known = false;
    Pixel before{};
    Pixel after{};
  };
  SourceColour source_;
  CoverageAlphas alphaOf_;
  std::array<Entry, 256> entries_{};
};

std::uint8_t* pixelAt(RgbaImage& image, std::int64_t x, std::int64_t y) {
  const std::size_t index =
      (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4;
  return image.pixels.data() + index;
}

// Blends one glyph bitmap. `imageCols` and `imageRows` are the part of the image that the clip
// region leaves (empty when the image buffer does not match its size), so every target pixel is
// inside the image and needs no further test. The visible columns and rows are found by
// bisection over the monotone target coordinates; for horizontal text a bitmap row lands on one
// image row as a run of consecutive pixels.
void drawGlyph(RgbaImage& image, const GlyphBitmap& bitmap, const PositionedGlyph& glyph,
               const Placement& at, CoverageBlender& blender, Span imageCols, Span imageRows) {
  if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.coverage.empty() ||
      at.colour.a() == 0) {
    return;
  }
  const std::size_t width = static_cast<std::size_t>(bitmap.width);
  if (bitmap.coverage.size() != width * static_cast<std::size_t>(bitmap.height)) return;
  GlyphTransform to;
  to.orientation = at.orientation;
  to.box = at.box;
  to.ox = static_cast<float>(bitmap.xoff) + (glyph.x + at.dx);
  to.oy = static_cast<float>(bitmap.yoff) + (glyph.y + at.dy);
  to.x0 = std::round(to.ox + at.box.x);
  to.y0 = std::round(to.oy + at.box.y);
  const auto fromCol = [&](std::int64_t c) { return to.fromCol(c); };
  const auto fromRow = [&](std::int64_t r) { return to.fromRow(r); };
  const bool turned = to.turned();

  const Span colWindow = turned ? imageRows : imageCols;
  const Span rowWindow = turned ? imageCols : imageRows;
  const Span cols = indexRange(bitmap.width, colWindow, fromCol);
  const Span rows = indexRange(bitmap.height, rowWindow, fromRow);
  if (cols.empty() || rows.empty()) return;

  for (std::int64_t r = rows.begin; r < rows.end; ++r) {
    const double rowCoord = fromRow(r);
    if (!rowWindow.contains(rowCoord)) continue;
    const std::uint8_t* line = bitmap.coverage.data() + static_cast<std::size_t>(r) * width;
    if (!turned) {
      // Columns cols.begin .. cols.end - 1 land on x0 + c, all inside the window.
      std::uint8_t* pixel =
          pixelAt(image, static_cast<std::int64_t>(to.x0 + static_cast<double>(cols.begin)),
                  static_cast<std::int64_t>(rowCoord));
      for (std::int64_t c = cols.begin; c < cols.end; ++c, pixel += 4) {
        const std::uint8_t k = line[c];
        if (k != 0) blender.blend(pixel, k);
      }
      continue;
    }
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

std::uint64_t glyphHash(std::uint64_t fontHash, std::uint32_t codepoint, float fontSizePx) {
  std::uint64_t h = hashCombine(fontHash, codepoint);
  h = hashCombine(h, std::hash<float>{}(fontSizePx));
  return h;
}

}  // namespace

GlyphLookup::GlyphLookup(const StbTextEngine* engine, std::string_view family,
                         std::uint16_t weight, FontStyle style, float fontSizePx)
    : engine(engine),
      family(family),
      weight(weight),
      style(style),
      fontSizePx(fontSizePx),
      fontHash(glyphFontHash(engine, family, weight, style)) {}

std::size_t GlyphKeyHash::operator()(const GlyphKey& key) const noexcept {
  return static_cast<std::size_t>(
      glyphHash(glyphFontHash(key.engine, key.family, key.weight, key.style), key.codepoint,
                key.fontSizePx));
}

std::size_t GlyphKeyHash::operator()(const GlyphLookup& lookup) const noexcept {
  return static_cast<std::size_t>(glyphHash(lookup.fontHash, lookup.codepoint, lookup.fontSizePx));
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
  CoverageBlender blender(command.color);
  for (const PositionedGlyph& glyph : layout.glyphs) {
    lookup.codepoint = glyph.codepoint;
    auto it = cache.find(lookup);
    if (it == cache.end()) {
      GlyphBitmap bitmap = stb->rasterizeGlyph(command.fontFamily, command.fontWeight,
                                               command.fontStyle, glyph.codepoint,
                                               command.fontSize);
      it = cache.emplace(GlyphKey{stb, command.fontFamily, command.fontWeight, command.fontStyle,
                                  glyph.codepoint, command.fontSize},
                         std::move(bitmap))
               .first;
    }
    drawGlyph(image, it->second, glyph, at, blender, cols, rows);
  }
}

}  // namespace quorvane
