#include "render/stb_text_engine.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>

#include "render/font_check.h"
#include "common/hash.h"
#include "render/text_layout.h"
#include "render/utf8.h"

// The one translation unit that compiles stb_truetype. Its assertions are switched off in every
// build type: a damaged font must be refused (see font_check.h), never abort the process.
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_assert(x) ((void)0)
#include <stb_truetype.h>

namespace quorvane {

struct FontInfo {
  stbtt_fontinfo stb{};
};

namespace {

constexpr std::uint16_t kRegularWeight = 400;

[[noreturn]] void failToInitialize(const std::filesystem::path& path) {
  throw std::runtime_error("StbTextEngine::registerFont: failed to initialize TTF '" +
                           path.string() + "'");
}

// The file up to its end, but no more than its first `limit` bytes, and no more than its first
// read when those cannot begin a font: a device or a FIFO may have no end at all, and the font
// check refuses a file longer than it accepts, or one without a font signature, whatever follows.
// A regular file tells its size beforehand: the buffer is then made that long (and a byte more,
// to meet the end of the file) at once, and once the first read has shown a font signature the
// rest is read in one go. The size is only a hint; a file that has grown since is still read to
// its end, in reads of kChunk bytes.
std::vector<std::uint8_t> readWholeFile(std::ifstream& in, const std::filesystem::path& path,
                                        std::size_t limit) {
  std::vector<std::uint8_t> data;
  constexpr std::size_t kChunk = 1 << 16;
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (!error && size < limit) data.reserve(static_cast<std::size_t>(size) + 1);
  while (in && data.size() < limit && canBeginFontFile(data)) {
    const std::size_t used = data.size();
    const std::size_t room = data.capacity() - used;
    std::size_t want = kChunk;
    if (room > 0) want = used == 0 ? std::min(kChunk, room) : room;
    want = std::min(want, limit - used);
    data.resize(used + want);
    in.read(reinterpret_cast<char*>(data.data() + used), static_cast<std::streamsize>(want));
    data.resize(used + static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) {
    throw std::runtime_error("StbTextEngine::registerFont: unable to open font file '" +
                             path.string() + "'");
  }
  // The byte kept to meet the end is not worth a copy; the room that growing leaves is.
  if (data.capacity() - data.size() > 1) data.shrink_to_fit();
  return data;
}

// The glyph for a code point, with indices that the font's glyph count does not cover (which only a
// damaged cmap gives) taken as the missing glyph, like code points the font lacks.
int glyphIndex(const stbtt_fontinfo& info, std::uint32_t codepoint) {
  if (codepoint > 0x10FFFF) return 0;
  const int glyph = stbtt_FindGlyphIndex(&info, static_cast<int>(codepoint));
  return glyph >= 0 && glyph < info.numGlyphs ? glyph : 0;
}

// Whether stb_truetype can rasterise the glyph at this scale within kMaxGlyphPixels. Its pixel box
// is worked out here as stb_truetype works it out (the font-unit box times the scale in float,
// then floor and ceiling) but in double, because stb_truetype converts those values to int
// unchecked and multiplies width by height in int before it allocates the bitmap.
bool glyphBitmapFits(const stbtt_fontinfo& info, int glyph, float scale) {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (!stbtt_GetGlyphBox(&info, glyph, &x0, &y0, &x1, &y1)) return true;  // no outline, no pixels
  const double ix0 = std::floor(static_cast<float>(x0) * scale + 0.0f);
  const double iy0 = std::floor(static_cast<float>(-y1) * scale + 0.0f);
  const double ix1 = std::ceil(static_cast<float>(x1) * scale + 0.0f);
  const double iy1 = std::ceil(static_cast<float>(-y0) * scale + 0.0f);
  constexpr double kEdgeLimit = 1 << 30;
  for (const double edge : {ix0, iy0, ix1, iy1}) {
    if (!(std::abs(edge) <= kEdgeLimit)) return false;  // also NaN
  }
  const double width = std::max(0.0, ix1 - ix0);
  const double height = std::max(0.0, iy1 - iy0);
  return width * height <= static_cast<double>(StbTextEngine::kMaxGlyphPixels);
}

// No font value: font units are 16-bit numbers.
constexpr std::int32_t kUnknown = std::numeric_limits<std::int32_t>::min();

// The advance width of a code point's glyph and the kerning of a code point pair, in font units,
// exactly as layout takes them from stb_truetype.
std::int32_t advanceUnits(const stbtt_fontinfo& info, std::uint32_t codepoint) {
  int advance = 0;
  stbtt_GetGlyphHMetrics(&info, glyphIndex(info, codepoint), &advance, nullptr);
  return advance;
}

std::int32_t kerningUnits(const stbtt_fontinfo& info, std::uint32_t previous,
                          std::uint32_t codepoint) {
  return stbtt_GetCodepointKernAdvance(&info, static_cast<int>(previous),
                                       static_cast<int>(codepoint));
}

}  // namespace

// Font units do not depend on the size, so one record serves every size of the face.
struct FaceMeasures {
  static constexpr std::uint32_t kAscii = 128;

