/*
 * Drives the viewer's post-processing worker with camera frames and checks its results, its
 * thread's start and stop, and the links it keeps between stream ids. A frame enters through the
 * queue of an opened view or through a syncer, passes the filters, and comes back from the
 * processed queue as a frameset. Tests that call the filter chain, the id linking or the lookups
 * directly stop the worker first or do not start it. Feeding a queue and reading the map of linked
 * ids happen under viewer.streams_mutex, which the worker's side shares.
 */
#include "viewer/core/post_processing_filters.h"
#include "viewer/app/viewer_model.h"

#include "camera.h"
#include "gl_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace kv2 {
namespace {

using namespace std::chrono_literals;

class worker_test : public ::testing::Test {
protected:
    // Adding the view also starts the worker again, so a test that wants to run filters on its own
    // thread must call worker.stop() after its last open_view. The model is kept in models_ so
    // that TearDown can set streaming back to false.
    std::shared_ptr<subdevice_model> open_view(const test::camera_stream& s) {
        auto model = std::make_shared<subdevice_model>(s.dev, s.sensor, viewer);
        model->streaming = true;
        models_.push_back(model);
        viewer.add_stream_view(model, s.profile);
        return model;
    }
    // The stream must have an open view: without a queue for its id, at() throws
    // std::out_of_range. The lock covers the lookup as well as the enqueue.
    void feed(const frame& f) {
        std::lock_guard<std::mutex> lock(viewer.streams_mutex);
        worker.queues.at(f.get_profile().unique_id()).enqueue(f);
    }
    // Waits up to five seconds. A timeout gives an empty frameset, which tests as false, so
    // callers assert on the result before they look inside.
    frameset next_result() {
        frame f;
        if (!worker.processed.try_wait_for_frame(&f, 5000)) return frameset();
        return frameset(f);
    }
    // A filter step that records its name and passes the frame on.
    std::shared_ptr<processing_block_model> step(const std::string& name, bool enabled = true) {
        // The callback captures the fixture and appends to trace, which has no lock; the worker is
        // therefore stopped before such steps are put into a model.
        auto block = std::make_shared<processing_block_model>(
            nullptr, name, std::make_shared<kv2::colorizer>(),
            [this, name](frame f) {
                trace.push_back(name + (frameset(f) ? "(set)" : "(frame)"));
                return f;
            },
            error, enabled);
        return block;
    }
    // run_sensor_filters inside a processing block, as the worker calls it.
    frame filtered(const frame& f) {
        // run_sensor_filters needs a frame_source, which a processing block hands to its callback,
        // so a temporary filter is wrapped around the call.
        filter run([this](frame in, const frame_source& source) { source.frame_ready(worker.run_sensor_filters(in, source)); },
                   1);
        return run.process(f);
    }
    // The worker stops before any member goes away: trace and error are destroyed before the
    // viewer, and a step still running would write to them.
    void TearDown() override {
        worker.stop();
        for (auto& m : models_) m->streaming = false;
    }

    // Declaration order matters here. The window comes first, so it exists before the viewer is
    // built and is destroyed after it; the context must precede the viewer that takes it, and
    // worker is a reference into the viewer.
    test::gl_window window;
    context ctx;
    viewer_model viewer{ctx, false};
    post_processing_filters& worker = viewer.post_processing;
    test::camera_stream depth = test::find_stream(ctx, KV2_STREAM_DEPTH, KV2_FORMAT_Z16, 640, 480);
    test::camera_stream colour = test::find_stream(ctx, KV2_STREAM_COLOR, KV2_FORMAT_RGB8, 640, 480);
    std::vector<std::string> trace;
    std::string error;

private:
    std::vector<std::shared_ptr<subdevice_model>> models_;
};

TEST_F(worker_test, an_idle_worker_waits_instead_of_spinning) {
    // The two modes take frames from different sources, the stream queues or the syncer, so the
    // wait is checked in both. The second round also shows that a stopped worker can be started
    // again.
    for (const bool synchronised : {false, true}) {
        viewer.synchronization_enabled = synchronised;
        worker.start();
        const uint64_t before = worker.idle_waits();
        std::this_thread::sleep_for(300ms);
        const uint64_t waits = worker.idle_waits() - before;
        // Waits of up to 30 ms each: about ten, never thousands.
        EXPECT_GE(waits, 1u) << synchronised;
        // 300 ms divided by 30 ms gives ten waits; 15 leaves room for waits that end early or a
        // sleep that overruns. The lower bound of one catches a worker that did not reach its wait
        // at all.
        EXPECT_LE(waits, 15u) << synchronised;
        worker.stop();
        EXPECT_FALSE(worker.running);
        EXPECT_FALSE(viewer.syncer->active);
    }
}

TEST_F(worker_test, every_opened_view_restarts_the_worker_and_its_queue_is_served) {
    viewer.synchronization_enabled = false;
    // With the 3D view off no points are added, so the result below holds just the frame that was
    // fed.
    viewer.is_3d_view = false;
    open_view(depth);
    // This copy keeps the first thread object alive after the worker replaces it. Its joinable()
    // can then still be asked, and its address cannot be reused, which makes the pointer
    // comparison below meaningful.
    const std::shared_ptr<std::thread> first = worker.worker;
    ASSERT_TRUE(first);
    EXPECT_TRUE(viewer.syncer->active);
    open_view(colour);
    // The first thread was joined before the new one started.
    EXPECT_FALSE(first->joinable());
    ASSERT_NE(worker.worker, first);
    EXPECT_TRUE(worker.worker->joinable());
    EXPECT_EQ(worker.queues.at(colour.profile.unique_id()).capacity(), 5u);

    const test::frame_grabber frames(colour);
    const frame f = frames.next();
    feed(f);
    const frameset result = next_result();
    ASSERT_TRUE(result);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].get_frame_number(), f.get_frame_number());
    // A frame no filter touched links its stream with itself.
    std::lock_guard<std::mutex> lock(viewer.streams_mutex);
    EXPECT_EQ(viewer.streams_origin.at(colour.profile.unique_id()), colour.profile.unique_id());
}

