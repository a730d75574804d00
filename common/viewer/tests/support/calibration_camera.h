// A simulated camera described by JSON, with its device model and the model
// of its depth sensor, for the calibration flows' tests.
#pragma once

#include "viewer/app/viewer_model.h"
#include "viewer/core/device_model.h"
#include "viewer/core/subdevice_model.h"

#include <korvane2/kv2_test_hooks.h>

#include <memory>
#include <mutex>
#include <string>

namespace kv2::test {

struct simulation {
    explicit simulation(const std::string& description) {
        kv2_error* e = nullptr;
        kv2_test_reset_simulation(description.c_str(), &e);
        error::handle(e);
    }
    ~simulation() {
        kv2_error* e = nullptr;
        kv2_test_reset_simulation(nullptr, &e);
        kv2_free_error(e);
    }
};

struct calibration_camera {
    explicit calibration_camera(const std::string& description) : sim(description) {
        dev = ctx.query_devices()[0];
        model = std::make_unique<device_model>(dev, error_text, viewer);
        for (auto& s : model->sensor_models)
            if (s->sensor->is<depth_sensor>()) depth = s;
        if (!depth) throw std::runtime_error("the camera has no depth sensor");
    }
    ~calibration_camera() {
        {
            // The post-processing worker walks the views under the same lock.
            std::lock_guard<std::mutex> lock(viewer.streams_mutex);
            viewer.streams.clear();
        }
        depth.reset();
        model.reset();
    }

    simulation sim;
    context ctx;
    viewer_model viewer{ctx, false};
    device dev;
    std::string error_text;
    std::unique_ptr<device_model> model;
    std::shared_ptr<subdevice_model> depth;
};

}  // namespace kv2::test
