/*
 * A single process-wide Mersenne Twister, seeded from the clock, feeds every draw made here.
 * Reseeding it makes the following draws repeatable.
 */
#include "fieldtune/core/library_random.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <stdexcept>

namespace zqcal {

std::mt19937& LibraryRandomGenerator() {
  static std::mt19937 engine(static_cast<uint32_t>(std::time(nullptr)));
  return engine;
}

namespace {
// Seed at load time, not at the first draw.
[[maybe_unused]] const bool kSeededAtLoad = (LibraryRandomGenerator(), true);
}  // namespace

void SeedLibraryRandomGenerator(uint32_t seed) { LibraryRandomGenerator().seed(seed); }

uint32_t NextRandom() { return LibraryRandomGenerator()(); }

void SampleDistinctIndices(int k, int n, std::vector<int>& indices) {
  // With k > n the redraw below could never finish.
  if (k < 0 || k > n) throw std::invalid_argument("SampleDistinctIndices needs 0 <= k <= n");
  indices.resize(static_cast<size_t>(k));
  const float span = static_cast<float>(n - 1);
  for (int i = 0; i < k; ++i) {
    for (;;) {
      const float u = static_cast<float>(NextRandom() & 0xFFFFu) / 65535.0f;
      // Rounds to the nearest index, so u = 1 gives n - 1 and never n. For n = 5, u = 0.3 gives
      // floor(1.2 + 0.5) = 1.
      const int c = static_cast<int>(std::floor(u * span + 0.5f));
      // Only the first i entries are compared; the rest may be left over from the caller's vector.
      if (std::find(indices.begin(), indices.begin() + i, c) == indices.begin() + i) {
        indices[i] = c;
        break;
      }
    }
  }
}

}  // namespace zqcal
