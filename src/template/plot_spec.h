#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/data_category.h"
#include "template/figure_spec.h"
#include "template/panel_spec.h"

namespace quorvane {

// The panel grid.
struct LayoutSpec {
  std::uint32_t rows = 1;
  std::uint32_t cols = 1;
  float gap = 16.0f;  // between neighbouring panel cells
};

struct DatasetSpec {
  std::string name;  // non-empty and unique within the template
  // Field name to kind. Unordered on purpose: nothing may depend on the template's field order.
  std::unordered_map<std::string, DataCategory> schema;
};

// The typed, defaulted form of one template, made anew for each request.
struct PlotSpec {
  std::string version = "2.0";
  FigureSpec figure;  // without a figure object: no legends at all
  std::vector<DatasetSpec> datasets;
  LayoutSpec layout;
  std::vector<PanelSpec> panels;  // never empty once compiled
};

}  // namespace quorvane
