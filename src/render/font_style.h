#pragma once

#include <string_view>

#include "common/style_enums.h"

namespace quorvane {

// "" and "normal" are normal, "italic" italic, "oblique" oblique, after lower-casing A-Z only.
// Anything else, white space included, is an invalid-argument error quoting the value as passed.
// Font entries and every text style read their style through it.
FontStyle parseFontStyle(std::string_view value);

}  // namespace quorvane
