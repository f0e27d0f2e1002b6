#include "resolve/row_placement.h"

#include <algorithm>
#include <new>

#include "common/page_advice.h"
#include "resolve/jitter.h"

namespace quorvane {
namespace {

// mapValueToPixel along one axis with its choices made once for the layer: the same operations
// in the same order, over a block of values at a time so that the loop vectorises.
struct AxisPlacement {
  double lo = 0;
  double span = 1;
  bool flat = false;  // the domain's ends are equal: every value lies at the middle
  bool flip = false;  // the fraction runs from the far edge (x inverted, or y not inverted)
  double size = 0;
  float origin = 0;

  AxisPlacement(const AxisDomain& domain, const AxisSpec& axis, bool isX, const RectF& plot)
      : lo(domain.lo),
        span(domain.hi - domain.lo),
        flat(domain.hi - domain.lo == 0),
        flip(isX ? axis.invert : !axis.invert),
        size(static_cast<double>(isX ? plot.width : plot.height)),
        origin(isX ? plot.x : plot.y) {}

  // Always inlined, so that each instance of the placement compiles it for its own lanes.
  [[gnu::always_inline]] inline void map(const double* values, std::size_t rows,
                                         float* out) const {
    if (flat) {
      const double fraction = flip ? 1 - 0.5 : 0.5;
      const float pixel = origin + static_cast<float>(fraction * size);
      std::fill(out, out + rows, pixel);
    } else if (flip) {
      for (std::size_t j = 0; j < rows; ++j) {
        out[j] = origin + static_cast<float>((1 - (values[j] - lo) / span) * size);
      }
    } else {
      for (std::size_t j = 0; j < rows; ++j) {
        out[j] = origin + static_cast<float>(((values[j] - lo) / span) * size);
      }
    }
  }
};

// Adds the jitter of rows first .. first + rows - 1 to their pixels. An amount of 0 gives offsets
// of exactly 0, which are still added, as a jittered row adds its offset (-0 becomes +0). Always
// inlined, as AxisPlacement::map.
[[gnu::always_inline]] inline void addJitter(float* pixels, std::size_t rows, std::uint32_t first,
                                             std::uint32_t seed, float amount) {
  if (amount == 0.0f) {
    for (std::size_t j = 0; j < rows; ++j) pixels[j] = pixels[j] + 0.0f;
    return;
  }
  for (std::size_t j = 0; j < rows; ++j) {
    pixels[j] = pixels[j] + jitterOffsetOf(first + static_cast<std::uint32_t>(j), seed, amount);
  }
}

// The placement rule, written once: each instance below is this body compiled for its lanes.
[[gnu::always_inline]] inline bool placeRows(const RowPlacement& placement, const double* xs,
                                             const double* ys, std::size_t rows,
                                             std::uint32_t first, PlacedRows& placed, bool test) {
  const AxisPlacement alongX(placement.xDomain, placement.xAxis, true, placement.plot);
  const AxisPlacement alongY(placement.yDomain, placement.yAxis, false, placement.plot);
  constexpr std::size_t kBlock = NumericColumnReader::kBlockRows;
  // Plain arrays without initialisation: every entry used is written first.
  float px[kBlock];
  float py[kBlock];
  alignas(PointF) unsigned char storage[kBlock * sizeof(PointF)];
  PointF* points = reinterpret_cast<PointF*>(storage);
  for (std::size_t done = 0; done < rows; done += kBlock) {
    const std::size_t n = std::min(kBlock, rows - done);
    const double* x = xs + done;
    const double* y = ys + done;
    if (test) {
      FinitenessTest finite;
      for (std::size_t j = 0; j < n; ++j) {
        finite.add(x[j]);
        finite.add(y[j]);
      }
      if (!finite.passed()) return false;
    }
    const std::uint32_t row = first + static_cast<std::uint32_t>(done);
    alongX.map(x, n, px);
    alongY.map(y, n, py);
    addJitter(px, n, row, kJitterSeedX, placement.jitterX);
    addJitter(py, n, row, kJitterSeedY, placement.jitterY);
    for (std::size_t j = 0; j < n; ++j) new (points + j) PointF{px[j], py[j]};
    placed.positions.insert(placed.positions.end(), points, points + n);
    if (placement.sums) {
      // In row order, one addition after the other.
      double sumX = placed.sumX;
      double sumY = placed.sumY;
      for (std::size_t j = 0; j < n; ++j) {
        sumX += x[j];
        sumY += y[j];
      }
      placed.sumX = sumX;
      placed.sumY = sumY;
    }
  }
  return true;
}

#if defined(QUORVANE_VECTORS_256)
// The 256-bit instance. Every lane does what the plain loop does (no contraction into fused
// multiply-adds, which the 256-bit target does not enable), so the positions and sums are the
// same bits as the baseline's.
QUORVANE_TARGET_256 bool placeRows256(const RowPlacement& placement, const double* xs,
                                      const double* ys, std::size_t rows, std::uint32_t first,
                                      PlacedRows& placed, bool test) {
  return placeRows(placement, xs, ys, rows, first, placed, test);
}
#endif

}  // namespace

bool RowPlacement::place(const double* xs, const double* ys, std::size_t rows,
                         std::uint32_t first, PlacedRows& placed, bool test,
                         VectorWidth width) const {
#if defined(QUORVANE_VECTORS_256)
  if (width == VectorWidth::Bits256) return placeRows256(*this, xs, ys, rows, first, placed, test);
#else
  (void)width;
#endif
  // The baseline instance: the target's own instructions, 128-bit lanes on x86-64.
  return placeRows(*this, xs, ys, rows, first, placed, test);
}

PlacedRows placeColumns(const DataView& xColumn, const DataView& yColumn, const std::string& xPath,
                        const std::string& yPath, std::uint32_t rowCount,
                        const RowPlacement& placement, const ColumnFacts& facts,
                        VectorWidth width) {
  PlacedRows placed;
  if (!NumericColumnReader::readable(xColumn) || !NumericColumnReader::readable(yColumn) ||
      xColumn.count != rowCount || yColumn.count != rowCount) {
    return placed;
  }
  NumericColumnReader xs(xColumn, xPath);
  NumericColumnReader ys(yColumn, yPath);
  // Unless the axis domains have read both columns already, the placing pass is the first over
  // them, so it tests them as it goes.
  const bool test = !facts.knownFinite(xColumn) || !facts.knownFinite(yColumn);
  placed.positions.reserve(rowCount);
  // A fresh buffer, written once in row order.
  adviseLargePages(placed.positions.data(), placed.positions.capacity() * sizeof(PointF));
  for (std::uint32_t first = 0; first < rowCount;) {
    const std::size_t rows =
        std::min<std::size_t>(NumericColumnReader::kBlockRows, rowCount - first);
    const double* x = xs.block(first, rows);
    const double* y = ys.block(first, rows);
    if (!placement.place(x, y, rows, first, placed, test, width)) return PlacedRows{};
    first += static_cast<std::uint32_t>(rows);
  }
  placed.complete = true;
  return placed;
}

}  // namespace quorvane
