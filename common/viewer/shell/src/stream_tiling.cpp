/*
 * Computes where stream pictures go in a window area, without drawing. generate_tiles() lays the
 * views out for a given number of columns, and best_tiles() tries the possible column counts and
 * keeps the one whose pictures cover the most area.
 */
#include "viewer/shell/stream_tiling.h"

#include <algorithm>
#include <cmath>

namespace kv2 {

stream_layout generate_tiles(const rect& area, float header, int columns,
                             std::vector<tile_source> views) {
    stream_layout layout;
    if (views.empty() || columns <= 0) return layout;
    const int rows = static_cast<int>(std::ceil(static_cast<float>(views.size()) / columns));
    // Ordering by type and then index makes the layout independent of the order in which views
    // arrive.
    std::stable_sort(views.begin(), views.end(), [](const tile_source& a, const tile_source& b) {
        if (a.stream_type != b.stream_type) return a.stream_type < b.stream_type;
        return a.stream_index < b.stream_index;
    });

    const float cell_width = area.w / columns;
    const float row_height = area.h / rows;
    const float picture_height = row_height - header;
    size_t next = 0;
    // Fills column by column: five views in two columns give three rows, with three views in the
    // first column and two in the second.
    for (int j = 0; j < columns && next < views.size(); ++j) {
        for (int i = 0; i < rows && next < views.size(); ++i) {
            const tile_source& v = views[next++];
            // Fits to the height first, then to the width. A 640x480 view with a picture height of
            // 300 wants 400; in a cell 320 wide it shrinks to 320x240. A view without height gets
            // width 0.
            float sw = v.height > 0 ? v.width * picture_height / v.height : 0.f;
            float sh = picture_height;
            if (cell_width < sw) {
                sh = picture_height * (cell_width / sw);
                sw = cell_width;
            }
            const float x = std::floor(j * cell_width + area.x + std::floor(cell_width - sw) * 0.5f);
            const float y = std::floor(i * row_height + area.y + header +
                                       std::floor(picture_height - sh) * 0.5f);
            layout[v.id] = {x, y, sw, sh};
        }
    }
    return layout;
}

float total_area(const stream_layout& layout) {
    float sum = 0;
    for (const auto& [id, r] : layout) sum += r.w * r.h;
    return sum;
}

stream_layout best_tiles(const rect& area, float header, const std::vector<tile_source>& views) {
    stream_layout best;
    float best_area = 0;
    for (int n = 1; n <= static_cast<int>(views.size()); ++n) {
        stream_layout candidate = generate_tiles(area, header, n, views);
        const float candidate_area = total_area(candidate);
        // The strict comparison keeps the fewer columns on a tie and leaves the result empty when
        // no layout has a positive area.
        if (candidate_area > best_area) {
            best_area = candidate_area;
            best = std::move(candidate);
        }
    }
    return best;
}

rect zoom_overview_box(const rect& tile) {
    const float side = 141;
    // The longer side becomes 141: a 1280x720 tile first gives about 251x141, then 141x79. The box
    // sits in the lower right corner inside the margins, or takes the whole usable area if it does
    // not fit.
    float w = tile.h > 0 ? side * tile.w / tile.h : side, h = side;
    if (w > side) {
        h = side * side / w;
        w = side;
    }
    const rect usable{tile.x + 10, tile.y + 27, tile.w - 20, tile.h - 54};
    if (w > usable.w || h > usable.h) return usable;
    return {usable.x + usable.w - w, usable.y + usable.h - h, w, h};
}

}  // namespace kv2
