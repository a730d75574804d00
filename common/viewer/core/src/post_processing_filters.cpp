/*
 * A worker thread takes frames from the viewer's syncers or from the per-stream queues, filters
 * them and, in the 3D view, adds a point cloud. Each input goes through processing_block, whose
 * callback process() bundles the results into one composite frame and puts it into the processed
 * queue. get_last_frameset() polls that queue without waiting for the worker. The viewer's
 * streams_mutex guards the stream tables that the worker reads and the links between stream ids
 * that it writes. start() and stop() switch the worker and the syncer's active flag together.
 */
#include "viewer/core/post_processing_filters.h"

#include "viewer/blocks/syncer_model.h"
#include "viewer/core/subdevice_model.h"
#include "viewer/core/viewer_state.h"

#include <set>

namespace kv2 {

namespace {

// The frames of a frameset in order, or the frame itself.
std::vector<frame> parts_of(const frame& f) {
    std::vector<frame> parts;
    // A frame that is not a frameset converts to an empty one and falls through to the second
    // branch. An empty frame gives an empty list.
    if (const frameset set = f) {
        for (size_t i = 0; i < set.size(); ++i) parts.push_back(set[i]);
    } else if (f) {
        parts.push_back(f);
    }
    return parts;
}

frame video_or_empty(const frame& f) { return f && f.is<video_frame>() ? f : frame(); }

// The point cloud's occlusion filter: 2 invalidates occluded points, 1 keeps them.
constexpr auto occlusion_option = static_cast<kv2_option>(36);

}  // namespace

// A format of 0 matches any format. Without a match the result is an empty frame, which callers
// test for.
frame first_of(const frameset& set, int stream_type, int format) {
    for (size_t i = 0; i < set.size(); ++i) {
        frame f = set[i];
        const stream_profile p = f.get_profile();
        if (p.stream_type() == stream_type && (format == 0 || p.format() == format)) return f;
    }
    return frame();
}

frame color_frame(const frameset& set, int index) {
    frame found;
    for (size_t i = 0; i < set.size() && !found; ++i) {
        frame f = set[i];
        const stream_profile p = f.get_profile();
        if (p.stream_type() == KV2_STREAM_COLOR && p.stream_index() == index) found = f;
    }
    // Only when no colour stream has this index does an infrared stream with RGB8 content stand in
    // for it.
    for (size_t i = 0; i < set.size() && !found; ++i) {
        frame f = set[i];
        const stream_profile p = f.get_profile();
        if (p.stream_type() == KV2_STREAM_INFRARED && p.stream_index() == index && p.format() == KV2_FORMAT_RGB8)
            found = f;
    }
    return video_or_empty(found);
}

frame infrared_frame(const frameset& set, int index) {
    // Index 0 means any infrared stream: a set holding only indices 1 and 2 gives whichever comes
    // first. Other indices must match exactly.
    if (index == 0) return video_or_empty(first_of(set, KV2_STREAM_INFRARED, 0));
    for (size_t i = 0; i < set.size(); ++i) {
        frame f = set[i];
        const stream_profile p = f.get_profile();
        if (p.stream_type() == KV2_STREAM_INFRARED && p.stream_index() == index) return video_or_empty(f);
    }
    return frame();
}

post_processing_filters::post_processing_filters(viewer_state& v)
    : processed(static_cast<unsigned>(result_queue_size), false),
      viewer(&v),
      processing_block([this](frame f, const frame_source& source) { process(std::move(f), source); }),
      pc(std::make_shared<gl::pointcloud>()),
      uploader(std::make_shared<gl::uploader>()) {
    const std::shared_ptr<gl::pointcloud> engine = pc;
    std::string no_error;
    // The model holds the same point cloud object that collect_results() uses, so both work on one
    // set of options. Its own function returns the frame unchanged, since the calculation is done
    // there.
    pc_gen = std::make_shared<processing_block_model>(
        nullptr, "Pointcloud Engine", engine, [](frame f) { return f; }, no_error, true);
    processing_block.start(processed);
}

post_processing_filters::~post_processing_filters() {
    // The worker must be joined before the uploader is released, because collect_results() uses it
    // on that thread.
    stop();
    uploader.reset();
}

void post_processing_filters::start() {
    stop();
    // If another call has set the flag since the stop above, this one leaves without creating a
    // second thread.
    if (running.exchange(true)) return;
    viewer->syncer->active = true;
    {
        std::lock_guard<std::mutex> lock(idle_mutex_);
        // stop() leaves this set through wake(), which would end the new worker's first idle wait
        // at once.
        woken_ = false;
    }
    worker = std::make_shared<std::thread>([this] { worker_loop(); });
}

void post_processing_filters::stop() {
    // Only the call that turns the flag off goes on to join, so repeated stops do nothing. It must
    // not run on the worker itself, as a thread cannot join itself.
    if (!running.exchange(false)) return;
    viewer->syncer->active = false;
    wake();
    if (worker && worker->joinable()) worker->join();
    worker.reset();
}

void post_processing_filters::wake() {
    {
        std::lock_guard<std::mutex> lock(idle_mutex_);
        // Set under the lock so that a worker between testing the condition and falling asleep
        // cannot miss it.
        woken_ = true;
    }
    idle_cv_.notify_all();
}

void post_processing_filters::idle_wait(std::chrono::milliseconds timeout) {
    ++idle_waits_;
    std::unique_lock<std::mutex> lock(idle_mutex_);
    // A wake that came before the wait still counts and ends it at once. The flag is then cleared,
    // so one wake ends one wait.
    idle_cv_.wait_for(lock, timeout, [this] { return woken_ || !running; });
    woken_ = false;
}

// Returns the newest result with its number of frames, or the previous pair again if nothing new
// has arrived.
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
    // After a synchronised pass without framesets the next one waits longer
    // on the syncers (10 ms, short enough for the syncer list's lock), so that
    // idle syncers are not polled every millisecond.
    bool sync_idle = false;
    while (running) {
        try {
            if (viewer->synchronization_enabled) {
                syncer_model& syncers = *viewer->syncer;
                if (syncers.empty()) {
                    idle_wait(std::chrono::milliseconds(30));
                    continue;
                }
                const std::vector<frameset> sets = syncers.collect_framesets(sync_idle ? 10 : 1);
                sync_idle = sets.empty();
                for (const frameset& set : sets) processing_block.invoke(set);
                continue;
            }
            std::map<int, frame_queue> current;
            {
                std::lock_guard<std::mutex> lock(viewer->streams_mutex);
                // The queues are copied so that the lock is not held during the waits below.
                // find_source_sensor() and link() also take this mutex while a frame is being
                // processed.
                current = queues;
            }
            if (current.empty()) {
                idle_wait(std::chrono::milliseconds(30));
                continue;
            }
            for (auto& [uid, queue] : current) {
                // Tested before each queue so that stopping is quick: with four silent queues, at
                // most one 30 ms wait remains instead of 120 ms.
                if (!running) break;
                frame f;
                if (queue.try_wait_for_frame(&f, 30)) processing_block.invoke(f);
            }
        } catch (...) {
            // The pass ends; the next one starts with the running test.
        }
    }
}

