#include "request/request_pipeline.h"

#include <type_traits>
#include <utility>

#include "render/cpu_renderer.h"
#include "render/font_registration.h"
#include "render/list_rendering.h"
#include "render/png_output.h"
#include "render/request_text_engine.h"
#include "resolve/binding.h"
#include "resolve/emit.h"
#include "resolve/figure.h"
#include "template/plot_spec.h"
#include "template/spec_compiler.h"

namespace quorvane {
namespace {

// `run()` as the stage `stage` of the request, its start and its end told to the observer if
// there is one. A request without one pays a test of a null pointer for each.
template <typename Run>
auto inStage(RequestObserver* observer, RequestStage stage, Run&& run) {
  if (observer != nullptr) observer->stageStarted(stage);
  if constexpr (std::is_void_v<std::invoke_result_t<Run&>>) {
    run();
    if (observer != nullptr) observer->stageEnded(stage);
  } else {
    auto result = run();
    if (observer != nullptr) observer->stageEnded(stage);
    return result;
  }
}

// The steps of every request up to its commands: the template's fonts into the engine, then the
// stages through one RequestTextEngine made after them. `finish` receives the commands and that
// engine view, which lives until it returns.
template <typename Finish>
auto runRequest(const rapidjson::Value& templateRoot, const ColumnRegistry& columns,
                ITextEngine& engine, RequestObserver* observer, Finish&& finish) {
  inStage(observer, RequestStage::Fonts, [&] { registerFonts(engine, templateRoot); });
  const RequestTextEngine view(engine);
  return finish(runRequestStages(templateRoot, columns, view, observer), view);
}

CpuRenderer drawRequest(const DrawCommandList& commands, const ITextEngine& view,
                        RequestObserver* observer) {
  CpuRenderer renderer =
      inStage(observer, RequestStage::Draw, [&] { return drawCommandList(commands, view); });
  if (observer != nullptr) observer->imageDrawn(renderer.image);
  return renderer;
}

}  // namespace

DrawCommandList runRequestStages(const rapidjson::Value& templateRoot,
                                 const ColumnRegistry& columns, const ITextEngine& engine,
                                 RequestObserver* observer) {
  const PlotSpec plotSpec =
      inStage(observer, RequestStage::Compile, [&] { return compileTemplateToSpec(templateRoot); });
  const BoundIR bound =
      inStage(observer, RequestStage::Bind, [&] { return buildBoundIR(plotSpec, columns); });
  PlotIR ir = inStage(observer, RequestStage::Resolve,
                      [&] { return resolvePlotIR(plotSpec, bound, engine); });
  DrawCommandList commands =
      inStage(observer, RequestStage::Emit, [&] { return emitDrawCommands(std::move(ir)); });
  if (observer != nullptr) observer->commandsEmitted(commands);
  return commands;
}

DrawCommandList runCommandsRequest(const rapidjson::Value& templateRoot,
                                   const ColumnRegistry& columns, ITextEngine& engine,
                                   RequestObserver* observer) {
  return runRequest(templateRoot, columns, engine, observer,
                    [](DrawCommandList commands, const ITextEngine&) { return commands; });
}

std::vector<std::uint8_t> runPngBytesRequest(const rapidjson::Value& templateRoot,
                                             const ColumnRegistry& columns, ITextEngine& engine,
                                             RequestObserver* observer) {
  return runRequest(templateRoot, columns, engine, observer,
                    [observer](const DrawCommandList& commands, const ITextEngine& view) {
                      const CpuRenderer renderer = drawRequest(commands, view, observer);
                      return inStage(observer, RequestStage::Encode,
                                     [&] { return encodePngBytes(renderer.image); });
                    });
}

void runPngFileRequest(const rapidjson::Value& templateRoot, const ColumnRegistry& columns,
                       ITextEngine& engine, const std::filesystem::path& outputPath,
                       RequestObserver* observer) {
  runRequest(templateRoot, columns, engine, observer,
             [observer, &outputPath](const DrawCommandList& commands, const ITextEngine& view) {
               const CpuRenderer renderer = drawRequest(commands, view, observer);
               // writePng encodes in memory before it opens anything, and replaces the file
               // only once every byte is written.
               inStage(observer, RequestStage::Write, [&] { renderer.writePng(outputPath); });
             });
}

}  // namespace quorvane
