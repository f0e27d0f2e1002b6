// docs/template.md against the compiler. The reference's key tables are read as data, and:
// - the keys that the compiler and the font registration read are found by asking them: every
//   word that could be a key (the string literals of their sources, the keys of the default
//   blocks, the documented keys) is put into each documented object with values of the wrong type,
//   and a key is read there when the error names it. Each object's table must list exactly those.
// - every request default that the reference states is compiled: the object without the key and
//   the object with the stated value must give the same PlotSpec, and another value must give a
//   different one (which also proves that the record printer below sees that field).
// The values that get_complete_json writes are checked by tests/python/test_template_reference.py.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "fake_text_engine.h"
#include "render/font_registration.h"
#include "template/default_blocks.h"
#include "template/spec_compiler.h"
#include "test_support.h"

namespace quorvane::testing {
namespace {

using rapidjson::Document;
using rapidjson::Value;

const std::string kKeyHeader =
    "| key | type | request default | get_complete_json default | values | what it does |";
const std::string kPlaceHeader = "| object | key | request default | get_complete_json default |";

// ---- The reference's tables.

struct KeyRow {
  std::string key;
  std::string type;
  std::string requestDefault;
  std::string completeDefault;
  std::string values;
};

// One key table and the objects it describes: patterns such as `panels[].xAxis`, where `[]` is
// an element of an array, and "(root)" for the template itself. `layerType` is set for the layer
// sections that depend on the layer's type.
struct KeyTable {
  std::vector<std::string> objects;
  std::string layerType;
  std::vector<KeyRow> rows;
};

struct PlaceRow {
  std::vector<std::string> objects;
  std::string key;  // may hold a dot: box.height
  std::string requestDefault;
  std::string completeDefault;
};

struct Reference {
  std::vector<KeyTable> tables;
  std::vector<PlaceRow> places;
};

std::string trim(const std::string& text) {
  const auto begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  const auto end = text.find_last_not_of(' ');
  return text.substr(begin, end - begin + 1);
}

std::vector<std::string> cellsOf(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream stream(line);
  std::string cell;
  while (std::getline(stream, cell, '|')) cells.push_back(trim(cell));
  // "| a | b |" splits into "", "a", "b": the leading empty piece goes.
  if (!cells.empty()) cells.erase(cells.begin());
  return cells;
}

// The texts between backticks, in order.
std::vector<std::string> codeSpans(const std::string& text) {
  std::vector<std::string> spans;
  std::size_t at = 0;
  while (true) {
    const auto open = text.find('`', at);
    if (open == std::string::npos) break;
    const auto close = text.find('`', open + 1);
    if (close == std::string::npos) break;
    spans.push_back(text.substr(open + 1, close - open - 1));
    at = close + 1;
  }
  return spans;
}

// A cell that is exactly one code span holds a JSON value.
std::optional<std::string> jsonCell(const std::string& cell) {
  if (cell.size() < 2 || cell.front() != '`' || cell.back() != '`') return std::nullopt;
  if (cell.find('`', 1) != cell.size() - 1) return std::nullopt;
  return cell.substr(1, cell.size() - 2);
}

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Reference readReference() {
  const std::string text = readText(std::filesystem::path(QUORVANE_SOURCE_DIR) / "docs/template.md");
  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);

