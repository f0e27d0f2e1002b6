#pragma once

// The straight-alpha source-over blend of the CPU renderer, in single-precision float, and the
// shortcuts that give its results without evaluating it per pixel. For source colour channel C,
// destination bytes c and d (channel and alpha) and source alpha a:
//
//   dA = d / 255, outA = dA * (1 - a) + a
//   outA <= 0: the pixel becomes 0, 0, 0, 0
//   otherwise each channel becomes round(((C / 255) * a + ((c / 255) * dA) * (1 - a)) / outA * 255)
//   and alpha round(outA * 255), rounded half away from zero and clamped to 0 .. 255.
//
// The shortcuts, each exact for every byte value (the tests enumerate them all):
//   - a == 1 leaves the source colour with alpha 255 whatever the destination: a store;
//   - over an opaque destination (d = 255) dA is 1, outA and the alpha byte depend on the colour
//     only, and a channel only on the source and c: one table of 256 entries per channel, filled
//     by the formula itself, gives it;
//   - over a fully transparent destination (d = 0) the result does not depend on the destination
//     channels at all: one pixel value per colour.
// Anything else goes through the formula, and a run of pixels holding the same bytes (a
// background) costs one evaluation: the blender keeps its last destination and result.

#include <cstdint>
#include <cstring>

#include "render/geometry.h"

namespace quorvane {

// v / 255 in float for every byte, the same values as the division (the compiler rounds a
// constant quotient as the processor does).
struct ByteUnits {
  float value[256];
  constexpr ByteUnits() : value{} {
    for (int v = 0; v < 256; ++v) value[v] = static_cast<float>(v) / 255.0f;
  }
};
inline constexpr ByteUnits kByteUnits{};

inline float byteUnit(std::uint8_t v) { return kByteUnits.value[v]; }

// round(v) with halves away from zero, clamped to 0 .. 255; 0 for NaN. Within [0.5, 254.5) the
// truncated integer i is exact and so is the fraction v - i, so the half is decided exactly;
// below that the rounded value is at most 0 (or NaN), above it at least 255.
inline std::uint8_t roundToByte(float v) {
  if (!(v >= 0.5f)) return 0;
  if (v >= 254.5f) return 255;
  const auto whole = static_cast<std::int32_t>(v);
  return static_cast<std::uint8_t>(whole + (v - static_cast<float>(whole) >= 0.5f ? 1 : 0));
}

// The parts of the formula that depend on the source only.
struct SourceTerms {
  float term[3];  // (C / 255) * a per channel
  float a;
  float oneMinusA;

  SourceTerms(Color colour, float alpha)
      : term{byteUnit(colour.r()) * alpha, byteUnit(colour.g()) * alpha,
             byteUnit(colour.b()) * alpha},
        a(alpha),
        oneMinusA(1.0f - alpha) {}
};

// The formula, every operation in the order written above. A division by an outA of exactly 1,
// as over every opaque pixel at every alpha k / 255, would leave its dividend as it is, so it is
// left out.
inline void blendFormula(std::uint8_t* pixel, const SourceTerms& source) {
  const float dA = byteUnit(pixel[3]);
  const float outA = dA * source.oneMinusA + source.a;
  if (outA <= 0.0f) {
    std::memset(pixel, 0, 4);
    return;
  }
  const bool unit = outA == 1.0f;
  for (int i = 0; i < 3; ++i) {
    const float c = byteUnit(pixel[i]);
    const float sum = source.term[i] + (c * dA) * source.oneMinusA;
    pixel[i] = roundToByte((unit ? sum : sum / outA) * 255.0f);
  }
  pixel[3] = roundToByte(outA * 255.0f);
}

// One colour blended at one source alpha over opaque and fully transparent destinations: for
// every destination byte the formula's own result, so a look-up gives what the formula gives.
struct AlphaBlendTable {
  AlphaBlendTable() = default;

  explicit AlphaBlendTable(const SourceTerms& source) {
    for (int c = 0; c < 256; ++c) {
      const auto v = static_cast<std::uint8_t>(c);
      std::uint8_t pixel[4] = {v, v, v, 255};
      blendFormula(pixel, source);
      for (int i = 0; i < 3; ++i) overOpaque[i][c] = pixel[i];
      alphaOverOpaque = pixel[3];  // over an opaque pixel outA depends on the source alpha only
    }
    blendFormula(overClear, source);  // from a clear pixel
  }

