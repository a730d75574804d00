#include "viewer/core/device_model.h"

#include "viewer/core/embedded_filter_model.h"
#include "viewer/core/processing_block_model.h"

#include "viewer/app/viewer_model.h"

#include "settings_sandbox.h"

#include <korvane2/kv2_test_hooks.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>

namespace kv2 {
namespace {

using namespace std::chrono_literals;

// A simulated world of one camera described by `json` for the test's
// lifetime; the default world again afterwards.
class device_model_test : public ::testing::Test {
protected:
    void use_camera(const std::string& json_device) {
        kv2_error* e = nullptr;
        const std::string world = "{\"devices\": [" + json_device + "]}";
        kv2_test_reset_simulation(world.c_str(), &e);
        error::handle(e);
    }
    void TearDown() override {
        kv2_test_clear_injected_errors();
        model_.reset();
        kv2_error* e = nullptr;
        kv2_test_reset_simulation(nullptr, &e);
        if (e) kv2_free_error(e);
    }
    std::shared_ptr<device_model> model() {
        if (!model_) model_ = std::make_shared<device_model>(ctx.query_devices()[0], error, viewer, false);
        return model_;
    }
    std::shared_ptr<subdevice_model> sensor_named(const std::string& name) {
        for (const auto& s : model()->sensor_models)
            if (std::string(s->sensor->get_info(KV2_CAMERA_INFO_NAME)) == name) return s;
        throw std::runtime_error("no sensor " + name);
    }
    bool logged(const std::string& text) const {
        for (const log_entry& e : viewer.notifications->output.entries())
            if (e.text.find(text) != std::string::npos) return true;
        return false;
    }

