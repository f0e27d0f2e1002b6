/*
 * Checks that the request runners give exactly what calling the stages one after the other gives:
 * compile, bind, resolve and emit, and then drawing followed by PNG encoding or file writing. The
 * fixture registers a Default font and a six-row dataset "d". The derived fixture adds a scratch
 * directory for file output. RecordingObserver logs each start and end call, and keeps the emitted
 * commands and the drawn image. The tests use it to check the order of notifications. They also
 * check that a failing stage or observer ends the request there with its own exception, that
 * registered fonts stay registered, and that an existing output file stays untouched.
 */
#include "request/request_pipeline.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_lists.h"
#include "font_fixtures.h"
#include "render/cpu_renderer.h"
#include "render/font_registration.h"
#include "render/list_rendering.h"
#include "render/png_output.h"
#include "render/request_text_engine.h"
#include "render/stb_text_engine.h"
#include "resolve/emit.h"
#include "resolve_fixtures.h"
#include "template/spec_compiler.h"
#include "test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::Columns;
using testing::expectSameList;
using testing::parseJson;
using testing::readBytes;
using testing::ScratchDir;
using testing::toJson;
using testing::writeBytes;

// The stages written out one after the other.
DrawCommandList stagesByHand(const rapidjson::Value& root, const ColumnRegistry& columns,
                             const ITextEngine& engine) {
  // Each stage consumes the previous stage's result. Of the four, only resolution receives the
  // text engine, so the engine passed here decides every text measurement in the list.
  const PlotSpec plotSpec = compileTemplateToSpec(root);
  const BoundIR bound = buildBoundIR(plotSpec, columns);
  const PlotIR ir = resolvePlotIR(plotSpec, bound, engine);
  return emitDrawCommands(ir);
}

class RequestPipelineTest : public ::testing::Test {
 protected:
  RequestPipelineTest() {
    // Every test that uses this fixture measures text through this one face, unless a template
    // registers fonts of its own.
    engine_.registerFont("Default", testing::fixtureFont("metrics.ttf"), 400, FontStyle::Normal);
    // All three columns of "d" hold six values. "kind" is text, and the bind failure cases below
    // rely on that when their schema declares it a number.
    columns_.number("d", "x", {1, 2, 3, 4, 5, 2.5})
        .number("d", "y", {5, 3, 4, 1, 2, 0})
        .text("d", "kind", {"a", "b", "a", "c", "b", "a"});
  }

  StbTextEngine engine_;
  Columns columns_;
};

// The empty template runs everything on defaults. The second one covers a title, a legend, a
// two-column layout, a scatter layer with categorical colour bins, and a histogram with a fixed y
// axis and mean and median lines. Later tests index it as kTemplates[1], and its 420 by 300 figure
// is where the expected "image 420 x 300" events come from.
const char* const kTemplates[] = {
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

TEST_F(RequestPipelineTest, TheCommandsAreTheStagesRunInTurn) {
  for (const char* text : kTemplates) {
    SCOPED_TRACE(text);
    const rapidjson::Document document = parseJson(text);
    // Serialised before any run, so the last check can show that neither run changed the document.
    const std::string before = toJson(document);
    const DrawCommandList want = stagesByHand(document, columns_.registry, engine_);
    // Keeps the comparisons below from passing trivially on a near-empty list.
    ASSERT_GT(want.commands.size(), 5u);

    expectSameList(runRequestStages(document, columns_.registry, engine_), want);
    const RequestTextEngine request(engine_);
    // Wrapping the engine in a RequestTextEngine must not change a single command.
    expectSameList(runRequestStages(document, columns_.registry, request), want);
    EXPECT_EQ(toJson(document), before);
  }
}

// Each case fails in a different stage. The hand-written chain and runRequestStages must both
// throw a runtime_error with the same message, so the runner neither wraps nor rewrites a stage's
// error.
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
  // The bind case declares "kind" a number while the column holds text. The resolve case asks for
  // zero layout rows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    const rapidjson::Document document = parseJson(c.templateText);
    EXPECT_THROW_MSG(stagesByHand(document, columns_.registry, engine_), std::runtime_error,
                     c.message);
    EXPECT_THROW_MSG(runRequestStages(document, columns_.registry, engine_), std::runtime_error,
                     c.message);
  }
}

