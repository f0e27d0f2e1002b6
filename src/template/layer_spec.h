#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvane {

// Which axis of its panel a layer uses in one direction. Null means none: axis resolution refuses
// it wherever the layer needs an axis there.
enum class AxisRole : std::uint8_t { Null = 0, Primary = 1, Secondary = 2 };

// The column a histogram bins: along x or along y.
enum class HistogramAxis : std::uint8_t { X = 0, Y = 1 };

// What a histogram bar's height counts.
enum class HistogramValueMode : std::uint8_t {
  Count = 0,
  Normalized = 1,
  Density = 2,
  CumulativeCount = 3,
  CumulativeNormalized = 4,
};

// Colour mapping of a scatter or histogram layer. Every text is interpreted when resolved.
struct ColorMappingSpec {
  std::string type = "bins";
  std::vector<std::string> categories;  // matched against the colour column
  std::vector<std::string> values;      // colour texts, one per category
  std::string minValue;                 // colour at the low end of a contiguous mapping
  std::string maxValue;                 // colour at the high end of a contiguous mapping
};

struct SizeMappingSpec {
  std::string type = "contiguous";
  std::vector<std::string> categories;
  std::vector<float> values;  // marker sizes, one per category
  float minValue = 3.0f;
  float maxValue = 12.0f;
};

struct LabelMappingSpec {
  std::vector<std::string> categories;
  std::vector<std::string> values;  // marker-shape names, one per category
};

struct ScatterMappingSpec {
  std::string xField;
  std::string yField;
  std::string colorField;
  ColorMappingSpec colorMapping{"bins", {}, {}, "#150353ff", "#f3f717ff"};
  std::string sizeField;
  SizeMappingSpec sizeMapping;
  std::string labelField;
  LabelMappingSpec labelMapping;
};

struct ScatterStyleSpec {
  std::string markerShape = "circle";
  std::string fillColor = "#3366cc";
  std::string strokeColor = "#1f3f7f";
  float strokeWidth = 0.0f;
  float markerSize = 12.0f;
};

struct ScatterStatsSpec {
  bool showMeanPoint = false;
  std::string meanPointShape = "diamond";
  std::string meanPointColor = "#ff6633";
  std::string meanPointStrokeColor = "#aa3311";
  float meanPointStrokeWidth = 1.0f;
  float meanPointSize = 10.0f;
};

struct ScatterConfigSpec {
  float jitterX = 0.0f;
  float jitterY = 0.0f;
  float domainPadding = 0.05f;
};

struct ScatterLayerSpec {
  ScatterMappingSpec mapping;
  ScatterStyleSpec style;
  ScatterStatsSpec stats;
  ScatterConfigSpec config;
};

struct HistogramMappingSpec {
  std::string dataField;
  HistogramAxis dataAxis = HistogramAxis::X;
  std::string colorField;
  ColorMappingSpec colorMapping{"bins", {}, {}, "#3355aaff", "#88aaffff"};
};

struct HistogramStyleSpec {
  std::string fillColor = "#88aaffb4";
  std::string strokeColor = "#3355aa";
  float strokeWidth = 1.0f;
};

struct HistogramStatsSpec {
  bool showMeanLine = false;
  std::string meanLineColor = "#ff6633";
  float meanLineWidth = 2.0f;
  bool showMedianLine = false;
  std::string medianLineColor = "#33aa66";
  float medianLineWidth = 2.0f;
};

struct HistogramConfigSpec {
  std::uint32_t binCount = 20;  // 0 is refused when the layer is resolved
  HistogramValueMode valueMode = HistogramValueMode::Count;
  bool showEmptyBins = false;
  float domainPadding = 0.05f;
};

struct HistogramLayerSpec {
  HistogramMappingSpec mapping;
  HistogramStyleSpec style;
  HistogramStatsSpec stats;
  HistogramConfigSpec config;
};

// One drawable series of a panel. Only the part that `type` selects is read from the template;
// the other keeps its defaults and is not used.
struct LayerSpec {
  std::string id = "layer_1";
  std::string type = "scatter";  // "scatter" or "histogram"
  bool visible = true;
  float opacity = 1.0f;  // unchecked here
  std::int32_t zIndex = 0;
  std::string dataset;  // empty: the layer is not bound and draws nothing
  AxisRole xRole = AxisRole::Primary;
  AxisRole yRole = AxisRole::Primary;
  ScatterLayerSpec scatter;
  HistogramLayerSpec histogram;
};

}  // namespace quorvane
