/*
 * Holds the default JSON texts that completion merges under templates, and parses them into
 * DefaultBlocks. Each text is a raw string constant. kDefaultBlockTexts pairs each text with a
 * label and fixes the order in which parseDefaultBlocks reads them. Key order and literal numbers
 * here reach the completed output unchanged wherever a template omits a key, so any edit changes
 * that output. Arrays that completion fills, such as legends, panels, layers and legendElements,
 * start empty. The layer block's sections are filled from the per-type blocks instead.
 */
#include "template/default_blocks.h"

#include <string>

#include "template/json_text.h"

namespace quorvane {
namespace {

// Merged under each element of a legend's legendElements, and inserted once when that array is
// empty. Every iconBox coordinate is null, so a template only writes the keys it changes. A
// template label object merges key by key, while a non-object label replaces this whole object.
constexpr std::string_view kLegendElementDefaults = R"({
  "id": "legend_element_1",
  "label": {
    "visible": true,
    "text": "Untitled Plot",
    "fontFamily": "Default",
    "fontSize": 24,
    "fontWeight": 700,
    "fontStyle": "normal",
    "color": "#111111",
    "overflow": "clip",
    "clip": true,
    "hAlign": "left",
    "vAlign": "middle",
    "orientation": "horizontal",
    "wrapMode": "none",
    "widthMode": "auto",
    "heightMode": "auto",
    "box": {"x": null, "y": null, "width": null, "height": 40}
  },
  "iconShape": "square",
  "iconColor": "#0d37f0ff",
  "iconSize": 24,
  "labelGap": 12,
  "iconBox": {"x": null, "y": null, "width": null, "height": null}
})";

// Merged under each legend in figure.legends. visible is false, so the one legend that completion
// adds to an empty array stays hidden unless the template shows it. The empty legendElements array
// is filled afterwards from the legend element block.
constexpr std::string_view kLegendDefaults = R"({
  "id": "legend_1",
  "visible": false,
  "overlay": true,
  "placement": "top",
  "background": "#ffffff",
  "borderColor": "#cccccc",
  "borderWidth": 0,
  "padding": {"left": 8, "right": 8, "top": 8, "bottom": 8},
  "gap": 12,
  "box": {"x": null, "y": null, "width": null, "height": null},
  "legendElements": []
})";

// Merged under the mapping section of every layer whose type is scatter. The empty categories and
// values arrays are whole values: a template array replaces them outright, because deepMerge never
// merges arrays element by element.
constexpr std::string_view kScatterMappingDefaults = R"({
  "x": {"field": ""},
  "y": {"field": ""},
  "color": {
    "field": "",
    "colorMapping-scatter": {
      "type": "bins",
      "categories": [],
      "values": [],
      "minValue": "#150353ff",
      "maxValue": "#f3f717ff"
    }
  },
  "size": {
    "field": "",
    "sizeMapping-scatter": {
      "type": "contiguous",
      "categories": [],
      "values": [],
      "minValue": 3.0,
      "maxValue": 12.0
    }
  },
  "label": {
    "field": "",
    "labelMapping-scatter": {"categories": [], "values": []}
  }
})";

// Merged under a scatter layer's style section. Numbers written with a decimal point, such as 1.0,
// are written back the same way in the completed output.
constexpr std::string_view kScatterStyleDefaults = R"({
  "markerShape": "circle",
  "fillColor": "#3366cc",
  "strokeColor": "#1f3f7f",
  "strokeWidth": 1.0,
  "markerSize": 6.0
})";

// Merged under a scatter layer's stats section. The mean point stays off unless the template sets
// showMeanPoint, even though its other settings are filled in.
constexpr std::string_view kScatterStatsDefaults = R"({
  "showMeanPoint": false,
  "meanPointShape": "diamond",
  "meanPointColor": "#ff6633",
  "meanPointStrokeColor": "#aa3311",
  "meanPointStrokeWidth": 1.0,
  "meanPointSize": 10.0
})";

// Merged under a scatter layer's config section. Jitter defaults to 0.0 on both axes, and
// domainPadding to 0.05.
constexpr std::string_view kScatterConfigDefaults = R"({
  "jitterX": 0.0,
  "jitterY": 0.0,
  "domainPadding": 0.05
})";

