/*
 * Builds, as compact JSON text, the default template blocks that tests compare against. Each block
 * is a Rows list of key and already-written value pairs; objectText turns a list into an object
 * and arrayText turns strings into an array. textStyle derives every text style object from one
 * shared column table, and the *Rows functions nest these styles into axis, figure, panel, layer,
 * legend and per-type layer sections. replaced swaps one value while keeping key order.
 * completedLayer, completedLegend, completedPanel and completedMasterRows use it to fill the empty
 * arrays and sections and so build the expected completed template. Values stay text, so the
 * written form of each number, such as "2.0" against "2", is part of what is checked.
 */
#pragma once

// The default blocks written out key by key as rows of (key, compact JSON value), so that tests
// can check the embedded texts against them and build the expected completed templates from them.

#include <array>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::testing {

using Rows = std::vector<std::pair<std::string, std::string>>;

// Rows are joined in their given order with no whitespace, and each value is pasted in as it is,
// so it must already be JSON text. A comma goes in only once the text holds more than the opening
// brace. So {{"a","1"},{"b","2"}} gives {"a":1,"b":2}, and an empty Rows gives {}.
inline std::string objectText(const Rows& rows) {
  std::string text = "{";
  for (const auto& [key, value] : rows) {
    if (text.size() > 1) text += ",";
    text += "\"" + key + "\":" + value;
  }
  return text + "}";
}

// Works the same way as objectText but without keys: each element must already be JSON text, and
// an empty vector gives [].
inline std::string arrayText(const std::vector<std::string>& elements) {
  std::string text = "[";
  for (const std::string& element : elements) {
    if (text.size() > 1) text += ",";
    text += element;
  }
  return text + "]";
}

// `rows` with the value of `key` (which must be there) replaced.
inline Rows replaced(Rows rows, const std::string& key, const std::string& value) {
  // The rows are taken by value, so the caller's list is untouched. Only the first row with that
  // key changes, and it keeps its position, so the written object keeps its key order.
  for (auto& row : rows) {
    if (row.first == key) {
      row.second = value;
      return rows;
    }
  }
  // A missing key throws and names the key, so a misspelt key in a test's expected rows stops the
  // test instead of silently leaving the default in place.
  throw std::logic_error("no row " + key);
}

// Only the height varies between boxes, and it is passed as JSON text, e.g. "40" or "null".
inline std::string boxText(const std::string& height) {
  return objectText({{"x", "null"}, {"y", "null"}, {"width", "null"}, {"height", height}});
}

// The text style columns, in the order of the style table.
enum class Style { FigureTitle, PanelTitle, XAxisTitle, YAxisTitle, TickLabel, LegendLabel };