void post_processing_filters::process(frame f, const frame_source& source) {
    if (!f) return;
    std::vector<frame> results;
    try {
        results = collect_results(std::move(f), source);
    } catch (...) {
        return;  // this input has no result
    }
    if (results.empty()) return;
    // Even a single result is wrapped, because get_last_frameset() treats anything that is not a
    // frameset as empty.
    const frame composite = source.allocate_composite_frame(results);
    if (composite) source.frame_ready(composite);
}

std::vector<frame> post_processing_filters::collect_results(frame f, const frame_source& source) {
    const frame uploaded = uploader ? uploader->upload(std::move(f)) : f;
    const frame filtered = run_sensor_filters(uploaded, source);
    // Done before the point cloud is added, so only the filtered frames are linked to the streams
    // they came from.
    link_stream_ids(filtered, uploaded);
    std::vector<frame> results = parts_of(filtered);

    if (viewer->is_3d_view) {
        if (frame depth = viewer->pick_depth_source(filtered)) {
            // The point cloud is calculated from depth, so a disparity frame is converted first.
            if (depth.get_profile().format() == KV2_FORMAT_DISPARITY32) depth = disparity_to_depth.process(depth);
            // The GL companion's point cloud has no occlusion filter.
            if (pc->supports(occlusion_option)) pc->set_option(occlusion_option, viewer->occlusion_invalidation ? 2.f : 1.f);
            results.push_back(pc->calculate(depth));
        }
        // Chosen independently of the depth frame, so the texture is mapped even in a pass that
        // has no depth.
        if (const frame texture = viewer->pick_texture_source(filtered)) pc->map_to(texture);
    }
    return results;
}

