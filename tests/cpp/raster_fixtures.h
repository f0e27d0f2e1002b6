/*
 * Helpers for the CPU renderer's tests: reading pixels, comparing an image with an ASCII picture
 * or with another image, building box, polyline and marker commands, and PlainRenderer, a
 * per-pixel reference. expectSameAsPlain gives one command list to a CpuRenderer and a
 * PlainRenderer built on identical images, then requires equal pixels and equal clip stacks.
 * FastPathMaker produces the seeded random command lists for such comparisons. Pictures use
 * kHalfBlack, so each digit counts the blends a pixel received.
 */
#pragma once

// What the CPU renderer's tests share: colours whose grey levels count blends, tiny images
// compared pixel by pixel or against ASCII pictures, makers of the draw commands, and the plain
// renderer that every fast path is compared with.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "render/cpu_renderer.h"

namespace quorvane::testing {

inline constexpr Color kWhite = Color::fromChannels(255, 255, 255, 255);
inline constexpr Color kRed = Color::fromChannels(255, 0, 0, 255);
inline constexpr Color kBlue = Color::fromChannels(0, 0, 255, 255);
inline constexpr Color kGreen = Color::fromChannels(0, 255, 0, 255);
// Half-transparent black over opaque white: the grey level of a pixel tells how many times it was
// blended (255, 127, 63, 31, 15, 7, 3, 1, then 0).
inline constexpr Color kHalfBlack = Color::fromChannels(0, 0, 0, 128);

// Reads the RGBA bytes starting at (y * width + x) * 4 with no bounds check; in a 4-wide image,
// (1, 2) starts at byte 36.
inline Color pixel(const RgbaImage& image, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
  return Color::fromChannels(image.pixels[i], image.pixels[i + 1], image.pixels[i + 2],
                             image.pixels[i + 3]);
}

inline std::string describe(Color c) {
  std::ostringstream out;
  out << "(" << int{c.r()} << "," << int{c.g()} << "," << int{c.b()} << "," << int{c.a()} << ")";
  return out.str();
}

// Digits stand for a grey level after that many kHalfBlack blends over white ('.' is untouched
// white); letters for the colours below.
inline Color paletteColor(char c) {
  static const std::map<char, Color> palette = {
      {'.', kWhite}, {'R', kRed}, {'B', kBlue}, {'G', kGreen}};
  // Digits 0 to 8 index the blend ladder; any other character goes to the palette, where at()
  // throws std::out_of_range for one it lacks.
  if (c >= '0' && c <= '8') {
    static const std::uint8_t ladder[] = {255, 127, 63, 31, 15, 7, 3, 1, 0};
    const std::uint8_t v = ladder[c - '0'];
    return Color::fromChannels(v, v, v, 255);
  }
  return palette.at(c);
}

inline void expectPicture(const RgbaImage& image, const std::vector<std::string>& rows) {
  // Sizes are asserted first so the indexing below stays inside the rows and the pixel buffer;
  // each differing pixel is then reported on its own.
  ASSERT_EQ(rows.size(), image.height);
  for (std::size_t y = 0; y < rows.size(); ++y) {
    ASSERT_EQ(rows[y].size(), image.width) << "row " << y;
    for (std::size_t x = 0; x < rows[y].size(); ++x) {
      const Color want = paletteColor(rows[y][x]);
      const Color got = pixel(image, static_cast<int>(x), static_cast<int>(y));
      EXPECT_EQ(got, want) << "pixel (" << x << ", " << y << ") is " << describe(got)
                           << ", wants '" << rows[y][x] << "' " << describe(want);
    }
  }
}

// After asserting equal sizes, reports only the first differing pixel in row order and stops, so a
// broken fast path gives one message instead of thousands.
inline void expectSameImage(const RgbaImage& got, const RgbaImage& want, const std::string& what) {
  ASSERT_EQ(got.width, want.width) << what;
  ASSERT_EQ(got.height, want.height) << what;
  ASSERT_EQ(got.pixels.size(), want.pixels.size()) << what;
  for (std::uint32_t y = 0; y < got.height; ++y) {
    for (std::uint32_t x = 0; x < got.width; ++x) {
      const Color g = pixel(got, static_cast<int>(x), static_cast<int>(y));
      const Color w = pixel(want, static_cast<int>(x), static_cast<int>(y));
      if (g != w) {
        ADD_FAILURE() << what << ": first difference at (" << x << ", " << y << "): "
                      << describe(g) << " instead of " << describe(w);
        return;
      }
    }
  }
}

inline CpuRenderer renderer(std::uint32_t width, std::uint32_t height, Color background = kWhite) {
  // Starts with an empty clip stack, so every pixel of the image is drawable.
  return CpuRenderer{makeRgbaImage(width, height, background), {}};
}

inline BoxCommand box(RectF rect, Color fill, Color stroke, float strokeWidth) {
  BoxCommand b;
  b.rect = rect;
  b.fill = fill;
  b.stroke = stroke;
  b.strokeWidth = strokeWidth;
  return b;
}

inline PolylineCommand line(std::vector<PointF> points, Color color, float width) {
  PolylineCommand l;
  l.points = std::move(points);
  l.color = color;
  l.width = width;
  return l;
}

inline MarkersCommand markers(MarkerShape shape, std::vector<PointF> positions,
                              std::vector<Color> fills, std::vector<float> sizes, Color stroke = kRed,
                              float strokeWidth = 0) {
  MarkersCommand m;
  m.shape = shape;
  m.positions = std::move(positions);
  m.fills = std::move(fills);
  m.sizes = std::move(sizes);
  m.stroke = stroke;
  m.strokeWidth = strokeWidth;
  return m;
}

// The blend written out independently, in single precision.
inline Color floatBlend(Color dst, Color src, float a) {
  // Source-over: the result alpha is dA(1 - a) + a, and each channel is the alpha-weighted sum
  // divided by it. Opaque white under black with a = 128/255 gives outA = 1 and a channel of
  // round(255 * 127/255) = 127, the second step of the ladder. A zero result alpha returns
  // Color{}.
  const float dA = dst.a() / 255.0f;
  const float outA = dA * (1.0f - a) + a;
  if (outA <= 0.0f) return Color{};
  const auto channel = [&](std::uint8_t s, std::uint8_t d) {
    const float v = std::round(((s / 255.0f) * a + ((d / 255.0f) * dA) * (1.0f - a)) / outA * 255.0f);
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
  };
  return Color::fromChannels(channel(src.r(), dst.r()), channel(src.g(), dst.g()),
                             channel(src.b(), dst.b()),
                             static_cast<std::uint8_t>(std::clamp(std::round(outA * 255.0f), 0.0f, 255.0f)));
}

inline Color blendOnce(Color dst, Color src, float a) {
  // Runs the renderer's own blendPixel on a one-pixel image holding dst, so a test can set its
  // result beside floatBlend for the same inputs.
  RgbaImage image = makeRgbaImage(1, 1, dst);
  blendPixel(image, 0, 0, src, a);
  return pixel(image, 0, 0);
}

// The renderer visits only what can reach the image and clip, fills runs and rows at once and
// blends through tables and shortcuts. The reference below visits every pixel of every rectangle,
// ring, brush stamp and marker square, tests each one and blends it with the formula written out
// (floatBlend), exactly as the rule is written; on small images and moderate coordinates both
// must give identical pixels.

struct PlainRenderer {
  RgbaImage image;
  // The clip stack; push stores each entry already intersected with the one below, so the top
  // entry alone bounds drawing.
  std::vector<IntRect> clips;

