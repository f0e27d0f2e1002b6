/*
 * Builds axis specs: the two defaults, which differ only in the y axis title, and compileAxis,
 * which reads an axis object from a template into an existing AxisSpec. Each member is read by a
 * reader matched to its field's type, and the nested tickLabel and title objects are compiled into
 * the text specs the axis already holds, each under its own joined path.
 */
#include "template/axis_spec.h"

#include <rapidjson/document.h>

#include "template/spec_compiler.h"
#include "template/template_paths.h"
#include "template/value_readers.h"

namespace quorvane {

AxisSpec defaultXAxisSpec() { return AxisSpec{}; }

AxisSpec defaultYAxisSpec() {
  AxisSpec axis;
  axis.title = yAxisTitleTextSpec();
  return axis;
}

AxisTitlePosition parseAxisTitlePosition(std::string_view text) {
  // No "middle" here, unlike the figure title and legend placements.
  static constexpr EnumSpelling<AxisTitlePosition> kSpellings[] = {
      {"start", AxisTitlePosition::Start},
      {"center", AxisTitlePosition::Center},
      {"end", AxisTitlePosition::End},
  };
  return parseEnumText(text, kSpellings, AxisTitlePosition::Center, "parseAxisTitlePosition",
                       "axis title position");
}

// The axis is filled in place, so a caller can start from either default and have only the members
// read here replace its values.
void compileAxis(AxisSpec& axis, const rapidjson::Value& axisObject, const std::string& path) {
  readBool(axisObject, "visible", axis.visible, path);
  readBool(axisObject, "axisLineVisible", axis.axisLineVisible, path);
  readBool(axisObject, "tickLineVisible", axis.tickLineVisible, path);
  // Parsed only when the member is present; when it is absent, the position already in the axis is
  // kept.
  if (const auto text = readText(axisObject, "titlePosition", path)) {
    axis.titlePosition = parseAxisTitlePosition(*text);
  }
  readString(axisObject, "scale", axis.scale, path);
  readOptionalNumber(axisObject, "min", axis.min, path);
  readOptionalNumber(axisObject, "max", axis.max, path);
  readBool(axisObject, "invert", axis.invert, path);
  readBool(axisObject, "grid", axis.grid, path);
  readString(axisObject, "gridColor", axis.gridColor, path);
  readNumber(axisObject, "gridWidth", axis.gridWidth, path);
  readString(axisObject, "lineColor", axis.lineColor, path);
  readNumber(axisObject, "lineWidth", axis.lineWidth, path);
  readString(axisObject, "tickColor", axis.tickColor, path);
  readNumber(axisObject, "tickWidth", axis.tickWidth, path);
  readNumber(axisObject, "tickLength", axis.tickLength, path);
  readUint32(axisObject, "tickCount", axis.tickCount, path);
  readNumber(axisObject, "tickValueGap", axis.tickValueGap, path);
  readString(axisObject, "tickLabelFormat", axis.tickLabelFormat, path);
  readBool(axisObject, "showMinorTicks", axis.showMinorTicks, path);
  readUint32(axisObject, "minorTickCount", axis.minorTickCount, path);
  readNumberArray(axisObject, "tickValues", axis.tickValues, path);
  // Compiled into the existing spec rather than a fresh one, so the y default's title, or the tick
  // label default, is what this text spec starts from.
  if (const rapidjson::Value* tickLabel = readObject(axisObject, "tickLabel", path)) {
    compileTextSpec(axis.tickLabel, *tickLabel, joinPath(path, "tickLabel"));
  }
  if (const rapidjson::Value* title = readObject(axisObject, "title", path)) {
    compileTextSpec(axis.title, *title, joinPath(path, "title"));
  }
}

}  // namespace quorvane
