/*
 * Exercises the viewer's state without its window: settings, stream views, source selection,
 * layout and the shutdown of a live sensor. Most tests share a fixture whose sensor models only
 * claim to stream, so views can be added and dropped without starting a camera; tests that need
 * real frames use grabbers or a streaming sensor. Settings pass through the process-wide store and
 * its file, so tests that change them either put them back or reread the file to see what was
 * written. Locks are taken where a test touches maps guarded by the viewer's streams mutex.
 */
#include "viewer/app/viewer_model.h"

#include "camera.h"
#include "streaming.h"
#include "settings_sandbox.h"

#include <core/config_file.h>

#include <core/settings_defaults.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace kv2 {
namespace {

class viewer_test : public ::testing::Test {
protected:
    // A sensor model of the camera's depth sensor that claims to stream,
    // without starting it.
    std::shared_ptr<subdevice_model> visible_sensor(const test::camera_stream& s) {
        auto model = std::make_shared<subdevice_model>(s.dev, s.sensor, viewer);
        model->streaming = true;
        // Remembered so that TearDown can withdraw the claim before the models and the viewer are
        // destroyed; these sensors were never started.
        claimed_.push_back(model);
        return model;
    }
    void TearDown() override {
        for (auto& model : claimed_) model->streaming = false;
    }
    test::camera_stream depth_stream() {
        return test::find_stream(ctx, KV2_STREAM_DEPTH, KV2_FORMAT_Z16, 640, 480);
    }
    test::camera_stream colour_stream() {
        return test::find_stream(ctx, KV2_STREAM_COLOR, KV2_FORMAT_RGB8, 640, 480);
    }