frame post_processing_filters::run_sensor_filters(frame f, const frame_source&) {
    std::vector<std::shared_ptr<subdevice_model>> sensors;
    std::set<const subdevice_model*> seen;
    for (const frame& part : parts_of(f)) {
        std::shared_ptr<subdevice_model> s = find_source_sensor(part);
        // Each sensor is listed once, in the order of its first frame. If depth and infrared come
        // from the same sensor, its filters run once, not twice.
        if (s && seen.insert(s.get()).second) sensors.push_back(std::move(s));
    }
    frame result = std::move(f);
    for (const auto& s : sensors) {
        if (!s->filters_enabled) continue;
        // The blocks form a chain, each working on the whole output of the one before, so their
        // order affects the result.
        for (const auto& block : s->filter_models)
            if (block && block->is_enabled()) result = block->invoker(result);
    }
    return result;
}

std::shared_ptr<subdevice_model> post_processing_filters::find_source_sensor(const frame& f) {
    const int uid = f.get_profile().unique_id();
    std::lock_guard<std::mutex> lock(viewer->streams_mutex);
    for (const auto& [id, view] : viewer->streams) {
        if (!view.sensor_model) continue;
        // Compares with the id the stream was started with, so it has to be given frames from
        // before the filters. The returned shared pointer keeps the model alive after the lock is
        // released.
        if (view.start_profile.unique_id() == uid) return view.sensor_model;
    }
    return nullptr;
}

void post_processing_filters::link(const frame& a, const frame& b) {
    const int ia = a.get_profile().unique_id(), ib = b.get_profile().unique_id();
    std::lock_guard<std::mutex> lock(viewer->streams_mutex);
    // Stored in both directions, so the order of the arguments does not matter: ids 12 and 3 give
    // 12 to 3 and 3 to 12. A later link replaces an earlier one for the same id.
    viewer->streams_origin[ia] = ib;
    viewer->streams_origin[ib] = ia;
}

void post_processing_filters::link_frame_ids(const frame& a, const frame& b) {
    if (a.get_profile().stream_type() == b.get_profile().stream_type()) link(a, b);
}

void post_processing_filters::link_frameset_to_frame_ids(const frameset& set, const frame& f) {
    if (const frame g = first_of(set, f.get_profile().stream_type(), 0)) link(g, f);
}

void post_processing_filters::link_frameset_ids(const frameset& new_set, const frameset& old_set) {
    for (size_t i = 0; i < new_set.size(); ++i) {
        const frame f = new_set[i];
        const stream_profile p = f.get_profile();
        frame g;
        // Infrared and colour are matched by index as well as type. By type alone, infrared 1 and
        // 2 would both be linked to the first one. Frames without a counterpart stay unlinked.
        if (p.stream_type() == KV2_STREAM_INFRARED)
            g = infrared_frame(old_set, p.stream_index());
        else if (p.stream_type() == KV2_STREAM_COLOR)
            g = color_frame(old_set, p.stream_index());
        else
            g = first_of(old_set, p.stream_type(), 0);
        if (g) link(f, g);
    }
}

void post_processing_filters::link_stream_ids(const frame& new_frame, const frame& old_frame) {
    // A single frame converts to an empty frameset, and this picks the case below: two sets, one
    // set on either side, or two single frames.
    const frameset new_set = new_frame, old_set = old_frame;
    if (new_set && old_set)
        link_frameset_ids(new_set, old_set);
    else if (new_set)
        link_frameset_to_frame_ids(new_set, old_frame);
    else if (old_set)
        link_frameset_to_frame_ids(old_set, new_frame);
    else
        link_frame_ids(new_frame, old_frame);
}

}  // namespace kv2