  Reference reference;
  std::vector<std::string> objects;
  std::string layerType;
  const std::regex typeClause(R"re(when `type` is `"([a-z]+)"`)re");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind("Object: ", 0) == 0) {
      const std::string head = line.substr(0, line.find(" when "));
      objects = codeSpans(head);
      std::smatch match;
      layerType = std::regex_search(line, match, typeClause) ? match[1].str() : "";
      continue;
    }
    const bool keyTable = line == kKeyHeader;
    const bool placeTable = line == kPlaceHeader;
    if (!keyTable && !placeTable) continue;
    KeyTable table{objects, layerType, {}};
    for (i += 2; i < lines.size() && lines[i].rfind("|", 0) == 0; ++i) {
      const std::vector<std::string> cells = cellsOf(lines[i]);
      if (keyTable) {
        EXPECT_EQ(cells.size(), 6u) << lines[i];
        if (cells.size() != 6) continue;
        const std::vector<std::string> key = codeSpans(cells[0]);
        EXPECT_EQ(key.size(), 1u) << lines[i];
        if (key.size() != 1) continue;
        table.rows.push_back({key[0], cells[1], cells[2], cells[3], cells[4]});
      } else {
        EXPECT_EQ(cells.size(), 4u) << lines[i];
        if (cells.size() != 4) continue;
        const std::vector<std::string> key = codeSpans(cells[1]);
        EXPECT_EQ(key.size(), 1u) << lines[i];
        if (key.size() != 1) continue;
        reference.places.push_back({codeSpans(cells[0]), key[0], cells[2], cells[3]});
      }
    }
    if (keyTable) {
      EXPECT_FALSE(objects.empty()) << "a key table without an Object line before line " << i;
      reference.tables.push_back(std::move(table));
    }
  }
  return reference;
}

// ---- Templates that hold one object of a pattern.

// What an object needs for the compiler and the font registration to read on to its other keys.
std::vector<std::pair<std::string, std::string>> baseMembers(const std::string& pattern) {
  if (pattern == "datasets[]") return {{"name", R"("d")"}, {"schema", "{}"}};
  if (pattern == "fonts[]") {
    return {{"family", R"("F")"}, {"style", R"("normal")"}, {"path", R"("/no/such/font.ttf")"},
            {"weight", "400"}};
  }
  return {};
}

std::vector<std::string> segmentsOf(const std::string& pattern) {
  std::vector<std::string> segments;
  if (pattern == "(root)") return segments;
  std::stringstream stream(pattern);
  for (std::string segment; std::getline(stream, segment, '.');) segments.push_back(segment);
  return segments;
}

// The template path of the object of `pattern` in the templates that `holding` builds.
std::string concretePath(const std::string& pattern) {
  std::string path;
  for (const std::string& segment : segmentsOf(pattern)) {
    if (!path.empty()) path += ".";
    const bool element = segment.size() > 2 && segment.compare(segment.size() - 2, 2, "[]") == 0;
    path += element ? segment.substr(0, segment.size() - 2) + "[0]" : segment;
  }
  return path;
}

std::string keyPath(const std::string& objectPath, const std::string& key) {
  return objectPath.empty() ? key : objectPath + "." + key;
}

void setMember(Value& object, const std::string& name, Value value, Document& document) {
  auto& allocator = document.GetAllocator();
  const auto found = object.FindMember(name.c_str());
  if (found != object.MemberEnd()) {
    found->value = value;
  } else {
    object.AddMember(Value(name.c_str(), allocator), value, allocator);
  }
}

Value parsedValue(const std::string& json, Document& document) {
  Document parsed;
  parsed.Parse(json.c_str());
  EXPECT_FALSE(parsed.HasParseError()) << "not JSON: " << json;
  return Value(parsed, document.GetAllocator());
}

// A template with one object at `pattern` (layers given `layerType`), holding the base members of
// its pattern and then `members` (JSON texts), which replace base members of the same name.
Document holding(const std::string& pattern, const std::string& layerType,
                 const std::vector<std::pair<std::string, std::string>>& members) {
  Document document;
  document.SetObject();
  auto& allocator = document.GetAllocator();
  Value* object = &document;
  for (const std::string& segment : segmentsOf(pattern)) {
    const bool element = segment.size() > 2 && segment.compare(segment.size() - 2, 2, "[]") == 0;
    const std::string name = element ? segment.substr(0, segment.size() - 2) : segment;
    if (element) {
      Value array(rapidjson::kArrayType);
      Value item(rapidjson::kObjectType);
      if (name == "layers" && !layerType.empty()) {
        item.AddMember("type", Value(layerType.c_str(), allocator), allocator);
      }
      array.PushBack(item, allocator);
      setMember(*object, name, std::move(array), document);
      object = &(*object)[name.c_str()][0];
    } else {
      setMember(*object, name, Value(rapidjson::kObjectType), document);
      object = &(*object)[name.c_str()];
    }
  }
  for (const auto& [name, json] : baseMembers(pattern)) {
    setMember(*object, name, parsedValue(json, document), document);
  }
  for (const auto& [name, json] : members) {
    setMember(*object, name, parsedValue(json, document), document);
  }
  return document;
}

