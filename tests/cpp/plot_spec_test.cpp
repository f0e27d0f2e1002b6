/*
 * Tests that compileTemplateToSpec turns a JSON template into a PlotSpec. They cover the defaults
 * for absent keys and how panels, layout, datasets and schema type names are read. They also check
 * that the input document is unchanged and that each bad template raises the expected fault kind
 * and exact message. Failing templates go through expectCompileFailure with a FailureCase. The
 * cases with several faults fix the order in which root keys are checked, whatever their order in
 * the text: version, figure, layout, datasets, then panels.
 */
#include "template/plot_spec.h"

#include <map>
#include <string>
#include <vector>

#include "compile_cases.h"
#include "template/spec_compiler.h"
#include "test_support.h"

namespace quorvane {
namespace {

using testing::compileText;
using testing::expectCompileFailure;
using testing::FailureCase;
using testing::Fault;
using testing::parseJson;

// The schema in a fixed order, so that a comparison does not depend on the map's own order.
std::map<std::string, DataCategory> sorted(const DatasetSpec& dataset) {
  return {dataset.schema.begin(), dataset.schema.end()};
}

TEST(CompileTemplateToSpec, EmptyObjectGivesEveryDefault) {
  const PlotSpec plot = compileText("{}");
  EXPECT_EQ(plot.version, "2.0");
  EXPECT_TRUE(plot.figure.legends.empty());
  EXPECT_EQ(plot.figure.width, 1200u);
  EXPECT_TRUE(plot.datasets.empty());
  EXPECT_EQ(plot.layout.rows, 1u);
  EXPECT_EQ(plot.layout.cols, 1u);
  EXPECT_EQ(plot.layout.gap, 16.0f);
  // ASSERT rather than EXPECT, so panels[0] below is never read from an empty vector.
  ASSERT_EQ(plot.panels.size(), 1u);
  EXPECT_EQ(plot.panels[0].id, "panel_1");
  EXPECT_TRUE(plot.panels[0].layers.empty());
}

// Absent and empty `panels` give the default panel without layers; an element gets a layer.
TEST(CompileTemplateToSpec, PanelListIsNeverEmpty) {
  struct Case {
    const char* text;
    std::size_t panels;
    std::size_t layersOfFirst;
  };
  // An absent or empty `layers` also yields one default layer, as the third and fourth rows show.
  // The last row gives two panels, and only the first panel's two layers are counted.
  const Case cases[] = {
      {"{}", 1, 0},
      {R"({"panels":[]})", 1, 0},
      {R"({"panels":[{}]})", 1, 1},
      {R"({"panels":[{"layers":[]}]})", 1, 1},
      {R"({"panels":[{"layers":[{},{}]},{}]})", 2, 2},
  };
  for (const Case& c : cases) {
    const PlotSpec plot = compileText(c.text);
    // Streaming the text names the failing case. ASSERT stops the loop before panels[0] is read
    // when the count is wrong.
    ASSERT_EQ(plot.panels.size(), c.panels) << c.text;
    EXPECT_EQ(plot.panels[0].layers.size(), c.layersOfFirst) << c.text;
  }
}

TEST(CompileTemplateToSpec, LayoutKeys) {
  // Zero rows and a negative gap are accepted. Only integer fields are checked for sign
  // ('layout.cols' at -1 fails further down), and gap has no such check.
  const PlotSpec plot = compileText(R"({"layout":{"rows":0,"cols":3,"gap":-2.5}})");
  EXPECT_EQ(plot.layout.rows, 0u);
  EXPECT_EQ(plot.layout.cols, 3u);
  EXPECT_EQ(plot.layout.gap, -2.5f);
}

TEST(CompileTemplateToSpec, FontsAreNotExamined) {
  // Unknown root keys are skipped without checking their type. The `panels` nested inside `extra`
  // is not read as the root's, so the default single panel remains.
  const PlotSpec plot = compileText(R"({"fonts":7,"extra":{"panels":1}})");
  EXPECT_EQ(plot.panels.size(), 1u);
}

TEST(CompileTemplateToSpec, ReadsTheDocumentWithoutChangingIt) {
  const char* text = R"({"figure":{},"panels":[{"layers":[]}],"datasets":[{"name":"a","schema":{}}]})";
  const rapidjson::Document document = parseJson(text);
  // The result is discarded; only the document's state afterwards matters.
  compileTemplateToSpec(document);
  // The document is compared as serialized text against a fresh parse of the same string, so both
  // member order and values must survive compilation.
  EXPECT_EQ(testing::toJson(document), testing::toJson(parseJson(text)));
}

TEST(CompileTemplateToSpec, DatasetsAndSchemaTypes) {
  // Type names are matched after trimming surrounding whitespace and without regard to case, with
  // several synonyms per category. Dataset names are case-sensitive, so "a" and "A" are not
  // duplicates. A dataset's keys other than name and schema are ignored.
  const PlotSpec plot = compileText(R"({"datasets":[
    {"name": "a", "schema": {}},
    {"name": "A", "schema": {"n": " Number ", "i": "INT", "f": "float", "d": "double",
      "num": "numeric", "int": "integer", "t": "Text", "s": "string", "b": "bool",
      "bb": "\tBoolean\n"}},
    {"name": "r", "schema": {"x": "number", "x": "string"}, "ignored": 1}
  ]})");
  ASSERT_EQ(plot.datasets.size(), 3u);
  EXPECT_EQ(plot.datasets[0].name, "a");
  EXPECT_TRUE(plot.datasets[0].schema.empty());
  EXPECT_EQ(plot.datasets[1].name, "A");
  const std::map<std::string, DataCategory> expected{
      {"n", DataCategory::Number},   {"i", DataCategory::Number},   {"f", DataCategory::Number},
      {"d", DataCategory::Number},   {"num", DataCategory::Number}, {"int", DataCategory::Number},
      {"t", DataCategory::String},   {"s", DataCategory::String},   {"b", DataCategory::Boolean},
      {"bb", DataCategory::Boolean},
  };
  // Compared through sorted, so the schema container's own iteration order cannot make equal
  // contents differ.
  EXPECT_EQ(sorted(plot.datasets[1]), expected);
  // The last occurrence of a repeated field sets its kind.
  EXPECT_EQ(sorted(plot.datasets[2]), (std::map<std::string, DataCategory>{{"x", DataCategory::String}}));
}

