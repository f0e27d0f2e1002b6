#include "request/request_pipeline.h"

#include <stdexcept>
#include <string>

#include "command_lists.h"
#include "font_fixtures.h"
#include "render/request_text_engine.h"
#include "render/stb_text_engine.h"
#include "resolve/emit.h"
#include "resolve_fixtures.h"
#include "template/spec_compiler.h"
#include "test_support.h"

namespace quorvane {
namespace {

using testing::Columns;
using testing::expectSameList;
using testing::parseJson;
using testing::toJson;

// The stages written out one after the other.
DrawCommandList stagesByHand(const rapidjson::Value& root, const ColumnRegistry& columns,
                             const ITextEngine& engine) {
  const PlotSpec plotSpec = compileTemplateToSpec(root);
  const BoundIR bound = buildBoundIR(plotSpec, columns);
  const PlotIR ir = resolvePlotIR(plotSpec, bound, engine);
  return emitDrawCommands(ir);
}

class RequestPipelineTest : public ::testing::Test {
 protected:
  RequestPipelineTest() {
    engine_.registerFont("Default", testing::fixtureFont("metrics.ttf"), 400, FontStyle::Normal);
    columns_.number("d", "x", {1, 2, 3, 4, 5, 2.5})
        .number("d", "y", {5, 3, 4, 1, 2, 0})
        .text("d", "kind", {"a", "b", "a", "c", "b", "a"});
  }

  StbTextEngine engine_;
  Columns columns_;
};

TEST_F(RequestPipelineTest, TheCommandsAreTheStagesRunInTurn) {
  const char* templates[] = {
      "{}",
      R"({"version":"2.0","figure":{"width":420,"height":300,"background":"#10203040",
          "title":{"visible":true,"text":"Wide title"},
          "legends":[{"visible":true,"overlay":false,"legendElements":[{},{}]}]},
          "layout":{"cols":2},
          "datasets":[{"name":"d","schema":{"x":"number","y":"number","kind":"string"}}],
          "panels":[
            {"title":{"visible":true,"text":"scatter"},"layers":[{"dataset":"d","opacity":0.5,
              "mapping":{"x":{"field":"x"},"y":{"field":"y"},
                         "color":{"field":"kind","colorMapping-scatter":{"type":"bins",
                           "categories":["a","b","c"],"values":["#1b9e77","#d95f02","#7570b3"]}}}}]},
            {"yAxis":{"min":0,"max":3,"tickCount":7,"grid":true},
             "layers":[{"type":"histogram","dataset":"d","mapping":{"data":{"field":"x"}},
              "config":{"binCount":4},"stats":{"showMeanLine":true,"showMedianLine":true}}]}]})",
  };
  for (const char* text : templates) {
    SCOPED_TRACE(text);
    const rapidjson::Document document = parseJson(text);
    const std::string before = toJson(document);
    const DrawCommandList want = stagesByHand(document, columns_.registry, engine_);
    ASSERT_GT(want.commands.size(), 5u);

    expectSameList(runRequestStages(document, columns_.registry, engine_), want);
    const RequestTextEngine request(engine_);
    expectSameList(runRequestStages(document, columns_.registry, request), want);
    EXPECT_EQ(toJson(document), before);
  }
}

TEST_F(RequestPipelineTest, TheFirstStageThatThrowsEndsTheRequestWithItsOwnError) {
  const struct {
    const char* stage;
    const char* templateText;
    const char* message;
  } cases[] = {
      {"compile", R"({"version":"1.0"})", "compileTemplateToSpec: unsupported version '1.0'"},
      {"bind", R"({"datasets":[{"name":"d","schema":{"kind":"number"}}],
                   "panels":[{"layers":[{"dataset":"d","mapping":{"x":{"field":"kind"},
                     "y":{"field":"kind"}}}]}]})",
       "buildBoundIR: type mismatch for 'd.kind' (schema='number', provided='string')"},
      {"resolve", R"({"layout":{"rows":0}})",
       "resolvePlotIR: layout rows/cols must be greater than zero"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    const rapidjson::Document document = parseJson(c.templateText);
    EXPECT_THROW_MSG(stagesByHand(document, columns_.registry, engine_), std::runtime_error,
                     c.message);
    EXPECT_THROW_MSG(runRequestStages(document, columns_.registry, engine_), std::runtime_error,
                     c.message);
  }
}

}  // namespace
}  // namespace quorvane
