// The simulated camera's images: stereo geometry of the infrared pair, the
// depth noise model, holes, determinism and the KORVANE_SIM description.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "sim_support.h"
#include <test_support/scratch_folder.h>

namespace {

constexpr int W = 640, H = 480;

class simulation_test : public sim_fixture {
protected:
    // Frames of one tick of the stereo module: depth, left and right infrared.
    struct tick {
        std::vector<uint16_t> depth;
        std::vector<uint8_t> left, right;
        unsigned long long number = 0;
    };

    std::vector<tick> capture(int ticks) {
        owner<kv2_device_list> list(KV2_OK(kv2_query_devices(ctx.get(), &e)), kv2_delete_device_list);
        owner<kv2_device> dev(KV2_OK(kv2_create_device(list.get(), 0, &e)), kv2_delete_device);
        owner<kv2_sensor_list> sensors(KV2_OK(kv2_query_sensors(dev.get(), &e)), kv2_delete_sensor_list);
        owner<kv2_sensor> stereo(KV2_OK(kv2_create_sensor(sensors.get(), 0, &e)), kv2_delete_sensor);
        owner<kv2_stream_profile_list> keep(nullptr, kv2_delete_stream_profiles_list);
        owner<kv2_stream_profile_list> keep2(nullptr, kv2_delete_stream_profiles_list);
        owner<kv2_stream_profile_list> keep3(nullptr, kv2_delete_stream_profiles_list);
        const kv2_stream_profile* ps[3] = {
            find_profile(stereo.get(), KV2_STREAM_DEPTH, 0, W, H, KV2_FORMAT_Z16, 30, keep),
            find_profile(stereo.get(), KV2_STREAM_INFRARED, 1, W, H, KV2_FORMAT_Y8, 30, keep2),
            find_profile(stereo.get(), KV2_STREAM_INFRARED, 2, W, H, KV2_FORMAT_Y8, 30, keep3)};
        for (auto* p : ps) EXPECT_NE(p, nullptr);
        KV2_OK_VOID(kv2_open_multiple(stereo.get(), ps, 3, &e));
        owner<kv2_frame_queue> q(KV2_OK(kv2_create_frame_queue(3 * ticks + 3, &e)), kv2_delete_frame_queue);
        KV2_OK_VOID(kv2_start_queue(stereo.get(), q.get(), &e));
        std::vector<tick> out(ticks);
        for (int got = 0; got < 3 * ticks;) {
            frame_owner f(KV2_OK(kv2_wait_for_frame(q.get(), 5000, &e)));
            kv2_stream s;
            kv2_format fm;
            int idx, uid, fps;
            KV2_OK_VOID(kv2_get_stream_profile_data(KV2_OK(kv2_get_frame_stream_profile(f.f, &e)), &s, &fm, &idx, &uid, &fps, &e));
            auto n = KV2_OK(kv2_get_frame_number(f.f, &e));
            int t = static_cast<int>(got / 3);
            auto* data = static_cast<const uint8_t*>(KV2_OK(kv2_get_frame_data(f.f, &e)));
            out[t].number = n;
            if (s == KV2_STREAM_DEPTH) out[t].depth.assign(reinterpret_cast<const uint16_t*>(data), reinterpret_cast<const uint16_t*>(data) + W * H);
            else if (idx == 1) out[t].left.assign(data, data + W * H);
            else out[t].right.assign(data, data + W * H);
            ++got;
        }
        KV2_OK_VOID(kv2_stop(stereo.get(), &e));
        KV2_OK_VOID(kv2_close(stereo.get(), &e));
        return out;
    }

    // The shift (dx, dy) that best maps the right image onto the left one:
    // left(x, y) ~ right(x - dx, y - dy), to a tenth of a pixel.
    static void stereo_shift(const tick& t, double& dx, double& dy) {
        auto cost = [&](int sx, int sy) {
            double c = 0;
            for (int y = 140; y < 340; y += 1)
                for (int x = 220; x < 420; x += 1) {
                    double d = double(t.left[y * W + x]) - t.right[(y - sy) * W + (x - sx)];
                    c += d * d;
                }
            return c;
        };
        int bx = 0, by = 0;
        double best = 1e300;
        for (int sy = -6; sy <= 6; ++sy)
            for (int sx = 0; sx <= 40; ++sx) {
                double c = cost(sx, sy);
                if (c < best) best = c, bx = sx, by = sy;
            }
        auto refine = [](double cm, double c0, double cp) { return 0.5 * (cm - cp) / (cm - 2 * c0 + cp); };
        dx = bx + refine(cost(bx - 1, by), best, cost(bx + 1, by));
        dy = by + refine(cost(bx, by - 1), best, cost(bx, by + 1));
    }

