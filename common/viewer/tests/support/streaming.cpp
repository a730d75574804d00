/*
 * Starts a sensor with an optional syncer, and undoes a start that fails before the error reaches
 * the test.
 */
#include "streaming.h"

#include "viewer/blocks/syncer_model.h"

namespace kv2::test {

streaming_sensor::streaming_sensor(std::shared_ptr<subdevice_model> model, viewer_model& viewer,
                                   const std::vector<stream_profile>& profiles)
    : model_(model), viewer_(viewer) {
    if (viewer_.synchronization_enabled) syncer_ = viewer_.syncer->create_syncer();
    try {
        model->start_streaming(profiles, viewer_, syncer_);
    } catch (...) {
        if (syncer_) viewer_.syncer->remove_syncer(syncer_);
        model->stop_streaming(nullptr);
        // An error while waiting is dropped so that the rethrow below still reports why the start
        // failed.
        try {
            model->wait_pending_stop();
        } catch (...) {
        }
        throw;
    }
    for (const stream_profile& p : profiles) {
        model->enabled_streams[p.unique_id()] = true;
        viewer_.add_stream_view(model, p);
    }
}

void streaming_sensor::stop() {
    // The locked pointer keeps the model alive until the stop has finished; the syncer is removed
    // only after that.
    const auto model = model_.lock();
    if (!model || !model->streaming) return;
    model->stop_streaming(viewer_.notifications);
    model->wait_pending_stop();
    if (syncer_) viewer_.syncer->remove_syncer(syncer_);
    syncer_.reset();
}

}  // namespace kv2::test
