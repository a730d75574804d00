// The camera's HDR sequence with the filters that undo it on the host, and
// the filters that run inside the camera.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "sim_support.h"

namespace {

// Streams short runs of depth frames from a simulated camera and compares their metadata and
// pixels with what the chosen options should give. depth_sensor() has to come first, since
// stream() works on the sensor it stores; options are set between the two, through opts(), which
// views a sensor or filter handle as its option interface. run() sends captured frames through a
// processing block on the host, and depth_of() and hole_share() reduce a frame to values that can
// be compared. Frames are held by owners, so inputs can still be checked against outputs after the
// stream has stopped.
kv2_options* opts(void* p) { return reinterpret_cast<kv2_options*>(p); }

long long meta(kv2_frame* f, kv2_frame_metadata_value m) { return KV2_OK(kv2_get_frame_metadata(f, m, &e)); }

// Copies the image without row padding, so that pixel (x, y) is at y * w + x whatever the stride.
// At a width of 424 a row has 848 bytes of pixels, but the next one starts stride bytes further
// on.
std::vector<uint16_t> depth_of(kv2_frame* f) {
    const int w = KV2_OK(kv2_get_frame_width(f, &e)), h = KV2_OK(kv2_get_frame_height(f, &e));
    const int stride = KV2_OK(kv2_get_frame_stride_in_bytes(f, &e));
    auto* d = static_cast<const uint8_t*>(KV2_OK(kv2_get_frame_data(f, &e)));
    std::vector<uint16_t> v(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) v[y * w + x] = reinterpret_cast<const uint16_t*>(d + y * stride)[x];
    return v;
}

// Share of pixels without depth, from 0 to 1. The frame must have at least one pixel.
double hole_share(kv2_frame* f) {
    auto v = depth_of(f);
    size_t holes = 0;
    for (auto d : v) holes += d == 0;
    return static_cast<double>(holes) / v.size();
}

class camera_filters_test : public sim_fixture {
protected:
    // The holes give the filters something to fill, so their effect shows as a drop in
    // hole_share().
    void SetUp() override {
        sim_fixture::SetUp();
        KV2_OK_VOID(kv2_test_set_scene(nullptr, R"({"hole_fraction": 0.3})", &e));
    }
    void TearDown() override {
        keep.reset();
        sensor.reset();
        sensors.reset();
        device.reset();
        list.reset();
        sim_fixture::TearDown();
    }

    // The depth sensor of the device with serial `serial` (the first device when empty).
    kv2_sensor* depth_sensor(const std::string& serial = "") {
        list.reset(KV2_OK(kv2_query_devices(ctx.get(), &e)));
        const int n = KV2_OK(kv2_get_device_count(list.get(), &e));
        for (int i = 0; i < n && !device; ++i) {
            device.reset(KV2_OK(kv2_create_device(list.get(), i, &e)));
            if (!serial.empty() && serial != KV2_OK(kv2_get_device_info(device.get(), KV2_CAMERA_INFO_SERIAL_NUMBER, &e)))
                device.reset();
        }
        // EXPECT and not ASSERT, because an ASSERT can be used only in functions that return void.
        EXPECT_NE(device, nullptr);
        sensors.reset(KV2_OK(kv2_query_sensors(device.get(), &e)));
        sensor.reset(KV2_OK(kv2_create_sensor(sensors.get(), 0, &e)));
        return sensor.get();
    }