// Takes the column `style` from every table row, skipping "-" cells, and then appends the box row
// last. For example, PanelTitle has no fontWeight, hAlign or vAlign, and its box height is "24".
inline std::string textStyle(Style style) {
  // "-" leaves the key out of that style.
  struct Row {
    const char* key;
    // There is one cell per Style, in the enum's declared order.
    std::array<const char*, 6> values;
  };
  // The row order of this table is the key order of every style object, except that YAxisTitle is
  // reordered below.
  static const Row table[] = {
      {"visible", {"true", "false", "true", "true", "true", "true"}},
      {"text", {"\"Untitled Plot\"", "\"\"", "\"X\"", "\"Y\"", "\"\"", "\"Untitled Plot\""}},
      {"fontFamily",
       {"\"Default\"", "\"Default\"", "\"Default\"", "\"Default\"", "\"Default\"", "\"Default\""}},
      {"fontSize", {"24", "16", "14", "14", "12", "24"}},
      {"fontWeight", {"700", "-", "-", "500", "400", "700"}},
      {"fontStyle",
       {"\"normal\"", "\"normal\"", "\"normal\"", "\"normal\"", "\"normal\"", "\"normal\""}},
      {"color",
       {"\"#111111\"", "\"#111111\"", "\"#222222\"", "\"#222222\"", "\"#333333\"", "\"#111111\""}},
      {"overflow", {"\"clip\"", "\"clip\"", "\"clip\"", "\"clip\"", "\"clip\"", "\"clip\""}},
      {"clip", {"true", "true", "true", "true", "true", "true"}},
      {"hAlign", {"-", "-", "-", "\"center\"", "\"left\"", "\"left\""}},
      {"vAlign", {"-", "-", "-", "\"middle\"", "\"top\"", "\"middle\""}},
      {"orientation",
       {"\"horizontal\"", "\"horizontal\"", "\"horizontal\"", "\"horizontal\"", "\"horizontal\"",
        "\"horizontal\""}},
      {"wrapMode", {"\"none\"", "\"none\"", "\"none\"", "\"none\"", "\"none\"", "\"none\""}},
      {"widthMode", {"\"auto\"", "\"auto\"", "\"auto\"", "\"auto\"", "\"auto\"", "\"auto\""}},
      {"heightMode", {"\"auto\"", "\"auto\"", "\"auto\"", "\"auto\"", "\"auto\"", "\"auto\""}},
  };
  // Box heights per style column, in the same order as the table. TickLabel's height is null.
  static const std::array<const char*, 6> boxHeights = {"40", "24", "20", "20", "null", "40"};

  // The enum's declared order, starting at 0, is the column index. A new Style needs a cell in
  // every table row and in boxHeights.
  const auto column = static_cast<std::size_t>(style);
  Rows rows;
  for (const Row& row : table) {
    // The cell is compared as a std::string, because comparing the const char* directly would
    // compare addresses, not text.
    if (std::string(row.values[column]) != "-") rows.emplace_back(row.key, row.values[column]);
  }
  rows.emplace_back("box", boxText(boxHeights[column]));
  // In table order, YAxisTitle would read color, overflow, clip, orientation, wrapMode, widthMode,
  // heightMode, hAlign, vAlign, box. After this loop it reads color, hAlign, vAlign, overflow,
  // clip, and so on. Every other style keeps table order.
  if (style == Style::YAxisTitle) {
    // Here the two alignments come straight after `color`.
    Rows reordered;
    for (const auto& row : rows) {
      // The two rows are dropped and then written back after color with their values hard-coded
      // here. Changing the YAxisTitle cells of hAlign or vAlign in the table alone therefore does
      // not change this output.
      if (row.first == "hAlign" || row.first == "vAlign") continue;
      reordered.push_back(row);
      if (row.first == "color") {
        reordered.emplace_back("hAlign", "\"center\"");
        reordered.emplace_back("vAlign", "\"middle\"");
      }
    }
    rows = reordered;
  }
  return objectText(rows);
}

// visible separates the shown primary axis (true) from the hidden secondary one (false).
// titleStyle picks the X or Y title column, while tick labels always use the TickLabel column.
inline Rows axisRows(bool visible, Style titleStyle) {
  return {
      {"visible", visible ? "true" : "false"},
      {"axisLineVisible", "true"},
      {"tickLineVisible", "true"},
      {"titlePosition", "\"center\""},
      {"title", textStyle(titleStyle)},
      {"scale", "\"linear\""},
      {"min", "null"},
      {"max", "null"},
      {"invert", "false"},
      {"grid", "true"},
      {"gridColor", "\"#e0e0e0\""},
      {"gridWidth", "1"},
      {"lineColor", "\"#666666\""},
      {"lineWidth", "1"},
      {"tickColor", "\"#666666\""},
      {"tickWidth", "1"},
      {"tickLength", "6"},
      {"tickCount", "5"},
      {"tickValues", "[]"},
      {"tickValueGap", "2.0"},
      {"tickLabelFormat", "\"auto\""},
      {"tickLabel", textStyle(Style::TickLabel)},
      {"showMinorTicks", "false"},
      {"minorTickCount", "0"},
  };
}

// The argument order left, right, top, bottom is also the key order, and each value is JSON text.
inline std::string padding(const char* left, const char* right, const char* top,
                           const char* bottom) {
  return objectText({{"left", left}, {"right", right}, {"top", top}, {"bottom", bottom}});
}