TEST(CompileTemplateToSpec, VersionIsCheckedByteForByte) {
  // Only the exact string "2.0" passes; the failures below show that no trimming or numeric
  // comparison is done.
  EXPECT_EQ(compileText(R"({"version":"2.0"})").version, "2.0");
  const FailureCase cases[] = {
      {R"({"version":"2.00"})", Fault::Runtime, "compileTemplateToSpec: unsupported version '2.00'"},
      {R"({"version":" 2.0"})", Fault::Runtime, "compileTemplateToSpec: unsupported version ' 2.0'"},
      {R"({"version":"2"})", Fault::Runtime, "compileTemplateToSpec: unsupported version '2'"},
      {R"({"version":""})", Fault::Runtime, "compileTemplateToSpec: unsupported version ''"},
      {R"({"version":2.0})", Fault::Runtime, "compileTemplateToSpec: 'version' must be a string"},
      {R"({"version":null})", Fault::Runtime, "compileTemplateToSpec: 'version' must be a string"},
      // The first occurrence counts.
      {R"({"version":"1.0","version":"2.0"})", Fault::Runtime,
       "compileTemplateToSpec: unsupported version '1.0'"},
  };
  for (const FailureCase& c : cases) expectCompileFailure(c);
}

TEST(CompileTemplateToSpec, RootMustBeAnObject) {
  // A JSON string holding "{}" is still a string, so it fails like the array, null and number.
  for (const char* text : {"[]", "null", "\"{}\"", "1"}) {
    expectCompileFailure({text, Fault::Runtime,
                          "compileTemplateToSpec: template root must be a JSON object"});
  }
}

