// The objects a camera reports in its colour stream, shared by the device
// model and the sensor models of a device; read and written under `mutex`.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kv2 {

struct detected_object {
    std::string label;  // class name
    // Normalised to the picture (x, y, width, height in 0..1).
    float color_rect[4] = {0, 0, 0, 0};
    float depth_rect[4] = {0, 0, 0, 0};
    float distance = 0;  // metres
    uint64_t id = 0;
};

// Outline colours of the objects shown in the 2D view: six colours, each
// taken by one object id until that id leaves the list; ids beyond six get
// the first colour.
class object_palette {
public:
    static constexpr int size = 6;
    // Frees the colours of ids no longer in `present`.
    void keep_only(const std::vector<uint64_t>& present);
    // The palette index of `id`, taking the first free one for a new id.
    int colour_of(uint64_t id);
    // Red, green, blue, alpha of palette index i.
    static std::array<float, 4> rgba(int i);

private:
    std::array<bool, size> taken_{};
    std::map<uint64_t, int> colours_;
};

// Label and outline brightness of an object `distance` metres away: 1.5 at
// 0 m falling to 0.25 at 2 m and beyond.
float object_brightness(float distance);

struct atomic_objects_in_frame {
    std::vector<detected_object> objects;
    std::mutex mutex;
    bool sensor_on = true;
};

}  // namespace kv2
