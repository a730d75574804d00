// Self-calibration of the simulated camera: the runs' health follows the
// injected misalignment of the pair, their tables mend it (the depth of a flat
// wall fits its plane better), and the table calls keep factory, flash and
// in-use copies apart.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sim_support.h"

namespace {

// Runs the calibration calls against a simulated device and judges the returned tables by their
// health numbers, by floats at fixed byte offsets and by how flat the wall measures afterwards. A
// test first calls use() to load a simulation description and obtain the sensor; streaming needs
// that handle, so start_depth() comes later. Frames then flow through the fixture's queue to
// plane_rms_mm() or into the calibration calls, while take() turns the returned buffers into byte
// vectors that can be compared. The streaming flag ties start and stop together, and a running
// stream has to be stopped before use() is called again.
constexpr int W = 640, H = 480;
constexpr const char* kOnChipJson = "{\"calib type\": 0, \"speed\": 0, \"accuracy\": 1}";
// With host assistance on, the call that starts the run gives back an empty table, and the test
// has to feed frames until the table appears.
constexpr const char* kHostAssistedJson = "{\"calib type\": 0, \"host assistance\": 1, \"accuracy\": 1}";

// Bitwise CRC-32 with the reflected polynomial, all ones at the start and an inversion at the end.
// It is worked out here so that the checksum in the table is compared with a second calculation.
// For n = 0 the result is 0.
uint32_t reference_crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // 0u - (c & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // applied without a branch: c = 1 becomes 0 ^ 0xEDB88320, c = 2 becomes plain 1.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Takes over the buffer: the caller must not use or delete it afterwards. A null buffer and a
// buffer without bytes both give an empty vector, which the tests read as "no table".
std::vector<uint8_t> take(const kv2_raw_data_buffer* b) {
    std::vector<uint8_t> out;
    if (!b) return out;
    const int n = KV2_OK(kv2_get_raw_data_size(b, &e));
    const auto* p = KV2_OK(kv2_get_raw_data(b, &e));
    // The copy has to be made before the delete, because p points into the buffer.
    out.assign(p, p + n);
    kv2_delete_raw_data(b);
    return out;
}

// Reads four bytes in the host's byte order. memcpy avoids any demand on the alignment of the
// offset; the caller must see to it that at + 4 does not pass the end of the table.
float f32_at(const std::vector<uint8_t>& t, size_t at) {
    float v;
    std::memcpy(&v, t.data() + at, 4);
    return v;
}

// Has to be created with new, since release() deletes it. It writes through pointers to variables
// of the test, so these must outlive the calibration call and can still be read once the object is
// gone.
struct progress_log : kv2_update_progress_callback {
    std::vector<float>* values;
    bool* released;
    progress_log(std::vector<float>* v, bool* r) : values(v), released(r) {}
    void on_update_progress(const float p) override { values->push_back(p); }
    void release() override {
        *released = true;
        delete this;
    }
};

class calibration_test : public sim_fixture {
protected:
    // Points the fixture at device 0 and sensor 0 of a new simulation. A stream must be stopped
    // beforehand: stereo is replaced here, and a streaming flag left at true would make the next
    // stop() act on the new sensor.
    void use(const std::string& description) {
        KV2_OK_VOID(kv2_test_reset_simulation(description.c_str(), &e));
        list.reset(KV2_OK(kv2_query_devices(ctx.get(), &e)));
        dev.reset(KV2_OK(kv2_create_device(list.get(), 0, &e)));
        sensors.reset(KV2_OK(kv2_query_sensors(dev.get(), &e)));
        stereo.reset(KV2_OK(kv2_create_sensor(sensors.get(), 0, &e)));
    }
    // stop() goes first because it needs the sensor handle, and because a failed ASSERT can leave
    // a test with the stream still running. The handles then go in the reverse of the order in
    // which use() obtained them.
    void TearDown() override {
        stop();
        stereo.reset();
        sensors.reset();
        dev.reset();
        list.reset();
        sim_fixture::TearDown();
    }
    void start_depth() {
        const kv2_stream_profile* p = find_profile(stereo.get(), KV2_STREAM_DEPTH, 0, W, H, KV2_FORMAT_Z16, 30, keep);
        // An ASSERT leaves this helper but not the test that called it. streaming is still false
        // then, so a later stop() does nothing.
        ASSERT_NE(p, nullptr);
        KV2_OK_VOID(kv2_open(stereo.get(), p, &e));
        queue.reset(KV2_OK(kv2_create_frame_queue(2, &e)));
        KV2_OK_VOID(kv2_start_queue(stereo.get(), queue.get(), &e));
        streaming = true;
    }
    // May be called repeatedly: the flag makes a second call, such as the one from TearDown()
    // after a test's own, return at once.
    void stop() {
        if (!streaming) return;
        KV2_OK_VOID(kv2_stop(stereo.get(), &e));
        KV2_OK_VOID(kv2_close(stereo.get(), &e));
        // The sensor delivers into this queue until it is stopped, so the queue is dropped after
        // that.
        queue.reset();
        streaming = false;
    }
    frame_owner next_depth() { return frame_owner(KV2_OK(kv2_wait_for_frame(queue.get(), 5000, &e))); }
    // RMS (mm) of the central half of the depth image about its best plane,
    // over a few frames made under the table now in use.
    double plane_rms_mm() {
        // The queue has room for 2 frames, so dropping 3 gets past those already waiting and one
        // more.
        for (int i = 0; i < 3; ++i) next_depth();  // frames made before a table change
        double total = 0;
        const int frames = 4;
        for (int k = 0; k < frames; ++k) {
            frame_owner f = next_depth();
            const auto* z = static_cast<const uint16_t*>(KV2_OK(kv2_get_frame_data(f.f, &e)));
            // Sums for the least-squares plane z = c0 * x + c1 * y + c2. Columns 0 to 2 of the
            // first three rows hold the normal matrix and column 3 the right-hand side; the fourth
            // row is not used.
            double s[4][4] = {};
            std::vector<double> xs, ys, zs;
            // Covers x from 160 to 479 and y from 120 to 359, at most 76800 pixels. The index y *
            // W + x relies on rows that are W pixels long without padding.
            for (int y = H / 4; y < 3 * H / 4; ++y)
                for (int x = W / 4; x < 3 * W / 4; ++x) {
                    // A depth of 0 means no measurement; counted as a distance it would drag the
                    // plane towards the camera.
                    if (!z[y * W + x]) continue;
                    xs.push_back(x), ys.push_back(y), zs.push_back(z[y * W + x]);
                }
            for (size_t i = 0; i < zs.size(); ++i) {
                const double r[4] = {xs[i], ys[i], 1, zs[i]};
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 4; ++b) s[a][b] += r[a] * r[b];
            }
            // Normal equations by Cramer's rule.
            auto det = [](double m[3][3]) {
                return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
            };
            double a[3][3], coef[3];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) a[i][j] = s[i][j];
            // The fit needs valid pixels that do not all lie on one line, as the determinant is
            // zero otherwise.
            const double d = det(a);
            for (int c = 0; c < 3; ++c) {
                double m[3][3];
                // For coefficient c, column c of the matrix is replaced by the right-hand side.
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) m[i][j] = j == c ? s[i][3] : s[i][j];
                coef[c] = det(m) / d;
            }
            double sq = 0;
            for (size_t i = 0; i < zs.size(); ++i) {
                // The error is taken along z, not at right angles to the plane.
                const double r = zs[i] - (coef[0] * xs[i] + coef[1] * ys[i] + coef[2]);
                sq += r * r;
            }
            // Each frame is measured about its own plane and the four RMS values are averaged, so
            // a shift of the whole plane from one frame to the next does not count as noise.
            total += std::sqrt(sq / zs.size());
        }
        return total / frames;
    }
    std::vector<uint8_t> table() { return take(KV2_OK(kv2_get_calibration_table(dev.get(), &e))); }
    // Runs without a progress callback. health must have room for two floats, and an empty result
    // means that the run has not produced a table yet.
    std::vector<uint8_t> on_chip(const char* json, float health[2]) {
        return take(KV2_OK(kv2_run_on_chip_calibration_cpp(dev.get(), json, static_cast<int>(std::strlen(json)),
                                                          health, nullptr, 9000, &e)));
    }

    owner<kv2_device_list> list{nullptr, kv2_delete_device_list};
    owner<kv2_device> dev{nullptr, kv2_delete_device};
    owner<kv2_sensor_list> sensors{nullptr, kv2_delete_sensor_list};
    owner<kv2_sensor> stereo{nullptr, kv2_delete_sensor};
    owner<kv2_stream_profile_list> keep{nullptr, kv2_delete_stream_profiles_list};
    owner<kv2_frame_queue> queue{nullptr, kv2_delete_frame_queue};
    bool streaming = false;
};

