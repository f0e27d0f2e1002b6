#pragma once

#include <string_view>

#include "common/style_enums.h"
#include "render/geometry.h"

namespace quorvane {

// Resolve-time parsers of the texts that templates keep for colours, marker shapes and
// alignments. Each takes the template path of its value and names it when it fails; every failure
// is a std::runtime_error starting "resolvePlotIR: ".

// "#RRGGBB" or "#RRGGBBAA" (hex digits of either case, alpha 255 when absent). Nothing is trimmed.
Color parseColor(std::string_view text, std::string_view path);

// One hex digit of the colour `text`: '0'-'9', 'a'-'f', 'A'-'F'.
int hexDigitValue(char c, std::string_view path, std::string_view text);

// The enumeration parsers compare the text after normalizeToken exactly; an empty text has no
// default here.
MarkerShape parseMarkerShape(std::string_view text, std::string_view path);
HorizontalAlign parseHorizontalAlign(std::string_view text, std::string_view path);
VerticalAlign parseVerticalAlign(std::string_view text, std::string_view path);

}  // namespace quorvane
