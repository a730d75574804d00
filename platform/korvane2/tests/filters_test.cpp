// The built-in filters on small synthetic frames, their options, and the
// processing blocks each sensor recommends.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <tuple>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "sim_support.h"

namespace {

// Feeds small hand-made frames to processing blocks through the C API and compares the results
// with tables or with plain reference loops. The fixture grabs one real depth frame in SetUp;
// frame() stores a function in make and pushes that real frame through the forge block, whose
// callback calls make to allocate, fill and publish a synthetic frame. run() then sends a frame
// through the block under test into a queue of its own. Both add a reference before
// kv2_process_frame, because that call uses one up.
kv2_options* opts(void* owner_of_options) { return reinterpret_cast<kv2_options*>(owner_of_options); }

// A processor that writes the frame the test asks for.
struct forge_processor : kv2_frame_processor_callback {
    // Points at the fixture's own function object instead of holding a copy: the block is created
    // once in SetUp, while frame() assigns a new function for each image, and through the pointer
    // on_frame sees the current one.
    std::function<void(kv2_frame*, kv2_source*)>* make;
    explicit forge_processor(std::function<void(kv2_frame*, kv2_source*)>* m) : make(m) {}
    void on_frame(kv2_frame* f, kv2_source* s) override {
        (*make)(f, s);
        // Gives back the reference that came in with the process call, so the function behind make
        // must not release the original itself.
        kv2_release_frame(f);
    }
    void release() override { delete this; }
};

struct image {
    kv2_format format;
    int width, height;
    std::vector<uint8_t> bytes;  // rows without padding
};

// The values are taken in row order and their number is not checked against w and h. It may be
// larger than w * h where a pixel has several values: a 4x1 YUYV image passes 8 bytes, from which
// frame() later works out 16 bits per pixel.
template <class T>
image make_image(kv2_format format, int w, int h, const std::vector<T>& px) {
    image i{format, w, h, std::vector<uint8_t>(px.size() * sizeof(T))};
    std::memcpy(i.bytes.data(), px.data(), i.bytes.size());
    return i;
}

// Copies row by row because the stride may be longer than the pixels of a row. A row is counted in
// values of T, not in pixels: 4 pixels of RGB8 read as bytes give 4 * 24 / 8 = 12 values, while a
// Z16 row read as uint16_t gives one value per pixel.
template <class T>
std::vector<T> pixels_of(kv2_frame* f) {
    const int w = KV2_OK(kv2_get_frame_width(f, &e)), h = KV2_OK(kv2_get_frame_height(f, &e));
    const int stride = KV2_OK(kv2_get_frame_stride_in_bytes(f, &e));
    const int bpp = KV2_OK(kv2_get_frame_bits_per_pixel(f, &e));
    auto* data = static_cast<const uint8_t*>(KV2_OK(kv2_get_frame_data(f, &e)));
    const int per_row = w * bpp / 8 / static_cast<int>(sizeof(T));
    std::vector<T> out(static_cast<size_t>(per_row) * h);
    for (int y = 0; y < h; ++y) std::memcpy(&out[static_cast<size_t>(y) * per_row], data + y * stride, per_row * sizeof(T));
    return out;
}

// The format is read from the frame's stream profile, so a block passes these checks only if it
// gave its output a profile of the right format, not just the right bytes.
kv2_format format_of(kv2_frame* f) {
    kv2_stream s;
    kv2_format fm;
    int idx, uid, fps;
    KV2_OK_VOID(kv2_get_stream_profile_data(KV2_OK(kv2_get_frame_stream_profile(f, &e)), &s, &fm, &idx, &uid, &fps, &e));
    return fm;
}

// The uid identifies the stream, which lets a test tell whether two frames share a profile or
// whether a block derived a new one.
int uid_of(kv2_frame* f) {
    kv2_stream s;
    kv2_format fm;
    int idx, uid, fps;
    KV2_OK_VOID(kv2_get_stream_profile_data(KV2_OK(kv2_get_frame_stream_profile(f, &e)), &s, &fm, &idx, &uid, &fps, &e));
    return uid;
}

kv2_intrinsics intrinsics_of(kv2_frame* f) {
    kv2_intrinsics k{};
    KV2_OK_VOID(kv2_get_video_stream_intrinsics(KV2_OK(kv2_get_frame_stream_profile(f, &e)), &k, &e));
    return k;
}

// A real depth frame of the simulated camera serves as the original of the
// synthetic frames: they take its header (units, metadata) and device.
class filter_test : public sim_fixture {
protected:
    void SetUp() override {
        sim_fixture::SetUp();
        list.reset(KV2_OK(kv2_query_devices(ctx.get(), &e)));
        dev.reset(KV2_OK(kv2_create_device(list.get(), 0, &e)));
        sensors.reset(KV2_OK(kv2_query_sensors(dev.get(), &e)));
        stereo.reset(KV2_OK(kv2_create_sensor(sensors.get(), 0, &e)));
        color.reset(KV2_OK(kv2_create_sensor(sensors.get(), 1, &e)));
        // Later tests count on this size: decimation with its default magnitude of 2 turns 424
        // columns into 212.
        auto* p = find_profile(stereo.get(), KV2_STREAM_DEPTH, 0, 424, 240, KV2_FORMAT_Z16, 90, keep);
        ASSERT_NE(p, nullptr);
        original = grab(stereo.get(), p);
        // Borrowed from the frame, so nothing here deletes it. The profiles of the synthetic
        // streams are cloned from it, which is why original is held until TearDown.
        depth_profile = KV2_OK(kv2_get_frame_stream_profile(original.f, &e));

        forge_out.reset(KV2_OK(kv2_create_frame_queue(4, &e)));
        // The processor is handed over to the block; its release() deletes it when the block lets
        // go. It keeps the address of make, a member that outlives forge.
        forge.reset(KV2_OK(kv2_create_processing_block(new forge_processor(&make), &e)));
        KV2_OK_VOID(kv2_start_processing_queue(forge.get(), forge_out.get(), &e));
    }
    void TearDown() override {
        original = frame_owner();
        forge.reset();
        forge_out.reset();
        // The map holds plain pointers, so the cloned profiles are deleted by hand. This comes
        // after the forge block and its queue are gone, so that no frame left in them still refers
        // to a deleted profile.
        for (auto& c : clones) kv2_delete_stream_profile(c.second);
        clones.clear();
        color.reset();
        stereo.reset();
        sensors.reset();
        dev.reset();
        list.reset();
        keep.reset();
        sim_fixture::TearDown();
    }

    // One frame of a sensor streaming `p`.
    static frame_owner grab(kv2_sensor* s, const kv2_stream_profile* p) {
        owner<kv2_frame_queue> q(KV2_OK(kv2_create_frame_queue(2, &e)), kv2_delete_frame_queue);
        KV2_OK_VOID(kv2_open(s, p, &e));
        KV2_OK_VOID(kv2_start_queue(s, q.get(), &e));
        // The frame carries a reference of its own and so outlives both the queue and the stream.
        // Stopping and closing before the return leaves the sensor free to be opened again.
        frame_owner f(KV2_OK(kv2_wait_for_frame(q.get(), 5000, &e)));
        KV2_OK_VOID(kv2_stop(s, &e));
        KV2_OK_VOID(kv2_close(s, &e));
        return f;
    }

    // Intrinsics of a small synthetic image: off-centre, fx != fy.
    static kv2_intrinsics small_intrinsics(int w, int h) {
        // Both focal lengths scale with the width: a 4x3 image gets fx 40, fy 44 and a centre at
        // (1.6, 1.65). With different values on each axis, a block that mixes up x and y or
        // forgets a shift gives a visibly wrong pixel. The distortion coefficients stay zero.
        kv2_intrinsics k{};
        k.width = w;
        k.height = h;
        k.ppx = w * 0.4f;
        k.ppy = h * 0.55f;
        k.fx = 10.0f * w;
        k.fy = 11.0f * w;
        k.model = KV2_DISTORTION_NONE;
        return k;
    }

    // The profile of the synthetic stream of one format and size.
    const kv2_stream_profile* stream_of(const image& img) {
        // operator[] makes an empty entry for a format and size not seen before, which is then
        // filled with a clone. Later images of the same kind find that clone, so consecutive
        // frames of a temporal test come from one stream.
        auto& slot = clones[{img.format, img.width, img.height}];
        if (!slot) {
            const bool depth = img.format == KV2_FORMAT_Z16 || img.format == KV2_FORMAT_DISPARITY32;
            const kv2_stream stream = depth ? KV2_STREAM_DEPTH : img.format == KV2_FORMAT_Y8 ? KV2_STREAM_INFRARED
                                                                                                : KV2_STREAM_COLOR;
            const kv2_intrinsics intr = small_intrinsics(img.width, img.height);
            slot = KV2_OK(kv2_clone_video_stream_profile(depth_profile, stream, stream == KV2_STREAM_INFRARED ? 1 : 0,
                                                         img.format, img.width, img.height, &intr, &e));
        }
        return slot;
    }

