#pragma once

#include <string>
#include <string_view>

#include <rapidjson/fwd.h>

#include "template/axis_spec.h"
#include "template/figure_spec.h"
#include "template/layer_spec.h"
#include "template/panel_spec.h"
#include "template/plot_spec.h"
#include "template/text_spec.h"

// The template compiler: the completed template document read into the records of the *_spec.h
// headers. The records are plain values that the later stages take without seeing JSON; what turns
// JSON into them is declared here, for the template stage itself and for the request drivers, and
// each part is defined beside its record (compileAxis in axis_spec.cpp, and so on).

namespace quorvane {

// ---- plot_spec.cpp

// Compiles the template root into a PlotSpec, or throws at the first fault in reading order:
// version, figure, layout, datasets, panels. Never changes the document.
PlotSpec compileTemplateToSpec(const rapidjson::Value& root);

// ---- figure_spec.cpp

// Applies the template's `figure` object onto `figure`, legends included. A figure object always
// ends up with at least one legend and every legend object with at least one element.
void compileFigure(FigureSpec& figure, const rapidjson::Value& figureObject);

// Applies a padding object at `path`: `left`, `right`, `top`, `bottom`, each a number.
void readPaddingSpec(PaddingSpec& padding, const rapidjson::Value& paddingObject,
                     const std::string& path);

// Empty or "left", "start", "center", "middle", "right", "end" after normalizeEnumText.
FigureTitlePlacement parseFigureTitlePlacement(std::string_view text);

// Empty or "top", "center", "middle", "bottom" after normalizeEnumText.
LegendPlacement parseLegendPlacement(std::string_view text);

// ---- panel_spec.cpp

// Compiles the element of `panels` found at `path` (panels[p]). A panel without layers, or with
// an empty `layers` array, receives one default layer.
PanelSpec compilePanel(const rapidjson::Value& panelObject, const std::string& path);

// ---- axis_spec.cpp

// Applies the axis object found at `path` (panels[p].xAxis and so on) onto `axis`.
void compileAxis(AxisSpec& axis, const rapidjson::Value& axisObject, const std::string& path);

// Empty or "start", "center", "end" after normalizeEnumText.
AxisTitlePosition parseAxisTitlePosition(std::string_view text);

// ---- layer_spec.cpp

// Compiles the element of a panel's `layers` found at `path` (panels[p].layers[j]).
LayerSpec compileLayer(const rapidjson::Value& layerValue, const std::string& path);

// "null", "primary" or "secondary" after normalizeToken; anything else is a runtime error naming
// `path`, the path of the value.
AxisRole parseAxisRole(std::string_view text, const std::string& path);

// Empty or "count", "normalized", "normalised", "density", "cumulativecount",
// "cumulativenormalized", "cumulativenormalised" after normalizeEnumText.
HistogramValueMode parseHistogramValueMode(std::string_view text);

// ---- text_spec.cpp

// Applies the text style object found at `path` onto `style`; keys it omits keep their values.
// Throws on the first fault and then leaves `style` partly updated.
void compileTextSpec(TextSpec& style, const rapidjson::Value& styleObject, const std::string& path);

// Applies a box object at `path`: `x`, `y`, `width`, `height`, each a number (engages) or null
// (empties). Serves text boxes, legend boxes and legend icon boxes.
void readBoxSpec(BoxSpec& box, const rapidjson::Value& boxObject, const std::string& path);

// Empty or "horizontal", "verticalclockwise", "verticalcounterclockwise" after normalizeEnumText.
TextOrientation parseTextOrientation(std::string_view text);

// Empty or "none", "word", "character" after normalizeEnumText.
TextWrapMode parseTextWrapMode(std::string_view text);

// Empty, "auto", "fixed" or "max" after normalizeEnumText.
TextBoxSizeMode parseTextBoxSizeMode(std::string_view text);

}  // namespace quorvane
