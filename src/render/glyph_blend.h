#pragma once

// Blending glyph coverage in a text colour. Coverage k in a colour of alpha A gives the source
// alpha byte lroundf(k / 255 * A), limited to 255, and the source alpha that byte over 255: at
// most 256 alphas per colour. Blended over an opaque pixel, a channel's result depends on that
// alpha, the colour's channel and the pixel's channel only, and the alpha byte on the alpha
// only; over a fully transparent pixel the whole result depends on the alpha only. So one table
// of 256 entries per channel and one pixel value per (colour, alpha), each filled by the blend
// formula of render/pixel_blend.h itself, give every such blend exactly. Pixels of any other
// alpha go through the formula.
//
// The tables of an image's text colours are kept for the whole image, since a chart draws many
// labels in few colours. They are built only where they pay off: a colour gets its tables once
// it has blended a few hundred pixels that a table could give, and an alpha of it its own table
// once that alpha has been blended as often as building the table costs.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "common/vector_width.h"
#include "render/geometry.h"
#include "render/pixel_blend.h"

namespace quorvane {

// The source alpha byte of coverage k in a colour of alpha colourAlpha: lroundf(k / 255 *
// colourAlpha) limited to 255; 0 where the coverage draws nothing.
std::uint8_t coverageAlphaByte(std::uint8_t k, std::uint8_t colourAlpha);

// The tables of one text colour, by coverage value, each built on request or once its alpha has
// been blended often enough.
class ColourBlendTables {
 public:
  // Blends of one alpha that pay for building its table: the table costs one evaluation of the
  // formula per byte value.
  static constexpr std::uint32_t kTableWorthBlends = 256;

  explicit ColourBlendTables(Color colour);

  Color colour() const { return colour_; }
  std::uint8_t alphaOf(std::uint8_t k) const { return alphaOf_[k]; }

  // The table of coverage k, or null while there is none (always for coverage that draws nothing).
  const AlphaBlendTable* find(std::uint8_t k) const {
    const std::uint16_t slot = slotOf_[k];
    return slot == 0 ? nullptr : &tables_[slot - 1];
  }

  // Counts one blend of coverage k over an opaque or fully transparent pixel and returns its
  // table once there is one, building it when the count reaches kTableWorthBlends.
  const AlphaBlendTable* use(std::uint8_t k);

  // The table of coverage k, built now if need be; null for coverage that draws nothing.
  const AlphaBlendTable* build(std::uint8_t k);

  std::size_t tableCount() const { return tables_.size(); }

  // Whether the colour is opaque and blending it at any alpha over its own opaque pixel leaves
  // that pixel as it is: where many labels overlap, most blends land on such pixels.
  bool keepsItsPixel() const { return keepsItsPixel_; }

 private:
  Color colour_;
  bool keepsItsPixel_ = false;
  std::array<std::uint8_t, 256> alphaOf_{};   // by coverage
  std::array<std::uint16_t, 256> slotOf_{};   // by coverage: 1 + index in tables_, 0 for none
  std::array<std::uint32_t, 256> uses_{};     // by alpha
  std::vector<AlphaBlendTable> tables_;
};

// The text colours of one image and their tables. A colour is counted from its first blend and
// gets its tables (about 2 KB before any alpha is built) once it has blended
// kTablesWorthBlends pixels that a table could give, so an image of many colours that each
// draw little allocates nothing per colour but a counter.
class TextBlendCache {
 public:
  static constexpr std::uint64_t kTablesWorthBlends = 256;

  struct Entry {
    std::uint64_t blends = 0;  // counted until the tables exist
    std::unique_ptr<ColourBlendTables> tables;
  };

  // The entry of `colour`, made on first use; it stays at its address until clear().
  Entry& entry(Color colour) { return entries_[colour.rgba]; }

  std::size_t size() const { return entries_.size(); }
  void clear() noexcept { entries_.clear(); }

 private:
  std::unordered_map<std::uint32_t, Entry> entries_;
};

// The blends of one text command: coverage values in one colour. Over opaque and fully
// transparent pixels the colour's tables give the results once they exist; everything else goes
// through the formula, and for each coverage value the last pixel it was blended onto is kept
// with its result, since text blends the same coverage onto the same pixel values again and
// again (a translucent background, pixels that overlapping labels left).
class CoverageBlender {
 public:
  CoverageBlender(Color colour, TextBlendCache& cache);

  // Whether coverage k draws anything.
  bool draws(std::uint8_t k) const { return alphaOf(k) != 0; }

  // Blends coverage k into the pixel; coverage that draws nothing leaves it alone.
  void blend(std::uint8_t* pixel, std::uint8_t k) {
    const std::uint8_t d = pixel[3];
    if ((d == 255 || d == 0) && tables_ != nullptr) {
      if (const AlphaBlendTable* table = tables_->find(k)) {
        table->apply(pixel);
        return;
      }
    }
    blendOther(pixel, k);
  }

  // Coverage line[0 .. count - 1] into count consecutive pixels. Pixels without coverage, and
  // pixels that already hold a colour that keeps its pixel, are passed over a few at a time.
  void blendRun(std::uint8_t* pixel, const std::uint8_t* line, std::int64_t count);

  // blendRun for `rows` rows of `count` pixels: row r starts at pixel + r * pixelStride and
  // takes its coverage from line + r * lineStride (strides in bytes). Runs the instance of
  // renderVectorWidth() (render/render_vector_width.h), found when the blender is made.
  void blendRows(std::uint8_t* pixel, std::size_t pixelStride, const std::uint8_t* line,
                 std::size_t lineStride, std::int64_t count, std::int64_t rows);

  // The same through the instance of `width`, whatever the module would choose: the pixels that
  // are passed over found four at a time (Bits128, or above, where the build has that instance)
  // or one at a time (Scalar, and the last pixels of a row in every instance).
  void blendRows(std::uint8_t* pixel, std::size_t pixelStride, const std::uint8_t* line,
                 std::size_t lineStride, std::int64_t count, std::int64_t rows, VectorWidth width);

 private:
  template <typename Group>
  void blendRowsOf(std::uint8_t* pixel, std::size_t pixelStride, const std::uint8_t* line,
                   std::size_t lineStride, std::int64_t count, std::int64_t rows);
  std::uint8_t alphaOf(std::uint8_t k) const;
  void blendOther(std::uint8_t* pixel, std::uint8_t k);

  Color colour_;
  TextBlendCache::Entry* entry_;
  ColourBlendTables* tables_;
  VectorWidth width_;  // of the instance that blendRows runs, chosen once per blender
  std::uint64_t known_[4] = {};  // which coverage values have a remembered blend
  std::array<std::uint32_t, 256> before_;
  std::array<std::uint32_t, 256> after_;
};

}  // namespace quorvane