// Merged under the mapping section of every layer whose type is histogram. It has a data entry and
// a color entry, but no x, y, size or label entries like the scatter mapping.
constexpr std::string_view kHistogramMappingDefaults = R"({
  "data": {"field": "", "axis": "x"},
  "color": {
    "field": "",
    "colorMapping-histogram": {
      "type": "bins",
      "categories": [],
      "values": [],
      "minValue": "#3355aaff",
      "maxValue": "#88aaffff"
    }
  }
})";

// Merged under a histogram layer's style section. It has fill, stroke and stroke width only, with
// no marker keys.
constexpr std::string_view kHistogramStyleDefaults = R"({
  "fillColor": "#88aaff",
  "strokeColor": "#3355aa",
  "strokeWidth": 1.0
})";

// Merged under a histogram layer's stats section. Both the mean line and the median line are off
// by default, each with its own color and a width of 2.0.
constexpr std::string_view kHistogramStatsDefaults = R"({
  "showMeanLine": false,
  "meanLineColor": "#ff6633",
  "meanLineWidth": 2.0,
  "showMedianLine": false,
  "medianLineColor": "#33aa66",
  "medianLineWidth": 2.0
})";

// Merged under a histogram layer's config section. binCount 20 is an integer literal and stays one
// in the output, while domainPadding matches the scatter default.
constexpr std::string_view kHistogramConfigDefaults = R"({
  "binCount": 20,
  "valueMode": "count",
  "showEmptyBins": false,
  "domainPadding": 0.05
})";

// The sections stay empty here: they are completed from the blocks of the layer's own type.
constexpr std::string_view kLayerDefaults = R"({
  "id": "layer_1",
  "type": "scatter",
  "visible": true,
  "opacity": 1.0,
  "zIndex": 0,
  "dataset": "",
  "axisData": {"x": "primary", "y": "primary"},
  "mapping": {},
  "style": {},
  "stats": {},
  "config": {}
})";

