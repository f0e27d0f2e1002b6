#pragma once

#include <cstdint>

namespace quorvane {

// Figure pixels: origin at the top-left corner, x to the right, y downward.
struct RectF {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  bool operator==(const RectF&) const = default;
};

struct PointF {
  float x = 0;
  float y = 0;
  bool operator==(const PointF&) const = default;
};

// Half-open pixel region x0 <= x < x1, y0 <= y < y1. The all-zero rectangle is the empty region.
struct IntRect {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;
  bool operator==(const IntRect&) const = default;
};

// RGBA8 packed in 32 bits, red in the lowest byte, straight (not premultiplied) alpha.
struct Color {
  std::uint32_t rgba = 0;

  static constexpr Color fromChannels(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                      std::uint8_t a) {
    return Color{static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 |
                 static_cast<std::uint32_t>(b) << 16 | static_cast<std::uint32_t>(a) << 24};
  }
  constexpr std::uint8_t r() const { return static_cast<std::uint8_t>(rgba); }
  constexpr std::uint8_t g() const { return static_cast<std::uint8_t>(rgba >> 8); }
  constexpr std::uint8_t b() const { return static_cast<std::uint8_t>(rgba >> 16); }
  constexpr std::uint8_t a() const { return static_cast<std::uint8_t>(rgba >> 24); }
  bool operator==(const Color&) const = default;
};

enum class LineCap : std::uint8_t { Butt = 0, Square = 1, Round = 2 };
enum class LineJoin : std::uint8_t { Miter = 0, Bevel = 1, Round = 2 };

}  // namespace quorvane
