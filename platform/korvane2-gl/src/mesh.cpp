#include "mesh.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kv2gl {

static_assert(sizeof(kv2_vertex) == 3 * sizeof(float), "vertices are packed xyz");

size_t build_point_list(const kv2_vertex* v, int count, std::vector<uint32_t>* out) {
    if (out->size() < static_cast<size_t>(count)) out->resize(count);
    uint32_t* o = out->data();
    for (int i = 0; i < count; ++i) {
        *o = static_cast<uint32_t>(i);
        o += v[i].xyz[2] != 0.f;
    }
    return static_cast<size_t>(o - out->data());
}

namespace {

// Depths a and b (a the left or upper one) are joined.
inline bool near(float a, float b) { return (a != 0.f) & (b != 0.f) & (std::fabs(a - b) < 0.05f * std::fabs(a)); }

#if defined(__SSE2__)
inline __m128 near4(__m128 a, __m128 b) {
    const __m128 zero = _mm_setzero_ps(), magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 gap = _mm_and_ps(_mm_sub_ps(a, b), magnitude);
    const __m128 limit = _mm_mul_ps(_mm_set1_ps(0.05f), _mm_and_ps(a, magnitude));
    return _mm_and_ps(_mm_and_ps(_mm_cmpneq_ps(a, zero), _mm_cmpneq_ps(b, zero)), _mm_cmplt_ps(gap, limit));
}
#endif

}  // namespace

// A cell is kept when its four edges join. Each edge is tested once: a row's
// right-hand edges serve the cells above and below it, its downward edges the
// cells left and right of them. Every cell writes its six indexes and the
// output moves on only past kept cells (no branch on noisy depth), so the
// list has room for one cell more than the most there can be.
size_t mesh_builder::build(const kv2_vertex* v, int width, int height, std::vector<uint32_t>* out) {
    if (width < 2 || height < 2) return 0;
    const size_t most = static_cast<size_t>(width - 1) * (height - 1) * 6 + 6;
    if (out->size() < most) out->resize(most);
    // The rows' depths side by side and their edges as masks (all ones: joined), four at a time.
    top_.resize(width);
    bottom_.resize(width);
    top_right_.resize(width);
    bottom_right_.resize(width);
    down_.resize(width);
    const auto depths = [&](const kv2_vertex* row, float* z) {
        for (int x = 0; x < width; ++x) z[x] = row[x].xyz[2];
    };
    const auto mask = [](bool joined) { return joined ? int32_t{-1} : int32_t{0}; };
    const auto right_edges = [&](const float* z, int32_t* edges) {
        int x = 0;
#if defined(__SSE2__)
        for (; x + 5 <= width; x += 4)
            _mm_storeu_ps(reinterpret_cast<float*>(edges + x), near4(_mm_loadu_ps(z + x), _mm_loadu_ps(z + x + 1)));
#endif
        for (; x + 1 < width; ++x) edges[x] = mask(near(z[x], z[x + 1]));
    };
    depths(v, top_.data());
    right_edges(top_.data(), top_right_.data());
    uint32_t* o = out->data();
    const uint32_t w = static_cast<uint32_t>(width);
    for (int y = 0; y + 1 < height; ++y) {
        depths(v + static_cast<size_t>(y + 1) * width, bottom_.data());
        const float *t = top_.data(), *b = bottom_.data();
        right_edges(b, bottom_right_.data());
        int32_t* down = down_.data();
        int x = 0;
#if defined(__SSE2__)
        for (; x + 4 <= width; x += 4)
            _mm_storeu_ps(reinterpret_cast<float*>(down + x), near4(_mm_loadu_ps(t + x), _mm_loadu_ps(b + x)));
#endif
        for (; x < width; ++x) down[x] = mask(near(t[x], b[x]));
        const int32_t *top = top_right_.data(), *bottom = bottom_right_.data();
        uint32_t a = static_cast<uint32_t>(y) * w;
        x = 0;
#if defined(__SSE2__)
        __m128i first = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(a)),
                                      _mm_setr_epi32(0, static_cast<int>(w), 1, 1));  // a c b b
        __m128i second = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(a)),
                                       _mm_setr_epi32(static_cast<int>(w), static_cast<int>(w) + 1, 0, 0));  // c d
        const __m128i step = _mm_set1_epi32(1);
        const auto load = [](const int32_t* m) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(m)); };
        for (; x + 5 <= width; x += 4) {
            const int kept = _mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(
                _mm_and_si128(load(top + x), load(bottom + x)), _mm_and_si128(load(down + x), load(down + x + 1)))));
            for (int k = 0; k < 4; ++k) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), first);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 4), second);
                o += 6 * ((kept >> k) & 1);
                first = _mm_add_epi32(first, step);
                second = _mm_add_epi32(second, step);
            }
        }
        a += static_cast<uint32_t>(x);
#endif
        for (; x + 1 < width; ++x, ++a) {
            o[0] = a, o[1] = a + w, o[2] = a + 1, o[3] = a + 1, o[4] = a + w, o[5] = a + w + 1;
            o += 6 * (top[x] & bottom[x] & down[x] & down[x + 1] & 1);
        }
        top_.swap(bottom_);
        top_right_.swap(bottom_right_);
    }
    return static_cast<size_t>(o - out->data());
}