// The four axes differ only in `visible` and in their title style (x or y).
constexpr std::string_view kPanelDefaults = R"({
  "id": "panel_1",
  "visible": true,
  "background": "#f8f8f8",
  "borderColor": "#cccccc",
  "borderWidth": 1,
  "padding": {"left": 56, "right": 24, "top": 24, "bottom": 56},
  "clipContent": true,
  "title": {
    "visible": false,
    "text": "",
    "fontFamily": "Default",
    "fontSize": 16,
    "fontStyle": "normal",
    "color": "#111111",
    "overflow": "clip",
    "clip": true,
    "orientation": "horizontal",
    "wrapMode": "none",
    "widthMode": "auto",
    "heightMode": "auto",
    "box": {"x": null, "y": null, "width": null, "height": 24}
  },
  "xAxis": {
    "visible": true,
    "axisLineVisible": true,
    "tickLineVisible": true,
    "titlePosition": "center",
    "title": {
      "visible": true,
      "text": "X",
      "fontFamily": "Default",
      "fontSize": 14,
      "fontStyle": "normal",
      "color": "#222222",
      "overflow": "clip",
      "clip": true,
      "orientation": "horizontal",
      "wrapMode": "none",
      "widthMode": "auto",
      "heightMode": "auto",
      "box": {"x": null, "y": null, "width": null, "height": 20}
    },
    "scale": "linear",
    "min": null,
    "max": null,
    "invert": false,
    "grid": true,
    "gridColor": "#e0e0e0",
    "gridWidth": 1,
    "lineColor": "#666666",
    "lineWidth": 1,
    "tickColor": "#666666",
    "tickWidth": 1,
    "tickLength": 6,
    "tickCount": 5,
    "tickValues": [],
    "tickValueGap": 2.0,
    "tickLabelFormat": "auto",
    "tickLabel": {
      "visible": true,
      "text": "",
      "fontFamily": "Default",
      "fontSize": 12,
      "fontWeight": 400,
      "fontStyle": "normal",
      "color": "#333333",
      "overflow": "clip",
      "clip": true,
      "hAlign": "left",
      "vAlign": "top",
      "orientation": "horizontal",
      "wrapMode": "none",
      "widthMode": "auto",
      "heightMode": "auto",
      "box": {"x": null, "y": null, "width": null, "height": null}
    },
    "showMinorTicks": false,
    "minorTickCount": 0
  },
  "xSecondary": {
    "visible": false,
    "axisLineVisible": true,
    "tickLineVisible": true,
    "titlePosition": "center",
    "title": {
      "visible": true,
      "text": "X",
      "fontFamily": "Default",
      "fontSize": 14,
      "fontStyle": "normal",
      "color": "#222222",
      "overflow": "clip",
      "clip": true,
      "orientation": "horizontal",
      "wrapMode": "none",
      "widthMode": "auto",
      "heightMode": "auto",
      "box": {"x": null, "y": null, "width": null, "height": 20}
    },
    "scale": "linear",
    "min": null,
    "max": null,
    "invert": false,
    "grid": true,
    "gridColor": "#e0e0e0",
    "gridWidth": 1,
    "lineColor": "#666666",
    "lineWidth": 1,
    "tickColor": "#666666",
    "tickWidth": 1,
    "tickLength": 6,
    "tickCount": 5,
    "tickValues": [],
    "tickValueGap": 2.0,
    "tickLabelFormat": "auto",
    "tickLabel": {
      "visible": true,
      "text": "",
      "fontFamily": "Default",
      "fontSize": 12,
      "fontWeight": 400,
      "fontStyle": "normal",
      "color": "#333333",
      "overflow": "clip",
      "clip": true,
      "hAlign": "left",
      "vAlign": "top",
      "orientation": "horizontal",
      "wrapMode": "none",
      "widthMode": "auto",
      "heightMode": "auto",
      "box": {"x": null, "y": null, "width": null, "height": null}
    },
    "showMinorTicks": false,
    "minorTickCount": 0
  },
  "yAxis": {
    "visible": true,
    "axisLineVisible": true,
    "tickLineVisible": true,
    "titlePosition": "center",
    "title": {
      "visible": true,
      "text": "Y",
      "fontFamily": "Default",
      "fontSize": 14,
      "fontWeight": 500,
      "fontStyle": "normal",
      "color": "#222222",
      "hAlign": "center",
      "vAlign": "middle",
      "overflow": "clip",
      "clip": true,
      "orientation": "horizontal",
      "wrapMode": "none",
      "widthMode": "auto",
      "heightMode": "auto",
      "box": {"x": null, "y": null, "width": null, "height": 20}
    },
    "scale": "linear",
    "min": null,
    "max": null,
    "invert": false,
    "grid": true,
    "gridColor": "#e0e0e0",
    "gridWidth": 1,
    "lineColor": "#666666",
    "lineWidth": 1,
    "tickColor": "#666666",
    "tickWidth": 1,
    "tickLength": 6,
    "tickCount": 5,
    "tickValues": [],
    "tickValueGap": 2.0,
    "tickLabelFormat": "auto",
    "tickLabel": {
      "visible": true,
      "text": "",
      "fontFamily": "Default",
      "fontSize": 12,
      "fontWeight": 400,
      "fontStyle": "normal",
      "color": "#333333",
      "overflow": "clip",
      "clip": true,
      "hAlign": "left",
      "vAlign": "top",
      "orientation": "horizontal",
      "wrapMode": "none",
      "widthMode": "auto",
      "heightMode": "auto",
      "box": {"x": null, "y": null, "width": null, "height": null}
    },
    "showMinorTicks": false,
    "minorTickCount": 0
  },
  "ySecondary": {
    "visible": false,
    "axisLineVisible": true,
    "tickLineVisible": true,
    "titlePosition": "center",
    "title": {
      "visible": true,
      "text": "Y",
      "fontFamily": "Default",
      "fontSize": 14,
      "fontWeight": 500,
      "fontStyle": "normal",
      "color": "#222222",
      "hAlign": "center",
      "vAlign": "middle",
      "overflow": "clip",
      "clip": true,
      "orientation": "horizontal",
      "wrapMode": "none",
      "widthMode": "auto",
      "heightMode": "auto",
      "box": {"x": null, "y": null, "width": null, "height": 20}
    },
    "scale": "linear",
    "min": null,
    "max": null,
    "invert": false,
    "grid": true,
    "gridColor": "#e0e0e0",
    "gridWidth": 1,
    "lineColor": "#666666",
    "lineWidth": 1,
    "tickColor": "#666666",
    "tickWidth": 1,
    "tickLength": 6,
    "tickCount": 5,
    "tickValues": [],
    "tickValueGap": 2.0,
    "tickLabelFormat": "auto",
    "tickLabel": {
      "visible": true,
      "text": "",
      "fontFamily": "Default",
      "fontSize": 12,
      "fontWeight": 400,
      "fontStyle": "normal",
      "color": "#333333",
      "overflow": "clip",
      "clip": true,
      "hAlign": "left",
      "vAlign": "top",
      "orientation": "horizontal",
      "wrapMode": "none",
      "widthMode": "auto",
      "heightMode": "auto",
      "box": {"x": null, "y": null, "width": null, "height": null}
    },
    "showMinorTicks": false,
    "minorTickCount": 0
  },
  "layers": []
})";

