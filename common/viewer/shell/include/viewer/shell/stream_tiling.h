// Tiling of stream pictures into a grid of columns and rows, each picture
// scaled to its cell with its aspect ratio kept.
#pragma once

#include "viewer/shell/float_types.h"

#include <map>
#include <vector>

namespace kv2 {

using stream_layout = std::map<int, rect>;

// What the tiling needs of one visible stream view.
struct tile_source {
    int id = 0;
    float width = 0;
    float height = 0;
    int stream_type = 0;
    int stream_index = 0;
};

// Tiles the views into `columns` columns below a `header`-pixel bar each,
// ordered by stream type, then stream index, top to bottom, column by column.
stream_layout generate_tiles(const rect& area, float header, int columns,
                             std::vector<tile_source> views);

// The column count whose tiling shows the largest total picture area; on
// equal areas the smaller count wins.
stream_layout best_tiles(const rect& area, float header, const std::vector<tile_source>& views);

float total_area(const stream_layout& layout);

// The box of the zoom overview in a tile.
rect zoom_overview_box(const rect& tile);

}  // namespace kv2
