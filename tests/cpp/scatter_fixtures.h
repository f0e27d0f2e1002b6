#pragma once

// What the tests of the scatter layer share: commands described as text, a layer compiled from a
// template over columns attached by hand, the plain rule of placing one value, and the layer
// resolved by the plain rules as the oracle of the fast passes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "column_views.h"
#include "common/tokens.h"
#include "compile_cases.h"
#include "resolve/binding.h"
#include "resolve/categories.h"
#include "resolve/column_access.h"
#include "resolve/jitter.h"
#include "resolve/parsers.h"
#include "resolve/scatter.h"
#include "test_support.h"

namespace quorvane::testing {

inline const char* shapeName(MarkerShape shape) {
  switch (shape) {
    case MarkerShape::Circle: return "circle";
    case MarkerShape::Square: return "square";
    case MarkerShape::Diamond: return "diamond";
    case MarkerShape::Triangle: return "triangle";
  }
  return "?";
}

inline std::string hex(Color c) {
  static const char digits[] = "0123456789abcdef";
  std::string text = "#";
  for (const std::uint8_t channel : {c.r(), c.g(), c.b(), c.a()}) {
    text += digits[channel >> 4];
    text += digits[channel & 15];
  }
  return text;
}

// Everything of a command except its positions, which the tests compare exactly:
// "shape [fills] [sizes] stroke/strokeWidth n=positions", colours as #rrggbbaa.
inline std::string describe(const MarkersCommand& command) {
  std::ostringstream out;
  out << shapeName(command.shape) << " [";
  for (std::size_t i = 0; i < command.fills.size(); ++i) {
    out << (i ? " " : "") << hex(command.fills[i]);
  }
  out << "] [";
  for (std::size_t i = 0; i < command.sizes.size(); ++i) {
    out << (i ? " " : "") << command.sizes[i];
  }
  out << "] " << hex(command.stroke) << "/" << command.strokeWidth
      << " n=" << command.positions.size();
  return out.str();
}

inline std::vector<std::string> describeAll(const std::vector<MarkersCommand>& commands) {
  std::vector<std::string> result;
  for (const MarkersCommand& command : commands) result.push_back(describe(command));
  return result;
}

// One scatter layer, panels[0].layers[0], over the dataset "d". Its columns are attached the way
// the plot attaches them and bound by buildBoundIR. The domains are set by hand: with the fresh
// values every x lands at 10 px per unit from the left, every y at 10 px per unit from the bottom.
struct ScatterFixture {
  std::deque<std::vector<double>> numbers;
  std::deque<std::vector<std::string>> strings;
  ColumnRegistry registry;
  AxisDomain xDomain{0, 10};
  AxisDomain yDomain{0, 10};
  RectF plot{0, 0, 100, 100};

  ScatterFixture(std::vector<double> x, std::vector<double> y) {
    number("x", std::move(x));
    number("y", std::move(y));
  }
  void number(const char* field, std::vector<double> values) {
    const std::vector<double>& stored = numbers.emplace_back(std::move(values));
    registry[ColumnKey{"d", field}] = columnView(stored, DataCategory::Number);
  }
  void text(const char* field, std::vector<std::string> values) {
    const std::vector<std::string>& stored = strings.emplace_back(std::move(values));
    registry[ColumnKey{"d", field}] = columnView(stored, DataCategory::String);
  }

  // `layerKeys` are the layer's keys after "dataset"; `panelKeys` the panel's keys before
  // "layers". The schema declares more fields than any test attaches; unattached ones stay
  // unbound.
  LayerOutput resolve(const std::string& layerKeys, const std::string& panelKeys = "") const {
    const std::string templateText =
        R"({"datasets":[{"name":"d","schema":{"x":"number","y":"number","n":"number",
            "s":"number","c":"string","l":"string","t":"string"}}],
            "panels":[{)" +
        panelKeys + (panelKeys.empty() ? "" : ",") + R"("layers":[{"dataset":"d",)" + layerKeys +
        "}]}]}";
    const PlotSpec compiled = compileText(templateText);
    const BoundIR bound = buildBoundIR(compiled, registry);
    EXPECT_EQ(bound.layers.size(), 1u) << templateText;
    const BoundLayer& layer = bound.layers.at(0);
    const PanelSpec& panel = compiled.panels[0];
    return resolveScatterLayer(panel.layers[0], 0, 0, layer,
                               std::get<ScatterBinding>(layer.binding), bound.datasets, xDomain,
                               yDomain, plot, panel.xAxis, panel.yAxis, ColumnFacts{});
  }
  std::vector<MarkersCommand> markers(const std::string& layerKeys,
                                      const std::string& panelKeys = "") const {
    return std::get<0>(resolve(layerKeys, panelKeys).output);
  }
};

