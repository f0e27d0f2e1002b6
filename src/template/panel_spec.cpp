/*
 * Builds a PanelSpec from a template panel object, starting from the panel defaults and letting
 * each present key override one field. Padding, title, the four axes and the layers go to their
 * own compilers with a path under the panel's. A panel left with no layers gets one default layer.
 */
#include "template/panel_spec.h"

#include <rapidjson/document.h>

#include "template/spec_compiler.h"
#include "template/template_paths.h"
#include "template/value_readers.h"

namespace quorvane {

using rapidjson::Value;

// Takes the spec by value, so the caller's copy is untouched; PanelSpec's secondary-axis
// initialisers use it.
AxisSpec hiddenAxisSpec(AxisSpec axis) {
  axis.visible = false;
  return axis;
}

PanelSpec defaultPanelSpec() { return PanelSpec{}; }

PanelSpec compilePanel(const Value& panelObject, const std::string& path) {
  if (!panelObject.IsObject()) failAtPath(path, phrase::object);
  PanelSpec panel = defaultPanelSpec();
  readString(panelObject, "id", panel.id, path);
  readBool(panelObject, "visible", panel.visible, path);
  readString(panelObject, "background", panel.background, path);
  readString(panelObject, "borderColor", panel.borderColor, path);
  readNumber(panelObject, "borderWidth", panel.borderWidth, path);
  readBool(panelObject, "clipContent", panel.clipContent, path);
  if (const Value* padding = readObject(panelObject, "padding", path)) {
    readPaddingSpec(panel.padding, *padding, joinPath(path, "padding"));
  }
  if (const Value* title = readObject(panelObject, "title", path)) {
    compileTextSpec(panel.title, *title, joinPath(path, "title"));
  }
  // Field order, which is not the order of the keys in the default blocks.
  struct AxisKey {
    const char* key;
    // A pointer to member lets one loop fill all four axis fields.
    AxisSpec PanelSpec::*axis;
  };
  static constexpr AxisKey kAxes[] = {
      {"xAxis", &PanelSpec::xAxis},
      {"yAxis", &PanelSpec::yAxis},
      {"xSecondary", &PanelSpec::xSecondary},
      {"ySecondary", &PanelSpec::ySecondary},
  };
  for (const AxisKey& entry : kAxes) {
    if (const Value* axis = readObject(panelObject, entry.key, path)) {
      compileAxis(panel.*entry.axis, *axis, joinPath(path, entry.key));
    }
  }
  if (const Value* layers = readArray(panelObject, "layers", path)) {
    const std::string layersPath = joinPath(path, "layers");
    // Layers keep the array order, and each is compiled with its index in the path.
    for (rapidjson::SizeType j = 0; j < layers->Size(); ++j) {
      panel.layers.push_back(compileLayer((*layers)[j], indexPath(layersPath, j)));
    }
  }
  // The implicit layer has no dataset, so binding skips it and it draws nothing.
  if (panel.layers.empty()) panel.layers.emplace_back();
  return panel;
}

}  // namespace quorvane
