// The simulated camera as a whole device over time: the imagers of one
// frame see one instant of the scene, and a restart keeps the flash.
#include <atomic>
#include <cmath>
#include <map>
#include <numeric>
#include <thread>

#include "sim_support.h"

namespace {

// Checks two things that need the whole simulated device. The first test streams both infrared
// imagers while a second thread keeps switching the scene's brightness, then pairs images by frame
// number and compares their mean grey levels; a pair that straddles a change would differ widely.
// The second test writes a control block with a raw command, restarts the device through the
// advanced mode toggle and reads the block back from a newly obtained handle.
class scene_instant_test : public sim_fixture {};

// The 0.0 start value makes the sum a double; an integer start would make accumulate add in
// integers. n must not be zero.
double mean(const uint8_t* data, size_t n) { return std::accumulate(data, data + n, 0.0) / static_cast<double>(n); }

TEST_F(scene_instant_test, both_imagers_of_a_frame_see_the_scene_of_one_instant) {
    constexpr int W = 1280, H = 720;
    KV2_OK_VOID(kv2_test_reset_simulation(R"({"scene": {"ambient": 0.2, "dot_density": 0.0}})", &e));
    auto dev = first_device();
    owner<kv2_sensor_list> sensors(KV2_OK(kv2_query_sensors(dev.get(), &e)), kv2_delete_sensor_list);
    owner<kv2_sensor> stereo(KV2_OK(kv2_create_sensor(sensors.get(), 0, &e)), kv2_delete_sensor);
    owner<kv2_stream_profile_list> keep1(nullptr, kv2_delete_stream_profiles_list);
    owner<kv2_stream_profile_list> keep2(nullptr, kv2_delete_stream_profiles_list);
    const kv2_stream_profile* ps[2] = {
        find_profile(stereo.get(), KV2_STREAM_INFRARED, 1, W, H, KV2_FORMAT_Y8, 30, keep1),
        find_profile(stereo.get(), KV2_STREAM_INFRARED, 2, W, H, KV2_FORMAT_Y8, 30, keep2)};
    ASSERT_NE(ps[0], nullptr);
    ASSERT_NE(ps[1], nullptr);
    KV2_OK_VOID(kv2_open_multiple(stereo.get(), ps, 2, &e));
    owner<kv2_frame_queue> q(KV2_OK(kv2_create_frame_queue(64, &e)), kv2_delete_frame_queue);
    KV2_OK_VOID(kv2_start_queue(stereo.get(), q.get(), &e));

    // The scene turns dark and bright again and again, each time a little
    // differently, so every view is rendered afresh while the change goes on.
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        for (int k = 0; !stop; ++k) {
            // Odd steps are bright and even ones dark, and the small term changes the value at
            // each step: k = 2 gives 0.2002, k = 3 gives 0.8003. Values repeat only after 500
            // steps.
            const std::string scene = "{\"ambient\": " + std::to_string((k % 2 ? 0.8 : 0.2) + 0.0001 * (k % 500)) + "}";
            // The thread has its own error pointer because the test body uses the shared e at the
            // same time.
            kv2_error* err = nullptr;
            kv2_test_set_scene(nullptr, scene.c_str(), &err);
            if (err) kv2_free_error(err);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    // -1 marks a side that has not arrived yet; a mean of grey levels is never negative.
    std::map<unsigned long long, std::pair<double, double>> means;  // by frame number: left, right
    int pairs = 0, torn = 0;
    // Ends at 20 pairs or 60 frames, whichever comes first, so unpaired frames cannot keep it
    // running. No ASSERT belongs between the thread's start and its join: an early return would
    // destroy a joinable std::thread, which ends the program.
    for (int got = 0; got < 60 && pairs < 20; ++got) {
        frame_owner f(KV2_OK(kv2_wait_for_frame(q.get(), 10000, &e)));
        kv2_stream s;
        kv2_format fm;
        int idx, uid, fps;
        KV2_OK_VOID(kv2_get_stream_profile_data(KV2_OK(kv2_get_frame_stream_profile(f.f, &e)), &s, &fm, &idx, &uid, &fps, &e));
        const auto n = KV2_OK(kv2_get_frame_number(f.f, &e));
        const double m = mean(static_cast<const uint8_t*>(KV2_OK(kv2_get_frame_data(f.f, &e))), size_t(W) * H);
        // emplace leaves an existing entry alone, so the second image of a frame number finds the
        // first one's mean still there.
        auto& entry = means.emplace(n, std::make_pair(-1.0, -1.0)).first->second;
        (idx == 1 ? entry.first : entry.second) = m;
        if (entry.first >= 0 && entry.second >= 0) {
            ++pairs;
            // Dark and bright scenes lie some 150 grey levels apart.
            if (std::fabs(entry.first - entry.second) > 30) ++torn;
        }
    }
    // The flag has to be set before the join, or the thread would never leave its loop.
    stop = true;
    changer.join();
    KV2_OK_VOID(kv2_stop(stereo.get(), &e));
    KV2_OK_VOID(kv2_close(stereo.get(), &e));
    // Without a minimum number of pairs, the check for no torn ones would also pass when nothing
    // was compared.
    EXPECT_GE(pairs, 5);
    EXPECT_EQ(torn, 0) << "of " << pairs << " pairs";
}

// Hardware-monitor commands of the depth-table control block.
std::vector<uint8_t> depth_control_command(uint8_t opcode, const std::vector<uint8_t>& body) {
    // The first byte counts what follows the first four bytes: a 20-byte body gives 40 in a
    // command of 44 bytes, an empty one 20 in 24. It is a single byte, so a body may have at most
    // 235 bytes.
    std::vector<uint8_t> cmd = {static_cast<uint8_t>(20 + body.size()), 0, 0xAB, 0xCD, opcode, 0, 0, 0, 9, 0, 0, 0};
    cmd.resize(24, 0);
    cmd.insert(cmd.end(), body.begin(), body.end());
    return cmd;
}

std::vector<uint8_t> exchange(kv2_device* d, std::vector<uint8_t> cmd) {
    owner<const kv2_raw_data_buffer> reply(KV2_OK(kv2_send_and_receive_raw_data(d, cmd.data(), unsigned(cmd.size()), &e)),
                                           kv2_delete_raw_data);
    const auto* bytes = KV2_OK(kv2_get_raw_data(reply.get(), &e));
    // The bytes are copied out here because the reply's buffer is freed when the function returns.
    return std::vector<uint8_t>(bytes, bytes + KV2_OK(kv2_get_raw_data_size(reply.get(), &e)));
}

TEST_F(scene_instant_test, restart_into_advanced_mode_keeps_what_the_flash_holds) {
    const std::vector<uint8_t> body = {1, 0, 0, 0, 10, 0, 0, 0, 0xE8, 3, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0};
    {
        // The block drops this handle after the restart, so the read below cannot go through it.
        auto dev = first_device();
        const auto written = exchange(dev.get(), depth_control_command(0x2B, body));
        ASSERT_GE(written.size(), 4u);
        ASSERT_EQ(written[0], 0x2B);
        KV2_OK_VOID(kv2_toggle_advanced_mode(dev.get(), 1, &e));
    }
    auto after = first_device();
    const auto read = exchange(after.get(), depth_control_command(0x2C, {}));
    // A reply to the read is four leading bytes and then the block, here 4 + 20 = 24. The size is
    // asserted first because the comparison below skips those four.
    ASSERT_EQ(read.size(), 4 + body.size());
    EXPECT_EQ(std::vector<uint8_t>(read.begin() + 4, read.end()), body);
}

}  // namespace
