#include "resolve/binding.h"

#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "column_views.h"
#include "compile_cases.h"
#include "test_support.h"

namespace quorvane {
namespace {

using testing::compileText;

// Columns attached the way the plot attaches them, with the storage kept alive beside the
// registry so that the views stay valid for the whole test.
struct Attached {
  ColumnRegistry registry;
  std::deque<std::vector<double>> numbers;
  std::deque<std::vector<std::string>> strings;
  static inline const bool flags[3] = {true, false, true};
  static inline const double oneValue = 1.0;

  const DataView& number(const char* dataset, const char* field, std::vector<double> values) {
    const std::vector<double>& stored = numbers.emplace_back(std::move(values));
    return registry[ColumnKey{dataset, field}] = testing::columnView(stored, DataCategory::Number);
  }
  const DataView& text(const char* dataset, const char* field, std::vector<std::string> values) {
    const std::vector<std::string>& stored = strings.emplace_back(std::move(values));
    return registry[ColumnKey{dataset, field}] = testing::columnView(stored, DataCategory::String);
  }
  const DataView& put(const char* dataset, const char* field, DataView view) {
    return registry[ColumnKey{dataset, field}] = view;
  }
};

// A view of `count` elements over a single value. Binding never reads elements, so a large
// count costs nothing and shows that no work per row is done.
DataView pretend(std::uint64_t count, DataCategory category) {
  return DataView{&Attached::oneValue, count, 8, &typeid(double), category};
}

// One registry for the tables below; each case selects its columns by naming datasets.
//   d:      x, y, z numbers and s, c strings, 3 rows (its schema below also declares w, unattached)
//   nulls:  v, a null buffer of 5 elements
//   fresh:  v, an entry inserted and never assigned (category unset, no rows)
//   odd:    v, category 7
//   flags:  v, booleans
//   uneven: a with 10 rows, b with 12
//   huge:   v and w with 2^32 rows, w a string column
//   max:    v with 4294967295 rows
//   empty:  v, a number column without rows
//   e:      x, y numbers, 2 rows
Attached& shared() {
  static Attached* attached = [] {
    auto* a = new Attached;
    a->number("d", "x", {1, 2, 3});
    a->number("d", "y", {4, 5, 6});
    a->number("d", "z", {7, 8, 9});
    a->text("d", "s", {"p", "q", "r"});
    a->text("d", "c", {"u", "v", "w"});
    a->put("nulls", "v", DataView{nullptr, 5, 8, &typeid(double), DataCategory::Number});
    a->registry[ColumnKey{"fresh", "v"}];
    a->put("odd", "v", pretend(3, static_cast<DataCategory>(7)));
    a->put("flags", "v", testing::columnView(Attached::flags, DataCategory::Boolean));
    a->number("uneven", "a", std::vector<double>(10, 0.5));
    a->number("uneven", "b", std::vector<double>(12, 0.5));
    a->put("huge", "v", pretend(std::uint64_t{1} << 32, DataCategory::Number));
    a->put("huge", "w", pretend(std::uint64_t{1} << 32, DataCategory::String));
    a->put("max", "v", pretend(0xFFFFFFFFull, DataCategory::Number));
    a->number("empty", "v", {});
    a->number("e", "x", {1, 2});
    a->number("e", "y", {3, 4});
    return a;
  }();
  return *attached;
}

const std::string kD =
    R"({"name":"d","schema":{"x":"number","y":"number","z":"number","s":"string","c":"string",)"
    R"("w":"number"}})";
const std::string kE = R"({"name":"e","schema":{"x":"number","y":"number"}})";

// A template with these datasets and one panel holding these layers.
std::string onePanel(const std::string& datasets, const std::string& layers) {
  return R"({"datasets":[)" + datasets + R"(],"panels":[{"layers":[)" + layers + "]}]}";
}

BoundIR bindText(const std::string& templateText,
                 const ColumnRegistry& registry = shared().registry) {
  return buildBoundIR(compileText(templateText), registry);
}

// The bound layers as "panel.layer" in BoundIR order.
std::string order(const BoundIR& ir) {
  std::string out;
  for (const BoundLayer& layer : ir.layers) {
    if (!out.empty()) out += " ";
    out += std::to_string(layer.panelIndex) + "." + std::to_string(layer.layerIndex);
  }
  return out;
}

void expectSameView(const DataView& bound, const DataView& attached, const char* what) {
  EXPECT_EQ(bound.data, attached.data) << what;
  EXPECT_EQ(bound.count, attached.count) << what;
  EXPECT_EQ(bound.elementSize, attached.elementSize) << what;
  EXPECT_EQ(bound.elementType, attached.elementType) << what;
  EXPECT_EQ(bound.category, attached.category) << what;
}

TEST(BuildBoundIR, CopiesTheViewsThatEachMappingNames) {
  Attached a;
  const DataView& x = a.number("d", "x", {1, 2, 3, 4});
  const DataView& y = a.number("d", "y", {5, 6, 7, 8});
  const DataView& c = a.text("d", "c", {"a", "b", "a", "b"});
  const DataView& s = a.number("d", "s", {1, 1, 2, 2});
  const DataView& l = a.text("d", "l", {"k", "k", "m", "m"});
  const DataView& h = a.number("d", "h", {0, 0, 1, 1});
  a.number("d", "undeclared", {1, 2, 3, 4});
  a.number("other", "x", {1});
  const BoundIR ir = bindText(
      R"({"datasets":[{"name":"d","schema":{"x":"number","y":"number","c":"text","s":"int",
            "l":"string","h":"double"}}],
          "panels":[{"layers":[
            {"dataset":"d","zIndex":7,"opacity":1.5,"axisData":{"x":"secondary","y":"null"},
             "mapping":{"x":{"field":"x"},"y":{"field":"y"},"color":{"field":"c"},
                        "size":{"field":"s"},"label":{"field":"l"}}},
            {"type":"histogram","dataset":"d","zIndex":-3,"opacity":-0.5,
             "axisData":{"y":"secondary"},
             "mapping":{"data":{"field":"h","axis":"y"},"color":{"field":"c"}}}]}]})",
      a.registry);

  ASSERT_EQ(ir.datasets.size(), 1u);
  const BoundDataset& d = ir.datasets[0];
  EXPECT_EQ(d.rowCount, 4u);
  ASSERT_EQ(d.columns.size(), 6u);  // neither d.undeclared nor other.x

  ASSERT_EQ(order(ir), "0.1 0.0");
  const BoundLayer& histogramLayer = ir.layers[0];
  EXPECT_EQ(histogramLayer.zIndex, -3);
  EXPECT_EQ(histogramLayer.opacity, -0.5f);
  EXPECT_EQ(histogramLayer.xRole, AxisRole::Primary);
  EXPECT_EQ(histogramLayer.yRole, AxisRole::Secondary);
  ASSERT_EQ(histogramLayer.binding.index(), 1u);
  const auto& histogram = std::get<HistogramBinding>(histogramLayer.binding);
  EXPECT_EQ(histogram.dataset, 0u);
  EXPECT_EQ(histogram.dataAxis, HistogramAxis::Y);
  ASSERT_LT(histogram.data, 6u);
  ASSERT_TRUE(histogram.color.has_value());
  ASSERT_LT(*histogram.color, 6u);
  expectSameView(d.columns[histogram.data], h, "histogram data");
  expectSameView(d.columns[*histogram.color], c, "histogram color");

  const BoundLayer& scatterLayer = ir.layers[1];
  EXPECT_EQ(scatterLayer.zIndex, 7);
  EXPECT_EQ(scatterLayer.opacity, 1.5f);  // not clamped
  EXPECT_EQ(scatterLayer.xRole, AxisRole::Secondary);
  EXPECT_EQ(scatterLayer.yRole, AxisRole::Null);
  ASSERT_EQ(scatterLayer.binding.index(), 0u);
  const auto& scatter = std::get<ScatterBinding>(scatterLayer.binding);
  EXPECT_EQ(scatter.dataset, 0u);
  ASSERT_TRUE(scatter.color && scatter.size && scatter.label);
  const std::uint32_t indices[] = {scatter.x, scatter.y, *scatter.color, *scatter.size,
                                   *scatter.label, histogram.data};
  const DataView* views[] = {&x, &y, &c, &s, &l, &h};
  const char* names[] = {"x", "y", "color", "size", "label", "data"};
  std::vector<bool> seen(6, false);
  for (int i = 0; i < 6; ++i) {
    ASSERT_LT(indices[i], 6u) << names[i];
    EXPECT_FALSE(seen[indices[i]]) << names[i] << " shares a column";
    seen[indices[i]] = true;
    expectSameView(d.columns[indices[i]], *views[i], names[i]);
  }
  EXPECT_EQ(*histogram.color, *scatter.color);  // one field, one column
}

