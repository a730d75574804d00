// The layout rules of the device panel that hold without drawing: which
// options go where, the device menu's entries while streaming, and the
// post-processing chain switch.
#include "viewer/device_model.h"
#include "viewer/filter_toggles.h"
#include "viewer/processing_block_model.h"
#include "viewer/viewer_model.h"

#include "settings_sandbox.h"

#include "camera.h"

#include <korvane2/kv2_test_hooks.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kv2 {
namespace {

TEST(panel_option_order, first_rows_and_controls_follow_the_device_kind) {
    EXPECT_EQ(device_model::first_option_ids(false), (std::vector<int>{12, 18, 10, 94}));
    EXPECT_EQ(device_model::first_option_ids(true), (std::vector<int>{18, 10, 94}));

    struct row {
        const char* what;
        std::vector<int> sensor_order;
        std::set<int> held;
        std::unordered_set<int> skipped;
        bool serializable;
        std::vector<int> expected;
    };
    const row rows[] = {
        {"the gain and exposure group goes last in its own order even when listed first",
         {9, 11, 0, 3, 1, 4, 2}, {0, 1, 2, 3, 4, 9, 11}, {}, false, {3, 4, 0, 1, 2, 11, 9}},
        {"first rows are not repeated; a serializable device draws 12 in the settings row",
         {12, 18, 3, 10, 94, 40}, {3, 10, 12, 18, 40, 94}, {}, true, {3, 40}},
        {"a plain device draws 12 among the first rows only",
         {40, 12}, {12, 40}, {}, false, {40}},
        {"skipped options and unheld last-group ids are dropped",
         {3, 5, 40, 8}, {3, 40, 8}, {40}, false, {3, 8}},
    };
    for (const row& r : rows)
        EXPECT_EQ(device_model::controls_option_order(r.sensor_order, r.held, r.skipped, r.serializable), r.expected)
            << r.what;
}

class device_menu_test : public ::testing::Test {
protected:
    void SetUp() override {
        test::use_camera(test::depth_camera);
        model = std::make_shared<device_model>(ctx.query_devices()[0], error, viewer, true);
    }
    void TearDown() override {
        model.reset();
        test::restore_default_world();
    }
    const device_menu_entry* entry(const std::vector<device_menu_entry>& list, const std::string& label) {
        for (const auto& e : list)
            if (e.label == label) return &e;
        return nullptr;
    }

    context ctx;
    viewer_model viewer{ctx, false};
    std::string error;
    std::shared_ptr<device_model> model;
};

TEST_F(device_menu_test, streaming_disables_the_device_changing_entries_but_not_the_reset) {
    auto idle = model->device_menu_entries(viewer, error);
    ASSERT_NE(entry(idle, "Advanced Mode"), nullptr);
    ASSERT_NE(entry(idle, "Hardware Reset"), nullptr);
    EXPECT_FALSE(entry(idle, "Advanced Mode")->disabled);
    EXPECT_TRUE(entry(idle, "Advanced Mode")->check_item);
    EXPECT_FALSE(entry(idle, "Advanced Mode")->checked);

    auto depth = model->sensor_models.front();
    model->toggle_stream(depth, viewer, error);
    ASSERT_TRUE(depth->streaming) << error;
    auto busy = model->device_menu_entries(viewer, error);
    EXPECT_TRUE(entry(busy, "Advanced Mode")->disabled);
    EXPECT_FALSE(entry(busy, "Hardware Reset")->disabled);
    model->toggle_stream(depth, viewer, error);
    depth->wait_pending_stop();

    // The advanced-mode entry only raises the question.
    entry(idle, "Advanced Mode")->action();
    EXPECT_TRUE(model->confirm_advanced_mode);

    model->allow_remove = false;
    EXPECT_TRUE(model->device_menu_entries(viewer, error).empty());
}

TEST_F(device_menu_test, hardware_reset_keeps_the_camera_information_of_the_restarting_device) {
    const std::string serial = model->device.get_info(KV2_CAMERA_INFO_SERIAL_NUMBER);
    auto list = model->device_menu_entries(viewer, error);
    entry(list, "Hardware Reset")->action();
    EXPECT_TRUE(error.empty()) << error;
    ASSERT_FALSE(model->restart_info.empty());
    EXPECT_EQ(model->restart_info.front().second, "Mernak Korvane Arvo-D5");
    // The camera leaves, restarts and comes back under the same serial.
    context fresh;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto devices = fresh.query_devices();
    while (devices.size() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        devices = fresh.query_devices();
    }
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(std::string(devices[0].get_info(KV2_CAMERA_INFO_SERIAL_NUMBER)), serial);
}

// A filter that counts what the chain switch tells it.
class counting_block : public processing_block_model {
public:
    using processing_block_model::processing_block_model;
    void on_enable_changed(bool on) override { (on ? ons : offs)++; }
    int ons = 0, offs = 0;
};

TEST_F(device_menu_test, the_chain_switch_reaches_only_visible_enabled_filters_and_keeps_their_flags) {
    auto depth = model->sensor_models.front();
    std::vector<std::shared_ptr<counting_block>> blocks;
    auto add = [&](const char* name, bool visible, bool enabled) {
        std::shared_ptr<processing_block> block = std::make_shared<processing_block>([](frame, const frame_source&) {});
        auto m = std::make_shared<counting_block>(depth.get(), std::string(name), block,
                                                  std::function<frame(frame)>([](frame f) { return f; }), error,
                                                  enabled);
        m->visible = visible;
        m->enabled = enabled;
        blocks.push_back(m);
    };
    add("shown on", true, true);
    add("shown off", true, false);
    add("hidden on", false, true);
    depth->filter_models.assign(blocks.begin(), blocks.end());

    set_post_processing_chain(*depth, false);
    EXPECT_FALSE(depth->filters_enabled);
    set_post_processing_chain(*depth, true);
    EXPECT_TRUE(depth->filters_enabled);
    EXPECT_EQ(config_file::instance().get(depth->settings_key_base()).str(), "1");

    EXPECT_EQ(blocks[0]->offs, 1);
    EXPECT_EQ(blocks[0]->ons, 1);
    for (int i : {1, 2}) {
        EXPECT_EQ(blocks[i]->offs + blocks[i]->ons, 0) << blocks[i]->name;
    }
    EXPECT_TRUE(blocks[0]->enabled);
    EXPECT_FALSE(blocks[1]->enabled);
    EXPECT_TRUE(blocks[2]->enabled);

    set_post_processing_filter(*blocks[1], true);
    EXPECT_TRUE(blocks[1]->enabled);
    EXPECT_EQ(blocks[1]->ons, 1);
}

}  // namespace
}  // namespace kv2
