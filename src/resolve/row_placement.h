#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/vector_width.h"
#include "render/geometry.h"
#include "resolve/axis_domains.h"
#include "resolve/column_access.h"
#include "template/axis_spec.h"

// Where the rows of a scatter layer land: every row placed through the two axis domains exactly
// as mapValueToPixel places one value, then moved by its jitter, a block of rows at a time so
// that the loops vectorise. The rule is written once and compiled as two instances: the baseline
// one, which the compiler vectorises with the 128-bit lanes every x86-64 processor has (its scalar
// remainder takes the last rows of a column), and, where the build has them, a 256-bit one. Both
// give the same bits; the caller names the instance by its VectorWidth.

namespace quorvane {

// The pixel positions of the rows, in row order, and the sums of their x and y values in row
// order for the mean point.
struct PlacedRows {
  std::vector<PointF> positions;
  double sumX = 0;
  double sumY = 0;
  bool complete = false;  // false when a column could not be read as it lies
};

// Where the rows of a layer land: the two domains and axes, the plot rectangle and the jitter.
struct RowPlacement {
  const AxisDomain& xDomain;
  const AxisDomain& yDomain;
  const RectF& plot;
  const AxisSpec& xAxis;
  const AxisSpec& yAxis;
  float jitterX;
  float jitterY;
  bool sums;  // whether the mean point needs the sums of the values

  // Places `rows` rows from row `first` on, appending to `placed`, by the instance of `width`,
  // which must run here (vectorWidthRuns): Bits256 selects the 256-bit instance, Scalar and
  // Bits128 the baseline one. False when `test` and a value is not finite: the rows are placed in
  // blocks of NumericColumnReader::kBlockRows, and the blocks before the one that holds the value
  // are appended then, that block and the later ones not.
  bool place(const double* xs, const double* ys, std::size_t rows, std::uint32_t first,
             PlacedRows& placed, bool test, VectorWidth width) const;
};

// The rows placed straight from the two columns, a block at a time, by the instance of `width`.
// Incomplete and empty, without throwing, when a column is not a numeric one of `rowCount` values
// or holds a value that is not finite; the caller then finds out which fault to report. Columns
// that `facts` knows to be finite are not tested again.
PlacedRows placeColumns(const DataView& xColumn, const DataView& yColumn, const std::string& xPath,
                        const std::string& yPath, std::uint32_t rowCount,
                        const RowPlacement& placement, const ColumnFacts& facts,
                        VectorWidth width);

}  // namespace quorvane