// Gives the names used in observer events. The switch has no default, and "?" is returned only for
// a value outside the listed enumerators.
const char* stageName(RequestStage stage) {
  switch (stage) {
    case RequestStage::Fonts:
      return "fonts";
    case RequestStage::Compile:
      return "compile";
    case RequestStage::Bind:
      return "bind";
    case RequestStage::Resolve:
      return "resolve";
    case RequestStage::Emit:
      return "emit";
    case RequestStage::Draw:
      return "draw";
    case RequestStage::Encode:
      return "encode";
    case RequestStage::Write:
      return "write";
  }
  return "?";
}

// Writes down every call, in order, and keeps what it is shown.
class RecordingObserver : public RequestObserver {
 public:
  void stageStarted(RequestStage stage) override {
    events.push_back(std::string("start ") + stageName(stage));
  }
  void stageEnded(RequestStage stage) override {
    events.push_back(std::string("end ") + stageName(stage));
  }
  // The list is copied, so tests can compare it after the request has returned.
  void commandsEmitted(const DrawCommandList& list) override {
    events.push_back("commands " + std::to_string(list.commands.size()));
    commands = list;
  }
  // Copied as well. It stays default-constructed in a request that never draws.
  void imageDrawn(const RgbaImage& drawn) override {
    events.push_back("image " + std::to_string(drawn.width) + " x " + std::to_string(drawn.height));
    image = drawn;
  }

  // The start and end events alone.
  std::vector<std::string> stages() const {
    // Drops the "commands" and "image" events, so the sequence can be compared against a request's
    // stage list whatever the payload sizes are.
    std::vector<std::string> found;
    for (const std::string& event : events) {
      if (event.starts_with("start ") || event.starts_with("end ")) found.push_back(event);
    }
    return found;
  }

  std::vector<std::string> events;
  DrawCommandList commands;
  RgbaImage image;
};

// The three requests, and the stages each runs in turn.
enum class Request { Commands, PngBytes, PngFile };

// The stage order each request runs. Commands stops after Emit. The two PNG requests share
// everything up to Draw and then either encode in memory or write to a file. The failure test
// builds its expected events from these lists.
const struct {
  Request request;
  const char* name;
  std::vector<RequestStage> stages;
} kRequests[] = {
    {Request::Commands, "commands",
     {RequestStage::Fonts, RequestStage::Compile, RequestStage::Bind, RequestStage::Resolve,
      RequestStage::Emit}},
    {Request::PngBytes, "png bytes",
     {RequestStage::Fonts, RequestStage::Compile, RequestStage::Bind, RequestStage::Resolve,
      RequestStage::Emit, RequestStage::Draw, RequestStage::Encode}},
    {Request::PngFile, "png file",
     {RequestStage::Fonts, RequestStage::Compile, RequestStage::Bind, RequestStage::Resolve,
      RequestStage::Emit, RequestStage::Draw, RequestStage::Write}},
};

// One request of the kind, a file request writing to `file`.
void runRequest(Request request, const rapidjson::Value& root, const ColumnRegistry& columns,
                ITextEngine& engine, const fs::path& file, RequestObserver* observer) {
  // `file` is passed on only to the file request. The other two ignore it.
  switch (request) {
    case Request::Commands:
      runCommandsRequest(root, columns, engine, observer);
      return;
    case Request::PngBytes:
      runPngBytesRequest(root, columns, engine, observer);
      return;
    case Request::PngFile:
      runPngFileRequest(root, columns, engine, file, observer);
      return;
  }
}

// A plot's engine as set_default_font leaves it.
StbTextEngine defaultEngine() {
  // Each request gets a fresh engine, so fonts registered for one template cannot leak into
  // another request's measurements.
  StbTextEngine engine;
  engine.registerFont("Default", testing::fixtureFont("metrics.ttf"), 400, FontStyle::Normal);
  return engine;
}