TEST(CompileTemplateToSpec, DatasetFaults) {
  // Per dataset, the checks run in this order. The element must be an object, then name is checked
  // for presence, string type, non-emptiness and uniqueness. Next the schema is checked for
  // presence and object type. Last comes each member: a non-empty key, a string value and a
  // supported type. An empty key leaves the path ending in '.', and an unsupported type is quoted
  // untrimmed, as ' str ' shows.
  const FailureCase cases[] = {
      {R"({"datasets":{}})", Fault::Runtime, "compileTemplateToSpec: 'datasets' must be an array"},
      {R"({"datasets":[[]]})", Fault::Runtime,
       "compileTemplateToSpec: 'datasets[0]' must be an object"},
      {R"({"datasets":[{"schema":{}}]})", Fault::Runtime,
       "compileTemplateToSpec: 'datasets[0].name' is required"},
      {R"({"datasets":[{"name":1,"schema":{}}]})", Fault::Runtime,
       "compileTemplateToSpec: 'datasets[0].name' must be a string"},
      {R"({"datasets":[{"name":"","schema":{}}]})", Fault::Runtime,
       "compileTemplateToSpec: 'datasets[0].name' must not be empty"},
      {R"({"datasets":[{"name":"a","schema":{}},{"name":"a","schema":{}}]})", Fault::Runtime,
       "compileTemplateToSpec: duplicate dataset name 'a'"},
      {R"({"datasets":[{"name":"a"}]})", Fault::Runtime,
       "compileTemplateToSpec: 'datasets[0].schema' is required"},
      {R"({"datasets":[{"name":"a","schema":[]}]})", Fault::Runtime,
       "compileTemplateToSpec: 'datasets[0].schema' must be an object"},
      {R"({"datasets":[{"name":"a","schema":{"":"number"}}]})", Fault::Runtime,
       "compileTemplateToSpec: 'datasets[0].schema.' must not be empty"},
      {R"({"datasets":[{"name":"a","schema":{"x":1}}]})", Fault::Runtime,
       "compileTemplateToSpec: 'datasets[0].schema.x' must be a string"},
      {R"({"datasets":[{"name":"a","schema":{"x":" str "}}]})", Fault::Runtime,
       "compileTemplateToSpec: unsupported dataset field type ' str ' at 'datasets[0].schema.x'"},
      {R"({"datasets":[{"name":"a","schema":{"x":""}}]})", Fault::Runtime,
       "compileTemplateToSpec: unsupported dataset field type '' at 'datasets[0].schema.x'"},
      {R"({"datasets":[{"name":"a","schema":{"x":"date"}}]})", Fault::Runtime,
       "compileTemplateToSpec: unsupported dataset field type 'date' at 'datasets[0].schema.x'"},
      // Every member of a schema is checked, a repeated one too.
      {R"({"datasets":[{"name":"a","schema":{"x":"date","x":"number"}}]})", Fault::Runtime,
       "compileTemplateToSpec: unsupported dataset field type 'date' at 'datasets[0].schema.x'"},
      {R"({"datasets":[{"name":"a","schema":{"x":"number","x":"date"}}]})", Fault::Runtime,
       "compileTemplateToSpec: unsupported dataset field type 'date' at 'datasets[0].schema.x'"},
      // Name checks come before the schema, the duplicate check among them.
      {R"({"datasets":[{"name":"a","schema":{}},{"schema":1,"name":"a"}]})", Fault::Runtime,
       "compileTemplateToSpec: duplicate dataset name 'a'"},
      // Each dataset completely before the next.
      {R"({"datasets":[{"name":"a","schema":{"x":"date"}},{"name":""}]})", Fault::Runtime,
       "compileTemplateToSpec: unsupported dataset field type 'date' at 'datasets[0].schema.x'"},
  };
  // Each case must fail with the listed fault kind and exactly the listed message.
  for (const FailureCase& c : cases) expectCompileFailure(c);
}

// Several faults in one template: the reading order of the root decides which is reported.
TEST(CompileTemplateToSpec, ReportsTheFirstFaultInReadingOrder) {
  // Each row drops the fault reported by the row above, exposing the next key in checking order.
  // Title and legend placements are rejected by their own parsers with an Argument fault rather
  // than Runtime. Within layout, rows is checked before cols and cols before gap. A bad `datasets`
  // is reported before a bad `panels`, even though panels comes first in the text.
  const FailureCase cases[] = {
      {R"({"panels":1,"datasets":1,"layout":1,"figure":{"width":-5},"version":"3"})",
       Fault::Runtime, "compileTemplateToSpec: unsupported version '3'"},
      {R"({"panels":1,"datasets":1,"layout":1,"figure":{"width":-5}})", Fault::Runtime,
       "compileTemplateToSpec: 'figure.width' must be non-negative"},
      {R"({"panels":1,"datasets":1,"layout":1,"figure":{"titlePlacement":"x"}})", Fault::Argument,
       "parseFigureTitlePlacement: unsupported figure title placement 'x'"},
      {R"({"panels":1,"datasets":[{}],"layout":{"gap":"16"}})", Fault::Runtime,
       "compileTemplateToSpec: 'layout.gap' must be a number"},
      {R"({"layout":{"gap":"x","cols":-1,"rows":2.0}})", Fault::Runtime,
       "compileTemplateToSpec: 'layout.rows' must be an integer"},
      {R"({"layout":{"gap":"x","cols":-1}})", Fault::Runtime,
       "compileTemplateToSpec: 'layout.cols' must be non-negative"},
      {R"({"panels":[1],"datasets":[{"name":"a"}]})", Fault::Runtime,
       "compileTemplateToSpec: 'datasets[0].schema' is required"},
      {R"({"panels":{},"layout":[]})", Fault::Runtime,
       "compileTemplateToSpec: 'layout' must be an object"},
      {R"({"panels":{}})", Fault::Runtime, "compileTemplateToSpec: 'panels' must be an array"},
      {R"({"figure":{"legends":[{"placement":"left"}]},"panels":[{"layers":[{"type":"line"}]}]})",
       Fault::Argument, "parseLegendPlacement: unsupported legend placement 'left'"},
  };
  for (const FailureCase& c : cases) expectCompileFailure(c);
}

}  // namespace
}  // namespace quorvane