TEST(BuildBoundIR, OneBoundDatasetPerDatasetAtTheSameIndex) {
  const BoundIR ir = bindText(
      R"({"datasets":[{"name":"none","schema":{"x":"number","y":"number"}},
                      {"name":"empty","schema":{"v":"number"}},
                      {"name":"max","schema":{"v":"number"}},
                      {"name":"unused","schema":{}},)" +
      kE + R"(],
          "panels":[{"layers":[{"dataset":"e",
            "mapping":{"x":{"field":"y"},"y":{"field":"x"}}}]}]})");
  ASSERT_EQ(ir.datasets.size(), 5u);
  EXPECT_EQ(ir.datasets[0].rowCount, 0u);  // schema fields with no column attached
  EXPECT_TRUE(ir.datasets[0].columns.empty());
  EXPECT_EQ(ir.datasets[1].rowCount, 0u);  // a column without rows is bound all the same
  ASSERT_EQ(ir.datasets[1].columns.size(), 1u);
  expectSameView(ir.datasets[1].columns[0], shared().registry.at({"empty", "v"}), "empty.v");
  EXPECT_EQ(ir.datasets[2].rowCount, 4294967295u);  // the largest row count that fits
  EXPECT_TRUE(ir.datasets[3].columns.empty());
  EXPECT_EQ(ir.datasets[4].rowCount, 2u);

  ASSERT_EQ(ir.layers.size(), 1u);
  const auto& scatter = std::get<ScatterBinding>(ir.layers[0].binding);
  EXPECT_EQ(scatter.dataset, 4u);
  const BoundDataset& e = ir.datasets[4];
  expectSameView(e.columns.at(scatter.x), shared().registry.at({"e", "y"}), "x on e.y");
  expectSameView(e.columns.at(scatter.y), shared().registry.at({"e", "x"}), "y on e.x");
  EXPECT_FALSE(scatter.color || scatter.size || scatter.label);
}

