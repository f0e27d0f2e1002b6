#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "template/text_spec.h"

namespace quorvane {

// Space on the four sides of a box, in pixels.
struct PaddingSpec {
  float left = 0.0f;
  float right = 0.0f;
  float top = 0.0f;
  float bottom = 0.0f;
};

// Horizontal placement of the figure title.
enum class FigureTitlePlacement : std::uint8_t { Left = 0, Center = 1, Right = 2 };

// Vertical placement group of a legend.
enum class LegendPlacement : std::uint8_t { Top = 0, Middle = 1, Bottom = 2 };

// One legend entry: an icon followed by its label.
struct LegendElementSpec {
  std::string id = "legend_element_1";
  TextSpec label = legendLabelTextSpec();
  std::string iconShape = "square";  // marker shape text, parsed when resolved
  std::string iconColor = "#0d37f0ff";
  float iconSize = 24.0f;
  float labelGap = 12.0f;  // between icon and label
  BoxSpec iconBox;
};

struct LegendSpec {
  std::string id = "legend_1";
  bool visible = false;
  bool overlay = true;  // placed over the panel area rather than beside it
  LegendPlacement placement = LegendPlacement::Top;
  std::string background = "#ffffff";
  std::string borderColor = "#cccccc";
  float borderWidth = 0.0f;
  PaddingSpec padding{8.0f, 8.0f, 8.0f, 8.0f};
  float gap = 12.0f;  // between consecutive elements
  BoxSpec box;
  std::vector<LegendElementSpec> legendElements;
};

struct FigureSpec {
  std::uint32_t width = 1200;
  std::uint32_t height = 800;
  std::uint32_t dpi = 96;  // carried only; layout and output work in pixels
  std::string background = "#ffffff";
  PaddingSpec padding{24.0f, 24.0f, 24.0f, 24.0f};
  TextSpec title = figureTitleTextSpec();
  FigureTitlePlacement titlePlacement = FigureTitlePlacement::Center;
  std::vector<LegendSpec> legends;
};

}  // namespace quorvane
