#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include <rapidjson/fwd.h>

#include "render/draw_commands.h"
#include "render/text_engine.h"
#include "resolve/columns.h"

// A whole request, from the template document, its columns and the plot's engine to draw commands
// or a PNG: the one sequence of steps that the module, the fuzz driver and the benchmarks run.
// It sits above the three stages because it drives all of them: the template's compiler, which
// reads JSON, then binding and resolution, which never see it, then drawing and encoding.

namespace quorvane {

struct RgbaImage;

// The stages of a request, in the order they run. A commands request runs Fonts to Emit; a PNG
// request goes on to Draw, then Encode (in memory) or Write (to a file).
enum class RequestStage : std::uint8_t {
  Fonts,    // registerFonts: the template's `fonts` entries into the engine
  Compile,  // compileTemplateToSpec
  Bind,     // buildBoundIR
  Resolve,  // resolvePlotIR
  Emit,     // emitDrawCommands
  Draw,     // drawCommandList
  Encode,   // encodePngBytes
  Write,    // CpuRenderer::writePng: encoded, then written to the file
};

// Told what a request does while it does it: the start and the end of each stage, the commands
// once emitted and the image once drawn. The benchmarks time the stages with one; the fuzz driver
// weighs the commands before they are drawn. Every member does nothing unless overridden, and a
// request run without an observer tells nobody. A stage that throws is told of its start only. An
// observer that throws ends the request there with its exception, as a failing stage does.
class RequestObserver {
 public:
  virtual ~RequestObserver() = default;
  virtual void stageStarted(RequestStage /*stage*/) {}
  virtual void stageEnded(RequestStage /*stage*/) {}
  // After Emit has ended: the commands that the request returns or draws.
  virtual void commandsEmitted(const DrawCommandList& /*commands*/) {}
  // After Draw has ended: the image that the request encodes.
  virtual void imageDrawn(const RgbaImage& /*image*/) {}
};

// compileTemplateToSpec, buildBoundIR, resolvePlotIR measuring text with `engine`, then
// emitDrawCommands, each consuming the previous result. The first stage that throws ends the call
// with its own error; every intermediate value is destroyed before the call returns, and neither
// the document nor the columns are changed.
//
// The template's `fonts` entries must already be registered into the engine (registerFonts).
// The requests below do that, then pass the RequestTextEngine that they made over the engine
// after it, and draw the commands with that same one.
DrawCommandList runRequestStages(const rapidjson::Value& templateRoot,
                                 const ColumnRegistry& columns, const ITextEngine& engine,
                                 RequestObserver* observer = nullptr);

// The commands of the template over `columns`, rebuilt from nothing: the template's `fonts`
// entries registered into `engine`, then runRequestStages through one RequestTextEngine made over
// the engine after that. The first step that throws ends the request with its own error; the fonts
// registered before it stay registered, and nothing else outlives the call.
DrawCommandList runCommandsRequest(const rapidjson::Value& templateRoot,
                                   const ColumnRegistry& columns, ITextEngine& engine,
                                   RequestObserver* observer = nullptr);

// runCommandsRequest's steps, then the commands drawn through the same RequestTextEngine, so that
// drawing lays out exactly the texts that resolution measured (drawCommandList), and the image
// encoded in memory (encodePngBytes), with their errors.
std::vector<std::uint8_t> runPngBytesRequest(const rapidjson::Value& templateRoot,
                                             const ColumnRegistry& columns, ITextEngine& engine,
                                             RequestObserver* observer = nullptr);

// The same drawing, then the image written as a PNG file at `outputPath` by CpuRenderer::writePng,
// with its errors. The file is touched only once every command has been drawn and the image
// encoded, so a failure anywhere before leaves an existing file as it was.
void runPngFileRequest(const rapidjson::Value& templateRoot, const ColumnRegistry& columns,
                       ITextEngine& engine, const std::filesystem::path& outputPath,
                       RequestObserver* observer = nullptr);

}  // namespace quorvane
