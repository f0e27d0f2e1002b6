#include "render/glyph_blend.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"
#include "text_oracles.h"

namespace quorvane {
namespace {

using testing::plainBlend;
using testing::plainCoverageAlpha;

// The colour alphas every test runs through: none, the least, both sides of a half, nearly and
// fully opaque.
constexpr std::uint8_t kColourAlphas[] = {0, 1, 127, 128, 254, 255};

std::string describe(const std::uint8_t* p) {
  std::ostringstream out;
  out << "(" << int{p[0]} << "," << int{p[1]} << "," << int{p[2]} << "," << int{p[3]} << ")";
  return out.str();
}

TEST(GlyphBlend, CoverageAlphaBytesForEveryCoverageAndColourAlpha) {
  for (int alpha = 0; alpha < 256; ++alpha) {
    for (int k = 0; k < 256; ++k) {
      const auto byte = coverageAlphaByte(static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(alpha));
      const float want = plainCoverageAlpha(static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(alpha));
      ASSERT_EQ(byteUnit(byte), want) << "coverage " << k << ", colour alpha " << alpha;
    }
  }
}

// Every (source alpha, colour channel, destination channel) over opaque destinations, and every
// (source alpha, colour channel) over a fully transparent destination whatever its colour bytes.
// The colours (3j, 3j + 1, 3j + 2) for j = 0 .. 85 give every channel value in one channel or
// another.
TEST(GlyphBlend, TablesAreTheFormulaOverOpaqueAndClearPixels) {
  std::vector<std::uint8_t> overOpaque(65536);  // the plain rule's channel, [C * 256 + c]
  for (int alpha = 0; alpha < 256; ++alpha) {
    const float a = static_cast<float>(alpha) / 255.0f;
    const testing::PlainBlend rule(a, 255);
    for (int C = 0; C < 256; ++C) {
      for (int c = 0; c < 256; ++c) {
        overOpaque[C * 256 + c] =
            rule.channel(static_cast<std::uint8_t>(C), static_cast<std::uint8_t>(c));
      }
    }
    for (int v = 0; v < 256; v += 3) {
      const std::uint8_t source[3] = {static_cast<std::uint8_t>(v),
                                      static_cast<std::uint8_t>(v + 1),
                                      static_cast<std::uint8_t>(v + 2)};
      const Color colour = Color::fromChannels(source[0], source[1], source[2], 255);
      const AlphaBlendTable table(colour, static_cast<std::uint8_t>(alpha));
      ASSERT_EQ(table.alphaOverOpaque, rule.alpha()) << "alpha " << alpha;
      for (int i = 0; i < 3; ++i) {
        const std::uint8_t* want = &overOpaque[source[i] * 256];
        if (std::memcmp(table.overOpaque[i], want, 256) == 0) continue;
        for (int c = 0; c < 256; ++c) {
          ASSERT_EQ(int{table.overOpaque[i][c]}, int{want[c]})
              << "colour " << v << ", channel " << i << ", alpha " << alpha << ", destination "
              << c;
        }
      }
      // apply reads the tables by the destination's bytes.
      std::uint8_t got[4] = {7, 77, 177, 255};
      table.apply(got);
      const std::uint8_t want[4] = {overOpaque[source[0] * 256 + 7],
                                    overOpaque[source[1] * 256 + 77],
                                    overOpaque[source[2] * 256 + 177], rule.alpha()};
      ASSERT_EQ(std::memcmp(got, want, 4), 0) << describe(got) << " vs " << describe(want);
      for (const std::uint8_t d : {0, 1, 128, 255}) {
        std::uint8_t want[4] = {d, static_cast<std::uint8_t>(255 - d), d, 0};
        plainBlend(want, colour, a);
        std::uint8_t got[4] = {d, static_cast<std::uint8_t>(255 - d), d, 0};
        table.apply(got);
        ASSERT_EQ(std::memcmp(got, want, 4), 0)
            << "colour " << v << ", alpha " << alpha << " over clear " << int{d};
      }
    }
  }
}

TEST(GlyphBlend, ColourTablesAreBuiltPerAlphaAndSharedByItsCoverageValues) {
  // Alpha 128: coverage 1 gives lroundf(0.5) = 1 (halves away from zero), coverage 2 rounds
  // 1.0039 to 1 as well, coverage 255 gives 128; coverage 0 draws nothing.
  ColourBlendTables tables(Color::fromChannels(10, 200, 30, 128));
  EXPECT_EQ(tables.alphaOf(0), 0);
  EXPECT_EQ(tables.alphaOf(1), 1);
  EXPECT_EQ(tables.alphaOf(2), 1);
  EXPECT_EQ(tables.alphaOf(255), 128);
  EXPECT_EQ(tables.find(1), nullptr);
  for (std::uint32_t i = 1; i < ColourBlendTables::kTableWorthBlends; ++i) {
    ASSERT_EQ(tables.use(i % 2 == 0 ? 1 : 2), nullptr) << "use " << i;
  }
  // The uses of both coverage values counted towards their one alpha.
  const AlphaBlendTable* table = tables.use(1);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(tables.find(2), table);
  EXPECT_EQ(tables.tableCount(), 1u);
  EXPECT_EQ(tables.find(255), nullptr);
  EXPECT_NE(tables.build(255), nullptr);
  EXPECT_EQ(tables.tableCount(), 2u);
  // Coverage that draws nothing never has a table.
  for (std::uint32_t i = 0; i < 2 * ColourBlendTables::kTableWorthBlends; ++i) {
    ASSERT_EQ(tables.use(0), nullptr);
  }
  EXPECT_EQ(tables.build(0), nullptr);
  EXPECT_EQ(tables.tableCount(), 2u);
  // Each table gives its own alpha's blend.
  std::uint8_t got[4] = {90, 90, 90, 255};
  std::uint8_t want[4] = {90, 90, 90, 255};
  tables.find(255)->apply(got);
  plainBlend(want, tables.colour(), 128 / 255.0f);
  EXPECT_EQ(std::memcmp(got, want, 4), 0) << describe(got) << " vs " << describe(want);
}

// Whether blending the colour at every alpha over its own opaque pixel gives that pixel again.
bool plainKeepsItsPixel(Color colour) {
  if (colour.a() != 255) return false;
  for (int alpha = 1; alpha < 256; ++alpha) {
    std::uint8_t p[4] = {colour.r(), colour.g(), colour.b(), 255};
    plainBlend(p, colour, static_cast<float>(alpha) / 255.0f);
    if (p[0] != colour.r() || p[1] != colour.g() || p[2] != colour.b() || p[3] != 255) {
      return false;
    }
  }
  return true;
}

TEST(GlyphBlend, WhichColoursKeepTheirPixel) {
  std::vector<Color> colours;
  for (int v = 0; v < 256; ++v) {
    const auto b = static_cast<std::uint8_t>(v);
    colours.push_back(Color::fromChannels(b, b, b, 255));
    colours.push_back(Color::fromChannels(b, static_cast<std::uint8_t>(v * 7), 0, 255));
  }
  std::mt19937 rng(5);
  for (int i = 0; i < 500; ++i) colours.push_back(Color{static_cast<std::uint32_t>(rng()) | 0xFF000000u});
  for (const std::uint8_t alpha : kColourAlphas) colours.push_back(Color::fromChannels(51, 51, 51, alpha));
  int kept = 0;
  for (const Color colour : colours) {
    const bool want = plainKeepsItsPixel(colour);
    ASSERT_EQ(ColourBlendTables(colour).keepsItsPixel(), want) << std::hex << colour.rgba;
    kept += want ? 1 : 0;
  }
  // Opaque colours do keep their pixel, translucent ones never can.
  EXPECT_EQ(kept, static_cast<int>(colours.size()) - 5);
}

// A colour from the alphas above or any other, some of them repeated so that one cache serves
// several blenders of the same colour.
Color pickColour(std::mt19937& rng, const std::vector<Color>& palette) {
  if (rng() % 2 == 0) return palette[rng() % palette.size()];
  const std::uint8_t alphas[] = {0, 1, 127, 128, 254, 255, 255, static_cast<std::uint8_t>(rng())};
  return Color{(static_cast<std::uint32_t>(rng()) & 0x00FFFFFFu) |
               static_cast<std::uint32_t>(alphas[rng() % std::size(alphas)]) << 24};
}

// Pixels of every kind: opaque, fully transparent, translucent, and runs of one value.
void fillPixels(std::vector<std::uint8_t>& pixels, std::mt19937& rng) {
  const std::uint8_t run[4] = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                               static_cast<std::uint8_t>(rng()),
                               static_cast<std::uint8_t>(rng() % 2 == 0 ? 255 : rng())};
  const std::uint32_t mix = rng() % 4;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    const std::uint32_t kind = mix == 0 ? 0 : mix == 1 ? 1 : rng() % 4;
    if (kind == 3) {
      std::memcpy(&pixels[i], run, 4);
      continue;
    }
    for (int c = 0; c < 3; ++c) pixels[i + c] = static_cast<std::uint8_t>(rng());
    pixels[i + 3] = kind == 0 ? 255 : kind == 1 ? 0 : static_cast<std::uint8_t>(rng());
  }
}

