/*
 * Tests compileLayer, which turns one layer JSON object into a LayerSpec holding common fields
 * plus a scatter part and a histogram part, of which only the part named by 'type' is read. The
 * describe helpers flatten a spec into one string so a whole part is compared in one assertion,
 * and the kDefault strings are the renderings of an untouched part. Further tests cover the
 * spellings accepted by parseHistogramValueMode and parseAxisRole, and the Faults table fixes each
 * error message, its kind and the order in which keys are checked.
 */
#include "template/layer_spec.h"

#include <sstream>
#include <string>
#include <vector>

#include "compile_cases.h"
#include "template/plot_spec.h"
#include "template/spec_compiler.h"
#include "test_support.h"

namespace quorvane {
namespace {

using testing::expectCompileFailure;
using testing::expectFault;
using testing::FailureCase;
using testing::Fault;
using testing::parseJson;

// Writes each value followed by ';' inside brackets, so {us, eu} gives '[us;eu;]' and an empty
// vector '[]'.
template <typename T>
std::string list(const std::vector<T>& values) {
  std::ostringstream out;
  out << "[";
  for (const T& v : values) out << v << ";";
  out << "]";
  return out.str();
}

// Joins the colour mapping's type, categories, values and min/max with spaces; min and max are
// strings here, unlike the size mapping's numbers.
std::string describeColorMapping(const ColorMappingSpec& m) {
  return m.type + " " + list(m.categories) + " " + list(m.values) + " " + m.minValue + " " +
         m.maxValue;
}

// Booleans print as 0 or 1 and the axis roles as enum values; in these tests Primary prints as 1,
// Secondary as 2 and Null as 0.
std::string describeCommon(const LayerSpec& layer) {
  std::ostringstream out;
  out << layer.id << " " << layer.type << " vis" << layer.visible << " op" << layer.opacity << " z"
      << layer.zIndex << " '" << layer.dataset << "' roles" << int(layer.xRole)
      << int(layer.yRole);
  return out.str();
}

// Mapping, style, stats and config are separated by ' | ', in that order.
std::string describeScatter(const ScatterLayerSpec& s) {
  std::ostringstream out;
  const ScatterMappingSpec& m = s.mapping;
  out << "x'" << m.xField << "' y'" << m.yField << "' color'" << m.colorField << "' {"
      << describeColorMapping(m.colorMapping) << "} size'" << m.sizeField << "' {"
      << m.sizeMapping.type << " " << list(m.sizeMapping.categories) << " "
      << list(m.sizeMapping.values) << " " << m.sizeMapping.minValue << " "
      << m.sizeMapping.maxValue << "} label'" << m.labelField << "' {"
      << list(m.labelMapping.categories) << " " << list(m.labelMapping.values) << "} | "
      << s.style.markerShape << " " << s.style.fillColor << " " << s.style.strokeColor << " "
      << s.style.strokeWidth << " " << s.style.markerSize << " | " << s.stats.showMeanPoint << " "
      << s.stats.meanPointShape << " " << s.stats.meanPointColor << " "
      << s.stats.meanPointStrokeColor << " " << s.stats.meanPointStrokeWidth << " "
      << s.stats.meanPointSize << " | " << s.config.jitterX << " " << s.config.jitterY << " "
      << s.config.domainPadding;
  return out.str();
}

// The data axis and value mode print as enum values: the default axis is axis0 and ' Y ' gives
// axis1; 'Cumulative-Normalised' gives mode4.
std::string describeHistogram(const HistogramLayerSpec& h) {
  std::ostringstream out;
  out << "data'" << h.mapping.dataField << "' axis" << int(h.mapping.dataAxis) << " color'"
      << h.mapping.colorField << "' {" << describeColorMapping(h.mapping.colorMapping) << "} | "
      << h.style.fillColor << " " << h.style.strokeColor << " " << h.style.strokeWidth << " | "
      << h.stats.showMeanLine << " " << h.stats.meanLineColor << " " << h.stats.meanLineWidth
      << " " << h.stats.showMedianLine << " " << h.stats.medianLineColor << " "
      << h.stats.medianLineWidth << " | bins" << h.config.binCount << " mode"
      << int(h.config.valueMode) << " empty" << h.config.showEmptyBins << " "
      << h.config.domainPadding;
  return out.str();
}

// The rendering of a scatter part that no key has touched; every test that leaves scatter alone
// compares against it.
constexpr const char* kDefaultScatter =
    "x'' y'' color'' {bins [] [] #150353ff #f3f717ff} size'' {contiguous [] [] 3 12} label'' "
    "{[] []} | circle #3366cc #1f3f7f 0 12 | 0 diamond #ff6633 #aa3311 1 10 | 0 0 0.05";
constexpr const char* kDefaultHistogram =
    "data'' axis0 color'' {bins [] [] #3355aaff #88aaffff} | #88aaffb4 #3355aa 1 | 0 #ff6633 2 0 "
    "#33aa66 2 | bins20 mode0 empty0 0.05";

// Every fault message names keys under this path.
LayerSpec compile(const char* layer) { return compileLayer(parseJson(layer), "panels[0].layers[0]"); }

TEST(CompileLayer, EmptyObjectGivesTheDefaultLayer) {
  // An empty object compiles to exactly what a value-initialised LayerSpec holds, for every field
  // the helpers print.
  for (const LayerSpec& layer : {compile("{}"), LayerSpec{}}) {
    EXPECT_EQ(describeCommon(layer), "layer_1 scatter vis1 op1 z0 '' roles11");
    EXPECT_EQ(describeScatter(layer.scatter), kDefaultScatter);
    EXPECT_EQ(describeHistogram(layer.histogram), kDefaultHistogram);
  }
}

TEST(CompileLayer, ScatterReadsEveryKey) {
  const LayerSpec layer = compile(R"({
    "id": "pts", "type": "scatter", "visible": false, "opacity": 1.5, "zIndex": -2147483648,
    "dataset": "cars", "axisData": {"x": " Secondary ", "y": "NULL"},
    "mapping": {
      "x": {"field": "hp"}, "y": {"field": "mpg"},
      "color": {"field": "origin", "colorMapping-scatter": {"type": "categorical",
        "categories": ["us", "eu"], "values": ["#ff0000", "#00ff00"], "minValue": "a",
        "maxValue": "b"}},
      "size": {"field": "weight", "sizeMapping-scatter": {"type": "bins", "categories": ["l"],
        "values": [1, 2.5], "minValue": 2, "maxValue": 20}},
      "label": {"field": "kind", "labelMapping-scatter": {"categories": ["k"], "values": ["square"]}}
    },
    "style": {"markerShape": "triangle", "fillColor": "#010101", "strokeColor": "#020202",
      "strokeWidth": 2, "markerSize": 6},
    "stats": {"showMeanPoint": true, "meanPointShape": "circle", "meanPointColor": "#030303",
      "meanPointStrokeColor": "#040404", "meanPointStrokeWidth": 3, "meanPointSize": 4},
    "config": {"jitterX": 0.5, "jitterY": -1, "domainPadding": 0}
  })");
  // Opacity 1.5 is kept as given, the lowest int32 zIndex is accepted, and axis roles are trimmed
  // and case-folded: ' Secondary ' gives 2 and 'NULL' gives 0.
  EXPECT_EQ(describeCommon(layer), "pts scatter vis0 op1.5 z-2147483648 'cars' roles20");
  // Colour min/max 'a' and 'b' are kept as plain strings, and the size mapping keeps one category
  // beside two values: counts are not matched.
  EXPECT_EQ(describeScatter(layer.scatter),
            "x'hp' y'mpg' color'origin' {categorical [us;eu;] [#ff0000;#00ff00;] a b} "
            "size'weight' {bins [l;] [1;2.5;] 2 20} label'kind' {[k;] [square;]} | triangle "
            "#010101 #020202 2 6 | 1 circle #030303 #040404 3 4 | 0.5 -1 0");
  // The histogram part stays at its defaults in a scatter layer.
  EXPECT_EQ(describeHistogram(layer.histogram), kDefaultHistogram);
}

TEST(CompileLayer, HistogramReadsEveryKey) {
  const LayerSpec layer = compile(R"({
    "type": "histogram", "zIndex": 2147483647,
    "mapping": {"data": {"field": "price", "axis": " Y "},
      "color": {"field": "band", "colorMapping-histogram": {"type": "contiguous",
        "categories": [], "values": ["#000000"], "minValue": "#111111", "maxValue": "#222222"}}},
    "style": {"fillColor": "#333333", "strokeColor": "#444444", "strokeWidth": 0},
    "stats": {"showMeanLine": true, "meanLineColor": "#555555", "meanLineWidth": 3,
      "showMedianLine": true, "medianLineColor": "#666666", "medianLineWidth": 4},
    "config": {"binCount": 0, "valueMode": "Cumulative-Normalised", "showEmptyBins": true,
      "domainPadding": 0.25}
  })");
  // The highest int32 zIndex is accepted as well.
  EXPECT_EQ(describeCommon(layer), "layer_1 histogram vis1 op1 z2147483647 '' roles11");
  // ' Y ' is trimmed and case-folded to axis1, binCount 0 is accepted, and 'Cumulative-Normalised'
  // gives mode4.
  EXPECT_EQ(describeHistogram(layer.histogram),
            "data'price' axis1 color'band' {contiguous [] [#000000;] #111111 #222222} | #333333 "
            "#444444 0 | 1 #555555 3 1 #666666 4 | bins0 mode4 empty1 0.25");
  EXPECT_EQ(describeScatter(layer.scatter), kDefaultScatter);
}

