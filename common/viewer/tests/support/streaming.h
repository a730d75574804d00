// Starting a sensor model outside a device panel: its profiles stream and
// each gets a stream view, as the panel's on/off switch does.
#pragma once

#include "viewer/app/viewer_model.h"
#include "viewer/core/subdevice_model.h"

#include <memory>
#include <vector>

namespace kv2::test {

class streaming_sensor {
public:
    // Starts the profiles (through a syncer of the viewer while
    // synchronisation is on) and opens a stream view for each.
    streaming_sensor(std::shared_ptr<subdevice_model> model, viewer_model& viewer,
                     const std::vector<stream_profile>& profiles);
    // Stops the sensor, when its model is still there, and waits until the
    // SDK stopped it.
    void stop();

private:
    std::weak_ptr<subdevice_model> model_;  // the viewer's views may hold the last reference
    viewer_model& viewer_;
    std::shared_ptr<syncer> syncer_;
};

}  // namespace kv2::test