  // `colour` at the source alpha byte / 255.
  AlphaBlendTable(Color colour, std::uint8_t alpha)
      : AlphaBlendTable(SourceTerms(colour, byteUnit(alpha))) {}

  // An opaque pixel's bytes after the blend.
  void applyOverOpaque(std::uint8_t* pixel) const {
    pixel[0] = overOpaque[0][pixel[0]];
    pixel[1] = overOpaque[1][pixel[1]];
    pixel[2] = overOpaque[2][pixel[2]];
    pixel[3] = alphaOverOpaque;
  }

  // The pixel's bytes after the blend; its alpha byte must be 0 or 255.
  void apply(std::uint8_t* pixel) const {
    if (pixel[3] == 0) {
      std::memcpy(pixel, overClear, 4);
      return;
    }
    applyOverOpaque(pixel);
  }

  std::uint8_t overOpaque[3][256] = {};  // by destination channel, for red, green and blue
  std::uint8_t alphaOverOpaque = 0;
  std::uint8_t overClear[4] = {};
};

// One colour blended at its own alpha (colour.a() / 255), the alpha of all geometry. Tables for
// opaque and transparent destinations are built on request, once a caller expects enough pixels
// for them to pay off (about 256: each costs one evaluation of the formula per byte value).
class ColourBlender {
 public:
  static constexpr std::uint64_t kTableWorthPixels = 256;

  explicit ColourBlender(Color colour) { reset(colour); }

  // Starts over with another colour (the tables are left unbuilt).
  void reset(Color colour) {
    colour_ = colour;
    source_ = SourceTerms(colour, byteUnit(colour.a()));
    opaque_ = colour.a() == 255;
    tabled_ = false;
    for (RepeatTable& slot : repeats_) slot.times = 0;
    expected_ = 0;
    remembered_ = false;
    const std::uint8_t pixel[4] = {colour.r(), colour.g(), colour.b(), 255};
    for (int k = 0; k < 4; ++k) std::memcpy(solid_ + 4 * k, pixel, 4);
  }

  Color colour() const { return colour_; }
  bool opaque() const { return opaque_; }
  // The pixel an opaque colour leaves, four bytes repeated four times.
  const std::uint8_t* solid() const { return solid_; }
  bool tabled() const { return tabled_; }

  // Counts pixels about to be blended; builds the tables once enough are expected.
  void expect(std::uint64_t pixels) {
    if (opaque_ || tabled_) return;
    expected_ += pixels;
    if (expected_ >= kTableWorthPixels) buildTables();
  }

  void buildTables() {
    if (opaque_ || tabled_) return;
    table_ = AlphaBlendTable(source_);
    tabled_ = true;
  }

  void blend(std::uint8_t* pixel) {
    if (opaque_) {
      std::memcpy(pixel, solid_, 4);
      return;
    }
    if (tabled_) {
      if (pixel[3] == 255 || pixel[3] == 0) {
        table_.apply(pixel);
        return;
      }
    }
    // The result depends on the destination's four bytes only, and neighbouring pixels often
    // hold the same ones (a background), so the last destination and its result are kept.
    std::uint32_t before;
    std::memcpy(&before, pixel, 4);
    if (remembered_ && before == lastBefore_) {
      std::memcpy(pixel, &lastAfter_, 4);
      return;
    }
    blendFormula(pixel, source_);
    lastBefore_ = before;
    std::memcpy(&lastAfter_, pixel, 4);
    remembered_ = true;
  }

  // `count` pixels in a row, each blended once. The flags and the alpha byte are read once: a
  // byte store through `pixel` could otherwise be taken to change them.
  void blendRun(std::uint8_t* pixel, std::int64_t count) {
    if (opaque_ || !tabled_) {
      for (std::int64_t k = 0; k < count; ++k) blend(pixel + 4 * k);
      return;
    }
    const std::uint8_t alpha = table_.alphaOverOpaque;
    for (std::int64_t k = 0; k < count; ++k) {
      std::uint8_t* p = pixel + 4 * k;
      if (p[3] == 255) {
        p[0] = table_.overOpaque[0][p[0]];
        p[1] = table_.overOpaque[1][p[1]];
        p[2] = table_.overOpaque[2][p[2]];
        p[3] = alpha;
      } else {
        blend(p);
      }
    }
  }

