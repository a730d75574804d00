// Frames: reference semantics, typed views, framesets and stream profiles.
#include "sim_fixture.h"

namespace {

// Gives each test one synchronised set of depth, colour and infrared frames from a pipeline that
// has already stopped, so streaming does not disturb the call counts.
class frame_test : public sim_test {
protected:
    void SetUp() override {
        sim_test::SetUp();
        pipe = std::make_unique<kv2::pipeline>(ctx);
        kv2::config cfg;
        cfg.enable_stream(KV2_STREAM_DEPTH, -1, 640, 480, KV2_FORMAT_Z16, 30);
        cfg.enable_stream(KV2_STREAM_INFRARED, 2, 640, 480, KV2_FORMAT_Y8, 30);
        cfg.enable_stream(KV2_STREAM_COLOR, -1, 640, 480, KV2_FORMAT_RGB8, 30);
        cfg.set_syncer_mode(1);
        pipe->start(cfg);
        set = pipe->wait_for_frames(5000);
        // A fatal failure in SetUp keeps the test body from running, so tests can rely on all
        // three frames.
        ASSERT_EQ(set.size(), 3u);
        depth = set.first(KV2_STREAM_DEPTH);
        color = set.first(KV2_STREAM_COLOR);
        infrared = set.first(KV2_STREAM_INFRARED);
        // The frames stay usable after the stop because the fixture holds its own references.
        pipe->stop();
        kv2_test_clear_injected_errors();  // call counts from here on
    }
    // Drops the frame references before the pipeline goes; pipe is declared before the frames, so
    // resetting it here fixes the order explicitly.
    void TearDown() override {
        set = kv2::frameset();
        depth = color = infrared = kv2::frame();
        pipe.reset();
    }
    static int calls(const char* f) { return kv2_test_call_count(f); }

