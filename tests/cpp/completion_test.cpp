/*
 * Tests template completion. deepMerge merges JSON values; normalizeObjectArray and
 * normalizeLayerSection complete arrays and sections from default blocks. getCompleteJson parses a
 * template text, checks its structure, and merges it onto the master defaults, adding one legend
 * and panel and choosing layer blocks by type. Most cases compare compact output through
 * completedAt, which reads one value back by JSON pointer, so each case pins only the part it
 * names. Failure tests fix both the message and which fault wins when several exist, and the last
 * test erases keys from the default blocks to reach faults a template alone cannot cause.
 */
#include "template/completion.h"

#include <functional>
#include <stdexcept>
#include <string>

#include <rapidjson/pointer.h>

#include "default_block_tables.h"
#include "test_support.h"

namespace quorvane {
namespace {

using testing::arrayText;
using testing::completedLayer;
using testing::completedMasterRows;
using testing::objectText;
using testing::parseJson;
using testing::replaced;
using testing::Rows;
using testing::toJson;

// getCompleteJson skips these three bytes before parsing, but parse error offsets still count
// them, as the failure cases below show.
const std::string kBom = "\xEF\xBB\xBF";

// The false argument selects the compact form; the pretty form is tested separately and must parse
// back to this one.
std::string compact(const std::string& text) { return getCompleteJson(text, false); }

// The completed value at `pointer` (a JSON pointer) of the compact completion of `text`.
std::string completedAt(const std::string& text, const char* pointer) {
  // The output is parsed again so one member can be picked out by pointer.
  const rapidjson::Document document = parseJson(compact(text));
  const rapidjson::Value* value = rapidjson::Pointer(pointer).Get(document);
  // A pointer that names nothing yields the text <missing> rather than failing, so a wrong path
  // shows up as an ordinary mismatch.
  return value == nullptr ? "<missing>" : toJson(*value);
}

// ---- deepMerge ----

struct MergeCase {
  const char* target;
  const char* source;
  const char* merged;
};

TEST(DeepMerge, ObjectsMergeMemberByMemberAndEverythingElseReplaces) {
  // Merged objects keep the target's member order and append members found only in the source in
  // source order, for example {"a":1,"b":2} with {"b":3,"c":4} giving a, b, c.
  const MergeCase cases[] = {
      {R"({"a":1,"b":2})", R"({"b":3,"c":4})", R"({"a":1,"b":3,"c":4})"},
      {R"({})", R"({"b":1,"a":2})", R"({"b":1,"a":2})"},
      {R"({"a":{"x":1,"y":2},"z":0})", R"({"a":{"y":3,"w":4}})", R"({"a":{"x":1,"y":3,"w":4},"z":0})"},
      {R"({"a":{"b":{"c":1,"d":2}}})", R"({"a":{"b":{"d":3}}})", R"({"a":{"b":{"c":1,"d":3}}})"},
      // Arrays replace whole, never element by element.
      {R"({"a":[1,2,3]})", R"({"a":[9]})", R"({"a":[9]})"},
      {R"({"a":[{"x":1}]})", R"({"a":[{"y":2}]})", R"({"a":[{"y":2}]})"},
      {R"({"a":{"x":1}})", R"({"a":[1]})", R"({"a":[1]})"},
      {R"({"a":[1]})", R"({"a":{"x":1}})", R"({"a":{"x":1}})"},
      {R"({"a":{"x":1}})", R"({"a":null})", R"({"a":null})"},
      {R"({"a":{"x":1}})", R"({"a":"text"})", R"({"a":"text"})"},
      // Numbers keep the form they were read in.
      {R"({"a":1})", R"({"a":1.0})", R"({"a":1.0})"},
      {R"({"a":1.5})", R"({"a":2})", R"({"a":2})"},
      // Repeated source names end as one member holding the last occurrence.
      {R"({"a":1})", R"({"a":2,"a":3})", R"({"a":3})"},
      {R"({"n":1})", R"({"b":1,"b":2})", R"({"n":1,"b":2})"},
      {R"({"a":{"x":1}})", R"({"a":{"y":1},"a":{"z":1}})", R"({"a":{"x":1,"y":1,"z":1}})"},
      // Among repeated target names the first one counts.
      {R"({"a":1,"a":2})", R"({"a":3})", R"({"a":3,"a":2})"},
      // When either side is no object, the target becomes a copy of the source.
      {R"([1])", R"({"a":1})", R"({"a":1})"},
      {R"({"a":1})", R"([2])", R"([2])"},
      {R"({"a":1})", R"(null)", R"(null)"},
      {R"(5)", R"("x")", R"("x")"},
  };
  for (const MergeCase& c : cases) {
    rapidjson::Document target = parseJson(c.target);
    rapidjson::Document source = parseJson(c.source);
    // The merge writes into target with target's own allocator, so the result is read back from
    // target.
    deepMerge(target, source, target.GetAllocator());
    EXPECT_EQ(toJson(target), c.merged) << c.target << " <- " << c.source;
  }
}

TEST(DeepMerge, CopiesNamesAndStringsIntoTheTargetAllocator) {
  rapidjson::Document target = parseJson(R"({"keep":{"text":"old"}})");
  const rapidjson::Document source =
      parseJson(R"({"keep":{"text":"a longer string than fits inline"},"new name":"s"})");
  deepMerge(target, source, target.GetAllocator());
  ASSERT_EQ(toJson(target), R"({"keep":{"text":"a longer string than fits inline"},"new name":"s"})");
  // Different pointers show the string was copied into the target instead of pointing into the
  // source's buffer, which would dangle once source is gone.
  EXPECT_NE(target["keep"]["text"].GetString(), source["keep"]["text"].GetString());
  // The target's last member is the newly added "new name", so this checks that member names are
  // copied as well.
  EXPECT_NE((target.MemberEnd() - 1)->name.GetString(), (source.MemberEnd() - 1)->name.GetString());
}

// ---- normalizeObjectArray and normalizeLayerSection ----

TEST(NormalizeObjectArray, CompletesEachElementAndFillsAnEmptyArray) {
  const rapidjson::Document defaults = parseJson(R"({"a":1,"b":{"c":2}})");
  const std::pair<const char*, const char*> cases[] = {
      {"[]", R"([{"a":1,"b":{"c":2}}])"},
      {R"([{"b":{"d":3}},{"a":5,"z":0}])", R"([{"a":1,"b":{"c":2,"d":3}},{"a":5,"b":{"c":2},"z":0}])"},
  };
  // An empty array gains one element built from the defaults. A non-empty array keeps its length
  // and each element is merged onto the defaults: element values win, and extra keys such as z
  // come after the default ones.
  for (const auto& [before, after] : cases) {
    rapidjson::Document value = parseJson(before);
    normalizeObjectArray(value, defaults, "x.y", value.GetAllocator());
    EXPECT_EQ(toJson(value), after) << before;
  }
}

TEST(NormalizeObjectArray, RefusesWhatIsNotAnArrayOfObjects) {
  const rapidjson::Document defaults = parseJson(R"({"a":1})");
  // The path argument x.y appears in every message, with the index of the first element that is no
  // object appended.
  const std::pair<const char*, const char*> cases[] = {
      {"{}", "normalizeTemplate: 'x.y' must be an array"},
      {"null", "normalizeTemplate: 'x.y' must be an array"},
      {R"([{},{},[]])", "normalizeTemplate: 'x.y[2]' must be an object"},
      {R"([null])", "normalizeTemplate: 'x.y[0]' must be an object"},
  };
  for (const auto& [before, message] : cases) {
    rapidjson::Document value = parseJson(before);
    EXPECT_THROW_MSG(normalizeObjectArray(value, defaults, "x.y", value.GetAllocator()),
                     std::runtime_error, message);
  }
}

TEST(NormalizeLayerSection, MergesTheSectionOntoItsBlock) {
  const rapidjson::Document defaults = parseJson(R"({"a":1,"b":2})");
  rapidjson::Document layer = parseJson(R"({"style":{"b":3,"c":4},"other":1})");
  // Only the named section is merged onto its defaults; the layer's other members stay as they
  // were and keep their place.
  normalizeLayerSection(layer, "L", "style", defaults, layer.GetAllocator());
  EXPECT_EQ(toJson(layer), R"({"style":{"a":1,"b":3,"c":4},"other":1})");

  // A layer that is not an object, such as an array, reports the section as a missing key, not as
  // a wrong type.
  const std::pair<const char*, const char*> failures[] = {
      {R"({"other":{}})", "normalizeTemplate: missing required key 'L.style'"},
      {R"({"style":[]})", "normalizeTemplate: 'L.style' must be an object"},
      {R"({"style":null})", "normalizeTemplate: 'L.style' must be an object"},
      {R"([])", "normalizeTemplate: missing required key 'L.style'"},
  };
  for (const auto& [before, message] : failures) {
    rapidjson::Document bad = parseJson(before);
    EXPECT_THROW_MSG(normalizeLayerSection(bad, "L", "style", defaults, bad.GetAllocator()),
                     std::runtime_error, message);
  }
}

// ---- getCompleteJson: whole outputs ----

TEST(GetCompleteJson, EmptyTemplatesCompleteToTheMasterWithOneLegendAndOnePanel) {
  const std::string expected = objectText(completedMasterRows());
  // Surrounding whitespace, a leading kBom and a root of null all complete to the same master
  // output, so null is treated like an empty template.
  for (const std::string text : {"{}", "null", " \n\t{ }\r\n", "\xEF\xBB\xBF{}", "\xEF\xBB\xBFnull"}) {
    EXPECT_EQ(compact(text), expected) << text;
  }
  // rfind from position 0 is a prefix test: it returns 0 only when the output starts with this
  // text.
  EXPECT_EQ(compact("{}").rfind(R"({"version":"2.0","fonts":[],"figure":{"width":1200,)", 0), 0u);
}

TEST(GetCompleteJson, TemplateKeysFollowTheMasterKeys) {
  // The template's version replaces the master value in its place, while a key the master lacks is
  // appended after all master keys, whatever order the template used.
  Rows rows = replaced(completedMasterRows(), "version", R"("9")");
  rows.emplace_back("extra", "1");
  EXPECT_EQ(compact(R"({"extra": 1, "version": "9"})"), objectText(rows));
}

TEST(GetCompleteJson, LayersCompleteFromTheBlocksOfTheirType) {
  // A layer without a type completes as scatter. A panel whose layers array is empty, or which has
  // no layers key, gets one completed scatter layer.
  EXPECT_EQ(completedAt(R"({"panels":[{"layers":[{"type":"histogram"}]}]})", "/panels/0/layers"),
            arrayText({completedLayer("histogram")}));
  EXPECT_EQ(completedAt(R"({"panels":[{"layers":[{"type":"histogram"},{}]}]})",
                        "/panels/0/layers/1"),
            completedLayer("scatter"));
  EXPECT_EQ(completedAt(R"({"panels":[{"id":"a"},{"layers":[]}]})", "/panels/1/layers"),
            arrayText({completedLayer("scatter")}));
}

TEST(GetCompleteJson, PrettyOutputIsTheIndentedFormOfTheCompactOne) {
  // Pretty output indents four spaces per level and ends without a trailing newline, as the suffix
  // check below shows.
  const std::string pretty = getCompleteJson("{}", true);
  EXPECT_EQ(pretty.rfind("{\n"
                         "    \"version\": \"2.0\",\n"
                         "    \"fonts\": [],\n"
                         "    \"figure\": {\n"
                         "        \"width\": 1200,\n"
                         "        \"height\": 800,\n"
                         "        \"dpi\": 96,\n"
                         "        \"background\": \"#ffffff\",\n"
                         "        \"padding\": {\n"
                         "            \"left\": 24,\n"
                         "            \"right\": 24,\n"
                         "            \"top\": 24,\n"
                         "            \"bottom\": 24\n"
                         "        },\n"
                         "        \"title\": {\n"
                         "            \"visible\": true,\n",
                         0),
            0u);
  EXPECT_NE(pretty.find("    \"panels\": [\n"
                        "        {\n"
                        "            \"id\": \"panel_1\",\n"),
            std::string::npos);
  EXPECT_NE(pretty.find("            \"layers\": [\n"
                        "                {\n"
                        "                    \"id\": \"layer_1\",\n"),
            std::string::npos);
  // A number written with a fraction keeps it in the output, as 2.0 here.
  EXPECT_NE(pretty.find("                \"tickValues\": [],\n"
                        "                \"tickValueGap\": 2.0,\n"),
            std::string::npos);
  EXPECT_EQ(pretty.substr(pretty.size() - 8), "\n    ]\n}");
  // Parsing the pretty text and writing it compactly must give exactly the compact completion, so
  // the two forms differ only in whitespace.
  EXPECT_EQ(toJson(parseJson(pretty)), compact("{}"));
}

// ---- getCompleteJson: the template's values ----

struct ValueCase {
  const char* text;
  const char* pointer;
  const char* expected;  // compact JSON
};

TEST(GetCompleteJson, TemplateValuesWinAndObjectsMergeMemberByMember) {
  // A template value replaces the default even when its type differs. Objects merge key by key and
  // keep the template's extra keys, while arrays such as tickValues or padding replace whole.
  // Legends, legend elements and layers are completed from their own blocks. Within mapping, x
  // stays as written while color gains default members around the given values.
  const ValueCase cases[] = {
      {R"({"figure":{"width":640}})", "/figure/width", "640"},
      {R"({"figure":{"width":640}})", "/figure/height", "800"},
      {R"({"figure":{"width":"wide"}})", "/figure/width", R"("wide")"},
      {R"({"figure":{"padding":{"top":0}}})", "/figure/padding",
       R"({"left":24,"right":24,"top":0,"bottom":24})"},
      {R"({"figure":{"padding":[1]}})", "/figure/padding", "[1]"},
      {R"({"figure":{"title":{"text":"T","mine":1}}})", "/figure/title/text", R"("T")"},
      {R"({"figure":{"title":{"text":"T","mine":1}}})", "/figure/title/mine", "1"},
      {R"({"figure":{"title":{"text":"T"}}})", "/figure/title/fontWeight", "700"},
      {R"({"panels":[{"xAxis":{"tickValues":[1,2]}}]})", "/panels/0/xAxis/tickValues", "[1,2]"},
      {R"({"panels":[{"xAxis":{"tickValues":[1,2]}}]})", "/panels/0/xAxis/tickCount", "5"},
      {R"({"panels":[{"yAxis":{"title":{"text":"Y2"}}}]})", "/panels/0/yAxis/title/hAlign",
       R"("center")"},
      {R"({"panels":[{"id":"a"},{"id":"b"}]})", "/panels/1/id", R"("b")"},
      {R"({"panels":[{"id":"a"},{"id":"b"}]})", "/panels/1/layers/0/id", R"("layer_1")"},
      {R"({"layout":{"rows":2,"extra":true}})", "/layout", R"({"rows":2,"cols":1,"gap":16,"extra":true})"},
      // fonts and datasets entries are left as they are.
      {R"({"fonts":[{"family":"F"}],"datasets":[{}]})", "/fonts", R"([{"family":"F"}])"},
      {R"({"fonts":[{"family":"F"}],"datasets":[{}]})", "/datasets", "[{}]"},
      {R"({"fonts":"x"})", "/fonts", R"("x")"},
      {R"({"figure":{"legends":[{"legendElements":[{"label":{"text":"A"}}]}]}})",
       "/figure/legends/0/legendElements/0/label/text", R"("A")"},
      {R"({"figure":{"legends":[{"legendElements":[{"label":{"text":"A"}}]}]}})",
       "/figure/legends/0/legendElements/0/label/box", R"({"x":null,"y":null,"width":null,"height":40})"},
      {R"({"figure":{"legends":[{"id":"one"},{}]}})", "/figure/legends/1/legendElements/0/id",
       R"("legend_element_1")"},
      {R"({"figure":{"legends":[{"legendElements":[]}]}})", "/figure/legends/0/legendElements/0/iconSize",
       "24"},
      {R"({"panels":[{"layers":[{"type":"scatter","mapping":{"x":{"field":"a"},"color":{"colorMapping-scatter":{"values":["#000"]}}}}]}]})",
       "/panels/0/layers/0/mapping/color",
       R"({"field":"","colorMapping-scatter":{"type":"bins","categories":[],"values":["#000"],"minValue":"#150353ff","maxValue":"#f3f717ff"}})"},
      {R"({"panels":[{"layers":[{"type":"scatter","mapping":{"x":{"field":"a"}}}]}]})",
       "/panels/0/layers/0/mapping/x", R"({"field":"a"})"},
      {R"({"panels":[{"layers":[{"type":"histogram","style":{"fillColor":"#000"}}]}]})",
       "/panels/0/layers/0/style", R"({"fillColor":"#000","strokeColor":"#3355aa","strokeWidth":1.0})"},
      // Layer values outside the sections are not checked.
      {R"({"panels":[{"layers":[{"opacity":"x","custom":[]}]}]})", "/panels/0/layers/0/opacity", R"("x")"},
  };
  for (const ValueCase& c : cases) {
    EXPECT_EQ(completedAt(c.text, c.pointer), c.expected) << c.text << " at " << c.pointer;
  }
}

TEST(GetCompleteJson, UnknownKeysComeAfterTheKnownOnes) {
  const rapidjson::Document document =
      parseJson(compact(R"({"panels":[{"layers":[{"custom":1,"type":"scatter"}],"mine":2}]})"));
  const auto lastKey = [](const rapidjson::Value& object) {
    return std::string((object.MemberEnd() - 1)->name.GetString());
  };
  EXPECT_EQ(lastKey(document["panels"][0]), "mine");
  EXPECT_EQ(lastKey(document["panels"][0]["layers"][0]), "custom");
  // The layer has exactly one member more than the completed layer rows, so custom adds a member
  // rather than replacing one.
  EXPECT_EQ(document["panels"][0]["layers"][0].MemberCount(), testing::layerRows().size() + 1);
}

TEST(GetCompleteJson, NumbersKeepTheirFormAndStringsTheirBytes) {
  // Integers stay integers even beyond 32 bits. Exponent forms are written as decimals ending in
  // .0, trailing fraction zeros are dropped, and negative zero keeps its sign.
  const std::pair<const char*, const char*> numbers[] = {
      {"24", "24"},       {"24.0", "24.0"}, {"1e2", "100.0"},  {"1E+3", "1000.0"},
      {"0.05", "0.05"},   {"2.50", "2.5"},  {"-0.0", "-0.0"},  {"-7", "-7"},
      {"4294967296", "4294967296"},
  };
  for (const auto& [written, expected] : numbers) {
    EXPECT_EQ(completedAt(std::string(R"({"figure":{"width":)") + written + "}}", "/figure/width"),
              expected)
        << written;
  }
  // Quote, backslash and control characters are escaped; everything else, UTF-8 included, is
  // written as it is.
  EXPECT_EQ(completedAt(R"({"figure":{"title":{"text":"a\"b\\c/\u0001\n\u00e9\u007f\u2713"}}})",
                        "/figure/title/text"),
            "\"a\\\"b\\\\c/\\u0001\\n\xC3\xA9\x7F\xE2\x9C\x93\"");
}

