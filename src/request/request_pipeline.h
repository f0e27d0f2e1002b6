#pragma once

#include <rapidjson/fwd.h>

#include "render/draw_commands.h"
#include "render/text_engine.h"
#include "resolve/columns.h"

// The steps every request runs to turn a template and its columns into draw commands. They sit
// above the three stages because they drive all of them: the template's compiler, which reads
// JSON, then binding and resolution, which never see it.

namespace quorvane {

// compileTemplateToSpec, buildBoundIR, resolvePlotIR measuring text with `engine`, then
// emitDrawCommands, each consuming the previous result. The first stage that throws ends the call
// with its own error; every intermediate value is destroyed before the call returns, and neither
// the document nor the columns are changed.
//
// The template's `fonts` entries must already be registered into the engine (registerFonts).
// A request passes the RequestTextEngine that it made over its engine after that, and draws the
// commands with that same one (render/list_rendering.h).
DrawCommandList runRequestStages(const rapidjson::Value& templateRoot,
                                 const ColumnRegistry& columns, const ITextEngine& engine);

}  // namespace quorvane