    // Declared before the viewer, so it is built first and destroyed last: the viewer is
    // constructed from it.
    context ctx;
    viewer_model viewer{ctx, false};

private:
    std::vector<std::shared_ptr<subdevice_model>> claimed_;
};

// A settings file that cannot be used is told in the window once the
// viewer starts. The process-wide store reads its file once: the check runs
// in a process of its own, whose first read meets the broken file.
TEST(viewer_settings_file, a_broken_settings_file_is_told_in_a_warning_toast) {
    // The threadsafe style runs the binary again for the child, which therefore starts with a
    // store that has read nothing yet. A plain fork would inherit whatever earlier tests had
    // loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto told = [] {
        const std::string file = test::settings_file();
        // The comma before the closing brace is the error: the brace it leaves in place of a key
        // is character 27, the column the toast must report. The temporary stream closes at the
        // end of this statement, so the file is complete before the viewer is built.
        std::ofstream(file) << R"({"window.font_size": "20",})";
        context ctx;
        viewer_model viewer(ctx, false);
        for (const auto& toast : viewer.notifications->pending_notifications())
            if (toast->severity == 2 &&
                toast->text.find("The file \"" + file + "\" is not valid JSON: line 1, column 27: ") == 0 &&
                toast->text.find("kept as \"" + file + ".invalid\"") != std::string::npos)
                return true;
        return false;
    };
    // The child can report back only through its exit code, so the lambda's result becomes 0 or 1.
    EXPECT_EXIT(std::exit(told() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST_F(viewer_test, starts_with_its_defaults_and_the_settings_fallbacks) {
    EXPECT_TRUE(viewer.streams.empty());
    EXPECT_EQ(viewer.selected_depth_source_uid, -1);
    EXPECT_EQ(viewer.selected_texture_source_uid, -1);
    EXPECT_TRUE(viewer.synchronization_enabled);
    ASSERT_EQ(viewer.exporters.size(), 1u);
    const exporter_info& ply = viewer.exporters.at(export_kind::ply);
    EXPECT_EQ(ply.name, "PLY");
    EXPECT_EQ(ply.extension, ".ply");
    // The length is given because the text holds null characters: 25 for the label, a null, 5 for
    // the pattern and two more nulls make 33. Without it the string would end at the first null.
    EXPECT_EQ(ply.filters, std::string("Polygon File Format (PLY)\0*.ply\0\0", 33));
    EXPECT_EQ(viewer.skipped_options, (std::unordered_set<int>{43, 44, 45, 19, 83, 98}));
    EXPECT_EQ(viewer.camera_position, (float3{0, 0, -1}));
    EXPECT_EQ(viewer.camera_up, (float3{0, -1, 0}));

    // No settings file: the reload's fallbacks.
    EXPECT_TRUE(viewer.is_3d_view);
    EXPECT_EQ(viewer.shading_mode, 2);
    EXPECT_EQ(viewer.ground_truth_mm, 1200);
    EXPECT_TRUE(viewer.show_skybox);
    EXPECT_TRUE(viewer.show_zones_3d);
    EXPECT_EQ(viewer.lpc_point_size, 0);

    const auto log = viewer.notifications->output.entries();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                            [](const log_entry& e) { return e.text == "libkorvane version: 2.58.10\n" && e.severity == 1; }));

    // Read from disk: construction alone must record the version that the next start compares
    // with.
    EXPECT_EQ(config_file(test::settings_file()).get_int("viewer_model.sdk_version", 0), KV2_API_VERSION);
}

// The skybox follows the graphics-card default registered at start, as the
// settings window's check box does, until a stored value says otherwise.
TEST_F(viewer_test, skybox_follows_the_registered_default_until_one_is_stored) {
    struct row {
        const char* vendor;
        bool shown;
    } const rows[] = {{"Mesa/X.org", false}, {"NVIDIA Corporation", true}};
    // Copied back after every row, so a value stored for the first vendor cannot pass for a stored
    // one when the second vendor's default is tested.
    const config_file saved(config_file::instance());
    for (const row& r : rows) {
        config_file pending(config_file::instance());
        register_settings_defaults(pending, r.vendor, "4.5 (Core Profile)");
        viewer.reload_settings(&pending);
        EXPECT_EQ(viewer.show_skybox, r.shown) << r.vendor;
        // The stored value is the opposite of the default; an equal one could not show which of
        // the two was used.
        pending.set("performance.show_skybox", !r.shown);
        viewer.reload_settings(&pending);
        EXPECT_EQ(viewer.show_skybox, !r.shown) << r.vendor;
        config_file::instance() = saved;
    }
}

TEST_F(viewer_test, a_newer_sdk_is_announced_once) {
    // The fixture's own viewer has already recorded the current version, so an older one is put
    // back to imitate an upgrade.
    config_file::instance().set_int("viewer_model.sdk_version", KV2_API_VERSION - 1);
    viewer_model upgraded(ctx, false);
    const auto announced = upgraded.notifications->pending_notifications();
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced.front()->get_title(), "What's new in libkorvane 2.58.10");
    EXPECT_EQ(config_file(test::settings_file()).get_int("viewer_model.sdk_version", 0), KV2_API_VERSION);
    // The viewer before it has recorded the current version, so this one finds nothing new.
    viewer_model again(ctx, false);
    EXPECT_TRUE(again.notifications->pending_notifications().empty());
}

TEST_F(viewer_test, reload_adopts_units_measuring_and_routes_the_tool_log) {
    EXPECT_TRUE(viewer.metric_system);
    EXPECT_FALSE(viewer.measurement.is_enabled());
    config_file pending(config_file::instance());
    pending.set("viewer_model.metric_system", false);
    pending.set("viewer_model.is_measuring", true);
    pending.set("viewer_model.is_3d_view", false);
    viewer.reload_settings(&pending);

    EXPECT_FALSE(viewer.metric_system);
    EXPECT_TRUE(viewer.measurement.is_enabled());
    EXPECT_FALSE(viewer.is_3d_view);
    EXPECT_FALSE(viewer.measurement.is_metric());
    const config_file written(test::settings_file());
    // The fallback is the opposite of the expected value, so the check also fails if the key was
    // never written.
    EXPECT_FALSE(written.get_or_default("viewer_model.metric_system", true));

    // Calls the tool's log hook directly: the viewer must have connected it to its output at
    // severity 1.
    viewer.measurement.on_log("Measured distance of 1 m");
    const auto log = viewer.notifications->output.entries();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const log_entry& e) {
        return e.text == "Measured distance of 1 m" && e.severity == 1;
    }));

    viewer.disable_measurement();
    EXPECT_FALSE(config_file(test::settings_file()).get_or_default("viewer_model.is_measuring", true));
    // The store outlives this test within the process, so the changed keys are removed to let
    // later tests see the fallbacks again.
    for (const char* key : {"viewer_model.metric_system", "viewer_model.is_measuring", "viewer_model.is_3d_view"})
        config_file::instance().remove(key);
}

