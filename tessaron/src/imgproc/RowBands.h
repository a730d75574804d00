#pragma once
// The image-processing library's worker pool: the rows of one image split
// into bands that the pool's workers and the calling thread compute at once.
// One pool per process, started on first use, with a worker for each
// hardware thread the process may run on but one (the caller is the last),
// at most kMaxWorkers. Kernels whose rows are independent give the same
// bytes however the rows are split.
#include <cstdint>
#include <functional>

namespace tsx::bands {

inline constexpr uint32_t kMaxWorkers = 31;

// A band's rows [first, last).
using BandFunction = std::function<void(uint32_t first, uint32_t last)>;

// Calls f over consecutive bands that together cover rows [first, last),
// each row once. With `threads` false, or work too small to share, or while
// the pool serves another caller (or the caller is one of its workers), f
// runs once on the calling thread with the whole range. `pixelsPerRow`
// sizes the bands: each holds at least kMinBandPixels pixels.
void ForRows(uint32_t first, uint32_t last, uint32_t pixelsPerRow, bool threads, const BandFunction& f);

inline constexpr uint64_t kMinBandPixels = 16384;

// Workers of the pool (0 on a single hardware thread); starts the pool.
uint32_t Workers();

}  // namespace tsx::bands
