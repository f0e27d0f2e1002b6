/*
 * Turns one layer element of a template into a LayerSpec. compileLayer checks that the element is
 * an object, then reads the common keys and the optional axisData roles. It then hands the same
 * object to readScatter or readHistogram according to the exact type text; any other type fails.
 * Those readers walk the optional mapping, style, stats and config objects. Each value reader gets
 * the target field and a dotted path built with joinPath for its messages. Fields start from the
 * defaults declared in layer_spec.h, and the part the type does not select stays as declared.
 */
#include "template/layer_spec.h"

#include <rapidjson/document.h>

#include "common/tokens.h"
#include "template/spec_compiler.h"
#include "template/template_paths.h"
#include "template/value_readers.h"

namespace quorvane {
namespace {

using rapidjson::Value;

// Reads `field` of the mapping channel `key` (mapping.x, mapping.color, ...) and returns the
// channel object for the keys that follow it, or null when the channel is absent.
const Value* readChannel(const Value& mapping, const char* key, std::string& field,
                         const std::string& mappingPath, std::string& channelPath) {
  // readObject is given mappingPath so an error names the mapping object. channelPath is written
  // only when the channel exists, so on null it keeps whatever an earlier call left in it.
  const Value* channel = readObject(mapping, key, mappingPath);
  if (channel == nullptr) return nullptr;
  channelPath = joinPath(mappingPath, key);
  readString(*channel, "field", field, channelPath);
  return channel;
}

// Fills a ColorMappingSpec from the object named by key inside a colour channel. The key differs
// per layer type (colorMapping-scatter or colorMapping-histogram), and an absent object leaves
// that layer's own colour defaults, which differ between scatter and histogram.
void readColorMapping(const Value& channel, const char* key, ColorMappingSpec& mapping,
                      const std::string& channelPath) {
  const Value* object = readObject(channel, key, channelPath);
  if (object == nullptr) return;
  const std::string path = joinPath(channelPath, key);
  readString(*object, "type", mapping.type, path);
  readStringArray(*object, "categories", mapping.categories, path);
  readStringArray(*object, "values", mapping.values, path);
  readString(*object, "minValue", mapping.minValue, path);
  readString(*object, "maxValue", mapping.maxValue, path);
}

void readScatterMapping(const Value& mappingObject, ScatterMappingSpec& mapping,
                        const std::string& path) {
  // One channelPath serves every channel: each readChannel that finds its channel overwrites it,
  // so the nested reads below must use it inside their own if, before the next readChannel call.
  std::string channelPath;
  // x and y carry only a field name; their channel objects are not read any further.
  readChannel(mappingObject, "x", mapping.xField, path, channelPath);
  readChannel(mappingObject, "y", mapping.yField, path, channelPath);
  if (const Value* color =
          readChannel(mappingObject, "color", mapping.colorField, path, channelPath)) {
    readColorMapping(*color, "colorMapping-scatter", mapping.colorMapping, channelPath);
  }
  if (const Value* size =
          readChannel(mappingObject, "size", mapping.sizeField, path, channelPath)) {
    // Unlike colour, the size values and bounds are read as numbers, because they are marker sizes
    // rather than colour texts.
    if (const Value* object = readObject(*size, "sizeMapping-scatter", channelPath)) {
      const std::string sizePath = joinPath(channelPath, "sizeMapping-scatter");
      readString(*object, "type", mapping.sizeMapping.type, sizePath);
      readStringArray(*object, "categories", mapping.sizeMapping.categories, sizePath);
      readNumberArray(*object, "values", mapping.sizeMapping.values, sizePath);
      readNumber(*object, "minValue", mapping.sizeMapping.minValue, sizePath);
      readNumber(*object, "maxValue", mapping.sizeMapping.maxValue, sizePath);
    }
  }
  if (const Value* label =
          readChannel(mappingObject, "label", mapping.labelField, path, channelPath)) {
    // A label mapping has only categories and values, and the values name marker shapes.
    if (const Value* object = readObject(*label, "labelMapping-scatter", channelPath)) {
      const std::string labelPath = joinPath(channelPath, "labelMapping-scatter");
      readStringArray(*object, "categories", mapping.labelMapping.categories, labelPath);
      readStringArray(*object, "values", mapping.labelMapping.values, labelPath);
    }
  }
}

// Each sub-object is optional; a missing mapping, style, stats or config keeps the
// ScatterLayerSpec defaults.
void readScatter(const Value& layer, ScatterLayerSpec& scatter, const std::string& path) {
  if (const Value* mapping = readObject(layer, "mapping", path)) {
    readScatterMapping(*mapping, scatter.mapping, joinPath(path, "mapping"));
  }
  if (const Value* style = readObject(layer, "style", path)) {
    const std::string stylePath = joinPath(path, "style");
    readString(*style, "markerShape", scatter.style.markerShape, stylePath);
    readString(*style, "fillColor", scatter.style.fillColor, stylePath);
    readString(*style, "strokeColor", scatter.style.strokeColor, stylePath);
    readNumber(*style, "strokeWidth", scatter.style.strokeWidth, stylePath);
    readNumber(*style, "markerSize", scatter.style.markerSize, stylePath);
  }
  if (const Value* stats = readObject(layer, "stats", path)) {
    const std::string statsPath = joinPath(path, "stats");
    readBool(*stats, "showMeanPoint", scatter.stats.showMeanPoint, statsPath);
    readString(*stats, "meanPointShape", scatter.stats.meanPointShape, statsPath);
    readString(*stats, "meanPointColor", scatter.stats.meanPointColor, statsPath);
    readString(*stats, "meanPointStrokeColor", scatter.stats.meanPointStrokeColor, statsPath);
    readNumber(*stats, "meanPointStrokeWidth", scatter.stats.meanPointStrokeWidth, statsPath);
    readNumber(*stats, "meanPointSize", scatter.stats.meanPointSize, statsPath);
  }
  if (const Value* config = readObject(layer, "config", path)) {
    const std::string configPath = joinPath(path, "config");
    readNumber(*config, "jitterX", scatter.config.jitterX, configPath);
    readNumber(*config, "jitterY", scatter.config.jitterY, configPath);
    readNumber(*config, "domainPadding", scatter.config.domainPadding, configPath);
  }
}

// The text goes through normalizeToken before comparison, and only the words x and y are accepted;
// anything else fails at path with a hint naming both.
HistogramAxis parseHistogramAxis(std::string_view text, const std::string& path) {
  const std::string word = normalizeToken(text);
  if (word == "x") return HistogramAxis::X;
  if (word == "y") return HistogramAxis::Y;
  failUnsupportedAt("histogram data axis", text, path, " (expected 'x' or 'y')");
}

void readHistogram(const Value& layer, HistogramLayerSpec& histogram, const std::string& path) {
  if (const Value* mapping = readObject(layer, "mapping", path)) {
    const std::string mappingPath = joinPath(path, "mapping");
    std::string channelPath;
    if (const Value* data = readChannel(*mapping, "data", histogram.mapping.dataField, mappingPath,
                                        channelPath)) {
      // A data channel without axis yields HistogramAxis::X; the error path for a bad word ends in
      // .axis, as in mapping.data.axis.
      std::string axis = "x";
      readString(*data, "axis", axis, channelPath);
      histogram.mapping.dataAxis = parseHistogramAxis(axis, joinPath(channelPath, "axis"));
    }
    if (const Value* color = readChannel(*mapping, "color", histogram.mapping.colorField,
                                         mappingPath, channelPath)) {
      readColorMapping(*color, "colorMapping-histogram", histogram.mapping.colorMapping,
                       channelPath);
    }
  }
  if (const Value* style = readObject(layer, "style", path)) {
    const std::string stylePath = joinPath(path, "style");
    readString(*style, "fillColor", histogram.style.fillColor, stylePath);
    readString(*style, "strokeColor", histogram.style.strokeColor, stylePath);
    readNumber(*style, "strokeWidth", histogram.style.strokeWidth, stylePath);
  }
  if (const Value* stats = readObject(layer, "stats", path)) {
    const std::string statsPath = joinPath(path, "stats");
    readBool(*stats, "showMeanLine", histogram.stats.showMeanLine, statsPath);
    readString(*stats, "meanLineColor", histogram.stats.meanLineColor, statsPath);
    readNumber(*stats, "meanLineWidth", histogram.stats.meanLineWidth, statsPath);
    readBool(*stats, "showMedianLine", histogram.stats.showMedianLine, statsPath);
    readString(*stats, "medianLineColor", histogram.stats.medianLineColor, statsPath);
    readNumber(*stats, "medianLineWidth", histogram.stats.medianLineWidth, statsPath);
  }
  if (const Value* config = readObject(layer, "config", path)) {
    const std::string configPath = joinPath(path, "config");
    // A binCount of 0 passes here; the header notes that it is refused when the layer is resolved.
    readUint32(*config, "binCount", histogram.config.binCount, configPath);
    // valueMode is replaced only when the key gives a text, and the word is matched through
    // parseHistogramValueMode's spelling table.
    if (const auto text = readText(*config, "valueMode", configPath)) {
      histogram.config.valueMode = parseHistogramValueMode(*text);
    }
    readBool(*config, "showEmptyBins", histogram.config.showEmptyBins, configPath);
    readNumber(*config, "domainPadding", histogram.config.domainPadding, configPath);
  }
}

}  // namespace

// The -ized and -ised spellings map to the same mode, and the cumulative modes are spelled as one
// word, e.g. cumulativecount. Count and both labels are passed through to parseEnumText.
HistogramValueMode parseHistogramValueMode(std::string_view text) {
  static constexpr EnumSpelling<HistogramValueMode> kSpellings[] = {
      {"count", HistogramValueMode::Count},
      {"normalized", HistogramValueMode::Normalized},
      {"normalised", HistogramValueMode::Normalized},
      {"density", HistogramValueMode::Density},
      {"cumulativecount", HistogramValueMode::CumulativeCount},
      {"cumulativenormalized", HistogramValueMode::CumulativeNormalized},
      {"cumulativenormalised", HistogramValueMode::CumulativeNormalized},
  };
  return parseEnumText(text, kSpellings, HistogramValueMode::Count, "parseHistogramValueMode",
                       "histogram value mode");
}

// After normalizeToken, null selects AxisRole::Null, which axis resolution refuses where the layer
// needs that axis. primary and secondary select the other two roles, and any other word fails at
// path.
AxisRole parseAxisRole(std::string_view text, const std::string& path) {
  const std::string word = normalizeToken(text);
  if (word == "null") return AxisRole::Null;
  if (word == "primary") return AxisRole::Primary;
  if (word == "secondary") return AxisRole::Secondary;
  failUnsupportedAt("axis role", text, path);
}

LayerSpec compileLayer(const Value& layerValue, const std::string& path) {
  // A non-object element stops before any key is read, with the error at the element's own path.
  if (!layerValue.IsObject()) failAtPath(path, phrase::object);
  LayerSpec layer;
  readString(layerValue, "id", layer.id, path);
  readString(layerValue, "type", layer.type, path);
  readBool(layerValue, "visible", layer.visible, path);
  readNumber(layerValue, "opacity", layer.opacity, path);
  readInt32(layerValue, "zIndex", layer.zIndex, path);
  readString(layerValue, "dataset", layer.dataset, path);
  if (const Value* axisData = readObject(layerValue, "axisData", path)) {
    // Both texts are type-checked before either is parsed.
    const std::string axisDataPath = joinPath(path, "axisData");
    // An axisData object that omits x or y keeps that direction Primary, the same as when axisData
    // is absent.
    std::string x = "primary";
    std::string y = "primary";
    readString(*axisData, "x", x, axisDataPath);
    readString(*axisData, "y", y, axisDataPath);
    layer.xRole = parseAxisRole(x, joinPath(axisDataPath, "x"));
    layer.yRole = parseAxisRole(y, joinPath(axisDataPath, "y"));
  }
  // The type is matched exactly, after the common keys have been checked.
  if (layer.type == "scatter") {
    readScatter(layerValue, layer.scatter, path);
  } else if (layer.type == "histogram") {
    readHistogram(layerValue, layer.histogram, path);
  } else {
    // The failure names the path of the type key rather than the layer itself.
    failUnsupportedAt("layer type", layer.type, joinPath(path, "type"));
  }
  return layer;
}

}  // namespace quorvane