// Only the part that the type selects is read, even when the other part's keys are wrong.
TEST(CompileLayer, KeysOfTheOtherTypeAreIgnored) {
  // Histogram keys of wrong types (data 5, binCount 'many', valueMode 7) raise no fault in a
  // scatter layer.
  const LayerSpec scatter = compile(
      R"({"mapping":{"data":5,"x":{"field":"a"}},"config":{"binCount":"many","valueMode":7}})");
  EXPECT_EQ(scatter.scatter.mapping.xField, "a");
  EXPECT_EQ(describeHistogram(scatter.histogram), kDefaultHistogram);
  // Likewise scatter keys of wrong types are ignored in a histogram layer, and both parts keep
  // their defaults.
  const LayerSpec histogram = compile(
      R"({"type":"histogram","mapping":{"x":1,"size":[]},"style":{"markerShape":1,"markerSize":"s"}})");
  EXPECT_EQ(describeScatter(histogram.scatter), kDefaultScatter);
  EXPECT_EQ(describeHistogram(histogram.histogram), kDefaultHistogram);
}

TEST(CompileLayer, AxisDataDefaultsToPrimary) {
  // An empty axisData leaves both roles Primary; setting only y leaves x Primary.
  EXPECT_EQ(describeCommon(compile(R"({"axisData":{}})")), "layer_1 scatter vis1 op1 z0 '' roles11");
  EXPECT_EQ(describeCommon(compile(R"({"axisData":{"y":"secondary"}})")),
            "layer_1 scatter vis1 op1 z0 '' roles12");
}

