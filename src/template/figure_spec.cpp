/*
 * Compiles a template's figure object into FigureSpec, including its legends and their elements.
 * Each value reader gets the destination field, a key and the current path. When readObject,
 * readArray or readText yield nothing, the matching field keeps its default. Paths grow through
 * joinPath and indexPath, so errors name the exact spot, such as
 * figure.legends[1].legendElements[0]. Placement texts go through spelling tables that accept
 * synonyms.
 */
#include "template/figure_spec.h"

#include <rapidjson/document.h>

#include "template/spec_compiler.h"
#include "template/template_paths.h"
#include "template/value_readers.h"

namespace quorvane {
namespace {

using rapidjson::Value;

// Starts from LegendElementSpec's defaults, so every field the element object does not provide
// keeps them. label is compiled as a full text spec, and iconBox as a box.
LegendElementSpec compileLegendElement(const Value& elementObject, const std::string& path) {
  LegendElementSpec element;
  readString(elementObject, "id", element.id, path);
  readString(elementObject, "iconShape", element.iconShape, path);
  readString(elementObject, "iconColor", element.iconColor, path);
  readNumber(elementObject, "iconSize", element.iconSize, path);
  readNumber(elementObject, "labelGap", element.labelGap, path);
  if (const Value* label = readObject(elementObject, "label", path)) {
    compileTextSpec(element.label, *label, joinPath(path, "label"));
  }
  if (const Value* iconBox = readObject(elementObject, "iconBox", path)) {
    readBoxSpec(element.iconBox, *iconBox, joinPath(path, "iconBox"));
  }
  return element;
}

LegendSpec compileLegend(const Value& legendObject, const std::string& path) {
  LegendSpec legend;
  readString(legendObject, "id", legend.id, path);
  readBool(legendObject, "visible", legend.visible, path);
  readBool(legendObject, "overlay", legend.overlay, path);
  if (const auto text = readText(legendObject, "placement", path)) {
    // "center" and "middle" both become Middle here, through the table in parseLegendPlacement.
    legend.placement = parseLegendPlacement(*text);
  }
  readString(legendObject, "background", legend.background, path);
  readString(legendObject, "borderColor", legend.borderColor, path);
  readNumber(legendObject, "borderWidth", legend.borderWidth, path);
  readNumber(legendObject, "gap", legend.gap, path);
  if (const Value* box = readObject(legendObject, "box", path)) {
    readBoxSpec(legend.box, *box, joinPath(path, "box"));
  }
  if (const Value* padding = readObject(legendObject, "padding", path)) {
    readPaddingSpec(legend.padding, *padding, joinPath(path, "padding"));
  }
  if (const Value* elements = readArray(legendObject, "legendElements", path)) {
    const std::string elementsPath = joinPath(path, "legendElements");
    for (rapidjson::SizeType j = 0; j < elements->Size(); ++j) {
      const Value& element = (*elements)[j];
      const std::string elementPath = indexPath(elementsPath, j);
      // A non-object entry fails at its own indexed path, for example
      // figure.legends[0].legendElements[2].
      if (!element.IsObject()) failAtPath(elementPath, phrase::object);
      legend.legendElements.push_back(compileLegendElement(element, elementPath));
    }
  }
  // A legend written in the template always shows at least one entry.
  if (legend.legendElements.empty()) legend.legendElements.emplace_back();
  return legend;
}

}  // namespace

FigureTitlePlacement parseFigureTitlePlacement(std::string_view text) {
  // Two spellings map to each placement. The Center argument and the two names go to
  // parseEnumText, which decides what unmatched text yields.
  static constexpr EnumSpelling<FigureTitlePlacement> kSpellings[] = {
      {"left", FigureTitlePlacement::Left},     {"start", FigureTitlePlacement::Left},
      {"center", FigureTitlePlacement::Center}, {"middle", FigureTitlePlacement::Center},
      {"right", FigureTitlePlacement::Right},   {"end", FigureTitlePlacement::Right},
  };
  return parseEnumText(text, kSpellings, FigureTitlePlacement::Center, "parseFigureTitlePlacement",
                       "figure title placement");
}

LegendPlacement parseLegendPlacement(std::string_view text) {
  // Only four spellings are listed, with center and middle both giving Middle.
  static constexpr EnumSpelling<LegendPlacement> kSpellings[] = {
      {"top", LegendPlacement::Top},
      {"center", LegendPlacement::Middle},
      {"middle", LegendPlacement::Middle},
      {"bottom", LegendPlacement::Bottom},
  };
  return parseEnumText(text, kSpellings, LegendPlacement::Top, "parseLegendPlacement",
                       "legend placement");
}

// All four sides are read with the padding object's path, so an error names that object rather
// than a single side.
void readPaddingSpec(PaddingSpec& padding, const Value& paddingObject, const std::string& path) {
  readNumber(paddingObject, "left", padding.left, path);
  readNumber(paddingObject, "right", padding.right, path);
  readNumber(paddingObject, "top", padding.top, path);
  readNumber(paddingObject, "bottom", padding.bottom, path);
}

// Reads into an existing FigureSpec in place, so a field figureObject does not set keeps whatever
// figure already held. Only legends is cleared and rebuilt.
void compileFigure(FigureSpec& figure, const Value& figureObject) {
  const std::string path = "figure";
  readUint32(figureObject, "width", figure.width, path);
  readUint32(figureObject, "height", figure.height, path);
  readUint32(figureObject, "dpi", figure.dpi, path);
  readString(figureObject, "background", figure.background, path);
  if (const Value* padding = readObject(figureObject, "padding", path)) {
    readPaddingSpec(figure.padding, *padding, joinPath(path, "padding"));
  }
  if (const Value* title = readObject(figureObject, "title", path)) {
    compileTextSpec(figure.title, *title, joinPath(path, "title"));
  }
  if (const auto text = readText(figureObject, "titlePlacement", path)) {
    figure.titlePlacement = parseFigureTitlePlacement(*text);
  }
  const Value* legends = readArray(figureObject, "legends", path);
  // Clearing here makes the legends depend only on figureObject, never on legends figure held
  // before the call.
  figure.legends.clear();
  if (legends == nullptr || legends->Empty()) {
    // A figure object without legends gets one invisible legend with no elements.
    figure.legends.emplace_back();
    return;
  }
  const std::string legendsPath = joinPath(path, "legends");
  for (rapidjson::SizeType i = 0; i < legends->Size(); ++i) {
    const Value& legend = (*legends)[i];
    const std::string legendPath = indexPath(legendsPath, i);
    // Legends are compiled in array order, so figure.legends keeps the template's order and
    // indices.
    if (!legend.IsObject()) failAtPath(legendPath, phrase::object);
    figure.legends.push_back(compileLegend(legend, legendPath));
  }
}

}  // namespace quorvane