// A template of the given version whose title is set in a font of its own `fonts` entries.
std::string withTemplateFont(const std::string& version = "2.0") {
  // The version parameter lets a test keep a valid fonts entry while making compilation fail with
  // "1.0". The title "AVA" is set at 24 px in family "Extra", which is loaded from gpos.ttf.
  return R"({"version":")" + version + R"(","fonts":[{"family":"Extra","style":"","weight":400,
        "path":")" + testing::fixtureFont("gpos.ttf").string() + R"("}],
      "figure":{"width":320,"height":240,
        "title":{"visible":true,"text":"AVA","fontFamily":"Extra","fontSize":24}}})";
}

class RequestRunnerTest : public RequestPipelineTest {
 protected:
  // file() joins a name under this directory, so every output path stays inside it.
  RequestRunnerTest() : dir_("request_runner") {}

  fs::path file(const std::string& name) const { return dir_.path() / name; }

 private:
  ScratchDir dir_;
};

// Each request against its steps called one by one (fonts, one engine view, the stages, drawing
// and encoding through that view), with an observer and without one.
TEST_F(RequestRunnerTest, TheRequestsAreTheirStepsCalledOneByOne) {
  // The standard templates plus one that registers its own font.
  std::vector<std::string> templates(std::begin(kTemplates), std::end(kTemplates));
  templates.push_back(withTemplateFont());
  for (const std::string& text : templates) {
    SCOPED_TRACE(text);
    const rapidjson::Document document = parseJson(text);
    const std::string before = toJson(document);
    // The by-hand path: the default engine, then the template's fonts, then a RequestTextEngine
    // view. The same view serves both measuring in the stages and drawing.
    StbTextEngine byHand = defaultEngine();
    registerFonts(byHand, document);
    const RequestTextEngine view(byHand);
    const DrawCommandList commands = stagesByHand(document, columns_.registry, view);
    const std::vector<std::uint8_t> png = encodePngBytes(drawCommandList(commands, view).image);
    // A real PNG, so the byte comparisons below cannot pass on empty output.
    ASSERT_GT(png.size(), 100u);

    // Results must not depend on whether an observer is attached.
    for (const bool observed : {false, true}) {
      SCOPED_TRACE(observed ? "observed" : "unobserved");
      RecordingObserver observer;
      RequestObserver* const seen = observed ? &observer : nullptr;
      // Each request gets its own engine. If they shared one, the first request's font
      // registration would already be in place for the next.
      StbTextEngine forCommands = defaultEngine();
      expectSameList(runCommandsRequest(document, columns_.registry, forCommands, seen),
                     commands);
      StbTextEngine forBytes = defaultEngine();
      EXPECT_EQ(runPngBytesRequest(document, columns_.registry, forBytes, seen), png);
      StbTextEngine forFile = defaultEngine();
      runPngFileRequest(document, columns_.registry, forFile, file("chart.png"), seen);
      EXPECT_EQ(readBytes(file("chart.png")), png);
      // Only the withTemplateFont template mentions "Extra", so only that request should leave the
      // font registered.
      EXPECT_EQ(forFile.hasFont("Extra", 400, FontStyle::Normal),
                text.find("Extra") != std::string::npos);
    }
    EXPECT_EQ(toJson(document), before);
  }
}

// The template font's title differs from the same title in the default font, so the requests
// above have drawn it in the registered font.
TEST_F(RequestRunnerTest, TemplateFontsAreRegisteredBeforeTheStagesMeasureText) {
  const rapidjson::Document withFont = parseJson(withTemplateFont());
  rapidjson::Document withoutFont = parseJson(withTemplateFont());
  // The two documents differ only in the title's font. Different PNG bytes therefore show that the
  // registered font was in place before the text was measured and drawn.
  withoutFont.RemoveMember("fonts");
  withoutFont["figure"]["title"]["fontFamily"].SetString("Default");
  StbTextEngine one = defaultEngine();
  StbTextEngine other = defaultEngine();
  EXPECT_NE(runPngBytesRequest(withFont, columns_.registry, one),
            runPngBytesRequest(withoutFont, columns_.registry, other));
}