TEST(sdk_version_text, major_minor_patch_or_plain) {
    EXPECT_EQ(sdk_version_text(25810), "2.58.10");
    EXPECT_EQ(sdk_version_text(9000), "9000");
    // The largest number without a major part, next to the limit of 10000.
    EXPECT_EQ(sdk_version_text(9999), "9999");
}

TEST(mat4_multiply, row_times_column) {
    std::array<float, 16> a{}, b{};
    // Neither matrix is symmetric, so swapped operands would show: a times b gives 0 + 12 + 16 +
    // 12 = 40 in the first cell, b times a gives 328.
    for (int i = 0; i < 16; ++i) a[i] = static_cast<float>(i), b[i] = static_cast<float>(16 - i);
    const auto r = mat4_multiply(a, b);
    // [1][2] = a[1][k] * b[k][2] = 4*14 + 5*10 + 6*6 + 7*2
    EXPECT_EQ(r[4 * 1 + 2], 4 * 14 + 5 * 10 + 6 * 6 + 7 * 2);
    EXPECT_EQ(r[0], 0 * 16 + 1 * 12 + 2 * 8 + 3 * 4);
}

TEST_F(viewer_test, a_restarted_profile_reuses_its_view_and_queue) {
    const test::camera_stream depth = depth_stream();
    auto model = visible_sensor(depth);
    const int uid = depth.profile.unique_id();
    viewer.add_stream_view(model, depth.profile);
    ASSERT_EQ(viewer.streams.count(uid), 1u);
    // Kept as addresses to compare after the second add: the view and its queue must be the same
    // objects, not equal replacements.
    stream_model* view = &viewer.streams.at(uid);
    const auto queue = viewer.post_processing.queues.at(uid).get();
    EXPECT_EQ(viewer.post_processing.queues.at(uid).capacity(), 5u);
    EXPECT_TRUE(viewer.post_processing.running);
    EXPECT_EQ(view->frame_size, (float2{640, 480}));
    EXPECT_EQ(view->hardware_size, (float2{640, 480}));

    viewer.add_stream_view(model, depth.profile);
    EXPECT_EQ(viewer.streams.size(), 1u);
    EXPECT_EQ(&viewer.streams.at(uid), view);
    EXPECT_EQ(viewer.post_processing.queues.at(uid).get(), queue);

    // A queue the sensor's frame callback made first keeps its capacity of 1.
    const test::camera_stream colour = colour_stream();
    {
        // The queue map is changed under the streams mutex, and before the view is added, to
        // imitate a frame that arrives first.
        std::lock_guard<std::mutex> lock(viewer.streams_mutex);
        viewer.post_processing.queues.emplace(colour.profile.unique_id(), frame_queue(1));
    }
    // Adding the view must leave an existing queue alone. Replacing it with one of capacity 5
    // would drop frames already waiting in it.
    viewer.add_stream_view(visible_sensor(colour), colour.profile);
    EXPECT_EQ(viewer.post_processing.queues.at(colour.profile.unique_id()).capacity(), 1u);
}