    static void region_stats(const std::vector<uint16_t>& d, double& mean_mm, double& sd_mm, double& holes) {
        double s = 0, s2 = 0;
        long n = 0, zero = 0;
        for (int y = H / 4; y < 3 * H / 4; ++y)
            for (int x = W / 4; x < 3 * W / 4; ++x) {
                uint16_t v = d[y * W + x];
                if (!v) {
                    ++zero;
                    continue;
                }
                s += v;
                s2 += double(v) * v;
                ++n;
            }
        mean_mm = s / n;
        sd_mm = std::sqrt(s2 / n - mean_mm * mean_mm);
        holes = double(zero) / (zero + n);
    }
};

TEST_F(simulation_test, infrared_pair_is_a_stereo_view_of_the_projected_dots) {
    KV2_OK_VOID(kv2_test_reset_simulation("{\"scene\": {\"tilt_x_deg\": 0, \"tilt_y_deg\": 0}}", &e));
    auto t = capture(1);
    double dx, dy;
    stereo_shift(t[0], dx, dy);
    const double fx = 643.2 * std::max(W / 1280.0, H / 800.0), disparity = fx * 0.050 / 1.0;
    EXPECT_NEAR(dx, disparity, 0.3);
    EXPECT_NEAR(dy, 0.0, 0.15);
}

TEST_F(simulation_test, a_rotation_error_of_the_right_imager_shows_in_the_images_only) {
    KV2_OK_VOID(kv2_test_reset_simulation(
        "{\"scene\": {\"tilt_x_deg\": 0, \"tilt_y_deg\": 0},"
        " \"devices\": [{\"right_rotation_error_deg\": [0.3, 0, 0]}]}", &e));
    auto t = capture(1);
    double dx, dy;
    stereo_shift(t[0], dx, dy);
    const double fx = 643.2 * std::max(W / 1280.0, H / 800.0);
    EXPECT_NEAR(std::fabs(dy), fx * std::tan(0.3 * M_PI / 180), 0.3);
    // The camera still reports its nominal calibration.
    owner<kv2_device_list> list(KV2_OK(kv2_query_devices(ctx.get(), &e)), kv2_delete_device_list);
    owner<kv2_device> dev(KV2_OK(kv2_create_device(list.get(), 0, &e)), kv2_delete_device);
    owner<kv2_sensor_list> sensors(KV2_OK(kv2_query_sensors(dev.get(), &e)), kv2_delete_sensor_list);
    owner<kv2_sensor> stereo(KV2_OK(kv2_create_sensor(sensors.get(), 0, &e)), kv2_delete_sensor);
    owner<kv2_stream_profile_list> k1(nullptr, kv2_delete_stream_profiles_list), k2(nullptr, kv2_delete_stream_profiles_list);
    auto* left = find_profile(stereo.get(), KV2_STREAM_INFRARED, 1, W, H, KV2_FORMAT_Y8, 30, k1);
    auto* right = find_profile(stereo.get(), KV2_STREAM_INFRARED, 2, W, H, KV2_FORMAT_Y8, 30, k2);
    kv2_extrinsics ext;
    KV2_OK_VOID(kv2_get_extrinsics(left, right, &ext, &e));
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(ext.rotation[i], identity[i]);
    EXPECT_FLOAT_EQ(ext.translation[0], -0.05f);
}

TEST_F(simulation_test, depth_noise_grows_with_the_square_of_the_distance) {
    struct scene_case {
        double distance_mm, hole_fraction;
    };
    const double fx = 643.2 * std::max(W / 1280.0, H / 800.0);
    for (auto c : {scene_case{1000, 0.01}, scene_case{2000, 0.2}}) {
        SCOPED_TRACE(c.distance_mm);
        char json[160];
        std::snprintf(json, sizeof json,
                      "{\"scene\": {\"tilt_x_deg\": 0, \"tilt_y_deg\": 0, \"distance_mm\": %g, \"hole_fraction\": %g}}",
                      c.distance_mm, c.hole_fraction);
        KV2_OK_VOID(kv2_test_reset_simulation(json, &e));
        auto t = capture(1);
        double mean, sd, holes;
        region_stats(t[0].depth, mean, sd, holes);
        const double z = c.distance_mm / 1000.0, model_mm = 1000 * z * z * 0.08 / (fx * 0.05);
        EXPECT_NEAR(mean, c.distance_mm, 3 * model_mm / 100);  // over 38400 pixels
        EXPECT_NEAR(sd / std::sqrt(model_mm * model_mm + 1.0 / 12), 1.0, 0.1);
        EXPECT_NEAR(holes, c.hole_fraction, c.hole_fraction * 0.2);
    }
}

// Stereo depth comes from the disparity against the right imager as it
// stands: turned by a about y, it sees a point near the optical axis
// fx tan a pixels further left, so depth at z becomes fx b / (fx b / z + fx tan a).
TEST_F(simulation_test, a_turn_of_the_right_imager_about_y_scales_depth) {
    const double fx = 643.2 * std::max(W / 1280.0, H / 800.0), a = 0.3 * M_PI / 180;
    for (double turn : {0.0, 0.3, -0.3}) {
        SCOPED_TRACE(turn);
        char json[200];
        std::snprintf(json, sizeof json,
                      "{\"scene\": {\"tilt_x_deg\": 0, \"tilt_y_deg\": 0, \"disparity_noise_px\": 0},"
                      " \"devices\": [{\"right_rotation_error_deg\": [0, %g, 0]}]}",
                      turn);
        KV2_OK_VOID(kv2_test_reset_simulation(json, &e));
        const std::vector<uint16_t> depth = capture(1)[0].depth;
        double sum = 0;
        int n = 0;
        for (int y = H / 2 - 4; y < H / 2 + 4; ++y)
            for (int x = W / 2 - 4; x < W / 2 + 4; ++x) {
                sum += depth[y * W + x];
                n += depth[y * W + x] != 0;
            }
        const double fb = fx * 50.0, expected = fb / (fb / 1000.0 + fx * std::tan(turn / 0.3 * a));
        EXPECT_NEAR(sum / n, expected, 1.0);
    }
}

TEST_F(simulation_test, the_target_is_checked_and_can_be_taken_away) {
    const char* refused[] = {
        "{\"target\": {\"bars\": 1}}",           "{\"target\": {\"distance_mm\": 20}}",
        "{\"target\": {\"offset_mm\": [1]}}",    "{\"target\": {\"colour\": 1}}",
        "{\"target\": [1, 2]}",
    };
    for (const char* j : refused) {
        kv2_error* e = nullptr;
        kv2_test_set_scene(nullptr, j, &e);
        EXPECT_NE(e, nullptr) << j;
        kv2_free_error(e);
    }
    // Close in front of the wall, the target's panel gives its depth.
    KV2_OK_VOID(kv2_test_reset_simulation(
        "{\"scene\": {\"tilt_x_deg\": 0, \"tilt_y_deg\": 0, \"disparity_noise_px\": 0,"
        " \"target\": {\"distance_mm\": 400, \"margin_mm\": 200}}}", &e));
    double mean, sd, holes;
    region_stats(capture(1)[0].depth, mean, sd, holes);
    EXPECT_NEAR(mean, 400, 1.0);
    KV2_OK_VOID(kv2_test_set_scene(nullptr, "{\"target\": null}", &e));
    region_stats(capture(3)[2].depth, mean, sd, holes);
    EXPECT_NEAR(mean, 1000, 5.0);
}

TEST_F(simulation_test, the_seed_fixes_the_noise) {
    auto first = capture(3);
    KV2_OK_VOID(kv2_test_reset_simulation("{\"seed\": 3}", &e));
    auto again = capture(3);
    ASSERT_EQ(first[2].number, again[2].number);
    EXPECT_EQ(first[2].depth, again[2].depth);
    EXPECT_EQ(first[2].left, again[2].left);
    EXPECT_NE(first[1].depth, first[2].depth);  // each frame has its own noise
    kv2_test_set_noise_seed(4);
    auto other = capture(3);
    EXPECT_NE(first[2].depth, other[2].depth);
}

TEST_F(simulation_test, noise_per_scene_repeats_until_the_scene_changes) {
    KV2_OK_VOID(kv2_test_reset_simulation("{\"noise\": \"per_scene\"}", &e));
    auto still = capture(3);
    EXPECT_NE(still[0].number, still[2].number);
    EXPECT_EQ(still[0].depth, still[2].depth);
    EXPECT_EQ(still[0].left, still[2].left);
    EXPECT_EQ(still[0].right, still[2].right);
    // A changed scene brings new noise: moved back, the images differ from
    // the first ones.
    KV2_OK_VOID(kv2_test_set_scene(nullptr, "{\"shift_mm\": [10, 0]}", &e));
    KV2_OK_VOID(kv2_test_set_scene(nullptr, "{\"shift_mm\": [0, 0]}", &e));
    auto back = capture(1);
    EXPECT_NE(back[0].left, still[0].left);
    // Per frame again after a reset that does not ask for it.
    KV2_OK_VOID(kv2_test_reset_simulation("{}", &e));
    auto moving = capture(3);
    EXPECT_NE(moving[0].left, moving[2].left);
    EXPECT_EQ(KV2_FAILS_WITH(kv2_test_reset_simulation("{\"noise\": \"sometimes\"}", &e)),
              KV2_EXCEPTION_TYPE_INVALID_VALUE);
}

TEST_F(simulation_test, emitter_off_leaves_no_dots) {
    auto with_dots = capture(1);
    owner<kv2_device_list> list(KV2_OK(kv2_query_devices(ctx.get(), &e)), kv2_delete_device_list);
    owner<kv2_device> dev(KV2_OK(kv2_create_device(list.get(), 0, &e)), kv2_delete_device);
    owner<kv2_sensor_list> sensors(KV2_OK(kv2_query_sensors(dev.get(), &e)), kv2_delete_sensor_list);
    owner<kv2_sensor> stereo(KV2_OK(kv2_create_sensor(sensors.get(), 0, &e)), kv2_delete_sensor);
    KV2_OK_VOID(kv2_set_option(reinterpret_cast<kv2_options*>(stereo.get()), KV2_OPTION_EMITTER_ENABLED, 0, &e));
    auto dark = capture(1);
    auto spread = [](const std::vector<uint8_t>& img) {
        double s = 0, s2 = 0;
        for (auto v : img) s += v, s2 += double(v) * v;
        s /= img.size();
        return std::sqrt(s2 / img.size() - s * s);
    };
    EXPECT_GT(spread(with_dots[0].left), 2.5 * spread(dark[0].left));
}

TEST_F(simulation_test, korvane_sim_names_the_devices_and_the_scene) {
    const test_support::scratch_folder folder("korvane-sim");
    const std::string path = folder.file("korvane_sim.json");
    std::ofstream(path) << R"({"scene": {"distance_mm": 1500, "tilt_x_deg": 0, "tilt_y_deg": 0},
        "devices": [{"serial": "111111111111"},
                    {"serial": "222222222222", "name": "Mernak Korvane Arvo-B5", "sensors": ["depth"],
                     "connection": "Ethernet", "ip_address": "169.254.3.4"}]})";
    ::setenv("KORVANE_SIM", path.c_str(), 1);
    KV2_OK_VOID(kv2_test_reset_simulation(nullptr, &e));
    ::unsetenv("KORVANE_SIM");
    owner<kv2_device_list> list(KV2_OK(kv2_query_devices(ctx.get(), &e)), kv2_delete_device_list);
    ASSERT_EQ(KV2_OK(kv2_get_device_count(list.get(), &e)), 2);
    owner<kv2_device> second(KV2_OK(kv2_create_device(list.get(), 1, &e)), kv2_delete_device);
    EXPECT_STREQ(KV2_OK(kv2_get_device_info(second.get(), KV2_CAMERA_INFO_NAME, &e)), "Mernak Korvane Arvo-B5");
    EXPECT_STREQ(KV2_OK(kv2_get_device_info(second.get(), KV2_CAMERA_INFO_IP_ADDRESS, &e)), "169.254.3.4");
    EXPECT_EQ(KV2_FAILS_WITH(kv2_get_device_info(second.get(), KV2_CAMERA_INFO_USB_TYPE_DESCRIPTOR, &e)),
              KV2_EXCEPTION_TYPE_INVALID_VALUE);
    owner<kv2_sensor_list> sensors(KV2_OK(kv2_query_sensors(second.get(), &e)), kv2_delete_sensor_list);
    EXPECT_EQ(KV2_OK(kv2_get_sensors_count(sensors.get(), &e)), 1);
    auto t = capture(1);
    double mean, sd, holes;
    region_stats(t[0].depth, mean, sd, holes);
    EXPECT_NEAR(mean, 1500, 2);
}