// Blenders of many colours over one cache against the plain formula, blend by blend: each
// blender draws enough coverage over a small image that the colours pass the thresholds for
// their tables while they draw, on every kind of pixel, and on pixels that earlier blends left.
TEST(GlyphBlend, BlendersGiveThePlainFormula) {
  std::mt19937 rng(11);
  for (int scene = 0; scene < 30; ++scene) {
    TextBlendCache cache;
    std::vector<Color> palette;
    for (int i = 0; i < 3; ++i) palette.push_back(pickColour(rng, {Color::fromChannels(51, 51, 51, 255)}));
    std::vector<std::uint8_t> pixels(32 * 4);
    fillPixels(pixels, rng);
    std::vector<std::uint8_t> plain = pixels;
    for (int command = 0; command < 12; ++command) {
      const Color colour = pickColour(rng, palette);
      CoverageBlender blender(colour, cache);
      for (int k = 0; k < 256; ++k) {
        const auto coverage = static_cast<std::uint8_t>(k);
        ASSERT_EQ(blender.draws(coverage), plainCoverageAlpha(coverage, colour.a()) > 0.0f);
      }
      const int blends = static_cast<int>(rng() % 2000);
      for (int i = 0; i < blends; ++i) {
        const std::size_t at = rng() % 32;
        const std::size_t count = 1 + rng() % (32 - at);
        std::vector<std::uint8_t> line(count);
        for (auto& k : line) {
          const std::uint32_t r = rng() % 8;
          k = r == 0 ? 0 : r == 1 ? 255 : static_cast<std::uint8_t>(rng());
        }
        if (rng() % 2 == 0) {
          blender.blendRun(&pixels[at * 4], line.data(), static_cast<std::int64_t>(count));
        } else {
          for (std::size_t c = 0; c < count; ++c) {
            if (line[c] != 0) blender.blend(&pixels[(at + c) * 4], line[c]);
          }
        }
        for (std::size_t c = 0; c < count; ++c) {
          const float a = plainCoverageAlpha(line[c], colour.a());
          if (line[c] != 0 && a > 0.0f) plainBlend(&plain[(at + c) * 4], colour, a);
        }
        ASSERT_EQ(pixels, plain) << "scene " << scene << ", command " << command << ", blend " << i
                                 << ", colour " << std::hex << colour.rgba;
        // Now and then the background comes back, so that the tables also meet fresh pixels.
        if (rng() % 500 == 0) {
          fillPixels(pixels, rng);
          plain = pixels;
        }
      }
    }
  }
}