// The "mapping" key with x and y bound to the columns x and y, then `more` mapping keys.
inline std::string mapping(const std::string& more = "") {
  return R"("mapping":{"x":{"field":"x"},"y":{"field":"y"})" + (more.empty() ? "" : "," + more) +
         "}";
}

inline std::vector<PointF> points(std::initializer_list<PointF> list) { return list; }

// A value placed along x (`isX`) or y by the plain rule: its fraction of the domain, 0.5 for a
// domain whose ends are equal, turned to run from the far edge along x inverted or y not
// inverted, times the rectangle's size in double, rounded to float, plus the origin.
inline float plainPixel(double v, const AxisDomain& domain, const AxisSpec& axis, bool isX,
                        const RectF& plot) {
  double t = domain.hi == domain.lo ? 0.5 : (v - domain.lo) / (domain.hi - domain.lo);
  // Larger y values lie higher on the image, unless the y axis is inverted.
  const bool flip = isX ? axis.invert : !axis.invert;
  if (flip) t = 1 - t;
  const double size = isX ? plot.width : plot.height;
  const float offset = static_cast<float>(t * size);
  return offset + (isX ? plot.x : plot.y);
}

// The layer resolved by the plain rules, as the oracle of the fast passes: the columns copied into
// vectors, every row placed by the formula, every mapping evaluated row by row with std::round,
// and the rows grouped through an ordered map. Only sound layers; of the faults, only those of
// the x and y columns, which the comparisons below provoke.
inline std::vector<MarkersCommand> plainScatter(const LayerSpec& layer,
                                                const ScatterBinding& binding,
                                                const BoundDataset& dataset,
                                                const AxisDomain& xDomain,
                                                const AxisDomain& yDomain, const RectF& plot,
                                                const AxisSpec& xAxis, const AxisSpec& yAxis) {
  const std::string path = "panels[3].layers[7]";
  const ScatterLayerSpec& scatter = layer.scatter;
  const std::vector<double> xs = collectNumericValues(dataset.columns[binding.x],
                                                      path + ".mapping.x.field");
  const std::vector<double> ys = collectNumericValues(dataset.columns[binding.y],
                                                      path + ".mapping.y.field");
  const std::size_t rows = dataset.rowCount;
  if (xs.size() != rows || ys.size() != rows) {
    throw std::runtime_error("resolvePlotIR: scatter x/y field size mismatch at '" + path + "'");
  }
  const MarkerShape styleShape = parseMarkerShape(scatter.style.markerShape, "s");
  const Color styleFill = parseColor(scatter.style.fillColor, "f");
  const Color styleStroke = parseColor(scatter.style.strokeColor, "k");

  // A contiguous column's place of each row in its range, 0 for a column of equal values.
  const auto fractions = [&](std::uint32_t column) {
    const std::vector<double> values =
        collectNumericValues(dataset.columns[column], "contiguous column");
    double min = 0;
    double max = 0;
    numericRange(dataset.columns[column], min, max, "contiguous column");
    std::vector<double> result;
    for (const double v : values) {
      const double range = max - min;
      result.push_back(range == 0 ? 0.0
                       : std::isinf(range) ? (v * 0.5 - min * 0.5) / (max * 0.5 - min * 0.5)
                                           : (v - min) / range);
    }
    return result;
  };
  const auto mode = [](const std::string& type) {
    const std::string token = normalizeToken(type);
    return token.empty() || token == "bins" ? 1 : 2;
  };

  // Per row: the three bins (-1 where not by bins), and the colour and size where contiguous.
  std::vector<std::int32_t> colorBin(rows, -1), sizeBin(rows, -1), shapeBin(rows, -1);
  std::vector<Color> rowColor;
  std::vector<float> rowSize;
  const int colorMode = binding.color ? mode(scatter.mapping.colorMapping.type) : 0;
  const int sizeMode = binding.size ? mode(scatter.mapping.sizeMapping.type) : 0;
  if (colorMode == 1) {
    colorBin = mapBinCategories(dataset.columns[*binding.color],
                                scatter.mapping.colorMapping.categories, "c");
  } else if (colorMode == 2) {
    const Color c0 = parseColor(scatter.mapping.colorMapping.minValue, "min");
    const Color c1 = parseColor(scatter.mapping.colorMapping.maxValue, "max");
    for (const double f : fractions(*binding.color)) {
      const double t = std::clamp(f, 0.0, 1.0);
      const auto channel = [t](std::uint8_t a, std::uint8_t b) {
        const double value = std::round(t * (static_cast<double>(b) - static_cast<double>(a)) +
                                        static_cast<double>(a));
        return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
      };
      rowColor.push_back(Color::fromChannels(channel(c0.r(), c1.r()), channel(c0.g(), c1.g()),
                                             channel(c0.b(), c1.b()), channel(c0.a(), c1.a())));
    }
  }
  if (sizeMode == 1) {
    sizeBin = mapBinCategories(dataset.columns[*binding.size],
                               scatter.mapping.sizeMapping.categories, "s");
  } else if (sizeMode == 2) {
    const double lo = scatter.mapping.sizeMapping.minValue;
    const double hi = scatter.mapping.sizeMapping.maxValue;
    for (const double f : fractions(*binding.size)) {
      rowSize.push_back(static_cast<float>(f * (hi - lo) + lo));
    }
  }
  if (binding.label) {
    shapeBin = mapBinCategories(dataset.columns[*binding.label],
                                scatter.mapping.labelMapping.categories, "l");
  }

  // A row adds its jitter offset, 0 where there is no jitter; the mean point adds none at all
  // (which tells apart a -0 pixel from a +0 one).
  const auto place = [&](double v, bool isX, std::optional<float> jitter) {
    const float pixel = isX ? plainPixel(v, xDomain, xAxis, true, plot)
                            : plainPixel(v, yDomain, yAxis, false, plot);
    return jitter ? pixel + *jitter : pixel;
  };

  std::vector<MarkersCommand> commands;
  std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::size_t> commandOf;
  const bool grouped = colorMode == 1 || sizeMode == 1 || binding.label;
  double sumX = 0;
  double sumY = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    const auto row = static_cast<std::uint32_t>(i);
    const PointF position{
        place(xs[i], true, jitterOffset(row, kJitterSeedX, scatter.config.jitterX)),
        place(ys[i], false, jitterOffset(row, kJitterSeedY, scatter.config.jitterY))};
    sumX += xs[i];
    sumY += ys[i];
    const auto key = grouped ? std::make_tuple(colorBin[i], sizeBin[i], shapeBin[i])
                             : std::make_tuple(-1, -1, -1);
    auto [entry, opened] = commandOf.try_emplace(key, commands.size());
    if (opened) {
      MarkersCommand command;
      const std::vector<std::string>& shapes = scatter.mapping.labelMapping.values;
      command.shape = shapeBin[i] >= 0
                          ? parseMarkerShape(shapes[static_cast<std::size_t>(shapeBin[i])], "v")
                          : styleShape;
      command.stroke = styleStroke;
      command.strokeWidth = scatter.style.strokeWidth;
      command.fills.clear();
      if (colorBin[i] >= 0) {
        command.fills.push_back(parseColor(
            scatter.mapping.colorMapping.values[static_cast<std::size_t>(colorBin[i])], "v"));
      } else if (colorMode != 2) {
        command.fills.push_back(styleFill);
      }
      command.sizes.clear();
      if (sizeBin[i] >= 0) {
        command.sizes.push_back(
            scatter.mapping.sizeMapping.values[static_cast<std::size_t>(sizeBin[i])]);
      } else if (sizeMode != 2) {
        command.sizes.push_back(scatter.style.markerSize);
      }
      commands.push_back(command);
    }
    MarkersCommand& command = commands[entry->second];
    command.positions.push_back(position);
    if (colorMode == 2) command.fills.push_back(rowColor[i]);
    if (sizeMode == 2) command.sizes.push_back(rowSize[i]);
  }
  if (scatter.stats.showMeanPoint) {
    MarkersCommand mean;
    mean.shape = parseMarkerShape(scatter.stats.meanPointShape, "m");
    mean.stroke = parseColor(scatter.stats.meanPointStrokeColor, "m");
    mean.fills = {parseColor(scatter.stats.meanPointColor, "m")};
    mean.positions = {PointF{place(sumX / static_cast<double>(rows), true, std::nullopt),
                             place(sumY / static_cast<double>(rows), false, std::nullopt)}};
    mean.strokeWidth = scatter.stats.meanPointStrokeWidth;
    mean.sizes = {scatter.stats.meanPointSize};
    commands.push_back(mean);
  }
  return commands;
}