  std::optional<IntRect> top() const {
    if (clips.empty()) return std::nullopt;
    return clips.back();
  }
  bool passes(std::int64_t x, std::int64_t y) const {
    // Half-open bounds: x must lie in [0, width) and, when there is a clip, in [x0, x1) of the top
    // clip; y likewise.
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return false;
    const std::optional<IntRect> clip = top();
    return !clip || (clip->x0 <= x && x < clip->x1 && clip->y0 <= y && y < clip->y1);
  }
  void blend(std::int64_t x, std::int64_t y, Color c) {
    if (!passes(x, y)) return;
    const std::size_t i = (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4;
    // The colour's own alpha, scaled to 0..1, is the blend weight.
    const Color out = floatBlend(pixel(image, static_cast<int>(x), static_cast<int>(y)), c, c.a() / 255.0f);
    image.pixels[i] = out.r();
    image.pixels[i + 1] = out.g();
    image.pixels[i + 2] = out.b();
    image.pixels[i + 3] = out.a();
  }
  void fill(const RectF& r, Color c) {
    // Snaps outward: x 0.5 with width 2 covers floor 0 to ceil 2.5 = 3, that is pixels 0..2; a
    // zero or negative width leaves x1 <= x0 and draws nothing.
    const auto x0 = static_cast<std::int64_t>(std::floor(r.x));
    const auto x1 = static_cast<std::int64_t>(std::ceil(r.x + r.width));
    const auto y0 = static_cast<std::int64_t>(std::floor(r.y));
    const auto y1 = static_cast<std::int64_t>(std::ceil(r.y + r.height));
    for (std::int64_t y = y0; y < y1; ++y) {
      for (std::int64_t x = x0; x < x1; ++x) blend(x, y, c);
    }
  }
  void stroke(const RectF& r, Color c, float width) {
    if (width <= 0) return;
    // Draws round(width) rings, at least one. Ring i draws rows Y0 + i and Y1 - 1 - i across the
    // snapped box, and columns X0 + i and X1 - 1 - i down it. Translucent corners are therefore
    // blended twice, and the rings of a small box can overlap or fall outside it.
    const auto n = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::round(width)));
    const auto X0 = static_cast<std::int64_t>(std::floor(r.x));
    const auto Y0 = static_cast<std::int64_t>(std::floor(r.y));
    const auto X1 = static_cast<std::int64_t>(std::ceil(r.x + r.width));
    const auto Y1 = static_cast<std::int64_t>(std::ceil(r.y + r.height));
    for (std::int64_t i = 0; i < n; ++i) {
      for (std::int64_t k = X0; k < X1; ++k) {
        blend(k, Y0 + i, c);
        blend(k, Y1 - 1 - i, c);
      }
      for (std::int64_t j = Y0; j < Y1; ++j) {
        blend(X0 + i, j, c);
        blend(X1 - 1 - i, j, c);
      }
    }
  }
  void polyline(const PolylineCommand& l) {
    if (l.points.size() < 2) return;
    // The brush half-size is round(width / 2), so width 1 gives round(0.5) = 1, a 3x3 square; a
    // negative result, from a negative width, becomes 0, a one-pixel brush.
    std::int64_t r = static_cast<std::int64_t>(std::round(l.width / 2));
    if (r < 1) r = 0;
    for (std::size_t i = 1; i < l.points.size(); ++i) {
      const PointF p = l.points[i - 1];
      const PointF q = l.points[i];
      const float dx = q.x - p.x;
      const float dy = q.y - p.y;
      // One stamp per pixel of the longer axis, with at least one step; stamps run from s = 0 to
      // steps inclusive, so a point shared by two segments is stamped twice.
      const auto steps = std::max<std::int64_t>(
          1, static_cast<std::int64_t>(std::ceil(std::max(std::abs(dx), std::abs(dy)))));
      for (std::int64_t s = 0; s <= steps; ++s) {
        const float t = static_cast<float>(s) / static_cast<float>(steps);
        const auto cx = static_cast<std::int64_t>(std::round(dx * t + p.x));
        const auto cy = static_cast<std::int64_t>(std::round(t * dy + p.y));
        for (std::int64_t y = cy - r; y <= cy + r; ++y) {
          for (std::int64_t x = cx - r; x <= cx + r; ++x) blend(x, y, l.color);
        }
      }
    }
  }
  void marks(const MarkersCommand& m) {
    for (std::size_t i = 0; i < m.positions.size(); ++i) {
      // A single fill or size is shared by all markers; otherwise entry i belongs to marker i.
      const Color colour = m.fills.size() == 1 ? m.fills[0] : m.fills[i];
      const float size = m.sizes.size() == 1 ? m.sizes[0] : m.sizes[i];
      // A marker whose centre or size is not finite draws nothing.
      if (!std::isfinite(m.positions[i].x) || !std::isfinite(m.positions[i].y) || !std::isfinite(size)) continue;
      // The half-size is at least half a pixel and the centre rounds to a whole pixel, so size 0
      // gives h = 0.5 and, for a circle, just the centre pixel.
      const float h = std::max(size / 2, 0.5f);
      const auto cx = static_cast<std::int64_t>(std::round(m.positions[i].x));
      const auto cy = static_cast<std::int64_t>(std::round(m.positions[i].y));
      // Squares go through fill and stroke; this is the only shape here that uses m.stroke.
      if (m.shape == MarkerShape::Square) {
        const RectF sq{static_cast<float>(cx) - h, static_cast<float>(cy) - h, 2 * h, 2 * h};
        fill(sq, colour);
        stroke(sq, m.stroke, m.strokeWidth);
        continue;
      }
      // Other shapes test each pixel of the (2R + 1)-square around the centre. The triangle's
      // integer division makes it widest at dy = -R and one pixel wide at dy = R; for example, R =
      // 2 allows |dx| up to 2, 2, 1, 1, 0 row by row.
      const auto R = static_cast<std::int64_t>(std::ceil(h));
      for (std::int64_t dy = -R; dy <= R; ++dy) {
        for (std::int64_t dx = -R; dx <= R; ++dx) {
          bool in = false;
          if (m.shape == MarkerShape::Circle) in = static_cast<float>(dx * dx + dy * dy) <= h * h;
          if (m.shape == MarkerShape::Diamond) in = std::abs(dx) + std::abs(dy) <= R;
          if (m.shape == MarkerShape::Triangle) in = std::abs(dx) <= R - (dy + R) / 2;
          if (in) blend(cx + dx, cy + dy, colour);
        }
      }
    }
  }
  void push(const RectF& r) {
    // Snaps outward like fill, then clamps to the image, so a clip reaching beyond the image
    // stores only its visible part.
    IntRect c{std::max(static_cast<std::int32_t>(std::floor(r.x)), 0),
              std::max(static_cast<std::int32_t>(std::floor(r.y)), 0),
              std::min(static_cast<std::int32_t>(std::ceil(r.x + r.width)), static_cast<std::int32_t>(image.width)),
              std::min(static_cast<std::int32_t>(std::ceil(r.y + r.height)), static_cast<std::int32_t>(image.height))};
    // An empty clip is stored as IntRect{}, as is an empty intersection, so the comparison with
    // the renderer's clipStack sees one form of empty.
    if (c.x0 >= c.x1 || c.y0 >= c.y1) {
      c = {};
    } else if (!clips.empty()) {
      const IntRect& t = clips.back();
      c = {std::max(c.x0, t.x0), std::max(c.y0, t.y0), std::min(c.x1, t.x1), std::min(c.y1, t.y1)};
      if (c.x0 >= c.x1 || c.y0 >= c.y1) c = {};
    }
    // Every push adds exactly one entry, even an empty one, so each pop removes the clip its push
    // added.
    clips.push_back(c);
  }
  void draw(const DrawCommand& command) {
    if (const auto* b = std::get_if<BoxCommand>(&command)) {
      fill(b->rect, b->fill);
      stroke(b->rect, b->stroke, b->strokeWidth);
    } else if (const auto* l = std::get_if<PolylineCommand>(&command)) {
      polyline(*l);
    } else if (const auto* m = std::get_if<MarkersCommand>(&command)) {
      marks(*m);
    } else if (const auto* p = std::get_if<PushClipRectCommand>(&command)) {
      push(p->rect);
    } else if (std::holds_alternative<PopClipRectCommand>(command) && !clips.empty()) {
      clips.pop_back();
    }
  }
};