// The root every template is merged into, and the source of the root key order. figure.legends and
// panels start empty. A template without them therefore gets one hidden default legend holding one
// element, and one default panel holding one scatter layer with all four scatter sections. fonts
// and datasets stay empty arrays unless the template supplies its own.
constexpr std::string_view kMasterDefaults = R"({
  "version": "2.0",
  "fonts": [],
  "figure": {
    "width": 1200,
    "height": 800,
    "dpi": 96,
    "background": "#ffffff",
    "padding": {"left": 24, "right": 24, "top": 24, "bottom": 24},
    "title": {
      "visible": true,
      "text": "Untitled Plot",
      "fontFamily": "Default",
      "fontSize": 24,
      "fontWeight": 700,
      "fontStyle": "normal",
      "color": "#111111",
      "overflow": "clip",
      "clip": true,
      "orientation": "horizontal",
      "wrapMode": "none",
      "widthMode": "auto",
      "heightMode": "auto",
      "box": {"x": null, "y": null, "width": null, "height": 40}
    },
    "titlePlacement": "center",
    "legends": []
  },
  "datasets": [],
  "layout": {"rows": 1, "cols": 1, "gap": 16},
  "panels": []
})";

}  // namespace

// The labels prefix parse errors in these texts: a broken legend block fails with its label, then
// ": failed to parse JSON at offset ", then the offset. Entry order must match the member order of
// DefaultBlocks, because parseDefaultBlocks fills those members by index.
const std::array<DefaultBlockText, 13> kDefaultBlockTexts = {{
    {"normalizeTemplate: legend element defaults", kLegendElementDefaults},
    {"normalizeTemplate: legend defaults", kLegendDefaults},
    {"normalizeTemplate: scatter mapping defaults", kScatterMappingDefaults},
    {"normalizeTemplate: scatter style defaults", kScatterStyleDefaults},
    {"normalizeTemplate: scatter stats defaults", kScatterStatsDefaults},
    {"normalizeTemplate: scatter config defaults", kScatterConfigDefaults},
    {"normalizeTemplate: histogram mapping defaults", kHistogramMappingDefaults},
    {"normalizeTemplate: histogram style defaults", kHistogramStyleDefaults},
    {"normalizeTemplate: histogram stats defaults", kHistogramStatsDefaults},
    {"normalizeTemplate: histogram config defaults", kHistogramConfigDefaults},
    {"normalizeTemplate: layer defaults", kLayerDefaults},
    {"normalizeTemplate: panel defaults", kPanelDefaults},
    {"normalizeTemplate: master defaults", kMasterDefaults},
}};

DefaultBlocks parseDefaultBlocks() {
  // Parses one entry, by position in the table, into a fresh document. A malformed text throws
  // std::runtime_error carrying its label.
  auto parse = [](std::size_t index) {
    const DefaultBlockText& block = kDefaultBlockTexts[index];
    return parseJsonOrThrow(block.json, std::string(block.label));
  };
  // Members are initialised in declaration order, which is the parse order of the table.
  return DefaultBlocks{parse(0), parse(1), parse(2),  parse(3),  parse(4),  parse(5), parse(6),
                       parse(7), parse(8), parse(9), parse(10), parse(11), parse(12)};
}

}  // namespace quorvane
