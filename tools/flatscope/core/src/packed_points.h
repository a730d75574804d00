#pragma once
// Four packed float3 points as three SSE vectors (x0..x3, y0..y3, z0..z3),
// for the per-point loops of the analysis. Without SSE2 the callers run
// their scalar loops over every point.
#include "kvutils/number.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define FLATSCOPE_PACKED_POINTS 1

namespace kv2::flatscope {

static_assert(sizeof(kvutils::number::float3) == 3 * sizeof(float), "float3 is three packed floats");

inline void load_points4(const kvutils::number::float3* p, __m128& x, __m128& y, __m128& z) {
  const float* f = &p->x;
  const __m128 a = _mm_loadu_ps(f);      // x0 y0 z0 x1
  const __m128 b = _mm_loadu_ps(f + 4);  // y1 z1 x2 y2
  const __m128 c = _mm_loadu_ps(f + 8);  // z2 x3 y3 z3
  const __m128 x23 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 0, 3, 2));  // x2 y2 z2 x3
  x = _mm_shuffle_ps(a, x23, _MM_SHUFFLE(3, 0, 3, 0));
  const __m128 y01 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1));  // y0 y0 y1 y1
  const __m128 y23 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3));  // y2 y2 y3 y3
  y = _mm_shuffle_ps(y01, y23, _MM_SHUFFLE(2, 0, 2, 0));
  const __m128 z01 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2));  // z0 z0 z1 z1
  const __m128 z23 = _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 0, 0));  // z2 z2 z3 z3
  z = _mm_shuffle_ps(z01, z23, _MM_SHUFFLE(2, 0, 2, 0));
}

}  // namespace kv2::flatscope
#endif