    context ctx;
    viewer_model viewer{ctx, false};
    std::string error;
    std::shared_ptr<device_model> model_;
};

TEST_F(device_model_test, builds_a_sensor_model_per_sensor_with_the_camera_information) {
    use_camera(R"({"name": "Mernak Korvane Arvo-D5", "serial": "1234", "product_id": "0B3A",
                   "product_line": "Arvo", "sensors": ["depth", "color", "motion"]})");
    auto m = model();
    EXPECT_EQ(m->panel_id, "Mernak Korvane Arvo-D5, 1234");
    const auto sensors = m->device.query_sensors();
    ASSERT_EQ(m->sensor_models.size(), sensors.size());
    for (size_t i = 0; i < sensors.size(); ++i)
        EXPECT_STREQ(m->sensor_models[i]->sensor->get_info(KV2_CAMERA_INFO_NAME), sensors[i].get_info(KV2_CAMERA_INFO_NAME));
    EXPECT_FALSE(m->is_dravo);
    ASSERT_FALSE(m->device_info.empty());
    EXPECT_EQ(m->device_info.front(), (std::pair<std::string, std::string>{"Name", "Mernak Korvane Arvo-D5"}));
    // Only the colour sensor shares the device's detected objects.
    for (const auto& s : m->sensor_models)
        EXPECT_EQ(s->detection_record == m->detected_objects, s->sensor->is<color_sensor>());
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(device_model_test, product_0b5b_shares_the_detected_objects_with_every_sensor) {
    use_camera(R"({"name": "Mernak Korvane Arvo-D5", "product_id": "0B5B", "sensors": ["depth", "color"]})");
    for (const auto& s : model()->sensor_models) EXPECT_EQ(s->detection_record, model()->detected_objects);
}

TEST_F(device_model_test, a_dravo_product_line_is_recognised) {
    use_camera(R"({"name": "Mernak Korvane Dravo-F5", "product_line": "Dravo", "sensors": ["depth"]})");
    EXPECT_TRUE(model()->is_dravo);
}

TEST_F(device_model_test, an_unknown_device_name_yields_a_model_without_presets_and_a_warning) {
    use_camera(R"({"name": "Bench Camera", "sensors": ["depth"]})");
    EXPECT_TRUE(model()->preset_files.empty());
    EXPECT_TRUE(logged("Exception caught trying to detect presets: cannot parse device name from 'Bench Camera'"));
}

TEST_F(device_model_test, the_on_off_control_starts_and_stops_a_sensor_and_opens_its_views) {
    use_camera(R"({"name": "Mernak Korvane Arvo-D5", "sensors": ["depth"]})");
    auto depth = sensor_named("Stereo Module");
    model()->toggle_stream(depth, viewer, error);
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_TRUE(depth->streaming);
    EXPECT_NE(model()->syncer, nullptr);
    {
        std::lock_guard<std::mutex> lock(viewer.streams_mutex);
        for (const stream_profile& p : depth->collect_selected_profiles(true))
            EXPECT_EQ(viewer.streams.count(p.unique_id()), 1u) << p.stream_name();
    }
    model()->toggle_stream(depth, viewer, error);
    EXPECT_FALSE(depth->streaming);
    depth->wait_pending_stop();
}

TEST_F(device_model_test, a_failed_start_still_opens_the_views_and_reports_the_sdk_error) {
    use_camera(R"({"name": "Mernak Korvane Arvo-D5", "sensors": ["depth"]})");
    auto depth = sensor_named("Stereo Module");
    kv2_test_error_injection injection{};
    injection.function = "kv2_open_multiple";
    injection.type = KV2_EXCEPTION_TYPE_BACKEND;
    injection.message = "device busy";
    injection.count = 1;
    kv2_test_inject_error(&injection);
    model()->toggle_stream(depth, viewer, error);
    EXPECT_FALSE(depth->streaming);
    EXPECT_NE(error.find("kv2_open_multiple"), std::string::npos) << error;
    EXPECT_NE(error.find("device busy"), std::string::npos) << error;
    std::lock_guard<std::mutex> lock(viewer.streams_mutex);
    EXPECT_FALSE(viewer.streams.empty());
}

TEST_F(device_model_test, a_motion_sensor_turns_synchronisation_off_while_it_streams) {
    use_camera(R"({"name": "Mernak Korvane Arvo-D5", "sensors": ["depth", "motion"]})");
    std::shared_ptr<subdevice_model> motion;
    for (const auto& s : model()->sensor_models)
        if (std::string(s->sensor->get_info(KV2_CAMERA_INFO_NAME)).find("Motion") != std::string::npos) motion = s;
    ASSERT_NE(motion, nullptr);
    // Gyro (200, 400) and accelerometer (100, 200) share 200 only; the
    // selection starts at the lowest rate, which the gyro lacks.
    EXPECT_FALSE(motion->is_selection_supported());
    const auto& rates = motion->shared_rate_values;
    motion->selection.shared_rate_index = static_cast<int>(std::find(rates.begin(), rates.end(), 200) - rates.begin());
    ASSERT_TRUE(motion->is_selection_supported());
    viewer.synchronization_enabled = true;
    model()->toggle_stream(motion, viewer, error);
    ASSERT_TRUE(motion->streaming) << error;
    EXPECT_FALSE(viewer.synchronization_enabled);
    EXPECT_TRUE(viewer.saved_synchronization);
    model()->toggle_stream(motion, viewer, error);
    EXPECT_TRUE(viewer.synchronization_enabled);
    motion->wait_pending_stop();
}

TEST_F(device_model_test, a_sensor_without_an_enabled_stream_does_not_start) {
    use_camera(R"({"name": "Mernak Korvane Arvo-D5", "sensors": ["depth"]})");
    auto depth = sensor_named("Stereo Module");
    for (auto& e : depth->enabled_streams) e.second = false;
    depth->previous_enabled_streams = depth->enabled_streams;
    const int opens = kv2_test_call_count("kv2_open_multiple");
    model()->toggle_stream(depth, viewer, error);
    EXPECT_FALSE(depth->streaming);
    EXPECT_EQ(kv2_test_call_count("kv2_open_multiple"), opens);
    EXPECT_TRUE(error.empty()) << error;
}

TEST_F(device_model_test, read_only_options_are_re_read_every_period_and_after_the_last_stop) {
    use_camera(R"({"name": "Mernak Korvane Arvo-D5", "sensors": ["depth"]})");
    manual_clock clock;
    auto m = model();
    m->clock = &clock;
    m->last_read_only_refresh = clock.now();
    m->refresh_read_only_options = true;
    struct step {
        std::chrono::milliseconds advance;
        bool due;
    };
    for (const step& s : {step{0ms, false}, step{5999ms, false}, step{1ms, true}, step{0ms, false},
                          step{6000ms, true}}) {
        clock.advance(s.advance);
        EXPECT_EQ(m->take_read_only_refresh(), s.due) << s.advance.count();
    }
    auto depth = sensor_named("Stereo Module");
    m->toggle_stream(depth, viewer, error);
    m->toggle_stream(depth, viewer, error);  // the last streaming sensor stopped
    EXPECT_TRUE(m->take_read_only_refresh());
    EXPECT_FALSE(m->take_read_only_refresh());
    m->refresh_read_only_options = false;
    clock.advance(1h);
    EXPECT_FALSE(m->take_read_only_refresh());
    depth->wait_pending_stop();
}

}  // namespace
}  // namespace kv2