// Matching ignores case and accepts a space, hyphen, underscore or nothing between the words, and
// either spelling of normalised; an empty string means Count.
TEST(ParseHistogramValueMode, Spellings) {
  struct Case {
    const char* text;
    HistogramValueMode value;
  };
  const Case cases[] = {
      {"", HistogramValueMode::Count},
      {"Count", HistogramValueMode::Count},
      {"normalized", HistogramValueMode::Normalized},
      {"Normalised", HistogramValueMode::Normalized},
      {"DENSITY", HistogramValueMode::Density},
      {"Cumulative Count", HistogramValueMode::CumulativeCount},
      {"cumulative-count", HistogramValueMode::CumulativeCount},
      {"cumulative_count", HistogramValueMode::CumulativeCount},
      {"CUMULATIVE-Normalised", HistogramValueMode::CumulativeNormalized},
      {"cumulativenormalized", HistogramValueMode::CumulativeNormalized},
  };
  for (const Case& c : cases) EXPECT_EQ(parseHistogramValueMode(c.text), c.value) << c.text;
  // An unknown mode is an argument fault, and its message carries no layer path.
  expectFault([] { parseHistogramValueMode("percent"); }, Fault::Argument,
              "parseHistogramValueMode: unsupported histogram value mode 'percent'", "percent");
}

