/*
 * Forwards each call of the text-engine interface to the wrapped engine, but when that engine is a
 * StbTextEngine, layout and measuring go through its layoutText overload that takes the request's
 * LayoutMemo. measureText and layoutTextWithWidth both reduce to layoutText, so memo_ holds all
 * the state that is reused between calls.
 */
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
  // Default options, the route StbTextEngine::measureText itself takes, so the metrics match the
  // wrapped engine's own answer.
  return metricsOf(layoutText(family, weight, style, fontSizePx, text, TextLayoutOptions{}));
}

TextLayout RequestTextEngine::layoutTextWithWidth(std::string_view family, std::uint16_t weight,
                                                  FontStyle style, float fontSizePx,
                                                  float maxWidth, std::string_view text) const {
  if (stb_ == nullptr) {
    return engine_.layoutTextWithWidth(family, weight, style, fontSizePx, maxWidth, text);
  }
  // Character wrapping at maxWidth, as StbTextEngine::layoutTextWithWidth builds it, but with the
  // memo.
  return layoutText(family, weight, style, fontSizePx, text, characterWrapAt(maxWidth));
}

TextLayout RequestTextEngine::layoutText(std::string_view family, std::uint16_t weight,
                                         FontStyle style, float fontSizePx, std::string_view text,
                                         const TextLayoutOptions& options) const {
  if (stb_ == nullptr) return engine_.layoutText(family, weight, style, fontSizePx, text, options);
  // That overload clears the memo whenever it last served a different engine, so remembered faces
  // are never read against another engine's fonts.
  return stb_->layoutText(family, weight, style, fontSizePx, text, options, memo_);
}

}  // namespace quorvane
