// Cost of resolving one scatter layer on large columns. Measures only; it asserts nothing.
//
//   cmake --build build --target scatter_bench && build/scatter_bench
//
// Each case is run five times on the same columns and the fastest run is printed, in milliseconds
// and in nanoseconds per row.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "column_views.h"
#include "resolve/scatter.h"

namespace {

using namespace quorvane;

using quorvane::bench::bestOf;
using quorvane::bench::makeValues;

DataView numberView(const std::vector<double>& values) {
  return testing::columnView(values, DataCategory::Number);
}

}  // namespace

int main() {
  for (const std::size_t count : {std::size_t{1000000}, std::size_t{10000000}}) {
    const std::vector<double> xs = makeValues(count, 1);
    const std::vector<double> ys = makeValues(count, 2);
    // Three categories in a scattered order, as numbers and as strings.
    std::vector<double> groups(count);
    std::vector<std::string> names(count);
    std::uint64_t state = 3;
    for (std::size_t i = 0; i < count; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      groups[i] = static_cast<double>((state >> 33) % 3);
      names[i] = groups[i] == 0 ? "low" : groups[i] == 1 ? "mid" : "high";
    }
    const std::vector<BoundDataset> datasets{BoundDataset{
        static_cast<std::uint32_t>(count),
        {numberView(xs), numberView(ys), numberView(groups),
         testing::columnView(names, DataCategory::String)}}};

    struct Case {
      const char* name;
      std::uint32_t colorColumn;
      bool contiguousColor;
      bool contiguousSize;
      bool jitterAndMean = true;  // a jitter along x and the mean point
    };
    const Case cases[] = {
        {"plain, no jitter or mean point", 0, false, false, false},
        {"plain", 0, false, false},
        {"colour bins (numbers)", 2, false, false},
        {"colour bins (strings)", 3, false, false},
        {"colour bins + contiguous size", 2, false, true},
        {"contiguous colour", 0, true, false},
        {"contiguous size", 0, false, true},
        {"contiguous colour + size", 0, true, true},
    };
    for (const Case& c : cases) {
      LayerSpec layer;
      ScatterBinding binding;
      binding.x = 0;
      binding.y = 1;
      if (c.colorColumn != 0 || c.contiguousColor) {
        binding.color = c.contiguousColor ? 0 : c.colorColumn;
      }
      if (c.contiguousSize) binding.size = 1;
      ColorMappingSpec& color = layer.scatter.mapping.colorMapping;
      if (c.contiguousColor) {
        color.type = "contiguous";
      } else if (c.colorColumn == 2) {
        color.categories = {"0", "1", "2"};
      } else {
        color.categories = {"low", "mid", "high"};
      }
      color.values = {"#ff0000", "#00ff00", "#0000ff"};
      layer.scatter.config.jitterX = c.jitterAndMean ? 4.0f : 0.0f;
      layer.scatter.stats.showMeanPoint = c.jitterAndMean;
      BoundLayer bound;
      bound.binding = binding;
      const AxisSpec axis;
      // No facts, as where no earlier stage has read the columns: placing the rows tests them.
      const ColumnFacts facts;
      std::size_t checksum = 0;
      const double seconds = bestOf(5, [&] {
        const LayerOutput output =
            resolveScatterLayer(layer, 0, 0, bound, binding, datasets, AxisDomain{0, 1000},
                                AxisDomain{0, 1000}, RectF{0, 0, 800, 600}, axis, axis, facts);
        checksum += std::get<0>(output.output).size();
      });
      std::printf("%9zu rows, %-32s %8.1f ms %7.2f ns/row (%zu)\n", count, c.name, seconds * 1e3,
                  seconds * 1e9 / static_cast<double>(count), checksum);
    }
  }
  return 0;
}
