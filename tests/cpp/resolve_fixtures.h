#pragma once

// What the resolution tests share: the metrics.ttf engine, attached columns kept alive the way a
// plot keeps them, and a compiled and bound chart ready for resolvePanel or resolvePlotIR.
//
// metrics.ttf has unitsPerEm 1000, so at font size 100 a 'W' is 100 px wide, a space 25 px, a
// character the font lacks (.notdef) 50 px, and a line 115 px high; the other sizes scale
// accordingly (tests/fixtures/make_fonts.py lists the glyphs).

#include <deque>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "column_views.h"
#include "compile_cases.h"
#include "font_fixtures.h"
#include "render/stb_text_engine.h"
#include "resolve/binding.h"
#include "resolve/columns.h"
#include "resolve/figure.h"

namespace quorvane::testing {

inline const ITextEngine& metricsEngine() {
  static const std::unique_ptr<StbTextEngine> instance = [] {
    auto created = std::make_unique<StbTextEngine>();
    created->registerFont("Default", fixtureFont("metrics.ttf"), 400, FontStyle::Normal);
    return created;
  }();
  return *instance;
}

struct Columns {
  std::deque<std::vector<double>> numbers;
  std::deque<std::vector<std::string>> strings;
  ColumnRegistry registry;

  Columns& number(const std::string& dataset, const std::string& field,
                  std::vector<double> values) {
    const std::vector<double>& stored = numbers.emplace_back(std::move(values));
    registry[ColumnKey{dataset, field}] = columnView(stored, DataCategory::Number);
    return *this;
  }
  Columns& text(const std::string& dataset, const std::string& field,
                std::vector<std::string> values) {
    const std::vector<std::string>& stored = strings.emplace_back(std::move(values));
    registry[ColumnKey{dataset, field}] = columnView(stored, DataCategory::String);
    return *this;
  }
};

// A compiled template bound to `columns`. The compiled records may be edited afterwards (the bound
// layers keep their indices), which reaches cases binding itself never hands over.
struct Chart {
  PlotSpec plotSpec;
  BoundIR bound;
  PanelLayerMap layers;

  Chart(const std::string& templateText, const Columns& columns)
      : plotSpec(compileText(templateText)),
        bound(buildBoundIR(plotSpec, columns.registry)),
        layers(buildPanelLayerMap(bound)) {}
  Chart(const Chart&) = delete;
  Chart& operator=(const Chart&) = delete;

  // With a record of column facts of its own, as a request's first panel has.
  ResolvedPanel panel(const RectF& cell, std::uint64_t index = 0) const {
    ColumnFacts facts;
    return resolvePanel(plotSpec.panels.at(index), index, cell, layers, bound, metricsEngine(),
                        facts);
  }
  PlotIR plot() const { return resolvePlotIR(plotSpec, bound, metricsEngine()); }
};

}  // namespace quorvane::testing
