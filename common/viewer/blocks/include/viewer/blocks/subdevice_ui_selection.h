// A sensor's stream selection: the chosen resolution (one for all streams, or
// one per stream type), frame rates and formats. A plain value, copied whole
// to save and restore a selection.
#pragma once

#include <map>
#include <utility>

namespace kv2 {

using stream_resolution = std::pair<int, int>;  // width, height

struct subdevice_ui_selection {
    // Index into the sensor's resolution list; -1 (or any index outside the
    // list) selects no resolution and is never used as an index.
    int resolution_index = 0;
    std::map<int, stream_resolution> resolution_by_type;  // stream type -> resolution
    bool per_type_resolutions = false;
    int shared_rate_index = 0;
    std::map<int, int> rate_index_by_stream;    // stream unique id -> index
    std::map<int, int> format_index_by_stream;  // stream unique id -> index

    bool operator==(const subdevice_ui_selection& o) const {
        return resolution_index == o.resolution_index && resolution_by_type == o.resolution_by_type &&
               per_type_resolutions == o.per_type_resolutions && shared_rate_index == o.shared_rate_index &&
               rate_index_by_stream == o.rate_index_by_stream && format_index_by_stream == o.format_index_by_stream;
    }
    bool operator!=(const subdevice_ui_selection& o) const { return !(*this == o); }
};

}  // namespace kv2
