/*
 * Finds the cloud point under the mouse by projecting points to window coordinates and keeping the
 * nearest one within a radius, then adds a surface normal from its grid neighbours. One pick_point
 * overload tests the whole cloud; the other uses the boxes from make_tiles to skip tiles whose
 * projection is out of reach. Both share `nearest` and `finish`, so they select by the same rules.
 * Matrices are column-major, and a point whose z is 0 is neither picked nor counted in a box.
 */
#include "picking.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace kv2gl {

mat4 identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Computes a * b, so b acts on a point first. Element (row, c) sits at c * 4 + row, which puts a
// translation at indexes 12 to 14.
mat4 multiply(const mat4& a, const mat4& b) {
    mat4 r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
            r[c * 4 + row] = s;
        }
    return r;
}

namespace {

// Window position and depth of a point, false when it is behind the eye.
bool project(const mat4& m, const float p[3], const viewport& view, float* wx, float* wy, float* depth) {
    const float x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    const float y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    const float z = m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14];
    const float w = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
    // Dividing by a negative w would mirror points behind the eye into the window. For the rest, x
    // / w = 0.5 in a viewport at 0 and 640 wide gives (0.5 + 1) * 0.5 * 640 = 480. Nothing flips
    // y, so mouse_y must grow in the same direction as clip-space y.
    if (w <= 1e-9f) return false;
    *wx = view.x + (x / w + 1.f) * 0.5f * view.width;
    *wy = view.y + (y / w + 1.f) * 0.5f * view.height;
    *depth = z / w;
    return true;
}

bool valid(const kv2_vertex& v) { return v.xyz[2] != 0.f; }

void sub(const float a[3], const float b[3], float out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}

void cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The normal at vertex i from its right (or left) and lower (or upper) neighbours.
bool grid_normal(const kv2_vertex* v, int count, int width, int i, float n[3]) {
    if (width <= 0) return false;
    const int x = i % width;
    const int h = count / width;
    const int y = i / width;
    // Prefers the right neighbour and falls back to the left one; 0 means neither is usable. The
    // column test comes first, so a neighbour is not taken from the adjacent row.
    const int dx = x + 1 < width && valid(v[i + 1]) ? 1 : (x > 0 && valid(v[i - 1]) ? -1 : 0);
    const int dy = y + 1 < h && valid(v[i + width]) ? 1 : (y > 0 && valid(v[i - width]) ? -1 : 0);
    if (!dx || !dy) return false;
    float a[3], b[3];
    sub(v[i + dx].xyz, v[i].xyz, a);
    sub(v[i + dy * width].xyz, v[i].xyz, b);
    cross(a, b, n);
    // A fallback on one axis reverses the cross product: with dx = -1 and dy = 1 vector `a` points
    // the other way, and -1 restores the orientation. With both axes reversed the two flips
    // cancel.
    const float sign = dx * dy < 0 ? -1.f : 1.f;
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Neighbours in line with the point give a zero cross product, which has no direction to
    // normalise.
    if (len <= 0) return false;
    for (int k = 0; k < 3; ++k) n[k] *= sign / len;
    return true;
}

// The eye position in model coordinates from a rigid camera matrix.
void eye_of(const mat4& camera, float eye[3]) {
    // Multiplies the negated translation by the transposed rotation, which is the inverse only
    // while the matrix has no scale. Without rotation, a translation of (0, 0, -2) gives the eye
    // (0, 0, 2).
    for (int i = 0; i < 3; ++i)
        eye[i] = -(camera[i * 4 + 0] * camera[12] + camera[i * 4 + 1] * camera[13] + camera[i * 4 + 2] * camera[14]);
}

}  // namespace

namespace {

// The nearest point to the viewer within the radius; ties go to the lower index.
struct nearest {
    float best_depth = std::numeric_limits<float>::max();
    bool hit = false;
    uint32_t index = 0;