// Differs from kGood just in the rotation error of the right camera. Seed and untilted scene are
// the same, so a difference in the results comes from the misalignment.
const std::string kMiscalibrated =
    "{\"seed\": 5, \"scene\": {\"tilt_x_deg\": 0, \"tilt_y_deg\": 0},"
    " \"devices\": [{\"right_rotation_error_deg\": [0.3, 0, 0.2]}]}";
const std::string kGood = "{\"seed\": 5, \"scene\": {\"tilt_x_deg\": 0, \"tilt_y_deg\": 0}}";

TEST_F(calibration_test, health_follows_the_misalignment_and_the_new_table_mends_the_depth) {
    struct camera {
        std::string description;
        float min_health, max_health;
    };
    // The windows do not overlap: a good pair may report at most 0.01, a misaligned one at least
    // 0.75. A minimum above 0 also marks the camera whose depth has to improve.
    const camera cameras[] = {{kGood, 0.0f, 0.01f}, {kMiscalibrated, 0.75f, 10.0f}};
    for (const auto& c : cameras) {
        SCOPED_TRACE(c.description);
        use(c.description);
        start_depth();
        const double rms_before = plane_rms_mm();
        // Copied before the run, which replaces the table in use.
        const auto old_table = table();
        // health[0] starts below both minimums, so a run that left it unwritten would fail the
        // check.
        float health[2] = {-1, -1};
        std::vector<float> progress;
        bool released = false;
        // Called directly because on_chip() passes no callback, and here the progress reports are
        // checked too.
        const auto fresh = take(KV2_OK(kv2_run_on_chip_calibration_cpp(
            dev.get(), kOnChipJson, static_cast<int>(std::strlen(kOnChipJson)), health,
            new progress_log(&progress, &released), 9000, &e)));
        EXPECT_GE(health[0], c.min_health);
        EXPECT_LE(health[0], c.max_health);
        EXPECT_LT(health[1], 0.05f);
        EXPECT_TRUE(released);
        // back() on an empty vector is undefined, hence the ASSERT before it.
        ASSERT_FALSE(progress.empty());
        EXPECT_FLOAT_EQ(progress.back(), 100.0f);
        ASSERT_EQ(fresh.size(), 512u);
        EXPECT_EQ(table(), fresh);  // in use at once
        const double rms_after = plane_rms_mm();
        if (c.min_health > 0) {
            EXPECT_NE(fresh, old_table);
            // For example, 10 mm before the run demands less than 7 mm after it.
            EXPECT_LT(rms_after, 0.7 * rms_before) << rms_before << " mm before, " << rms_after << " mm after";
        } else {
            // A good camera must not be made worse, nor change much at all: 10 mm before allows
            // 8.5 to 11.5 mm after.
            EXPECT_NEAR(rms_after, rms_before, 0.15 * rms_before);
        }
        stop();
    }
}