// The first stages of a request over the document: its fonts, then the compiler. The error text,
// or nothing when both pass.
std::optional<std::string> requestFrontError(const Document& document) {
  FakeTextEngine engine;
  try {
    registerFonts(engine, document);
    compileTemplateToSpec(document);
  } catch (const std::exception& error) {
    return std::string(error.what());
  }
  return std::nullopt;
}

// ---- Every field of a PlotSpec, so that two compiled templates can be compared.

class SpecPrinter {
 public:
  std::string print(const PlotSpec& plot) {
    out_ << std::setprecision(9);
    put("version", plot.version);
    figure(plot.figure);
    for (const DatasetSpec& dataset : plot.datasets) {
      put("dataset", dataset.name);
      std::map<std::string, int> fields;  // sorted: the schema's own order is not stable
      for (const auto& [name, kind] : dataset.schema) fields[name] = static_cast<int>(kind);
      for (const auto& [name, kind] : fields) put("field " + name, kind);
    }
    put("rows", plot.layout.rows);
    put("cols", plot.layout.cols);
    put("gap", plot.layout.gap);
    for (const PanelSpec& p : plot.panels) panel(p);
    return out_.str();
  }

 private:
  template <typename T>
  void put(const std::string& name, const T& value) {
    out_ << name << "=" << value << ";";
  }
  void put(const std::string& name, const std::optional<float>& value) {
    if (value) {
      put(name, *value);
    } else {
      put(name, "null");
    }
  }
  template <typename T>
  void putList(const std::string& name, const std::vector<T>& values) {
    out_ << name << "=[";
    for (const T& value : values) out_ << value << ",";
    out_ << "];";
  }
  void box(const std::string& name, const BoxSpec& b) {
    put(name + ".x", b.x);
    put(name + ".y", b.y);
    put(name + ".width", b.width);
    put(name + ".height", b.height);
  }
  void padding(const std::string& name, const PaddingSpec& p) {
    put(name + ".left", p.left);
    put(name + ".right", p.right);
    put(name + ".top", p.top);
    put(name + ".bottom", p.bottom);
  }
  void text(const std::string& name, const TextSpec& t) {
    put(name + ".visible", t.visible);
    put(name + ".text", t.text);
    put(name + ".fontFamily", t.fontFamily);
    put(name + ".fontSize", t.fontSize);
    put(name + ".fontWeight", t.fontWeight);
    put(name + ".fontStyle", t.fontStyle);
    put(name + ".color", t.color);
    put(name + ".overflow", t.overflow);
    put(name + ".clip", t.clip);
    put(name + ".hAlign", t.hAlign);
    put(name + ".vAlign", t.vAlign);
    put(name + ".orientation", static_cast<int>(t.orientation));
    put(name + ".wrapMode", static_cast<int>(t.wrapMode));
    put(name + ".widthMode", static_cast<int>(t.widthMode));
    put(name + ".heightMode", static_cast<int>(t.heightMode));
    box(name + ".box", t.box);
  }
  void figure(const FigureSpec& f) {
    put("width", f.width);
    put("height", f.height);
    put("dpi", f.dpi);
    put("background", f.background);
    padding("padding", f.padding);
    text("title", f.title);
    put("titlePlacement", static_cast<int>(f.titlePlacement));
    for (const LegendSpec& legend : f.legends) {
      put("legend", legend.id);
      put("visible", legend.visible);
      put("overlay", legend.overlay);
      put("placement", static_cast<int>(legend.placement));
      put("background", legend.background);
      put("borderColor", legend.borderColor);
      put("borderWidth", legend.borderWidth);
      padding("padding", legend.padding);
      put("gap", legend.gap);
      box("box", legend.box);
      for (const LegendElementSpec& element : legend.legendElements) {
        put("element", element.id);
        text("label", element.label);
        put("iconShape", element.iconShape);
        put("iconColor", element.iconColor);
        put("iconSize", element.iconSize);
        put("labelGap", element.labelGap);
        box("iconBox", element.iconBox);
      }
    }
  }
  void axis(const std::string& name, const AxisSpec& a) {
    put(name + ".visible", a.visible);
    put(name + ".axisLineVisible", a.axisLineVisible);
    put(name + ".tickLineVisible", a.tickLineVisible);
    text(name + ".title", a.title);
    put(name + ".titlePosition", static_cast<int>(a.titlePosition));
    put(name + ".scale", a.scale);
    put(name + ".min", a.min);
    put(name + ".max", a.max);
    put(name + ".invert", a.invert);
    put(name + ".grid", a.grid);
    put(name + ".gridColor", a.gridColor);
    put(name + ".gridWidth", a.gridWidth);
    put(name + ".lineColor", a.lineColor);
    put(name + ".lineWidth", a.lineWidth);
    put(name + ".tickColor", a.tickColor);
    put(name + ".tickWidth", a.tickWidth);
    put(name + ".tickLength", a.tickLength);
    put(name + ".tickCount", a.tickCount);
    putList(name + ".tickValues", a.tickValues);
    put(name + ".tickValueGap", a.tickValueGap);
    put(name + ".tickLabelFormat", a.tickLabelFormat);
    text(name + ".tickLabel", a.tickLabel);
    put(name + ".showMinorTicks", a.showMinorTicks);
    put(name + ".minorTickCount", a.minorTickCount);
  }
  void colorMapping(const std::string& name, const ColorMappingSpec& m) {
    put(name + ".type", m.type);
    putList(name + ".categories", m.categories);
    putList(name + ".values", m.values);
    put(name + ".minValue", m.minValue);
    put(name + ".maxValue", m.maxValue);
  }
  void layer(const LayerSpec& l) {
    put("layer", l.id);
    put("type", l.type);
    put("visible", l.visible);
    put("opacity", l.opacity);
    put("zIndex", l.zIndex);
    put("dataset", l.dataset);
    put("xRole", static_cast<int>(l.xRole));
    put("yRole", static_cast<int>(l.yRole));
    const ScatterLayerSpec& s = l.scatter;
    put("s.xField", s.mapping.xField);
    put("s.yField", s.mapping.yField);
    put("s.colorField", s.mapping.colorField);
    colorMapping("s.colorMapping", s.mapping.colorMapping);
    put("s.sizeField", s.mapping.sizeField);
    put("s.size.type", s.mapping.sizeMapping.type);
    putList("s.size.categories", s.mapping.sizeMapping.categories);
    putList("s.size.values", s.mapping.sizeMapping.values);
    put("s.size.minValue", s.mapping.sizeMapping.minValue);
    put("s.size.maxValue", s.mapping.sizeMapping.maxValue);
    put("s.labelField", s.mapping.labelField);
    putList("s.label.categories", s.mapping.labelMapping.categories);
    putList("s.label.values", s.mapping.labelMapping.values);
    put("s.markerShape", s.style.markerShape);
    put("s.fillColor", s.style.fillColor);
    put("s.strokeColor", s.style.strokeColor);
    put("s.strokeWidth", s.style.strokeWidth);
    put("s.markerSize", s.style.markerSize);
    put("s.showMeanPoint", s.stats.showMeanPoint);
    put("s.meanPointShape", s.stats.meanPointShape);
    put("s.meanPointColor", s.stats.meanPointColor);
    put("s.meanPointStrokeColor", s.stats.meanPointStrokeColor);
    put("s.meanPointStrokeWidth", s.stats.meanPointStrokeWidth);
    put("s.meanPointSize", s.stats.meanPointSize);
    put("s.jitterX", s.config.jitterX);
    put("s.jitterY", s.config.jitterY);
    put("s.domainPadding", s.config.domainPadding);
    const HistogramLayerSpec& h = l.histogram;
    put("h.dataField", h.mapping.dataField);
    put("h.dataAxis", static_cast<int>(h.mapping.dataAxis));
    put("h.colorField", h.mapping.colorField);
    colorMapping("h.colorMapping", h.mapping.colorMapping);
    put("h.fillColor", h.style.fillColor);
    put("h.strokeColor", h.style.strokeColor);
    put("h.strokeWidth", h.style.strokeWidth);
    put("h.showMeanLine", h.stats.showMeanLine);
    put("h.meanLineColor", h.stats.meanLineColor);
    put("h.meanLineWidth", h.stats.meanLineWidth);
    put("h.showMedianLine", h.stats.showMedianLine);
    put("h.medianLineColor", h.stats.medianLineColor);
    put("h.medianLineWidth", h.stats.medianLineWidth);
    put("h.binCount", h.config.binCount);
    put("h.valueMode", static_cast<int>(h.config.valueMode));
    put("h.showEmptyBins", h.config.showEmptyBins);
    put("h.domainPadding", h.config.domainPadding);
  }
  void panel(const PanelSpec& p) {
    put("panel", p.id);
    put("visible", p.visible);
    put("background", p.background);
    put("borderColor", p.borderColor);
    put("borderWidth", p.borderWidth);
    padding("padding", p.padding);
    put("clipContent", p.clipContent);
    text("title", p.title);
    axis("xAxis", p.xAxis);
    axis("yAxis", p.yAxis);
    axis("xSecondary", p.xSecondary);
    axis("ySecondary", p.ySecondary);
    for (const LayerSpec& l : p.layers) layer(l);
  }