    // `count` depth frames of one streaming run.
    std::vector<frame_owner> stream(int w, int h, int fps, int count) {
        auto* p = find_profile(sensor.get(), KV2_STREAM_DEPTH, 0, w, h, KV2_FORMAT_Z16, fps, keep);
        EXPECT_NE(p, nullptr);
        // Room for the whole run, so frames that arrive faster than the loop takes them are not
        // pushed out by later ones.
        owner<kv2_frame_queue> q(KV2_OK(kv2_create_frame_queue(count, &e)), kv2_delete_frame_queue);
        KV2_OK_VOID(kv2_open(sensor.get(), p, &e));
        KV2_OK_VOID(kv2_start_queue(sensor.get(), q.get(), &e));
        std::vector<frame_owner> out;
        for (int i = 0; i < count; ++i) out.emplace_back(KV2_OK(kv2_wait_for_frame(q.get(), 5000, &e)));
        // The sensor is stopped before q goes out of scope, as it delivers into q until then. The
        // frames in out keep their own references.
        KV2_OK_VOID(kv2_stop(sensor.get(), &e));
        KV2_OK_VOID(kv2_close(sensor.get(), &e));
        return out;
    }

    // What `block` makes of each frame, in order.
    static std::vector<frame_owner> run(kv2_processing_block* block, const std::vector<frame_owner>& in) {
        // The extra place keeps the capacity above 0 even when no frames are passed in.
        owner<kv2_frame_queue> q(KV2_OK(kv2_create_frame_queue(static_cast<int>(in.size()) + 1, &e)),
                                 kv2_delete_frame_queue);
        KV2_OK_VOID(kv2_start_processing_queue(block, q.get(), &e));
        for (const auto& f : in) {
            // Processing uses up one reference. The added one keeps the frame valid for the
            // caller, who reads the inputs again afterwards.
            KV2_OK_VOID(kv2_frame_add_ref(f.f, &e));
            KV2_OK_VOID(kv2_process_frame(block, f.f, &e));
        }
        // Polling ends at the first empty answer, so this relies on the block having queued its
        // results by the time kv2_process_frame returns.
        std::vector<frame_owner> out;
        kv2_frame* f = nullptr;
        while (KV2_OK(kv2_poll_for_frame(q.get(), &f, &e))) out.emplace_back(f);
        return out;
    }

