// The geometry the pointcloud renderer hands GL for an organised cloud (point
// i from grid pixel (i % width, i / width)): the triangle list, the normals
// and the list of the points that have depth.
#pragma once

#include <korvane2/kv2_types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv2gl {

// Indexes of the points with depth into `out` (resized as needed); returns their count.
size_t build_point_list(const kv2_vertex* v, int count, std::vector<uint32_t>* out);

// Two triangles (a c b, b c d with a, b the cell's upper corners, c, d the
// lower ones) per grid cell whose edges all join: both ends have depth and
// differ by less than 5 % of the left or upper end's depth. Cells in row
// order. Returns the index count.
struct mesh_builder {
    size_t build(const kv2_vertex* v, int width, int height, std::vector<uint32_t>* out);

private:
    std::vector<float> top_, bottom_;  // depths of a row of cells' upper and lower corners
    std::vector<int32_t> top_right_, bottom_right_, down_;  // their edges, all ones where joined
};

// The normal at each point from its right and lower neighbours, (r - p) x
// (d - p), turned to face a camera looking along +z (z <= 0), not normalised;
// zero in the last row and column. `out` holds width * height * 3 floats.
// `vector_kernel` picks the SSE loop where there is one; both give the same bytes.
void build_normals(const kv2_vertex* v, int width, int height, float* out, bool vector_kernel = true);

}  // namespace kv2gl