namespace kv2 {
namespace {

TEST_F(device_model_test, an_enabled_embedded_decimation_allows_640_by_360_only) {
    use_camera(R"({"name": "OLVARA Ulvor-D5", "product_line": "Ulvor", "connection": "Ethernet",
                   "ip_address": "127.0.0.2", "subnet_mask": "255.0.0.0", "sensors": ["depth"]})");
    auto depth = sensor_named("Stereo Module");
    ASSERT_FALSE(depth->embedded_filter_models.empty());
    std::shared_ptr<embedded_filter> decimation;
    for (const embedded_filter& f : query_embedded_filters(*depth->sensor))
        if (f.get_type() == KV2_EMBEDDED_FILTER_TYPE_DECIMATION) decimation = std::make_shared<embedded_filter>(f);
    ASSERT_NE(decimation, nullptr);
    const auto at = [&](int w, int h) {
        const auto& list = depth->resolution_values;
        return static_cast<int>(std::find(list.begin(), list.end(), stream_resolution{w, h}) - list.begin());
    };
    struct row {
        float enabled;
        int width, height;
        bool refused;
    };
    for (const row& r : {row{1, 1280, 720, true}, row{1, 640, 360, false}, row{0, 1280, 720, false}}) {
        SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height) + " on " + std::to_string(r.enabled));
        decimation->set_option(static_cast<kv2_option>(105), r.enabled);
        depth->selection.resolution_index = at(r.width, r.height);
        if (r.refused) {
            try {
                depth->check_embedded_decimation();
                ADD_FAILURE() << "not refused";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(),
                             "Cannot start streaming: Embedded Decimation filter to be used only with resolution 640x360.");
            }
        } else {
            EXPECT_NO_THROW(depth->check_embedded_decimation());
        }
    }
}

TEST_F(device_model_test, recommended_filters_start_in_their_kinds_state) {
    for (const char* product : {"0B3A", "0B5B"}) {
        SCOPED_TRACE(product);
        use_camera(std::string(R"({"name": "Mernak Korvane Arvo-D5", "sensors": ["depth"], "product_id": ")") +
                   product + "\"}");
        model_.reset();
        auto depth = sensor_named("Stereo Module");
        ASSERT_FALSE(depth->filter_models.empty());
        for (const auto& f : depth->filter_models) {
            SCOPED_TRACE(f->name);
            if (is_block<threshold_filter>(*f->block)) {
                EXPECT_FALSE(f->is_enabled());
                if (std::string(product) == "0B5B") {
                    EXPECT_FLOAT_EQ(f->block->get_option(static_cast<kv2_option>(33)), 0.05f);
                    EXPECT_FLOAT_EQ(f->block->get_option(static_cast<kv2_option>(34)), 4.0f);
                }
            }
            if (is_block<hole_filling_filter>(*f->block) || is_block<sequence_id_filter>(*f->block)) {
                EXPECT_FALSE(f->is_enabled());
            }
            if (is_block<decimation_filter>(*f->block)) {
                EXPECT_TRUE(f->is_enabled());
            }
            EXPECT_FALSE(is_block<hdr_merge>(*f->block) && !depth->sensor->supports(static_cast<kv2_option>(79)));
        }
        ASSERT_EQ(depth->view_effects.size(), 1u);
        EXPECT_EQ(depth->view_effects.front()->name, "Depth Visualization");
    }
}

}  // namespace
}  // namespace kv2

namespace kv2 {
namespace {

TEST_F(device_model_test, presets_of_the_device_model_are_listed) {
    use_camera(R"({"name": "Mernak Korvane Arvo-D5", "sensors": ["depth"]})");
    char pattern[] = "/tmp/viewer-documents-XXXXXX";
    const std::string documents = mkdtemp(pattern);
    const std::string folder = documents + "/libkorvane2/presets/";
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    for (const char* f : {"Arvo-D5 near.preset", "Arvo-D5 far.preset", "Arvo-F7 near.preset", "Arvo-D5 near.json"})
        std::ofstream(folder + f) << "{}";
    const std::string dirs = std::string(std::getenv("XDG_CONFIG_HOME")) + "/user-dirs.dirs";
    std::ofstream(dirs) << "XDG_DOCUMENTS_DIR=\"" << documents << "\"\n";
    auto m = model();
    std::remove(dirs.c_str());
    EXPECT_EQ(m->preset_files, (std::set<std::string>{folder + "Arvo-D5 far.preset", folder + "Arvo-D5 near.preset"}));
    EXPECT_EQ(std::system(("rm -rf '" + documents + "'").c_str()), 0);
}

}  // namespace
}  // namespace kv2
