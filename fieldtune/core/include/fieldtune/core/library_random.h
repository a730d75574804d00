// The calibration library's one random engine: a standard 32-bit MT19937,
// seeded when the library loads with the calendar time in seconds. Every
// random-sampling routine of every calibrator draws from it, without a lock
// (the library is used from one thread).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace zqcal {

std::mt19937& LibraryRandomGenerator();

// Restarts the engine from `seed` (standard MT19937 initialisation), so a
// run can be reproduced.
void SeedLibraryRandomGenerator(uint32_t seed);

// The engine's next output.
uint32_t NextRandom();

// k distinct indices in [0, n - 1], each drawn as
// round(low16(NextRandom()) / 65535 * (n - 1)) and redrawn on a repeat.
// Requires 0 <= k <= n; otherwise std::invalid_argument.
void SampleDistinctIndices(int k, int n, std::vector<int>& indices);

}  // namespace zqcal
