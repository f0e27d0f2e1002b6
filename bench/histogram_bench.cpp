// Cost of histogram binning on large columns, statistics included. Measures only; it asserts
// nothing.
//
//   cmake --build build --target histogram_bench && build/histogram_bench
//
// Each case is run five times on the same column and the fastest run is printed, with its cost per
// value. The columns are uniform over [0, 1000), skewed towards 0 (so that the middle values crowd
// into the first bins), and integers 0..99 (many equal values). The last column of figures is the
// plain case once more with the column's range already in the request's record of column facts,
// as when another stage of the request has read the column first.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "column_views.h"
#include "resolve/column_access.h"
#include "resolve/histogram_bins.h"

namespace {

using quorvane::BoundDataset;
using quorvane::DataCategory;
using quorvane::DataView;
using quorvane::HistogramBinding;
using quorvane::HistogramBins;
using quorvane::HistogramLayerSpec;
using quorvane::HistogramValueMode;
using quorvane::testing::columnView;

using quorvane::bench::bestOf;
using quorvane::bench::makeValues;

// Adds what the histogram computed, so that no part of it can be left out.
double digest(const HistogramBins& bins) { return bins.maxBinValue + bins.mean + bins.median; }

}  // namespace

int main() {
  for (const std::size_t count : {std::size_t{1000000}, std::size_t{10000000}}) {
    const std::vector<double> uniform = makeValues(count, 0x9e3779b97f4a7c15ull);
    std::vector<double> skewed(uniform);
    for (double& v : skewed) {
      const double u = v / 1000.0;
      v = u * u * u * u * u * u * 1000.0;
    }
    std::vector<double> integers(uniform);
    for (double& v : integers) v = static_cast<double>(static_cast<int>(v) % 100);
    // A colour column of integer categories 0, 1, 2 over the same rows.
    std::vector<std::int32_t> groups(count);
    for (std::size_t i = 0; i < count; ++i) groups[i] = static_cast<std::int32_t>(i % 3);
    const DataView colors = columnView(groups, DataCategory::Number);

    struct Column {
      const char* name;
      const std::vector<double>* values;
    };
    for (const Column& column : {Column{"uniform", &uniform}, Column{"skewed", &skewed},
                                 Column{"integers", &integers}}) {
      const DataView data = columnView(*column.values, DataCategory::Number);
      const BoundDataset dataset{static_cast<std::uint32_t>(count), {data, colors}};
      for (const HistogramValueMode mode :
           {HistogramValueMode::Count, HistogramValueMode::Density}) {
        HistogramLayerSpec layer;
        layer.config.binCount = 50;
        layer.config.valueMode = mode;
        double checksum = 0;
        // A record of column facts of its own for each run, so that every run reads the range.
        const double plain = bestOf(5, [&] {
          quorvane::ColumnFacts fresh;
          checksum += digest(quorvane::precomputeHistogram(layer, HistogramBinding{}, dataset,
                                                           "panels[0].layers[0]", fresh));
        });
        layer.mapping.colorMapping.categories = {"0", "1", "2"};
        layer.mapping.colorMapping.values = {"#ff0000", "#00ff00", "#0000ff"};
        HistogramBinding colored;
        colored.color = 1;
        const double grouped = bestOf(5, [&] {
          quorvane::ColumnFacts fresh;
          checksum += digest(quorvane::precomputeHistogram(layer, colored, dataset,
                                                           "panels[0].layers[0]", fresh));
        });
        quorvane::ColumnFacts facts;
        quorvane::precomputeHistogram(layer, HistogramBinding{}, dataset, "panels[0].layers[0]",
                                      facts);
        const double known = bestOf(5, [&] {
          checksum += digest(quorvane::precomputeHistogram(layer, HistogramBinding{}, dataset,
                                                           "panels[0].layers[0]", facts));
        });
        const double n = static_cast<double>(count);
        std::printf("%9zu %-8s values, mode %d: %7.1f ms plain (%4.2f ns a value), %7.1f ms with "
                    "3 colour groups, %7.1f ms with the range known (%4.2f ns) (%.17g)\n",
                    count, column.name, static_cast<int>(mode), plain * 1e3, plain / n * 1e9,
                    grouped * 1e3, known * 1e3, known / n * 1e9, checksum);
      }
    }
  }
  return 0;
}