inline std::vector<std::uint32_t> rgbaOf(const std::vector<Color>& colors) {
  std::vector<std::uint32_t> values;
  for (const Color c : colors) values.push_back(c.rgba);
  return values;
}

// Every field of every command the same, floats and colours bit for bit.
inline void expectSameCommands(const std::vector<MarkersCommand>& fast,
                               const std::vector<MarkersCommand>& plain) {
  ASSERT_EQ(fast.size(), plain.size());
  for (std::size_t c = 0; c < fast.size(); ++c) {
    SCOPED_TRACE("command " + std::to_string(c));
    EXPECT_EQ(fast[c].shape, plain[c].shape);
    EXPECT_EQ(bitsOf(fast[c].positions), bitsOf(plain[c].positions));
    EXPECT_EQ(rgbaOf(fast[c].fills), rgbaOf(plain[c].fills));
    EXPECT_EQ(bitsOf(fast[c].sizes), bitsOf(plain[c].sizes));
    EXPECT_EQ(fast[c].stroke, plain[c].stroke);
    EXPECT_EQ(fast[c].strokeWidth, plain[c].strokeWidth);
  }
}

// The fast layer equals the plain one in every bit, or both fail with the same text.
inline void expectPlainMarkers(const LayerSpec& layer, const ScatterBinding& binding,
                               const std::vector<BoundDataset>& datasets,
                               const AxisDomain& xDomain, const AxisDomain& yDomain,
                               const RectF& plot, const AxisSpec& xAxis, const AxisSpec& yAxis) {
  BoundLayer bound;
  bound.binding = binding;
  const auto markersWith = [&](const ColumnFacts& facts) {
    return std::get<0>(resolveScatterLayer(layer, 3, 7, bound, binding, datasets, xDomain,
                                           yDomain, plot, xAxis, yAxis, facts)
                           .output);
  };
  expectFastEqualsPlain<std::runtime_error>(
      [&] {
        return plainScatter(layer, binding, datasets[0], xDomain, yDomain, plot, xAxis, yAxis);
      },
      [&] { return markersWith(ColumnFacts{}); },
      [&](const std::vector<MarkersCommand>& fast, const std::vector<MarkersCommand>& plain) {
        expectSameCommands(fast, plain);
        // Also when the axis domains have found both columns finite already, so that placing
        // the rows tests nothing: only true of columns that the plain rule accepts.
        SCOPED_TRACE("with both columns known");
        ColumnFacts facts;
        facts.recordRange(datasets[0].columns[binding.x], ColumnRange{});
        facts.recordRange(datasets[0].columns[binding.y], ColumnRange{});
        expectSameCommands(markersWith(facts), plain);
      });
}

}  // namespace quorvane::testing