  // `count` consecutive blends into one pixel. Once a blend leaves the pixel as it was, every
  // further one would too, so the loop stops there; that happens within a few hundred blends
  // (the alpha byte and then each colour byte move monotonically), which keeps a huge count cheap
  // without changing the result. An opaque colour settles after its first blend.
  void blendTimes(std::uint8_t* pixel, std::uint64_t count) {
    if (count == 0) return;
    if (opaque_ || count == 1) {
      blend(pixel);
      return;
    }
    for (std::uint64_t k = 0; k < count; ++k) {
      std::uint8_t before[4];
      std::memcpy(before, pixel, 4);
      blend(pixel);
      if (std::memcmp(before, pixel, 4) == 0) return;
    }
  }

  // `count` pixels in a row, each blended `times` times, as blendTimes would. Neighbouring pixels
  // often hold the same bytes (a background, or what an earlier line left), so the last
  // destination and its result are kept. With the tables, a blend over an opaque pixel leaves it
  // opaque when the alpha byte it gives is 255 (as it is for every colour), so `times` blends of
  // it are each channel's table applied `times` times over; once a run has shown enough
  // different opaque pixels, a table made for that number gives them.
  void blendRunTimes(std::uint8_t* pixel, std::int64_t count, std::uint64_t times) {
    if (times == 0 || count <= 0) return;
    if (opaque_ || times == 1) {
      blendRun(pixel, count);
      return;
    }
    const bool repeatable = tabled_ && table_.alphaOverOpaque == 255;
    const RepeatTable* repeat = repeatable ? madeRepeat(times) : nullptr;
    int misses = 0;
    bool known = false;
    std::uint32_t lastBefore = 0;
    std::uint32_t lastAfter = 0;
    for (std::int64_t k = 0; k < count; ++k) {
      std::uint8_t* p = pixel + 4 * k;
      std::uint32_t before;
      std::memcpy(&before, p, 4);
      if (known && before == lastBefore) {
        std::memcpy(p, &lastAfter, 4);
        continue;
      }
      if (repeatable && p[3] == 255 && (repeat != nullptr || ++misses > kRepeatWorthPixels)) {
        if (repeat == nullptr) repeat = &repeated(times);
        p[0] = repeat->channel[0][p[0]];
        p[1] = repeat->channel[1][p[1]];
        p[2] = repeat->channel[2][p[2]];
      } else {
        blendTimes(p, times);
      }
      known = true;
      lastBefore = before;
      std::memcpy(&lastAfter, p, 4);
    }
  }

 private:
  // Each channel's table over opaque pixels applied `times` times.
  struct RepeatTable {
    std::uint64_t times = 0;  // 0: not made
    std::uint8_t channel[3][256];
  };

  // Different opaque pixels of one run after which a repeat table is made for it.
  static constexpr int kRepeatWorthPixels = 16;

  const RepeatTable* madeRepeat(std::uint64_t times) const {
    const RepeatTable& slot = repeats_[times % kRepeatSlots];
    return slot.times == times ? &slot : nullptr;
  }

  // The repeat table for `times`, kept in one of a few slots. Each entry follows its byte through
  // the table until it stops changing (a few hundred steps at most, as the bytes move
  // monotonically), so a huge number of blends costs no more than that.
  const RepeatTable& repeated(std::uint64_t times) {
    RepeatTable& slot = repeats_[times % kRepeatSlots];
    if (slot.times == times) return slot;
    for (int i = 0; i < 3; ++i) {
      for (int c = 0; c < 256; ++c) {
        std::uint8_t v = static_cast<std::uint8_t>(c);
        for (std::uint64_t k = 0; k < times; ++k) {
          const std::uint8_t next = table_.overOpaque[i][v];
          if (next == v) break;
          v = next;
        }
        slot.channel[i][c] = v;
      }
    }
    slot.times = times;
    return slot;
  }

  Color colour_;
  SourceTerms source_{Color{}, 0.0f};
  bool opaque_ = false;
  bool tabled_ = false;
  std::uint64_t expected_ = 0;
  std::uint8_t solid_[16] = {};
  bool remembered_ = false;
  std::uint32_t lastBefore_ = 0;
  std::uint32_t lastAfter_ = 0;
  AlphaBlendTable table_;  // filled by buildTables
  static constexpr std::uint64_t kRepeatSlots = 4;
  RepeatTable repeats_[kRepeatSlots];  // made by repeated, from the tables
};

}  // namespace quorvane
