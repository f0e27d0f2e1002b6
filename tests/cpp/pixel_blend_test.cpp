#include "render/pixel_blend.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "render/cpu_renderer.h"
#include "test_support.h"

namespace quorvane {
namespace {

// The shortcuts of the blend against the formula written out plainly: divisions by 255, every
// product in the order of the rule, std::round, and a clamp that sends NaN and anything below 0
// to 0.
//
// Every alpha of geometry is k / 255, so every input of the blend is a byte, and each result
// depends on few of them: the alpha byte on (A, d) only and a colour channel on (A, C, c, d) only
// (A the colour alpha, C the colour channel, c and d the destination channel and alpha). The
// tests enumerate, for every path of the fast blend:
//   - roundToByte on every float of the range where it does any work, [0.5, 254.5), bit
//     pattern by bit pattern; outside it std::round is monotone, so every value below 0.5 (or
//     NaN) rounds to at most 0 and every value from 254.5 on to at least 255: the 0 and 255 the
//     helper returns there without rounding;
//   - the store for alpha 255: every (C, c, d);
//   - over opaque destinations (d = 255), with the tables and without them: every (A, C, c);
//   - over fully transparent destinations (d = 0), with the tables and without: every (A, C, c);
//   - the alpha byte: every (A, d).
// What is left, a colour channel over a destination alpha of 1 .. 254, is the formula itself:
// the same operations on the same floats as the written rule, its only change the rounding
// helper proven above. The normal run checks it on every (A, d) with a spread of (C, c); the
// disabled test below enumerates all 2^32 (A, C, c, d) (run it with
// --gtest_also_run_disabled_tests; it takes minutes). Once roundToByte is proven, the
// enumerations round the written rule with it too, which spares them most of their time.

std::uint8_t clampedByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v);
}

struct Pixel {
  std::uint8_t bytes[4];
  bool operator==(const Pixel& o) const { return std::memcmp(bytes, o.bytes, 4) == 0; }
};

std::string describe(const Pixel& p) {
  std::ostringstream out;
  out << "(" << int{p.bytes[0]} << "," << int{p.bytes[1]} << "," << int{p.bytes[2]} << ","
      << int{p.bytes[3]} << ")";
  return out.str();
}

// v / 255 for every byte, divided at run time.
struct Units {
  float value[256];
  Units() {
    for (int v = 0; v < 256; ++v) {
      volatile float numerator = static_cast<float>(v);
      value[v] = numerator / 255.0f;
    }
  }
};
const Units& units() {
  static const Units table;
  return table;
}

// The rule for one source alpha a and destination alpha byte d, its terms worked out once; each
// channel then takes the rest of the rule's operations. The enumerations below would spend most
// of their time in std::round, so once roundToByte is proven equal to it on every float
// (RoundToByteIsRoundAndClampOnEveryFloatItRounds), they round with roundToByte.
struct Reference {
  float a;
  float dA;
  float outA;
  bool fast;

  Reference(float alpha, std::uint8_t d, bool fastRounding = false)
      : a(alpha), dA(units().value[d]), outA(dA * (1.0f - alpha) + alpha), fast(fastRounding) {}

  std::uint8_t rounded(float v) const { return fast ? roundToByte(v) : clampedByte(std::round(v)); }
  bool clears() const { return outA <= 0.0f; }
  std::uint8_t channel(std::uint8_t source, std::uint8_t destination) const {
    const float C = units().value[source];
    const float c = units().value[destination];
    return rounded((C * a + (c * dA) * (1.0f - a)) / outA * 255.0f);
  }
  std::uint8_t alpha() const { return rounded(outA * 255.0f); }

  Pixel over(Pixel dst, Color src) const {
    if (clears()) return Pixel{{0, 0, 0, 0}};
    return Pixel{{channel(src.r(), dst.bytes[0]), channel(src.g(), dst.bytes[1]),
                  channel(src.b(), dst.bytes[2]), alpha()}};
  }
};

