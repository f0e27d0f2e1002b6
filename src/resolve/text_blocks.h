#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "render/draw_commands.h"
#include "render/geometry.h"
#include "render/text_engine.h"
#include "template/text_spec.h"

// Every text of the figure (titles, axis titles, tick labels, legend labels) is measured into a
// sized box by measureTextBlock and turned into a draw command by makeTextCommand. Where a box
// goes is the caller's business: both leave the position at the style's explicit one, or 0.

namespace quorvane {

// One measured text. Owns its layout; lives inside one resolution step of its caller.
struct TextBlock {
  // x, y: the style's explicit box.x / box.y, or 0 when empty. width, height: the resolved box
  // size, which for a vertical text is the layout turned on its side.
  RectF box;
  TextLayout layout;  // as the engine returned it, unrotated
};

// Lays `style`'s text out once through `engine` and settles its box. A wrapping style wraps at its
// explicit box.width, or at box.height when the text is vertical; without that value, or without a
// wrap mode, it does not wrap. `path` is the template path of the style; messages name
// path + ".box.width" / ".box.height". Fails with parseFontStyle's invalid-argument error before
// any layout, and passes the engine's failures through unchanged.
TextBlock measureTextBlock(const TextSpec& style, const ITextEngine& engine,
                           std::string_view path);

// measureTextBlock for element `index` of the style array at `arrayPath` (the tick labels of an
// axis): the same block and the same failures, whose messages name the element's path,
// arrayPath + "[" + index + "]". That path is put together only when a message needs it, which
// spares the many texts measured without one.
TextBlock measureTextBlockAt(const TextSpec& style, const ITextEngine& engine,
                             const std::string& arrayPath, std::size_t index);

// One side of a text box from its size mode, the explicit value and the measured value:
//   auto   explicit value if given, else measured
//   fixed  explicit value; none is a runtime error naming `path`
//   max    the smaller of measured and explicit (explicit on a tie), else measured
// A negative explicit value fails in every mode. `path` is the path of the box dimension itself.
float resolveTextBoxSize(TextBoxSizeMode mode, std::optional<float> explicitValue,
                         std::string_view path, float measured);

// The draw command of a measured text: the style's text, font, colour, alignments, orientation,
// wrap mode and clipping, with block.box as its box. The texts are parsed in the order font style,
// colour, horizontal then vertical alignment, so that order decides which fault is reported; the
// colour and alignment messages name stylePath + ".color" / ".hAlign" / ".vAlign". Callers then
// move box.x and box.y to where they lay the text out.
TextCommand makeTextCommand(const TextSpec& style, const TextBlock& block,
                            std::string_view stylePath);

}  // namespace quorvane