// Devices, sensors and stream profiles alive in the simulation.
std::array<int, 3> live_objects() {
    return {kv2_test_live_objects(KV2_TEST_OBJECT_DEVICE), kv2_test_live_objects(KV2_TEST_OBJECT_SENSOR),
            kv2_test_live_objects(KV2_TEST_OBJECT_STREAM_PROFILE)};
}

TEST_F(simulation_test, resets_and_unplugs_free_the_devices_they_replace) {
    const char* two = R"({"devices": [{}, {"sensors": ["depth"]}]})";
    KV2_OK_VOID(kv2_test_reset_simulation("{}", &e));
    const auto start = live_objects();
    // The default world: one camera with its depth, colour and motion sensors.
    EXPECT_EQ(start[0], 1);
    EXPECT_EQ(start[1], 3);
    EXPECT_GT(start[2], 0);
    for (int i = 0; i < 40; ++i) {
        KV2_OK_VOID(kv2_test_reset_simulation(i % 2 ? "{}" : two, &e));
        const std::string serial = KV2_OK(kv2_test_plug_device("{}", &e));
        KV2_OK_VOID(kv2_test_unplug_device(serial.c_str(), &e));
    }
    KV2_OK_VOID(kv2_test_reset_simulation("{}", &e));
    EXPECT_EQ(live_objects(), start);
}