TEST_F(viewer_test, views_of_stopped_sensors_go_and_paused_ones_stay) {
    const test::camera_stream depth = depth_stream(), colour = colour_stream();
    auto depth_model = visible_sensor(depth);
    auto colour_model = std::make_shared<subdevice_model>(colour.dev, colour.sensor, viewer);
    colour_model->pause();  // paused, not streaming: still shown
    viewer.add_stream_view(depth_model, depth.profile);
    viewer.add_stream_view(colour_model, colour.profile);
    const int depth_uid = depth.profile.unique_id();
    // From here on every reference the viewer can hold to the depth view is set, so that its
    // removal has something to clear.
    viewer.selected_depth_source_uid = depth_uid;
    viewer.selected_texture_source_uid = depth_uid;
    viewer.last_texture = viewer.streams.at(depth_uid).texture;
    viewer.post_processing.depth_stream_active = true;
    viewer.maximized_stream = &viewer.streams.at(depth_uid);
    viewer.fullscreen = true;

    // Nothing goes yet: one sensor claims to stream and the other is paused.
    viewer.drop_inactive_streams();
    EXPECT_EQ(viewer.streams.size(), 2u);

    depth_model->streaming = false;
    viewer.drop_inactive_streams();
    EXPECT_EQ(viewer.streams.size(), 1u);
    EXPECT_EQ(viewer.streams.count(colour.profile.unique_id()), 1u);
    EXPECT_EQ(viewer.post_processing.queues.count(depth_uid), 0u);
    EXPECT_EQ(viewer.selected_depth_source_uid, -1);
    EXPECT_EQ(viewer.selected_texture_source_uid, -1);
    EXPECT_FALSE(viewer.last_texture);
    EXPECT_FALSE(viewer.post_processing.depth_stream_active);
    // This is a plain pointer into the stream map, so it would dangle if it were kept after the
    // view is erased.
    EXPECT_EQ(viewer.maximized_stream, nullptr);
    EXPECT_FALSE(viewer.fullscreen);
}

TEST_F(viewer_test, depth_and_texture_sources_of_a_frameset) {
    const test::frame_grabber colour(colour_stream()), depth(depth_stream());
    const frame c = colour.next(), d = depth.next();
    const frameset both = test::make_frameset({c, d});
    const int colour_uid = c.get_profile().unique_id(), depth_uid = d.get_profile().unique_id();

    struct source_case {
        int selected;
        int expected_uid;  // 0: none
    };
    // With nothing selected (-1) the depth frame is taken. A selected uid is followed even if it
    // is the colour stream, and an unknown one gives no frame rather than a fallback.
    for (const source_case& sc : {source_case{-1, depth_uid}, source_case{colour_uid, colour_uid},
                                  source_case{depth_uid, depth_uid}, source_case{4242, 0}}) {
        viewer.selected_depth_source_uid = sc.selected;
        const frame picked = viewer.pick_depth_source(both);
        // An empty frame has no profile to ask, so 0 stands for it.
        EXPECT_EQ(picked ? picked.get_profile().unique_id() : 0, sc.expected_uid) << "selected " << sc.selected;
    }

    // A derived stream counts as its origin.
    viewer.selected_depth_source_uid = 777;
    {
        std::lock_guard<std::mutex> lock(viewer.streams_mutex);
        viewer.streams_origin[depth_uid] = 777;
    }
    // A single frame works as well as a frameset. The selection 777 matches only through the
    // origin entry made just above.
    EXPECT_TRUE(viewer.pick_depth_source(d));

    // With nothing selected the texture comes from colour, unlike the depth choice. The row for
    // 777 relies on the origin entry still being there, and the frame's own uid goes on matching
    // beside it.
    for (const source_case& sc : {source_case{-1, colour_uid}, source_case{depth_uid, depth_uid},
                                  source_case{777, depth_uid}, source_case{4242, 0}}) {
        viewer.selected_texture_source_uid = sc.selected;
        const frame picked = viewer.pick_texture_source(both);
        EXPECT_EQ(picked ? picked.get_profile().unique_id() : 0, sc.expected_uid) << "selected " << sc.selected;
    }
}