TEST_F(calibration_test, host_assisted_run_returns_the_table_once_it_has_its_frames) {
    use(kMiscalibrated);
    start_depth();
    float health[2] = {-1, -1};
    EXPECT_TRUE(on_chip(kHostAssistedJson, health).empty());
    std::vector<uint8_t> fresh;
    int frames = 0;
    // The limit of 50 ends the loop if the run never completes.
    while (fresh.empty() && frames < 50) {
        frame_owner f = next_depth();
        fresh = take(KV2_OK(kv2_process_calibration_frame(dev.get(), f.f, health, nullptr, 5000, &e)));
        ++frames;
    }
    EXPECT_EQ(fresh.size(), 512u);
    // The first seven calls return an empty table and the eighth returns the new one.
    EXPECT_EQ(frames, 8);
    EXPECT_GT(health[0], 0.75f);
    // The run is over: another frame is out of sequence.
    frame_owner f = next_depth();
    EXPECT_EQ(KV2_FAILS_WITH(kv2_process_calibration_frame(dev.get(), f.f, health, nullptr, 5000, &e)),
              KV2_EXCEPTION_TYPE_WRONG_API_CALL_SEQUENCE);
}

TEST_F(calibration_test, tare_scales_depth_to_the_ground_truth) {
    use(kGood);
    start_depth();
    // A table whose baseline reads 2 % long.
    auto t = table();
    // The baseline goes from about 50 to 51. Stereo depth grows in proportion to the baseline, so
    // the wall now reads 2 % too far.
    const float baseline = f32_at(t, 160) * 1.02f;
    std::memcpy(t.data() + 160, &baseline, 4);
    KV2_OK_VOID(kv2_set_calibration_table(dev.get(), t.data(), static_cast<int>(t.size()), &e));
    const char* json = "{\"calib type\": 2, \"speed\": 0}";
    float health[2] = {-1, -1};
    const auto fresh = take(KV2_OK(kv2_run_tare_calibration_cpp(dev.get(), 1000.0f, json, int(std::strlen(json)),
                                                               health, nullptr, 5000, &e)));
    ASSERT_EQ(fresh.size(), 512u);
    // The first health number shows the 2 % error found, the second what is left of it. Undoing
    // the factor brings the baseline back to 51 / 1.02 = 50.
    EXPECT_NEAR(health[0], 0.02, 0.002);
    EXPECT_NEAR(health[1], 0.0, 0.001);
    EXPECT_NEAR(f32_at(fresh, 160), 50.0, 0.05);
    EXPECT_EQ(KV2_FAILS_WITH(kv2_run_tare_calibration_cpp(dev.get(), 0.0f, json, int(std::strlen(json)), health,
                                                          nullptr, 5000, &e)),
              KV2_EXCEPTION_TYPE_INVALID_VALUE);
}

