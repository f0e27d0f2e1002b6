#pragma once

#include <string>
#include <vector>

#include "template/axis_spec.h"
#include "template/figure_spec.h"
#include "template/layer_spec.h"
#include "template/text_spec.h"

namespace quorvane {

// A copy of `axis` that is not drawn: secondary axes show only when their object asks for it.
AxisSpec hiddenAxisSpec(AxisSpec axis);

// One plot area of the figure grid.
struct PanelSpec {
  std::string id = "panel_1";
  bool visible = true;
  std::string background = "#f8f8f8";
  std::string borderColor = "#cccccc";
  float borderWidth = 1.0f;
  PaddingSpec padding{12.0f, 12.0f, 12.0f, 12.0f};
  bool clipContent = true;  // carried only; every drawn panel's content is clipped
  TextSpec title = panelTitleTextSpec();
  AxisSpec xAxis = defaultXAxisSpec();
  AxisSpec yAxis = defaultYAxisSpec();
  AxisSpec xSecondary = hiddenAxisSpec(defaultXAxisSpec());
  AxisSpec ySecondary = hiddenAxisSpec(defaultYAxisSpec());
  std::vector<LayerSpec> layers;  // never empty once compiled from a template element
};

// The panel defaults, without layers.
PanelSpec defaultPanelSpec();

}  // namespace quorvane