    // A frame of the original's device holding `img`; frames of one format
    // and size belong to one stream.
    frame_owner frame(const image& img) {
        const kv2_stream_profile* profile = stream_of(img);
        // Worked out from the data, so the byte count must match the size: 8 bytes for 4x1 YUYV
        // give 8 * 8 / 4 = 16 bits, and a float disparity image gives 32.
        const int bpp = static_cast<int>(img.bytes.size() * 8 / (static_cast<size_t>(img.width) * img.height));
        const kv2_extension type = img.format == KV2_FORMAT_Z16           ? KV2_EXTENSION_DEPTH_FRAME
                                   : img.format == KV2_FORMAT_DISPARITY32 ? KV2_EXTENSION_DISPARITY_FRAME
                                                                          : KV2_EXTENSION_VIDEO_FRAME;
        // Captures the locals by reference and is therefore valid only until frame() returns. That
        // is enough because the process call below runs it before coming back; a forge that worked
        // later, on another thread, would need copies.
        make = [&](kv2_frame* orig, kv2_source* src) {
            const int stride = img.width * bpp / 8;
            kv2_frame* f = KV2_OK(kv2_allocate_synthetic_video_frame(src, profile, orig, bpp, img.width, img.height,
                                                                     stride, type, &e));
            // One copy for the whole image works only because the frame was allocated with a
            // stride equal to the row's own bytes.
            std::memcpy(const_cast<void*>(KV2_OK(kv2_get_frame_data(f, &e))), img.bytes.data(), img.bytes.size());
            KV2_OK_VOID(kv2_synthetic_frame_ready(src, f, &e));
        };
        // forge_processor releases the frame it is given. Without this extra reference the first
        // synthetic frame would use up the fixture's own hold on the original.
        KV2_OK_VOID(kv2_frame_add_ref(original.f, &e));
        KV2_OK_VOID(kv2_process_frame(forge.get(), original.f, &e));
        kv2_frame* out = nullptr;
        // The poll does not wait, so the frame must already be in the queue when the process call
        // returns.
        EXPECT_EQ(KV2_OK(kv2_poll_for_frame(forge_out.get(), &out, &e)), 1);
        return frame_owner(out);
    }
    frame_owner depth(int w, int h, const std::vector<uint16_t>& px) {
        return frame(make_image(KV2_FORMAT_Z16, w, h, px));
    }

    // What `block` makes of one frame (null when it makes nothing).
    static frame_owner run(kv2_processing_block* block, kv2_frame* f) {
        // A new queue for each call, so that no output of an earlier call can be mistaken for this
        // one. What the block itself remembers carries over from call to call, and the temporal
        // and point cloud tests depend on that.
        owner<kv2_frame_queue> q(KV2_OK(kv2_create_frame_queue(4, &e)), kv2_delete_frame_queue);
        KV2_OK_VOID(kv2_start_processing_queue(block, q.get(), &e));
        KV2_OK_VOID(kv2_frame_add_ref(f, &e));
        KV2_OK_VOID(kv2_process_frame(block, f, &e));
        kv2_frame* out = nullptr;
        // The poll's answer is not checked here: out stays null when the block published nothing,
        // and the caller decides whether that is an error. The empty queue afterwards shows that
        // the block made no more than one frame.
        KV2_OK(kv2_poll_for_frame(q.get(), &out, &e));
        EXPECT_EQ(KV2_OK(kv2_frame_queue_size(q.get(), &e)), 0);
        return frame_owner(out);
    }

    static void set(kv2_processing_block* b, kv2_option o, float v) { KV2_OK_VOID(kv2_set_option(opts(b), o, v, &e)); }

    using block_owner = owner<kv2_processing_block>;
    static block_owner block(kv2_processing_block* b) { return block_owner(b, kv2_delete_processing_block); }

