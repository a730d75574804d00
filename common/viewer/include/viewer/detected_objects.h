// The objects a camera reports in its colour stream, shared by the device
// model and the sensor models of a device; read and written under `mutex`.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kv2 {

struct detected_object {
    std::string label;
};

struct atomic_objects_in_frame {
    std::vector<detected_object> objects;
    std::mutex mutex;
    bool sensor_on = true;
};

}  // namespace kv2