TEST(BuildBoundIR, NoDatasetsAndNoLayers) {
  const BoundIR ir = bindText("{}");
  EXPECT_TRUE(ir.datasets.empty());
  EXPECT_TRUE(ir.layers.empty());
}

TEST(BuildBoundIR, OptionalMappingsOnUnattachedFieldsAreAbsent) {
  const BoundIR ir = bindText(onePanel(
      kD, R"({"dataset":"d","mapping":{"x":{"field":"x"},"y":{"field":"y"},
               "color":{"field":"w"},"size":{"field":""},"label":{"field":"s"}}},
             {"type":"histogram","dataset":"d","mapping":{"data":{"field":"z"},
               "color":{"field":"w"}}})"));
  ASSERT_EQ(order(ir), "0.0 0.1");
  const auto& scatter = std::get<ScatterBinding>(ir.layers[0].binding);
  EXPECT_FALSE(scatter.color.has_value());
  EXPECT_FALSE(scatter.size.has_value());
  ASSERT_TRUE(scatter.label.has_value());
  expectSameView(ir.datasets[0].columns.at(*scatter.label), shared().registry.at({"d", "s"}),
                 "label");
  const auto& histogram = std::get<HistogramBinding>(ir.layers[1].binding);
  EXPECT_FALSE(histogram.color.has_value());
  EXPECT_EQ(histogram.dataAxis, HistogramAxis::X);
  expectSameView(ir.datasets[0].columns.at(histogram.data), shared().registry.at({"d", "z"}),
                 "data");
}

