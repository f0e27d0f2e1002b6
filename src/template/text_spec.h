#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/style_enums.h"

namespace quorvane {

// How one side of a text box is found.
enum class TextBoxSizeMode : std::uint8_t { Auto = 0, Fixed = 1, Max = 2 };

// An optional explicit box: each coordinate or size left empty is found by the layout.
struct BoxSpec {
  std::optional<float> x;
  std::optional<float> y;
  std::optional<float> width;
  std::optional<float> height;
};

// The style of one piece of text. Font style, colour and the alignments stay text until the text
// is laid out; `overflow` is carried as written and read by nobody.
struct TextSpec {
  bool visible = false;
  std::string text;
  std::string fontFamily = "Default";
  float fontSize = 16.0f;
  std::uint16_t fontWeight = 400;
  std::string fontStyle = "normal";
  std::string color = "#111111";
  std::string overflow = "clip";
  bool clip = true;  // whether drawing clips the text to its box
  std::string hAlign = "left";
  std::string vAlign = "top";
  TextOrientation orientation = TextOrientation::Horizontal;
  TextWrapMode wrapMode = TextWrapMode::None;
  TextBoxSizeMode widthMode = TextBoxSizeMode::Auto;
  TextBoxSizeMode heightMode = TextBoxSizeMode::Auto;
  BoxSpec box;
};

// The starting styles of the six places that show text.
TextSpec figureTitleTextSpec();
TextSpec panelTitleTextSpec();
TextSpec xAxisTitleTextSpec();  // xAxis and xSecondary
TextSpec yAxisTitleTextSpec();  // yAxis and ySecondary
TextSpec tickLabelTextSpec();   // all four axes
TextSpec legendLabelTextSpec();

}  // namespace quorvane