    owner<kv2_device_list> list{nullptr, kv2_delete_device_list};
    owner<kv2_device> dev{nullptr, kv2_delete_device};
    owner<kv2_sensor_list> sensors{nullptr, kv2_delete_sensor_list};
    owner<kv2_sensor> stereo{nullptr, kv2_delete_sensor}, color{nullptr, kv2_delete_sensor};
    owner<kv2_stream_profile_list> keep{nullptr, kv2_delete_stream_profiles_list};
    frame_owner original;
    const kv2_stream_profile* depth_profile = nullptr;
    std::function<void(kv2_frame*, kv2_source*)> make;
    owner<kv2_frame_queue> forge_out{nullptr, kv2_delete_frame_queue};
    owner<kv2_processing_block> forge{nullptr, kv2_delete_processing_block};
    std::map<std::tuple<int, int, int>, kv2_stream_profile*> clones;
};

// ---- decimation ------------------------------------------------------------------

TEST_F(filter_test, decimation_takes_the_median_of_depth_and_the_mean_of_images) {
    struct row {
        const char* what;
        kv2_format format;
        int w, h, n;
        std::vector<uint16_t> in;  // Y8 cases use the low byte
        int ow, oh;
        std::vector<uint16_t> out;
    };
    // The top-left block of the first case holds 100, 0, 102 and 5000: the hole is dropped and the
    // middle of the other three is 102. The bottom-right one holds four valid values, 299 to 302,
    // and yields 301, the upper of the two middle ones. In the second case 7 / 3 gives 2 columns
    // and 4 / 3 gives 1 row, so a 9999 in the result would mean that a leftover pixel had been
    // read.
    const std::vector<row> rows = {
        {"median ignores holes and outliers", KV2_FORMAT_Z16, 4, 4, 2,
         {100, 0, 0, 0,  //
          102, 5000, 0, 0,
          7, 9, 300, 301,
          8, 1, 302, 299},
         2, 2, {102, 0, 8, 301}},
        {"n = 3 drops the columns and rows that fill no block", KV2_FORMAT_Z16, 7, 4, 3,
         {1, 2, 3, 10, 20, 30, 9999,  //
          4, 5, 6, 40, 50, 60, 9999,
          7, 8, 9, 70, 80, 90, 9999,
          9999, 9999, 9999, 9999, 9999, 9999, 9999},
         2, 1, {5, 50}},
        {"grey images take the rounded mean", KV2_FORMAT_Y8, 4, 2, 2, {10, 20, 0, 255, 30, 41, 255, 255}, 2, 1, {25, 191}},
    };
    auto dec = block(KV2_OK(kv2_create_decimation_filter_block(&e)));
    for (const auto& tc : rows) {
        SCOPED_TRACE(tc.what);
        set(dec.get(), KV2_OPTION_FILTER_MAGNITUDE, static_cast<float>(tc.n));
        frame_owner in;
        if (tc.format == KV2_FORMAT_Z16) {
            in = depth(tc.w, tc.h, tc.in);
        } else {
            // The table keeps grey values as uint16_t and they are narrowed here. The first block
            // is 10, 20, 30 and 41: the sum is 101, a quarter of it 25.25, and the output 25.
            std::vector<uint8_t> bytes(tc.in.begin(), tc.in.end());
            in = frame(make_image(tc.format, tc.w, tc.h, bytes));
        }
        auto out = run(dec.get(), in.f);
        ASSERT_NE(out.f, nullptr);
        EXPECT_EQ(KV2_OK(kv2_get_frame_width(out.f, &e)), tc.ow);
        EXPECT_EQ(KV2_OK(kv2_get_frame_height(out.f, &e)), tc.oh);
        EXPECT_EQ(format_of(out.f), tc.format);
        if (tc.format == KV2_FORMAT_Z16) {
            EXPECT_EQ(pixels_of<uint16_t>(out.f), tc.out);
            EXPECT_TRUE(KV2_OK(kv2_is_frame_extendable_to(out.f, KV2_EXTENSION_DEPTH_FRAME, &e)));
        } else {
            auto px = pixels_of<uint8_t>(out.f);
            EXPECT_EQ(std::vector<uint16_t>(px.begin(), px.end()), tc.out);
        }
        // A point seen at the centre of an output pixel is seen at the centre
        // of its input block.
        const kv2_intrinsics ki = intrinsics_of(in.f), ko = intrinsics_of(out.f);
        EXPECT_EQ(ko.width, tc.ow);
        EXPECT_EQ(ko.height, tc.oh);
        // Sends output pixel (1, 0) out along its ray and projects it into the input image. With n
        // = 2, output column 1 covers input columns 2 and 3, whose centre is 1 * 2 + 0.5 = 2.5.
        // Intrinsics that were only divided by n would miss this by (n - 1) / 2 pixels.
        float point[3], pin[2];
        const float pout[2] = {1.0f, 0.0f};
        kv2_deproject_pixel_to_point(point, &ko, pout, 1.0f);
        kv2_project_point_to_pixel(pin, &ki, point);
        EXPECT_NEAR(pin[0], 1.0f * tc.n + (tc.n - 1) / 2.0f, 1e-3);
        EXPECT_NEAR(pin[1], (tc.n - 1) / 2.0f, 1e-3);
    }
}

TEST_F(filter_test, decimated_frames_of_one_stream_share_one_new_profile) {
    auto dec = block(KV2_OK(kv2_create_decimation_filter_block(&e)));
    auto a = run(dec.get(), original.f);
    auto b = run(dec.get(), original.f);
    // The same input goes through twice. Equal uids mean that the block keeps one derived profile
    // instead of making one per frame; the uid must differ from the input's, because size and
    // intrinsics have changed.
    EXPECT_EQ(uid_of(a.f), uid_of(b.f));
    EXPECT_NE(uid_of(a.f), uid_of(original.f));
    EXPECT_EQ(KV2_OK(kv2_get_frame_width(a.f, &e)), 212);
    // The frame number, depth units and frame counter must come through unchanged, so that a
    // consumer can still match a decimated frame to its source.
    EXPECT_EQ(KV2_OK(kv2_get_frame_number(a.f, &e)), KV2_OK(kv2_get_frame_number(original.f, &e)));
    EXPECT_FLOAT_EQ(KV2_OK(kv2_depth_frame_get_units(a.f, &e)), KV2_OK(kv2_depth_frame_get_units(original.f, &e)));
    EXPECT_EQ(KV2_OK(kv2_get_frame_metadata(a.f, KV2_FRAME_METADATA_FRAME_COUNTER, &e)),
              KV2_OK(kv2_get_frame_metadata(original.f, KV2_FRAME_METADATA_FRAME_COUNTER, &e)));
}

// ---- threshold ---------------------------------------------------------------------

TEST_F(filter_test, threshold_removes_depth_outside_its_range) {
    struct row {
        float min, max;
        std::vector<uint16_t> out;
    };
    const std::vector<uint16_t> in = {100, 299, 301, 1500, 1999, 2001, 0, 9000};  // millimetres
    // With 0.3 to 2.0 m, 299 and 2001 lie a millimetre outside and are cleared, while 301 and 1999
    // stay. No input lies between 1.0 and 1.2 m, so the last case leaves nothing. Values exactly
    // on a bound are tested with random depth further down.
    const std::vector<row> rows = {
        {0.3f, 2.0f, {0, 0, 301, 1500, 1999, 0, 0, 0}},
        {0.0f, 16.0f, in},
        {1.0f, 1.2f, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    auto th = block(KV2_OK(kv2_create_threshold_filter_block(&e)));
    auto f = depth(8, 1, in);
    for (const auto& tc : rows) {
        SCOPED_TRACE(tc.min);
        set(th.get(), KV2_OPTION_MIN_DISTANCE, tc.min);
        set(th.get(), KV2_OPTION_MAX_DISTANCE, tc.max);
        auto out = run(th.get(), f.f);
        EXPECT_EQ(pixels_of<uint16_t>(out.f), tc.out);
    }
    // The input is untouched and an infrared image passes as it is.
    EXPECT_EQ(pixels_of<uint16_t>(f.f), in);
    auto ir = frame(make_image<uint8_t>(KV2_FORMAT_Y8, 2, 1, {1, 2}));
    // Compares the frame pointers, not the pixels: the block must hand on the very frame it was
    // given.
    EXPECT_EQ(run(th.get(), ir.f).f, ir.f);
}

// ---- hole filling ------------------------------------------------------------------

TEST_F(filter_test, hole_filling_modes) {
    struct row {
        const char* what;
        int mode;
        int w, h;
        std::vector<uint16_t> in, out;
    };
    const std::vector<uint16_t> ring = {1000, 2000, 3000, 4000, 0, 5000, 6000, 7000, 8000};
    // The centre of the ring is the only hole: its left neighbour is 4000, the largest around it
    // 8000, the smallest 1000. In the last case the fill spreads as the pass goes on: the first
    // four pixels see nothing valid and stay empty, the centre touches the 900 and takes it, and
    // the pixels after it find a filled neighbour. A hole at the start of a row has nothing on its
    // left and stays.
    const std::vector<row> rows = {
        {"from left", 0, 3, 3, ring, {1000, 2000, 3000, 4000, 4000, 5000, 6000, 7000, 8000}},
        {"farthest around", 1, 3, 3, ring, {1000, 2000, 3000, 4000, 8000, 5000, 6000, 7000, 8000}},
        {"nearest around", 2, 3, 3, ring, {1000, 2000, 3000, 4000, 1000, 5000, 6000, 7000, 8000}},
        {"a long run closes from the left", 0, 5, 1, {0, 700, 0, 0, 0}, {0, 700, 700, 700, 700}},
        {"a large hole closes in one pass", 1, 3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 900},
         {0, 0, 0, 0, 900, 900, 900, 900, 900}},
    };
    auto hf = block(KV2_OK(kv2_create_hole_filling_filter_block(&e)));
    for (const auto& tc : rows) {
        SCOPED_TRACE(tc.what);
        set(hf.get(), KV2_OPTION_HOLES_FILL, static_cast<float>(tc.mode));
        auto in = depth(tc.w, tc.h, tc.in);
        EXPECT_EQ(pixels_of<uint16_t>(run(hf.get(), in.f).f), tc.out);
    }
}

TEST_F(filter_test, hole_filling_on_disparity_takes_the_farthest_as_the_smallest_disparity) {
    auto hf = block(KV2_OK(kv2_create_hole_filling_filter_block(&e)));
    set(hf.get(), KV2_OPTION_HOLES_FILL, 1);
    // A larger disparity means a shorter distance, so of 20 and 5 the farther one is 5. The block
    // has to turn its comparison round for this format.
    auto in = frame(make_image<float>(KV2_FORMAT_DISPARITY32, 3, 1, {20.0f, 0.0f, 5.0f}));
    EXPECT_EQ(pixels_of<float>(run(hf.get(), in.f).f), (std::vector<float>{20.0f, 5.0f, 5.0f}));
}

// ---- temporal ----------------------------------------------------------------------

TEST_F(filter_test, temporal_filter_converges_and_restarts_at_a_step) {
    auto tf = block(KV2_OK(kv2_create_temporal_filter_block(&e)));
    set(tf.get(), KV2_OPTION_FILTER_SMOOTH_ALPHA, 0.4f);
    set(tf.get(), KV2_OPTION_FILTER_SMOOTH_DELTA, 20);
    // Alpha weighs the new value: 0.4 * 1010 + 0.6 * 1000 = 1004. Each repeat shrinks the gap by
    // 0.6, so after 13 frames about 0.013 is left and the output is 1010. The filter must keep its
    // state unrounded for that: with whole numbers it would stick at 1009, as 0.4 * 1010 + 0.6 *
    // 1009 = 1009.4.
    auto first = depth(2, 1, {1000, 1000});
    auto next = depth(2, 1, {1010, 1010});
    EXPECT_EQ(pixels_of<uint16_t>(run(tf.get(), first.f).f), (std::vector<uint16_t>{1000, 1000}));
    EXPECT_EQ(pixels_of<uint16_t>(run(tf.get(), next.f).f), (std::vector<uint16_t>{1004, 1004}));
    std::vector<uint16_t> v;
    for (int i = 0; i < 12; ++i) v = pixels_of<uint16_t>(run(tf.get(), next.f).f);
    EXPECT_EQ(v, (std::vector<uint16_t>{1010, 1010}));
    // A change beyond delta is taken as it is.
    auto far = depth(2, 1, {1500, 1010});
    // The first pixel jumps by 490, far over the delta of 20, and is not blended. The second keeps
    // its 1010 in the same frame, so the restart is decided for each pixel alone.
    EXPECT_EQ(pixels_of<uint16_t>(run(tf.get(), far.f).f), (std::vector<uint16_t>{1500, 1010}));
}

TEST_F(filter_test, temporal_persistence_modes_keep_the_last_valid_value) {
    struct row {
        int mode;
        const char* history;  // V: the pixel has depth, H: a hole; the last frame is a hole
        bool filled;
    };
    // A mode fills the hole if enough of the frames before it had depth. Mode 1 wants all of the
    // last eight, so seven are too few. Mode 2 wants two of the last three: VHV passes, VHH does
    // not. Modes 5, 6 and 7 want one in the last two, five and eight. Mode 8 fills regardless of
    // the count, but a pixel that never had depth has no value to repeat.
    const std::vector<row> rows = {
        {0, "VH", false},       {8, "VH", true},        {8, "H", false},
        {1, "VVVVVVVH", false}, {1, "VVVVVVVVH", true}, {2, "VHVH", true},
        {2, "VHHH", false},     {5, "VHH", true},       {5, "VHHH", false},
        {6, "VHHHHH", true},    {6, "VHHHHHH", false},  {7, "VHHHHHHHH", true},
    };
    auto valid = depth(1, 1, {1200});
    auto hole = depth(1, 1, {0});
    for (const auto& tc : rows) {
        SCOPED_TRACE(std::to_string(tc.mode) + " " + tc.history);
        // A new block for each row, since the history of the row before would otherwise count
        // towards this one.
        auto tf = block(KV2_OK(kv2_create_temporal_filter_block(&e)));
        set(tf.get(), KV2_OPTION_HOLES_FILL, static_cast<float>(tc.mode));
        std::vector<uint16_t> last;
        // The loop overwrites last, so only the output for the final hole is judged; the frames
        // before it just build up the history.
        for (const char* c = tc.history; *c; ++c) last = pixels_of<uint16_t>(run(tf.get(), *c == 'V' ? valid.f : hole.f).f);
        EXPECT_EQ(last[0], tc.filled ? 1200 : 0);
    }
}

// ---- spatial -----------------------------------------------------------------------

TEST_F(filter_test, spatial_filter_smooths_noise_and_keeps_an_edge) {
    const int w = 16, h = 8;
    std::vector<uint16_t> in(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A fixed pattern instead of random numbers, so the limits below are met or missed the
            // same way on every run.
            const int noise = ((x * 7 + y * 13) % 5 - 2) * 3;  // -6 .. 6
            in[y * w + x] = static_cast<uint16_t>((x < w / 2 ? 1000 : 2000) + noise);
        }
    auto f = depth(w, h, in);
    auto sf = block(KV2_OK(kv2_create_spatial_filter_block(&e)));
    auto out = pixels_of<uint16_t>(run(sf.get(), f.f).f);
    // Standard deviation over the columns from x0 up to but not including x1, taken as the root of
    // the mean square less the squared mean.
    auto spread = [&](const std::vector<uint16_t>& v, int x0, int x1) {
        double sum = 0, sq = 0;
        int n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = x0; x < x1; ++x, ++n) {
                sum += v[y * w + x];
                sq += double(v[y * w + x]) * v[y * w + x];
            }
        const double mean = sum / n;
        return std::sqrt(sq / n - mean * mean);
    };
    // Each half is measured alone, since the step of 1000 between them would drown the noise. The
    // spread must at least halve, while columns 7 and 8, on either side of the edge, stay within 8
    // of their own side; smoothing across the edge would pull both towards 1500.
    EXPECT_LT(spread(out, 0, w / 2), spread(in, 0, w / 2) / 2);
    EXPECT_LT(spread(out, w / 2, w), spread(in, w / 2, w) / 2);
    for (int y = 0; y < h; ++y) {
        EXPECT_NEAR(out[y * w + w / 2 - 1], 1000, 8);
        EXPECT_NEAR(out[y * w + w / 2], 2000, 8);
    }
}

TEST_F(filter_test, spatial_hole_filling_closes_runs_up_to_its_radius) {
    struct row {
        int mode;
        std::vector<uint16_t> out;
    };
    // Every valid pixel is 500, so smoothing changes nothing and only the filling shows. It runs
    // from left to right: mode 1 fills two pixels after a value and leaves the third, although
    // that one has a valid pixel on its right. The first pixel has nothing on its left and stays
    // empty in mode 5 too.
    const std::vector<uint16_t> in = {0, 500, 0, 0, 0, 500, 0};
    const std::vector<row> rows = {
        {0, {0, 500, 0, 0, 0, 500, 0}},
        {1, {0, 500, 500, 500, 0, 500, 500}},
        {5, {0, 500, 500, 500, 500, 500, 500}},
    };
    auto sf = block(KV2_OK(kv2_create_spatial_filter_block(&e)));
    auto f = depth(7, 1, in);
    for (const auto& tc : rows) {
        SCOPED_TRACE(tc.mode);
        set(sf.get(), KV2_OPTION_HOLES_FILL, static_cast<float>(tc.mode));
        EXPECT_EQ(pixels_of<uint16_t>(run(sf.get(), f.f).f), tc.out);
    }
}

// ---- rotation ----------------------------------------------------------------------

TEST_F(filter_test, rotation_turns_pixels_and_intrinsics_together) {
    struct row {
        int degrees;
        float xx, xy, yx, yy;  // (X', Y') = (xx X + xy Y, yx X + yy Y) for a clockwise turn
    };
    // At 90 degrees (X', Y') = (-Y, X). With y pointing down, a point on the right at (1, 0) goes
    // to (0, 1) at the bottom, which is a clockwise turn.
    const std::vector<row> rows = {{90, 0, -1, 1, 0}, {180, -1, 0, 0, -1}, {270, 0, 1, -1, 0}};
    const int w = 4, h = 3;
    std::vector<uint16_t> px(w * h);
    // Numbers from 1 to 12 make every pixel distinct and none a hole, so a pixel taken from the
    // wrong place cannot match by chance.
    std::iota(px.begin(), px.end(), 1);
    auto in = depth(w, h, px);
    const kv2_intrinsics ki = intrinsics_of(in.f);
    auto rot = block(KV2_OK(kv2_create_rotation_filter_block(&e)));
    for (const auto& tc : rows) {
        SCOPED_TRACE(tc.degrees);
        set(rot.get(), KV2_OPTION_FILTER_OPTION, static_cast<float>(tc.degrees));
        auto out = run(rot.get(), in.f);
        const int ow = KV2_OK(kv2_get_frame_width(out.f, &e)), oh = KV2_OK(kv2_get_frame_height(out.f, &e));
        EXPECT_EQ(ow * oh, w * h);
        // A quarter turn swaps the sides, 4x3 to 3x4; a half turn keeps them.
        EXPECT_EQ(ow, tc.degrees == 180 ? w : h);
        const kv2_intrinsics ko = intrinsics_of(out.f);
        EXPECT_EQ(ko.width, ow);
        EXPECT_EQ(ko.height, oh);
        const auto opx = pixels_of<uint16_t>(out.f);
        // Every output pixel holds the input pixel that sees the same ray,
        // turned about the optical axis.
        for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x) {
                float p_out[3];
                const float pix[2] = {static_cast<float>(x), static_cast<float>(y)};
                kv2_deproject_pixel_to_point(p_out, &ko, pix, 1.0f);
                // Back to the input camera: invert the turn (its transpose).
                const float p_in[3] = {tc.xx * p_out[0] + tc.yx * p_out[1], tc.xy * p_out[0] + tc.yy * p_out[1], 1.0f};
                float src[2];
                kv2_project_point_to_pixel(src, &ki, p_in);
                const int sx = static_cast<int>(std::lround(src[0])), sy = static_cast<int>(std::lround(src[1]));
                // The ray must land on a pixel centre, and this is the real test of the rotated
                // intrinsics: a principal point that is off by half a pixel fails here even if the
                // pixels were moved correctly. These checks are fatal because sx and sy index the
                // input next.
                ASSERT_NEAR(src[0], sx, 1e-3);
                ASSERT_NEAR(src[1], sy, 1e-3);
                ASSERT_TRUE(sx >= 0 && sx < w && sy >= 0 && sy < h);
                EXPECT_EQ(opx[y * ow + x], px[sy * w + sx]);
            }
    }
    set(rot.get(), KV2_OPTION_FILTER_OPTION, 0);
    // A turn of 0 degrees passes on the input frame itself, not a copy.
    EXPECT_EQ(run(rot.get(), in.f).f, in.f);
}