// ---- getCompleteJson: failures ----

struct FailureCase {
  std::string text;
  const char* message;
};

TEST(GetCompleteJson, ParseFailuresCountOffsetsFromTheStartOfTheText) {
  // Offsets are byte positions from the very start of the text, a leading kBom included, so kBom
  // plus "{} x" reports 6 where "{} x" reports 3. Only one kBom is skipped, so a second one is an
  // invalid value at offset 3. Comments and NaN are rejected.
  const FailureCase cases[] = {
      {"", "getCompleteJson: failed to parse template JSON at offset 0: The document is empty."},
      {"   ", "getCompleteJson: failed to parse template JSON at offset 3: The document is empty."},
      {kBom, "getCompleteJson: failed to parse template JSON at offset 3: The document is empty."},
      {"{} x",
       "getCompleteJson: failed to parse template JSON at offset 3: The document root must not be "
       "followed by other values."},
      {kBom + "{} x",
       "getCompleteJson: failed to parse template JSON at offset 6: The document root must not be "
       "followed by other values."},
      {kBom + kBom + "{}", "getCompleteJson: failed to parse template JSON at offset 3: Invalid value."},
      {R"({"a":1,})",
       "getCompleteJson: failed to parse template JSON at offset 7: Missing a name for object member."},
      {"// c\n{}", "getCompleteJson: failed to parse template JSON at offset 0: Invalid value."},
      {"[NaN]", "getCompleteJson: failed to parse template JSON at offset 1: Invalid value."},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THROW_MSG(getCompleteJson(c.text, true), std::runtime_error, c.message);
  }
}

