/*
 * Checked C calls, owners for the handles those calls return, and a fixture that gives each test a
 * reset simulation and a context. A call inside the checking macros writes &e for the error
 * pointer that the macro itself declares, so callers need no variable of their own. A reported
 * error becomes an exception, and unwinding frees what the owners hold. The fixture counts live
 * frames and handles after the test body and TearDown, so whatever a test takes must be given back
 * by then.
 */
#pragma once
// Helpers of the library's own tests: checked C calls and owners.
#include <gtest/gtest.h>
#include <korvane2/kv2.h>
#include <korvane2/kv2_test_hooks.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Runs a C call and fails the test with the SDK's message when it reports an error.
#define KV2_OK(call)                                                                          \
    ([&] {                                                                                    \
        kv2_error* e = nullptr;                                                               \
        auto&& r = call;                                                                      \
        if (e) {                                                                              \
            std::string m = kv2_get_error_message(e) ? kv2_get_error_message(e) : "(none)"; \
            kv2_free_error(e);                                                                \
            throw std::runtime_error(std::string(#call) + ": " + m);                          \
        }                                                                                     \
        return r;                                                                             \
    }())
// For calls that return void, to which auto&& r cannot bind. The message is copied into m before
// the error is freed, because the exception text is built afterwards.
#define KV2_OK_VOID(call)                                                                     \
    ([&] {                                                                                    \
        kv2_error* e = nullptr;                                                               \
        call;                                                                                 \
        if (e) {                                                                              \
            std::string m = kv2_get_error_message(e) ? kv2_get_error_message(e) : "(none)"; \
            kv2_free_error(e);                                                                \
            throw std::runtime_error(std::string(#call) + ": " + m);                          \
        }                                                                                     \
    }())

// The exception type a C call reports (0 when it succeeds), freeing the error.
#define KV2_FAILS_WITH(call)                                           \
    ([&] {                                                             \
        kv2_error* e = nullptr;                                        \
        call;                                                          \
        if (!e) return -1;                                             \
        int t = kv2_get_libkorvane_exception_type(e);                  \
        kv2_free_error(e);                                             \
        return t;                                                      \
    }())

// With a function pointer as deleter there is no default constructor, so an empty owner is written
// {nullptr, kv2_delete_...}; that also gives a later reset() its deleter. A null pointer is never
// passed to it.
template <class T>
using owner = std::unique_ptr<T, void (*)(T*)>;

// Declaring the moves removes the copies, so two owners cannot release the same frame.
struct frame_owner {
    kv2_frame* f = nullptr;
    explicit frame_owner(kv2_frame* p = nullptr) : f(p) {}
    frame_owner(frame_owner&& o) noexcept : f(o.f) { o.f = nullptr; }
    frame_owner& operator=(frame_owner&& o) noexcept {
        // The old frame goes to o and is released when o dies. With f = frame_owner() that is the
        // end of the statement; with a named source it is later.
        std::swap(f, o.f);
        return *this;
    }
    ~frame_owner() {
        if (f) kv2_release_frame(f);
    }
};

class sim_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        kv2_test_clear_injected_errors();
        // The seed is set before the context exists, so the context is created on the reset
        // simulation.
        KV2_OK_VOID(kv2_test_reset_simulation("{\"seed\": 3}", &e));
        ctx.reset(KV2_OK(kv2_create_context_ex(KV2_API_VERSION, nullptr, &e)));
    }
    // The counts are taken here, after TearDown. Members are destroyed only after this body, so a
    // handle still held by a fixture member would be counted as live.
    ~sim_fixture() override {
        kv2_test_clear_injected_errors();
        EXPECT_EQ(kv2_test_live_frames(), 0);
        EXPECT_EQ(kv2_test_live_handles(KV2_TEST_HANDLE_ALL), 0);
    }
    // Lets go of the context early enough for the destructor to count no handles.
    void TearDown() override { ctx.reset(); }

    // The first camera of the world as it is now.
    owner<kv2_device> first_device() {
        // The list is freed on return; the device is handed to the caller with its own deleter.
        owner<kv2_device_list> list(KV2_OK(kv2_query_devices(ctx.get(), &e)), kv2_delete_device_list);
        return owner<kv2_device>(KV2_OK(kv2_create_device(list.get(), 0, &e)), kv2_delete_device);
    }

    // The stream profile of a sensor matching the request.
    static const kv2_stream_profile* find_profile(kv2_sensor* s, kv2_stream stream, int index, int w, int h,
                                                  kv2_format format, int fps,
                                                  owner<kv2_stream_profile_list>& keep) {
        // The list goes to the caller's owner, so it outlives this function together with the
        // profile picked from it. A list already in keep is freed.
        keep.reset(KV2_OK(kv2_get_stream_profiles(s, &e)));
        int n = KV2_OK(kv2_get_stream_profiles_count(keep.get(), &e));
        for (int i = 0; i < n; ++i) {
            auto* p = KV2_OK(kv2_get_stream_profile(keep.get(), i, &e));
            kv2_stream st;
            kv2_format f;
            int idx, uid, rate;
            KV2_OK_VOID(kv2_get_stream_profile_data(p, &st, &f, &idx, &uid, &rate, &e));
            // A profile without the video extension keeps 0 x 0, so it matches a request with w =
            // 0 and h = 0.
            int pw = 0, ph = 0;
            if (KV2_OK(kv2_stream_profile_is(p, KV2_EXTENSION_VIDEO_PROFILE, &e)))
                KV2_OK_VOID(kv2_get_video_stream_resolution(p, &pw, &ph, &e));
            // The first profile that agrees in all seven values is returned.
            if (st == stream && idx == index && pw == w && ph == h && f == format && rate == fps) return p;
        }
        return nullptr;
    }

    // Sensor `sensor` of `dev`, opened with the one profile that matches
    // the request; the profile list stays with it.
    struct opened_sensor {
        owner<kv2_sensor> sensor{nullptr, kv2_delete_sensor};
        owner<kv2_stream_profile_list> profiles{nullptr, kv2_delete_stream_profiles_list};
    };
    static opened_sensor open_sensor(kv2_device* dev, int sensor, kv2_stream stream, int index, int w, int h,
                                     kv2_format format, int fps) {
        opened_sensor o;
        owner<kv2_sensor_list> sensors(KV2_OK(kv2_query_sensors(dev, &e)), kv2_delete_sensor_list);
        o.sensor.reset(KV2_OK(kv2_create_sensor(sensors.get(), sensor, &e)));
        const kv2_stream_profile* p = find_profile(o.sensor.get(), stream, index, w, h, format, fps, o.profiles);
        // Throwing here destroys o, which frees the sensor and the list; nothing has been opened
        // yet.
        if (!p) throw std::runtime_error("the sensor has no such profile");
        KV2_OK_VOID(kv2_open(o.sensor.get(), p, &e));
        return o;
    }

    owner<kv2_context> ctx{nullptr, kv2_delete_context};
};