  // Pairs of ASCII code points get a table of their own once the record is kept for a request;
  // a record for one call keeps them in the map, which costs less to set up.
  explicit FaceMeasures(bool pairTable) : pairTable(pairTable) {
    std::fill_n(asciiAdvance, kAscii, kUnknown);
  }

  std::int32_t advance(const stbtt_fontinfo& info, std::uint32_t c) {
    std::int32_t* slot = nullptr;
    if (c < kAscii) {
      slot = &asciiAdvance[c];
    } else {
      slot = &advances.try_emplace(c, kUnknown).first->second;
    }
    if (*slot == kUnknown) *slot = advanceUnits(info, c);
    return *slot;
  }

  std::int32_t kerning(const stbtt_fontinfo& info, std::uint32_t previous, std::uint32_t c) {
    std::int32_t* slot = nullptr;
    if (pairTable && previous < kAscii && c < kAscii) {
      if (asciiPairs.empty()) asciiPairs.assign(kAscii * kAscii, kUnknown);
      slot = &asciiPairs[previous * kAscii + c];
    } else {
      const std::uint64_t key = (static_cast<std::uint64_t>(previous) << 32) | c;
      slot = &pairs.try_emplace(key, kUnknown).first->second;
    }
    if (*slot == kUnknown) *slot = kerningUnits(info, previous, c);
    return *slot;
  }

  bool pairTable;
  std::int32_t asciiAdvance[kAscii];
  std::unordered_map<std::uint32_t, std::int32_t> advances;  // the other code points
  std::vector<std::int32_t> asciiPairs;                      // previous * 128 + c
  std::unordered_map<std::uint64_t, std::int32_t> pairs;     // previous << 32 | c
};

namespace {

// Advances and kerning of one face at one em scale: the font-unit values times the scale.
class FaceMetrics final : public GlyphMetrics {
 public:
  FaceMetrics(const stbtt_fontinfo& info, FaceMeasures& measures, float scale)
      : info_(info), measures_(measures), scale_(scale) {}

  float advancePx(std::uint32_t codepoint) const override {
    return static_cast<float>(measures_.advance(info_, codepoint)) * scale_;
  }

  float pairKerningPx(std::uint32_t previous, std::uint32_t codepoint) const override {
    return static_cast<float>(measures_.kerning(info_, previous, codepoint)) * scale_;
  }