TEST_F(worker_test, with_synchronisation_the_syncers_framesets_are_processed) {
    viewer.is_3d_view = false;
    viewer.synchronization_enabled = true;
    // No view is open, so there is no stream queue to feed: the frame can reach the worker only
    // through this syncer.
    const std::shared_ptr<syncer> sync = viewer.syncer->create_syncer();
    worker.start();
    const test::frame_grabber frames(colour);
    const frame f = frames.next();
    (*sync)(f);
    const frameset result = next_result();
    ASSERT_TRUE(result);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].get_frame_number(), f.get_frame_number());
    // The worker is stopped before the syncer is removed, so that it no longer reads from it.
    worker.stop();
    viewer.syncer->remove_syncer(sync);
}

TEST_F(worker_test, the_3d_view_adds_the_points_as_the_last_result) {
    viewer.synchronization_enabled = false;
    open_view(depth);
    const test::frame_grabber frames(depth);

    viewer.is_3d_view = true;
    feed(frames.next());
    frameset result = next_result();
    ASSERT_TRUE(result);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].get_profile().stream_type(), KV2_STREAM_DEPTH);
    EXPECT_TRUE(result[1].is<points>());

    // Switched while the worker keeps running: the next frame fed must give one result instead of
    // two, without a restart.
    viewer.is_3d_view = false;
    feed(frames.next());
    result = next_result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result.size(), 1u);
}

TEST_F(worker_test, each_sensor_runs_its_enabled_filters_once_in_order_on_the_whole_frameset) {
    viewer.synchronization_enabled = false;
    auto depth_model = open_view(depth);
    auto colour_model = open_view(colour);
    // From here on the filter lists are replaced and run on this thread, so the worker must not
    // use them at the same time.
    worker.stop();
    depth_model->filter_models = {step("decimate"), step("off", false), step("spatial")};
    colour_model->filter_models = {step("colour")};
    const test::frame_grabber depth_frames(depth), colour_frames(colour);
    const frame d = depth_frames.next(), c = colour_frames.next();

    // Switched off: nothing runs, the input passes unchanged.
    const frameset both = test::make_frameset({d, c});
    // Comparing the raw handles shows that the very same frameset comes back, not a rebuilt one
    // with equal contents.
    EXPECT_EQ(filtered(both).get(), both.get());
    EXPECT_TRUE(trace.empty());

    depth_model->filters_enabled = true;
    filtered(test::make_frameset({d}));
    // The disabled step leaves no entry, and the steps see a set although only a depth frame is
    // inside.
    EXPECT_EQ(trace, (std::vector<std::string>{"decimate(set)", "spatial(set)"}));

    // Frames of two sensors: both chains, each once, on the whole frameset.
    trace.clear();
    colour_model->filters_enabled = true;
    filtered(both);
    ASSERT_EQ(trace.size(), 3u);
    const auto position = [&](const std::string& s) { return std::find(trace.begin(), trace.end(), s) - trace.begin(); };
    EXPECT_LT(position("decimate(set)"), position("spatial(set)"));
    // The order between the two sensors is left open; only decimate before spatial is fixed.
    // std::find gives the end position, 3, for a missing name, so a value below 3 means that the
    // colour step ran.
    EXPECT_LT(position("colour(set)"), 3);

    // A frame whose stream has no view is not filtered.
    trace.clear();
    const test::camera_stream gyro = test::find_stream(ctx, KV2_STREAM_GYRO, KV2_FORMAT_MOTION_XYZ32F, 0, 0, 200);
    const test::frame_grabber gyro_frames(gyro);
    filtered(gyro_frames.next());
    EXPECT_TRUE(trace.empty());
}

