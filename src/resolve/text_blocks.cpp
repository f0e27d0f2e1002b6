#include "resolve/text_blocks.h"

#include <limits>
#include <stdexcept>
#include <string>

#include "render/font_registration.h"
#include "resolve/parsers.h"

namespace quorvane {
namespace {

[[noreturn]] void failBoxSize(std::string_view phrase, std::string_view path) {
  throw std::runtime_error("resolvePlotIR: " + std::string(phrase) + " at '" + std::string(path) +
                           "'");
}

bool isVertical(TextOrientation orientation) {
  return orientation == TextOrientation::VerticalClockwise ||
         orientation == TextOrientation::VerticalCounterClockwise;
}

// A vertical text runs along the box height, so that is the length its lines may take.
float wrapWidth(const TextSpec& style) {
  constexpr float unlimited = std::numeric_limits<float>::infinity();
  if (style.wrapMode == TextWrapMode::None) return unlimited;
  const std::optional<float>& along = isVertical(style.orientation) ? style.box.height
                                                                    : style.box.width;
  return along.value_or(unlimited);
}

// The path of one member of the style at `path`; `member` starts with its ".".
std::string memberPath(std::string_view path, std::string_view member) {
  std::string joined(path);
  joined += member;
  return joined;
}

}  // namespace

TextBlock measureTextBlock(const TextSpec& style, const ITextEngine& engine,
                           std::string_view path) {
  TextLayoutOptions options;
  options.maxWidth = wrapWidth(style);
  options.wrapMode = style.wrapMode;
  const FontStyle fontStyle = parseFontStyle(style.fontStyle);

  TextBlock block;
  block.layout = engine.layoutText(style.fontFamily, style.fontWeight, fontStyle, style.fontSize,
                                   style.text, options);

  const bool vertical = isVertical(style.orientation);
  const float measuredWidth = vertical ? block.layout.height : block.layout.width;
  const float measuredHeight = vertical ? block.layout.width : block.layout.height;

  block.box.width = resolveTextBoxSize(style.widthMode, style.box.width,
                                       memberPath(path, ".box.width"), measuredWidth);
  block.box.height = resolveTextBoxSize(style.heightMode, style.box.height,
                                        memberPath(path, ".box.height"), measuredHeight);
  block.box.x = style.box.x.value_or(0.0f);
  block.box.y = style.box.y.value_or(0.0f);
  return block;
}

float resolveTextBoxSize(TextBoxSizeMode mode, std::optional<float> explicitValue,
                         std::string_view path, float measured) {
  if (explicitValue && *explicitValue < 0.0f) {
    failBoxSize("text box size must be non-negative", path);
  }
  switch (mode) {
    case TextBoxSizeMode::Fixed:
      if (!explicitValue) failBoxSize("fixed text box size requires an explicit value", path);
      return *explicitValue;
    case TextBoxSizeMode::Max:
      if (!explicitValue) return measured;
      return measured < *explicitValue ? measured : *explicitValue;
    case TextBoxSizeMode::Auto:
      break;
  }
  return explicitValue.value_or(measured);
}

TextCommand makeTextCommand(const TextSpec& style, const TextBlock& block,
                            std::string_view stylePath) {
  TextCommand command;
  command.text = style.text;
  command.fontFamily = style.fontFamily;
  command.fontSize = style.fontSize;
  command.fontWeight = style.fontWeight;
  command.fontStyle = parseFontStyle(style.fontStyle);
  command.color = parseColor(style.color, memberPath(stylePath, ".color"));
  command.hAlign = parseHorizontalAlign(style.hAlign, memberPath(stylePath, ".hAlign"));
  command.vAlign = parseVerticalAlign(style.vAlign, memberPath(stylePath, ".vAlign"));
  command.orientation = style.orientation;
  command.wrapMode = style.wrapMode;
  command.clipToBox = style.clip;
  command.box = block.box;
  return command;
}

}  // namespace quorvane
