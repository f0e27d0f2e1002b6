/*
 * Places a title at the top of a band. A wrapping title without a width is measured with the band
 * width as a Max limit, any wider result is cut to the band, and the command is built from the
 * original style. Its x then comes from its explicit value or from the placement, and its y from
 * its explicit value or the band top.
 */
#include "resolve/title_placement.h"

#include <utility>

#include "resolve/text_blocks.h"

namespace quorvane {

PlacedTitle placeTitle(const TextSpec& title, float left, float top, float width,
                       FigureTitlePlacement placement, const ITextEngine& engine,
                       std::string_view path) {
  TextSpec measuredStyle = title;
  if (!measuredStyle.box.width && measuredStyle.wrapMode != TextWrapMode::None) {
    measuredStyle.box.width = width;
    measuredStyle.widthMode = TextBoxSizeMode::Max;
  }
  TextBlock block = measureTextBlock(measuredStyle, engine, path);
  // A non-wrapping title with no width of its own can measure wider than the band; it is narrowed
  // to the band here.
  if (!title.box.width && block.box.width > width) block.box.width = width;

  PlacedTitle placed{makeTextCommand(title, block, path), block.box.height};
  RectF& box = placed.command.box;
  const float titleWidth = block.box.width;
  if (title.box.x) {
    box.x = *title.box.x;
  } else {
    switch (placement) {
      case FigureTitlePlacement::Left:
        box.x = left;
        break;
      case FigureTitlePlacement::Center:
        // For example, left 10, width 200 and title width 50 give x = 10 + 75 = 85.
        box.x = left + (width - titleWidth) * 0.5f;
        break;
      case FigureTitlePlacement::Right:
        // With the same numbers, x = 210 - 50 = 160, so the title ends at the band's right edge.
        box.x = (left + width) - titleWidth;
        break;
    }
  }
  box.y = title.box.y ? *title.box.y : top;
  box.width = titleWidth;
  box.height = block.box.height;
  return placed;
}

}  // namespace quorvane
