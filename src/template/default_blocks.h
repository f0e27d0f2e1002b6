#pragma once

#include <array>
#include <string_view>

#include <rapidjson/document.h>

namespace quorvane {

// One embedded default block: the JSON text that completion merges under a template object, and
// the label that a parse failure of that text carries. The key order and the written form of every
// number are part of the completed output, which lists keys in block order and writes numbers as
// they were read (24 stays 24, 1.0 stays 1.0).
struct DefaultBlockText {
  std::string_view label;
  std::string_view json;
};

// The 13 blocks in the order in which completion parses them: legend element, legend, the four
// scatter sections (mapping, style, stats, config), the four histogram sections, layer, panel and
// finally the template root ("master").
extern const std::array<DefaultBlockText, 13> kDefaultBlockTexts;

// The blocks parsed, each into a document of its own.
struct DefaultBlocks {
  rapidjson::Document legendElement;
  rapidjson::Document legend;
  rapidjson::Document scatterMapping;
  rapidjson::Document scatterStyle;
  rapidjson::Document scatterStats;
  rapidjson::Document scatterConfig;
  rapidjson::Document histogramMapping;
  rapidjson::Document histogramStyle;
  rapidjson::Document histogramStats;
  rapidjson::Document histogramConfig;
  rapidjson::Document layer;
  rapidjson::Document panel;
  rapidjson::Document master;
};

// Parses the 13 embedded texts in order with parseJsonOrThrow and their labels. Nothing is kept:
// every call parses them anew.
DefaultBlocks parseDefaultBlocks();

}  // namespace quorvane