  std::ostringstream out_;
};

// The compiled template, printed; or the compiler's error, marked as such.
std::string compiledText(const Document& document) {
  try {
    return SpecPrinter().print(compileTemplateToSpec(document));
  } catch (const std::exception& error) {
    return std::string("error: ") + error.what();
  }
}

// The first field in which two printed records differ, as "field=a | field=b"; empty when equal.
std::string firstDifference(const std::string& a, const std::string& b) {
  std::stringstream left(a);
  std::stringstream right(b);
  std::string x;
  std::string y;
  while (true) {
    const bool moreLeft = static_cast<bool>(std::getline(left, x, ';'));
    const bool moreRight = static_cast<bool>(std::getline(right, y, ';'));
    if (!moreLeft && !moreRight) return "";
    if (!moreLeft || !moreRight || x != y) {
      return (moreLeft ? x : "(end)") + " | " + (moreRight ? y : "(end)");
    }
  }
}

// A value of the same JSON type as `json` that differs from it, when the row allows one: a listed
// alternative for an enumeration, else a changed scalar or a one-element array.
std::optional<std::string> otherValue(const std::string& json, const KeyRow& row) {
  Document value;
  value.Parse(json.c_str());
  if (value.IsBool()) return value.GetBool() ? "false" : "true";
  if (value.IsNull()) return "1";
  if (value.IsInt64()) return std::to_string(value.GetInt64() + 1);
  if (value.IsNumber()) return toJson(Value(value.GetDouble() + 1.0));
  if (value.IsString()) {
    std::vector<std::string> listed;
    for (const std::string& span : codeSpans(row.values)) {
      Document item;
      item.Parse(span.c_str());
      if (!item.HasParseError() && item.IsString()) listed.push_back(span);
    }
    for (const std::string& alternative : listed) {
      if (alternative != json) return alternative;
    }
    if (!listed.empty()) return std::nullopt;  // the only value there is
    return "\"" + std::string(value.GetString()) + "x\"";
  }
  if (value.IsArray() && value.Empty()) {
    if (row.type == "array of strings") return R"(["a"])";
    if (row.type == "array of numbers") return "[1]";
  }
  return std::nullopt;
}

