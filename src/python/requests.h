#pragma once

// The font check that every request runs on a plot's current state before the request stages
// (request/request_pipeline.h). Nothing is kept between requests except the fonts the template
// registers into the plot's engine.

#include "python/py_plot.h"

namespace quorvane::python {

// Requires a completed set_default_font (else ValueError: `operationName`, "get_commands()" or
// "write_png()", followed by the default-font message) and registers the template's `fonts`
// entries into the plot's engine. The fonts stay registered whatever happens next.
void prepareFonts(PyPlot& plot, const char* operationName);

}  // namespace quorvane::python