TEST(BuildBoundIR, LayersWithoutDataAreDroppedSilently) {
  const std::string xy = R"("mapping":{"x":{"field":"x"},"y":{"field":"y"}})";
  struct Case {
    std::string templateText;
    const char* bound;
  };
  const std::vector<Case> cases = {
      // The implicit layer of a panel without layers has no dataset.
      {R"({"panels":[{}]})", ""},
      {onePanel(kD, R"({"dataset":"","mapping":{"x":{"field":"nope"}}})"), ""},
      {onePanel(kD, R"({"visible":false,"dataset":"missing"},{"visible":false,"dataset":"d",
                       "mapping":{"x":{"field":"nope"}}})"),
       ""},
      // An invisible panel is never examined; the panel after it is.
      {R"({"datasets":[)" + kD + R"(],"panels":[
         {"visible":false,"layers":[{"dataset":"missing"},{"dataset":"d",
           "mapping":{"x":{"field":"nope"}}}]},
         {"layers":[{"dataset":"d",)" + xy + "}]}]}",
       "1.0"},
      // Datasets without rows: nothing about their layers is examined.
      {onePanel(R"({"name":"none","schema":{"x":"number"}})",
                R"({"dataset":"none","mapping":{"x":{"field":"nope"}}})"),
       ""},
      {onePanel(R"({"name":"empty","schema":{"v":"number"}})",
                R"({"dataset":"empty","type":"histogram","mapping":{"data":{"field":"nope"}}})"),
       ""},
      // A required field that is declared but not attached stops the layer before the next one.
      {onePanel(kD, R"({"dataset":"d","mapping":{"x":{"field":"w"},"y":{"field":"nope"}}})"), ""},
      {onePanel(kD, R"({"dataset":"d","mapping":{"x":{"field":"x"},"y":{"field":"w"},
                       "color":{"field":"nope"}}})"),
       ""},
      {onePanel(kD, R"({"dataset":"d","mapping":{"y":{"field":"nope"}}})"), ""},
      {onePanel(kD, R"({"dataset":"d","mapping":{"x":{"field":"x"}}})"), ""},
      {onePanel(kD, R"({"dataset":"d","type":"histogram","mapping":{"data":{"field":"w"},
                       "color":{"field":"nope"}}})"),
       ""},
      {onePanel(kD, R"({"dataset":"d","type":"histogram","mapping":{"color":{"field":"c"}}})"),
       ""},
      // Dropped layers leave the others in place.
      {onePanel(kD, R"({"dataset":"d",)" + xy + R"(},{"dataset":"d"},{"dataset":"d",)" + xy +
                        "}"),
       "0.0 0.2"},
  };
  for (const Case& c : cases) {
    BoundIR ir;
    ASSERT_NO_THROW(ir = bindText(c.templateText)) << c.templateText;
    EXPECT_EQ(order(ir), c.bound) << c.templateText;
  }
}

TEST(BuildBoundIR, PaintOrderIsZIndexThenTemplateOrderWithinEachPanel) {
  const auto layer = [](int z) {
    return R"({"dataset":"e","zIndex":)" + std::to_string(z) +
           R"(,"mapping":{"x":{"field":"x"},"y":{"field":"y"}}})";
  };
  const auto panel = [](const std::string& layers, bool visible = true) {
    return std::string(R"({"visible":)") + (visible ? "true" : "false") + R"(,"layers":[)" +
           layers + "]}";
  };
  struct Case {
    std::string panels;
    const char* bound;
  };
  const std::vector<Case> cases = {
      {panel(layer(2) + "," + layer(0) + "," + layer(2) + "," + layer(1)), "0.1 0.3 0.0 0.2"},
      {panel(layer(-2147483647 - 1) + "," + layer(2147483647) + "," + layer(-1) + "," + layer(0)),
       "0.0 0.2 0.3 0.1"},
      // A dropped layer between two of equal zIndex does not disturb their order.
      {panel(layer(1) + R"(,{"dataset":"e","zIndex":0},)" + layer(1) + "," + layer(0)),
       "0.3 0.0 0.2"},
      // Panels stay in panel order whatever their layers' zIndex; a visible panel beyond the
      // 1 x 1 grid is bound too, an invisible one is skipped.
      {panel(layer(5) + "," + layer(-1)) + "," + panel(layer(9), false) + "," +
           panel(layer(-100) + "," + layer(-100) + "," + layer(-200)),
       "0.1 0.0 2.2 2.0 2.1"},
  };
  for (const Case& c : cases) {
    const std::string text = R"({"datasets":[)" + kE + R"(],"panels":[)" + c.panels + "]}";
    EXPECT_EQ(order(bindText(text)), c.bound) << text;
  }

  // Enough layers that an unstable sort would reorder ties: zIndex cycles 2, 0, 1, so the
  // bound order is every index with zIndex 0, then 1, then 2, each group ascending.
  std::string layers;
  std::string expected[3];
  for (int j = 0; j < 48; ++j) {
    const int z = (j + 2) % 3;
    if (j > 0) layers += ",";
    layers += layer(z);
    if (!expected[z].empty()) expected[z] += " ";
    expected[z] += "0." + std::to_string(j);
  }
  const std::string text = R"({"datasets":[)" + kE + R"(],"panels":[)" + panel(layers) + "]}";
  EXPECT_EQ(order(bindText(text)), expected[0] + " " + expected[1] + " " + expected[2]);
}