inline void expectSameAsPlain(std::uint32_t width, std::uint32_t height, Color background,
                              const std::vector<DrawCommand>& commands, const std::string& what) {
  // Both start from the same background with no clips and get the same commands in order;
  // afterwards the pixels and the clip stacks must match.
  CpuRenderer fast{makeRgbaImage(width, height, background), {}};
  PlainRenderer plain{makeRgbaImage(width, height, background), {}};
  for (const DrawCommand& command : commands) {
    fast.draw(command);
    plain.draw(command);
  }
  expectSameImage(fast.image, plain.image, what);
  EXPECT_EQ(fast.clipStack, plain.clips) << what;
}

inline RgbaImage drawn(const std::vector<DrawCommand>& commands, std::uint32_t size = 16) {
  CpuRenderer r = renderer(size, size);
  for (const DrawCommand& command : commands) r.draw(command);
  return r.image;
}

// Random commands for the fast paths: every alpha class of colour and background, every shape at
// many sizes, markers on and across every edge of the image and of clips, shared and
// per-position fills and sizes.
class FastPathMaker {
 public:
  // Seeded, so a failing seed reproduces the same command list.
  explicit FastPathMaker(unsigned seed) : rng_(seed) {}

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::uint8_t byte() { return static_cast<std::uint8_t>(pick(256)); }
  // Eighths of a pixel, so that halves, quarters and whole numbers come up often.
  float coordinate(float lo, float hi) {
    // Rounds to eighths: 2.3 * 8 = 18.4 rounds to 18, giving 2.25.
    return std::round(std::uniform_real_distribution<float>(lo, hi)(rng_) * 8) / 8;
  }
  std::uint8_t alpha() {
    // One draw in nine takes any byte; otherwise it takes a class from the table, where 255 fills
    // three of eight slots so opaque colours dominate.
    static const std::uint8_t classes[] = {0, 1, 127, 128, 254, 255, 255, 255};
    return pick(9) == 0 ? byte() : classes[pick(8)];
  }
  Color color() { return Color::fromChannels(byte(), byte(), byte(), alpha()); }
  Color background() {
    // Cases 0 to 2 give transparent, partly transparent and equal-byte backgrounds (all zero half
    // the time); the other three of six are opaque.
    switch (pick(6)) {
      case 0:
        return Color::fromChannels(byte(), byte(), byte(), 0);
      case 1:
        return Color::fromChannels(byte(), byte(), byte(), static_cast<std::uint8_t>(1 + pick(254)));
      case 2: {
        const std::uint8_t v = pick(2) == 0 ? 0 : byte();  // all four bytes equal
        return Color::fromChannels(v, v, v, v);
      }
      default:
        return Color::fromChannels(byte(), byte(), byte(), 255);
    }
  }
  float size() {
    static const float sizes[] = {0, 0.5f, 1, 1.5f, 2, 3, 4, 5, 6, 6.5f, 7, 8, 9, 10, 12.25f, 17, 31, 64};
    // One draw in eight takes a random eighth-step value, which may be negative; otherwise a
    // listed edge size. Widths below follow the same scheme at one in five.
    return pick(8) == 0 ? coordinate(-2, 40) : sizes[pick(18)];
  }
  float width() {
    static const float widths[] = {0, 0.4f, 0.5f, 1, 1.5f, 2, 2.5f, 3, 7};
    return pick(5) == 0 ? coordinate(-1, 12) : widths[pick(9)];
  }
  RectF rect(float w, float h) {
    // Widths and heights are drawn from ranges starting at -4, so negative and zero-sized
    // rectangles occur.
    return {coordinate(-8, w + 4), coordinate(-8, h + 4), coordinate(-4, w + 10), coordinate(-4, h + 10)};
  }