TEST_F(viewer_test, points_never_texture_the_point_cloud) {
    const test::frame_grabber depth(depth_stream());
    const frame d = depth.next();
    const points cloud = viewer.post_processing.pc->calculate(d);
    viewer.selected_texture_source_uid = -1;
    // The cloud is refused even while nothing is selected, a state in which the depth frame below
    // is accepted.
    EXPECT_FALSE(viewer.pick_texture_source(cloud));
    EXPECT_TRUE(viewer.accepts_as_texture(d));  // depth textures the cloud while nothing is chosen
    viewer.selected_texture_source_uid = 4242;
    EXPECT_FALSE(viewer.accepts_as_texture(d));
    viewer.selected_texture_source_uid = d.get_profile().unique_id();
    EXPECT_TRUE(viewer.accepts_as_texture(d));
}

TEST_F(viewer_test, a_maximized_view_that_is_gone_gives_back_the_grid) {
    const test::camera_stream depth = depth_stream(), colour = colour_stream();
    auto depth_model = visible_sensor(depth);
    viewer.add_stream_view(depth_model, depth.profile);
    viewer.add_stream_view(visible_sensor(colour), colour.profile);
    const rect area{340, 50, 1000, 600};

    viewer.maximized_stream = &viewer.streams.at(depth.profile.unique_id());
    viewer.fullscreen = true;
    viewer.calc_layout(area);
    ASSERT_EQ(viewer.layout.size(), 1u);
    // The stream's header takes 32 pixels off the top: y goes from 50 to 82 and the height from
    // 600 to 568.
    EXPECT_EQ(viewer.layout.at(depth.profile.unique_id()), (rect{340, 82, 1000, 568}));

    // The maximized view is still in the map, but its sensor no longer counts as visible. The
    // layout must leave full screen by itself, without waiting for the drop, and give the space to
    // the colour view.
    depth_model->streaming = false;  // not visible any more, not yet dropped
    viewer.calc_layout(area);
    EXPECT_FALSE(viewer.fullscreen);
    ASSERT_EQ(viewer.layout.size(), 1u);
    EXPECT_EQ(viewer.layout.count(colour.profile.unique_id()), 1u);
}

TEST_F(viewer_test, blend_layout_follows_a_smoothstep_over_100_ms) {
    const auto start = std::chrono::steady_clock::now();
    const stream_layout before{{3, rect{0, 0, 100, 100}}};
    const stream_layout after{{3, rect{100, 0, 300, 100}}, {4, rect{0, 200, 40, 20}}};
    // Dated one second back, so this layout has long settled when the next call brings a different
    // one.
    viewer.blend_layout({}, before, start - std::chrono::seconds(1));
    viewer.blend_layout({}, after, start);  // the change starts the transition
    struct row {
        int ms;
        float s;
    };
    // The curve is 3t² - 2t³: at 25 ms t is 0.25 and s = 0.1875 - 0.03125 = 0.15625. The row for
    // 25 comes after the one for 50 to show that the result depends on the time passed in, not on
    // the previous call. Beyond 100 ms it stays at 1.
    for (const row r : {row{0, 0.f}, row{50, 0.5f}, row{25, 0.15625f}, row{100, 1.f}, row{400, 1.f}}) {
        SCOPED_TRACE(r.ms);
        const stream_layout l = viewer.blend_layout({}, after, start + std::chrono::milliseconds(r.ms));
        // Tile 3 is in both layouts and is interpolated between them: at s = 0.15625 its x is
        // 15.625 and its width 131.25.
        EXPECT_FLOAT_EQ(l.at(3).x, 100 * r.s);
        EXPECT_FLOAT_EQ(l.at(3).w, 100 + 200 * r.s);
        // The new tile grows out of its centre (20, 210).
        EXPECT_FLOAT_EQ(l.at(4).x, 20 - 20 * r.s);
        EXPECT_FLOAT_EQ(l.at(4).h, 20 * r.s);
    }
}