    kv2::context ctx;
    std::unique_ptr<kv2::pipeline> pipe;
    kv2::frameset set;
    kv2::frame depth, color, infrared;
};

// Copying, moving and destroying an empty frame must not pass a null handle to the SDK, so both
// counters stay at 0.
TEST_F(frame_test, empty_frames_make_no_sdk_calls) {
    {
        kv2::frame empty;
        kv2::frame copy = empty;
        kv2::frame moved = std::move(copy);
        EXPECT_FALSE(moved);
    }
    EXPECT_EQ(calls("kv2_frame_add_ref"), 0);
    EXPECT_EQ(calls("kv2_release_frame"), 0);
}

TEST_F(frame_test, copies_add_references_moves_do_not) {
    {
        kv2::frame copy = depth;
        EXPECT_EQ(calls("kv2_frame_add_ref"), 1);
        kv2::frame moved = std::move(copy);
        // Reads the moved-from frame on purpose: it must be empty, or its destructor would release
        // the reference a second time.
        EXPECT_FALSE(copy);
        EXPECT_EQ(calls("kv2_frame_add_ref"), 1);
        EXPECT_EQ(moved.get(), depth.get());
    }
    // Two frame objects were destroyed, but only one held a reference.
    EXPECT_EQ(calls("kv2_release_frame"), 1);
}

TEST_F(frame_test, self_assignment_keeps_the_reference) {
    kv2::frame f = depth;
    f = f;
    // One reference comes from the initial copy and one from the self-assignment, which then
    // releases the old one. The net result is a single reference held by f.
    EXPECT_EQ(calls("kv2_frame_add_ref"), 2);
    EXPECT_EQ(calls("kv2_release_frame"), 1);
    EXPECT_EQ(f.get_frame_number(), depth.get_frame_number());
}

TEST_F(frame_test, views_are_empty_for_frames_of_other_kinds) {
    struct view_case {
        const char* name;
        kv2::frame* source;
        bool video, depth_view, set_view, points_view;
    };
    // A frameset sliced to a plain frame must still be recognised as a set, because the kind is
    // asked of the SDK and not of the C++ type.
    kv2::frame set_frame = set;
    const view_case cases[] = {
        {"depth", &depth, true, true, false, false},
        {"color", &color, true, false, false, false},
        {"infrared", &infrared, true, false, false, false},
        {"frameset", &set_frame, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.source->is<kv2::video_frame>(), c.video);
        EXPECT_EQ(c.source->is<kv2::depth_frame>(), c.depth_view);
        EXPECT_EQ(c.source->is<kv2::frameset>(), c.set_view);
        EXPECT_EQ(c.source->is<kv2::points>(), c.points_view);
        EXPECT_FALSE(c.source->is<kv2::motion_frame>());
    }
}

TEST_F(frame_test, depth_view_tests_depth_on_the_source_even_when_not_video) {
    kv2::frame set_frame = set;
    const int before = calls("kv2_is_frame_extendable_to");
    kv2::depth_frame d(set_frame);
    EXPECT_FALSE(d);
    // Two questions are asked, video and depth, although the first is already answered with no.
    EXPECT_EQ(calls("kv2_is_frame_extendable_to") - before, 2);
}

// The view is empty, so its size is 0 without asking the SDK for a count.
TEST_F(frame_test, frameset_view_of_a_video_frame_has_no_count_query) {
    kv2::frameset fs(color);
    EXPECT_FALSE(fs);
    EXPECT_EQ(fs.size(), 0u);
    EXPECT_EQ(calls("kv2_embedded_frames_count"), 0);
}

TEST_F(frame_test, frameset_index_is_checked_before_the_sdk_is_asked) {
    ASSERT_EQ(set.size(), 3u);
    std::vector<kv2_stream> streams;
    for (auto f : set) streams.push_back(f.get_profile().stream_type());
    // The set's order differs from the order in which the streams were enabled: colour comes
    // before infrared.
    EXPECT_EQ(streams, (std::vector<kv2_stream>{KV2_STREAM_DEPTH, KV2_STREAM_COLOR, KV2_STREAM_INFRARED}));
    const int extracted = calls("kv2_extract_frame");
    try {
        set[3];
        FAIL() << "no exception";
    } catch (const kv2::error& e) {
        EXPECT_STREQ(e.what(), "Requested index is out of range!");
        EXPECT_TRUE(e.get_failed_function().empty());
    }
    // The count is unchanged, so index 3 of a three-frame set was refused by the wrapper itself.
    EXPECT_EQ(calls("kv2_extract_frame"), extracted);
}

TEST_F(frame_test, video_accessors_describe_the_image) {
    kv2::video_frame v = color;
    EXPECT_EQ(v.get_width(), 640);
    EXPECT_EQ(v.get_height(), 480);
    EXPECT_EQ(v.get_bits_per_pixel(), 24);
    EXPECT_EQ(v.get_bytes_per_pixel(), 3);
    EXPECT_EQ(v.get_stride_in_bytes(), 640 * 3);
    kv2::depth_frame d = depth;
    EXPECT_FLOAT_EQ(d.get_units(), 0.001f);
    EXPECT_EQ(depth.get_frame_metadata(KV2_FRAME_METADATA_FRAME_COUNTER),
              static_cast<long long>(depth.get_frame_number()));
    EXPECT_EQ(depth.get_frame_timestamp_domain(), KV2_TIMESTAMP_DOMAIN_HARDWARE_CLOCK);
    // Metadata that the frame does not carry raises an exception rather than returning a default.
    EXPECT_THROW(color.get_frame_metadata(KV2_FRAME_METADATA_OCCUPANCY_GRID_ROWS), kv2::invalid_value_error);
}

// A colour frame gives an empty depth view. Its accessors do not check for that themselves; the
// error comes from the SDK.
TEST_F(frame_test, empty_view_accessor_reaches_the_sdk_and_throws) {
    kv2::depth_frame d = color;
    EXPECT_THROW(d.get_width(), kv2::invalid_value_error);
}

TEST_F(frame_test, a_frame_knows_its_sensor) {
    auto s = depth.get_sensor();
    ASSERT_TRUE(s);
    EXPECT_STREQ(s->get_info(KV2_CAMERA_INFO_NAME), "Stereo Module");
    EXPECT_TRUE(s->is<kv2::depth_stereo_sensor>());
}

// The index is appended only when it is not 0, so the clones with index 2 and 0 read "Infrared 2"
// and "Infrared".
TEST_F(frame_test, stream_names_fall_back_to_the_stream_type_and_index) {
    EXPECT_EQ(infrared.get_profile().stream_name(), "Infrared 2");
    struct name_case {
        int index;
        const char* name;
    };
    for (auto c : {name_case{2, "Infrared 2"}, name_case{0, "Infrared"}}) {
        kv2_error* e = nullptr;
        auto* clone = kv2_clone_stream_profile(depth.get_profile().get(), KV2_STREAM_INFRARED, c.index, KV2_FORMAT_Y8, &e);
        ASSERT_EQ(e, nullptr);
        EXPECT_EQ(kv2::stream_profile(clone).stream_name(), c.name);
        // A stream_profile built from a raw pointer does not own it, so the test deletes the clone
        // itself.
        kv2_delete_stream_profile(clone);
    }
}

TEST_F(frame_test, video_profile_view_reads_resolution_and_intrinsics) {
    kv2::video_stream_profile vp(depth.get_profile());
    ASSERT_TRUE(vp);
    EXPECT_EQ(vp.width(), 640);
    EXPECT_EQ(vp.height(), 480);
    auto intr = vp.get_intrinsics();
    EXPECT_EQ(intr.width, 640);
    // 640 x 480 covered by the 1280 x 800 calibration image scaled by 0.6.
    EXPECT_NEAR(intr.fx, 643.2f * 0.6f, 1e-3);
    // The two imagers sit one baseline apart.
    auto ext = depth.get_profile().get_extrinsics_to(infrared.get_profile());
    // The sign depends on the direction of the transform, so only the magnitude is compared.
    EXPECT_NEAR(std::fabs(ext.translation[0]) * 1000, 50.0, 1e-4);
}

// Does not use the fixture, so it resets the simulation itself before creating a context.
TEST(motion_frames, carry_three_floats_and_no_video_view) {
    kv2_test_reset_simulation("{}", nullptr);
    kv2::context ctx;
    auto motion = ctx.query_devices()[0].first<kv2::motion_sensor>();
    std::vector<kv2::stream_profile> accel;
    for (auto& p : motion.get_stream_profiles())
        if (p.stream_type() == KV2_STREAM_ACCEL && p.is_default()) accel.push_back(p);
    // Exactly one default accelerometer profile is expected, since the whole vector is opened
    // below.
    ASSERT_EQ(accel.size(), 1u);
    EXPECT_FALSE(accel[0].is<kv2::video_stream_profile>());
    kv2::frame_queue q(4);
    motion.open(accel);
    motion.start(q);
    kv2::frame f = q.wait_for_frame(2000);
    motion.stop();
    motion.close();
    kv2::motion_frame m = f;
    ASSERT_TRUE(m);
    // The simulated camera is at rest, so the y axis reads gravity as about -9.81, within 0.1.
    EXPECT_NEAR(m.get_motion_data().y, -9.81, 0.1);
    EXPECT_FALSE(f.is<kv2::video_frame>());
    EXPECT_FALSE(f.is<kv2::depth_frame>());
}

}  // namespace
