#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "common/style_enums.h"
#include "render/geometry.h"

namespace quorvane {

// The vocabulary between resolution and output: plain records whose fresh values are the member
// initialisers below. Consumers (renderer, Python dictionaries) are visitors over DrawCommand.

struct BoxCommand {
  RectF rect;
  Color fill = Color::fromChannels(255, 255, 255, 255);
  Color stroke = Color::fromChannels(0, 0, 0, 255);
  float strokeWidth = 1.0f;  // drawn inside the rectangle; 0 or less draws no outline
};

struct PolylineCommand {
  std::vector<PointF> points;
  Color color;        // set by every producer
  float width = 0;    // set by every producer
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Bevel;
};

struct TextCommand {
  RectF box;  // the text is aligned in it and, with clipToBox, clipped to it
  std::string text;  // UTF-8; a line feed starts a new line
  Color color = Color::fromChannels(0, 0, 0, 255);
  std::string fontFamily = "Default";
  float fontSize = 12.0f;
  std::uint16_t fontWeight = 400;
  FontStyle fontStyle = FontStyle::Normal;
  HorizontalAlign hAlign = HorizontalAlign::Left;
  VerticalAlign vAlign = VerticalAlign::Top;
  TextOrientation orientation = TextOrientation::Horizontal;
  TextWrapMode wrapMode = TextWrapMode::None;
  bool clipToBox = true;
};

// One shape at many positions. With any positions, fills and sizes hold one shared entry or one
// entry per position.
struct MarkersCommand {
  MarkerShape shape = MarkerShape::Circle;
  std::vector<PointF> positions;  // centres
  std::vector<Color> fills{Color::fromChannels(0, 0, 255, 255)};
  Color stroke = Color::fromChannels(0, 0, 0, 255);
  std::vector<float> sizes{6.0f};  // full width across the centre
  float strokeWidth = 1.0f;
};

struct PushClipRectCommand {
  RectF rect;  // intersected with the clip in force
};

struct PopClipRectCommand {};

using DrawCommand = std::variant<BoxCommand, PolylineCommand, TextCommand, MarkersCommand,
                                 PushClipRectCommand, PopClipRectCommand>;

struct DrawCommandList {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Color background;  // filled before the first command; not a command itself
  std::vector<DrawCommand> commands;  // paint order: later draws over earlier
};

}  // namespace quorvane
