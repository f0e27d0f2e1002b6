#pragma once

// What the module adds to a whole request (request/request_pipeline.h): the check that the plot
// has a default font, made on the plot's current state before anything else. Nothing is kept
// between requests except the fonts the template registers into the plot's engine.

#include "python/py_plot.h"

namespace quorvane::python {

// Requires a completed set_default_font, else ValueError: `operationName`, "get_commands()" or
// "write_png()", followed by the default-font message.
void requireDefaultFont(const PyPlot& plot, const char* operationName);

}  // namespace quorvane::python