TEST_F(RequestRunnerTest, TheObserverIsToldOfEveryStepInOrder) {
  const rapidjson::Document document = parseJson(kTemplates[1]);
  // Expected values come from the stages run by hand with the fixture's engine.
  const DrawCommandList commands = stagesByHand(document, columns_.registry, engine_);
  const RgbaImage image = drawCommandList(commands, engine_).image;
  // This event is expected after "end emit", and the image event after "end draw": each payload is
  // reported once its stage has finished.
  const std::string emitted = "commands " + std::to_string(commands.commands.size());
  const struct {
    Request request;
    std::vector<std::string> events;
  } cases[] = {
      {Request::Commands,
       {"start fonts", "end fonts", "start compile", "end compile", "start bind", "end bind",
        "start resolve", "end resolve", "start emit", "end emit", emitted}},
      {Request::PngBytes,
       {"start fonts", "end fonts", "start compile", "end compile", "start bind", "end bind",
        "start resolve", "end resolve", "start emit", "end emit", emitted, "start draw",
        "end draw", "image 420 x 300", "start encode", "end encode"}},
      {Request::PngFile,
       {"start fonts", "end fonts", "start compile", "end compile", "start bind", "end bind",
        "start resolve", "end resolve", "start emit", "end emit", emitted, "start draw",
        "end draw", "image 420 x 300", "start write", "end write"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.request));
    RecordingObserver observer;
    StbTextEngine engine = defaultEngine();
    runRequest(c.request, document, columns_.registry, engine, file("chart.png"), &observer);
    EXPECT_EQ(observer.events, c.events);
    expectSameList(observer.commands, commands);
    // The commands request never draws, so its observer holds no image to compare.
    if (c.request != Request::Commands) {
      EXPECT_EQ(observer.image.width, image.width);
      EXPECT_EQ(observer.image.pixels, image.pixels);
    }
  }
}

// Every stage that a template can make fail; emission and encoding in memory refuse nothing that
// resolution and drawing let through (an image that drawing made is never empty or too large).
TEST_F(RequestRunnerTest, AFailingStageEndsTheRequestWithItsOwnError) {
  // The commands request has no draw or write stage, so the Draw and Write cases list only the
  // requests that reach those stages.
  const std::vector<Request> all = {Request::Commands, Request::PngBytes, Request::PngFile};
  const struct {
    std::vector<Request> requests;
    RequestStage stage;
    const char* templateText;
    const char* output;  // where the file request writes
    std::string message;
  } cases[] = {
      {all, RequestStage::Fonts, R"({"fonts":[3]})", "out.png",
       "registerFonts: 'fonts[0]' must be an object"},
      {all, RequestStage::Compile, R"({"version":"1.0"})", "out.png",
       "compileTemplateToSpec: unsupported version '1.0'"},
      {all, RequestStage::Bind, R"({"datasets":[{"name":"d","schema":{"kind":"number"}}],
         "panels":[{"layers":[{"dataset":"d","mapping":{"x":{"field":"kind"},
           "y":{"field":"kind"}}}]}]})",
       "out.png", "buildBoundIR: type mismatch for 'd.kind' (schema='number', provided='string')"},
      {all, RequestStage::Resolve, R"({"layout":{"rows":0}})", "out.png",
       "resolvePlotIR: layout rows/cols must be greater than zero"},
      {{Request::PngBytes, Request::PngFile}, RequestStage::Draw,
       R"({"figure":{"width":4194304,"height":400}})", "out.png",
       "CpuRenderer::writePng: image too large to encode (4194304 x 400)"},
      {{Request::PngFile}, RequestStage::Write, "{}", "missing/out.png",
       "CpuRenderer::writePng: failed to write '" + file("missing/out.png").string() + "'"},
  };
  // A pre-existing output that no failed request may overwrite.
  const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
  for (const auto& c : cases) {
    SCOPED_TRACE(stageName(c.stage));
    const rapidjson::Document document = parseJson(c.templateText);
    for (const auto& request : kRequests) {
      if (std::find(c.requests.begin(), c.requests.end(), request.request) == c.requests.end()) {
        continue;
      }
      SCOPED_TRACE(request.name);
      std::vector<std::string> want;
      // Each stage before the failing one contributes a start and an end, and the failing stage
      // contributes only its start. For example, Commands failing in Resolve expects start/end
      // fonts, compile and bind, then "start resolve".
      for (const RequestStage stage : request.stages) {
        want.push_back(std::string("start ") + stageName(stage));
        if (stage == c.stage) break;
        want.push_back(std::string("end ") + stageName(stage));
      }
      // Guards against a case naming a stage that this request never runs.
      ASSERT_EQ(want.back(), std::string("start ") + stageName(c.stage));
      // Restored before every request, so each request is checked against the same old bytes.
      writeBytes(file("out.png"), old);
      RecordingObserver observer;
      StbTextEngine engine = defaultEngine();
      EXPECT_THROW_MSG(runRequest(request.request, document, columns_.registry, engine,
                                  file(c.output), &observer),
                       std::runtime_error, c.message);
      EXPECT_EQ(observer.stages(), want);
      EXPECT_EQ(readBytes(file("out.png")), old);
      // The failed write must not create the missing directory either.
      EXPECT_FALSE(fs::exists(file("missing")));
    }
  }
}