// A key of a place row may reach into a nested object: box.height is `height` of `<object>.box`.
std::pair<std::string, std::string> splitNested(const std::string& pattern,
                                                const std::string& key) {
  const auto dot = key.rfind('.');
  if (dot == std::string::npos) return {pattern, key};
  return {pattern + "." + key.substr(0, dot), key.substr(dot + 1)};
}

// The key tables by object pattern and key.
using TableIndex = std::map<std::string, std::map<std::string, std::pair<const KeyTable*, const KeyRow*>>>;

TableIndex indexOf(const Reference& reference) {
  TableIndex index;
  for (const KeyTable& table : reference.tables) {
    for (const std::string& object : table.objects) {
      const std::string name = object + (table.layerType.empty() ? "" : "/" + table.layerType);
      for (const KeyRow& row : table.rows) index[name][row.key] = {&table, &row};
    }
  }
  return index;
}

class TemplateReference : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { reference_ = new Reference(readReference()); }
  static void TearDownTestSuite() {
    delete reference_;
    reference_ = nullptr;
  }
  static const Reference& reference() { return *reference_; }

 private:
  static inline Reference* reference_ = nullptr;
};

// Candidate key words: every identifier-like string literal of the sources that read template
// keys, every key of the default blocks and every documented key.
std::set<std::string> candidateKeys(const Reference& reference) {
  std::set<std::string> words;
  const std::filesystem::path source(QUORVANE_SOURCE_DIR);
  std::vector<std::filesystem::path> files = {source / "src/render/font_registration.cpp"};
  for (const auto& entry : std::filesystem::directory_iterator(source / "src/template")) {
    if (entry.path().extension() == ".cpp") files.push_back(entry.path());
  }
  const std::regex literal(R"re("([A-Za-z][A-Za-z0-9_-]*)")re");
  for (const auto& file : files) {
    const std::string text = readText(file);
    for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it) {
      words.insert((*it)[1].str());
    }
  }
  const DefaultBlocks blocks = parseDefaultBlocks();
  const auto collect = [&words](const Value& value, const auto& self) -> void {
    if (value.IsObject()) {
      for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it) {
        words.insert(std::string(it->name.GetString(), it->name.GetStringLength()));
        self(it->value, self);
      }
    } else if (value.IsArray()) {
      for (const Value& element : value.GetArray()) self(element, self);
    }
  };
  for (const Document* block :
       {&blocks.legendElement, &blocks.legend, &blocks.scatterMapping, &blocks.scatterStyle,
        &blocks.scatterStats, &blocks.scatterConfig, &blocks.histogramMapping,
        &blocks.histogramStyle, &blocks.histogramStats, &blocks.histogramConfig, &blocks.layer,
        &blocks.panel, &blocks.master}) {
    collect(*block, collect);
  }
  for (const KeyTable& table : reference.tables) {
    for (const KeyRow& row : table.rows) words.insert(row.key);
  }
  return words;
}