// legends starts empty; completedMasterRows fills it with one completed legend.
inline Rows figureRows() {
  return {
      {"width", "1200"},
      {"height", "800"},
      {"dpi", "96"},
      {"background", "\"#ffffff\""},
      {"padding", padding("24", "24", "24", "24")},
      {"title", textStyle(Style::FigureTitle)},
      {"titlePlacement", "\"center\""},
      {"legends", "[]"},
  };
}

// figure and layout are nested as object text, while datasets and panels start empty.
inline Rows masterRows() {
  return {
      {"version", "\"2.0\""},
      {"fonts", "[]"},
      {"figure", objectText(figureRows())},
      {"datasets", "[]"},
      {"layout", objectText({{"rows", "1"}, {"cols", "1"}, {"gap", "16"}})},
      {"panels", "[]"},
  };
}

// Each secondary axis shares its primary's title style but is not visible. layers starts empty
// until completedPanel fills it.
inline Rows panelRows() {
  return {
      {"id", "\"panel_1\""},
      {"visible", "true"},
      {"background", "\"#f8f8f8\""},
      {"borderColor", "\"#cccccc\""},
      {"borderWidth", "1"},
      {"padding", padding("56", "24", "24", "56")},
      {"clipContent", "true"},
      {"title", textStyle(Style::PanelTitle)},
      {"xAxis", objectText(axisRows(true, Style::XAxisTitle))},
      {"xSecondary", objectText(axisRows(false, Style::XAxisTitle))},
      {"yAxis", objectText(axisRows(true, Style::YAxisTitle))},
      {"ySecondary", objectText(axisRows(false, Style::YAxisTitle))},
      {"layers", "[]"},
  };
}

// The four sections mapping, style, stats and config start as empty objects; completedLayer fills
// them from the blocks of the layer's type.
inline Rows layerRows() {
  return {
      {"id", "\"layer_1\""},
      {"type", "\"scatter\""},
      {"visible", "true"},
      {"opacity", "1.0"},
      {"zIndex", "0"},
      {"dataset", "\"\""},
      {"axisData", objectText({{"x", "\"primary\""}, {"y", "\"primary\""}})},
      {"mapping", "{}"},
      {"style", "{}"},
      {"stats", "{}"},
      {"config", "{}"},
  };
}

// legendElements starts empty; completedLegend puts one element in it.
inline Rows legendRows() {
  return {
      {"id", "\"legend_1\""},
      {"visible", "false"},
      {"overlay", "true"},
      {"placement", "\"top\""},
      {"background", "\"#ffffff\""},
      {"borderColor", "\"#cccccc\""},
      {"borderWidth", "0"},
      {"padding", padding("8", "8", "8", "8")},
      {"gap", "12"},
      {"box", boxText("null")},
      {"legendElements", "[]"},
  };
}

inline Rows legendElementRows() {
  return {
      {"id", "\"legend_element_1\""},
      {"label", textStyle(Style::LegendLabel)},
      {"iconShape", "\"square\""},
      {"iconColor", "\"#0d37f0ff\""},
      {"iconSize", "24"},
      {"labelGap", "12"},
      {"iconBox", boxText("null")},
  };
}

// The mapping channel with no field set, written as {"field":""}.
inline std::string fieldText() { return objectText({{"field", "\"\""}}); }

// Each nested mapping key carries the layer type as a suffix, e.g. "colorMapping-scatter", which
// the histogram block writes as "colorMapping-histogram".
inline Rows scatterMappingRows() {
  return {
      {"x", fieldText()},
      {"y", fieldText()},
      {"color", objectText({{"field", "\"\""},
                            {"colorMapping-scatter", objectText({{"type", "\"bins\""},
                                                                 {"categories", "[]"},
                                                                 {"values", "[]"},
                                                                 {"minValue", "\"#150353ff\""},
                                                                 {"maxValue", "\"#f3f717ff\""}})}})},
      {"size", objectText({{"field", "\"\""},
                           {"sizeMapping-scatter", objectText({{"type", "\"contiguous\""},
                                                               {"categories", "[]"},
                                                               {"values", "[]"},
                                                               {"minValue", "3.0"},
                                                               {"maxValue", "12.0"}})}})},
      {"label", objectText({{"field", "\"\""},
                            {"labelMapping-scatter",
                             objectText({{"categories", "[]"}, {"values", "[]"}})}})},
  };
}

