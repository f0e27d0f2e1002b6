#pragma once

// The steps every request runs on a plot's current state: the font check, then the four stages
// that turn the template and the attached columns into draw commands. Nothing is kept between
// requests except the fonts the template registers into the plot's engine.

#include "python/py_plot.h"
#include "render/draw_commands.h"

namespace quorvane::python {

// Requires a completed set_default_font (else ValueError: `operationName`, "get_commands()" or
// "write_png()", followed by the default-font message) and registers the template's `fonts`
// entries into the plot's engine. The fonts stay registered whatever happens next.
void prepareFonts(PyPlot& plot, const char* operationName);

// prepareFonts, then compile, bind, resolve and emit. Every intermediate value is destroyed
// before it returns; the first stage that throws ends the request with its own error.
DrawCommandList runRequestPipeline(PyPlot& plot, const char* operationName);

}  // namespace quorvane::python
