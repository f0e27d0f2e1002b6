#include "render/stb_text_engine.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>

#include "render/font_check.h"
#include "render/hash.h"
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
std::vector<std::uint8_t> readWholeFile(std::ifstream& in, const std::filesystem::path& path,
                                        std::size_t limit) {
  std::vector<std::uint8_t> data;
  constexpr std::size_t kChunk = 1 << 16;
  while (in && data.size() < limit && canBeginFontFile(data)) {
    const std::size_t used = data.size();
    const std::size_t want = std::min(kChunk, limit - used);
    data.resize(used + want);
    in.read(reinterpret_cast<char*>(data.data() + used), static_cast<std::streamsize>(want));
    data.resize(used + static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) {
    throw std::runtime_error("StbTextEngine::registerFont: unable to open font file '" +
                             path.string() + "'");
  }
  data.shrink_to_fit();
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

// Advances and kerning of one face at one em scale.
class FaceMetrics final : public GlyphMetrics {
 public:
  FaceMetrics(const stbtt_fontinfo& info, float scale) : info_(info), scale_(scale) {}

  float advancePx(std::uint32_t codepoint) const override {
    int advance = 0;
    stbtt_GetGlyphHMetrics(&info_, glyphIndex(info_, codepoint), &advance, nullptr);
    return static_cast<float>(advance) * scale_;
  }

  float pairKerningPx(std::uint32_t previous, std::uint32_t codepoint) const override {
    const int kern = stbtt_GetCodepointKernAdvance(&info_, static_cast<int>(previous),
                                                   static_cast<int>(codepoint));
    return static_cast<float>(kern) * scale_;
  }

 private:
  const stbtt_fontinfo& info_;
  float scale_;
};

}  // namespace

std::size_t FontKeyHash::operator()(const FontKey& key) const noexcept {
  std::uint64_t h = std::hash<std::string>{}(key.family);
  h = hashCombine(h, key.weight);
  h = hashCombine(h, static_cast<std::uint8_t>(key.style));
  return static_cast<std::size_t>(h);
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

const FontFace* StbTextEngine::find(const std::string& lowerFamily, std::uint16_t weight,
                                    FontStyle style) const {
  const auto it = fonts_.find(FontKey{lowerFamily, weight, style});
  return it == fonts_.end() ? nullptr : &it->second;
}

const FontFace* StbTextEngine::findInFamily(const std::string& lowerFamily, std::uint16_t weight,
                                            FontStyle style) const {
  for (const auto& [w, s] : {std::pair{weight, style}, std::pair{weight, FontStyle::Normal},
                             std::pair{kRegularWeight, style},
                             std::pair{kRegularWeight, FontStyle::Normal}}) {
    if (const FontFace* face = find(lowerFamily, w, s)) return face;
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
  // Also refuses NaN, which is not a positive size either.
  if (!(fontSizePx > 0.0f)) {
    throw std::invalid_argument("StbTextEngine::layoutText: fontSizePx must be positive");
  }
  const FontFace& face = resolveFont(family, weight, style);
  const stbtt_fontinfo& info = face.info->stb;
  const float scale = stbtt_ScaleForMappingEmToPixels(&info, fontSizePx);
  VerticalMetricsPx vertical;
  vertical.ascent = static_cast<float>(face.ascent) * scale;
  vertical.descent = static_cast<float>(face.descent) * scale;
  vertical.lineGap = static_cast<float>(face.lineGap) * scale;
  vertical.lineHeight = static_cast<float>(face.ascent - face.descent + face.lineGap) * scale;
  const std::vector<std::uint32_t> codepoints = decodeUtf8(text);
  return layoutCodepoints(FaceMetrics(info, scale), vertical, codepoints, options);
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
  const TextLayout layout = layoutText(family, weight, style, fontSizePx, text, TextLayoutOptions{});
  return {layout.width, layout.height, layout.ascent, layout.descent, layout.lineGap};
}

TextLayout StbTextEngine::layoutTextWithWidth(std::string_view family, std::uint16_t weight,
                                              FontStyle style, float fontSizePx, float maxWidth,
                                              std::string_view text) const {
  TextLayoutOptions options;
  options.maxWidth = maxWidth;
  options.wrapMode = maxWidth > 0.0f && std::isfinite(maxWidth) ? TextWrapMode::Character
                                                                 : TextWrapMode::None;
  return layoutText(family, weight, style, fontSizePx, text, options);
}

}  // namespace quorvane