TEST(BuildBoundIR, FaultsInCheckOrder) {
  const std::string xy = R"("x":{"field":"x"},"y":{"field":"y"})";
  const std::string notDeclared = "buildBoundIR: field 'nope' at 'panels[0].layers[0].mapping.";
  struct Case {
    std::string templateText;
    std::string message;
  };
  const std::vector<Case> cases = {
      // Columns against the schema; a null buffer is reported before its category.
      {onePanel(R"({"name":"nulls","schema":{"v":"number"}})", ""),
       "buildBoundIR: data buffer for 'nulls.v' is null but count is non-zero"},
      {onePanel(R"({"name":"nulls","schema":{"v":"string"}})", ""),
       "buildBoundIR: data buffer for 'nulls.v' is null but count is non-zero"},
      {onePanel(R"({"name":"d","schema":{"s":"number"}})", ""),
       "buildBoundIR: type mismatch for 'd.s' (schema='number', provided='string')"},
      {onePanel(R"({"name":"d","schema":{"x":"text"}})", ""),
       "buildBoundIR: type mismatch for 'd.x' (schema='string', provided='number')"},
      {onePanel(R"({"name":"d","schema":{"x":"bool"}})", ""),
       "buildBoundIR: type mismatch for 'd.x' (schema='boolean', provided='number')"},
      {onePanel(R"({"name":"flags","schema":{"v":"number"}})", ""),
       "buildBoundIR: type mismatch for 'flags.v' (schema='number', provided='boolean')"},
      {onePanel(R"({"name":"fresh","schema":{"v":"number"}})", ""),
       "buildBoundIR: type mismatch for 'fresh.v' (schema='number', provided='unknown')"},
      {onePanel(R"({"name":"odd","schema":{"v":"number"}})", ""),
       "buildBoundIR: type mismatch for 'odd.v' (schema='number', provided='unknown')"},
      {onePanel(R"({"name":"uneven","schema":{"a":"number","b":"number"}})", ""),
       "buildBoundIR: inconsistent vector lengths in dataset 'uneven'"},
      {onePanel(R"({"name":"huge","schema":{"v":"number"}})", ""),
       "buildBoundIR: dataset 'huge' row count exceeds uint32"},
      // Every field is checked before the row-count limit.
      {onePanel(R"({"name":"huge","schema":{"v":"number","w":"number"}})", ""),
       "buildBoundIR: type mismatch for 'huge.w' (schema='number', provided='string')"},
      // Datasets one after the other, all before the layers.
      {onePanel(R"({"name":"uneven","schema":{"a":"number","b":"number"}},)"
                R"({"name":"d","schema":{"s":"number"}})",
                ""),
       "buildBoundIR: inconsistent vector lengths in dataset 'uneven'"},
      {onePanel(R"({"name":"d","schema":{"s":"number"}},)"
                R"({"name":"uneven","schema":{"a":"number","b":"number"}})",
                ""),
       "buildBoundIR: type mismatch for 'd.s' (schema='number', provided='string')"},
      {onePanel(R"({"name":"d","schema":{"s":"number"}})", R"({"dataset":"missing"})"),
       "buildBoundIR: type mismatch for 'd.s' (schema='number', provided='string')"},
      // Layers: the dataset first, then the fields in mapping order.
      {R"({"datasets":[)" + kD + R"(],"panels":[{"layers":[{"dataset":"d","mapping":{)" + xy +
           R"(}}]},{"layers":[{},{"visible":false,"dataset":"gone"},{"dataset":"missing"}]}]})",
       "buildBoundIR: unknown dataset 'missing' used at panels[1].layers[2]"},
      {onePanel(kD, R"({"dataset":"d","mapping":{"x":{"field":"nope"}}})"),
       notDeclared + "x.field' is not declared in dataset schema 'd'"},
      {onePanel(kD, R"({"dataset":"d","mapping":{"x":{"field":"nope"},"y":{"field":"other"}}})"),
       notDeclared + "x.field' is not declared in dataset schema 'd'"},
      {onePanel(kD, R"({"dataset":"d","mapping":{"x":{"field":"x"},"y":{"field":"nope"}}})"),
       notDeclared + "y.field' is not declared in dataset schema 'd'"},
      {onePanel(kD, R"({"dataset":"d","mapping":{)" + xy +
                        R"(,"color":{"field":"nope"},"label":{"field":"other"}}})"),
       notDeclared + "color.field' is not declared in dataset schema 'd'"},
      {onePanel(kD, R"({"dataset":"d","mapping":{)" + xy +
                        R"(,"color":{"field":"w"},"size":{"field":"nope"}}})"),
       notDeclared + "size.field' is not declared in dataset schema 'd'"},
      {onePanel(kD, R"({"dataset":"d","mapping":{)" + xy +
                        R"(,"size":{"field":"z"},"label":{"field":"nope"}}})"),
       notDeclared + "label.field' is not declared in dataset schema 'd'"},
      {onePanel(kD, R"({"dataset":"d","type":"histogram","mapping":{"data":{"field":"nope"}}})"),
       notDeclared + "data.field' is not declared in dataset schema 'd'"},
      {onePanel(kD, R"({"dataset":"d","type":"histogram","mapping":{"data":{"field":"z"},
                       "color":{"field":"nope"}}})"),
       notDeclared + "color.field' is not declared in dataset schema 'd'"},
      // A field name is matched exactly, and against the layer's own dataset.
      {onePanel(kD + "," + kE, R"({"dataset":"e","mapping":{"x":{"field":"X"}}})"),
       "buildBoundIR: field 'X' at 'panels[0].layers[0].mapping.x.field' is not declared in "
       "dataset schema 'e'"},
      {onePanel(kD + "," + kE,
                R"({"dataset":"e","mapping":{"x":{"field":"x"},"y":{"field":"z"}}})"),
       "buildBoundIR: field 'z' at 'panels[0].layers[0].mapping.y.field' is not declared in "
       "dataset schema 'e'"},
      // Layers are checked in template order, before they are sorted by zIndex.
      {onePanel(kD, R"({"dataset":"d","zIndex":5,"mapping":{"x":{"field":"first"}}},
                       {"dataset":"d","zIndex":-5,"mapping":{"x":{"field":"second"}}})"),
       "buildBoundIR: field 'first' at 'panels[0].layers[0].mapping.x.field' is not declared in "
       "dataset schema 'd'"},
  };
  for (const Case& c : cases) {
    const PlotSpec plot = compileText(c.templateText);
    SCOPED_TRACE(c.templateText);
    EXPECT_THROW_MSG(buildBoundIR(plot, shared().registry), std::runtime_error, c.message);
  }
}

