/*
 * Turns a text style into a measured box and then into a draw command. measureBlock lays the text
 * out once through the engine, swaps the measured sides for vertical text, and settles each box
 * side through resolveBoxSide, which checks boxSizeFault before it chooses by mode. The public
 * entries differ only in how they supply the style's path: each passes a lambda that is called
 * only when a side fails, so no path string is built for texts that measure without fault.
 * makeTextCommand then copies the style and parses its remaining texts against the path it is
 * given.
 */
#include "resolve/text_blocks.h"

#include <limits>
#include <string>

#include "render/font_style.h"
#include "resolve/parsers.h"
#include "resolve/resolve_errors.h"
#include "template/template_paths.h"

namespace quorvane {
namespace {

bool isVertical(TextOrientation orientation) {
  return orientation == TextOrientation::VerticalClockwise ||
         orientation == TextOrientation::VerticalCounterClockwise;
}

// A vertical text runs along the box height, so that is the length its lines may take.
float wrapWidth(const TextSpec& style) {
  constexpr float unlimited = std::numeric_limits<float>::infinity();
  // Without a wrap mode the box is ignored for wrapping, so even an explicit width gives an
  // unlimited line.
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

// The failure of a box side, or none: a negative explicit value in any mode, or fixed mode
// without one.
std::optional<std::string_view> boxSizeFault(TextBoxSizeMode mode,
                                             std::optional<float> explicitValue) {
  // The negative check comes first, so a fixed side with a negative value reports the negativity
  // rather than passing.
  if (explicitValue && *explicitValue < 0.0f) return "text box size must be non-negative";
  if (mode == TextBoxSizeMode::Fixed && !explicitValue) {
    return "fixed text box size requires an explicit value";
  }
  return std::nullopt;
}

// resolveTextBoxSize where the path of the box side comes from `sidePath()`, called only to
// report a failure.
template <typename SidePath>
float resolveBoxSide(TextBoxSizeMode mode, std::optional<float> explicitValue,
                     const SidePath& sidePath, float measured) {
  if (const std::optional<std::string_view> fault = boxSizeFault(mode, explicitValue)) {
    failResolveAt(*fault, sidePath());
  }
  switch (mode) {
    case TextBoxSizeMode::Fixed:
      // Safe to dereference: the fault check above has already failed any fixed side without a
      // value.
      return *explicitValue;
    case TextBoxSizeMode::Max:
      if (!explicitValue) return measured;
      // On a tie, measured < explicit is false and the explicit value is returned; for example,
      // measured 120 with explicit 100 gives 100, and measured 80 gives 80.
      return measured < *explicitValue ? measured : *explicitValue;
    case TextBoxSizeMode::Auto:
      break;
  }
  // Auto, and any mode the switch does not return for, takes the explicit value if there is one
  // and the measured value otherwise.
  return explicitValue.value_or(measured);
}

// measureTextBlock with the style path from `stylePath()`, called only to report a failure.
template <typename StylePath>
TextBlock measureBlock(const TextSpec& style, const ITextEngine& engine,
                       const StylePath& stylePath) {
  TextLayoutOptions options;
  options.maxWidth = wrapWidth(style);
  options.wrapMode = style.wrapMode;
  // Parsed before layoutText, so an invalid font style fails before the engine is called.
  const FontStyle fontStyle = parseFontStyle(style.fontStyle);

  TextBlock block;
  block.layout = engine.layoutText(style.fontFamily, style.fontWeight, fontStyle, style.fontSize,
                                   style.text, options);

  const bool vertical = isVertical(style.orientation);
  // The layout is unrotated, so for vertical text its height is the box width: a layout 200 wide
  // and 20 high gives a box 20 wide and 200 high.
  const float measuredWidth = vertical ? block.layout.height : block.layout.width;
  const float measuredHeight = vertical ? block.layout.width : block.layout.height;

  // Width is settled before height, so a fault in both sides reports the width.
  block.box.width = resolveBoxSide(
      style.widthMode, style.box.width, [&] { return memberPath(stylePath(), ".box.width"); },
      measuredWidth);
  block.box.height = resolveBoxSide(
      style.heightMode, style.box.height, [&] { return memberPath(stylePath(), ".box.height"); },
      measuredHeight);
  block.box.x = style.box.x.value_or(0.0f);
  block.box.y = style.box.y.value_or(0.0f);
  return block;
}

}  // namespace

TextBlock measureTextBlock(const TextSpec& style, const ITextEngine& engine,
                           std::string_view path) {
  // The fixed path is returned as it is; memberPath appends the side only on failure.
  return measureBlock(style, engine, [&] { return path; });
}

TextBlock measureTextBlockAt(const TextSpec& style, const ITextEngine& engine,
                             const std::string& arrayPath, std::size_t index) {
  // indexPath runs only inside the failure path of resolveBoxSide.
  return measureBlock(style, engine, [&] { return indexPath(arrayPath, index); });
}

float resolveTextBoxSize(TextBoxSizeMode mode, std::optional<float> explicitValue,
                         std::string_view path, float measured) {
  return resolveBoxSide(mode, explicitValue, [&] { return path; }, measured);
}

TextCommand makeTextCommand(const TextSpec& style, const TextBlock& block,
                            std::string_view stylePath) {
  TextCommand command;
  command.text = style.text;
  command.fontFamily = style.fontFamily;
  command.fontSize = style.fontSize;
  command.fontWeight = style.fontWeight;
  // Parsed again here, independently of the parse done while measuring.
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