// ---- decoders ----------------------------------------------------------------------

TEST_F(filter_test, yuv_decoders_turn_a_known_pattern_into_each_target) {
    // Pixels: white, black, red, red (BT.601 studio range).
    const std::vector<uint8_t> yuyv = {235, 128, 16, 128, 81, 90, 81, 240};
    // The same pixels with the bytes of each pair in the other order. Two neighbours share one U
    // and one V, so white and black both use the neutral 128, and the two reds use 90 and 240.
    const std::vector<uint8_t> uyvy = {128, 235, 128, 16, 90, 81, 240, 81};
    struct row {
        kv2_format target;
        std::vector<uint8_t> out;
    };
    // Studio range puts black at 16 and white at 235, and the decoder stretches that to 0 and 255.
    // The grey target is stretched as well: red has the luma 81, and (81 - 16) * 255 / 219 is
    // 75.7, hence 76. Targets with alpha get 255 there.
    const std::vector<row> rows = {
        {KV2_FORMAT_RGB8, {255, 255, 255, 0, 0, 0, 255, 0, 0, 255, 0, 0}},
        {KV2_FORMAT_BGR8, {255, 255, 255, 0, 0, 0, 0, 0, 255, 0, 0, 255}},
        {KV2_FORMAT_RGBA8, {255, 255, 255, 255, 0, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255}},
        {KV2_FORMAT_BGRA8, {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255}},
        {KV2_FORMAT_Y8, {255, 0, 76, 76}},
    };
    auto in_yuyv = frame(make_image(KV2_FORMAT_YUYV, 4, 1, yuyv));
    auto in_uyvy = frame(make_image(KV2_FORMAT_UYVY, 4, 1, uyvy));
    for (const auto& tc : rows) {
        SCOPED_TRACE(kv2_format_to_string(tc.target));
        auto dec = block(KV2_OK(kv2_create_yuv_decoder_block(tc.target, &e)));
        for (kv2_frame* in : {in_yuyv.f, in_uyvy.f}) {
            auto out = run(dec.get(), in);
            EXPECT_EQ(format_of(out.f), tc.target);
            EXPECT_EQ(pixels_of<uint8_t>(out.f), tc.out);
        }
        // Anything else passes.
        EXPECT_EQ(run(dec.get(), original.f).f, original.f);
    }
    // A target the decoder cannot produce is refused when the block is created, before it sees a
    // frame.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_create_yuv_decoder_block(KV2_FORMAT_Z16, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
}