// Faults that a compiled template never has, reached by editing the compiled PlotSpec the way any
// other producer of a PlotSpec might hand it over.
TEST(BuildBoundIR, FaultsOfAHandMadeSpec) {
  struct Case {
    const char* what;
    std::function<void(PlotSpec&)> edit;
    std::string message;
  };
  const auto rename = [](std::size_t i, const char* name) {
    return [i, name](PlotSpec& plot) { plot.datasets[i].name = name; };
  };
  const auto retype = [](std::size_t layer, const char* type) {
    return [layer, type](PlotSpec& plot) { plot.panels[0].layers[layer].type = type; };
  };
  const std::vector<Case> cases = {
      {"unedited", [](PlotSpec&) {},
       "buildBoundIR: field 'nope' at 'panels[0].layers[2].mapping.x.field' is not declared in "
       "dataset schema 'e'"},
      {"empty name", rename(1, ""), "buildBoundIR: datasets[1].name must not be empty"},
      {"repeated name", rename(2, "e"), "buildBoundIR: duplicate dataset name 'e'"},
      {"name before fields", rename(2, "d"), "buildBoundIR: duplicate dataset name 'd'"},
      {"earlier fields before a later name",
       [](PlotSpec& plot) {
         plot.datasets[0].schema["s"] = DataCategory::Number;
         plot.datasets[2].name = "";
       },
       "buildBoundIR: type mismatch for 'd.s' (schema='number', provided='string')"},
      {"schema kind out of range",
       [](PlotSpec& plot) { plot.datasets[1].schema["x"] = static_cast<DataCategory>(9); },
       "buildBoundIR: type mismatch for 'e.x' (schema='unknown', provided='number')"},
      {"type", retype(1, "Scatter"),
       "buildBoundIR: unsupported layer type 'Scatter' at 'panels[0].layers[1].type'"},
      {"type before fields", retype(2, "bars"),
       "buildBoundIR: unsupported layer type 'bars' at 'panels[0].layers[2].type'"},
      {"dataset before type",
       [](PlotSpec& plot) {
         plot.panels[0].layers[1].type = "bars";
         plot.panels[0].layers[1].dataset = "missing";
       },
       "buildBoundIR: unknown dataset 'missing' used at panels[0].layers[1]"},
  };
  // Dataset 2 is named "f" and declares d's string column s as a number: renaming it to "d"
  // gives both a repeated name and a type mismatch. Layer 2 names an undeclared field.
  const std::string text =
      R"({"datasets":[{"name":"d","schema":{"x":"number"}},)" + kE +
      R"(,{"name":"f","schema":{"s":"number"}}],
          "panels":[{"layers":[{"dataset":"e","mapping":{"x":{"field":"x"},"y":{"field":"y"}}},
            {"dataset":"e","mapping":{"x":{"field":"x"},"y":{"field":"y"}}},
            {"dataset":"e","mapping":{"x":{"field":"nope"}}}]}]})";
  for (const Case& c : cases) {
    PlotSpec plot = compileText(text);
    c.edit(plot);
    SCOPED_TRACE(c.what);
    EXPECT_THROW_MSG(buildBoundIR(plot, shared().registry), std::runtime_error, c.message);
  }
}

