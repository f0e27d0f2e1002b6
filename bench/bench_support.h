#pragma once

// Helpers shared by the C++ benchmarks: reproducible columns and best-of-N timing.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace quorvane::bench {

// Deterministic values in [0, 1000) from a linear congruential generator seeded with `state`: the
// same column on every run.
inline std::vector<double> makeValues(std::size_t count, std::uint64_t state) {
  std::vector<double> values(count);
  for (double& v : values) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    v = static_cast<double>(state >> 11) * (1000.0 / 9007199254740992.0);
  }
  return values;
}

// The fastest of `rounds` runs of `run`, in seconds.
template <typename F>
double bestOf(int rounds, F&& run) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count());
  }
  return best;
}

}  // namespace quorvane::bench