// ---- disparity ---------------------------------------------------------------------

TEST_F(filter_test, disparity_transform_goes_both_ways) {
    // The baseline is reported in millimetres and brought to metres here, since the depths below
    // are in metres.
    const float baseline_m = KV2_OK(kv2_get_stereo_baseline(stereo.get(), &e)) / 1000.0f;
    auto in = depth(4, 1, {500, 1000, 0, 3000});
    const float fx = intrinsics_of(in.f).fx;
    auto to = block(KV2_OK(kv2_create_disparity_transform_block(1, &e)));
    auto back = block(KV2_OK(kv2_create_disparity_transform_block(0, &e)));
    auto disparity = run(to.get(), in.f);
    EXPECT_TRUE(KV2_OK(kv2_is_frame_extendable_to(disparity.f, KV2_EXTENSION_DISPARITY_FRAME, &e)));
    const auto d = pixels_of<float>(disparity.f);
    const float depths_m[] = {0.5f, 1.0f, 0.0f, 3.0f};
    // Disparity is fx * baseline / depth, with the fx of the synthetic stream, 40 for a width of
    // 4. The hole has to stay 0 and must not be divided by.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(d[i], depths_m[i] > 0 ? fx * baseline_m / depths_m[i] : 0.0f, 1e-3f);
    auto depth_again = run(back.get(), disparity.f);
    EXPECT_EQ(format_of(depth_again.f), KV2_FORMAT_Z16);
    // The comparison is exact, so the way back must round to the nearest unit: cutting off the
    // fraction would lose one wherever the float result falls just below the whole number.
    EXPECT_EQ(pixels_of<uint16_t>(depth_again.f), (std::vector<uint16_t>{500, 1000, 0, 3000}));
}

// ---- recommended blocks and options ----------------------------------------------

struct recommended {
    // names[i] belongs to blocks[i]; the tests index both together.
    std::vector<std::string> names;
    std::vector<owner<kv2_processing_block>> blocks;
};

recommended recommended_of(kv2_sensor* s) {
    recommended tc;
    // The list is deleted when this function returns, while the blocks live on in the result. A
    // block taken from the list therefore has an owner of its own.
    owner<kv2_processing_block_list> l(KV2_OK(kv2_get_recommended_processing_blocks(s, &e)),
                                       kv2_delete_recommended_processing_blocks);
    const int n = KV2_OK(kv2_get_recommended_processing_blocks_count(l.get(), &e));
    for (int i = 0; i < n; ++i) {
        tc.blocks.emplace_back(KV2_OK(kv2_get_processing_block(l.get(), i, &e)), kv2_delete_processing_block);
        tc.names.push_back(KV2_OK(kv2_get_processing_block_info(tc.blocks.back().get(), KV2_CAMERA_INFO_NAME, &e)));
    }
    // An index equal to the count is one past the end; it must be refused, not answered with null.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_get_processing_block(l.get(), n, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
    return tc;
}

TEST_F(filter_test, sensors_recommend_their_chains_in_order) {
    auto depth_chain = recommended_of(stereo.get());
    EXPECT_EQ(depth_chain.names,
              (std::vector<std::string>{"Decimation Filter", "HDR Merge", "Sequence Id Filter", "Threshold Filter",
                                        "Depth to Disparity", "Spatial Filter", "Temporal Filter",
                                        "Hole Filling Filter", "Disparity to Depth", "Rotation Filter"}));
    // One number for each name above, in the same order; a chain that grows needs an entry here
    // too, or the loop reads past the end. 27 belongs to both disparity blocks and does not appear
    // in the inner loop's list of other kinds.
    const int kinds[] = {25, 51, 52, 26, 27, 28, 29, 30, 27, 56};
    for (size_t i = 0; i < depth_chain.blocks.size(); ++i) {
        SCOPED_TRACE(depth_chain.names[i]);
        EXPECT_EQ(KV2_OK(kv2_is_processing_block_extendable_to(depth_chain.blocks[i].get(),
                                                               static_cast<kv2_extension>(kinds[i]), &e)), 1);
        // Each block is of one kind only.
        for (int other : {25, 26, 28, 29, 30, 51, 52, 56})
            if (other != kinds[i]) {
                EXPECT_EQ(KV2_OK(kv2_is_processing_block_extendable_to(depth_chain.blocks[i].get(),
                                                                       static_cast<kv2_extension>(other), &e)), 0);
            }
    }
    EXPECT_EQ(recommended_of(color.get()).names,
              (std::vector<std::string>{"YUV to RGB8", "Decimation Filter", "Rotation Filter"}));
    // A sensor with nothing to recommend gives an empty list, not an error.
    owner<kv2_sensor> motion(KV2_OK(kv2_create_sensor(sensors.get(), 2, &e)), kv2_delete_sensor);
    EXPECT_TRUE(recommended_of(motion.get()).names.empty());

    // Every call makes blocks of its own.
    auto again = recommended_of(stereo.get());
    set(again.blocks[0].get(), KV2_OPTION_FILTER_MAGNITUDE, 4);
    EXPECT_EQ(KV2_OK(kv2_get_option(opts(depth_chain.blocks[0].get()), KV2_OPTION_FILTER_MAGNITUDE, &e)), 2);
}