TEST(GlyphBlend, AColourGetsItsTablesOnceItHasBlendedEnoughOpaqueOrClearPixels) {
  TextBlendCache cache;
  const Color colour = Color::fromChannels(200, 100, 50, 255);
  std::uint8_t opaque[4] = {1, 2, 3, 255};
  {
    CoverageBlender blender(colour, cache);
    // Blends over translucent pixels do not count.
    for (int i = 0; i < 1000; ++i) {
      std::uint8_t p[4] = {1, 2, 3, 100};
      blender.blend(p, 200);
    }
    EXPECT_EQ(cache.entry(colour).tables, nullptr);
    // Each coverage value onto a fresh opaque pixel: none of them is remembered.
    for (std::uint64_t i = 0; i + 1 < TextBlendCache::kTablesWorthBlends; ++i) {
      std::uint8_t p[4] = {static_cast<std::uint8_t>(i), 2, 3, 255};
      blender.blend(p, static_cast<std::uint8_t>(1 + i % 255));
    }
    EXPECT_EQ(cache.entry(colour).tables, nullptr);
    blender.blend(opaque, 7);
    ASSERT_NE(cache.entry(colour).tables, nullptr);
  }
  // A later blender of the colour finds the tables; another colour has none.
  CoverageBlender again(colour, cache);
  EXPECT_EQ(cache.size(), 1u);
  CoverageBlender other(Color::fromChannels(200, 100, 50, 254), cache);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.entry(Color::fromChannels(200, 100, 50, 254)).tables, nullptr);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
}

