#pragma once

#include <cstdint>

namespace quorvane {

// One-byte enumerations that text styles and draw commands carry between the stages.

enum class FontStyle : std::uint8_t { Normal = 0, Italic = 1, Oblique = 2 };

enum class HorizontalAlign : std::uint8_t { Left = 0, Center = 1, Right = 2 };
enum class VerticalAlign : std::uint8_t { Top = 0, Middle = 1, Bottom = 2 };

enum class MarkerShape : std::uint8_t { Circle = 0, Square = 1, Diamond = 2, Triangle = 3 };

enum class TextOrientation : std::uint8_t {
  Horizontal = 0,
  VerticalClockwise = 1,         // turned clockwise
  VerticalCounterClockwise = 2,  // turned counter-clockwise
};

enum class TextWrapMode : std::uint8_t { None = 0, Word = 1, Character = 2 };

}  // namespace quorvane
