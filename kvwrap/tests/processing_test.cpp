// Processing blocks, filters, frame queues and the point cloud and colouriser.
#include <cmath>

#include "sim_fixture.h"

namespace {

// Feeds captured frames through queues, the colorizer, the point cloud and user-written blocks,
// and checks the frames, values and errors that come out. SetUp captures one frameset for each
// test and takes its depth and colour frames as the common input. Whether a frame was passed on or
// replaced is judged by comparing raw handles. Computed points and texture coordinates are checked
// against the SDK's own projection functions, called by hand.
class processing_test : public sim_test {
protected:
    // gtest calls only the most derived SetUp, so the base one has to be called here, before the
    // capture.
    void SetUp() override {
        sim_test::SetUp();
        set = capture_depth_and_color(ctx);
        depth = set.first(KV2_STREAM_DEPTH);
        color = set.first(KV2_STREAM_COLOR);
    }
    // Releases the frames now; as members they would otherwise live until the fixture object is
    // destroyed, which is after TearDown.
    void TearDown() override {
        set = kv2::frameset();
        depth = color = kv2::frame();
    }
    // Declared ahead of the frames, so it is built before them and destroyed after them.
    kv2::context ctx;
    kv2::frameset set;
    kv2::frame depth, color;
};

TEST_F(processing_test, queue_poll_on_empty_queue_leaves_output_unchanged) {
    kv2::frame_queue q(2);
    // Starts from a real frame, so that a failed poll that cleared the output would be noticed.
    kv2::frame out = color;
    EXPECT_FALSE(q.poll_for_frame(&out));
    EXPECT_EQ(out.get(), color.get());
    q.enqueue(depth);
    EXPECT_TRUE(q.poll_for_frame(&out));
    EXPECT_EQ(out.get(), depth.get());
}

TEST_F(processing_test, queue_keeps_only_its_capacity_and_drops_the_oldest) {
    kv2::frame_queue q(1, true);
    EXPECT_EQ(q.capacity(), 1u);
    EXPECT_TRUE(q.keep_frames());
    q.enqueue(color);
    // With a capacity of 1 this pushes out the colour frame, so the poll below must give depth.
    q.enqueue(depth);
    kv2::frame out;
    EXPECT_TRUE(q.poll_for_frame(&out));
    EXPECT_EQ(out.get(), depth.get());
    EXPECT_FALSE(q.try_wait_for_frame(&out, 10));
    // On the same empty queue the try variant returns false, while this one reports the timeout as
    // an exception.
    EXPECT_THROW(q.wait_for_frame(10), kv2::wrong_api_call_sequence_error);
}

TEST_F(processing_test, process_of_an_empty_frame_passes_null_to_the_sdk) {
    kv2::colorizer c;
    const int refs = kv2_test_call_count("kv2_frame_add_ref");
    EXPECT_THROW(c.process(kv2::frame()), kv2::invalid_value_error);
    // An empty frame has no reference to pass on, so the wrapper must not ask the SDK to add one.
    EXPECT_EQ(kv2_test_call_count("kv2_frame_add_ref"), refs);
}

TEST_F(processing_test, colorizer_maps_depth_through_its_range) {
    kv2::colorizer c;
    // With equalisation off, the colour depends on the distance range set below and not on the
    // histogram of the image.
    c.set_option(KV2_OPTION_HISTOGRAM_EQUALIZATION_ENABLED, 0);
    c.set_option(KV2_OPTION_COLOR_SCHEME, 2);  // white (near) to black (far)
    struct range_case {
        float min, max;
        bool bright;
    };
    // Both ranges go through the same colorizer, so the second round also shows that changed
    // options apply to the next frame.
    for (auto rc : {range_case{2.0f, 4.0f, true}, range_case{0.1f, 0.5f, false}}) {
        c.set_option(KV2_OPTION_MIN_DISTANCE, rc.min);
        c.set_option(KV2_OPTION_MAX_DISTANCE, rc.max);
        kv2::video_frame rgb = c.process(depth);
        ASSERT_TRUE(rgb);
        EXPECT_EQ(rgb.get_profile().format(), KV2_FORMAT_RGB8);
        // Points at pixel (320, 240): 240 rows of stride bytes, then 320 pixels of 3 bytes. Using
        // the stride keeps this right if rows are padded.
        const auto* px = static_cast<const uint8_t*>(rgb.get_data()) + (240 * rgb.get_stride_in_bytes() + 320 * 3);
        if (rc.bright) {
            EXPECT_GT(px[0], 240);  // 1 m is below the range: first colour
        } else {
            EXPECT_LT(px[0], 15);  // 1 m is beyond the range: last colour
        }
    }
    // A frame that is not depth passes through unchanged.
    EXPECT_EQ(c.process(color).get(), color.get());
}

TEST_F(processing_test, pointcloud_deprojects_every_pixel) {
    kv2::pointcloud pc;
    kv2::points p = pc.calculate(depth);
    ASSERT_TRUE(p);
    ASSERT_EQ(p.size(), 640u * 480u);
    kv2::depth_frame d = depth;
    auto intr = kv2::video_stream_profile(depth.get_profile()).get_intrinsics();
    const auto* v = p.get_vertices();
    // Three rows by three columns cover the corners, the edges and the centre, where an error in
    // the intrinsics or the row order would show.
    for (int y : {0, 240, 479})
        for (int x : {0, 320, 639}) {
            // Vertices are stored row by row: pixel (320, 240) is vertex 240 * 640 + 320 = 153920.
            const auto& pt = v[y * 640 + x];
            const float z = d.get_distance(x, y);
            float expected[3];
            const float pixel[2] = {static_cast<float>(x), static_cast<float>(y)};
            kv2_deproject_pixel_to_point(expected, &intr, pixel, z);
            EXPECT_FLOAT_EQ(pt.z, z);
            EXPECT_NEAR(pt.x, expected[0], 1e-5);
            EXPECT_NEAR(pt.y, expected[1], 1e-5);
        }
}

TEST_F(processing_test, map_to_textures_points_from_the_colour_camera) {
    kv2::pointcloud pc;
    // Has to come before calculate: it selects the texture stream by setting the three filter
    // options read back below.
    pc.map_to(color);
    EXPECT_EQ(pc.get_option(KV2_OPTION_STREAM_FILTER), static_cast<float>(KV2_STREAM_COLOR));
    EXPECT_EQ(pc.get_option(KV2_OPTION_STREAM_FORMAT_FILTER), static_cast<float>(KV2_FORMAT_RGB8));
    EXPECT_EQ(pc.get_option(KV2_OPTION_STREAM_INDEX_FILTER), 0.0f);
    kv2::points p = pc.calculate(depth);
    // Project a centre point into the colour image by hand.
    const auto& pt = p.get_vertices()[240 * 640 + 320];
    // A pixel without depth has no point to project, so the comparison would mean nothing.
    ASSERT_GT(pt.z, 0);
    // The direction matters: the point lies in depth camera space and must be moved into that of
    // the colour camera before it is projected.
    auto ext = depth.get_profile().get_extrinsics_to(color.get_profile());
    auto cintr = kv2::video_stream_profile(color.get_profile()).get_intrinsics();
    float q[3], px[2];
    kv2_transform_point_to_point(q, &ext, &pt.x);
    kv2_project_point_to_pixel(px, &cintr, q);
    const auto& uv = p.get_texture_coordinates()[240 * 640 + 320];
    // Texture coordinates are fractions of the image size, so u = 0.5 would be column 320 of 640.
    EXPECT_NEAR(uv.u * 640, px[0], 1e-2);
    EXPECT_NEAR(uv.v * 480, px[1], 1e-2);
    // The colour camera sits beside the depth camera: the mapping is not the identity.
    EXPECT_GT(std::fabs(uv.u * 640 - 320), 5.0f);
}

TEST_F(processing_test, a_processing_function_publishes_a_composite_of_its_frames) {
    // Captured by reference in wrap's function, so it is declared first and outlives it.
    kv2::pointcloud inner;
    kv2::filter wrap(
        [&](kv2::frame f, kv2::frame_source& src) {
            kv2::frame pts = inner.calculate(f);
            src.frame_ready(src.allocate_composite_frame({f, pts}));
        },
        1);
    kv2::frameset fs = wrap.process(depth);
    ASSERT_EQ(fs.size(), 2u);
    // The composite refers to the input frame itself, not to a copy, and keeps the order of the
    // list.
    EXPECT_EQ(fs[0].get(), depth.get());
    EXPECT_TRUE(fs[1].is<kv2::points>());
    // The point cloud of a frameset is appended to the frameset's frames.
    kv2::frameset with_points = inner.process(set);
    ASSERT_EQ(with_points.size(), set.size() + 1);
    EXPECT_TRUE(with_points[set.size()].is<kv2::points>());
    // Given a frameset, process returns the enlarged set, whereas calculate picks the points frame
    // out of it.
    EXPECT_EQ(inner.calculate(set).size(), 640u * 480u);
}

TEST_F(processing_test, filter_without_output_throws_the_processing_error) {
    // The function returns without calling frame_ready, so the filter has nothing to hand back.
    kv2::filter silent([](kv2::frame, kv2::frame_source&) {}, 1);
    try {
        silent.process(depth);
        FAIL() << "no exception";
    } catch (const kv2::error&) {
        // This handler stands before the one for std::runtime_error, so that an SDK error is not
        // taken for the filter's own.
        FAIL() << "an SDK error instead of the filter's own";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error occured during execution of the processing block! See the log for more info");
    }
}

TEST_F(processing_test, an_exception_of_a_processing_function_reaches_the_caller_as_kv2_error) {
    // The exception crosses the SDK on its way out: the message survives, but the type becomes
    // kv2::error and the failed function is the SDK call that ran the block.
    kv2::filter throwing([](kv2::frame, kv2::frame_source&) { throw std::runtime_error("no good"); }, 1);
    try {
        throwing.process(depth);
        FAIL() << "no exception";
    } catch (const kv2::error& e) {
        EXPECT_STREQ(e.what(), "no good");
        EXPECT_EQ(e.get_failed_function(), "kv2_process_frame");
    }
}

TEST_F(processing_test, simple_options_of_a_user_block) {
    kv2::processing_block b([](kv2::frame, kv2::frame_source&) {});
    // The option accepts 0 to 1 and starts at the last argument, 0.05.
    b.register_simple_option(KV2_OPTION_PLY_THRESHOLD, 0, 1, 0, 0.05f);
    EXPECT_FLOAT_EQ(b.get_option(KV2_OPTION_PLY_THRESHOLD), 0.05f);
    b.set_option(KV2_OPTION_PLY_THRESHOLD, 0.5f);
    EXPECT_FLOAT_EQ(b.get_option(KV2_OPTION_PLY_THRESHOLD), 0.5f);
    EXPECT_THROW(b.set_option(KV2_OPTION_PLY_THRESHOLD, 2.0f), kv2::invalid_value_error);
    EXPECT_FALSE(b.supports(KV2_OPTION_PLY_MESH));
    // An option can be registered only once on a block, even with the same range.
    EXPECT_THROW(b.register_simple_option(KV2_OPTION_PLY_THRESHOLD, 0, 1, 0, 0), kv2::invalid_value_error);
}

}  // namespace
