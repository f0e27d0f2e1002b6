#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "render/text_engine.h"

namespace quorvane {

struct FontKey {
  std::string family;  // lower-cased with toLowerCopy
  std::uint16_t weight = 400;
  FontStyle style = FontStyle::Normal;

  bool operator==(const FontKey&) const = default;
};

// A key to look up without building a FontKey: the lower-cased family by view, with its string
// hash worked out once for all the weights and styles a resolution tries.
struct FontKeyProbe {
  std::string_view family;  // lower-cased
  std::size_t familyHash = 0;  // std::hash of family
  std::uint16_t weight = 400;
  FontStyle style = FontStyle::Normal;
};

struct FontKeyHash {
  using is_transparent = void;
  std::size_t operator()(const FontKey& key) const noexcept;
  std::size_t operator()(const FontKeyProbe& probe) const noexcept;  // the same value
};

struct FontKeyEqual {
  using is_transparent = void;
  bool operator()(const FontKey& a, const FontKey& b) const noexcept { return a == b; }
  bool operator()(const FontKeyProbe& a, const FontKey& b) const noexcept {
    return a.family == b.family && a.weight == b.weight && a.style == b.style;
  }
  bool operator()(const FontKey& a, const FontKeyProbe& b) const noexcept { return (*this)(b, a); }
};

// The coverage of one glyph at one size, as stb_truetype rasterises it.
struct GlyphBitmap {
  std::int32_t width = 0;   // pixels
  std::int32_t height = 0;
  std::int32_t xoff = 0;    // top-left pixel relative to the glyph origin on the baseline
  std::int32_t yoff = 0;    // (y downward)
  std::vector<std::uint8_t> coverage;  // width * height, row by row, 0 empty to 255 full; empty
                                       // when the glyph has no pixels
};

// stb_truetype's description of one face; defined next to the one inclusion of stb_truetype so
// that no other file sees its types.
struct FontInfo;

// One registered font file. `info` points into `fontData`, whose buffer therefore never moves
// while the face exists (moving the vector object keeps the buffer).
struct FontFace {
  std::vector<std::uint8_t> fontData;  // the whole file as read
  std::unique_ptr<FontInfo> info;      // face 0 of fontData
  std::int32_t ascent = 0;             // horizontal header, font units
  std::int32_t descent = 0;            // negative for usual fonts
  std::int32_t lineGap = 0;

  FontFace();
  ~FontFace();
  FontFace(FontFace&&) noexcept;
  FontFace& operator=(FontFace&&) noexcept;
};

// Each byte through the platform's tolower, so ASCII letters match regardless of case.
std::string toLowerCopy(std::string_view text);

class StbTextEngine;

// The advances and kerning of one face in font units, as layout has asked for them; defined next
// to stb_truetype.
struct FaceMeasures;

// What layoutText may reuse from earlier calls on one engine: the faces that families resolved
// to, the advances and pair kerning of their glyphs in font units, and a buffer for the decoded
// text. Everything in it is what the engine would work out again, for as long as no font is
// registered into the engine; whoever keeps one across calls clears or drops it when fonts change
// (RequestTextEngine keeps one for the span of a request). It grows with the distinct fonts,
// characters and character pairs laid out, and the resolutions it keeps are few.
class LayoutMemo {
 public:
  LayoutMemo();
  ~LayoutMemo();
  LayoutMemo(LayoutMemo&&) noexcept;
  LayoutMemo& operator=(LayoutMemo&&) noexcept;

  void clear();

 private:
  friend class StbTextEngine;

  struct Resolution {
    std::string family;  // as the caller wrote it
    std::uint16_t weight = 400;
    FontStyle style = FontStyle::Normal;
    const FontFace* face = nullptr;
  };
  static constexpr std::size_t kMaxResolutions = 8;

  const StbTextEngine* engine_ = nullptr;  // whose faces these are
  std::vector<Resolution> resolutions_;    // most recent first
  std::unordered_map<const FontFace*, std::unique_ptr<FaceMeasures>> faces_;
  std::vector<std::uint32_t> codepoints_;
};

// The TrueType/OpenType text engine: a registry of font files keyed by family, weight and style,
// with layout by stb_truetype's metrics at an em scale. Registered fonts live as long as the engine.
class StbTextEngine final : public ITextEngine {
 public:
  StbTextEngine();
  ~StbTextEngine() override;
  StbTextEngine(StbTextEngine&&) noexcept;
  StbTextEngine& operator=(StbTextEngine&&) noexcept;

  // Reads the file whole and registers its first face; an equal key's face is replaced. Reading
  // stops once the font check is bound to refuse the file (a device or a FIFO may never end): one
  // byte past the largest file it accepts, or a first read without a font signature. On any
  // failure the registry is left as it was.
  void registerFont(std::string_view family, const std::filesystem::path& fontPath,
                    std::uint16_t weight, FontStyle style) override;

  // Whether the family itself has the weight and style, or normal style, or weight 400.
  bool hasFont(std::string_view family, std::uint16_t weight, FontStyle style) const override;

  TextMetrics measureText(std::string_view family, std::uint16_t weight, FontStyle style,
                          float fontSizePx, std::string_view text) const override;

  TextLayout layoutTextWithWidth(std::string_view family, std::uint16_t weight, FontStyle style,
                                 float fontSizePx, float maxWidth,
                                 std::string_view text) const override;

  TextLayout layoutText(std::string_view family, std::uint16_t weight, FontStyle style,
                        float fontSizePx, std::string_view text,
                        const TextLayoutOptions& options) const override;

  // layoutText reusing what `memo` holds from earlier calls on this engine and adding to it: the
  // same layout and the same errors, as long as no font has been registered since the memo was
  // last cleared.
  TextLayout layoutText(std::string_view family, std::uint16_t weight, FontStyle style,
                        float fontSizePx, std::string_view text, const TextLayoutOptions& options,
                        LayoutMemo& memo) const;

  // The face for a request: the family at (weight, style), (weight, normal), (400, style),
  // (400, normal), then the family "default" in the same order. Throws when none is registered.
  const FontFace& resolveFont(std::string_view family, std::uint16_t weight,
                              FontStyle style) const;

  // The coverage bitmap of one code point (the missing-glyph shape when the font lacks it) at the
  // same em scale as layout. Throws std::invalid_argument for a size that is not positive and
  // what resolveFont throws. A glyph whose bitmap would exceed kMaxGlyphPixels pixels, or whose
  // pixel box cannot be computed at this size, comes back empty: it draws nothing. Pixels that the
  // outline does not reach are 0, also in a box that a glyph's header gives an empty outline.
  GlyphBitmap rasterizeGlyph(std::string_view family, std::uint16_t weight, FontStyle style,
                             std::uint32_t codepoint, float fontSizePx) const;

  // 8192 x 8192: far beyond any text of a chart, and a bound on what one glyph can cost.
  static constexpr std::int64_t kMaxGlyphPixels = std::int64_t{1} << 26;

 private:
  const FontFace* findInFamily(std::string_view lowerFamily, std::uint16_t weight,
                               FontStyle style) const;
  const FontFace& resolveRemembered(std::string_view family, std::uint16_t weight,
                                    FontStyle style, LayoutMemo& memo) const;

  std::unordered_map<FontKey, FontFace, FontKeyHash, FontKeyEqual> fonts_;
};

}  // namespace quorvane
