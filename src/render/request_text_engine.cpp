#include "render/request_text_engine.h"

#include <cmath>

namespace quorvane {

RequestTextEngine::RequestTextEngine(ITextEngine& engine)
    : engine_(engine), stb_(dynamic_cast<const StbTextEngine*>(&engine)) {}

void RequestTextEngine::registerFont(std::string_view family,
                                     const std::filesystem::path& fontPath, std::uint16_t weight,
                                     FontStyle style) {
  // A registration may replace a face in place, so nothing remembered can be trusted after it,
  // whether it succeeds or not.
  memo_.clear();
  engine_.registerFont(family, fontPath, weight, style);
}

bool RequestTextEngine::hasFont(std::string_view family, std::uint16_t weight,
                                FontStyle style) const {
  return engine_.hasFont(family, weight, style);
}

TextMetrics RequestTextEngine::measureText(std::string_view family, std::uint16_t weight,
                                           FontStyle style, float fontSizePx,
                                           std::string_view text) const {
  if (stb_ == nullptr) return engine_.measureText(family, weight, style, fontSizePx, text);
  const TextLayout layout =
      layoutText(family, weight, style, fontSizePx, text, TextLayoutOptions{});
  return {layout.width, layout.height, layout.ascent, layout.descent, layout.lineGap};
}

TextLayout RequestTextEngine::layoutTextWithWidth(std::string_view family, std::uint16_t weight,
                                                  FontStyle style, float fontSizePx,
                                                  float maxWidth, std::string_view text) const {
  if (stb_ == nullptr) {
    return engine_.layoutTextWithWidth(family, weight, style, fontSizePx, maxWidth, text);
  }
  TextLayoutOptions options;
  options.maxWidth = maxWidth;
  options.wrapMode = maxWidth > 0.0f && std::isfinite(maxWidth) ? TextWrapMode::Character
                                                                 : TextWrapMode::None;
  return layoutText(family, weight, style, fontSizePx, text, options);
}

TextLayout RequestTextEngine::layoutText(std::string_view family, std::uint16_t weight,
                                         FontStyle style, float fontSizePx, std::string_view text,
                                         const TextLayoutOptions& options) const {
  if (stb_ == nullptr) return engine_.layoutText(family, weight, style, fontSizePx, text, options);
  return stb_->layoutText(family, weight, style, fontSizePx, text, options, memo_);
}

}  // namespace quorvane