TEST_F(TemplateReference, TablesAreReadWithTheirObjects) {
  // The reference is parsed as this test expects: a table per object of the format.
  EXPECT_GE(reference().tables.size(), 35u);
  EXPECT_GE(reference().places.size(), 40u);
  const TableIndex index = indexOf(reference());
  for (const char* object : {"(root)", "figure", "panels[].yAxis", "panels[].ySecondary.tickLabel",
                             "panels[].layers[].style/scatter", "panels[].layers[].style/histogram",
                             "figure.legends[].legendElements[].label.box", "fonts[]"}) {
    EXPECT_TRUE(index.count(object)) << object;
  }
}

// Each documented object holds exactly the keys that the request's first stages read in it.
TEST_F(TemplateReference, EveryObjectListsExactlyTheKeysThatAreRead) {
  const std::set<std::string> candidates = candidateKeys(reference());
  ASSERT_GE(candidates.size(), 150u);
  std::size_t readCount = 0;
  for (const KeyTable& table : reference().tables) {
    std::set<std::string> documented;
    for (const KeyRow& row : table.rows) documented.insert(row.key);
    for (const std::string& pattern : table.objects) {
      const std::string object = concretePath(pattern);
      ASSERT_EQ(requestFrontError(holding(pattern, table.layerType, {})), std::nullopt)
          << "the bare template of " << pattern << " must pass";
      std::set<std::string> read;
      for (const std::string& key : candidates) {
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) of a "'" + temporary.
        const std::string path = keyPath(object, key);
        std::string exact(1, '\'');
        exact.append(path).push_back('\'');
        std::string element(1, '\'');
        element.append(path).push_back('[');
        for (const char* probe : {"true", "[true]"}) {
          const std::optional<std::string> error =
              requestFrontError(holding(pattern, table.layerType, {{key, probe}}));
          if (error && (error->find(exact) != std::string::npos ||
                        error->find(element) != std::string::npos)) {
            read.insert(key);
          }
        }
      }
      for (const std::string& key : read) {
        EXPECT_TRUE(documented.count(key)) << "'" << key << "' is read in " << pattern
                                           << (table.layerType.empty() ? "" : " of a ")
                                           << table.layerType << " but not documented there";
      }
      for (const std::string& key : documented) {
        EXPECT_TRUE(read.count(key)) << "'" << key << "' is documented in " << pattern
                                     << " but not read there";
      }
      readCount += read.size();
    }
  }
  EXPECT_GE(readCount, 300u);
}

