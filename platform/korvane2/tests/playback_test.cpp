// Playback: a recording of the simulated camera, opened as a device of a
// context, streams its frames again with their recorded numbers, times,
// metadata and pixels, at their recorded pace, and obeys pause, seek, stop,
// speed and real time.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include <korvane2/kv2_record_playback.h>

#include "sim_support.h"

namespace {

using clock_type = std::chrono::steady_clock;
// The time between two frames at 30 fps, about 33.33 ms. The tests use it as a tolerance and as
// the width of the window in which a frame must fall.
constexpr double kPeriodMs = 1000.0 / 30;

// What a test keeps of one frame.
struct seen_frame {
    // Stream name and index joined by an underscore, such as "Depth_0". The index keeps streams of
    // the same kind apart.
    std::string stream;
    unsigned long long number = 0;
    // In milliseconds, while playback positions and durations are in nanoseconds.
    double timestamp = 0;
    int width = 0, height = 0, stride = 0;
    long long counter = -1;  // the frame-counter metadata, -1 when absent
    uint64_t hash = 0;       // of the pixels
    // Taken at the end of describe(), after the pixels are hashed, on the steady clock that the
    // pace checks also use.
    clock_type::time_point arrival;
};

// Folds the bytes into one number by xor and multiply, so their order counts as well as their
// values. The product wraps modulo 2^64, which is well defined for unsigned types. It lets a test
// compare pixels long after the frames are released.
uint64_t fnv(const uint8_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Only reads the frame; releasing it stays with the caller, who holds it in a frame_owner.
seen_frame describe(kv2_frame* f) {
    seen_frame s;
    kv2_stream st;
    kv2_format fm;
    int idx, uid, fps;
    KV2_OK_VOID(kv2_get_stream_profile_data(KV2_OK(kv2_get_frame_stream_profile(f, &e)), &st, &fm, &idx, &uid, &fps,
                                            &e));
    s.stream = std::string(kv2_stream_to_string(st)) + "_" + std::to_string(idx);
    s.number = KV2_OK(kv2_get_frame_number(f, &e));
    s.timestamp = KV2_OK(kv2_get_frame_timestamp(f, &e));
    s.width = KV2_OK(kv2_get_frame_width(f, &e));
    s.height = KV2_OK(kv2_get_frame_height(f, &e));
    s.stride = KV2_OK(kv2_get_frame_stride_in_bytes(f, &e));
    // Asked first, so a frame without the counter keeps -1. A counter lost in the recording then
    // shows up as -1 against the recorded value.
    if (KV2_OK(kv2_supports_frame_metadata(f, KV2_FRAME_METADATA_FRAME_COUNTER, &e)))
        s.counter = KV2_OK(kv2_get_frame_metadata(f, KV2_FRAME_METADATA_FRAME_COUNTER, &e));
    s.hash = fnv(static_cast<const uint8_t*>(KV2_OK(kv2_get_frame_data(f, &e))),
                 static_cast<size_t>(KV2_OK(kv2_get_frame_data_size(f, &e))));
    s.arrival = clock_type::now();
    return s;
}

// Depth and the left infrared stream of a device's first sensor, opened and
// started into a queue; stopped and closed when it goes.
class streamed {
public:
    // The members are built in the order of their declaration, which the sensor needs because it
    // is made from the list. The queue has room for 4096 frames, well above the longest recording
    // here: five seconds of two streams at 30 fps make about 300. A frame dropped by a full queue
    // would break the exact counts the tests compare.
    explicit streamed(kv2_device* dev)
        : sensors_(KV2_OK(kv2_query_sensors(dev, &e)), kv2_delete_sensor_list),
          sensor_(KV2_OK(kv2_create_sensor(sensors_.get(), 0, &e)), kv2_delete_sensor),
          queue_(KV2_OK(kv2_create_frame_queue(4096, &e)), kv2_delete_frame_queue) {
        // The profiles come from lists held by keep_ and keep2_. Each lookup has its own owner, so
        // both lists are still alive when the sensor is opened with the two profiles.
        const kv2_stream_profile* ps[2] = {
            sim_fixture_access::find(sensor_.get(), KV2_STREAM_DEPTH, 0, KV2_FORMAT_Z16, keep_),
            sim_fixture_access::find(sensor_.get(), KV2_STREAM_INFRARED, 1, KV2_FORMAT_Y8, keep2_)};
        // Thrown before the sensor is opened. The destructor does not run for an object whose
        // constructor threw, but the members already built still free what they own.
        if (!ps[0] || !ps[1]) throw std::runtime_error("the device has no 640x480 depth and infrared at 30 fps");
        KV2_OK_VOID(kv2_open_multiple(sensor_.get(), ps, 2, &e));
        start();
    }
    // Stops before it closes, and leaves the stop out when a test has already called stop(). After
    // this body the members go in reverse order: profile lists, queue, sensor, and the sensor list
    // last.
    ~streamed() {
        if (started_) kv2_stop(sensor_.get(), nullptr);
        kv2_close(sensor_.get(), nullptr);
    }
    // May be called again after stop(): the sensor stays open with the same profiles and fills the
    // same queue.
    void start() {
        KV2_OK_VOID(kv2_start_queue(sensor_.get(), queue_.get(), &e));
        started_ = true;
    }
    void stop() {
        KV2_OK_VOID(kv2_stop(sensor_.get(), &e));
        started_ = false;
    }
    // The next frame, or nothing within `ms`.
    bool next(seen_frame& out, unsigned ms) {
        kv2_frame* f = nullptr;
        // With `ms` at 0 this only takes what is already queued. On a timeout `out` keeps its old
        // contents, so callers must go by the result.
        if (!KV2_OK(kv2_try_wait_for_frame(queue_.get(), ms, &f, &e))) return false;
        // Takes ownership before describe() runs, so the frame is released even if describe()
        // throws.
        frame_owner held(f);
        out = describe(f);
        return true;
    }
    // Drops the frames already queued; true when none follows within `ms`.
    bool falls_quiet(unsigned ms) {
        seen_frame f;
        // Empties the queue without waiting, so that only a frame arriving afterwards can count
        // against the silence. The tests pass 300 ms, about nine frame periods.
        while (next(f, 0)) {}
        return !next(f, ms);
    }

    // Deriving from the fixture gives this class, which is no test itself, the use of
    // find_profile. Size and rate are fixed at 640x480 and 30 fps; null means there is no such
    // profile, and the callers check for it.
    struct sim_fixture_access : sim_fixture {
        static const kv2_stream_profile* find(kv2_sensor* s, kv2_stream st, int index, kv2_format f,
                                              owner<kv2_stream_profile_list>& keep) {
            return find_profile(s, st, index, 640, 480, f, 30, keep);
        }
    };

private:
    owner<kv2_sensor_list> sensors_;
    owner<kv2_sensor> sensor_;
    owner<kv2_frame_queue> queue_;
    owner<kv2_stream_profile_list> keep_{nullptr, kv2_delete_stream_profiles_list};
    owner<kv2_stream_profile_list> keep2_{nullptr, kv2_delete_stream_profiles_list};
    bool started_ = false;
};

kv2_playback_status status_of(kv2_device* d) { return KV2_OK(kv2_playback_device_get_current_status(d, &e)); }

class playback_test : public sim_fixture {
protected:
    void SetUp() override {
        sim_fixture::SetUp();
        // Process id and test name together give each test its own folder, so tests run side by
        // side do not overwrite each other's recordings.
        dir = std::filesystem::temp_directory_path() /
              ("kv2_playback_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        sim_fixture::TearDown();
        std::filesystem::remove_all(dir);
    }

    // Records the simulated camera's depth and infrared for `seconds` of
    // depth frames; returns the frames as the camera delivered them.
    std::vector<seen_frame> record(const std::string& file, double seconds) {
        auto dev = first_device();
        std::vector<seen_frame> frames;
        // Nothing is called on the recorder: it records what the camera's own sensor streams for
        // as long as it exists. Its place matters. The inner block ends the streaming first, then
        // the recorder is deleted on return, before the camera it was made from, and only after
        // that do the tests open the file.
        owner<kv2_device> rec(KV2_OK(kv2_create_record_device(dev.get(), file.c_str(), &e)), kv2_delete_device);
        {
            streamed s(dev.get());
            // A negative value marks that no frame has come yet; the first frame of either stream
            // sets it.
            double first = -1;
            seen_frame f;
            while (s.next(f, 5000)) {
                frames.push_back(f);
                if (first < 0) first = f.timestamp;
                // Only a depth frame ends the recording, and it has been kept by then. With 0.5
                // seconds, that is the first depth frame at least 500 ms after the first frame. If
                // the camera falls silent for 5 s, the loop ends early with what it has.
                if (f.stream == "Depth_0" && f.timestamp - first >= seconds * 1000) break;
            }
            s.stop();
            // Frames made before the stop are in the file too.
            while (s.next(f, 0)) frames.push_back(f);
        }
        return frames;
    }

    owner<kv2_device> open(const std::string& file) {
        return owner<kv2_device>(KV2_OK(kv2_context_add_device(ctx.get(), file.c_str(), &e)), kv2_delete_device);
    }

    // Frames until the playback stops by itself at the end of the file.
    static std::vector<seen_frame> play_to_end(kv2_device* dev, streamed& s) {
        std::vector<seen_frame> got;
        seen_frame f;
        // Keeps a playback that never stops from hanging the test: after 60 s the frames so far
        // are returned and the caller's count check fails. The last loop below picks up frames
        // queued between a timed-out wait and the status check.
        const auto limit = clock_type::now() + std::chrono::seconds(60);
        while (clock_type::now() < limit) {
            // Silence alone does not end the loop. The status is asked only after 200 ms without a
            // frame, and a playback that is still running gets another round.
            if (s.next(f, 200)) got.push_back(f);
            else if (status_of(dev) == KV2_PLAYBACK_STATUS_STOPPED) break;
        }
        while (s.next(f, 0)) got.push_back(f);
        return got;
    }

    std::filesystem::path dir;
};

// The key needs the stream as well, because a depth and an infrared frame may carry the same
// number. If a pair occurs twice, the later frame replaces the earlier one.
std::map<std::pair<std::string, unsigned long long>, seen_frame> by_number(const std::vector<seen_frame>& fs) {
    std::map<std::pair<std::string, unsigned long long>, seen_frame> m;
    for (const auto& f : fs) m[{f.stream, f.number}] = f;
    return m;
}

// Looks at all frames rather than the first and last, so the order in which the two streams arrive
// does not matter. Needs at least one frame: an empty list would give -2e300.
double span_ms(const std::vector<seen_frame>& fs) {
    double lo = 1e300, hi = -1e300;
    for (const auto& f : fs) {
        lo = std::min(lo, f.timestamp);
        hi = std::max(hi, f.timestamp);
    }
    return hi - lo;
}

TEST_F(playback_test, five_second_recording_plays_back_every_frame_at_its_pace) {
    const std::string file = (dir / "five.bag").string();
    const auto recorded = record(file, 5.0);
    auto dev = open(file);
    EXPECT_EQ(KV2_OK(kv2_is_device_extendable_to(dev.get(), KV2_EXTENSION_PLAYBACK, &e)), 1);
    EXPECT_EQ(std::string(KV2_OK(kv2_playback_device_get_file_path(dev.get(), &e))), file);
    // Adding the file does not start it. Playback begins when a sensor is started, as the next
    // status check shows.
    EXPECT_EQ(status_of(dev.get()), KV2_PLAYBACK_STATUS_STOPPED);
    const double span = span_ms(recorded);
    // The duration is in nanoseconds, so dividing by 1e6 gives milliseconds; 5000000000 becomes
    // 5000.
    EXPECT_NEAR(KV2_OK(kv2_playback_get_duration(dev.get(), &e)) / 1e6, span, 0.01);

    std::vector<seen_frame> played;
    // Taken before the sensor is opened, so set-up time can only lengthen took_ms and cannot make
    // the lower bound below fail.
    const auto started = clock_type::now();
    {
        streamed s(dev.get());
        EXPECT_EQ(status_of(dev.get()), KV2_PLAYBACK_STATUS_PLAYING);
        played = play_to_end(dev.get(), s);
    }
    // Reaching the end puts the position back to the beginning.
    EXPECT_EQ(KV2_OK(kv2_playback_get_position(dev.get(), &e)), 0u);

    // The loop below shows that what was played had been recorded, not that nothing is missing;
    // the equal counts cover that side.
    ASSERT_EQ(played.size(), recorded.size());
    const auto want = by_number(recorded);
    for (const auto& p : played) {
        SCOPED_TRACE(p.stream + " #" + std::to_string(p.number));
        auto it = want.find({p.stream, p.number});
        ASSERT_NE(it, want.end());
        const auto& r = it->second;
        EXPECT_EQ(p.width, r.width);
        EXPECT_EQ(p.height, r.height);
        EXPECT_EQ(p.stride, r.stride);
        // The time may be off by up to a frame period; number, counter and pixel hash have to
        // match exactly.
        EXPECT_NEAR(p.timestamp, r.timestamp, kPeriodMs);
        EXPECT_EQ(p.counter, r.counter);
        EXPECT_EQ(p.hash, r.hash);
    }
    // Played at the recorded pace: never faster than the recording lasted.
    const double took_ms = std::chrono::duration<double, std::milli>(played.back().arrival - started).count();
    EXPECT_GE(took_ms, span);
}

TEST_F(playback_test, recording_keeps_the_device_sensor_and_profiles) {
    const std::string file = (dir / "short.bag").string();
    record(file, 0.3);
    auto live = first_device();
    auto dev = open(file);
    EXPECT_EQ(std::string(KV2_OK(kv2_get_device_info(dev.get(), KV2_CAMERA_INFO_NAME, &e))),
              KV2_OK(kv2_get_device_info(live.get(), KV2_CAMERA_INFO_NAME, &e)));
    EXPECT_EQ(std::string(KV2_OK(kv2_get_device_info(dev.get(), KV2_CAMERA_INFO_SERIAL_NUMBER, &e))),
              KV2_OK(kv2_get_device_info(live.get(), KV2_CAMERA_INFO_SERIAL_NUMBER, &e)));
    // A recording has no firmware to switch or update.
    EXPECT_EQ(KV2_OK(kv2_is_device_extendable_to(dev.get(), KV2_EXTENSION_ADVANCED_MODE, &e)), 0);
    EXPECT_EQ(KV2_OK(kv2_is_device_extendable_to(dev.get(), KV2_EXTENSION_DEBUG, &e)), 0);

    owner<kv2_sensor_list> sensors(KV2_OK(kv2_query_sensors(dev.get(), &e)), kv2_delete_sensor_list);
    ASSERT_EQ(KV2_OK(kv2_get_sensors_count(sensors.get(), &e)), 1);
    owner<kv2_sensor> s(KV2_OK(kv2_create_sensor(sensors.get(), 0, &e)), kv2_delete_sensor);
    EXPECT_EQ(KV2_OK(kv2_is_sensor_extendable_to(s.get(), KV2_EXTENSION_DEPTH_STEREO_SENSOR, &e)), 1);
    EXPECT_FLOAT_EQ(KV2_OK(kv2_get_depth_scale(s.get(), &e)), 0.001f);
    owner<kv2_stream_profile_list> ps(KV2_OK(kv2_get_stream_profiles(s.get(), &e)), kv2_delete_stream_profiles_list);
    // Only the two recorded streams, depth and left infrared, are offered.
    EXPECT_EQ(KV2_OK(kv2_get_stream_profiles_count(ps.get(), &e)), 2);
    owner<kv2_stream_profile_list> k1(nullptr, kv2_delete_stream_profiles_list), k2(nullptr, kv2_delete_stream_profiles_list);
    const auto* depth = streamed::sim_fixture_access::find(s.get(), KV2_STREAM_DEPTH, 0, KV2_FORMAT_Z16, k1);
    const auto* ir = streamed::sim_fixture_access::find(s.get(), KV2_STREAM_INFRARED, 1, KV2_FORMAT_Y8, k2);
    ASSERT_NE(depth, nullptr);
    ASSERT_NE(ir, nullptr);
    kv2_intrinsics in{};
    KV2_OK_VOID(kv2_get_video_stream_intrinsics(depth, &in, &e));
    EXPECT_EQ(in.width, 640);
    EXPECT_GT(in.fx, 0);

    // The context lists it beside the live camera until it is removed.
    owner<kv2_device_list> list(KV2_OK(kv2_query_devices(ctx.get(), &e)), kv2_delete_device_list);
    EXPECT_EQ(KV2_OK(kv2_get_device_count(list.get(), &e)), 2);
    EXPECT_EQ(KV2_OK(kv2_device_list_contains(list.get(), dev.get(), &e)), 1);
    // Removal goes by the path the file was added with, not by the device handle, which is still
    // held here. A new list is then queried, and the count falls from 2 to 1.
    KV2_OK_VOID(kv2_context_remove_device(ctx.get(), file.c_str(), &e));
    owner<kv2_device_list> after(KV2_OK(kv2_query_devices(ctx.get(), &e)), kv2_delete_device_list);
    EXPECT_EQ(KV2_OK(kv2_get_device_count(after.get(), &e)), 1);
}

TEST_F(playback_test, pause_seek_step_and_resume) {
    const std::string file = (dir / "two.bag").string();
    const auto recorded = record(file, 2.0);
    // The earliest timestamp is position 0 of the playback, so a position of 1000000000 ns lies
    // 1000 ms after it.
    double first = 1e300;
    for (const auto& f : recorded) first = std::min(first, f.timestamp);
    auto dev = open(file);
    streamed s(dev.get());
    seen_frame f;
    // Waits for one frame, so that the pause meets a playback that is under way.
    ASSERT_TRUE(s.next(f, 5000));
    KV2_OK_VOID(kv2_playback_device_pause(dev.get(), &e));
    EXPECT_EQ(status_of(dev.get()), KV2_PLAYBACK_STATUS_PAUSED);
    EXPECT_TRUE(s.falls_quiet(300)) << "a paused playback delivers frames";

    // A seek while paused shows the frames at the new position and stays paused.
    KV2_OK_VOID(kv2_playback_seek(dev.get(), 1000000000, &e));
    EXPECT_EQ(KV2_OK(kv2_playback_get_position(dev.get(), &e)), 1000000000u);
    // Holds one frame for each stream. The loop ends when both have come or after 5 s of silence,
    // and the size check tells the two apart.
    std::map<std::string, seen_frame> shown;
    while (shown.size() < 2 && s.next(f, 5000)) shown[f.stream] = f;
    ASSERT_EQ(shown.size(), 2u);
    for (const auto& [stream, g] : shown) {
        SCOPED_TRACE(stream);
        // The frame shown is the first at or after the position. With frames every 33.33 ms, one
        // at 1000 ms passes, while its neighbours at 966.7 and 1033.3 ms fall outside the window.
        EXPECT_GE(g.timestamp - first, 1000.0 - 0.01);
        EXPECT_LT(g.timestamp - first, 1000.0 + kPeriodMs);
    }
    EXPECT_FALSE(s.next(f, 300)) << "a paused playback went on after its seek";
    EXPECT_EQ(status_of(dev.get()), KV2_PLAYBACK_STATUS_PAUSED);

    // A step of one frame period at 30 fps shows the next frame.
    const unsigned long long step = 33333333;
    KV2_OK_VOID(kv2_playback_seek(dev.get(), static_cast<long long>(1000000000 + step), &e));
    EXPECT_EQ(KV2_OK(kv2_playback_get_position(dev.get(), &e)), 1000000000u + step);
    // Either stream may come first, so the frame is compared with the one shown earlier for its
    // own stream.
    ASSERT_TRUE(s.next(f, 5000));
    EXPECT_EQ(f.number, shown[f.stream].number + 1);
    EXPECT_NEAR(f.timestamp - shown[f.stream].timestamp, kPeriodMs, 1.0);
    const auto stepped = f;
    // Clears the other stream's frame of the same step, so that the next frame read is one
    // delivered after the resume.
    while (s.next(f, 100)) {}

    KV2_OK_VOID(kv2_playback_device_resume(dev.get(), &e));
    EXPECT_EQ(status_of(dev.get()), KV2_PLAYBACK_STATUS_PLAYING);
    ASSERT_TRUE(s.next(f, 5000));
    EXPECT_GT(f.timestamp, stepped.timestamp);
    // Playback goes on from where it was paused: the next frame is less than 100 ms of recording
    // ahead, however long the pause lasted.
    EXPECT_LT(f.timestamp, stepped.timestamp + 3 * kPeriodMs);
    EXPECT_GE(KV2_OK(kv2_playback_get_position(dev.get(), &e)), 1000000000u + step);
}

TEST_F(playback_test, stop_ends_playback_and_a_new_start_plays_from_the_beginning) {
    const std::string file = (dir / "stop.bag").string();
    const auto recorded = record(file, 1.0);
    // The largest value of the type, so the first depth frame replaces it. The recording need not
    // begin at any particular number.
    unsigned long long first_depth = ~0ull;
    for (const auto& f : recorded)
        if (f.stream == "Depth_0") first_depth = std::min(first_depth, f.number);
    auto dev = open(file);
    streamed s(dev.get());
    seen_frame f;
    ASSERT_TRUE(s.next(f, 5000));
    KV2_OK_VOID(kv2_playback_device_stop(dev.get(), &e));
    EXPECT_EQ(status_of(dev.get()), KV2_PLAYBACK_STATUS_STOPPED);
    EXPECT_EQ(KV2_OK(kv2_playback_get_position(dev.get(), &e)), 0u);
    EXPECT_TRUE(s.falls_quiet(300)) << "a stopped playback delivers frames";
    // Position 0 is within the recording, so the refusal is about the stopped state: the error is
    // one of call order, not of value.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_playback_seek(dev.get(), 0, &e)), KV2_EXCEPTION_TYPE_WRONG_API_CALL_SEQUENCE);

    // Stopping the playback leaves the sensor started, so the sensor must be stopped before it can
    // be started again.
    s.stop();
    s.start();
    EXPECT_EQ(status_of(dev.get()), KV2_PLAYBACK_STATUS_PLAYING);
    // emplace() keeps the first number of each stream and ignores later ones, so a stream that
    // delivers several frames before the other does no harm.
    std::map<std::string, unsigned long long> firsts;
    while (firsts.size() < 2 && s.next(f, 5000)) firsts.emplace(f.stream, f.number);
    EXPECT_EQ(firsts["Depth_0"], first_depth);

    // Stopping the last streaming sensor stops the playback.
    s.stop();
    EXPECT_EQ(status_of(dev.get()), KV2_PLAYBACK_STATUS_STOPPED);
}

TEST_F(playback_test, speed_and_real_time_set_the_pace) {
    const std::string file = (dir / "pace.bag").string();
    const auto recorded = record(file, 1.0);
    const double span = span_ms(recorded);
    auto dev = open(file);
    struct pace_case {
        const char* name;
        float speed;
        int real_time;
    };
    // Off real time, even a quarter of the speed takes less than half of
    // what it would take in real time.
    const pace_case cases[] = {{"half speed", 0.5f, 1}, {"as fast as consumed", 0.25f, 0}};
    // Both cases play the same device. Each new `streamed` starts the file from the beginning, and
    // the settings are made while nothing is playing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KV2_OK_VOID(kv2_playback_device_set_playback_speed(dev.get(), c.speed, &e));
        KV2_OK_VOID(kv2_playback_device_set_real_time(dev.get(), c.real_time, &e));
        std::vector<seen_frame> played;
        const auto started = clock_type::now();
        {
            streamed s(dev.get());
            played = play_to_end(dev.get(), s);
        }
        // No frame may be lost at either pace. The times below are then measured over the same
        // frames.
        ASSERT_EQ(played.size(), recorded.size());
        const double took = std::chrono::duration<double, std::milli>(played.back().arrival - started).count();
        // For a span of 1000 ms, half speed must take at least 1000 / 0.5 = 2000 ms. A quarter of
        // the speed would take 4000 ms in real time, so off real time it must stay under 2000 ms.
        if (c.real_time) EXPECT_GE(took, span / c.speed);
        else EXPECT_LT(took, span / c.speed / 2) << "frames waited for their recorded times";
    }
    EXPECT_EQ(KV2_FAILS_WITH(kv2_playback_device_set_playback_speed(dev.get(), 0.0f, &e)),
              KV2_EXCEPTION_TYPE_INVALID_VALUE);
}

TEST_F(playback_test, seek_outside_the_recording_is_refused) {
    const std::string file = (dir / "range.bag").string();
    record(file, 0.5);
    auto dev = open(file);
    streamed s(dev.get());
    // Signed, to match the seek argument, so that the values just outside both ends can be formed
    // as -1 and duration + 1.
    const long long duration = static_cast<long long>(KV2_OK(kv2_playback_get_duration(dev.get(), &e)));
    EXPECT_EQ(KV2_FAILS_WITH(kv2_playback_seek(dev.get(), -1, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
    EXPECT_EQ(KV2_FAILS_WITH(kv2_playback_seek(dev.get(), duration + 1, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
    // The end itself is still a valid position: one nanosecond more is refused, but this call does
    // not fail, which the macro gives as -1.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_playback_seek(dev.get(), duration, &e)), -1);
}

TEST_F(playback_test, recording_named_in_the_simulation_streams_through_a_pipeline_and_resumes_after_its_end) {
    const std::string file = (dir / "world.bag").string();
    const auto recorded = record(file, 0.5);
    // The path goes into the JSON text as it is, so it must contain no quote or backslash.
    const std::string world = R"({"devices": [], "recordings": [")" + file + R"("]})";
    // The new world has no cameras, so the recording is the only device, and first_device() below
    // returns the playback.
    KV2_OK_VOID(kv2_test_reset_simulation(world.c_str(), &e));
    owner<kv2_device_list> list(KV2_OK(kv2_query_devices(ctx.get(), &e)), kv2_delete_device_list);
    ASSERT_EQ(KV2_OK(kv2_get_device_count(list.get(), &e)), 1);
    auto dev = first_device();
    ASSERT_EQ(KV2_OK(kv2_is_device_extendable_to(dev.get(), KV2_EXTENSION_PLAYBACK, &e)), 1);

    owner<kv2_config> cfg(KV2_OK(kv2_create_config(&e)), kv2_delete_config);
    // Only the stream kind is fixed; index, size, format and rate are left open, so the recorded
    // depth profile can satisfy the request. Infrared is not asked for.
    KV2_OK_VOID(kv2_config_enable_stream(cfg.get(), KV2_STREAM_DEPTH, -1, 0, 0, KV2_FORMAT_ANY, 0, &e));
    owner<kv2_pipeline> pipe(KV2_OK(kv2_create_pipeline(ctx.get(), &e)), kv2_delete_pipeline);
    owner<kv2_pipeline_profile> active(KV2_OK(kv2_pipeline_start_with_config(pipe.get(), cfg.get(), &e)),
                                       kv2_delete_pipeline_profile);
    // Depth frames in their recorded order, until the end of the file.
    auto depth_numbers = [&] {
        std::vector<unsigned long long> numbers;
        const auto limit = clock_type::now() + std::chrono::seconds(30);
        while (clock_type::now() < limit) {
            kv2_frame* f = nullptr;
            if (KV2_OK(kv2_pipeline_try_wait_for_frames(pipe.get(), &f, 200, &e))) {
                frame_owner set(f);
                // The pipeline may hand over a lone frame or a composite, and both are counted. A
                // lone frame is described at once; the parts of a composite are extracted one by
                // one, each with an owner that releases it.
                if (!KV2_OK(kv2_is_frame_extendable_to(f, KV2_EXTENSION_COMPOSITE_FRAME, &e))) {
                    numbers.push_back(describe(f).number);
                    continue;
                }
                const int n = KV2_OK(kv2_embedded_frames_count(f, &e));
                for (int i = 0; i < n; ++i) {
                    frame_owner part(KV2_OK(kv2_extract_frame(f, i, &e)));
                    numbers.push_back(describe(part.f).number);
                }
            } else if (status_of(dev.get()) == KV2_PLAYBACK_STATUS_STOPPED) {
                break;
            }
        }
        return numbers;
    };
    std::vector<unsigned long long> want;
    for (const auto& f : recorded)
        if (f.stream == "Depth_0") want.push_back(f.number);
    // Compares whole lists, so a missing, repeated or reordered frame fails. The lambda starts an
    // empty list on each call, which lets the second playing be checked against the same numbers.
    EXPECT_EQ(depth_numbers(), want);
    // The pipeline's sensor stays started: resuming plays the file again.
    KV2_OK_VOID(kv2_playback_device_resume(dev.get(), &e));
    EXPECT_EQ(status_of(dev.get()), KV2_PLAYBACK_STATUS_PLAYING);
    EXPECT_EQ(depth_numbers(), want);
    KV2_OK_VOID(kv2_pipeline_stop(pipe.get(), &e));
}

TEST_F(playback_test, files_that_are_no_recording_are_refused_with_a_clear_message) {
    const auto text = dir / "notes.bag";
    std::ofstream(text) << "not a bag\n";
    const auto empty = dir / "empty.bag";
    // The braces are needed: with parentheses this line would declare a variable named `empty`
    // instead of creating the file.
    std::ofstream{empty};
    // A recording cut short, as a full disk or a killed recorder leaves it.
    const auto cut = dir / "cut.bag";
    record(cut.string(), 1.0);
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
    const auto header_only = dir / "header.bag";
    // Copied from the cut file and then shortened to 20 bytes. That is still enough to begin as a
    // recording, so the expected message is "cut short" rather than "does not begin as one".
    std::filesystem::copy_file(cut, header_only);
    std::filesystem::resize_file(header_only, 20);
    struct bad_file {
        std::string path;
        const char* says;  // after the quoted file name
    };
    const bad_file cases[] = {
        {(dir / "missing.bag").string(), " does not exist."},
        {text.string(), " is not a recording: it does not begin as one."},
        {empty.string(), " is empty: it holds no recording."},
        {dir.string(), " is a folder, not a recording."},
        {cut.string(), " is cut short: the recording in it is incomplete."},
        {header_only.string(), " is cut short: the recording in it is incomplete."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // An error object of its own, since the type and the message are both read from it before
        // it is freed.
        kv2_error* err = nullptr;
        kv2_device* d = kv2_context_add_device(ctx.get(), c.path.c_str(), &err);
        EXPECT_EQ(d, nullptr);
        ASSERT_NE(err, nullptr);
        EXPECT_EQ(kv2_get_libkorvane_exception_type(err), KV2_EXCEPTION_TYPE_INVALID_VALUE);
        const std::string message = kv2_get_error_message(err);
        // The full path must stand in quotes directly before the expected words, as in
        // "/tmp/x/empty.bag" is empty: it holds no recording. Other text around that is allowed.
        EXPECT_NE(message.find("\"" + c.path + "\"" + c.says), std::string::npos) << message;
        // The reader's own words stay out of it.
        for (const char* raw : {"Error reading", "rosbag", "exception", "0x"})
            EXPECT_EQ(message.find(raw), std::string::npos) << message;
        kv2_free_error(err);
    }
    // A live camera answers none of the playback calls.
    auto live = first_device();
    // The calls fail with an error, so a live camera cannot be mistaken for a recording of length
    // 0.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_playback_get_duration(live.get(), &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
    EXPECT_EQ(KV2_FAILS_WITH(kv2_playback_device_stop(live.get(), &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
}

}  // namespace
