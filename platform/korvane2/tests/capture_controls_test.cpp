// What a calibration program relies on: the stop of a sensor's callback,
// the clock of frame timestamps and the auto-exposure set point.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "sim_support.h"

namespace {

// Replaces the simulation with a JSON description through use(), which leaves list, dev, sensors
// and stereo on device 0 and its sensor 0, and then drives the C API with those handles. The
// streaming test hands the sensor a heap-allocated watching_callback, waits on its condition
// variable for frames and reads what the callback recorded. The set-point test toggles advanced
// mode and calls requery() after each toggle, because the handles made before belong to the device
// as it was before its restart.
class capture_controls_test : public sim_fixture {
protected:
    void use(const char* json) {
        ctx.reset();
        KV2_OK_VOID(kv2_test_reset_simulation(json, &e));
        ctx.reset(KV2_OK(kv2_create_context_ex(KV2_API_VERSION, nullptr, &e)));
        list.reset(KV2_OK(kv2_query_devices(ctx.get(), &e)));
        dev.reset(KV2_OK(kv2_create_device(list.get(), 0, &e)));
        sensors.reset(KV2_OK(kv2_query_sensors(dev.get(), &e)));
        stereo.reset(KV2_OK(kv2_create_sensor(sensors.get(), 0, &e)));
    }
    // The camera restarted: its handles are found again in a fresh list.
    void requery() {
        // Handles are dropped from the sensor outwards before the new query, so nothing from
        // before the restart is still held when the fresh list is made. The context stays as it
        // is.
        stereo.reset();
        sensors.reset();
        dev.reset();
        list.reset(KV2_OK(kv2_query_devices(ctx.get(), &e)));
        dev.reset(KV2_OK(kv2_create_device(list.get(), 0, &e)));
        sensors.reset(KV2_OK(kv2_query_sensors(dev.get(), &e)));
        stereo.reset(KV2_OK(kv2_create_sensor(sensors.get(), 0, &e)));
    }
    void TearDown() override {
        stereo.reset();
        sensors.reset();
        dev.reset();
        list.reset();
        sim_fixture::TearDown();
    }
    owner<kv2_device_list> list{nullptr, kv2_delete_device_list};
    owner<kv2_device> dev{nullptr, kv2_delete_device};
    owner<kv2_sensor_list> sensors{nullptr, kv2_delete_sensor_list};
    owner<kv2_sensor> stereo{nullptr, kv2_delete_sensor};
};

// Counts frames and remembers whether one arrived after the owner said stop.
struct watching_callback : kv2_frame_callback {
    std::mutex m;
    std::condition_variable cv;
    int frames = 0;
    double timestamp = 0;
    // Starts at a value that none of the clock cases expects, so the comparison cannot pass before
    // a frame has been seen.
    kv2_timestamp_domain domain = KV2_TIMESTAMP_DOMAIN_COUNT;
    long long arrival = 0;
    // The three flags belong to the test, because release() deletes this object and the test reads
    // them after the stop. They must be set before the sensor is started: on_frame and release use
    // them unchecked.
    std::atomic<bool>* stopped;
    std::atomic<bool>* late;
    std::atomic<bool>* released;
    void on_frame(kv2_frame* f) override {
        if (stopped->load()) late->store(true);
        {
            // The count and the values change under one lock, so a reader never mixes the
            // timestamp of one frame with the arrival of another. Later frames overwrite earlier
            // ones.
            std::lock_guard<std::mutex> g(m);
            ++frames;
            timestamp = KV2_OK(kv2_get_frame_timestamp(f, &e));
            domain = KV2_OK(kv2_get_frame_timestamp_domain(f, &e));
            arrival = KV2_OK(kv2_get_frame_metadata(f, KV2_FRAME_METADATA_TIME_OF_ARRIVAL, &e));
        }
        cv.notify_all();
        kv2_release_frame(f);
    }
    void release() override {
        // The flag is stored first, since the pointer to it goes with the object. Nobody may use
        // the callback after this.
        released->store(true);
        delete this;
    }
    bool wait_for(int n) {
        std::unique_lock<std::mutex> g(m);
        // The predicate also covers frames that came before the wait began. The result is false
        // when n frames have not come within 20 seconds.
        return cv.wait_for(g, std::chrono::seconds(20), [&] { return frames >= n; });
    }
};

TEST_F(capture_controls_test, timestamps_follow_the_devices_clock_and_no_frame_follows_the_stop) {
    struct clock_case {
        const char* json;
        kv2_timestamp_domain domain;
        bool host_time;
    };
    const clock_case cases[] = {
        {R"({"devices":[{"serial":"T"}]})", KV2_TIMESTAMP_DOMAIN_HARDWARE_CLOCK, false},
        {R"({"devices":[{"serial":"T","timestamp_domain":"system_time"}]})", KV2_TIMESTAMP_DOMAIN_SYSTEM_TIME, true},
        {R"({"devices":[{"serial":"T","timestamp_domain":"global_time"}]})", KV2_TIMESTAMP_DOMAIN_GLOBAL_TIME, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        use(c.json);
        owner<kv2_stream_profile_list> keep{nullptr, kv2_delete_stream_profiles_list};
        const kv2_stream_profile* p =
            find_profile(stereo.get(), KV2_STREAM_INFRARED, 1, 424, 240, KV2_FORMAT_Y8, 90, keep);
        ASSERT_NE(p, nullptr);
        KV2_OK_VOID(kv2_open(stereo.get(), p, &e));
        std::atomic<bool> stopped{false}, late{false}, released{false};
        auto* cb = new watching_callback;
        cb->stopped = &stopped;
        cb->late = &late;
        cb->released = &released;
        // Taken before the start, so no frame can arrive earlier. The checks allow 1 ms because
        // the arrival is a whole number: a start at 1000.7 may be reported as 1000, which still
        // passes against 999.7.
        const double host_ms_before = std::chrono::duration<double, std::milli>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count();
        KV2_OK_VOID(kv2_start_cpp(stereo.get(), cb, &e));
        ASSERT_TRUE(cb->wait_for(3));
        {
            std::lock_guard<std::mutex> g(cb->m);
            EXPECT_EQ(cb->domain, c.domain);
            EXPECT_GE(static_cast<double>(cb->arrival), host_ms_before - 1);
            if (c.host_time) {
                EXPECT_GE(cb->timestamp, host_ms_before - 1);
                EXPECT_LE(cb->timestamp, static_cast<double>(cb->arrival) + 1);
            } else {
                // Host time in milliseconds since the epoch is above 10^12, so half of it
                // separates a clock with a recent zero from the host's clock.
                EXPECT_LT(cb->timestamp, host_ms_before / 2);
            }
        }
        KV2_OK_VOID(kv2_stop(stereo.get(), &e));
        // Set only once the stop has returned: a frame delivered while the stop is under way is
        // allowed, one that begins afterwards sets late.
        stopped = true;
        // The callback is released by the stop itself, after its last frame.
        EXPECT_TRUE(released.load());
        EXPECT_FALSE(late.load());
        KV2_OK_VOID(kv2_close(stereo.get(), &e));
    }
}

TEST_F(capture_controls_test, an_unknown_timestamp_domain_is_refused) {
    EXPECT_EQ(KV2_FAILS_WITH(kv2_test_reset_simulation(R"({"devices":[{"timestamp_domain":"sundial"}]})", &e)),
              KV2_EXCEPTION_TYPE_INVALID_VALUE);
}

TEST_F(capture_controls_test, ae_set_point_needs_advanced_mode_and_outlives_its_restart) {
    use(R"({"devices":[{"serial":"AE","advanced_mode":false}]})");
    kv2_ae_control_group g{1500};
    EXPECT_EQ(KV2_FAILS_WITH(kv2_set_ae_control(dev.get(), &g, &e)), KV2_EXCEPTION_TYPE_WRONG_API_CALL_SEQUENCE);
    KV2_OK_VOID(kv2_toggle_advanced_mode(dev.get(), 1, &e));
    requery();
    kv2_ae_control_group got{0};
    KV2_OK_VOID(kv2_get_ae_control(dev.get(), &got, KV2_ADVANCED_MODE_GET_CURRENT, &e));
    EXPECT_EQ(got.mean_intensity_set_point, 400u);  // the group's default
    KV2_OK_VOID(kv2_set_ae_control(dev.get(), &g, &e));
    // One above the maximum of 4095. The refused call must leave 1500 in place, which the first of
    // the reads below confirms.
    g.mean_intensity_set_point = 4096;
    EXPECT_EQ(KV2_FAILS_WITH(kv2_set_ae_control(dev.get(), &g, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
    const struct {
        int mode;
        uint32_t value;
    } reads[] = {{KV2_ADVANCED_MODE_GET_CURRENT, 1500}, {KV2_ADVANCED_MODE_GET_MINIMUM, 0},
                 {KV2_ADVANCED_MODE_GET_MAXIMUM, 4095}};
    for (const auto& r : reads) {
        KV2_OK_VOID(kv2_get_ae_control(dev.get(), &got, r.mode, &e));
        EXPECT_EQ(got.mean_intensity_set_point, r.value) << r.mode;
    }
    // Off and on again: the camera restarts twice and keeps its set point.
    KV2_OK_VOID(kv2_toggle_advanced_mode(dev.get(), 0, &e));
    requery();
    EXPECT_EQ(KV2_FAILS_WITH(kv2_get_ae_control(dev.get(), &got, KV2_ADVANCED_MODE_GET_CURRENT, &e)),
              KV2_EXCEPTION_TYPE_WRONG_API_CALL_SEQUENCE);
    KV2_OK_VOID(kv2_toggle_advanced_mode(dev.get(), 1, &e));
    requery();
    // Reading 1500 here, and not the default of 400, shows that the value survived both restarts.
    KV2_OK_VOID(kv2_get_ae_control(dev.get(), &got, KV2_ADVANCED_MODE_GET_CURRENT, &e));
    EXPECT_EQ(got.mean_intensity_set_point, 1500u);
}

}  // namespace