TEST_F(filter_test, every_recommended_option_is_described_and_its_range_enforced) {
    for (kv2_sensor* s : {stereo.get(), color.get()}) {
        auto chain = recommended_of(s);
        for (size_t i = 0; i < chain.blocks.size(); ++i) {
            auto* o = opts(chain.blocks[i].get());
            owner<kv2_options_list> l(KV2_OK(kv2_get_options_list(o, &e)), kv2_delete_options_list);
            const int n = KV2_OK(kv2_get_options_list_size(l.get(), &e));
            for (int k = 0; k < n; ++k) {
                const kv2_option id = KV2_OK(kv2_get_option_from_list(l.get(), k, &e));
                SCOPED_TRACE(chain.names[i] + " / " + kv2_option_to_string(id));
                EXPECT_GT(std::strlen(KV2_OK(kv2_get_option_description(o, id, &e))), 0u);
                float mn, mx, step, def;
                KV2_OK_VOID(kv2_get_option_range(o, id, &mn, &mx, &step, &def, &e));
                EXPECT_LE(mn, def);
                EXPECT_LE(def, mx);
                // A positive step is also what puts mx + step and mn - step outside the range in
                // the checks that follow.
                EXPECT_GT(step, 0);
                // The chain was made for this loop and not touched yet, so the current value must
                // be the default.
                EXPECT_FLOAT_EQ(KV2_OK(kv2_get_option(o, id, &e)), def);
                EXPECT_EQ(KV2_FAILS_WITH(kv2_set_option(o, id, mx + step, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
                EXPECT_EQ(KV2_FAILS_WITH(kv2_set_option(o, id, mn - step, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
                // Read again after both refused calls: a value out of range must neither be stored
                // nor pulled in to the nearest bound.
                EXPECT_FLOAT_EQ(KV2_OK(kv2_get_option(o, id, &e)), def);
                // The maximum itself is accepted, so the range includes its upper end.
                KV2_OK_VOID(kv2_set_option(o, id, mx, &e));
                EXPECT_FLOAT_EQ(KV2_OK(kv2_get_option(o, id, &e)), mx);
            }
        }
    }
}

TEST_F(filter_test, enumerated_options_describe_each_value) {
    struct row {
        // Holds the creators that take nothing but the error pointer. One with a further argument,
        // such as the YUV decoder's target format, does not fit this table.
        kv2_processing_block* (*create)(kv2_error**);
        kv2_option option;
        float value;
        const char* text;  // null: the value has no text
    };
    const std::vector<row> rows = {
        {kv2_create_hole_filling_filter_block, KV2_OPTION_HOLES_FILL, 0, "Fill from left"},
        {kv2_create_hole_filling_filter_block, KV2_OPTION_HOLES_FILL, 2, "Nearest from around"},
        {kv2_create_hole_filling_filter_block, KV2_OPTION_HOLES_FILL, 3, nullptr},
        {kv2_create_temporal_filter_block, KV2_OPTION_HOLES_FILL, 8, "Always on"},
        {kv2_create_spatial_filter_block, KV2_OPTION_HOLES_FILL, 5, "Unlimited"},
        {kv2_create_rotation_filter_block, KV2_OPTION_FILTER_OPTION, 270, "270 degrees"},
        {kv2_create_rotation_filter_block, KV2_OPTION_FILTER_OPTION, 45, nullptr},
        {kv2_create_spatial_filter_block, KV2_OPTION_FILTER_SMOOTH_ALPHA, 0.5f, nullptr},
    };
    for (const auto& tc : rows) {
        SCOPED_TRACE(std::string(kv2_option_to_string(tc.option)) + " " + std::to_string(tc.value));
        auto b = block(KV2_OK(tc.create(&e)));
        // A value without a text gives null and no error. That is so for mode 3 of hole filling,
        // for 45 degrees and for the 0.5 of a continuous option.
        const char* t = KV2_OK(kv2_get_option_value_description(opts(b.get()), tc.option, tc.value, &e));
        if (tc.text) EXPECT_STREQ(t, tc.text);
        else EXPECT_EQ(t, nullptr);
    }
}

// The chain as a viewer runs it by default (hole filling, sequence id,
// rotation and threshold off) keeps the wall where it is.
TEST_F(filter_test, default_depth_chain_keeps_the_distance_of_the_wall) {
    auto chain = recommended_of(stereo.get());
    frame_owner cur(original.f);
    // cur needs a reference of its own: the first assignment in the loop releases what cur holds,
    // and the original is still needed for the comparison at the end.
    KV2_OK_VOID(kv2_frame_add_ref(original.f, &e));
    for (size_t i = 0; i < chain.blocks.size(); ++i) {
        const auto& n = chain.names[i];
        if (n == "Hole Filling Filter" || n == "Sequence Id Filter" || n == "Rotation Filter" ||
            n == "Threshold Filter")
            continue;
        SCOPED_TRACE(n);
        // The right side is finished before the assignment lets go of the old frame, so a block's
        // input stays alive while the block works on it.
        cur = run(chain.blocks[i].get(), cur.f);
        ASSERT_NE(cur.f, nullptr);
    }
    EXPECT_EQ(format_of(cur.f), KV2_FORMAT_Z16);
    EXPECT_EQ(KV2_OK(kv2_get_frame_width(cur.f, &e)), 212);
    // Holes are left out of both the sum and the count, as zeros would pull the mean down. A mean
    // can be compared although the chain's output has fewer pixels than the original.
    auto mean_depth = [](kv2_frame* f) {
        double sum = 0;
        int n = 0;
        for (auto v : pixels_of<uint16_t>(f))
            if (v) sum += v, ++n;
        return sum / n;
    };
    EXPECT_NEAR(mean_depth(cur.f), mean_depth(original.f), 5.0);
}

// ---- embedded filters --------------------------------------------------------------

TEST_F(filter_test, embedded_filters_belong_to_the_ethernet_cameras) {
    // The fixture's own camera has no embedded filters; the query still succeeds and gives an
    // empty list.
    owner<kv2_embedded_filter_list> none(KV2_OK(kv2_query_embedded_filters(stereo.get(), &e)),
                                         kv2_delete_embedded_filter_list);
    EXPECT_EQ(KV2_OK(kv2_get_embedded_filters_count(none.get(), &e)), 0);

    const std::string serial = KV2_OK(kv2_test_plug_device(
        R"({"name": "Mernak Korvane Olvara U5", "serial": "E1", "product_line": "Ulvor", "connection": "Ethernet"})", &e));
    // Queried again, because the fixture's list was made before this camera was plugged in. The
    // new camera is expected at index 1, and the serial number confirms that it is the right one.
    owner<kv2_device_list> all(KV2_OK(kv2_query_devices(ctx.get(), &e)), kv2_delete_device_list);
    owner<kv2_device> eth(KV2_OK(kv2_create_device(all.get(), 1, &e)), kv2_delete_device);
    ASSERT_EQ(std::string(KV2_OK(kv2_get_device_info(eth.get(), KV2_CAMERA_INFO_SERIAL_NUMBER, &e))), serial);
    owner<kv2_sensor_list> ss(KV2_OK(kv2_query_sensors(eth.get(), &e)), kv2_delete_sensor_list);
    owner<kv2_sensor> depth_sensor(KV2_OK(kv2_create_sensor(ss.get(), 0, &e)), kv2_delete_sensor);
    owner<kv2_sensor> color_sensor(KV2_OK(kv2_create_sensor(ss.get(), 1, &e)), kv2_delete_sensor);

    owner<kv2_embedded_filter_list> l(KV2_OK(kv2_query_embedded_filters(depth_sensor.get(), &e)),
                                      kv2_delete_embedded_filter_list);
    ASSERT_EQ(KV2_OK(kv2_get_embedded_filters_count(l.get(), &e)), 2);
    owner<kv2_embedded_filter> dec(KV2_OK(kv2_create_embedded_filter(l.get(), 0, &e)), kv2_delete_embedded_filter);
    owner<kv2_embedded_filter> tmp(KV2_OK(kv2_create_embedded_filter(l.get(), 1, &e)), kv2_delete_embedded_filter);
    EXPECT_EQ(KV2_OK(kv2_get_embedded_filter_type(dec.get(), &e)), KV2_EMBEDDED_FILTER_TYPE_DECIMATION);
    EXPECT_EQ(KV2_OK(kv2_get_embedded_filter_type(tmp.get(), &e)), KV2_EMBEDDED_FILTER_TYPE_TEMPORAL);
    // Two filters have the indices 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_create_embedded_filter(l.get(), 2, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);

    // Switched off at first; the switch is the camera's, seen by every handle.
    EXPECT_EQ(KV2_OK(kv2_get_option(opts(dec.get()), KV2_OPTION_EMBEDDED_FILTER_ENABLED, &e)), 0);
    KV2_OK_VOID(kv2_set_option(opts(dec.get()), KV2_OPTION_EMBEDDED_FILTER_ENABLED, 1, &e));
    {
        owner<kv2_embedded_filter_list> l2(KV2_OK(kv2_query_embedded_filters(depth_sensor.get(), &e)),
                                           kv2_delete_embedded_filter_list);
        // A handle made from a second query and never written to, so a 1 read through it can only
        // come from state kept with the camera.
        owner<kv2_embedded_filter> dec2(KV2_OK(kv2_create_embedded_filter(l2.get(), 0, &e)), kv2_delete_embedded_filter);
        EXPECT_EQ(KV2_OK(kv2_get_option(opts(dec2.get()), KV2_OPTION_EMBEDDED_FILTER_ENABLED, &e)), 1);
    }
    // The decimation's magnitude is fixed; the temporal filter's options are the host filter's.
    EXPECT_EQ(KV2_OK(kv2_is_option_read_only(opts(dec.get()), KV2_OPTION_FILTER_MAGNITUDE, &e)), 1);
    // Writing a read-only option fails with the same type as a value out of range, so callers who
    // need to tell them apart have to ask whether the option is read-only.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_set_option(opts(dec.get()), KV2_OPTION_FILTER_MAGNITUDE, 2, &e)),
              KV2_EXCEPTION_TYPE_INVALID_VALUE);
    for (auto id : {KV2_OPTION_EMBEDDED_FILTER_ENABLED, KV2_OPTION_FILTER_SMOOTH_ALPHA, KV2_OPTION_FILTER_SMOOTH_DELTA,
                    KV2_OPTION_HOLES_FILL})
        EXPECT_EQ(KV2_OK(kv2_supports_option(opts(tmp.get()), id, &e)), 1) << kv2_option_to_string(id);
    // 9 is one above the highest persistence mode, 8.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_set_option(opts(tmp.get()), KV2_OPTION_HOLES_FILL, 9, &e)),
              KV2_EXCEPTION_TYPE_INVALID_VALUE);
    EXPECT_STREQ(kv2_embedded_filter_type_to_string(KV2_OK(kv2_get_embedded_filter_type(tmp.get(), &e))), "Temporal");

    owner<kv2_embedded_filter_list> colour_none(KV2_OK(kv2_query_embedded_filters(color_sensor.get(), &e)),
                                                kv2_delete_embedded_filter_list);
    EXPECT_EQ(KV2_OK(kv2_get_embedded_filters_count(colour_none.get(), &e)), 0);
}

// ---- the fast paths against plain references on random depth ------------------------

// Random depth with holes, and frames of streams of chosen intrinsics.
class fast_path_test : public filter_test {
protected:
    static std::vector<uint16_t> random_depth(std::mt19937& rng, int w, int h) {
        std::vector<uint16_t> v(static_cast<size_t>(w) * h);
        std::uniform_int_distribution<int> kind(0, 9), any(1, 65535), near(900, 1100);
        for (auto& d : v) {
            // Of ten draws, three give a hole, one the largest depth, one the smallest, two any
            // depth and three a value from 900 to 1100. The extremes reach the ends of the number
            // range, and the narrow band gives neighbours close enough to compete in medians and
            // nearest-value searches.
            const int k = kind(rng);
            d = static_cast<uint16_t>(k < 3 ? 0 : k == 3 ? 65535 : k == 4 ? 1 : k < 7 ? any(rng) : near(rng));
        }
        return v;
    }

    // A frame of a stream of `format` with intrinsics `k` (of the original's device and view).
    frame_owner frame_with(kv2_format format, const kv2_intrinsics& k, const std::vector<uint8_t>& bytes, int bpp) {
        const kv2_stream stream = format == KV2_FORMAT_Z16 ? KV2_STREAM_DEPTH : KV2_STREAM_COLOR;
        // Cloned anew on every call, unlike in stream_of: two streams of the same format and size
        // may differ in their intrinsics, so they cannot share a profile.
        kv2_stream_profile* p = KV2_OK(kv2_clone_video_stream_profile(depth_profile, stream, 0, format, k.width,
                                                                      k.height, &k, &e));
        // Stored so that TearDown deletes it. The map's size is part of the key and grows with
        // each call, which keeps two streams of equal format and size from overwriting each other.
        clones[{static_cast<int>(format) + 1000 * static_cast<int>(clones.size()), k.width, k.height}] = p;
        const kv2_extension type = format == KV2_FORMAT_Z16 ? KV2_EXTENSION_DEPTH_FRAME : KV2_EXTENSION_VIDEO_FRAME;
        make = [&](kv2_frame* orig, kv2_source* src) {
            kv2_frame* f = KV2_OK(kv2_allocate_synthetic_video_frame(src, p, orig, bpp, k.width, k.height,
                                                                     k.width * bpp / 8, type, &e));
            std::memcpy(const_cast<void*>(KV2_OK(kv2_get_frame_data(f, &e))), bytes.data(), bytes.size());
            KV2_OK_VOID(kv2_synthetic_frame_ready(src, f, &e));
        };
        KV2_OK_VOID(kv2_frame_add_ref(original.f, &e));
        KV2_OK_VOID(kv2_process_frame(forge.get(), original.f, &e));
        kv2_frame* out = nullptr;
        EXPECT_EQ(KV2_OK(kv2_poll_for_frame(forge_out.get(), &out, &e)), 1);
        return frame_owner(out);
    }

    // Metres per depth step. The synthetic frames take this from the original, so the reference
    // loops can use it for them as well.
    float units() { return KV2_OK(kv2_depth_frame_get_units(original.f, &e)); }
};

// Sizes with odd edges, blocks cut short and rows shorter than a vector.
const std::vector<std::pair<int, int>> kRandomSizes = {{61, 37}, {16, 8}, {3, 2}, {1, 1}};

TEST_F(fast_path_test, decimation_takes_the_median_of_the_valid_pixels) {
    std::mt19937 rng(11);
    auto dec = block(KV2_OK(kv2_create_decimation_filter_block(&e)));
    for (auto [w, h] : kRandomSizes)
        for (int n = 2; n <= 8; ++n) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " n " + std::to_string(n));
            const auto in = random_depth(rng, w, h);
            set(dec.get(), KV2_OPTION_FILTER_MAGNITUDE, static_cast<float>(n));
            auto out = run(dec.get(), depth(w, h, in).f);
            // Pixels left over at the right and the bottom are dropped, so 61 columns with n = 8
            // give 7, made from the first 56. An image smaller than a block still gives one pixel:
            // 3x2 with n = 8 becomes 1x1, the median of what is there.
            const int ow = std::max(1, w / n), oh = std::max(1, h / n);
            std::vector<uint16_t> want;
            for (int by = 0; by < oh; ++by)
                for (int bx = 0; bx < ow; ++bx) {
                    std::vector<uint16_t> valid;
                    for (int y = by * n; y < std::min(h, by * n + n); ++y)
                        for (int x = bx * n; x < std::min(w, bx * n + n); ++x)
                            if (in[y * w + x]) valid.push_back(in[y * w + x]);
                    std::sort(valid.begin(), valid.end());
                    // Index size / 2 picks the upper middle of an even count, so valid values of
                    // 900 and 1100 give 1100. A block without depth gives a hole.
                    want.push_back(valid.empty() ? 0 : valid[valid.size() / 2]);
                }
            EXPECT_EQ(pixels_of<uint16_t>(out.f), want);
        }
}

TEST_F(fast_path_test, threshold_keeps_what_lies_in_its_range_in_metres) {
    std::mt19937 rng(12);
    auto th = block(KV2_OK(kv2_create_threshold_filter_block(&e)));
    const float u = units();
    for (auto [w, h] : kRandomSizes) {
        const auto in = random_depth(rng, w, h);
        auto f = depth(w, h, in);
        // Bounds equal to pixels' own distances, the whole range, and random ones.
        std::vector<std::pair<float, float>> ranges = {{0, 16}, {0, 0}, {16, 16}};
        // Distances of pixels that are really in the frame, computed as in the reference below, so
        // that a bound can equal a pixel's distance exactly. Those above 16 m are left out because
        // the option does not take them.
        std::vector<float> own;
        for (auto d : in)
            if (d && d * u <= 16) own.push_back(d * u);
        // A tiny frame may hold fewer than two valid pixels, or none, so the ranges built from
        // them are optional.
        if (own.size() >= 2) ranges.emplace_back(std::min(own[0], own[1]), std::max(own[0], own[1]));
        if (!own.empty()) ranges.emplace_back(own[0], own[0]);
        std::uniform_real_distribution<float> metres(0, 16);
        for (int i = 0; i < 6; ++i) {
            const float a = metres(rng), b = metres(rng);
            // The two draws are sorted so that the lower bound never exceeds the upper one.
            ranges.emplace_back(std::min(a, b), std::max(a, b));
        }
        for (auto [lo, hi] : ranges) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(lo) + ".." +
                         std::to_string(hi));
            set(th.get(), KV2_OPTION_MIN_DISTANCE, lo);
            set(th.get(), KV2_OPTION_MAX_DISTANCE, hi);
            // The comparisons are strict, so a pixel exactly on either bound is kept. Since d * u
            // is done in float here, the block has to reach the same decision as float arithmetic,
            // also one step away from a bound.
            std::vector<uint16_t> want = in;
            for (auto& d : want)
                if (d * u < lo || d * u > hi) d = 0;
            EXPECT_EQ(pixels_of<uint16_t>(run(th.get(), f.f).f), want);
        }
    }
}

