// Cost of histogram binning on large columns. Measures only; it asserts nothing.
//
//   cmake --build build --target histogram_bench && build/histogram_bench
//
// Each case is run five times on the same column and the fastest run is printed.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "resolve/histogram_bins.h"

namespace {

using quorvane::BoundDataset;
using quorvane::DataCategory;
using quorvane::DataView;
using quorvane::HistogramBinding;
using quorvane::HistogramLayerSpec;
using quorvane::HistogramValueMode;

using quorvane::bench::bestOf;
using quorvane::bench::makeValues;

}  // namespace

int main() {
  for (const std::size_t count : {std::size_t{1000000}, std::size_t{10000000}}) {
    const std::vector<double> values = makeValues(count, 0x9e3779b97f4a7c15ull);
    // A colour column of integer categories 0, 1, 2 over the same rows.
    std::vector<std::int32_t> groups(count);
    for (std::size_t i = 0; i < count; ++i) groups[i] = static_cast<std::int32_t>(i % 3);
    const DataView data{values.data(), count, sizeof(double), &typeid(double),
                        DataCategory::Number};
    const DataView colors{groups.data(), count, sizeof(std::int32_t), &typeid(std::int32_t),
                          DataCategory::Number};
    const BoundDataset dataset{static_cast<std::uint32_t>(count), {data, colors}};

    for (const HistogramValueMode mode : {HistogramValueMode::Count, HistogramValueMode::Density}) {
      HistogramLayerSpec layer;
      layer.config.binCount = 50;
      layer.config.valueMode = mode;
      double checksum = 0;
      const double plain = bestOf(5, [&] {
        checksum += quorvane::precomputeHistogram(layer, HistogramBinding{}, dataset,
                                                  "panels[0].layers[0]")
                        .maxBinValue;
      });
      layer.mapping.colorMapping.categories = {"0", "1", "2"};
      layer.mapping.colorMapping.values = {"#ff0000", "#00ff00", "#0000ff"};
      HistogramBinding colored;
      colored.color = 1;
      const double grouped = bestOf(5, [&] {
        checksum += quorvane::precomputeHistogram(layer, colored, dataset, "panels[0].layers[0]")
                        .maxBinValue;
      });
      std::printf("%9zu values, mode %d: %8.1f ms plain, %8.1f ms with 3 colour groups (%g)\n",
                  count, static_cast<int>(mode), plain * 1e3, grouped * 1e3, checksum);
    }
  }
  return 0;
}
