/*
 * Turns a template JSON text into a complete document. The text is parsed, the default blocks are
 * parsed, and normalizeTemplate merges the template over the master block. It then completes each
 * legend, legend element, panel and layer from its own block with deepMerge. A layer's four
 * sections come from the blocks of its type, which is why the layer block leaves them empty. Every
 * new value is allocated in the result document, so the result owns all it holds and the blocks
 * can be dropped afterwards. Completion failures are std::runtime_error messages that start with
 * normalizeTemplate: and name the offending path in single quotes.
 */
#include "template/completion.h"

#include <stdexcept>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "template/json_text.h"

namespace quorvane {
namespace {

using rapidjson::SizeType;
using rapidjson::Value;

// Every completion error goes through here, so each message carries the same prefix. Callers rely
// on it never returning.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("normalizeTemplate: " + what);
}

// A template path between single quotes, as every message writes it.
std::string quoted(std::string_view path) {
  std::string text(1, '\'');
  text += path;
  text += '\'';
  return text;
}

// Appends an array position to a path: indexed("panels", 2) gives panels[2], and callers chain
// .key suffixes onto that, as in panels[2].layers[0].
std::string indexed(const std::string& path, SizeType index) {
  return path + "[" + std::to_string(index) + "]";
}

// The first member named `key`, or null when there is none (or `object` is no object at all).
Value* findMember(Value& object, std::string_view key) {
  if (!object.IsObject()) return nullptr;
  // StringRef wraps the view without copying, so the name lives only for this lookup. The explicit
  // length keeps the comparison correct for views that are not null-terminated.
  const Value name(rapidjson::StringRef(key.data(), static_cast<SizeType>(key.size())));
  const auto member = object.FindMember(name);
  return member == object.MemberEnd() ? nullptr : &member->value;
}

// The merges before always leave these keys in place, since every block that could hold them has
// them; this only guards against a block without one.
Value& requiredMember(Value& object, std::string_view key, const std::string& path) {
  Value* value = findMember(object, key);
  if (value == nullptr) fail("missing required key " + quoted(path));
  return *value;
}

// The four section blocks of one layer type, in completion order.
struct LayerSectionBlocks {
  // References into the DefaultBlocks given to sectionBlocksFor, so this struct must not outlive
  // that object.
  const Value& mapping;
  const Value& style;
  const Value& stats;
  const Value& config;
};

// Chooses blocks by the exact type text. Only "scatter" and "histogram" are known, and any other
// text throws with the layer's type path. No return follows the last call because fail never
// returns.
LayerSectionBlocks sectionBlocksFor(std::string_view type, const std::string& layerPath,
                                    const DefaultBlocks& blocks) {
  if (type == "scatter") {
    return {blocks.scatterMapping, blocks.scatterStyle, blocks.scatterStats, blocks.scatterConfig};
  }
  if (type == "histogram") {
    return {blocks.histogramMapping, blocks.histogramStyle, blocks.histogramStats,
            blocks.histogramConfig};
  }
  fail("unsupported layer type " + quoted(type) + " at " + quoted(layerPath + ".type"));
}

void completeLayer(Value& layer, const std::string& layerPath, const DefaultBlocks& blocks,
                   JsonAllocator& allocator) {
  const Value* type = findMember(layer, "type");
  // The layer block was merged in before this check, so a layer that omits type already has the
  // block's "scatter". The check catches an explicit null, number or empty string.
  if (type == nullptr || !type->IsString() || type->GetStringLength() == 0) {
    fail(quoted(layerPath + ".type") + " must be a non-empty string");
  }
  const LayerSectionBlocks sections = sectionBlocksFor(
      std::string_view(type->GetString(), type->GetStringLength()), layerPath, blocks);
  // Sections complete in mapping, style, stats, config order, and the first one that is missing or
  // not an object stops everything with its path.
  normalizeLayerSection(layer, layerPath, "mapping", sections.mapping, allocator);
  normalizeLayerSection(layer, layerPath, "style", sections.style, allocator);
  normalizeLayerSection(layer, layerPath, "stats", sections.stats, allocator);
  normalizeLayerSection(layer, layerPath, "config", sections.config, allocator);
}

// Writer selects compact or indented output. The string is built with GetSize, so embedded null
// characters survive.
template <typename Writer>
std::string write(const Value& value) {
  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

void deepMerge(Value& target, const Value& source, JsonAllocator& allocator) {
  if (!target.IsObject() || !source.IsObject()) {
    // Also covers an object target meeting a non-object source: a template "padding": 5 replaces
    // the whole default padding object with 5.
    target.CopyFrom(source, allocator);
    return;
  }
  for (auto member = source.MemberBegin(); member != source.MemberEnd(); ++member) {
    // Looked up anew each time: an earlier member of `source` may have added this very name.
    const auto found = target.FindMember(member->name);
    if (found == target.MemberEnd()) {
      // Name and value are both deep-copied into allocator, so target never points into the
      // source's storage.
      target.AddMember(Value(member->name, allocator), Value(member->value, allocator), allocator);
    } else if (found->value.IsObject() && member->value.IsObject()) {
      deepMerge(found->value, member->value, allocator);
    } else {
      found->value.CopyFrom(member->value, allocator);
    }
  }
}

void normalizeObjectArray(Value& value, const Value& defaults, const std::string& path,
                          JsonAllocator& allocator) {
  if (!value.IsArray()) fail(quoted(path) + " must be an array");
  // The inserted copy then goes through the loop like any element, merging the defaults with
  // themselves. A non-empty array is never padded.
  if (value.Empty()) value.PushBack(Value(defaults, allocator), allocator);
  for (SizeType i = 0; i < value.Size(); ++i) {
    Value& element = value[i];
    if (!element.IsObject()) fail(quoted(indexed(path, i)) + " must be an object");
    // Each element starts from its own copy of the defaults, so the element's members win and no
    // two elements share storage. Defaults {a:1,b:{c:2}} with element {b:{d:3}} give
    // {a:1,b:{c:2,d:3}}.
    Value merged(defaults, allocator);
    deepMerge(merged, element, allocator);
    // The element reference stays valid because the array is not resized inside the loop. After
    // the assignment merged is null and is discarded.
    element = merged;  // moves
  }
}

void normalizeLayerSection(Value& layer, const std::string& layerPath, std::string_view key,
                           const Value& defaults, JsonAllocator& allocator) {
  const std::string path = layerPath + "." + std::string(key);
  Value& section = requiredMember(layer, key, path);
  if (!section.IsObject()) fail(quoted(path) + " must be an object");
  Value merged(defaults, allocator);
  deepMerge(merged, section, allocator);
  // Same pattern as normalizeObjectArray: the defaults come first in key order, and the section's
  // own values override them.
  section = merged;  // moves
}

rapidjson::Document normalizeTemplate(const Value& root, const DefaultBlocks& blocks) {
  rapidjson::Document result;
  JsonAllocator& allocator = result.GetAllocator();

  // Starting from an empty object makes a null root yield exactly the master block.
  Value templateRoot(rapidjson::kObjectType);  // null stands for an empty template
  if (root.IsObject()) {
    templateRoot.CopyFrom(root, allocator);
  } else if (!root.IsNull()) {
    fail("template root must be a JSON object");
  }
  // The master is copied first and the template laid over it. Template values win, master keys
  // keep block order, and template-only keys follow them.
  result.CopyFrom(blocks.master, allocator);
  deepMerge(result, templateRoot, allocator);

  // A template can replace figure with a non-object through deepMerge, hence this check.
  Value* figure = findMember(result, "figure");
  if (figure == nullptr || !figure->IsObject()) fail(quoted("figure") + " must be an object");
  Value& legends = requiredMember(*figure, "legends", "figure.legends");
  normalizeObjectArray(legends, blocks.legend, "figure.legends", allocator);
  // Legends are completed before their elements, so every legend already has at least the legend
  // block's empty legendElements array, which then gets one default element.
  for (SizeType i = 0; i < legends.Size(); ++i) {
    const std::string path = indexed("figure.legends", i) + ".legendElements";
    normalizeObjectArray(requiredMember(legends[i], "legendElements", path), blocks.legendElement,
                         path, allocator);
  }

  Value& panels = requiredMember(result, "panels", "panels");
  normalizeObjectArray(panels, blocks.panel, "panels", allocator);
  for (SizeType p = 0; p < panels.Size(); ++p) {
    const std::string path = indexed("panels", p) + ".layers";
    Value& layers = requiredMember(panels[p], "layers", path);
    // The layer block fills a missing type with "scatter" before completeLayer picks section
    // blocks by type.
    normalizeObjectArray(layers, blocks.layer, path, allocator);
    for (SizeType j = 0; j < layers.Size(); ++j) {
      completeLayer(layers[j], indexed(path, j), blocks, allocator);
    }
  }
  return result;
}

std::string getCompleteJson(std::string_view templateJson, bool pretty) {
  // The in-memory reader skips a leading byte-order mark itself and counts offsets from the start
  // of the text, mark included.
  rapidjson::Document parsed;
  parseJsonText(parsed, templateJson, "getCompleteJson: failed to parse template JSON at offset ");
  // The blocks are parsed anew on every call, and parse errors in them surface here as runtime
  // errors.
  const DefaultBlocks blocks = parseDefaultBlocks();
  const rapidjson::Document completed = normalizeTemplate(parsed, blocks);
  return pretty ? write<rapidjson::PrettyWriter<rapidjson::StringBuffer>>(completed)
                : write<rapidjson::Writer<rapidjson::StringBuffer>>(completed);
}

}  // namespace quorvane