TEST(CompileLayer, Faults) {
  // Path-based messages start with this prefix and end with the quoted key path.
  const std::string l = "compileTemplateToSpec: 'panels[0].layers[0].";
  struct Case {
    const char* layer;
    Fault fault;
    std::string message;
  };
  // The layer type must match exactly: 'Scatter' and ' histogram' are refused, unlike axis roles
  // and histogram axes, which are trimmed and case-folded but quoted as written when refused.
  // zIndex must be an integer in int32 range: 2.0 is not an integer, 2^31 and -(2^31 + 1) are out
  // of range, and 2^64 exceeds the reader's 64-bit integers, so it is read as a double and also
  // reported as not an integer. valueMode 'sum' surfaces as parseHistogramValueMode's own argument
  // fault.
  const Case cases[] = {
      {"[]", Fault::Runtime, "compileTemplateToSpec: 'panels[0].layers[0]' must be an object"},
      {R"({"type":1})", Fault::Runtime, l + "type' must be a string"},
      {R"({"type":"Scatter"})", Fault::Runtime,
       "compileTemplateToSpec: unsupported layer type 'Scatter' at 'panels[0].layers[0].type'"},
      {R"({"type":" histogram"})", Fault::Runtime,
       "compileTemplateToSpec: unsupported layer type ' histogram' at 'panels[0].layers[0].type'"},
      {R"({"visible":null})", Fault::Runtime, l + "visible' must be a boolean"},
      {R"({"zIndex":2.0})", Fault::Runtime, l + "zIndex' must be an integer"},
      {R"({"zIndex":2147483648})", Fault::Runtime, l + "zIndex' is out of int32 range"},
      {R"({"zIndex":-2147483649})", Fault::Runtime, l + "zIndex' is out of int32 range"},
      {R"({"zIndex":18446744073709551616})", Fault::Runtime, l + "zIndex' must be an integer"},
      {R"({"dataset":null})", Fault::Runtime, l + "dataset' must be a string"},
      {R"({"axisData":[]})", Fault::Runtime, l + "axisData' must be an object"},
      {R"({"axisData":{"x":null}})", Fault::Runtime, l + "axisData.x' must be a string"},
      {R"({"axisData":{"x":"primary-axis"}})", Fault::Runtime,
       "compileTemplateToSpec: unsupported axis role 'primary-axis' at "
       "'panels[0].layers[0].axisData.x'"},
      // Both roles are type-checked before either is parsed.
      {R"({"axisData":{"x":"bad","y":1}})", Fault::Runtime, l + "axisData.y' must be a string"},
      {R"({"axisData":{"x":"primary","y":""}})", Fault::Runtime,
       "compileTemplateToSpec: unsupported axis role '' at 'panels[0].layers[0].axisData.y'"},
      {R"({"mapping":{"x":"hp"}})", Fault::Runtime, l + "mapping.x' must be an object"},
      {R"({"mapping":{"y":{"field":null}}})", Fault::Runtime, l + "mapping.y.field' must be a string"},
      {R"({"mapping":{"color":{"colorMapping-scatter":{"values":["#fff",1]}}}})", Fault::Runtime,
       l + "mapping.color.colorMapping-scatter.values[1]' must be a string"},
      {R"({"mapping":{"color":{"colorMapping-scatter":{"minValue":0}}}})", Fault::Runtime,
       l + "mapping.color.colorMapping-scatter.minValue' must be a string"},
      {R"({"mapping":{"size":{"sizeMapping-scatter":{"values":{}}}}})", Fault::Runtime,
       l + "mapping.size.sizeMapping-scatter.values' must be an array"},
      {R"({"mapping":{"size":{"sizeMapping-scatter":{"values":[1,"2"]}}}})", Fault::Runtime,
       l + "mapping.size.sizeMapping-scatter.values[1]' must be a number"},
      {R"({"mapping":{"size":{"sizeMapping-scatter":{"maxValue":"12"}}}})", Fault::Runtime,
       l + "mapping.size.sizeMapping-scatter.maxValue' must be a number"},
      {R"({"mapping":{"label":{"labelMapping-scatter":{"categories":[null]}}}})", Fault::Runtime,
       l + "mapping.label.labelMapping-scatter.categories[0]' must be a string"},
      {R"({"style":"bold"})", Fault::Runtime, l + "style' must be an object"},
      {R"({"style":{"markerSize":null}})", Fault::Runtime, l + "style.markerSize' must be a number"},
      {R"({"stats":{"showMeanPoint":"yes"}})", Fault::Runtime,
       l + "stats.showMeanPoint' must be a boolean"},
      {R"({"config":{"jitterY":[]}})", Fault::Runtime, l + "config.jitterY' must be a number"},
      {R"({"type":"histogram","mapping":{"data":{"axis":" z "}}})", Fault::Runtime,
       "compileTemplateToSpec: unsupported histogram data axis ' z ' at "
       "'panels[0].layers[0].mapping.data.axis' (expected 'x' or 'y')"},
      {R"({"type":"histogram","mapping":{"data":{"axis":""}}})", Fault::Runtime,
       "compileTemplateToSpec: unsupported histogram data axis '' at "
       "'panels[0].layers[0].mapping.data.axis' (expected 'x' or 'y')"},
      {R"({"type":"histogram","mapping":{"data":{"axis":1}}})", Fault::Runtime,
       l + "mapping.data.axis' must be a string"},
      {R"({"type":"histogram","mapping":{"color":{"colorMapping-histogram":{"categories":"a"}}}})",
       Fault::Runtime, l + "mapping.color.colorMapping-histogram.categories' must be an array"},
      {R"({"type":"histogram","style":{"fillColor":1}})", Fault::Runtime,
       l + "style.fillColor' must be a string"},
      {R"({"type":"histogram","stats":{"medianLineWidth":"2"}})", Fault::Runtime,
       l + "stats.medianLineWidth' must be a number"},
      {R"({"type":"histogram","config":{"binCount":20.0}})", Fault::Runtime,
       l + "config.binCount' must be an integer"},
      {R"({"type":"histogram","config":{"binCount":-1}})", Fault::Runtime,
       l + "config.binCount' must be non-negative"},
      {R"({"type":"histogram","config":{"valueMode":2}})", Fault::Runtime,
       l + "config.valueMode' must be a string"},
      {R"({"type":"histogram","config":{"valueMode":"sum"}})", Fault::Argument,
       "parseHistogramValueMode: unsupported histogram value mode 'sum'"},
      // Reading order: the common keys before the type, then the groups in order.
      {R"({"type":"bars","opacity":"half"})", Fault::Runtime, l + "opacity' must be a number"},
      {R"({"type":"bars","axisData":{"x":"up"}})", Fault::Runtime,
       "compileTemplateToSpec: unsupported axis role 'up' at 'panels[0].layers[0].axisData.x'"},
      {R"({"dataset":1,"zIndex":0.5})", Fault::Runtime, l + "zIndex' must be an integer"},
      {R"({"config":1,"stats":1,"style":1,"mapping":1})", Fault::Runtime,
       l + "mapping' must be an object"},
      {R"({"mapping":{"label":1,"size":1,"color":1,"y":1}})", Fault::Runtime,
       l + "mapping.y' must be an object"},
      {R"({"mapping":{"color":{"colorMapping-scatter":1,"field":1}}})", Fault::Runtime,
       l + "mapping.color.field' must be a string"},
      {R"({"type":"histogram","mapping":{"color":1,"data":{"axis":"w"}}})", Fault::Runtime,
       "compileTemplateToSpec: unsupported histogram data axis 'w' at "
       "'panels[0].layers[0].mapping.data.axis' (expected 'x' or 'y')"},
      {R"({"type":"histogram","config":{"valueMode":"sum","binCount":1.5}})", Fault::Runtime,
       l + "config.binCount' must be an integer"},
      {R"({"type":"histogram","config":{"domainPadding":"x","valueMode":"sum"}})", Fault::Argument,
       "parseHistogramValueMode: unsupported histogram value mode 'sum'"},
  };
  // Together the ordering cases show that common keys, opacity and axisData included, are checked
  // before the type; zIndex before dataset; mapping before style, stats and config whatever their
  // order in the text; y before color, size and label; a colour's field before its mapping; the
  // histogram data before color; and binCount before valueMode before domainPadding.
  for (const Case& c : cases) {
    expectFault([&] { compile(c.layer); }, c.fault, c.message, c.layer);
  }
}