TEST_F(calibration_test, runs_refuse_what_they_cannot_work_with) {
    use(kGood);
    // Four floats, to match the count of 4 passed to the UV map call.
    float health[4] = {};
    // No depth stream.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_run_on_chip_calibration_cpp(dev.get(), kOnChipJson, int(std::strlen(kOnChipJson)),
                                                             health, nullptr, 9000, &e)),
              KV2_EXCEPTION_TYPE_WRONG_API_CALL_SEQUENCE);
    owner<kv2_frame_queue> a(KV2_OK(kv2_create_frame_queue(4, &e)), kv2_delete_frame_queue);
    owner<kv2_frame_queue> b(KV2_OK(kv2_create_frame_queue(4, &e)), kv2_delete_frame_queue);
    owner<kv2_frame_queue> c(KV2_OK(kv2_create_frame_queue(4, &e)), kv2_delete_frame_queue);
    float ratio = 0, angle = 0;
    // Empty queues: no focal length, no UV map (an empty table), no target distance.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_run_focal_length_calibration_cpp(dev.get(), a.get(), b.get(), 175, 100, 0, &ratio,
                                                                  &angle, nullptr, &e)),
              KV2_EXCEPTION_TYPE_INVALID_VALUE);
    EXPECT_TRUE(take(KV2_OK(kv2_run_uv_map_calibration_cpp(dev.get(), a.get(), b.get(), c.get(), 0, health, 4,
                                                           nullptr, &e)))
                    .empty());
    EXPECT_EQ(KV2_FAILS_WITH(kv2_calculate_target_z_cpp(dev.get(), a.get(), b.get(), c.get(), 0, 100, nullptr, &e)),
              KV2_EXCEPTION_TYPE_INVALID_VALUE);
    // The call above also had a target width of 0. Here both sizes are usable, which leaves the
    // empty queues as the reason for the refusal.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_calculate_target_z_cpp(dev.get(), a.get(), b.get(), c.get(), 175, 100, nullptr, &e)),
              KV2_EXCEPTION_TYPE_INVALID_VALUE);
    // A table of another size.
    std::vector<uint8_t> shorter(100, 0);
    EXPECT_EQ(KV2_FAILS_WITH(kv2_set_calibration_table(dev.get(), shorter.data(), 100, &e)),
              KV2_EXCEPTION_TYPE_INVALID_VALUE);
}

