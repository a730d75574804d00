// Per-frame times of a benchmark against the camera's frame interval.
#pragma once

#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

namespace fieldtune_bench {

constexpr double kFrameIntervalMs = 1000.0 / 30.0;

// Counters median_ms, p99_ms and frame_ms (the 33.3 ms interval).
inline void ReportFrameTimes(benchmark::State& state, std::vector<double>& ms) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return;
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, static_cast<size_t>(0.99 * ms.size()))];
  state.counters["frame_ms"] = kFrameIntervalMs;
}

}  // namespace fieldtune_bench
