#include "render/glyph_blend.h"

#include <algorithm>

#include "render/render_vector_width.h"

#if defined(QUORVANE_RENDER_VECTORS_128)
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

// The test by which blendRows passes over a pixel, for a group of consecutive pixels: no
// coverage, or (where the colour keeps its pixel) a pixel that holds the colour already. Each
// pixel's test reads only that pixel, which no blend of another pixel of the group changes, so
// the whole group is tested before any of it is blended. passed() sets bit j for pixel j.
struct OnePixel {
  static constexpr int kPixels = 1;

  OnePixel(std::uint32_t own, bool keepOwn) : own_(own), keepOwn_(keepOwn) {}

  unsigned passed(const std::uint8_t* pixel, const std::uint8_t* coverage) const {
    return coverage[0] == 0 || (keepOwn_ && load(pixel) == own_) ? 1u : 0u;
  }

 private:
  std::uint32_t own_;
  bool keepOwn_;
};

#if defined(QUORVANE_RENDER_VECTORS_128)
struct FourPixels {
  static constexpr int kPixels = 4;
  static constexpr unsigned kAllPassed = 0xF;

  FourPixels(std::uint32_t own, bool keepOwn)
      : ownPixels_(_mm_set1_epi32(static_cast<int>(own))),
        keepMask_(keepOwn ? _mm_set1_epi32(-1) : _mm_setzero_si128()) {}

  unsigned passed(const std::uint8_t* pixels, const std::uint8_t* coverage) const {
    const __m128i zero = _mm_setzero_si128();
    std::uint32_t bytes;
    std::memcpy(&bytes, coverage, 4);
    const __m128i k = _mm_unpacklo_epi16(
        _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(bytes)), zero), zero);
    const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    const __m128i pass = _mm_or_si128(
        _mm_cmpeq_epi32(k, zero), _mm_and_si128(_mm_cmpeq_epi32(values, ownPixels_), keepMask_));
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(pass)));
  }

 private:
  __m128i ownPixels_;
  __m128i keepMask_;
};

using WidestGroup = FourPixels;
#else
using WidestGroup = OnePixel;  // a build without the 128-bit instance runs the scalar one
#endif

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
    : colour_(colour),
      entry_(&cache.entry(colour)),
      tables_(entry_->tables.get()),
      width_(renderVectorWidth()) {}

void CoverageBlender::blendRun(std::uint8_t* pixel, const std::uint8_t* line,
                               std::int64_t count) {
  blendRows(pixel, 0, line, 0, count, 1);
}

void CoverageBlender::blendRows(std::uint8_t* pixel, std::size_t pixelStride,
                                const std::uint8_t* line, std::size_t lineStride,
                                std::int64_t count, std::int64_t rows) {
  blendRows(pixel, pixelStride, line, lineStride, count, rows, width_);
}

void CoverageBlender::blendRows(std::uint8_t* pixel, std::size_t pixelStride,
                                const std::uint8_t* line, std::size_t lineStride,
                                std::int64_t count, std::int64_t rows, VectorWidth width) {
  if (width != VectorWidth::Scalar) {
    blendRowsOf<WidestGroup>(pixel, pixelStride, line, lineStride, count, rows);
  } else {
    blendRowsOf<OnePixel>(pixel, pixelStride, line, lineStride, count, rows);
  }
}

template <typename Group>
void CoverageBlender::blendRowsOf(std::uint8_t* pixel, std::size_t pixelStride,
                                  const std::uint8_t* line, std::size_t lineStride,
                                  std::int64_t count, std::int64_t rows) {
  // Where labels overlap, most pixels a glyph covers already hold the text colour, which keeps
  // them as they are; glyph bitmaps are also partly empty. A group of pixels with nothing to
  // blend costs a few comparisons. The pixels after the last whole group are tested one by one,
  // and so is every pixel in the scalar instance.
  const bool keepOwn = tables_ != nullptr && tables_->keepsItsPixel();
  const Group groups(colour_.rgba, keepOwn);
  const OnePixel single(colour_.rgba, keepOwn);
  for (std::int64_t r = 0; r < rows; ++r, pixel += pixelStride, line += lineStride) {
    std::int64_t c = 0;
    if constexpr (Group::kPixels > 1) {
      for (; c + Group::kPixels <= count; c += Group::kPixels) {
        const unsigned passed = groups.passed(pixel + 4 * c, line + c);
        if (passed == Group::kAllPassed) continue;
        for (int j = 0; j < Group::kPixels; ++j) {
          if ((passed & (1u << j)) == 0) blend(pixel + 4 * (c + j), line[c + j]);
        }
      }
    }
    for (; c < count; ++c) {
      if (single.passed(pixel + 4 * c, line + c) == 0) blend(pixel + 4 * c, line[c]);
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