    owner<kv2_device_list> list{nullptr, kv2_delete_device_list};
    owner<kv2_device> device{nullptr, kv2_delete_device};
    owner<kv2_sensor_list> sensors{nullptr, kv2_delete_sensor_list};
    owner<kv2_sensor> sensor{nullptr, kv2_delete_sensor};
    owner<kv2_stream_profile_list> keep{nullptr, kv2_delete_stream_profiles_list};
};

TEST_F(camera_filters_test, hdr_frames_alternate_between_the_exposures_of_their_steps) {
    auto* s = depth_sensor();
    // The exposure option shows the step that the sequence id selects.
    KV2_OK_VOID(kv2_set_option(opts(s), KV2_OPTION_ENABLE_AUTO_EXPOSURE, 0, &e));
    // Written while the sequence id is still at its initial value, so 6000 belongs to step 0 and
    // the 1500 below to step 1.
    KV2_OK_VOID(kv2_set_option(opts(s), KV2_OPTION_EXPOSURE, 6000, &e));
    KV2_OK_VOID(kv2_set_option(opts(s), KV2_OPTION_SEQUENCE_ID, 1, &e));
    KV2_OK_VOID(kv2_set_option(opts(s), KV2_OPTION_EXPOSURE, 1500, &e));
    KV2_OK_VOID(kv2_set_option(opts(s), KV2_OPTION_SEQUENCE_ID, 0, &e));
    // Reads 6000 although 1500 was written last, which shows that the steps have separate values.
    EXPECT_EQ(KV2_OK(kv2_get_option(opts(s), KV2_OPTION_EXPOSURE, &e)), 6000);
    EXPECT_EQ(KV2_OK(kv2_is_option_read_only(opts(s), KV2_OPTION_SEQUENCE_SIZE, &e)), 1);
    // The sequence has two steps, so 1 is the highest id.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_set_option(opts(s), KV2_OPTION_SEQUENCE_ID, 2, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);

    // Without HDR frames carry no sequence.
    auto plain = stream(424, 240, 90, 2);
    // Checked before HDR is switched on; the option stays set on the sensor for later runs.
    EXPECT_EQ(KV2_OK(kv2_supports_frame_metadata(plain[0].f, KV2_FRAME_METADATA_SEQUENCE_ID, &e)), 0);

    KV2_OK_VOID(kv2_set_option(opts(s), KV2_OPTION_HDR_ENABLED, 1, &e));
    KV2_OK_VOID(kv2_set_option(opts(s), KV2_OPTION_SEQUENCE_NAME, 3, &e));
    for (const auto& f : stream(424, 240, 90, 6)) {
        const long long step = meta(f.f, KV2_FRAME_METADATA_SEQUENCE_ID);
        // The step follows from the frame number, so a dropped frame does not upset the check:
        // frame 7 is step 1 and must report an exposure of 1500.
        EXPECT_EQ(step, static_cast<long long>(KV2_OK(kv2_get_frame_number(f.f, &e)) % 2));
        EXPECT_EQ(meta(f.f, KV2_FRAME_METADATA_SEQUENCE_SIZE), 2);
        EXPECT_EQ(meta(f.f, KV2_FRAME_METADATA_SEQUENCE_NAME), 3);
        EXPECT_EQ(meta(f.f, KV2_FRAME_METADATA_ACTUAL_EXPOSURE), step == 0 ? 6000 : 1500);
    }
}

TEST_F(camera_filters_test, sensors_enforce_the_ranges_they_report) {
    // Called for the sensor list it fills; the loop then covers every sensor of the device, not
    // just the depth sensor.
    depth_sensor();
    const int n = KV2_OK(kv2_get_sensors_count(sensors.get(), &e));
    for (int i = 0; i < n; ++i) {
        owner<kv2_sensor> s(KV2_OK(kv2_create_sensor(sensors.get(), i, &e)), kv2_delete_sensor);
        auto* o = opts(s.get());
        owner<kv2_options_list> l(KV2_OK(kv2_get_options_list(o, &e)), kv2_delete_options_list);
        const int count = KV2_OK(kv2_get_options_list_size(l.get(), &e));
        // Below any id, so the first option passes the order check. The strict comparison also
        // rules out an id listed twice.
        int previous = -1;
        for (int k = 0; k < count; ++k) {
            const kv2_option id = KV2_OK(kv2_get_option_from_list(l.get(), k, &e));
            SCOPED_TRACE(std::string(KV2_OK(kv2_get_sensor_info(s.get(), KV2_CAMERA_INFO_NAME, &e))) + " / " +
                         kv2_option_to_string(id));
            EXPECT_GT(static_cast<int>(id), previous);  // ascending ids
            previous = id;
            EXPECT_GT(std::string(KV2_OK(kv2_get_option_description(o, id, &e))).size(), 0u);
            float mn, mx, step, def;
            KV2_OK_VOID(kv2_get_option_range(o, id, &mn, &mx, &step, &def, &e));
            ASSERT_LE(mn, def);
            ASSERT_LE(def, mx);
            const float now = KV2_OK(kv2_get_option(o, id, &e));
            EXPECT_GE(now, mn);
            EXPECT_LE(now, mx);
            if (KV2_OK(kv2_is_option_read_only(o, id, &e))) {
                // Even writing back the current value is refused.
                EXPECT_EQ(KV2_FAILS_WITH(kv2_set_option(o, id, now, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
                continue;
            }
            // At least 1, because a small step could vanish in float rounding: near 200000
            // neighbouring floats are about 0.016 apart, so adding 0.001 would give the maximum
            // itself, which is allowed.
            const float beyond = std::max(step, 1.0f);
            EXPECT_EQ(KV2_FAILS_WITH(kv2_set_option(o, id, mx + beyond, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
            EXPECT_EQ(KV2_FAILS_WITH(kv2_set_option(o, id, mn - beyond, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
            // A refused write must leave the old value in place.
            EXPECT_EQ(KV2_OK(kv2_get_option(o, id, &e)), now);
        }
    }
}

TEST_F(camera_filters_test, sequence_id_filter_passes_one_step) {
    auto* s = depth_sensor();
    // Has to be on before streaming, as the frames would otherwise carry no sequence id to filter
    // by.
    KV2_OK_VOID(kv2_set_option(opts(s), KV2_OPTION_HDR_ENABLED, 1, &e));
    const auto frames = stream(424, 240, 90, 8);
    owner<kv2_processing_block> filter(KV2_OK(kv2_create_sequence_id_filter_block(&e)), kv2_delete_processing_block);
    // The same block is used for both steps, so a change of the option has to take effect between
    // runs.
    for (int step : {0, 1}) {
        SCOPED_TRACE(step);
        KV2_OK_VOID(kv2_set_option(opts(filter.get()), KV2_OPTION_SEQUENCE_ID, static_cast<float>(step), &e));
        size_t expected = 0;
        // Counted from the frames themselves and not assumed to be 4 of 8, since dropped frames
        // can make the split uneven.
        for (const auto& f : frames) expected += meta(f.f, KV2_FRAME_METADATA_SEQUENCE_ID) == step;
        const auto passed = run(filter.get(), frames);
        EXPECT_EQ(passed.size(), expected);
        for (const auto& f : passed) EXPECT_EQ(meta(f.f, KV2_FRAME_METADATA_SEQUENCE_ID), step);
    }
}

TEST_F(camera_filters_test, hdr_merge_prefers_the_longer_exposure_and_fills_from_the_other) {
    auto* s = depth_sensor();
    KV2_OK_VOID(kv2_set_option(opts(s), KV2_OPTION_HDR_ENABLED, 1, &e));
    const auto frames = stream(424, 240, 90, 8);
    owner<kv2_processing_block> merge(KV2_OK(kv2_create_hdr_merge_processing_block(&e)), kv2_delete_processing_block);
    const auto out = run(merge.get(), frames);
    // The block gives one frame for each input, which is what allows out[i] to be compared with
    // frames[i] below.
    ASSERT_EQ(out.size(), frames.size());
    int merged = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        // Neighbouring frame numbers differ in parity and so belong to different steps. A gap
        // means that the partner was lost.
        const auto n0 = KV2_OK(kv2_get_frame_number(frames[i - 1].f, &e)), n1 = KV2_OK(kv2_get_frame_number(frames[i].f, &e));
        if (n1 != n0 + 1) {
            // Compares handles, not pixels: the very same frame must come out.
            EXPECT_EQ(out[i].f, frames[i].f);  // no partner: passed as it is
            continue;
        }
        ++merged;
        SCOPED_TRACE(n1);
        // A merged frame is made from both steps, so it no longer carries the id of one.
        EXPECT_EQ(KV2_OK(kv2_supports_frame_metadata(out[i].f, KV2_FRAME_METADATA_SEQUENCE_ID, &e)), 0);
        // Which of the two has the longer exposure changes from pair to pair, so it is read from
        // the metadata.
        const bool now_longer = meta(frames[i].f, KV2_FRAME_METADATA_ACTUAL_EXPOSURE) >
                                meta(frames[i - 1].f, KV2_FRAME_METADATA_ACTUAL_EXPOSURE);
        const auto longer = depth_of((now_longer ? frames[i] : frames[i - 1]).f);
        const auto shorter = depth_of((now_longer ? frames[i - 1] : frames[i]).f);
        const auto m = depth_of(out[i].f);
        size_t wrong = 0;
        // With longer = 800 and shorter = 812 the result must be 800; with longer = 0 it must be
        // 812; with both 0 the hole stays.
        for (size_t k = 0; k < m.size(); ++k) wrong += m[k] != (longer[k] ? longer[k] : shorter[k]);
        EXPECT_EQ(wrong, 0u);
        // If holes fall independently in the two frames, 0.3 * 0.3 = 0.09 of the pixels stay
        // empty, well below half of 0.3.
        EXPECT_LT(hole_share(out[i].f), 0.5 * hole_share(frames[i].f));
    }
    // Eight frames make seven pairs. Asking for three real merges keeps the test from passing on
    // unpaired frames alone.
    EXPECT_GE(merged, 3);
    // The first frame has no partner.
    EXPECT_EQ(out[0].f, frames[0].f);
}

TEST_F(camera_filters_test, embedded_filters_change_what_the_camera_sends) {
    // The plugged device joins those already present, so its serial is needed to pick it out.
    const std::string serial = KV2_OK(kv2_test_plug_device(
        R"({"name": "Mernak Korvane Olvara U5", "serial": "E7", "product_line": "Ulvor", "connection": "Ethernet"})",
        &e));
    auto* s = depth_sensor(serial);
    owner<kv2_embedded_filter_list> l(KV2_OK(kv2_query_embedded_filters(s, &e)), kv2_delete_embedded_filter_list);
    // The tests rely on the order of the list: decimation at index 0, temporal at index 1.
    owner<kv2_embedded_filter> decimation(KV2_OK(kv2_create_embedded_filter(l.get(), 0, &e)), kv2_delete_embedded_filter);
    owner<kv2_embedded_filter> temporal(KV2_OK(kv2_create_embedded_filter(l.get(), 1, &e)), kv2_delete_embedded_filter);
    auto* dec = opts(decimation.get());
    auto* tmp = opts(temporal.get());

    struct row {
        const char* what;
        bool decimation, temporal;
        int width, height;
        float alpha, persistence;
        double max_holes;  // share of the last frame without depth; the scene has 0.3
        double min_holes;
    };
    // The rows that should leave the holes alone expect a share between 0.2 and 0.4, around the
    // scene's 0.3. The lower limit matters as much as the upper one: it fails if a filter works
    // when it should not.
    const std::vector<row> rows = {
        {"both off", false, false, 640, 360, 0.4f, 3, 0.4, 0.2},
        {"decimation takes the median of 2 x 2", true, false, 640, 360, 0.4f, 3, 0.05, 0.0},
        {"decimation only at 640 x 360", true, false, 848, 480, 0.4f, 3, 0.4, 0.2},
        {"temporal persistence keeps the last depth", false, true, 640, 360, 0.4f, 8, 0.01, 0.0},
        {"temporal without persistence keeps the holes", false, true, 640, 360, 1.0f, 0, 0.4, 0.2},
    };
    for (const auto& c : rows) {
        SCOPED_TRACE(c.what);
        // All four options are written for every row, because the filters keep the values of the
        // row before.
        KV2_OK_VOID(kv2_set_option(dec, KV2_OPTION_EMBEDDED_FILTER_ENABLED, c.decimation ? 1.0f : 0.0f, &e));
        KV2_OK_VOID(kv2_set_option(tmp, KV2_OPTION_EMBEDDED_FILTER_ENABLED, c.temporal ? 1.0f : 0.0f, &e));
        KV2_OK_VOID(kv2_set_option(tmp, KV2_OPTION_FILTER_SMOOTH_ALPHA, c.alpha, &e));
        KV2_OK_VOID(kv2_set_option(tmp, KV2_OPTION_HOLES_FILL, c.persistence, &e));
        auto frames = stream(c.width, c.height, 30, 6);
        // The last frame is measured because the temporal filter needs earlier frames to fill
        // from.
        const double holes = hole_share(frames.back().f);
        EXPECT_LE(holes, c.max_holes);
        EXPECT_GE(holes, c.min_holes);
        // Decimation does not shrink the image here: a 640 wide stream stays 640 wide.
        EXPECT_EQ(KV2_OK(kv2_get_frame_width(frames.back().f, &e)), c.width);
    }
}

}  // namespace