 private:
  const stbtt_fontinfo& info_;
  FaceMeasures& measures_;
  float scale_;
};

void checkLayoutSize(float fontSizePx) {
  // Also refuses NaN, which is not a positive size either.
  if (!(fontSizePx > 0.0f)) {
    throw std::invalid_argument("StbTextEngine::layoutText: fontSizePx must be positive");
  }
}

TextLayout layoutOnFace(const FontFace& face, float fontSizePx,
                        std::span<const std::uint32_t> codepoints,
                        const TextLayoutOptions& options, FaceMeasures& measures) {
  const stbtt_fontinfo& info = face.info->stb;
  const float scale = stbtt_ScaleForMappingEmToPixels(&info, fontSizePx);
  VerticalMetricsPx vertical;
  vertical.ascent = static_cast<float>(face.ascent) * scale;
  vertical.descent = static_cast<float>(face.descent) * scale;
  vertical.lineGap = static_cast<float>(face.lineGap) * scale;
  vertical.lineHeight = static_cast<float>(face.ascent - face.descent + face.lineGap) * scale;
  return layoutCodepoints(FaceMetrics(info, measures, scale), vertical, codepoints, options);
}

}  // namespace

std::size_t FontKeyHash::operator()(const FontKey& key) const noexcept {
  std::uint64_t h = std::hash<std::string>{}(key.family);
  h = hashCombine(h, key.weight);
  h = hashCombine(h, static_cast<std::uint8_t>(key.style));
  return static_cast<std::size_t>(h);
}

std::size_t FontKeyHash::operator()(const FontKeyProbe& probe) const noexcept {
  std::uint64_t h = probe.familyHash;
  h = hashCombine(h, probe.weight);
  h = hashCombine(h, static_cast<std::uint8_t>(probe.style));
  return static_cast<std::size_t>(h);
}

LayoutMemo::LayoutMemo() = default;
LayoutMemo::~LayoutMemo() = default;
LayoutMemo::LayoutMemo(LayoutMemo&&) noexcept = default;
LayoutMemo& LayoutMemo::operator=(LayoutMemo&&) noexcept = default;

void LayoutMemo::clear() {
  engine_ = nullptr;
  resolutions_.clear();
  faces_.clear();
}

FontFace::FontFace() = default;
FontFace::~FontFace() = default;
FontFace::FontFace(FontFace&&) noexcept = default;
FontFace& FontFace::operator=(FontFace&&) noexcept = default;

std::string toLowerCopy(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

StbTextEngine::StbTextEngine() = default;
StbTextEngine::~StbTextEngine() = default;
StbTextEngine::StbTextEngine(StbTextEngine&&) noexcept = default;
StbTextEngine& StbTextEngine::operator=(StbTextEngine&&) noexcept = default;

void StbTextEngine::registerFont(std::string_view family, const std::filesystem::path& fontPath,
                                 std::uint16_t weight, FontStyle style) {
  if (family.empty()) {
    throw std::invalid_argument("StbTextEngine::registerFont: family name cannot be empty");
  }
  // The system calls read a path up to its first NUL, so a path holding one would open another
  // file: it is never opened.
  std::ifstream in;
  if (fontPath.native().find('\0') == std::string::npos) in.open(fontPath, std::ios::binary);
  if (!in.is_open()) {
    throw std::runtime_error("StbTextEngine::registerFont: unable to open font file '" +
                             fontPath.string() + "'");
  }
  FontFace face;
  // One byte past the largest font the check accepts is enough for it to refuse the file.
  face.fontData = readWholeFile(in, fontPath, kMaxFontFileBytes + 1);
  if (face.fontData.empty()) {
    throw std::runtime_error("StbTextEngine::registerFont: font file is empty '" +
                             fontPath.string() + "'");
  }
  // stb_truetype follows the file's offsets without bounds checks, so the file is walked first.
  if (!isSafeFontFile(face.fontData)) failToInitialize(fontPath);
  const int offset = stbtt_GetFontOffsetForIndex(face.fontData.data(), 0);
  if (offset < 0) failToInitialize(fontPath);
  face.info = std::make_unique<FontInfo>();
  if (!stbtt_InitFont(&face.info->stb, face.fontData.data(), offset)) failToInitialize(fontPath);
  int ascent = 0, descent = 0, lineGap = 0;
  stbtt_GetFontVMetrics(&face.info->stb, &ascent, &descent, &lineGap);
  face.ascent = ascent;
  face.descent = descent;
  face.lineGap = lineGap;
  fonts_.insert_or_assign(FontKey{toLowerCopy(family), weight, style}, std::move(face));
}

const FontFace* StbTextEngine::findInFamily(std::string_view lowerFamily, std::uint16_t weight,
                                            FontStyle style) const {
  const std::size_t familyHash = std::hash<std::string_view>{}(lowerFamily);
  for (const auto& [w, s] : {std::pair{weight, style}, std::pair{weight, FontStyle::Normal},
                             std::pair{kRegularWeight, style},
                             std::pair{kRegularWeight, FontStyle::Normal}}) {
    const auto it = fonts_.find(FontKeyProbe{lowerFamily, familyHash, w, s});
    if (it != fonts_.end()) return &it->second;
  }
  return nullptr;
}

bool StbTextEngine::hasFont(std::string_view family, std::uint16_t weight,
                            FontStyle style) const {
  return findInFamily(toLowerCopy(family), weight, style) != nullptr;
}

const FontFace& StbTextEngine::resolveFont(std::string_view family, std::uint16_t weight,
                                           FontStyle style) const {
  if (const FontFace* face = findInFamily(toLowerCopy(family), weight, style)) return *face;
  if (const FontFace* face = findInFamily("default", weight, style)) return *face;
  throw std::runtime_error("StbTextEngine: no registered font for family '" + std::string(family) +
                           "', weight " + std::to_string(weight) + ", style '" +
                           std::string(fontStyleName(style)) +
                           "', and no registered 'Default' fallback");
}

TextLayout StbTextEngine::layoutText(std::string_view family, std::uint16_t weight,
                                     FontStyle style, float fontSizePx, std::string_view text,
                                     const TextLayoutOptions& options) const {
  checkLayoutSize(fontSizePx);
  const FontFace& face = resolveFont(family, weight, style);
  // Within one call each code point and each pair is looked up in the font once, however often
  // line breaking and positioning ask for it.
  FaceMeasures measures(false);
  return layoutOnFace(face, fontSizePx, decodeUtf8(text), options, measures);
}

TextLayout StbTextEngine::layoutText(std::string_view family, std::uint16_t weight,
                                     FontStyle style, float fontSizePx, std::string_view text,
                                     const TextLayoutOptions& options, LayoutMemo& memo) const {
  checkLayoutSize(fontSizePx);
  if (memo.engine_ != this) {
    memo.clear();
    memo.engine_ = this;
  }
  const FontFace& face = resolveRemembered(family, weight, style, memo);
  std::unique_ptr<FaceMeasures>& measures = memo.faces_[&face];
  if (!measures) measures = std::make_unique<FaceMeasures>(true);
  decodeUtf8(text, memo.codepoints_);
  return layoutOnFace(face, fontSizePx, memo.codepoints_, options, *measures);
}

// resolveFont, answered from the memo when the same family, weight and style were resolved
// before. A failed resolution is not remembered: it throws again next time.
const FontFace& StbTextEngine::resolveRemembered(std::string_view family, std::uint16_t weight,
                                                 FontStyle style, LayoutMemo& memo) const {
  std::vector<LayoutMemo::Resolution>& known = memo.resolutions_;
  for (std::size_t i = 0; i < known.size(); ++i) {
    if (known[i].weight == weight && known[i].style == style && known[i].family == family) {
      std::rotate(known.begin(), known.begin() + static_cast<std::ptrdiff_t>(i),
                  known.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return *known.front().face;
    }
  }
  const FontFace& face = resolveFont(family, weight, style);
  if (known.size() == LayoutMemo::kMaxResolutions) known.pop_back();
  known.insert(known.begin(), LayoutMemo::Resolution{std::string(family), weight, style, &face});
  return face;
}

GlyphBitmap StbTextEngine::rasterizeGlyph(std::string_view family, std::uint16_t weight,
                                          FontStyle style, std::uint32_t codepoint,
                                          float fontSizePx) const {
  if (!(fontSizePx > 0.0f)) {
    throw std::invalid_argument("StbTextEngine::rasterizeGlyph: fontSizePx must be positive");
  }
  const FontFace& face = resolveFont(family, weight, style);
  const stbtt_fontinfo& info = face.info->stb;
  const float scale = stbtt_ScaleForMappingEmToPixels(&info, fontSizePx);
  const int glyph = glyphIndex(info, codepoint);
  GlyphBitmap bitmap;
  if (!glyphBitmapFits(info, glyph, scale)) return bitmap;
  // The box stbtt_GetGlyphBitmap would allocate: the glyph header's box at this scale, all zero
  // for a glyph without one and at a scale that underflows to 0.
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  stbtt_GetGlyphBitmapBox(&info, glyph, scale, scale, &x0, &y0, &x1, &y1);
  bitmap.width = x1 - x0;
  bitmap.height = y1 - y0;
  bitmap.xoff = x0;
  bitmap.yoff = y0;
  if (bitmap.width > 0 && bitmap.height > 0) {
    // The rasteriser writes every pixel of the box only when the outline has points; a header box
    // over an empty outline (a composite of empty glyphs) gets no write at all. Rasterising into a
    // zeroed buffer makes such a glyph blank instead of whatever the heap held.
    bitmap.coverage.assign(static_cast<std::size_t>(bitmap.width) *
                               static_cast<std::size_t>(bitmap.height),
                           0);
    stbtt_MakeGlyphBitmap(&info, bitmap.coverage.data(), bitmap.width, bitmap.height,
                          bitmap.width, scale, scale, glyph);
  }
  return bitmap;
}

TextMetrics StbTextEngine::measureText(std::string_view family, std::uint16_t weight,
                                       FontStyle style, float fontSizePx,
                                       std::string_view text) const {
  return metricsOf(layoutText(family, weight, style, fontSizePx, text, TextLayoutOptions{}));
}

TextLayout StbTextEngine::layoutTextWithWidth(std::string_view family, std::uint16_t weight,
                                              FontStyle style, float fontSizePx, float maxWidth,
                                              std::string_view text) const {
  return layoutText(family, weight, style, fontSizePx, text, characterWrapAt(maxWidth));
}

}  // namespace quorvane
