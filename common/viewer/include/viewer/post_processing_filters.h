// The post-processing record of the viewer: the per-stream input queues that
// the sensors fill, the worker thread that runs the processing block on
// their frames (the point cloud of the chosen depth source included), and
// the queue of processed frames that the UI thread drains each window frame.
#pragma once

#include "viewer/gl_blocks.h"
#include "viewer/processing_block_model.h"

#include <kvwrap/kvwrap.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <utility>

namespace kv2 {

class viewer_model;

class post_processing_filters {
public:
    explicit post_processing_filters(viewer_model& viewer);
    ~post_processing_filters();
    post_processing_filters(const post_processing_filters&) = delete;
    post_processing_filters& operator=(const post_processing_filters&) = delete;

    // Stops a running worker, then starts it again.
    void start();
    // Clears `running` and joins the worker; nothing when it does not run.
    void stop();

    // Polls `processed` once: a frameset that came replaces last_frameset
    // with its frame count, any other frame empties it. A new reference.
    std::pair<frame, size_t> get_last_frameset();

    std::atomic<bool> depth_stream_active{false};
    const size_t result_queue_size = 20;
    std::map<int, frame_queue> queues;  // profile unique id -> input, under streams_mutex
    frame_queue processed;
    viewer_model* viewer;
    kv2::processing_block processing_block;
    std::shared_ptr<gl::pointcloud> pc;
    std::pair<frame, size_t> last_frameset{frame(), 0};
    std::shared_ptr<processing_block_model> pc_gen;
    disparity_transform disparity_to_depth{false};
    std::atomic<bool> running{false};
    std::shared_ptr<std::thread> worker;
    std::shared_ptr<gl::uploader> uploader;

private:
    void worker_loop();
    // The processing block's body.
    void process(frame f, const frame_source& source);
};

}  // namespace kv2