// The layer type is looked at only once its dataset has rows.
TEST(BuildBoundIR, TypeOfALayerWithoutRowsIsNotChecked) {
  PlotSpec plot = compileText(onePanel(R"({"name":"none","schema":{"x":"number"}},)" + kE,
                                       R"({"dataset":"none"},{"dataset":"e"})"));
  plot.panels[0].layers[0].type = "bars";
  plot.panels[0].layers[1].type = "histogram";  // its data field is empty
  BoundIR ir;
  ASSERT_NO_THROW(ir = buildBoundIR(plot, shared().registry));
  EXPECT_EQ(order(ir), "");
}

TEST(LookupBoundField, FourOutcomes) {
  const DatasetSpec dataset{"d", {{"a", DataCategory::Number}, {"b", DataCategory::String}}};
  const BoundFieldMap fields{{"b", 4}};
  EXPECT_EQ(lookupBoundField(dataset, fields, "", "p.x.field"), std::nullopt);
  EXPECT_EQ(lookupBoundField(dataset, fields, "a", "p.x.field"), std::nullopt);
  EXPECT_EQ(lookupBoundField(dataset, fields, "b", "p.x.field"), std::optional<std::uint32_t>(4));
  EXPECT_THROW_MSG(lookupBoundField(dataset, fields, "B", "p.x.field"), std::runtime_error,
                   "buildBoundIR: field 'B' at 'p.x.field' is not declared in dataset schema 'd'");
  // A bound column that the schema does not declare is still refused.
  EXPECT_THROW_MSG(lookupBoundField(dataset, BoundFieldMap{{"c", 0}}, "c", "q"),
                   std::runtime_error,
                   "buildBoundIR: field 'c' at 'q' is not declared in dataset schema 'd'");
}

}  // namespace
}  // namespace quorvane
