// The viewer's post-processing worker: the per-stream input queues that the
// sensors fill, the thread that hands their frames (or the syncers'
// framesets) to a processing block, the block's work (upload, each sensor's
// enabled filters, the point cloud of the 3D view) and the queue of composite
// results that the UI thread drains each window frame.
#pragma once

#include "viewer/core/processing_block_model.h"
#include "viewer/shell/gl_blocks.h"

#include <kvwrap/kvwrap.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kv2 {

class viewer_state;
class subdevice_model;

// Frameset lookups of the stream-id links. Each walks the embedded frames
// from the first and keeps the first match.
// Stream type equal, and the format too unless `format` is 0.
frame first_of(const frameset& set, int stream_type, int format);
// A colour frame of the index, else an RGB8 infrared one; video frames only.
frame color_frame(const frameset& set, int index);
// An infrared frame of the index (0: the first infrared); video frames only.
frame infrared_frame(const frameset& set, int index);

class post_processing_filters {
public:
    explicit post_processing_filters(viewer_state& viewer);
    ~post_processing_filters();
    post_processing_filters(const post_processing_filters&) = delete;
    post_processing_filters& operator=(const post_processing_filters&) = delete;

    // Stops a running worker, then starts a new thread.
    void start();
    // Clears `running` and joins the worker; nothing when it does not run.
    // Never from the worker thread.
    void stop();
    // Ends the wait of an idle worker early (a queue was added).
    void wake();

    // Polls `processed` once: a frameset that came replaces last_frameset
    // with its frame count, any other frame empties it. A new reference.
    std::pair<frame, size_t> get_last_frameset();

    // The processing block's work for one input: the frames of its result.
    std::vector<frame> collect_results(frame f, const frame_source& source);
    // The input after the enabled filters of every sensor it comes from.
    frame run_sensor_filters(frame f, const frame_source& source);
    // The sensor model whose stream view was started with the frame's profile.
    std::shared_ptr<subdevice_model> find_source_sensor(const frame& f);
    // Records in the viewer's stream-origin map which new stream shows which
    // old one, both ways.
    void link_stream_ids(const frame& new_frame, const frame& old_frame);

    // Counts the worker's idle waits (no queue, no syncer), for tests.
    uint64_t idle_waits() const { return idle_waits_; }

    std::atomic<bool> depth_stream_active{false};
    const size_t result_queue_size = 20;
    std::map<int, frame_queue> queues;  // profile unique id -> input, under streams_mutex
    frame_queue processed;
    viewer_state* viewer;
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
    void link_frame_ids(const frame& a, const frame& b);
    void link_frameset_to_frame_ids(const frameset& set, const frame& f);
    void link_frameset_ids(const frameset& new_set, const frameset& old_set);
    void link(const frame& a, const frame& b);
    // Waits up to the time-out or until woken; no thread spins without work.
    void idle_wait(std::chrono::milliseconds timeout);

    std::mutex idle_mutex_;
    std::condition_variable idle_cv_;
    bool woken_ = false;
    std::atomic<uint64_t> idle_waits_{0};
};

}  // namespace kv2