// ---- every instance of the row blend ---------------------------------------------------------

class GlyphBlendInstances : public ::testing::TestWithParam<VectorWidth> {};

// Rows of pixels in runs of one kind: the colour's own bytes, other opaque pixels, clear and
// translucent ones, so that whole groups of four hold the colour and others mix every kind.
void fillRunsOfKinds(std::uint8_t* pixels, std::size_t count, Color colour, std::mt19937& rng) {
  std::size_t i = 0;
  while (i < count) {
    const std::size_t run = std::min<std::size_t>(count - i, 1 + rng() % 9);
    const std::uint32_t kind = rng() % 4;
    for (std::size_t j = 0; j < run; ++j, ++i) {
      std::uint8_t* p = pixels + 4 * i;
      if (kind == 0) {
        std::memcpy(p, &colour.rgba, 4);
        continue;
      }
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(rng());
      p[3] = kind == 1 ? 255 : kind == 2 ? 0 : static_cast<std::uint8_t>(rng());
    }
  }
}

// Coverage in runs too: none (whole groups without coverage), full, and any.
void fillCoverage(std::uint8_t* line, std::size_t count, std::mt19937& rng) {
  std::size_t i = 0;
  while (i < count) {
    const std::size_t run = std::min<std::size_t>(count - i, 1 + rng() % 9);
    const std::uint32_t kind = rng() % 3;
    for (std::size_t j = 0; j < run; ++j, ++i) {
      line[i] = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<std::uint8_t>(rng());
    }
  }
}

TEST_P(GlyphBlendInstances, WholeRowsGiveThePlainFormula) {
  // Rows of every length up to 70, so that each count of pixels after the last group of four
  // comes up, several rows at a time with strides wider than the rows; colours that keep their
  // pixel and colours that do not, with their tables from the start, built while the rows are
  // blended, or never.
  const VectorWidth width = GetParam();
  SKIP_UNLESS_RENDER_VECTOR_WIDTH_RUNS(width);
  std::mt19937 rng(31);
  for (int scene = 0; scene < 1500; ++scene) {
    const Color colour = pickColour(rng, {Color::fromChannels(51, 51, 51, 255)});
    TextBlendCache cache;
    if (scene % 3 == 0) {
      auto& tables = cache.entry(colour).tables;
      tables = std::make_unique<ColourBlendTables>(colour);
      for (int k = 0; k < 256; ++k) tables->build(static_cast<std::uint8_t>(k));
    }
    const std::int64_t count = scene % 71;
    const std::int64_t rows = 1 + static_cast<std::int64_t>(rng() % 4);
    const std::size_t pixelStride = 4 * (static_cast<std::size_t>(count) + rng() % 3);
    const std::size_t lineStride = static_cast<std::size_t>(count) + rng() % 5;
    std::vector<std::uint8_t> pixels(pixelStride * static_cast<std::size_t>(rows) + 4);
    fillRunsOfKinds(pixels.data(), pixels.size() / 4, colour, rng);
    std::vector<std::uint8_t> coverage(lineStride * static_cast<std::size_t>(rows) + 1);
    fillCoverage(coverage.data(), coverage.size(), rng);

    std::vector<std::uint8_t> plain = pixels;
    const auto blendPlainly = [&] {
      for (std::int64_t r = 0; r < rows; ++r) {
        for (std::int64_t c = 0; c < count; ++c) {
          const std::uint8_t k = coverage[static_cast<std::size_t>(r) * lineStride + c];
          const float a = plainCoverageAlpha(k, colour.a());
          if (a > 0.0f) {
            plainBlend(&plain[static_cast<std::size_t>(r) * pixelStride + 4 * c], colour, a);
          }
        }
      }
    };
    blendPlainly();
    // Twice, so that the second pass meets the pixels that the first one left, many of them in
    // the colour now, and a colour that had no tables may have them.
    for (int pass = 0; pass < 2; ++pass) {
      CoverageBlender blender(colour, cache);
      blender.blendRows(pixels.data(), pixelStride, coverage.data(), lineStride, count, rows,
                        width);
      ASSERT_EQ(pixels, plain) << "scene " << scene << " pass " << pass << ", " << rows
                               << " rows of " << count << ", colour " << std::hex << colour.rgba;
      if (pass == 0) blendPlainly();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, GlyphBlendInstances,
                         ::testing::Values(VectorWidth::Scalar, VectorWidth::Bits128),
                         testing::vectorWidthTestName);

}  // namespace
}  // namespace quorvane