TEST(GetCompleteJson, APartialByteOrderMarkIsSkippedAsFarAsItGoes) {
  const std::string expected = compact("{}");
  // Each text starts with one or two bytes taken from kBom, some out of order, and each still
  // completes exactly like "{}".
  for (const std::string text : {"\xEF{}", "\xEF\xBB{}", "\xBB\xBF{}", "\xEF\xBF{}"}) {
    EXPECT_EQ(compact(text), expected);
  }
}

TEST(GetCompleteJson, StructuralFaultsAreReportedWithTheirPath) {
  // Each structural fault names its place as a dotted path with bracketed indices. A layer type
  // must be a non-empty string matching a supported type exactly, so case and leading spaces
  // count.
  const FailureCase cases[] = {
      {"[]", "normalizeTemplate: template root must be a JSON object"},
      {"5", "normalizeTemplate: template root must be a JSON object"},
      {R"("{}")", "normalizeTemplate: template root must be a JSON object"},
      {"false", "normalizeTemplate: template root must be a JSON object"},
      {R"({"figure":null})", "normalizeTemplate: 'figure' must be an object"},
      {R"({"figure":[]})", "normalizeTemplate: 'figure' must be an object"},
      {R"({"figure":{"legends":{}}})", "normalizeTemplate: 'figure.legends' must be an array"},
      {R"({"figure":{"legends":[{},3]}})", "normalizeTemplate: 'figure.legends[1]' must be an object"},
      {R"({"figure":{"legends":[{"legendElements":null}]}})",
       "normalizeTemplate: 'figure.legends[0].legendElements' must be an array"},
      {R"({"figure":{"legends":[{},{"legendElements":[{},[]]}]}})",
       "normalizeTemplate: 'figure.legends[1].legendElements[1]' must be an object"},
      {R"({"panels":{}})", "normalizeTemplate: 'panels' must be an array"},
      {R"({"panels":[5]})", "normalizeTemplate: 'panels[0]' must be an object"},
      {R"({"panels":[{},{"layers":"x"}]})", "normalizeTemplate: 'panels[1].layers' must be an array"},
      {R"({"panels":[{"layers":[{},1]}]})", "normalizeTemplate: 'panels[0].layers[1]' must be an object"},
      {R"({"panels":[{"layers":[{"type":""}]}]})",
       "normalizeTemplate: 'panels[0].layers[0].type' must be a non-empty string"},
      {R"({"panels":[{},{"layers":[{},{"type":3}]}]})",
       "normalizeTemplate: 'panels[1].layers[1].type' must be a non-empty string"},
      {R"({"panels":[{"layers":[{"type":null}]}]})",
       "normalizeTemplate: 'panels[0].layers[0].type' must be a non-empty string"},
      {R"({"panels":[{"layers":[{"type":"Histogram"}]}]})",
       "normalizeTemplate: unsupported layer type 'Histogram' at 'panels[0].layers[0].type'"},
      {R"({"panels":[{"layers":[{"type":" scatter"}]}]})",
       "normalizeTemplate: unsupported layer type ' scatter' at 'panels[0].layers[0].type'"},
      {R"({"panels":[{"layers":[{"mapping":[]}]}]})",
       "normalizeTemplate: 'panels[0].layers[0].mapping' must be an object"},
      {R"({"panels":[{"layers":[{"type":"histogram","config":null}]}]})",
       "normalizeTemplate: 'panels[0].layers[0].config' must be an object"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THROW_MSG(getCompleteJson(c.text, false), std::runtime_error, c.message);
  }
}

TEST(GetCompleteJson, ChecksRunInTheirFixedOrder) {
  // Each template holds two or more faults, and the expected message belongs to whichever check
  // runs first.
  const FailureCase cases[] = {
      // The parse comes first, then the root, then figure before panels.
      {"[] x", "getCompleteJson: failed to parse template JSON at offset 3: The document root must "
               "not be followed by other values."},
      {R"({"panels":5,"figure":null})", "normalizeTemplate: 'figure' must be an object"},
      {R"({"panels":5,"figure":{"legends":5}})", "normalizeTemplate: 'figure.legends' must be an array"},
      // All legends before any legend's elements.
      {R"({"figure":{"legends":[{"legendElements":5},7]}})",
       "normalizeTemplate: 'figure.legends[1]' must be an object"},
      // All panels, then panel by panel its layers array and then each of its layers.
      {R"({"panels":[{"layers":[{"type":""}]},3]})", "normalizeTemplate: 'panels[1]' must be an object"},
      {R"({"panels":[{"layers":[{"type":""}]},{"layers":5}]})",
       "normalizeTemplate: 'panels[0].layers[0].type' must be a non-empty string"},
      {R"({"panels":[{"layers":[{"type":"x"},5]}]})", "normalizeTemplate: 'panels[0].layers[1]' must be an object"},
      // The type before the sections, and the sections in their fixed order.
      {R"({"panels":[{"layers":[{"mapping":[],"type":"bad"}]}]})",
       "normalizeTemplate: unsupported layer type 'bad' at 'panels[0].layers[0].type'"},
      {R"({"panels":[{"layers":[{"config":1,"stats":1,"style":1,"mapping":1}]}]})",
       "normalizeTemplate: 'panels[0].layers[0].mapping' must be an object"},
      {R"({"panels":[{"layers":[{"config":1,"stats":1}]}]})",
       "normalizeTemplate: 'panels[0].layers[0].stats' must be an object"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THROW_MSG(getCompleteJson(c.text, true), std::runtime_error, c.message);
  }
}

// ---- normalizeTemplate with blocks that lack a key completion relies on ----

struct MissingKeyCase {
  // Chooses which parsed default block the case edits, so one table can reach the master, legend,
  // panel and layer blocks.
  std::function<rapidjson::Document&(DefaultBlocks&)> block;
  const char* erase;  // JSON pointer into that block
  const char* message;
};

TEST(NormalizeTemplate, ABlockWithoutAKeyItMustSupplyFailsWithThatPath) {
  // Removing figure from the master reads as figure not being an object, while removing legends,
  // panels, layers or config reads as a missing key. A layer block without type fails the
  // non-empty string check.
  const MissingKeyCase cases[] = {
      {[](DefaultBlocks& b) -> rapidjson::Document& { return b.master; }, "/figure",
       "normalizeTemplate: 'figure' must be an object"},
      {[](DefaultBlocks& b) -> rapidjson::Document& { return b.master; }, "/figure/legends",
       "normalizeTemplate: missing required key 'figure.legends'"},
      {[](DefaultBlocks& b) -> rapidjson::Document& { return b.legend; }, "/legendElements",
       "normalizeTemplate: missing required key 'figure.legends[0].legendElements'"},
      {[](DefaultBlocks& b) -> rapidjson::Document& { return b.master; }, "/panels",
       "normalizeTemplate: missing required key 'panels'"},
      {[](DefaultBlocks& b) -> rapidjson::Document& { return b.panel; }, "/layers",
       "normalizeTemplate: missing required key 'panels[0].layers'"},
      {[](DefaultBlocks& b) -> rapidjson::Document& { return b.layer; }, "/type",
       "normalizeTemplate: 'panels[0].layers[0].type' must be a non-empty string"},
      {[](DefaultBlocks& b) -> rapidjson::Document& { return b.layer; }, "/config",
       "normalizeTemplate: missing required key 'panels[0].layers[0].config'"},
  };
  // An empty template adds nothing, so every value normalizeTemplate checks comes from the edited
  // blocks.
  const rapidjson::Document empty = parseJson("{}");
  for (const MissingKeyCase& c : cases) {
    // Blocks are parsed afresh for each case, so each erase acts alone.
    DefaultBlocks blocks = parseDefaultBlocks();
    // Erase returns false when the pointer names nothing, so this ASSERT keeps a mistyped pointer
    // from silently testing unedited blocks.
    ASSERT_TRUE(rapidjson::Pointer(c.erase).Erase(c.block(blocks))) << c.erase;
    EXPECT_THROW_MSG(normalizeTemplate(empty, blocks), std::runtime_error, c.message);
  }
}

}  // namespace
}  // namespace quorvane