TEST(object_palette, six_colours_then_white_and_freed_colours_return) {
    object_palette palette;
    std::vector<uint64_t> ids{11, 12, 13, 14, 15, 16, 17};
    // Called with the full list of live ids before colours are asked for; an id missing from a
    // later list loses its colour.
    palette.keep_only(ids);
    std::vector<int> given;
    for (uint64_t id : ids) given.push_back(palette.colour_of(id));
    // Six indices are handed out in order of asking. The seventh object finds none free and shares
    // index 0.
    EXPECT_EQ(given, (std::vector<int>{0, 1, 2, 3, 4, 5, 0}));
    EXPECT_EQ(palette.colour_of(13), 2);  // kept by its id
    // Id 13 is missing, which frees index 2. The new id 18 takes it, while the others keep theirs.
    palette.keep_only({11, 12, 14, 15, 16, 17});
    EXPECT_EQ(palette.colour_of(18), 2);
    EXPECT_EQ(object_palette::rgba(1), (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(object_palette::rgba(5), (std::array<float, 4>{1, 1, 0, 1}));

    EXPECT_FLOAT_EQ(object_brightness(0), 1.5f);
    EXPECT_FLOAT_EQ(object_brightness(1), 0.875f);
    // From 0 to 1 the value drops by 0.625. At that rate it would be negative at 3, so the fall
    // has to flatten out and leave distant objects visible at 0.25.
    EXPECT_FLOAT_EQ(object_brightness(3), 0.25f);
}

TEST_F(viewer_test, a_new_tile_grows_out_of_its_centre_in_100_ms) {
    const stream_layout target{{7, rect{100, 200, 400, 300}}};
    // Without a time argument the real clock is used, hence the sleep below, a little longer than
    // the 100 ms transition. The tile starts with no size at its centre: (100 + 400 / 2, 200 + 300
    // / 2) = (300, 350).
    const stream_layout at_start = viewer.blend_layout({}, target);
    EXPECT_EQ(at_start.at(7), (rect{300, 350, 0, 0}));
    std::this_thread::sleep_for(std::chrono::milliseconds(110));
    EXPECT_EQ(viewer.blend_layout({}, target).at(7), target.at(7));

    // A tile that moves glides from where it was.
    const stream_layout moved{{7, rect{200, 200, 400, 300}}};
    // The call that first sees a changed layout starts the transition and still returns the old
    // place, so x is exactly 100.
    const stream_layout gliding = viewer.blend_layout({}, moved);
    EXPECT_EQ(gliding.at(7).x, 100.f);
}

}  // namespace
}  // namespace kv2

namespace kv2 {
namespace {

// The viewer holds the last reference to a streaming sensor model: its
// destruction stops the worker, then the sensor, and leaves the sensor free.
TEST(viewer_lifetime, ends_while_a_sensor_streams) {
    context ctx;
    const test::camera_stream depth = test::find_stream(ctx, KV2_STREAM_DEPTH, KV2_FORMAT_Z16, 640, 480);
    // On the heap so that it can be destroyed in the middle of the test, while frames are
    // arriving.
    auto viewer = std::make_unique<viewer_model>(ctx, false);
    viewer->synchronization_enabled = false;
    test::streaming_sensor started(std::make_shared<subdevice_model>(depth.dev, depth.sensor, *viewer), *viewer,
                                   {depth.profile});
    ASSERT_EQ(viewer->streams.size(), 1u);
    frame processed;
    // Waits up to 5 seconds for one processed frame, so the worker is known to be running when the
    // viewer is destroyed.
    EXPECT_TRUE(viewer->post_processing.processed.try_wait_for_frame(&processed, 5000));
    viewer.reset();
    // Opening the same stream again and getting a frame works only if the destroyed viewer has
    // stopped and released the sensor.
    const test::frame_grabber again(depth);
    EXPECT_TRUE(again.next());
}

}  // namespace
}  // namespace kv2