TEST_F(fast_path_test, hole_filling_fills_in_one_raster_pass) {
    std::mt19937 rng(13);
    auto hf = block(KV2_OK(kv2_create_hole_filling_filter_block(&e)));
    for (auto [w, h] : kRandomSizes)
        for (int mode = 0; mode <= 2; ++mode) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " mode " + std::to_string(mode));
            const auto in = random_depth(rng, w, h);
            set(hf.get(), KV2_OPTION_HOLES_FILL, static_cast<float>(mode));
            // Starts as the input and is filled in place. When a pixel is reached, the neighbours
            // above and to the left already have their filled values, while those to the right and
            // below still hold the input. Reading from a separate copy would give another result
            // wherever holes touch.
            std::vector<uint16_t> want = in;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    uint16_t& p = want[y * w + x];
                    if (p) continue;
                    if (mode == 0) {
                        // Column 0 has no left neighbour and stays a hole. Further on, a run of
                        // holes takes its value from the pixel just filled.
                        if (x > 0) p = want[y * w + x - 1];
                        continue;
                    }
                    uint16_t best = 0;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int nx = x + dx, ny = y + dy;
                            if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                            const uint16_t q = want[ny * w + nx];
                            // best is 0 until a valid neighbour turns up, so the first one is
                            // taken in either mode. With none around, the pixel stays a hole.
                            if (q && (!best || (mode == 1 ? q > best : q < best))) best = q;
                        }
                    p = best;
                }
            EXPECT_EQ(pixels_of<uint16_t>(run(hf.get(), depth(w, h, in).f).f), want);
        }
}