TEST_F(calibration_test, infrared_frames_give_focal_ratio_tilt_and_target_distance) {
    use("{\"seed\": 5, \"scene\": {\"distance_mm\": 1200, \"tilt_x_deg\": 0, \"tilt_y_deg\": 3}}");
    auto t = table();
    // Makes the right focal length 1 % larger in the table in use. After the run the floats at 52
    // and 16 must be equal again.
    const float right_fx = f32_at(t, 52) * 1.01f;
    std::memcpy(t.data() + 52, &right_fx, 4);
    KV2_OK_VOID(kv2_set_calibration_table(dev.get(), t.data(), static_cast<int>(t.size()), &e));
    owner<kv2_stream_profile_list> k1(nullptr, kv2_delete_stream_profiles_list), k2(nullptr, kv2_delete_stream_profiles_list);
    const kv2_stream_profile* ps[2] = {find_profile(stereo.get(), KV2_STREAM_INFRARED, 1, W, H, KV2_FORMAT_Y8, 30, k1),
                                       find_profile(stereo.get(), KV2_STREAM_INFRARED, 2, W, H, KV2_FORMAT_Y8, 30, k2)};
    KV2_OK_VOID(kv2_open_multiple(stereo.get(), ps, 2, &e));
    queue.reset(KV2_OK(kv2_create_frame_queue(8, &e)));
    KV2_OK_VOID(kv2_start_queue(stereo.get(), queue.get(), &e));
    streaming = true;
    owner<kv2_frame_queue> left(KV2_OK(kv2_create_frame_queue(8, &e)), kv2_delete_frame_queue);
    owner<kv2_frame_queue> right(KV2_OK(kv2_create_frame_queue(8, &e)), kv2_delete_frame_queue);
    owner<kv2_frame_queue> target(KV2_OK(kv2_create_frame_queue(8, &e)), kv2_delete_frame_queue);
    // Fills left and right with three frames each and target with all six. Sorting by odd and even
    // i relies on the frames of the two infrared streams arriving in turn, left first.
    for (int i = 0; i < 6; ++i) {
        kv2_frame* f = KV2_OK(kv2_wait_for_frame(queue.get(), 5000, &e));
        // The frame goes into two queues and each enqueue uses up one reference, so a second one
        // is needed besides that from the wait.
        KV2_OK_VOID(kv2_frame_add_ref(f, &e));
        kv2_enqueue_frame(f, i % 2 ? right.get() : left.get());
        kv2_enqueue_frame(f, target.get());
    }
    float ratio = 0, angle = 0;
    const auto fresh = take(KV2_OK(kv2_run_focal_length_calibration_cpp(dev.get(), left.get(), right.get(), 175, 100,
                                                                       0, &ratio, &angle, nullptr, &e)));
    EXPECT_NEAR(ratio, 1.0f, 0.01f);
    // The angle is the tilt_y_deg of the scene.
    EXPECT_NEAR(angle, 3.0f, 1e-4f);
    EXPECT_FLOAT_EQ(f32_at(fresh, 52), f32_at(fresh, 16));
    std::vector<float> steps;
    bool released = false;
    const float z = KV2_OK(kv2_calculate_target_z_cpp(dev.get(), target.get(), nullptr, nullptr, 175, 100,
                                                      new progress_log(&steps, &released), &e));
    EXPECT_NEAR(z, 1200.0f, 1.0f);
    // One progress report for each of the six frames in the target queue.
    EXPECT_EQ(steps.size(), 6u);
    EXPECT_TRUE(released);
}

TEST_F(calibration_test, table_calls_keep_factory_flash_and_in_use_apart) {
    use(kGood);
    const auto factory = table();
    // Stops here on another size, because the reads below go up to byte 16 + 496 = 512.
    ASSERT_EQ(factory.size(), 512u);
    uint32_t crc;
    // The checksum sits at byte 12 and covers bytes 16 to 511, so neither it nor the bytes before
    // it are part of the sum.
    std::memcpy(&crc, factory.data() + 12, 4);
    EXPECT_EQ(crc, reference_crc32(factory.data() + 16, 496));
    EXPECT_FLOAT_EQ(f32_at(factory, 160), 50.0f);

    auto edited = factory;
    const float baseline = 49.5f;
    std::memcpy(edited.data() + 160, &baseline, 4);
    KV2_OK_VOID(kv2_set_calibration_table(dev.get(), edited.data(), 512, &e));
    // The table in use takes the edit at once, even with a checksum that no longer fits.
    EXPECT_EQ(table(), edited);
    // Its CRC is stale: the flash refuses it until it is signed.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_write_calibration(dev.get(), &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
    // Has to follow the last edit of the covered bytes, or the checksum would be stale again.
    crc = reference_crc32(edited.data() + 16, 496);
    std::memcpy(edited.data() + 12, &crc, 4);
    KV2_OK_VOID(kv2_set_calibration_table(dev.get(), edited.data(), 512, &e));
    KV2_OK_VOID(kv2_write_calibration(dev.get(), &e));
    // The edited table has reached the flash by now, so getting the original back shows that the
    // write left the factory copy alone.
    KV2_OK_VOID(kv2_reset_to_factory_calibration(dev.get(), &e));
    EXPECT_EQ(table(), factory);
}

}  // namespace
