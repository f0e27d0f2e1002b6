#include "render/glyph_blend.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvane {
namespace {

// lroundf for 0 <= v <= 255 without the library call. v minus its integer part is exact, so the
// halfway test sees the true fraction.
constexpr long roundCoverageAlpha(float v) {
  const long whole = static_cast<long>(v);
  return whole + (v - static_cast<float>(whole) >= 0.5f ? 1 : 0);
}

constexpr std::uint8_t alphaByte(std::uint8_t k, std::uint8_t colourAlpha) {
  const long alpha = roundCoverageAlpha(kByteUnits.value[k] * static_cast<float>(colourAlpha));
  if (alpha <= 0) return 0;
  return static_cast<std::uint8_t>(std::min(alpha, 255L));
}

// coverageAlphaByte for an opaque colour, the usual case, by coverage.
constexpr std::array<std::uint8_t, 256> kOpaqueAlphaBytes = [] {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t k = 0; k < table.size(); ++k) {
    table[k] = alphaByte(static_cast<std::uint8_t>(k), 255);
  }
  return table;
}();

std::uint32_t load(const std::uint8_t* pixel) {
  std::uint32_t v;
  std::memcpy(&v, pixel, 4);
  return v;
}

}  // namespace

std::uint8_t coverageAlphaByte(std::uint8_t k, std::uint8_t colourAlpha) {
  return colourAlpha == 255 ? kOpaqueAlphaBytes[k] : alphaByte(k, colourAlpha);
}

ColourBlendTables::ColourBlendTables(Color colour) : colour_(colour) {
  for (int k = 0; k < 256; ++k) {
    alphaOf_[k] = coverageAlphaByte(static_cast<std::uint8_t>(k), colour.a());
  }
  keepsItsPixel_ = colour.a() == 255;
  const std::uint8_t own[4] = {colour.r(), colour.g(), colour.b(), 255};
  for (int alpha = 1; alpha < 256 && keepsItsPixel_; ++alpha) {
    std::uint8_t pixel[4] = {own[0], own[1], own[2], own[3]};
    blendFormula(pixel, SourceTerms(colour, byteUnit(static_cast<std::uint8_t>(alpha))));
    keepsItsPixel_ = std::memcmp(pixel, own, 4) == 0;
  }
}

const AlphaBlendTable* ColourBlendTables::use(std::uint8_t k) {
  if (const AlphaBlendTable* table = find(k)) return table;
  const std::uint8_t alpha = alphaOf_[k];
  if (alpha == 0) return nullptr;
  if (++uses_[alpha] < kTableWorthBlends) return nullptr;
  return build(k);
}

const AlphaBlendTable* ColourBlendTables::build(std::uint8_t k) {
  if (const AlphaBlendTable* table = find(k)) return table;
  const std::uint8_t alpha = alphaOf_[k];
  if (alpha == 0) return nullptr;
  tables_.emplace_back(colour_, alpha);
  // Every coverage value of this alpha shares the table.
  const auto slot = static_cast<std::uint16_t>(tables_.size());
  for (int j = 0; j < 256; ++j) {
    if (alphaOf_[j] == alpha) slotOf_[j] = slot;
  }
  return &tables_.back();
}

CoverageBlender::CoverageBlender(Color colour, TextBlendCache& cache)
    : colour_(colour), entry_(&cache.entry(colour)), tables_(entry_->tables.get()) {}

void CoverageBlender::blendRun(std::uint8_t* pixel, const std::uint8_t* line,
                               std::int64_t count) {
  blendRows(pixel, 0, line, 0, count, 1);
}

void CoverageBlender::blendRows(std::uint8_t* pixel, std::size_t pixelStride,
                                const std::uint8_t* line, std::size_t lineStride,
                                std::int64_t count, std::int64_t rows) {
  // Where labels overlap, most pixels a glyph covers already hold the text colour, which keeps
  // them as they are; glyph bitmaps are also partly empty. Groups of four pixels with nothing to
  // blend cost a few comparisons.
  const bool keepOwn = tables_ != nullptr && tables_->keepsItsPixel();
  const std::uint32_t own = colour_.rgba;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i ownPixels = _mm_set1_epi32(static_cast<int>(own));
  const __m128i keepMask = keepOwn ? _mm_set1_epi32(-1) : zero;
#endif
  for (std::int64_t r = 0; r < rows; ++r, pixel += pixelStride, line += lineStride) {
    std::int64_t c = 0;
#if defined(__SSE2__)
    for (; c + 4 <= count; c += 4) {
      std::uint8_t* group = pixel + 4 * c;
      std::uint32_t coverage;
      std::memcpy(&coverage, line + c, 4);
      const __m128i k = _mm_unpacklo_epi16(
          _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(coverage)), zero), zero);
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group));
      const __m128i pass = _mm_or_si128(
          _mm_cmpeq_epi32(k, zero), _mm_and_si128(_mm_cmpeq_epi32(bytes, ownPixels), keepMask));
      const int passed = _mm_movemask_ps(_mm_castsi128_ps(pass));
      if (passed == 0xF) continue;
      // Each pixel's test read only that pixel, which no other blend of the group changes.
      for (int j = 0; j < 4; ++j) {
        if ((passed & (1 << j)) == 0) blend(group + 4 * j, line[c + j]);
      }
    }
#endif
    for (; c < count; ++c) {
      const std::uint8_t k = line[c];
      if (k == 0 || (keepOwn && load(pixel + 4 * c) == own)) continue;
      blend(pixel + 4 * c, k);
    }
  }
}

std::uint8_t CoverageBlender::alphaOf(std::uint8_t k) const {
  return tables_ != nullptr ? tables_->alphaOf(k) : coverageAlphaByte(k, colour_.a());
}

void CoverageBlender::blendOther(std::uint8_t* pixel, std::uint8_t k) {
  const std::uint8_t d = pixel[3];
  if (d == 255 || d == 0) {
    // A blend that a table could give: counted towards the colour's tables and then towards the
    // table of its alpha.
    if (tables_ == nullptr) {
      if (alphaOf(k) == 0) return;
      if (++entry_->blends >= TextBlendCache::kTablesWorthBlends) {
        entry_->tables = std::make_unique<ColourBlendTables>(colour_);
        tables_ = entry_->tables.get();
      }
    }
    if (tables_ != nullptr) {
      if (const AlphaBlendTable* table = tables_->use(k)) {
        table->apply(pixel);
        return;
      }
    }
  }
  const std::uint32_t before = load(pixel);
  std::uint64_t& known = known_[k >> 6];
  const std::uint64_t bit = std::uint64_t{1} << (k & 63);
  if ((known & bit) != 0 && before_[k] == before) {
    std::memcpy(pixel, &after_[k], 4);
    return;
  }
  const std::uint8_t alpha = alphaOf(k);
  if (alpha == 0) return;
  blendFormula(pixel, SourceTerms(colour_, byteUnit(alpha)));
  known |= bit;
  before_[k] = before;
  after_[k] = load(pixel);
}

}  // namespace quorvane