  DrawCommand command(float w, float h) {
    // Nine cases: two ordinary boxes, a polyline, three marker sets, a push, a pop and a box
    // covering the whole image, so pushes and pops are equally likely.
    switch (pick(9)) {
      case 0:
      case 1:
        return box(rect(w, h), color(), color(), width());
      case 2: {
        // Zero to five points, so lines that draw nothing are included.
        std::vector<PointF> points(static_cast<std::size_t>(pick(6)));
        for (PointF& p : points) p = {coordinate(-10, w + 10), coordinate(-10, h + 10)};
        return line(std::move(points), color(), width());
      }
      case 3:
      case 4:
      case 5: {
        const std::size_t n = static_cast<std::size_t>(1 + pick(60));
        std::vector<PointF> positions(n);
        for (PointF& p : positions) p = {coordinate(-20, w + 20), coordinate(-20, h + 20)};
        std::vector<Color> fills(pick(2) == 0 ? 1 : n);
        const Color shared = color();
        for (Color& c : fills) c = pick(4) == 0 ? shared : color();  // runs of one colour too
        std::vector<float> sizes(pick(2) == 0 ? 1 : n);
        for (float& z : sizes) z = size();
        return markers(static_cast<MarkerShape>(pick(4)), std::move(positions), std::move(fills),
                       std::move(sizes), color(), width());
      }
      case 6: {
        // Clips inside, at and beyond the image edges, and empty ones.
        switch (pick(4)) {
          case 0:
            return PushClipRectCommand{{-5, -5, w + 10, h + 10}};
          case 1:
            return PushClipRectCommand{{0, 0, w, h}};
          case 2:
            // A zero-width clip at a random spot.
            return PushClipRectCommand{{coordinate(0, w), coordinate(0, h), 0, coordinate(0, 5)}};
          default:
            return PushClipRectCommand{rect(w, h)};
        }
      }
      case 7:
        return PopClipRectCommand{};
      default:
        return box({-1, -1, w + 2, h + 2}, color(), color(), width());  // the whole image
    }
  }

 private:
  std::mt19937 rng_;
};

}  // namespace quorvane::testing
