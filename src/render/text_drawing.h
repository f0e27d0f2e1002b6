#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "render/draw_commands.h"
#include "render/geometry.h"
#include "render/glyph_blend.h"
#include "render/stb_text_engine.h"
#include "render/text_engine.h"

namespace quorvane {

struct RgbaImage;

// One rasterised glyph: which engine made it, the font as the command names it (the family as
// written, not lower-cased, so two spellings of one family are two entries), the code point and
// the size. Sizes compare as floats, so 0 and -0 are one key.
struct GlyphKey {
  const StbTextEngine* engine = nullptr;
  std::string family;
  std::uint16_t weight = 400;
  FontStyle style = FontStyle::Normal;
  std::uint32_t codepoint = 0;
  float fontSizePx = 0;

  bool operator==(const GlyphKey&) const = default;
};

// A GlyphKey to look a glyph up by without building one: the family by view, and the hashes of
// the fields that one text command shares (engine, family, weight, style, and the size) worked
// out once for all of its glyphs. Only the code point changes from glyph to glyph.
struct GlyphLookup {
  GlyphLookup(const StbTextEngine* engine, std::string_view family, std::uint16_t weight,
              FontStyle style, float fontSizePx);

  const StbTextEngine* engine;
  std::string_view family;
  std::uint16_t weight;
  FontStyle style;
  std::uint32_t codepoint = 0;
  float fontSizePx;
  std::uint64_t fontHash;  // the key hash before the code point and the size are combined in
  std::uint64_t sizeHash;  // the standard hash of the size
};

// Hashing a key hashes its family string and its size. The key's overload is not declared
// noexcept, which makes the standard library keep each entry's hash beside it: a lookup then
// compares stored hashes instead of hashing every entry it passes again.
struct GlyphKeyHash {
  using is_transparent = void;
  std::size_t operator()(const GlyphKey& key) const;
  std::size_t operator()(const GlyphLookup& lookup) const noexcept;  // the same value
};

struct GlyphKeyEqual {
  using is_transparent = void;
  bool operator()(const GlyphKey& a, const GlyphKey& b) const noexcept { return a == b; }
  bool operator()(const GlyphLookup& a, const GlyphKey& b) const noexcept {
    return a.engine == b.engine && a.family == b.family && a.weight == b.weight &&
           a.style == b.style && a.codepoint == b.codepoint && a.fontSizePx == b.fontSizePx;
  }
  bool operator()(const GlyphKey& a, const GlyphLookup& b) const noexcept { return (*this)(b, a); }
};

// The glyphs of one image: filled as text is drawn, never evicted, dropped with the renderer.
// Entries are only ever added (the map's members that take entries out are not offered), so
// every bitmap stays where it is, and for the few fonts drawn last the cache remembers where their
// ASCII glyphs lie: the labels of a chart then find their glyphs without a hash look-up.
//
// Beside the glyphs it keeps the blend tables of the image's text colours, which depend on
// nothing but the colour and so serve every later command of the same colour too.
class GlyphCache : private std::unordered_map<GlyphKey, GlyphBitmap, GlyphKeyHash, GlyphKeyEqual> {
  using Map = std::unordered_map<GlyphKey, GlyphBitmap, GlyphKeyHash, GlyphKeyEqual>;

 public:
  using Map::const_iterator;
  using Map::iterator;
  using Map::key_type;
  using Map::mapped_type;
  using Map::size_type;
  using Map::value_type;

  using Map::at;
  using Map::begin;
  using Map::cbegin;
  using Map::cend;
  using Map::contains;
  using Map::count;
  using Map::emplace;
  using Map::empty;
  using Map::end;
  using Map::find;
  using Map::insert;
  using Map::size;
  using Map::try_emplace;

  GlyphCache() = default;
  // A moved cache keeps its glyphs where they are; the one moved from is left empty.
  GlyphCache(GlyphCache&& other) noexcept;
  GlyphCache& operator=(GlyphCache&& other) noexcept;

  // Drops the glyphs and the blend tables.
  void clear() noexcept;

  // The slot where the glyphs of `lookup`'s font (all but its code point) are remembered, to be
  // passed to glyph() for each code point of one text.
  std::size_t rememberFont(const GlyphLookup& lookup);

  // The bitmap of `lookup`'s glyph: the cached one, or the one lookup.engine rasterises, which is
  // added first (empty bitmaps too). Rasterisation errors propagate.
  const GlyphBitmap& glyph(const GlyphLookup& lookup, std::size_t font);

  TextBlendCache blends;

 private:
  static constexpr std::size_t kRememberedFonts = 4;

  struct RememberedFont {
    bool used = false;
    const StbTextEngine* engine = nullptr;
    std::string family;
    std::uint16_t weight = 0;
    FontStyle style = FontStyle::Normal;
    float fontSizePx = 0;
    std::array<const GlyphBitmap*, 128> ascii{};  // by code point, null until looked up
  };

  void forgetFonts() noexcept;

  std::array<RememberedFont, kRememberedFonts> fonts_;
  std::size_t nextFont_ = 0;
};

// Draws one text command: lays the text out through `engine` in the command's box (its width
// along the text direction, so the height for vertical text), aligns the block as a whole, turns
// it for vertical orientations and blends each glyph's coverage in the text colour. Pixels are
// limited to the image and to the clip region: with clipToBox the box snapped outward and
// clamped to the image, intersected with `stackClip` (nothing at all is drawn when that leaves
// no pixels, or when the clamped box is empty); without it, `stackClip` alone.
//
// Glyph bitmaps need a StbTextEngine, or a RequestTextEngine over one (whose wrapped engine then
// rasterises and names the cache keys); they are looked up in `cache` and rasterised into it only
// when absent. With any other engine the box is outlined one pixel wide in the text colour
// instead. Layout and rasterisation errors propagate; pixels already drawn stay.
void drawText(RgbaImage& image, const TextCommand& command, const ITextEngine& engine,
              GlyphCache& cache, const std::optional<IntRect>& stackClip);

}  // namespace quorvane