TEST_F(worker_test, stream_ids_link_both_ways_by_kind) {
    const test::camera_stream ir = test::find_stream(ctx, KV2_STREAM_INFRARED, KV2_FORMAT_Y8, 640, 480);
    const test::camera_stream gyro = test::find_stream(ctx, KV2_STREAM_GYRO, KV2_FORMAT_MOTION_XYZ32F, 0, 0, 200);
    const test::frame_grabber ir_frames(ir), colour_frames(colour), gyro_frames(gyro);
    const frame i = ir_frames.next(), c = colour_frames.next(), g = gyro_frames.next();
    const int iu = i.get_profile().unique_id(), cu = c.get_profile().unique_id(), gu = g.get_profile().unique_id();
    // Copies and clears the map under one lock, so each expectation sees only the links made by
    // the call just before it.
    const auto origins = [&] {
        std::lock_guard<std::mutex> lock(viewer.streams_mutex);
        auto copy = viewer.streams_origin;
        viewer.streams_origin.clear();
        return copy;
    };
    using links = std::map<int, int>;

    worker.link_stream_ids(i, c);  // two single frames of different types
    EXPECT_EQ(origins(), links{});
    worker.link_stream_ids(i, i);
    EXPECT_EQ(origins(), (links{{iu, iu}}));
    // Of a set and a single frame, the member with the single frame's stream type is linked.
    // Colour has no partner here and leaves no entry. Both sides have the same id, so the two
    // directions fall together into one entry.
    worker.link_stream_ids(test::make_frameset({c, i}), i);
    EXPECT_EQ(origins(), (links{{iu, iu}}));
    worker.link_stream_ids(g, test::make_frameset({i, g}));
    EXPECT_EQ(origins(), (links{{gu, gu}}));
    // Frameset to frameset: infrared by index, colour by index, others by type.
    worker.link_stream_ids(test::make_frameset({i, c, g}), test::make_frameset({c, i}));
    // The gyro frame has no partner in the second set, so gu is absent. The differing order of the
    // two sets does not matter.
    EXPECT_EQ(origins(), (links{{cu, cu}, {iu, iu}}));
    worker.link_stream_ids(test::make_frameset({c, g}), test::make_frameset({g}));
    EXPECT_EQ(origins(), (links{{gu, gu}}));
}

// After a filter changed a stream's profile, the links go both ways; a frame
// of the original stream still reaches its own view.
TEST_F(worker_test, ready_frames_reach_their_own_view_else_the_view_they_came_from) {
    open_view(depth);
    // The links are written by hand below, so the worker is stopped to keep it from changing them.
    worker.stop();
    const test::frame_grabber depth_frames(depth), colour_frames(colour);
    const int du = depth.profile.unique_id(), cu = colour.profile.unique_id();
    {
        std::lock_guard<std::mutex> lock(viewer.streams_mutex);
        viewer.streams_origin[du] = cu;
        viewer.streams_origin[cu] = du;
    }
    const frame d = depth_frames.next();
    // The link from du leads to cu, but du has a view of its own, and that view wins.
    EXPECT_TRUE(viewer.upload_to_origin_view(d));
    EXPECT_EQ(viewer.streams.at(du).last_frame_number, d.get_frame_number());

    const frame c = colour_frames.next();  // stands for the filter's output
    // cu has no view, so the link cu to du is followed and the frame lands in the depth view. That
    // view then records cu as its last profile, and no new view appears for cu.
    EXPECT_TRUE(viewer.upload_to_origin_view(c));
    EXPECT_EQ(viewer.streams.at(du).last_profile.unique_id(), cu);
    EXPECT_EQ(viewer.streams.count(cu), 0u);
}

TEST_F(worker_test, frameset_lookups_take_video_frames_only) {
    const test::camera_stream ir = test::find_stream(ctx, KV2_STREAM_INFRARED, KV2_FORMAT_Y8, 640, 480);
    const test::camera_stream gyro = test::find_stream(ctx, KV2_STREAM_GYRO, KV2_FORMAT_MOTION_XYZ32F, 0, 0, 200);
    const test::frame_grabber ir_frames(ir), gyro_frames(gyro), colour_frames(colour);
    const frame i = ir_frames.next(), g = gyro_frames.next(), c = colour_frames.next();
    // The gyro frame stands first on purpose: a lookup that took the first frame whatever its kind
    // would return it in place of an image.
    const frameset set = test::make_frameset({g, i, c});

    EXPECT_EQ(first_of(set, KV2_STREAM_GYRO, 0).get_frame_number(), g.get_frame_number());
    // The set does hold an infrared frame, but in Y8; asking for Y16 must give an empty frame
    // rather than the nearest match.
    EXPECT_FALSE(first_of(set, KV2_STREAM_INFRARED, KV2_FORMAT_Y16));
    EXPECT_EQ(infrared_frame(set, 0).get_profile().unique_id(), i.get_profile().unique_id());
    EXPECT_EQ(infrared_frame(set, i.get_profile().stream_index()).get_profile().unique_id(), i.get_profile().unique_id());
    EXPECT_EQ(color_frame(set, c.get_profile().stream_index()).get_profile().unique_id(), c.get_profile().unique_id());
    // Grey infrared is no stand-in for colour.
    EXPECT_FALSE(color_frame(test::make_frameset({i}), i.get_profile().stream_index()));
}

}  // namespace
}  // namespace kv2