Pixel referenceBlend(Pixel dst, Color src, float a) { return Reference(a, dst.bytes[3]).over(dst, src); }

// The rule's channel for every (C, c) under one (a, d), evaluated once: the three channels of a
// test pixel then cost three look-ups.
struct RuleTable {
  Reference rule;
  std::vector<std::uint8_t> channel;  // [C * 256 + c]

  RuleTable(float alpha, std::uint8_t d) : rule(alpha, d, true), channel(65536) {
    for (int C = 0; C < 256; ++C) {
      for (int c = 0; c < 256; ++c) {
        channel[C * 256 + c] = rule.channel(static_cast<std::uint8_t>(C), static_cast<std::uint8_t>(c));
      }
    }
  }
  Pixel over(Pixel dst, Color src) const {
    if (rule.clears()) return Pixel{{0, 0, 0, 0}};
    return Pixel{{channel[src.r() * 256 + dst.bytes[0]], channel[src.g() * 256 + dst.bytes[1]],
                  channel[src.b() * 256 + dst.bytes[2]], rule.alpha()}};
  }
};

Pixel blended(ColourBlender& blender, Pixel dst) {
  blender.blend(dst.bytes);
  return dst;
}

// The three colour channels of a test pixel take different bytes of the one enumerated, by
// bijections, so that every channel sees every value.
Color sourceFor(int C, int A) {
  return Color::fromChannels(static_cast<std::uint8_t>(C), static_cast<std::uint8_t>(255 - C),
                             static_cast<std::uint8_t>(C ^ 0x5a), static_cast<std::uint8_t>(A));
}
Pixel destinationFor(int c, int d) {
  return Pixel{{static_cast<std::uint8_t>(c ^ 0xa5), static_cast<std::uint8_t>(c),
                static_cast<std::uint8_t>(255 - c), static_cast<std::uint8_t>(d)}};
}

float geometryAlpha(int A) { return static_cast<float>(A) / 255.0f; }

TEST(PixelBlend, ByteUnitsAreTheDivision) {
  for (int v = 0; v < 256; ++v) {
    volatile float numerator = static_cast<float>(v);  // divided at run time
    EXPECT_EQ(std::bit_cast<std::uint32_t>(byteUnit(static_cast<std::uint8_t>(v))),
              std::bit_cast<std::uint32_t>(numerator / 255.0f))
        << v;
  }
}

