/*
 * Compiles a whole template root into a PlotSpec. compileTemplateToSpec requires an object, then
 * reads version, figure, layout, datasets and panels in that order, each of them optional; the
 * first failure stops the compile. Each dataset must carry a non-empty name that is unique across
 * the template, and a schema whose every field type is one of a fixed set of spellings. At least
 * one panel is guaranteed on return.
 */
#include "template/plot_spec.h"

#include <optional>
#include <string_view>
#include <unordered_set>

#include <rapidjson/document.h>

#include "common/tokens.h"
#include "template/spec_compiler.h"
#include "template/template_paths.h"
#include "template/value_readers.h"

namespace quorvane {
namespace {

using rapidjson::Value;

// The type name is normalised with normalizeToken and matched against the synonyms below. An
// unknown spelling gives nullopt, so the caller can report it with the field's path.
std::optional<DataCategory> schemaCategory(std::string_view typeName) {
  struct Spelling {
    std::string_view text;
    DataCategory category;
  };
  static constexpr Spelling kSpellings[] = {
      {"number", DataCategory::Number},  {"numeric", DataCategory::Number},
      {"double", DataCategory::Number},  {"float", DataCategory::Number},
      {"int", DataCategory::Number},     {"integer", DataCategory::Number},
      {"string", DataCategory::String},  {"text", DataCategory::String},
      {"boolean", DataCategory::Boolean}, {"bool", DataCategory::Boolean},
  };
  const std::string word = normalizeToken(typeName);
  for (const Spelling& spelling : kSpellings) {
    if (word == spelling.text) return spelling.category;
  }
  return std::nullopt;
}

// version is optional. When present it must be a string equal to 2.0 exactly, compared without
// normalisation, so 2 or 2.00 fail.
void readVersion(const Value& root, std::string& version) {
  const Value* member = findMember(root, "version");
  if (member == nullptr) return;
  if (!member->IsString()) failAtPath("version", phrase::string);
  version.assign(stringOf(*member));
  if (version != "2.0") failCompile("unsupported version '" + version + "'");
}

void readLayout(const Value& root, LayoutSpec& layout) {
  // Top-level keys are read with an empty parent path, and the nested reads use layout as their
  // path.
  const Value* object = readObject(root, "layout", "");
  if (object == nullptr) return;
  const std::string path = "layout";
  readUint32(*object, "rows", layout.rows, path);
  readUint32(*object, "cols", layout.cols, path);
  readNumber(*object, "gap", layout.gap, path);
}

// Every member of a schema object is checked; a repeated field name takes the last kind.
void readSchema(const Value& schemaObject, const std::string& path,
                std::unordered_map<std::string, DataCategory>& schema) {
  for (auto it = schemaObject.MemberBegin(); it != schemaObject.MemberEnd(); ++it) {
    const std::string_view name = stringOf(it->name);
    const std::string fieldPath = joinPath(path, name);  // ends with the dot for an empty name
    if (name.empty()) failAtPath(fieldPath, phrase::notEmpty);
    if (!it->value.IsString()) failAtPath(fieldPath, phrase::string);
    const std::string_view typeName = stringOf(it->value);
    const std::optional<DataCategory> category = schemaCategory(typeName);
    if (!category) failUnsupportedAt("dataset field type", typeName, fieldPath);
    schema.insert_or_assign(std::string(name), *category);
  }
}

DatasetSpec compileDataset(const Value& element, const std::string& path,
                           std::unordered_set<std::string>& seenNames) {
  if (!element.IsObject()) failAtPath(path, phrase::object);
  DatasetSpec dataset;
  const Value* name = findMember(element, "name");
  if (name == nullptr) failAtPath(joinPath(path, "name"), phrase::required);
  if (!name->IsString()) failAtPath(joinPath(path, "name"), phrase::string);
  dataset.name.assign(stringOf(*name));
  if (dataset.name.empty()) failAtPath(joinPath(path, "name"), phrase::notEmpty);
  // insert reports false for a name already seen in an earlier element. Names are compared as
  // exact bytes, so Sales and sales are distinct.
  if (!seenNames.insert(dataset.name).second) {
    failCompile("duplicate dataset name '" + dataset.name + "'");
  }
  const Value* schema = readObject(element, "schema", path);
  // schema is required but may be empty: an empty object passes readSchema and yields no fields.
  if (schema == nullptr) failAtPath(joinPath(path, "schema"), phrase::required);
  readSchema(*schema, joinPath(path, "schema"), dataset.schema);
  return dataset;
}

}  // namespace

PlotSpec compileTemplateToSpec(const Value& root) {
  if (!root.IsObject()) failCompile("template root must be a JSON object");
  PlotSpec plot;
  readVersion(root, plot.version);
  if (const Value* figure = readObject(root, "figure", "")) compileFigure(plot.figure, *figure);
  readLayout(root, plot.layout);
  if (const Value* datasets = readArray(root, "datasets", "")) {
    // Names are tracked only across this one datasets array.
    std::unordered_set<std::string> seenNames;
    for (rapidjson::SizeType i = 0; i < datasets->Size(); ++i) {
      plot.datasets.push_back(compileDataset((*datasets)[i], indexPath("datasets", i), seenNames));
    }
  }
  if (const Value* panels = readArray(root, "panels", "")) {
    for (rapidjson::SizeType i = 0; i < panels->Size(); ++i) {
      // Panels are compiled independently; a layer's dataset name is not matched against datasets
      // here.
      plot.panels.push_back(compilePanel((*panels)[i], indexPath("panels", i)));
    }
  }
  // No panels, or an empty list: one default panel, without the implicit layer.
  if (plot.panels.empty()) plot.panels.push_back(defaultPanelSpec());
  return plot;
}

}  // namespace quorvane