    void consider(const mat4& m, const kv2_vertex* v, int i, const viewport& view, float mouse_x, float mouse_y,
                  float r2) {
        if (!valid(v[i])) return;
        float wx, wy, depth;
        if (!project(m, v[i].xyz, view, &wx, &wy, &depth)) return;
        const float dx = wx - mouse_x, dy = wy - mouse_y;
        // Written as a negation so that a NaN distance is rejected too; a point exactly on the
        // radius counts.
        if (!(dx * dx + dy * dy <= r2)) return;
        const uint32_t u = static_cast<uint32_t>(i);
        // The tiled search does not visit points in index order, so the explicit tie rule is what
        // makes both overloads return the same point at equal depth.
        if (depth < best_depth || (hit && depth == best_depth && u < index)) {
            best_depth = depth;
            hit = true;
            index = u;
        }
    }
};

pick_result finish(const nearest& n, const kv2_vertex* vertices, int count, int width, const mat4& camera) {
    pick_result result;
    if (!n.hit) return result;
    result.hit = true;
    result.index = n.index;
    const kv2_vertex& p = vertices[result.index];
    for (int i = 0; i < 3; ++i) result.point[i] = p.xyz[i];
    // The pick remains a hit when no normal can be made, as with a width of 0 or no neighbour with
    // depth.
    if (grid_normal(vertices, count, width, static_cast<int>(result.index), result.normal)) {
        float eye[3], to_eye[3];
        eye_of(camera, eye);
        sub(eye, p.xyz, to_eye);
        const float facing = result.normal[0] * to_eye[0] + result.normal[1] * to_eye[1] + result.normal[2] * to_eye[2];
        // A negative dot product means the normal points away from the eye, so it is turned round.
        if (facing < 0)
            for (float& c : result.normal) c = -c;
    }
    return result;
}

// The window rectangle that holds the projections of all points of the box,
// false when a corner is so near the eye plane (or behind it) that the
// projection bounds nothing.
bool project_box(const mat4& m, const float* box, const viewport& view, float rect[4]) {
    rect[0] = rect[1] = std::numeric_limits<float>::max();
    rect[2] = rect[3] = -std::numeric_limits<float>::max();
    for (int c = 0; c < 8; ++c) {
        // The bits of c choose minimum or maximum per axis: c = 5 takes box[3], box[1] and box[5].
        const float p[3] = {box[(c & 1) ? 3 : 0], box[(c & 2) ? 4 : 1], box[(c & 4) ? 5 : 2]};
        const float w = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
        // Stricter than the limit in project, so the call below cannot fail and its result is
        // ignored. The negated form also refuses a NaN w. The caller then tests the tile's points
        // one by one.
        if (!(w >= 1e-2f)) return false;
        float wx, wy, depth;
        project(m, p, view, &wx, &wy, &depth);
        rect[0] = std::min(rect[0], wx);
        rect[1] = std::min(rect[1], wy);
        rect[2] = std::max(rect[2], wx);
        rect[3] = std::max(rect[3], wy);
    }
    return true;
}

}  // namespace

// Projects the whole cloud with one combined matrix. `width` matters only for the normal, and a
// count of 0 gives a result without a hit.
pick_result pick_point(const kv2_vertex* vertices, int count, int width, const mat4& projection,
                       const mat4& camera, const viewport& view, float mouse_x, float mouse_y,
                       float radius) {
    const mat4 m = multiply(projection, camera);
    nearest n;
    const float r2 = radius * radius;
    for (int i = 0; i < count; ++i) n.consider(m, vertices, i, view, mouse_x, mouse_y, r2);
    return finish(n, vertices, count, width, camera);
}

// Stores one box per tile as minimum xyz followed by maximum xyz. The boxes are computed from the
// vertices once, so a changed cloud needs new tiles.
grid_tiles make_tiles(const kv2_vertex* vertices, int count, int width) {
    grid_tiles t;
    // A cloud that does not fill whole rows gets a default grid with no boxes.
    if (width <= 0 || count % width != 0) return t;
    constexpr int s = grid_tiles::size;
    t.width = width;
    t.height = count / width;
    // Rounds up so that a partial tile at the edge is kept: with a size of 16, 40 columns would
    // give (40 + 15) / 16 = 3 tiles.
    t.columns = (t.width + s - 1) / s;
    t.rows = (t.height + s - 1) / s;
    const float big = std::numeric_limits<float>::max();
    t.bounds.assign(static_cast<size_t>(t.columns) * t.rows * 6, 0.f);
    for (int i = 0; i < t.columns * t.rows; ++i) {
        float* b = &t.bounds[static_cast<size_t>(i) * 6];
        // Starts inverted, so the first point with depth sets both ends, and a tile without one
        // keeps its minimum above its maximum, which pick_point tests for.
        b[0] = b[1] = b[2] = big;
        b[3] = b[4] = b[5] = -big;
    }
    for (int y = 0; y < t.height; ++y) {
        const kv2_vertex* row = vertices + static_cast<size_t>(y) * width;
        float* tile_row = &t.bounds[static_cast<size_t>(y / s) * t.columns * 6];
        for (int tx = 0; tx < t.columns; ++tx) {
            float* b = tile_row + tx * 6;
            const int begin = tx * s, end = std::min(width, (tx + 1) * s);
            int x = begin;
#if defined(__SSE2__)
            // A point's xyz in the low lanes of four floats; the last point of
            // the row is left to the plain loop (its fourth float may lie past the cloud).
            const int simd_end = std::min(end, width - 1);
            if (x < simd_end) {
                // The fourth lane takes in the next point's x and is left out when the bounds are
                // written back.
                __m128 lo = _mm_setr_ps(b[0], b[1], b[2], 0.f), hi = _mm_setr_ps(b[3], b[4], b[5], 0.f);
                const __m128 zero = _mm_setzero_ps();
                for (; x < simd_end; ++x) {
                    // A point without depth turns into NaNs, which min and max
                    // pass over as the plain loop's comparisons do.
                    const __m128 p = _mm_loadu_ps(row[x].xyz);
                    const __m128 q = _mm_or_ps(p, _mm_cmpeq_ps(_mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2)), zero));
                    // The operand order matters: _mm_min_ps and _mm_max_ps return the second
                    // operand when either is NaN, so the running bound has to come second.
                    lo = _mm_min_ps(q, lo);
                    hi = _mm_max_ps(q, hi);
                }
                float l[4], h[4];
                _mm_storeu_ps(l, lo);
                _mm_storeu_ps(h, hi);
                b[0] = l[0], b[1] = l[1], b[2] = l[2], b[3] = h[0], b[4] = h[1], b[5] = h[2];
            }
#endif
            // Carries on from the bounds written back above and covers the points the vector loop
            // left, or the tile's whole row segment without SSE.
            float lo0 = b[0], lo1 = b[1], lo2 = b[2], hi0 = b[3], hi1 = b[4], hi2 = b[5];
            for (; x < end; ++x) {
                const float* p = row[x].xyz;
                if (p[2] == 0.f) continue;
                // Comparisons that keep the bound when a coordinate is not a number.
                lo0 = p[0] < lo0 ? p[0] : lo0;
                lo1 = p[1] < lo1 ? p[1] : lo1;
                lo2 = p[2] < lo2 ? p[2] : lo2;
                hi0 = p[0] > hi0 ? p[0] : hi0;
                hi1 = p[1] > hi1 ? p[1] : hi1;
                hi2 = p[2] > hi2 ? p[2] : hi2;
            }
            b[0] = lo0, b[1] = lo1, b[2] = lo2, b[3] = hi0, b[4] = hi1, b[5] = hi2;
        }
    }
    return t;
}

