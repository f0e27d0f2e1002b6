/*
 * Checks that each error helper throws std::runtime_error with one fixed message: the family
 * prefix ("buildBoundIR: " for binding, "resolvePlotIR: " for resolution), then the text. A
 * location is quoted after " at ". An unsupported value is quoted unchanged, with its spaces and
 * tabs. Each table row pairs a throwing lambda with the exact message it must give.
 */
#include "resolve/resolve_errors.h"

#include <functional>
#include <stdexcept>
#include <string>

#include "test_support.h"

namespace quorvane {
namespace {

TEST(ResolveErrors, EachFamilyBuildsItsMessageOnce) {
  const struct {
    std::function<void()> raise;
    std::string message;
  } cases[] = {
      {[] { failBinding("duplicate dataset name 'd'"); },
       "buildBoundIR: duplicate dataset name 'd'"},
      {[] { failResolve("layout gap must be non-negative"); },
       "resolvePlotIR: layout gap must be non-negative"},
      {[] { failResolveAt("panel padding leaves no content space", "panels[2]"); },
       "resolvePlotIR: panel padding leaves no content space at 'panels[2]'"},
      {[] { failResolveAt("bad", ""); }, "resolvePlotIR: bad at ''"},
      {[] { failResolvePath("figure.legends[0].legendElements[1].iconSize", "must be positive"); },
       "resolvePlotIR: 'figure.legends[0].legendElements[1].iconSize' must be positive"},
      {[] { failResolveUnsupported("marker shape", " Star\t", "panels[0].layers[0].style.shape"); },
       "resolvePlotIR: unsupported marker shape ' Star\t' at 'panels[0].layers[0].style.shape'"},
      {[] { failResolveUnsupported("axis scale", "", "panels[0].xAxis.scale"); },
       "resolvePlotIR: unsupported axis scale '' at 'panels[0].xAxis.scale'"},
  };
  // Every row must throw. An empty location or value still shows as '' rather than being dropped.
  for (const auto& c : cases) EXPECT_THROW_MSG(c.raise(), std::runtime_error, c.message);
}

}  // namespace
}  // namespace quorvane