inline Rows scatterStyleRows() {
  return {{"markerShape", "\"circle\""},
          {"fillColor", "\"#3366cc\""},
          {"strokeColor", "\"#1f3f7f\""},
          {"strokeWidth", "1.0"},
          {"markerSize", "6.0"}};
}

inline Rows scatterStatsRows() {
  return {{"showMeanPoint", "false"},         {"meanPointShape", "\"diamond\""},
          {"meanPointColor", "\"#ff6633\""},  {"meanPointStrokeColor", "\"#aa3311\""},
          {"meanPointStrokeWidth", "1.0"},    {"meanPointSize", "10.0"}};
}

inline Rows scatterConfigRows() {
  return {{"jitterX", "0.0"}, {"jitterY", "0.0"}, {"domainPadding", "0.05"}};
}

// A histogram maps one data channel, tied to the x axis, where a scatter maps x and y separately.
inline Rows histogramMappingRows() {
  return {
      {"data", objectText({{"field", "\"\""}, {"axis", "\"x\""}})},
      {"color", objectText({{"field", "\"\""},
                            {"colorMapping-histogram", objectText({{"type", "\"bins\""},
                                                                   {"categories", "[]"},
                                                                   {"values", "[]"},
                                                                   {"minValue", "\"#3355aaff\""},
                                                                   {"maxValue", "\"#88aaffff\""}})}})},
  };
}

inline Rows histogramStyleRows() {
  return {{"fillColor", "\"#88aaff\""}, {"strokeColor", "\"#3355aa\""}, {"strokeWidth", "1.0"}};
}

inline Rows histogramStatsRows() {
  return {{"showMeanLine", "false"},           {"meanLineColor", "\"#ff6633\""},
          {"meanLineWidth", "2.0"},            {"showMedianLine", "false"},
          {"medianLineColor", "\"#33aa66\""},  {"medianLineWidth", "2.0"}};
}

inline Rows histogramConfigRows() {
  return {{"binCount", "20"},
          {"valueMode", "\"count\""},
          {"showEmptyBins", "false"},
          {"domainPadding", "0.05"}};
}

// A layer of `type` with its four sections completed from that type's blocks.
inline std::string completedLayer(const std::string& type) {
  // Any type other than "scatter" takes the histogram blocks. The type itself is written quoted,
  // exactly as given.
  const bool scatter = type == "scatter";
  // Each replaced call keeps layerRows' key order, so the completed layer differs from the default
  // only in values.
  Rows rows = replaced(layerRows(), "type", "\"" + type + "\"");
  rows = replaced(rows, "mapping",
                  objectText(scatter ? scatterMappingRows() : histogramMappingRows()));
  rows = replaced(rows, "style", objectText(scatter ? scatterStyleRows() : histogramStyleRows()));
  rows = replaced(rows, "stats", objectText(scatter ? scatterStatsRows() : histogramStatsRows()));
  rows = replaced(rows, "config",
                  objectText(scatter ? scatterConfigRows() : histogramConfigRows()));
  return objectText(rows);
}

// This is the default legend with exactly one default element in legendElements.
inline std::string completedLegend() {
  return objectText(
      replaced(legendRows(), "legendElements", arrayText({objectText(legendElementRows())})));
}

// This is the default panel with exactly one completed scatter layer in layers.
inline std::string completedPanel() {
  return objectText(replaced(panelRows(), "layers", arrayText({completedLayer("scatter")})));
}

// The rows of the completed empty template: one legend with one element, one panel with one
// scatter layer.
inline Rows completedMasterRows() {
  // The figure's legends are filled first and panels second. Because replaced keeps positions, the
  // master keys stay in masterRows order either way.
  Rows rows = replaced(
      masterRows(), "figure",
      objectText(replaced(figureRows(), "legends", arrayText({completedLegend()}))));
  return replaced(rows, "panels", arrayText({completedPanel()}));
}

}  // namespace quorvane::testing
