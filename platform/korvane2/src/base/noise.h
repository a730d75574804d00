#pragma once
// Counter-based random numbers: a value depends only on its inputs, so the
// same seed gives the same images whatever the threads' timing.
#include <cstddef>
#include <cstdint>

namespace kv2sim {

inline uint64_t mix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

inline uint64_t hash_of(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    return mix64(a ^ mix64(b ^ mix64(c ^ mix64(d))));
}

// Uniform in [0, 1) from the top 53 bits.
inline double unit(uint64_t h) { return static_cast<double>(h >> 11) * (1.0 / 9007199254740992.0); }

// Standard normal deviate from the top 16 bits (a table of 65536 quantiles).
float gaussian(uint64_t h);

// Uniform in [0, 1) from the low 24 bits, independent of gaussian().
inline float low_unit(uint64_t h) { return static_cast<float>(h & 0xFFFFFF) * (1.0f / 16777216.0f); }

// Fixed tables of noise, made once: a row of an image takes its noise from a
// window of kNoiseRowLimit entries that starts at noise_offset() of the row's
// key, so a frame costs one hash per row and its noise still depends only on
// the key.
constexpr size_t kNoiseTableSize = size_t(1) << 20;
constexpr size_t kNoiseRowLimit = 4096;
inline size_t noise_offset(uint64_t row_key) { return static_cast<size_t>(row_key & (kNoiseTableSize - 1)); }
// Standard normal deviates (kNoiseTableSize + kNoiseRowLimit of them).
const float* gaussian_table();
// Uniform 24-bit values, independent of the deviates.
const uint32_t* uniform24_table();

}  // namespace kv2sim