// A key whose value is an object or a list of objects has a table of its own.
TEST_F(TemplateReference, NestedObjectsHaveTables) {
  const TableIndex index = indexOf(reference());
  std::set<std::string> objects;
  for (const auto& [name, rows] : index) objects.insert(name.substr(0, name.find('/')));
  for (const KeyTable& table : reference().tables) {
    for (const KeyRow& row : table.rows) {
      const bool object = row.type == "object" || row.type == "box" || row.type == "text style" ||
                          row.type == "axis";
      const bool list = row.type.rfind("array of ", 0) == 0 &&
                        row.type.size() > 8 && row.type.find("objects") != std::string::npos;
      if (!object && !list) continue;
      for (const std::string& pattern : table.objects) {
        const std::string nested =
            (pattern == "(root)" ? "" : pattern + ".") + row.key + (list ? "[]" : "");
        EXPECT_TRUE(objects.count(nested)) << nested << " has no table";
      }
    }
  }
}

// Every "by place" default has its row in a table of defaults by place, for every object of its
// table, and every place row names a documented key.
TEST_F(TemplateReference, DefaultsByPlaceAreComplete) {
  const TableIndex index = indexOf(reference());
  std::set<std::pair<std::string, std::string>> placed;
  for (const PlaceRow& row : reference().places) {
    for (const std::string& object : row.objects) {
      const auto [pattern, key] = splitNested(object, row.key);
      EXPECT_TRUE(index.count(pattern) && index.at(pattern).count(key))
          << object << " " << row.key << " is not a documented key";
      EXPECT_TRUE(placed.insert({pattern, key}).second) << object << " " << row.key << " twice";
    }
  }
  for (const KeyTable& table : reference().tables) {
    for (const KeyRow& row : table.rows) {
      if (row.requestDefault != "by place" && row.completeDefault != "by place") continue;
      for (const std::string& pattern : table.objects) {
        EXPECT_TRUE(placed.count({pattern, row.key})) << pattern << " " << row.key;
      }
    }
  }
}