TEST_F(simulation_test, a_device_that_left_lives_while_its_profiles_are_held) {
    KV2_OK_VOID(kv2_test_reset_simulation("{}", &e));
    const auto start = live_objects();
    owner<kv2_stream_profile_list> held(nullptr, kv2_delete_stream_profiles_list);
    {
        auto dev = first_device();
        owner<kv2_sensor_list> sensors(KV2_OK(kv2_query_sensors(dev.get(), &e)), kv2_delete_sensor_list);
        owner<kv2_sensor> stereo(KV2_OK(kv2_create_sensor(sensors.get(), 0, &e)), kv2_delete_sensor);
        held.reset(KV2_OK(kv2_get_stream_profiles(stereo.get(), &e)));
    }
    const kv2_stream_profile* depth = nullptr;
    const kv2_stream_profile* right = nullptr;
    for (int i = 0, n = KV2_OK(kv2_get_stream_profiles_count(held.get(), &e)); i < n; ++i) {
        const kv2_stream_profile* p = KV2_OK(kv2_get_stream_profile(held.get(), i, &e));
        kv2_stream s;
        kv2_format f;
        int index, id, fps;
        KV2_OK_VOID(kv2_get_stream_profile_data(p, &s, &f, &index, &id, &fps, &e));
        if (s == KV2_STREAM_DEPTH) depth = p;
        if (s == KV2_STREAM_INFRARED && index == 2) right = p;
    }
    ASSERT_TRUE(depth && right);
    for (int i = 0; i < 3; ++i) KV2_OK_VOID(kv2_test_reset_simulation("{}", &e));
    // The held profiles still know their device: 50 mm between the imagers.
    kv2_extrinsics x;
    KV2_OK_VOID(kv2_get_extrinsics(depth, right, &x, &e));
    EXPECT_NEAR(std::fabs(x.translation[0]), 0.050, 1e-3);
    EXPECT_EQ(live_objects()[0], start[0] + 1);
    held.reset();
    KV2_OK_VOID(kv2_test_reset_simulation("{}", &e));
    EXPECT_EQ(live_objects(), start);
}

TEST_F(simulation_test, invalid_descriptions_are_refused_and_change_nothing) {
    const char* bad[] = {"{\"scene\": {\"distance_mm\": -5}}", "{\"devices\": [{\"colour\": 1}]}",
                         "{\"devices\": [{\"serial\": \"1\"}, {\"serial\": \"1\"}]}", "[1, 2]", "{nope"};
    for (const char* b : bad) {
        SCOPED_TRACE(b);
        EXPECT_EQ(KV2_FAILS_WITH(kv2_test_reset_simulation(b, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
    }
    owner<kv2_device_list> list(KV2_OK(kv2_query_devices(ctx.get(), &e)), kv2_delete_device_list);
    EXPECT_EQ(KV2_OK(kv2_get_device_count(list.get(), &e)), 1);
}

}  // namespace