// The first fonts entries are registered when a later one is refused, and all of them when a
// later stage fails; the engine keeps them after the request.
TEST_F(RequestRunnerTest, FontsRegisteredBeforeAFailureStayRegistered) {
  // In the first case, fonts[0] is valid and fonts[1] is the number 3, so registration fails after
  // "Extra" is already in. In the second case, all fonts register and compilation then fails on
  // version "1.0".
  const struct {
    std::string templateText;
    std::string message;
  } cases[] = {
      {R"({"version":"1.0","fonts":[{"family":"Extra","style":"","weight":400,"path":")" +
           testing::fixtureFont("gpos.ttf").string() + R"("},3]})",
       "registerFonts: 'fonts[1]' must be an object"},
      {withTemplateFont("1.0"),
       "compileTemplateToSpec: unsupported version '1.0'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const rapidjson::Document document = parseJson(c.templateText);
    for (const auto& request : kRequests) {
      SCOPED_TRACE(request.name);
      StbTextEngine engine = defaultEngine();
      EXPECT_THROW_MSG(runRequest(request.request, document, columns_.registry, engine,
                                  file("out.png"), nullptr),
                       std::runtime_error, c.message);
      // The engine is not rolled back: the font survives the exception, and so does the Default
      // face registered beforehand.
      EXPECT_TRUE(engine.hasFont("Extra", 400, FontStyle::Normal));
      EXPECT_TRUE(engine.hasFont("Default", 400, FontStyle::Normal));
    }
  }
}

// What the fuzz driver does to skip an input once its commands are known: the exception leaves
// the request where it was thrown, before anything is drawn or written.
TEST_F(RequestRunnerTest, AnObserverThatThrowsEndsTheRequestThere) {
  // Records the commands, then throws an exception type that no stage throws. The request must let
  // it through unchanged.
  struct Refusing : RecordingObserver {
    void commandsEmitted(const DrawCommandList& list) override {
      RecordingObserver::commandsEmitted(list);
      throw std::length_error("too many commands");
    }
  };
  const rapidjson::Document document = parseJson(kTemplates[1]);
  const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
  for (const auto& request : kRequests) {
    SCOPED_TRACE(request.name);
    writeBytes(file("out.png"), old);
    Refusing observer;
    StbTextEngine engine = defaultEngine();
    EXPECT_THROW_MSG(runRequest(request.request, document, columns_.registry, engine,
                                file("out.png"), &observer),
                     std::length_error, "too many commands");
    // The last event is the commands notification and the last stage event is "end emit", so
    // drawing never started and the file below keeps its old bytes.
    ASSERT_FALSE(observer.events.empty());
    EXPECT_EQ(observer.events.back(),
              "commands " + std::to_string(observer.commands.commands.size()));
    EXPECT_EQ(observer.stages().back(), "end emit");
    EXPECT_EQ(readBytes(file("out.png")), old);
  }
}

}  // namespace
}  // namespace quorvane
