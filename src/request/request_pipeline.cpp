#include "request/request_pipeline.h"

#include "resolve/binding.h"
#include "resolve/emit.h"
#include "resolve/figure.h"
#include "template/plot_spec.h"
#include "template/spec_compiler.h"

namespace quorvane {

DrawCommandList runRequestStages(const rapidjson::Value& templateRoot,
                                 const ColumnRegistry& columns, const ITextEngine& engine) {
  const PlotSpec plotSpec = compileTemplateToSpec(templateRoot);
  const BoundIR bound = buildBoundIR(plotSpec, columns);
  return emitDrawCommands(resolvePlotIR(plotSpec, bound, engine));
}

}  // namespace quorvane
