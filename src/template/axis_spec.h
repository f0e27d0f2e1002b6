#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "template/text_spec.h"

namespace quorvane {

// Where an axis title sits along its axis.
enum class AxisTitlePosition : std::uint8_t { Start = 0, Center = 1, End = 2 };

// One axis of a panel. Colours, the scale and the label format stay text; they and every width,
// length and range are checked when the axis is resolved.
struct AxisSpec {
  bool visible = true;
  bool axisLineVisible = true;
  bool tickLineVisible = true;
  TextSpec title = xAxisTitleTextSpec();
  AxisTitlePosition titlePosition = AxisTitlePosition::Center;
  std::string scale = "linear";
  std::optional<float> min;  // empty: from the data
  std::optional<float> max;  // empty: from the data
  bool invert = false;
  bool grid = true;
  std::string gridColor = "#e0e0e0";
  float gridWidth = 1.0f;
  std::string lineColor = "#666666";
  float lineWidth = 1.0f;
  std::string tickColor = "#666666";
  float tickWidth = 1.0f;
  float tickLength = 6.0f;
  std::uint32_t tickCount = 5;  // evenly spaced ticks
  std::vector<double> tickValues;  // carried as written; ticks are placed by tickCount
  float tickValueGap = 2.0f;  // between a tick mark and its label
  std::string tickLabelFormat = "auto";
  TextSpec tickLabel = tickLabelTextSpec();
  bool showMinorTicks = false;
  std::uint32_t minorTickCount = 0;  // per major interval
};

// The default axes; they differ only in the title. Both are visible.
AxisSpec defaultXAxisSpec();
AxisSpec defaultYAxisSpec();

}  // namespace quorvane
