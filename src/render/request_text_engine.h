#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "render/stb_text_engine.h"
#include "render/text_engine.h"

namespace quorvane {

// The text engine of one request: the engine it wraps, answering exactly as that engine does,
// with the font resolutions and glyph measures of a StbTextEngine remembered from one call to
// the next (a LayoutMemo). A request lays out the same few fonts and characters thousands of
// times (every tick label is measured while the axes are sized, again when they are built, and
// once more when it is drawn), and each of them then reads the font once.
//
// Made after the request's fonts are registered and dropped with the request. Fonts registered
// through it clear what it remembers; fonts must not be registered into the wrapped engine
// directly while it lives. Text drawing looks through it for the StbTextEngine that rasterises
// glyphs, so glyph cache keys name the wrapped engine.
class RequestTextEngine final : public ITextEngine {
 public:
  explicit RequestTextEngine(ITextEngine& engine);

  void registerFont(std::string_view family, const std::filesystem::path& fontPath,
                    std::uint16_t weight, FontStyle style) override;

  bool hasFont(std::string_view family, std::uint16_t weight, FontStyle style) const override;

  TextMetrics measureText(std::string_view family, std::uint16_t weight, FontStyle style,
                          float fontSizePx, std::string_view text) const override;

  TextLayout layoutTextWithWidth(std::string_view family, std::uint16_t weight, FontStyle style,
                                 float fontSizePx, float maxWidth,
                                 std::string_view text) const override;

  TextLayout layoutText(std::string_view family, std::uint16_t weight, FontStyle style,
                        float fontSizePx, std::string_view text,
                        const TextLayoutOptions& options) const override;

  // The wrapped engine when it is a StbTextEngine, else null.
  const StbTextEngine* stbEngine() const { return stb_; }

 private:
  ITextEngine& engine_;
  const StbTextEngine* stb_;
  mutable LayoutMemo memo_;
};

}  // namespace quorvane
