/*
 * Turns the colour and alignment texts of a template into values and throws through resolve_errors
 * when a text does not fit. A colour is read as two hex digits per channel, and the channels are
 * packed into one 32-bit value with red in the lowest byte and alpha in the highest. Each
 * enumeration parser normalizes its text with normalizeToken, matches fixed tokens, and quotes the
 * raw text when it fails.
 */
#include "resolve/parsers.h"

#include <cstdint>
#include <string>

#include "common/tokens.h"
#include "resolve/resolve_errors.h"

namespace quorvane {
namespace {

// The two digits at `at` and `at + 1` form one channel, for example "8" and "0" give 8 * 16 + 0 =
// 128. The caller has already checked the length, so both indices are in range.
std::uint32_t hexByte(std::string_view text, std::size_t at, std::string_view path) {
  const int high = hexDigitValue(text[at], path, text);
  const int low = hexDigitValue(text[at + 1], path, text);
  return static_cast<std::uint32_t>(high * 16 + low);
}

}  // namespace

int hexDigitValue(char c, std::string_view path, std::string_view text) {
  if (c >= '0' && c <= '9') return c - '0';
  // Digits are tested before lowering, so only letters go through asciiLower. 'A'-'F' and 'a'-'f'
  // both give 10-15.
  const char lower = asciiLower(c);
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  failResolvePath(path, "has invalid color '" + std::string(text) + "'");
}

Color parseColor(std::string_view text, std::string_view path) {
  // The empty check comes first because front() is not valid on an empty view.
  if (text.empty()) failResolvePath(path, "color must not be empty");
  if (text.front() != '#') failResolvePath(path, "color must start with '#'");
  // The length is checked before any digit is read, which keeps every hexByte index inside `text`.
  if (text.size() != 7 && text.size() != 9) {
    failResolvePath(path,
                    "color must be '#RRGGBB' or '#RRGGBBAA' (got '" + std::string(text) + "')");
  }
  const std::uint32_t red = hexByte(text, 1, path);
  const std::uint32_t green = hexByte(text, 3, path);
  const std::uint32_t blue = hexByte(text, 5, path);
  const std::uint32_t alpha = text.size() == 9 ? hexByte(text, 7, path) : 255u;
  // For example, "#FF000080" gives red 255 and alpha 128, which pack to 0x800000FF.
  return Color{red | green << 8 | blue << 16 | alpha << 24};
}

MarkerShape parseMarkerShape(std::string_view text, std::string_view path) {
  const std::string token = normalizeToken(text);
  if (token == "circle") return MarkerShape::Circle;
  if (token == "square") return MarkerShape::Square;
  if (token == "diamond") return MarkerShape::Diamond;
  if (token == "triangle") return MarkerShape::Triangle;
  failResolveUnsupported("marker shape", text, path);
}

HorizontalAlign parseHorizontalAlign(std::string_view text, std::string_view path) {
  const std::string token = normalizeToken(text);
  if (token == "left") return HorizontalAlign::Left;
  // "center" and "middle" are accepted on both axes.
  if (token == "center" || token == "middle") return HorizontalAlign::Center;
  if (token == "right") return HorizontalAlign::Right;
  failResolveUnsupported("horizontal align", text, path);
}

VerticalAlign parseVerticalAlign(std::string_view text, std::string_view path) {
  const std::string token = normalizeToken(text);
  if (token == "top") return VerticalAlign::Top;
  if (token == "middle" || token == "center") return VerticalAlign::Middle;
  if (token == "bottom") return VerticalAlign::Bottom;
  failResolveUnsupported("vertical align", text, path);
}

}  // namespace quorvane
