#pragma once

#include <string_view>

#include "render/draw_commands.h"
#include "render/text_engine.h"
#include "template/figure_spec.h"
#include "template/text_spec.h"

// The figure's title and each panel's title are placed by one rule: measured within the width of
// the band they head, put at its top, and moved across it by their placement.

namespace quorvane {

struct PlacedTitle {
  TextCommand command;
  float height = 0;  // what the title takes off the top of its band
};

// `title` (its template path `path`) at the top of the band that starts at (left, top) and is
// `width` wide. A wrapping title without a width of its own wraps within the band, and a wider
// one is cut to it. Its explicit box.x and box.y, where given, place it instead; the band loses
// the title's height wherever it stands.
PlacedTitle placeTitle(const TextSpec& title, float left, float top, float width,
                       FigureTitlePlacement placement, const ITextEngine& engine,
                       std::string_view path);

}  // namespace quorvane