TEST_F(fast_path_test, temporal_filter_follows_each_pixel_over_a_sequence) {
    std::mt19937 rng(14);
    const int w = 61, h = 37;
    for (int mode = 0; mode <= 8; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        auto tf = block(KV2_OK(kv2_create_temporal_filter_block(&e)));
        // Each mode gets its own pair, from alpha 0.1 and delta 5 in mode 0 to alpha 0.9 and delta
        // 85 in mode 8. A valid pixel moves by at most 80 between frames, so the low modes often
        // restart while mode 8 blends throughout.
        const float alpha = 0.1f * (mode + 1), delta = 5.0f + 10 * mode;
        set(tf.get(), KV2_OPTION_HOLES_FILL, static_cast<float>(mode));
        set(tf.get(), KV2_OPTION_FILTER_SMOOTH_ALPHA, alpha);
        set(tf.get(), KV2_OPTION_FILTER_SMOOTH_DELTA, delta);
        // last is the value to blend with or to repeat, kept unrounded, and 0 while the pixel has
        // never had depth. history has one bit per past frame, the newest in bit 0.
        std::vector<float> last(w * h, 0.0f);
        std::vector<int> history(w * h, 0);
        const auto base = random_depth(rng, w, h);
        std::uniform_int_distribution<int> step(-40, 40), hole(0, 3);
        for (int frame_no = 0; frame_no < 10; ++frame_no) {
            // Every frame varies the same base. One time in four a valid pixel drops out;
            // otherwise it moves up by 0 to 80. The added 40 keeps a depth of 1 from going below
            // zero, and pixels from 65000 up are left alone, so the sum stays below 65535.
            std::vector<uint16_t> in = base;
            for (auto& d : in)
                if (d && d < 65000) d = hole(rng) == 0 ? 0 : static_cast<uint16_t>(d + step(rng) + 40);
            std::vector<uint16_t> want(in.size());
            for (size_t i = 0; i < in.size(); ++i) {
                const float cur = in[i], prev = last[i];
                // The mask keeps the newest n bits: for n = 3 it is 0b111, and a history of 0b1101
                // counts two valid frames. The current frame is not in it yet.
                auto valid_in_last = [&](int n) { return __builtin_popcount(history[i] & ((1 << n) - 1)); };
                // A pair {n, k} asks for k valid frames among the last n. Mode 8 asks for none of
                // none and so always holds; mode 0 never persists, as the test of mode > 0 comes
                // first.
                const int need[9][2] = {{9, 0}, {8, 8}, {3, 2}, {4, 2}, {8, 2}, {2, 1}, {5, 1}, {8, 1}, {0, 0}};
                const bool persists = mode > 0 && valid_in_last(need[mode][0]) >= need[mode][1];
                float out = cur;
                if (cur > 0) {
                    // Strictly less than delta: a change of exactly delta is taken as it is. So is
                    // the first depth of a pixel, which has nothing to blend with.
                    if (prev > 0 && std::fabs(cur - prev) < delta) out = alpha * cur + (1 - alpha) * prev;
                    // Only a valid pixel updates last. Through a hole it keeps its value, so a
                    // repeated depth does not fade and the next valid one is still compared with
                    // it.
                    last[i] = out;
                } else if (prev > 0 && persists) {
                    out = prev;
                }
                // Shifted in after the decision, so the current frame counts only from the next
                // one on. Eight bits are enough for the longest window in the table.
                history[i] = ((history[i] << 1) | (cur > 0)) & 0xff;
                want[i] = out <= 0 ? 0 : out >= 65535 ? 65535 : static_cast<uint16_t>(out + 0.5f);
            }
            EXPECT_EQ(pixels_of<uint16_t>(run(tf.get(), depth(w, h, in).f).f), want) << "frame " << frame_no;
        }
    }
}

// Every point and texture coordinate is what the exported deprojection,
// transform and projection give for its pixel.
TEST_F(fast_path_test, point_cloud_matches_the_exported_projections) {
    struct row {
        const char* what;
        kv2_distortion depth_model, texture_model;
        bool textured;
    };
    const std::vector<row> rows = {
        {"plain, not textured", KV2_DISTORTION_NONE, KV2_DISTORTION_NONE, false},
        {"distorted depth, not textured", KV2_DISTORTION_MODIFIED_BROWN_CONRADY, KV2_DISTORTION_NONE, false},
        {"textured", KV2_DISTORTION_NONE, KV2_DISTORTION_NONE, true},
        {"textured through a distorted lens", KV2_DISTORTION_NONE, KV2_DISTORTION_BROWN_CONRADY, true},
    };
    std::mt19937 rng(15);
    const int w = 61, h = 37;
    const float u = units();
    for (const auto& tc : rows) {
        SCOPED_TRACE(tc.what);
        kv2_intrinsics dk = small_intrinsics(w, h);
        dk.model = tc.depth_model;
        // Filled in for every case, also where the model is no distortion at all. A block that
        // applied the coefficients without looking at the model would then fail.
        const float coeffs[5] = {0.05f, -0.02f, 0.001f, -0.002f, 0.003f};
        std::copy(coeffs, coeffs + 5, dk.coeffs);
        const auto px = random_depth(rng, w, h);
        auto d = frame_with(KV2_FORMAT_Z16, dk, make_image(KV2_FORMAT_Z16, w, h, px).bytes, 16);
        // Twice the depth image's size and with a shifted centre, so coordinates computed with the
        // depth stream's intrinsics by mistake come out different.
        kv2_intrinsics tk = small_intrinsics(2 * w, 2 * h);
        tk.ppx += 3;
        tk.model = tc.texture_model;
        std::copy(coeffs, coeffs + 5, tk.coeffs);
        auto pc = block(KV2_OK(kv2_create_pointcloud(&e)));
        kv2_extrinsics ext{};
        frame_owner texture;
        if (tc.textured) {
            texture = frame_with(KV2_FORMAT_RGB8, tk, std::vector<uint8_t>(static_cast<size_t>(tk.width) * tk.height * 3, 7), 24);
            // The texture goes in first: the block remembers it and maps the depth frame that
            // follows onto it. What this call returns is dropped.
            run(pc.get(), texture.f);
            KV2_OK_VOID(kv2_get_extrinsics(KV2_OK(kv2_get_frame_stream_profile(d.f, &e)),
                                           KV2_OK(kv2_get_frame_stream_profile(texture.f, &e)), &ext, &e));
        }
        auto out = run(pc.get(), d.f);
        // Holes count as points too, one for every pixel. This is fatal on a mismatch because the
        // loop below reads w * h entries from both arrays.
        ASSERT_EQ(KV2_OK(kv2_get_frame_points_count(out.f, &e)), w * h);
        const kv2_vertex* v = KV2_OK(kv2_get_frame_vertices(out.f, &e));
        const kv2_texture_coordinate* t = KV2_OK(kv2_get_frame_texture_coordinates(out.f, &e));
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int i = y * w + x;
                // Stays at the origin for a hole, which is what the block must output for it.
                float p[3] = {0, 0, 0}, uv[2];
                if (px[i]) {
                    const float pixel[2] = {static_cast<float>(x), static_cast<float>(y)};
                    kv2_deproject_pixel_to_point(p, &dk, pixel, px[i] * u);
                }
                if (!tc.textured) {
                    // Without a texture, the coordinate is the pixel's centre as a fraction of the
                    // depth image, for holes too: column 0 of 61 gives 0.5 / 61. With a texture, a
                    // hole gets (0, 0), and a valid point gets its projected position over the
                    // texture's size, which is not clamped and may lie outside 0 to 1.
                    uv[0] = (x + 0.5f) / w;
                    uv[1] = (y + 0.5f) / h;
                } else if (!px[i]) {
                    uv[0] = uv[1] = 0;
                } else {
                    float q[3], at[2];
                    kv2_transform_point_to_point(q, &ext, p);
                    kv2_project_point_to_pixel(at, &tk, q);
                    uv[0] = at[0] / tk.width;
                    uv[1] = at[1] / tk.height;
                }
                // Compares the bits, with no tolerance: a vectorised path has to do the arithmetic
                // in a way that gives the very same floats as the exported functions.
                const bool same = std::memcmp(v[i].xyz, p, sizeof p) == 0 && std::memcmp(t[i].uv, uv, sizeof uv) == 0;
                // Spells out the first three differences only, while wrong goes on counting; the
                // increment depends on same being false, so the order of the two conditions
                // matters.
                if (!same && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " depth " << px[i] << ": " << v[i].xyz[0] << " "
                                  << v[i].xyz[1] << " " << v[i].xyz[2] << " uv " << t[i].uv[0] << " " << t[i].uv[1]
                                  << ", want " << p[0] << " " << p[1] << " " << p[2] << " uv " << uv[0] << " " << uv[1];
            }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
