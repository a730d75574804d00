/*
 * A worker thread takes frames from the viewer's syncer or, without synchronization, from the
 * per-stream `queues`, and feeds them to `processing_block`. Its callback, `process`, adds a point
 * cloud where there is a depth frame, and the results land in `processed`, which
 * `get_last_frameset` polls. `streams_mutex` of the viewer guards `queues` and `streams_origin`.
 */
#include "viewer/post_processing_filters.h"

#include "viewer/viewer_model.h"

#include <chrono>
#include <vector>

namespace kv2 {

post_processing_filters::post_processing_filters(viewer_model& v)
    : processed(static_cast<unsigned>(result_queue_size), false),
      viewer(&v),
      processing_block([this](frame f, const frame_source& source) { process(std::move(f), source); }),
      pc(std::make_shared<gl::pointcloud>()),
      uploader(std::make_shared<gl::uploader>()) {
    // The lambda below captures this pointer rather than `this`, so the engine lives as long as
    // the model that calls it.
    const std::shared_ptr<gl::pointcloud> engine = pc;
    pc_gen = std::make_shared<processing_block_model>(
        nullptr, "Pointcloud Engine", engine, [engine](frame f) -> frame { return engine->calculate(std::move(f)); },
        "", true);
    processing_block.start(processed);
}

post_processing_filters::~post_processing_filters() { stop(); }

// Ends an earlier run first. The syncer is started before the thread that waits on it.
void post_processing_filters::start() {
    stop();
    if (running.exchange(true)) return;
    viewer->syncer->start();
    worker = std::make_shared<std::thread>([this] { worker_loop(); });
}

void post_processing_filters::stop() {
    // The exchange lets one caller do the teardown; a repeated call, such as the destructor's
    // after an explicit stop, returns at once.
    if (!running.exchange(false)) return;
    viewer->syncer->stop();
    // The worker sees `running` go false after its current wait, which is limited to 30 ms per
    // call.
    if (worker && worker->joinable()) worker->join();
    worker.reset();
}

// With nothing new in the queue the previous result is returned again. A result that is not a
// frameset is stored as an empty frame with size 0.
std::pair<frame, size_t> post_processing_filters::get_last_frameset() {
    frame f;
    if (processed.poll_for_frame(&f)) {
        if (frameset set = f)
            last_frameset = {set, set.size()};
        else
            last_frameset = {frame(), 0};
    }
    return last_frameset;
}

void post_processing_filters::worker_loop() {
    while (running) {
        try {
            if (viewer->synchronization_enabled) {
                for (frameset& set : viewer->syncer->try_wait_for_framesets(30)) {
                    if (!running) break;
                    processing_block.invoke(set);
                }
                continue;
            }
            std::map<int, frame_queue> current;
            {
                // The map is copied so that the waits below run without the lock, which
                // `subdevice_model::on_frame` needs to deliver frames.
                std::lock_guard<std::mutex> lock(viewer->streams_mutex);
                current = queues;
            }
            // Without queues there is nothing to wait on, and the loop would spin.
            if (current.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(30));
            for (auto& [uid, queue] : current) {
                if (!running) break;
                frame f;
                // Queues are served in turn: three silent streams make a pass last about 90 ms.
                if (queue.try_wait_for_frame(&f, 30)) processing_block.invoke(f);
            }
        } catch (const std::exception& e) {
            // Caught inside the loop, so a frame that fails is logged and the worker goes on with
            // the next.
            viewer->notifications->add_log(std::string("Post-processing failed: ") + e.what(), 3);
        }
    }
}

void post_processing_filters::process(frame f, const frame_source& source) {
    if (!f) return;
    const frameset set = f;
    std::vector<frame> results;
    if (set)
        for (frame part : set) results.push_back(part);
    else
        results.push_back(f);

    // Where each result comes from: a result keeps its own stream, the
    // points come from the depth frame they were computed of.
    std::vector<std::pair<int, int>> origins;
    for (const frame& r : results) {
        const int uid = r.get_profile().unique_id();
        origins.emplace_back(uid, uid);
    }

    if (frame depth = viewer->pick_depth_source(f)) {
        // The texture is set before `calculate`, which computes the cloud's texture coordinates
        // for it.
        if (frame texture = viewer->pick_texture_source(f)) pc->map_to(texture);
        points cloud = pc->calculate(depth);
        if (cloud) {
            origins.emplace_back(cloud.get_profile().unique_id(), depth.get_profile().unique_id());
            results.push_back(cloud);
        }
    }

    {
        std::lock_guard<std::mutex> lock(viewer->streams_mutex);
        // `emplace` keeps an entry that already exists. A cloud with id 7 made from depth stream 3
        // adds 7 -> 3 beside 3 -> 3.
        for (const auto& [uid, origin] : origins) viewer->streams_origin.emplace(uid, origin);
    }

    // A set leaves as one composite frame; a single depth frame leaves as two results, itself and
    // its cloud.
    if (set) {
        source.frame_ready(source.allocate_composite_frame(results));
    } else {
        for (frame& r : results) source.frame_ready(r);
    }
}

}  // namespace kv2
