/*
 * Runs one sensor: `play` opens and starts it, `stop` undoes that, and `on_frame` sends each frame
 * either to the sensor's syncer or to its stream's post-processing queue. Starting and stopping
 * exclude each other through `start_mutex_`; the queues are guarded by the viewer's
 * `streams_mutex`.
 */
#include "viewer/subdevice_model.h"

#include "viewer/viewer_model.h"

#include <iostream>

namespace kv2 {

subdevice_model::subdevice_model(device d, std::shared_ptr<kv2::sensor> s, viewer_model& viewer)
    : sensor(std::move(s)), dev(std::move(d)), viewer_(viewer) {
    // Checked before the body dereferences the sensor for its depth scale.
    if (!sensor || !*sensor) throw std::invalid_argument("subdevice_model: no sensor");
    depth_colorizer = std::make_shared<colorizer>();
    if (depth_sensor ds = *sensor) depth_units = ds.get_depth_scale();
}

subdevice_model::~subdevice_model() {
    // An exception leaving a destructor would end the program, so a failing stop is only reported.
    try {
        stop();
    } catch (const std::exception& e) {
        std::cerr << "subdevice_model: " << e.what() << std::endl;
    }
}

void subdevice_model::play(const std::vector<stream_profile>& profiles) {
    std::lock_guard<std::mutex> lock(start_mutex_);
    if (streaming) throw std::runtime_error("the sensor is already streaming");
    // Synchronized sensors hand their frames to a syncer of their own, the
    // others to the post-processing queue of each stream.
    if (viewer_.synchronization_enabled) syncer_ = viewer_.syncer->create_syncer();
    sensor->open(profiles);
    try {
        // Frames may arrive before this call returns, so `syncer_`, which `on_frame` uses to pick
        // the path, is set beforehand.
        sensor->start([this](frame f) { on_frame(std::move(f)); });
    } catch (...) {
        // A failed start closes the sensor and gives the syncer back, then lets the caller see the
        // original error.
        sensor->close();
        if (syncer_) viewer_.syncer->remove_syncer(syncer_);
        syncer_.reset();
        throw;
    }
    streaming = true;
    for (const stream_profile& p : profiles) {
        stream_enabled[p.unique_id()] = true;
        // `shared_from_this` needs the model to be owned by a shared pointer already.
        viewer_.add_stream_view(shared_from_this(), p);
    }
}

void subdevice_model::stop() {
    std::lock_guard<std::mutex> lock(start_mutex_);
    if (!streaming) return;
    streaming = false;
    paused = false;
    sensor->stop();
    sensor->close();
    // Removed only after the sensor has stopped, since `on_frame` hands frames to it until then.
    if (syncer_) viewer_.syncer->remove_syncer(syncer_);
    syncer_.reset();
    viewer_.disable_measurement();
}

void subdevice_model::on_frame(frame f) {
    if (!f) return;
    if (syncer_) {
        (*syncer_)(std::move(f));
        return;
    }
    // The first frame of a stream creates its queue. With capacity 1 it holds a single frame, so a
    // slow consumer builds up no backlog.
    const int uid = f.get_profile().unique_id();
    std::lock_guard<std::mutex> lock(viewer_.streams_mutex);
    auto it = viewer_.post_processing.queues.find(uid);
    if (it == viewer_.post_processing.queues.end())
        it = viewer_.post_processing.queues.emplace(uid, frame_queue(1)).first;
    it->second.enqueue(std::move(f));
}

}  // namespace kv2