TEST(CompileLayer, FaultsNameThePanelAndLayer) {
  // expectCompileFailure compiles a whole template; the path counts panels and layers from zero,
  // so the second layer of the second panel is panels[1].layers[1], and the empty first panel
  // raises nothing.
  const FailureCase cases[] = {
      {R"({"panels":[{},{"layers":[{},{"style":{"strokeWidth":"1"}}]}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[1].layers[1].style.strokeWidth' must be a number"},
      {R"({"panels":[{"layers":[3]}]})", Fault::Runtime,
       "compileTemplateToSpec: 'panels[0].layers[0]' must be an object"},
  };
  for (const FailureCase& c : cases) expectCompileFailure(c);
}

TEST(ParseAxisRole, TrimsAndLowersButKeepsHyphens) {
  struct Case {
    const char* text;
    AxisRole role;
  };
  const Case cases[] = {
      {" Secondary\n", AxisRole::Secondary},
      {"NULL", AxisRole::Null},
      {"\t\v\fprimary\r", AxisRole::Primary},
  };
  // Roles are trimmed of any whitespace, tab, vertical tab, form feed, CR and LF included, and
  // compared without case.
  for (const Case& c : cases) EXPECT_EQ(parseAxisRole(c.text, "p"), c.role) << c.text;
  // Refused: empty and blank text, a hyphenated or spaced word, and a prefix of 'secondary'; the
  // message quotes the text as given, untrimmed.
  const char* refused[] = {"", "  ", "primary-axis", "pri mary", "second"};
  for (const char* text : refused) {
    expectFault([&] { parseAxisRole(text, "panels[0].layers[0].axisData.x"); }, Fault::Runtime,
                std::string("compileTemplateToSpec: unsupported axis role '") + text +
                    "' at 'panels[0].layers[0].axisData.x'",
                text);
  }
}

}  // namespace
}  // namespace quorvane