TEST(PixelBlend, RoundToByteIsRoundAndClampOnEveryFloatItRounds) {
  const std::uint32_t first = std::bit_cast<std::uint32_t>(0.5f);
  const std::uint32_t last = std::bit_cast<std::uint32_t>(254.5f);
  std::uint64_t wrong = 0;
  for (std::uint32_t bits = first; bits < last; ++bits) {
    const float v = std::bit_cast<float>(bits);
    if (roundToByte(v) != clampedByte(std::round(v))) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
  // The guards on either side, with the values at and next to them.
  const float outside[] = {std::nextafter(0.5f, 0.0f), 0.0f, -0.0f, -0.5f, -1.0f, -1e30f,
                           1e-45f, 254.5f, std::nextafter(254.5f, 300.0f), 255.0f, 255.5f, 3e38f,
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
  for (const float v : outside) EXPECT_EQ(roundToByte(v), clampedByte(std::round(v))) << v;
  EXPECT_EQ(roundToByte(std::nextafter(254.5f, 0.0f)), 254);
  EXPECT_EQ(roundToByte(0.5f), 1);
}

TEST(PixelBlend, AnOpaqueColourIsStoredOverEveryDestination) {
  // Through the blender and through blendPixel at alpha 1, into an image of every (c, d).
  RgbaImage fresh = makeRgbaImage(256, 256, Color{});
  for (int d = 0; d < 256; ++d) {
    for (int c = 0; c < 256; ++c) std::memcpy(&fresh.pixels[(d * 256 + c) * 4], destinationFor(c, d).bytes, 4);
  }
  std::vector<RuleTable> rules;
  for (int d = 0; d < 256; ++d) rules.emplace_back(1.0f, static_cast<std::uint8_t>(d));
  for (int C = 0; C < 256; ++C) {
    const Color colour = sourceFor(C, 255);
    ColourBlender blender(colour);
    ASSERT_TRUE(blender.opaque());
    RgbaImage image = fresh;
    for (int d = 0; d < 256; ++d) {
      const RuleTable& rule = rules[static_cast<std::size_t>(d)];
      for (int c = 0; c < 256; ++c) {
        const Pixel dst = destinationFor(c, d);
        const Pixel want = rule.over(dst, colour);
        ASSERT_EQ(blended(blender, dst), want) << "C " << C << " c " << c << " d " << d;
        blendPixel(image, c, d, colour, 1.0f);
        ASSERT_EQ(0, std::memcmp(&image.pixels[(d * 256 + c) * 4], want.bytes, 4))
            << "blendPixel, C " << C << " c " << c << " d " << d;
      }
    }
  }
}

// Every translucent colour over every destination with the alpha byte d, through the tables
// and through the formula.
void expectShortcutsOver(int d) {
  for (int A = 0; A < 255; ++A) {
    const RuleTable rule(geometryAlpha(A), static_cast<std::uint8_t>(d));
    for (int C = 0; C < 256; ++C) {
      const Color colour = sourceFor(C, A);
      ColourBlender plain(colour);
      ColourBlender tabled(colour);
      tabled.buildTables();
      ASSERT_TRUE(tabled.tabled());
      for (int c = 0; c < 256; ++c) {
        const Pixel dst = destinationFor(c, d);
        const Pixel want = rule.over(dst, colour);
        const Pixel fromTable = blended(tabled, dst);
        const Pixel fromFormula = blended(plain, dst);
        if (!(fromTable == want) || !(fromFormula == want)) {
          FAIL() << "A " << A << " C " << C << " c " << c << " d " << d << ": tables "
                 << describe(fromTable) << ", formula " << describe(fromFormula) << ", wanted "
                 << describe(want);
        }
      }
    }
  }
}

TEST(PixelBlend, OverOpaqueDestinationsWithAndWithoutTables) { expectShortcutsOver(255); }

TEST(PixelBlend, OverClearDestinationsWithAndWithoutTables) { expectShortcutsOver(0); }

TEST(PixelBlend, AlphaByteForEveryColourAlphaAndDestinationAlpha) {
  for (int A = 0; A < 256; ++A) {
    ColourBlender plain(sourceFor(77, A));
    ColourBlender tabled(sourceFor(77, A));
    tabled.buildTables();
    for (int d = 0; d < 256; ++d) {
      const Pixel dst = destinationFor(200, d);
      const std::uint8_t want = referenceBlend(dst, sourceFor(77, A), geometryAlpha(A)).bytes[3];
      ASSERT_EQ(blended(plain, dst).bytes[3], want) << "A " << A << " d " << d;
      ASSERT_EQ(blended(tabled, dst).bytes[3], want) << "A " << A << " d " << d;
    }
  }
}

void expectFormulaOver(int A, int d, const std::vector<int>& sources, const std::vector<int>& channels) {
  const Reference rule(geometryAlpha(A), static_cast<std::uint8_t>(d), true);
  for (const int C : sources) {
    const Color colour = sourceFor(C, A);
    ColourBlender blender(colour);
    for (const int c : channels) {
      const Pixel dst = destinationFor(c, d);
      const Pixel want = rule.over(dst, colour);
      const Pixel got = blended(blender, dst);
      if (!(got == want)) {
        FAIL() << "A " << A << " C " << C << " c " << c << " d " << d << ": " << describe(got)
               << " instead of " << describe(want);
      }
    }
  }
}

TEST(PixelBlend, FormulaOverTranslucentDestinations) {
  std::vector<int> all(256);
  for (int v = 0; v < 256; ++v) all[v] = v;
  const std::vector<int> spread = {0, 1, 2, 51, 100, 127, 128, 129, 170, 200, 254, 255};
  for (int A = 0; A < 256; ++A) {
    for (int d = 1; d < 255; ++d) expectFormulaOver(A, d, spread, spread);
  }
  // Every (C, c) for a few alphas, among them the ones where single precision decides a tie.
  for (const auto& [A, d] : std::vector<std::pair<int, int>>{{1, 1}, {30, 6}, {128, 128}, {254, 1}, {127, 254}}) {
    expectFormulaOver(A, d, all, all);
  }
}

TEST(PixelBlend, DISABLED_FormulaOverEveryByteCombination) {
  std::vector<int> all(256);
  for (int v = 0; v < 256; ++v) all[v] = v;
  for (int A = 0; A < 256; ++A) {
    for (int d = 0; d < 256; ++d) expectFormulaOver(A, d, all, all);
  }
}

TEST(PixelBlend, RepeatedBlendsAreThatManyBlends) {
  std::mt19937 rng(7);
  const auto byte = [&] { return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(rng)); };
  for (int round = 0; round < 3000; ++round) {
    const std::uint8_t alphas[] = {0, 1, 127, 128, 254, 255, byte()};
    const Color colour = Color::fromChannels(byte(), byte(), byte(), alphas[round % 7]);
    const std::uint8_t destinationAlphas[] = {0, 255, byte()};
    Pixel dst{{byte(), byte(), byte(), destinationAlphas[round % 3]}};
    const std::uint64_t count = round % 5 == 0 ? 1000 : static_cast<std::uint64_t>(round % 23);
    Pixel want = dst;
    for (std::uint64_t k = 0; k < count; ++k) want = referenceBlend(want, colour, geometryAlpha(colour.a()));
    ColourBlender blender(colour);
    if (round % 2 == 0) blender.buildTables();
    blender.blendTimes(dst.bytes, count);
    ASSERT_EQ(dst, want) << "round " << round << ", " << count << " blends";
  }
}

// `count` blends of the rule, stopping where a blend changes nothing: every further one would
// then change nothing either. Huge counts settle within a few thousand blends.
Pixel blendedTimes(Pixel dst, Color colour, std::uint64_t count) {
  for (std::uint64_t k = 0; k < count; ++k) {
    const Pixel next = referenceBlend(dst, colour, geometryAlpha(colour.a()));
    if (next == dst) break;
    dst = next;
  }
  return dst;
}

TEST(PixelBlend, RepeatedRunsAreThatManyBlendsOfEachPixel) {
  // Runs of one background, of a few repeated pixels, of many different opaque pixels (which
  // bring in a table per count), mixed with clear and translucent ones; counts that share a
  // slot of the repeat tables; the blender's colour changed in between, with and without tables.
  std::mt19937 rng(23);
  const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const auto byte = [&] { return static_cast<std::uint8_t>(pick(256)); };
  const std::uint64_t counts[] = {0, 1, 2, 3, 4, 5, 7, 11, 17, 255, 1000, std::uint64_t{1} << 40,
                                  std::numeric_limits<std::uint64_t>::max()};
  const std::uint8_t alphas[] = {0, 1, 2, 127, 128, 200, 254, 255};
  ColourBlender blender(Color{});
  for (int round = 0; round < 1500; ++round) {
    if (round % 5 == 0) {
      const std::uint8_t a = round % 35 == 0 ? byte() : alphas[pick(8)];
      blender.reset(Color::fromChannels(byte(), byte(), byte(), a));
      if (pick(3) != 0) blender.buildTables();
    }
    const Color colour = blender.colour();
    std::vector<Pixel> run(static_cast<std::size_t>(1 + pick(40)));
    const Pixel background{{byte(), byte(), byte(), pick(2) == 0 ? std::uint8_t{255} : byte()}};
    const int kind = pick(4);
    for (Pixel& p : run) {
      switch (kind) {
        case 0:
          p = background;
          break;
        case 1:
          p = pick(3) == 0 ? Pixel{{byte(), byte(), byte(), 255}} : background;
          break;
        case 2:
          p = Pixel{{byte(), byte(), byte(), 255}};
          break;
        default: {
          const std::uint8_t destinationAlphas[] = {0, 255, 255, byte()};
          p = Pixel{{byte(), byte(), byte(), destinationAlphas[pick(4)]}};
        }
      }
    }
    const std::uint64_t count = counts[pick(13)];
    std::vector<Pixel> want = run;
    for (Pixel& p : want) p = blendedTimes(p, colour, count);
    std::vector<std::uint8_t> bytes(run.size() * 4);
    std::memcpy(bytes.data(), run.data(), bytes.size());
    blender.blendRunTimes(bytes.data(), static_cast<std::int64_t>(run.size()), count);
    for (std::size_t i = 0; i < run.size(); ++i) {
      Pixel got;
      std::memcpy(got.bytes, &bytes[i * 4], 4);
      ASSERT_EQ(got, want[i]) << "round " << round << ", pixel " << i << " of " << run.size() << " from "
                              << describe(run[i]) << ", " << count << " blends of alpha "
                              << int{colour.a()} << (blender.tabled() ? " with tables" : "");
    }
  }
}

TEST(PixelBlend, RememberedResultsFollowTheDestinationAndTheColour) {
  // The blender keeps its last destination and result: a run of pixels alternating between a
  // few destinations, with colour changes in between, must give the formula's result each time.
  const Pixel destinations[] = {{{10, 20, 30, 255}}, {{10, 20, 30, 254}}, {{10, 20, 31, 255}},
                                {{0, 0, 0, 0}},      {{9, 20, 30, 128}},  {{10, 20, 30, 255}}};
  const Color colours[] = {Color::fromChannels(200, 100, 50, 128), Color::fromChannels(200, 100, 50, 127),
                           Color::fromChannels(201, 100, 50, 128), Color::fromChannels(5, 6, 7, 0)};
  ColourBlender blender(colours[0]);
  for (int step = 0; step < 200; ++step) {
    const Color colour = colours[(step / 7) % 4];
    if (!(blender.colour() == colour)) blender.reset(colour);
    const Pixel dst = destinations[(step * step + step / 3) % 6];
    ASSERT_EQ(blended(blender, dst), referenceBlend(dst, colour, geometryAlpha(colour.a())))
        << "step " << step;
  }
}

TEST(PixelBlend, BlendPixelTakesAnyAlpha) {
  // Text blends at coverage alphas, and the public blend accepts any float: the formula with
  // the same clamping of what it rounds.
  const float alphas[] = {0.0f, 1e-8f, 0.3f, 0.5f, 100 / 255.0f, 0.99999994f, 1.0f, 1.5f, -0.25f,
                          2.0f, std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()};
  std::mt19937 rng(11);
  const auto byte = [&] { return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(rng)); };
  for (const float a : alphas) {
    for (int k = 0; k < 2000; ++k) {
      const std::uint8_t destinationAlphas[] = {0, 255, byte()};
      const Pixel dst{{byte(), byte(), byte(), destinationAlphas[k % 3]}};
      const Color colour = Color::fromChannels(byte(), byte(), byte(), byte());
      RgbaImage image{1, 1, std::vector<std::uint8_t>(dst.bytes, dst.bytes + 4)};
      blendPixel(image, 0, 0, colour, a);
      const Pixel want = referenceBlend(dst, colour, a);
      ASSERT_EQ(0, std::memcmp(image.pixels.data(), want.bytes, 4))
          << "alpha " << a << " over " << describe(dst) << " gives " << int{image.pixels[0]} << ","
          << int{image.pixels[1]} << "," << int{image.pixels[2]} << "," << int{image.pixels[3]}
          << " instead of " << describe(want);
    }
  }
}

}  // namespace
}  // namespace quorvane
