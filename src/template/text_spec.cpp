/*
 * Supplies the starting TextSpec for each of the six text places and applies a template's text
 * style object onto one. Each start comes from a fresh TextSpec, so the fields placeDefaults never
 * sets, such as font family, wrap mode and box x, y and width, keep the struct defaults.
 * compileTextSpec reads each key through the value readers, so an absent key leaves its field as
 * it was.
 */
#include "template/text_spec.h"

#include <rapidjson/document.h>

#include "template/spec_compiler.h"
#include "template/template_paths.h"
#include "template/value_readers.h"

namespace quorvane {
namespace {

// The fields in which the six places differ; everything else is the fresh TextSpec.
TextSpec placeDefaults(bool visible, const char* text, float fontSize, std::uint16_t fontWeight,
                       const char* color, const char* hAlign, const char* vAlign,
                       std::optional<float> boxHeight) {
  TextSpec style;
  style.visible = visible;
  style.text = text;
  style.fontSize = fontSize;
  style.fontWeight = fontWeight;
  style.color = color;
  style.hAlign = hAlign;
  style.vAlign = vAlign;
  // Of the box, only the height differs between places; the tick label start passes nullopt, so
  // its height is left for the layout to find.
  style.box.height = boxHeight;
  return style;
}

}  // namespace

TextSpec figureTitleTextSpec() {
  return placeDefaults(true, "Untitled Plot", 24.0f, 700, "#111111", "left", "top", 40.0f);
}

TextSpec panelTitleTextSpec() {
  return placeDefaults(false, "", 16.0f, 400, "#111111", "left", "top", 24.0f);
}

TextSpec xAxisTitleTextSpec() {
  return placeDefaults(true, "X", 14.0f, 400, "#222222", "left", "top", 20.0f);
}

TextSpec yAxisTitleTextSpec() {
  return placeDefaults(true, "Y", 14.0f, 500, "#222222", "center", "middle", 20.0f);
}

TextSpec tickLabelTextSpec() {
  return placeDefaults(true, "", 12.0f, 400, "#333333", "left", "top", std::nullopt);
}

TextSpec legendLabelTextSpec() {
  return placeDefaults(true, "Untitled Plot", 24.0f, 700, "#111111", "left", "middle", 40.0f);
}

TextOrientation parseTextOrientation(std::string_view text) {
  static constexpr EnumSpelling<TextOrientation> kSpellings[] = {
      {"horizontal", TextOrientation::Horizontal},
      {"verticalclockwise", TextOrientation::VerticalClockwise},
      {"verticalcounterclockwise", TextOrientation::VerticalCounterClockwise},
  };
  // Horizontal is returned for an empty or separator-only text, e.g. " - _" normalises to empty;
  // an unknown spelling throws std::invalid_argument naming parseTextOrientation.
  return parseEnumText(text, kSpellings, TextOrientation::Horizontal, "parseTextOrientation",
                       "text orientation");
}

TextWrapMode parseTextWrapMode(std::string_view text) {
  static constexpr EnumSpelling<TextWrapMode> kSpellings[] = {
      {"none", TextWrapMode::None},
      {"word", TextWrapMode::Word},
      {"character", TextWrapMode::Character},
  };
  return parseEnumText(text, kSpellings, TextWrapMode::None, "parseTextWrapMode",
                       "text wrap mode");
}

TextBoxSizeMode parseTextBoxSizeMode(std::string_view text) {
  static constexpr EnumSpelling<TextBoxSizeMode> kSpellings[] = {
      {"auto", TextBoxSizeMode::Auto},
      {"fixed", TextBoxSizeMode::Fixed},
      {"max", TextBoxSizeMode::Max},
  };
  return parseEnumText(text, kSpellings, TextBoxSizeMode::Auto, "parseTextBoxSizeMode",
                       "text box size mode");
}

void compileTextSpec(TextSpec& style, const rapidjson::Value& styleObject,
                     const std::string& path) {
  // Keys are read in this fixed order and each field is written as soon as its key passes, so a
  // string fontSize throws after visible, text and fontFamily were already applied.
  readBool(styleObject, "visible", style.visible, path);
  readString(styleObject, "text", style.text, path);
  readString(styleObject, "fontFamily", style.fontFamily, path);
  readNumber(styleObject, "fontSize", style.fontSize, path);
  readUint16(styleObject, "fontWeight", style.fontWeight, path);
  readString(styleObject, "fontStyle", style.fontStyle, path);
  readString(styleObject, "color", style.color, path);
  readString(styleObject, "overflow", style.overflow, path);
  readBool(styleObject, "clip", style.clip, path);
  readString(styleObject, "hAlign", style.hAlign, path);
  readString(styleObject, "vAlign", style.vAlign, path);
  // readText throws std::runtime_error for a non-string value, while the parser throws
  // std::invalid_argument for an unknown spelling, so the two faults differ in exception type.
  if (const auto text = readText(styleObject, "orientation", path)) {
    style.orientation = parseTextOrientation(*text);
  }
  if (const auto text = readText(styleObject, "wrapMode", path)) {
    style.wrapMode = parseTextWrapMode(*text);
  }
  if (const auto text = readText(styleObject, "widthMode", path)) {
    style.widthMode = parseTextBoxSizeMode(*text);
  }
  if (const auto text = readText(styleObject, "heightMode", path)) {
    style.heightMode = parseTextBoxSizeMode(*text);
  }
  // The box path is extended with "box", so with style path p a bad width reports as p.box.width.
  if (const rapidjson::Value* box = readObject(styleObject, "box", path)) {
    readBoxSpec(style.box, *box, joinPath(path, "box"));
  }
}

void readBoxSpec(BoxSpec& box, const rapidjson::Value& boxObject, const std::string& path) {
  // Each coordinate is handled alone: an absent key keeps the current value and null clears it, so
  // {"height": null} drops a place's default height.
  readOptionalNumber(boxObject, "x", box.x, path);
  readOptionalNumber(boxObject, "y", box.y, path);
  readOptionalNumber(boxObject, "width", box.width, path);
  readOptionalNumber(boxObject, "height", box.height, path);
}

}  // namespace quorvane