pick_result pick_point(const kv2_vertex* vertices, int count, const grid_tiles& tiles, const mat4& projection,
                       const mat4& camera, const viewport& view, float mouse_x, float mouse_y, float radius) {
    // Tiles that do not match the count fall back to the full search, with width 0 and therefore
    // no normal. The product is taken in long long so that it cannot overflow int. Only the count
    // is compared: the tiles must come from these same vertices.
    if (tiles.width <= 0 || static_cast<long long>(tiles.width) * tiles.height != count)
        return pick_point(vertices, count, 0, projection, camera, view, mouse_x, mouse_y, radius);
    constexpr int s = grid_tiles::size;
    const mat4 m = multiply(projection, camera);
    nearest n;
    const float r2 = radius * radius;
    for (int ty = 0; ty < tiles.rows; ++ty)
        for (int tx = 0; tx < tiles.columns; ++tx) {
            const float* box = &tiles.bounds[(static_cast<size_t>(ty) * tiles.columns + tx) * 6];
            if (box[0] > box[3]) continue;  // no point with depth
            float rect[4];
            // When the box has no bounded projection the tile is not skipped, so no hit is lost
            // near the eye plane.
            if (project_box(m, box, view, rect)) {
                // A pixel of slack for the rounding of the corners' and the points' projections.
                const float reach = radius + 1.f + 1e-5f * std::max(std::fabs(mouse_x), std::fabs(mouse_y));
                // With radius 5 and the mouse at (100, 50), reach is 5 + 1 + 0.001 = 6.001: a tile
                // whose left edge projects to 107 is skipped, one at 106 is searched.
                if (mouse_x + reach < rect[0] || mouse_x - reach > rect[2] || mouse_y + reach < rect[1] ||
                    mouse_y - reach > rect[3])
                    continue;
            }
            // Clips the last column and row of tiles, which may be only partly filled.
            const int x_end = std::min(tiles.width, (tx + 1) * s), y_end = std::min(tiles.height, (ty + 1) * s);
            for (int y = ty * s; y < y_end; ++y)
                for (int x = tx * s; x < x_end; ++x)
                    n.consider(m, vertices, y * tiles.width + x, view, mouse_x, mouse_y, r2);
        }
    return finish(n, vertices, count, tiles.width, camera);
}

bool is_near(const float point[3], const mat4& projection, const mat4& camera, const viewport& view,
             float mouse_x, float mouse_y, float radius) {
    float wx, wy, depth;
    // Applies the same inclusive radius test as the picking, but to a single given point and
    // without regard to what lies in front of it; a point behind the eye is not near.
    if (!project(multiply(projection, camera), point, view, &wx, &wy, &depth)) return false;
    const float dx = wx - mouse_x, dy = wy - mouse_y;
    return dx * dx + dy * dy <= radius * radius;
}

}  // namespace kv2gl
