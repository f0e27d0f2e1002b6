/*
 * Matches a style word against normal, italic and oblique after lower-casing a copy. The thrown
 * message can still quote the caller's original spelling, for example 'Slanted'.
 */
#include "render/font_style.h"

#include <stdexcept>
#include <string>

#include "common/tokens.h"

namespace quorvane {

FontStyle parseFontStyle(std::string_view value) {
  std::string lower(value);
  for (char& c : lower) c = asciiLower(c);
  if (lower.empty() || lower == "normal") return FontStyle::Normal;
  if (lower == "italic") return FontStyle::Italic;
  if (lower == "oblique") return FontStyle::Oblique;
  throw std::invalid_argument("parseFontStyle: unsupported font style '" + std::string(value) +
                              "'");
}

}  // namespace quorvane
