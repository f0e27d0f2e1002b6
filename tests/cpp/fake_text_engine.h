#pragma once

// A text engine for tests of the code that calls one. It records every call, with its arguments,
// in order and before it answers (a call that then fails is recorded too), and answers from its
// settings, so that a test sees what was asked and chooses what comes back:
// - hasFont: true;
// - layoutText and layoutTextWithWidth: `layout(call)` when that is set, else a block of one
//   empty line, `width + widthPerByte * bytes of the text` wide and `height` high, but -1 wide for
//   the text `negativeWidthOn` and -1 high for the text `negativeHeightOn`;
// - measureText: `metrics(call)` when that is set, else all zero;
// - with `layoutTextOnly`, measureText and layoutTextWithWidth fail the test instead: for code
//   that must measure through layoutText;
// - a layout of the text `failOn` throws "engine refused '<text>'", and registerFont of the path
//   `refusedPath` throws "cannot read <path>", both as std::runtime_error.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "render/text_engine.h"

namespace quorvane::testing {

class FakeTextEngine final : public ITextEngine {
 public:
  enum class Method { RegisterFont, HasFont, MeasureText, LayoutTextWithWidth, LayoutText };

  // One call; the arguments its method does not take keep these defaults. A call is made as the
  // method of the same name takes its arguments.
  struct Call {
    Method method = Method::LayoutText;
    std::string family;
    std::string path;  // registerFont
    std::uint16_t weight = 0;
    FontStyle style = FontStyle::Normal;
    float fontSizePx = 0;
    float maxWidth = 0;  // layoutTextWithWidth
    std::string text;
    TextLayoutOptions options;  // layoutText

    static Call registerFont(std::string_view family, const std::filesystem::path& fontPath,
                             std::uint16_t weight, FontStyle style) {
      Call call(Method::RegisterFont, family, weight, style);
      call.path = fontPath.string();
      return call;
    }
    static Call hasFont(std::string_view family, std::uint16_t weight, FontStyle style) {
      return Call(Method::HasFont, family, weight, style);
    }
    static Call measureText(std::string_view family, std::uint16_t weight, FontStyle style,
                            float fontSizePx, std::string_view text) {
      Call call(Method::MeasureText, family, weight, style);
      call.fontSizePx = fontSizePx;
      call.text = text;
      return call;
    }
    static Call layoutTextWithWidth(std::string_view family, std::uint16_t weight,
                                    FontStyle style, float fontSizePx, float maxWidth,
                                    std::string_view text) {
      Call call = measureText(family, weight, style, fontSizePx, text);
      call.method = Method::LayoutTextWithWidth;
      call.maxWidth = maxWidth;
      return call;
    }
    static Call layoutText(std::string_view family, std::uint16_t weight, FontStyle style,
                           float fontSizePx, std::string_view text,
                           const TextLayoutOptions& options) {
      Call call = measureText(family, weight, style, fontSizePx, text);
      call.method = Method::LayoutText;
      call.options = options;
      return call;
    }

    bool operator==(const Call& other) const {
      return method == other.method && family == other.family && path == other.path &&
             weight == other.weight && style == other.style && fontSizePx == other.fontSizePx &&
             maxWidth == other.maxWidth && text == other.text &&
             options.maxWidth == other.options.maxWidth &&
             options.wrapMode == other.options.wrapMode;
    }

   private:
    Call(Method method, std::string_view family, std::uint16_t weight, FontStyle style)
        : method(method), family(family), weight(weight), style(style) {}
  };

  // What it answers and where it fails, as the top of this file describes.
  bool layoutTextOnly = false;
  float width = 0;
  float widthPerByte = 0;
  float height = 0;
  std::optional<std::string> negativeWidthOn;
  std::optional<std::string> negativeHeightOn;
  std::function<TextLayout(const Call&)> layout;
  std::function<TextMetrics(const Call&)> metrics;
  std::optional<std::string> failOn;
  std::optional<std::string> refusedPath;

  mutable std::vector<Call> calls;

  // The texts layoutText was asked to lay out, in order.
  std::vector<std::string> laidOut() const {
    std::vector<std::string> texts;
    for (const Call& call : calls) {
      if (call.method == Method::LayoutText) texts.push_back(call.text);
    }
    return texts;
  }

  void registerFont(std::string_view family, const std::filesystem::path& fontPath,
                    std::uint16_t weight, FontStyle style) override {
    calls.push_back(Call::registerFont(family, fontPath, weight, style));
    if (calls.back().path == refusedPath) {
      throw std::runtime_error("cannot read " + calls.back().path);
    }
  }

  bool hasFont(std::string_view family, std::uint16_t weight, FontStyle style) const override {
    calls.push_back(Call::hasFont(family, weight, style));
    return true;
  }

  TextMetrics measureText(std::string_view family, std::uint16_t weight, FontStyle style,
                          float fontSizePx, std::string_view text) const override {
    calls.push_back(Call::measureText(family, weight, style, fontSizePx, text));
    if (layoutTextOnly) {
      ADD_FAILURE() << "measurement must go through layoutText";
      return {};
    }
    return metrics ? metrics(calls.back()) : TextMetrics{};
  }

  TextLayout layoutTextWithWidth(std::string_view family, std::uint16_t weight, FontStyle style,
                                 float fontSizePx, float maxWidth,
                                 std::string_view text) const override {
    calls.push_back(Call::layoutTextWithWidth(family, weight, style, fontSizePx, maxWidth, text));
    if (layoutTextOnly) {
      ADD_FAILURE() << "measurement must go through layoutText";
      return {};
    }
    return answer(calls.back());
  }

  TextLayout layoutText(std::string_view family, std::uint16_t weight, FontStyle style,
                        float fontSizePx, std::string_view text,
                        const TextLayoutOptions& options) const override {
    calls.push_back(Call::layoutText(family, weight, style, fontSizePx, text, options));
    return answer(calls.back());
  }

 private:
  TextLayout answer(const Call& call) const {
    if (call.text == failOn) {
      throw std::runtime_error("engine refused '" + call.text + "'");
    }
    if (layout) return layout(call);
    TextLayout block;
    block.width = call.text == negativeWidthOn
                      ? -1.0f
                      : width + widthPerByte * static_cast<float>(call.text.size());
    block.height = call.text == negativeHeightOn ? -1.0f : height;
    block.lines.push_back({});
    return block;
  }
};

inline const char* methodName(FakeTextEngine::Method method) {
  switch (method) {
    case FakeTextEngine::Method::RegisterFont: return "registerFont";
    case FakeTextEngine::Method::HasFont: return "hasFont";
    case FakeTextEngine::Method::MeasureText: return "measureText";
    case FakeTextEngine::Method::LayoutTextWithWidth: return "layoutTextWithWidth";
    case FakeTextEngine::Method::LayoutText: break;
  }
  return "layoutText";
}

inline void PrintTo(const FakeTextEngine::Call& call, std::ostream* out) {
  *out << methodName(call.method) << "('" << call.family << "', '" << call.path << "', "
       << call.weight << ", " << fontStyleName(call.style) << ", " << call.fontSizePx << ", "
       << call.maxWidth << ", '" << call.text << "', {" << call.options.maxWidth << ", "
       << static_cast<int>(call.options.wrapMode) << "})";
}

}  // namespace quorvane::testing
