#include "request_input.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <typeinfo>
#include <vector>

#include <rapidjson/document.h>

#include "render/png_output.h"
#include "render/stb_text_engine.h"
#include "request/request_pipeline.h"
#include "resolve/columns.h"
#include "template/json_text.h"

namespace quorvane::fuzzing {
namespace {

constexpr const char* kInputFont = "input.font";
constexpr const char* kFallbackFont = "metrics.ttf";

// What one input may cost. The counts bound the work of resolution (ticks and their labels, bins,
// panels); the pixel budgets bound the image and the drawing into it.
constexpr double kMaxTickCount = 1000;
constexpr double kMaxBinCount = 100000;
constexpr double kMaxGridSide = 12;
constexpr double kMaxPixels = 1 << 20;
constexpr double kMaxDrawnPixels = 1 << 26;

struct Column {
  bool numeric = true;
  std::string name;
  std::vector<double> numbers;
  std::vector<std::string> strings;
};

struct Input {
  std::string_view templateText;
  std::vector<Column> columns;
  std::optional<std::span<const std::uint8_t>> font;
};

Input splitInput(std::span<const std::uint8_t> bytes) {
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  Input input;
  input.templateText = all;
  bool inTemplate = true;
  std::optional<std::size_t> column;
  for (std::size_t pos = 0; pos < all.size();) {
    const std::size_t newline = all.find('\n', pos);
    const std::size_t lineEnd = newline == std::string_view::npos ? all.size() : newline;
    const std::size_t next = newline == std::string_view::npos ? all.size() : newline + 1;
    const std::string_view line = all.substr(pos, lineEnd - pos);
    if (line.starts_with("%%")) {
      if (inTemplate) input.templateText = all.substr(0, pos);
      inTemplate = false;
      column.reset();
      if (line == "%%font") {
        input.font = bytes.subspan(next);
        break;
      }
      if (line.starts_with("%%n ") || line.starts_with("%%s ")) {
        input.columns.push_back({line[2] == 'n', std::string(line.substr(4)), {}, {}});
        column = input.columns.size() - 1;
      }
    } else if (column) {
      Column& target = input.columns[*column];
      if (!target.numeric) {
        target.strings.emplace_back(line);
      } else {
        const std::string text(line);
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (end != text.c_str()) target.numbers.push_back(value);
      }
    }
    pos = next;
  }
  return input;
}

// The key with_data makes of "dataset.field", or nothing where with_data refuses the name.
std::optional<ColumnKey> columnKey(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  return ColumnKey{std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

ColumnRegistry registerColumns(const std::vector<Column>& columns) {
  ColumnRegistry registry;
  for (const Column& column : columns) {
    const std::optional<ColumnKey> key = columnKey(column.name);
    if (!key) continue;
    registry[*key] = column.numeric
                         ? DataView{column.numbers.data(), column.numbers.size(), sizeof(double),
                                    &typeid(double), DataCategory::Number}
                         : DataView{column.strings.data(), column.strings.size(),
                                    sizeof(std::string), &typeid(std::string),
                                    DataCategory::String};
  }
  return registry;
}

// Why the template is out of bounds for a fuzz run, or null: a count beyond its budget anywhere in
// the document, or a font entry whose path leaves the request directory.
const char* templateOverBudget(const rapidjson::Value& value) {
  if (value.IsArray()) {
    for (const rapidjson::Value& item : value.GetArray()) {
      if (const char* reason = templateOverBudget(item)) return reason;
    }
  }
  if (!value.IsObject()) return nullptr;
  for (const auto& member : value.GetObject()) {
    const std::string_view name(member.name.GetString(), member.name.GetStringLength());
    if (member.value.IsNumber()) {
      const double number = member.value.GetDouble();
      if ((name == "tickCount" || name == "minorTickCount") && number > kMaxTickCount) {
        return "a tick count beyond the fuzz budget";
      }
      if (name == "binCount" && number > kMaxBinCount) return "a bin count beyond the fuzz budget";
      if ((name == "rows" || name == "cols") && number > kMaxGridSide) {
        return "a panel grid beyond the fuzz budget";
      }
    }
    if (const char* reason = templateOverBudget(member.value)) return reason;
  }
  return nullptr;
}

const char* fontPathsOutside(const rapidjson::Value& root) {
  const auto fonts = root.FindMember("fonts");
  if (fonts == root.MemberEnd() || !fonts->value.IsArray()) return nullptr;
  for (const rapidjson::Value& entry : fonts->value.GetArray()) {
    if (!entry.IsObject()) continue;
    const auto path = entry.FindMember("path");
    if (path == entry.MemberEnd() || !path->value.IsString()) continue;
    const std::string_view text(path->value.GetString(), path->value.GetStringLength());
    if (text.find('/') != std::string_view::npos) {
      return "a font path outside the request directory";
    }
  }
  return nullptr;
}

// An upper bound, roughly, on the pixels that drawing the commands visits (each shape at most the
// whole image) and that rasterising their glyphs fills. Values that are not finite count in full.
double drawnPixels(const DrawCommandList& list) {
  const double image = static_cast<double>(list.width) * static_cast<double>(list.height);
  const auto bounded = [image](double area) { return area >= 0 && area < image ? area + 1 : image; };
  double total = 0;
  for (const DrawCommand& command : list.commands) {
    if (const auto* box = std::get_if<BoxCommand>(&command)) {
      total += 2 * bounded(std::abs(static_cast<double>(box->rect.width) * box->rect.height));
    } else if (const auto* line = std::get_if<PolylineCommand>(&command)) {
      const double brush = 2 * std::round(line->width / 2.0) + 1;
      for (std::size_t i = 1; i < line->points.size(); ++i) {
        const double dx = line->points[i].x - line->points[i - 1].x;
        const double dy = line->points[i].y - line->points[i - 1].y;
        total += bounded((std::max(std::abs(dx), std::abs(dy)) + 1) * brush * brush);
      }
    } else if (const auto* text = std::get_if<TextCommand>(&command)) {
      // A glyph's bitmap is rasterised whole, whatever part of it the image shows.
      const double glyph = 4.0 * text->fontSize * text->fontSize;
      const double limit = static_cast<double>(StbTextEngine::kMaxGlyphPixels);
      total += static_cast<double>(text->text.size()) * (glyph >= 0 && glyph < limit ? glyph : limit);
    } else if (const auto* markers = std::get_if<MarkersCommand>(&command)) {
      for (std::size_t i = 0; i < markers->positions.size(); ++i) {
        const std::size_t at = markers->sizes.size() == 1 ? 0 : i;
        const double size = at < markers->sizes.size() ? markers->sizes[at] : 0;
        const double side = size + 2 * markers->strokeWidth + 2;
        total += bounded(side * side);
      }
    }
    if (!(total <= kMaxDrawnPixels)) return total;
  }
  return total;
}

void writeFontFile(std::optional<std::span<const std::uint8_t>> font) {
  std::ofstream out(kInputFont, std::ios::binary | std::ios::trunc);
  if (font) out.write(reinterpret_cast<const char*>(font->data()), static_cast<std::streamsize>(font->size()));
  out.close();
  if (!out) throw std::runtime_error(std::string("runRequestInput: cannot write ") + kInputFont);
}

std::string exceptionKind(const std::exception& error) {
  if (dynamic_cast<const std::invalid_argument*>(&error)) return "invalid_argument";
  if (dynamic_cast<const std::length_error*>(&error)) return "length_error";
  if (dynamic_cast<const std::out_of_range*>(&error)) return "out_of_range";
  if (dynamic_cast<const std::logic_error*>(&error)) return "logic_error";
  if (dynamic_cast<const std::runtime_error*>(&error)) return "runtime_error";
  if (dynamic_cast<const std::bad_alloc*>(&error)) return "bad_alloc";
  return "exception";
}

RequestOutcome skipped(std::string reason) {
  return {RequestOutcome::Kind::Skipped, std::move(reason), 0};
}

// Why a request is skipped once its commands are known; thrown by the budget check, so that the
// request ends before its commands are drawn.
struct OverBudget {
  const char* reason;
};

// Weighs the emitted commands before they are drawn, and keeps the figure's size.
class DrawingBudget final : public RequestObserver {
 public:
  void commandsEmitted(const DrawCommandList& commands) override {
    // A figure the encoder refuses fails as write_png fails it, before the budgets skip it.
    checkPngEncodable(commands.width, commands.height);
    if (static_cast<double>(commands.width) * commands.height > kMaxPixels) {
      throw OverBudget{"a figure larger than the fuzz budget"};
    }
    if (!(drawnPixels(commands) <= kMaxDrawnPixels)) {
      throw OverBudget{"drawing beyond the fuzz budget"};
    }
    size = std::to_string(commands.width) + " x " + std::to_string(commands.height);
  }

  std::string size;  // "<width> x <height>" of a figure within the budgets
};

}  // namespace

std::string RequestOutcome::describe() const {
  switch (kind) {
    case Kind::Rendered:
      return "rendered " + detail + ", " + std::to_string(pngBytes) + " bytes of PNG";
    case Kind::Failed:
      return "failed " + detail;
    case Kind::Skipped:
      break;
  }
  return "skipped: " + detail;
}

void prepareRequestDirectory(const std::filesystem::path& directory,
                             const std::filesystem::path& fixtureFonts) {
  for (const auto& entry : std::filesystem::directory_iterator(fixtureFonts)) {
    std::filesystem::copy_file(entry.path(), directory / entry.path().filename(),
                               std::filesystem::copy_options::overwrite_existing);
  }
}

RequestOutcome runRequestInput(std::span<const std::uint8_t> bytes) {
  const Input input = splitInput(bytes);
  // The template as plot() reads a file: the whole text, no byte-order mark skipped.
  rapidjson::Document document;
  {
    std::istringstream stream{std::string(input.templateText)};
    const rapidjson::ParseResult parsed = parseJsonStream(document, stream);
    if (parsed.IsError() || !document.IsObject()) return skipped("the template is not a JSON object");
  }
  if (const char* reason = templateOverBudget(document)) return skipped(reason);
  if (const char* reason = fontPathsOutside(document)) return skipped(reason);
  writeFontFile(input.font);

  try {
    // set_default_font, with_data, then the request as write_png runs it.
    StbTextEngine engine;
    engine.registerFont("Default", input.font ? kInputFont : kFallbackFont, 400, FontStyle::Normal);
    const ColumnRegistry columns = registerColumns(input.columns);
    DrawingBudget budget;
    const std::vector<std::uint8_t> png = runPngBytesRequest(document, columns, engine, &budget);
    return {RequestOutcome::Kind::Rendered, budget.size, png.size()};
  } catch (const OverBudget& over) {
    return skipped(over.reason);
  } catch (const std::exception& error) {
    return {RequestOutcome::Kind::Failed, exceptionKind(error) + ": " + error.what(), 0};
  }
}

}  // namespace quorvane::fuzzing