// Checks one stated request default of `key` in the object of `pattern`.
void checkRequestDefault(const std::string& pattern, const std::string& layerType,
                         const std::string& key, const std::string& json, const KeyRow& row) {
  const std::string context = pattern + " " + key + " = " + json;
  const std::string absent = compiledText(holding(pattern, layerType, {}));
  const std::string stated = compiledText(holding(pattern, layerType, {{key, json}}));
  ASSERT_EQ(absent.rfind("error: ", 0), std::string::npos) << context << ": " << absent;
  EXPECT_EQ(firstDifference(stated, absent), "") << context;
  if (const std::optional<std::string> other = otherValue(json, row)) {
    const std::string changed = compiledText(holding(pattern, layerType, {{key, *other}}));
    EXPECT_EQ(changed.rfind("error: ", 0), std::string::npos) << context << ": " << changed;
    EXPECT_NE(changed, absent) << context << ": " << *other << " changes nothing";
  }
}

TEST_F(TemplateReference, StatedRequestDefaultsAreWhatTheCompilerGives) {
  std::size_t checked = 0;
  for (const KeyTable& table : reference().tables) {
    for (const KeyRow& row : table.rows) {
      const std::optional<std::string> json = jsonCell(row.requestDefault);
      if (!json) continue;
      for (const std::string& pattern : table.objects) {
        checkRequestDefault(pattern, table.layerType, row.key, *json, row);
        ++checked;
      }
    }
  }
  const TableIndex index = indexOf(reference());
  for (const PlaceRow& place : reference().places) {
    const std::optional<std::string> json = jsonCell(place.requestDefault);
    ASSERT_TRUE(json) << place.key << ": a place row states its request default";
    for (const std::string& object : place.objects) {
      const auto [pattern, key] = splitNested(object, place.key);
      ASSERT_TRUE(index.count(pattern) && index.at(pattern).count(key)) << object;
      checkRequestDefault(pattern, "", key, *json, *index.at(pattern).at(key).second);
      ++checked;
    }
  }
  EXPECT_GE(checked, 350u);
}

// The spellings of the compile-time enumerations: every listed value compiles, each in upper case
// with '-', '_' and spaces put in where the rule is the loose one, to the same record, and a word
// that is not listed is refused.
TEST_F(TemplateReference, LooseEnumerationSpellingsCompileAlike) {
  std::size_t checked = 0;
  for (const KeyTable& table : reference().tables) {
    for (const KeyRow& row : table.rows) {
      if (row.values.rfind("loose:", 0) != 0) continue;
      const std::string pattern = table.objects.front();
      for (const std::string& span : codeSpans(row.values)) {
        Document item;
        item.Parse(span.c_str());
        if (item.HasParseError() || !item.IsString()) continue;
        std::string word(item.GetString());
        std::string variant = " ";
        for (std::size_t i = 0; i < word.size(); ++i) {
          variant += static_cast<char>(std::toupper(static_cast<unsigned char>(word[i])));
          if (i % 3 == 1) variant += "-_ ";
        }
        const std::string plain = compiledText(holding(pattern, table.layerType, {{row.key, span}}));
        const std::string loose = compiledText(
            holding(pattern, table.layerType, {{row.key, "\"" + variant + "\""}}));
        EXPECT_EQ(plain.rfind("error: ", 0), std::string::npos) << row.key << " " << span;
        EXPECT_EQ(firstDifference(loose, plain), "") << row.key << " " << variant;
        ++checked;
      }
      const std::string unlisted = compiledText(
          holding(pattern, table.layerType, {{row.key, R"("sideways")"}}));
      EXPECT_EQ(unlisted.rfind("error: ", 0), 0u) << row.key;
    }
  }
  EXPECT_GE(checked, 30u);
}

}  // namespace
}  // namespace quorvane::testing