namespace {

void normal_at(const float* p, const float* r, const float* d, float* n) {
    const float a0 = r[0] - p[0], a1 = r[1] - p[1], a2 = r[2] - p[2];
    const float b0 = d[0] - p[0], b1 = d[1] - p[1], b2 = d[2] - p[2];
    const float n0 = a1 * b2 - a2 * b1, n1 = a2 * b0 - a0 * b2, n2 = a0 * b1 - a1 * b0;
    const float s = 1.f - 2.f * static_cast<float>(n2 > 0);  // no branch: noise flips it often
    n[0] = n0 * s;
    n[1] = n1 * s;
    n[2] = n2 * s;
}

#if defined(__SSE2__)
// Four interleaved xyz points (12 floats) into x, y, z lanes.
inline void load_xyz(const float* f, __m128& x, __m128& y, __m128& z) {
    const __m128 v0 = _mm_loadu_ps(f), v1 = _mm_loadu_ps(f + 4), v2 = _mm_loadu_ps(f + 8);
    const __m128 c = _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(2, 1, 3, 2));  // x2 y2 x3 y3
    const __m128 d = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(1, 0, 2, 1));  // y0 z0 y1 z1
    x = _mm_shuffle_ps(v0, c, _MM_SHUFFLE(2, 0, 3, 0));
    y = _mm_shuffle_ps(d, c, _MM_SHUFFLE(3, 1, 2, 0));
    z = _mm_shuffle_ps(d, v2, _MM_SHUFFLE(3, 0, 3, 1));
}

inline void store_xyz(float* f, __m128 x, __m128 y, __m128 z) {
    const __m128 lo = _mm_unpacklo_ps(x, y), hi = _mm_unpackhi_ps(x, y);  // x0 y0 x1 y1, x2 y2 x3 y3
    const __m128 q = _mm_shuffle_ps(z, lo, _MM_SHUFFLE(2, 2, 0, 0));      // z0 z0 x1 x1
    const __m128 r = _mm_shuffle_ps(lo, z, _MM_SHUFFLE(1, 1, 3, 3));      // y1 y1 z1 z1
    const __m128 s = _mm_shuffle_ps(z, hi, _MM_SHUFFLE(3, 2, 2, 2));      // z2 z2 x3 y3
    const __m128 t = _mm_shuffle_ps(hi, z, _MM_SHUFFLE(3, 3, 3, 2));      // x3 y3 z3 z3
    _mm_storeu_ps(f, _mm_shuffle_ps(lo, q, _MM_SHUFFLE(2, 0, 1, 0)));
    _mm_storeu_ps(f + 4, _mm_shuffle_ps(r, hi, _MM_SHUFFLE(1, 0, 2, 0)));
    _mm_storeu_ps(f + 8, _mm_shuffle_ps(s, t, _MM_SHUFFLE(2, 1, 2, 0)));
}

// Points [0, end) of a row with four at a time, the same operations as normal_at.
int normals_sse(const float* row, const float* next, float* n, int end) {
    const __m128 one = _mm_set1_ps(1.f), two = _mm_set1_ps(2.f), zero = _mm_setzero_ps();
    int x = 0;
    for (; x + 4 <= end; x += 4) {
        __m128 px, py, pz, rx, ry, rz, dx, dy, dz;
        load_xyz(row + x * 3, px, py, pz);
        load_xyz(row + x * 3 + 3, rx, ry, rz);
        load_xyz(next + x * 3, dx, dy, dz);
        const __m128 a0 = _mm_sub_ps(rx, px), a1 = _mm_sub_ps(ry, py), a2 = _mm_sub_ps(rz, pz);
        const __m128 b0 = _mm_sub_ps(dx, px), b1 = _mm_sub_ps(dy, py), b2 = _mm_sub_ps(dz, pz);
        const __m128 n0 = _mm_sub_ps(_mm_mul_ps(a1, b2), _mm_mul_ps(a2, b1));
        const __m128 n1 = _mm_sub_ps(_mm_mul_ps(a2, b0), _mm_mul_ps(a0, b2));
        const __m128 n2 = _mm_sub_ps(_mm_mul_ps(a0, b1), _mm_mul_ps(a1, b0));
        const __m128 s = _mm_sub_ps(one, _mm_mul_ps(two, _mm_and_ps(_mm_cmpgt_ps(n2, zero), one)));
        store_xyz(n + x * 3, _mm_mul_ps(n0, s), _mm_mul_ps(n1, s), _mm_mul_ps(n2, s));
    }
    return x;
}
#endif

}  // namespace

void build_normals(const kv2_vertex* v, int width, int height, float* out, bool vector_kernel) {
    if (width <= 0 || height <= 0) return;
    for (int y = 0; y + 1 < height; ++y) {
        const float* row = v[static_cast<size_t>(y) * width].xyz;
        const float* next = row + static_cast<size_t>(width) * 3;
        float* n_row = out + static_cast<size_t>(y) * width * 3;
        int x = 0;
#if defined(__SSE2__)
        // The last group's right neighbours end at the row's last point.
        if (vector_kernel) x = normals_sse(row, next, n_row, width - 1);
#else
        (void)vector_kernel;
#endif
        for (; x + 1 < width; ++x) normal_at(row + x * 3, row + x * 3 + 3, next + x * 3, n_row + x * 3);
        std::fill(n_row + (width - 1) * 3, n_row + width * 3, 0.f);
    }
    std::fill(out + static_cast<size_t>(height - 1) * width * 3, out + static_cast<size_t>(height) * width * 3, 0.f);
}

}  // namespace kv2gl
