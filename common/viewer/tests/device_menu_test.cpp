// The layout rules of the device panel that hold without drawing: which
// options go where, the device menu's entries while streaming, and the
// post-processing chain switch.
#include "viewer/core/device_model.h"
#include "viewer/app/viewer_model.h"
#include "viewer/core/filter_toggles.h"
#include "viewer/core/processing_block_model.h"
#include "viewer/flows/device_flows.h"
#include "viewer/flows/firmware_update_manager.h"
#include "viewer/flows/fw_update_notification_model.h"
#include "viewer/toasts/notifications_model.h"

#include "settings_sandbox.h"

#include "camera.h"

#include <korvane2/kv2_test_hooks.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

    // Without device-changing entries (as flatscope builds its panel) the
    // update check stays.
    model->allow_remove = false;
    const auto kept = model->device_menu_entries(viewer, error);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].label, "Check For Updates");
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

// The update entries by device kind, and their state while streaming.
TEST(device_update_entries, follow_the_device_and_are_disabled_while_streaming) {
    struct row {
        const char* what;
        const char* device;
        bool allow_remove;
        std::vector<std::string> labels;  // the update entries, in order
    } const rows[] = {
        {"a locked camera", R"({"locked": true})", true, {"Update Firmware", "Check For Updates"}},
        {"an unlocked Arvo", R"({"locked": false})", true,
         {"Update Firmware", "Check For Updates", "Update Unsigned Firmware..."}},
        {"an unlocked Dravo", R"({"locked": false, "product_line": "Dravo", "name": "Mernak Korvane Dravo-L1"})", true,
         {"Update Firmware", "Check For Updates"}},
        {"a panel without device-changing entries", R"({"locked": false})", false, {"Check For Updates"}},
    };
    const std::set<std::string> update_labels = {"Update Firmware", "Check For Updates", "Update Unsigned Firmware..."};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        kv2_error* e = nullptr;
        kv2_test_reset_simulation(("{\"devices\": [" + std::string(r.device) + "]}").c_str(), &e);
        error::handle(e);
        context ctx;
        viewer_model viewer{ctx, false};
        std::string error;
        auto model = std::make_shared<device_model>(ctx.query_devices()[0], error, viewer, r.allow_remove);
        auto updates_of = [&](const std::vector<device_menu_entry>& all) {
            std::vector<const device_menu_entry*> out;
            for (const auto& x : all)
                if (update_labels.count(x.label)) out.push_back(&x);
            return out;
        };
        const auto idle_all = model->device_menu_entries(viewer, error);
        const auto idle = updates_of(idle_all);
        ASSERT_EQ(idle.size(), r.labels.size());
        for (size_t i = 0; i < idle.size(); ++i) {
            EXPECT_EQ(idle[i]->label, r.labels[i]);
            EXPECT_FALSE(idle[i]->disabled);
            EXPECT_EQ(idle[i]->tooltip.find("(Disabled while streaming)"), std::string::npos);
        }
        auto depth = model->sensor_models.front();
        model->toggle_stream(depth, viewer, error);
        ASSERT_TRUE(depth->streaming) << error;
        const auto busy_all = model->device_menu_entries(viewer, error);
        // A panel without device-changing entries keeps its update check.
        for (const device_menu_entry* x : updates_of(busy_all)) {
            EXPECT_EQ(x->disabled, r.allow_remove) << x->label;
            if (x->label == "Update Firmware") {
                EXPECT_EQ(x->tooltip, "Install official signed firmware from file to the device (Disabled while streaming)");
            }
            if (x->label == "Update Unsigned Firmware...") {
                EXPECT_EQ(x->tooltip, "Install non official unsigned firmware from file to the device (Disabled while streaming)");
            }
            if (x->label == "Check For Updates") { EXPECT_EQ(x->tooltip, "Check for SW / FW updates"); }
        }
        model->toggle_stream(depth, viewer, error);
        depth->wait_pending_stop();
    }
    kv2_test_reset_simulation(nullptr, nullptr);
}

// A stand-in zenity in PATH that answers the open dialog with `answer`
// ("" cancels), so the entries go through the real dialog layer.
class firmware_from_file : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/fw-file-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        folder = dir;
        saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        saved_display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
        ::setenv("PATH", (folder + ":/usr/bin:/bin").c_str(), 1);
        ::setenv("DISPLAY", ":99", 1);
    }
    void TearDown() override {
        ::setenv("PATH", saved_path.c_str(), 1);
        if (saved_display.empty()) ::unsetenv("DISPLAY");
        else ::setenv("DISPLAY", saved_display.c_str(), 1);
        std::system(("rm -rf '" + folder + "'").c_str());
        kv2_test_reset_simulation(nullptr, nullptr);
    }
    void dialog_answers(const std::string& answer) {
        const std::string zenity = folder + "/zenity";
        std::ofstream(zenity) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << folder << "/dialog.log'\n"
                              << (answer.empty() ? std::string("exit 1\n") : "echo '" + answer + "'\n");
        ::chmod(zenity.c_str(), 0755);
    }
    std::string folder, saved_path, saved_display;
};

std::string image_file(const std::string& path, const char* version, bool is_signed) {
    kv2_error* e = nullptr;
    const kv2_raw_data_buffer* b = kv2_test_make_firmware_image("0B3A", version, is_signed, 4096, &e);
    error::handle(e);
    const unsigned char* p = kv2_get_raw_data(b, &e);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(p), kv2_get_raw_data_size(b, &e));
    kv2_delete_raw_data(b);
    return path;
}

TEST_F(firmware_from_file, the_entries_bring_the_camera_to_the_image_version) {
    struct row {
        const char* entry;
        bool image_signed;
        const char* filter;
    } const rows[] = {
        {"Update Firmware", true, "Signed Firmware Image"},
        {"Update Unsigned Firmware...", false, "Unsigned Firmware Image"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.entry);
        kv2_error* e = nullptr;
        kv2_test_reset_simulation(
            R"({"devices": [{"serial": "97", "locked": false, "firmware": "5.16.0.1", "recovery_delay_ms": 100, "restart_delay_ms": 100}]})",
            &e);
        error::handle(e);
        context ctx;
        viewer_model viewer{ctx, false};
        std::string error;
        auto model = std::make_shared<device_model>(ctx.query_devices()[0], error, viewer, true);
        auto earlier = notification_model::create({"an earlier toast", 1, 4});
        model->related_notifications = {earlier};
        dialog_answers(image_file(folder + "/fw.bin", "5.17.4.0", r.image_signed));
        const auto entries = model->device_menu_entries(viewer, error);
        const auto it = std::find_if(entries.begin(), entries.end(), [&](const device_menu_entry& x) { return x.label == r.entry; });
        ASSERT_NE(it, entries.end());
        it->action();
        EXPECT_TRUE(error.empty()) << error;
        EXPECT_TRUE(earlier->dismissed);

        std::shared_ptr<fw_update_notification_model> toast;
        for (const auto& n : viewer.notifications->pending_notifications())
            if (auto t = std::dynamic_pointer_cast<fw_update_notification_model>(n)) toast = t;
        ASSERT_TRUE(toast);
        EXPECT_EQ(toast->text, "Manual Update requested");
        EXPECT_TRUE(toast->expanded);
        auto manager = std::dynamic_pointer_cast<firmware_update_manager>(toast->manager);
        ASSERT_TRUE(manager);
        EXPECT_EQ(manager->signed_image, r.image_signed);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!manager->done && !manager->failed && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(manager->done) << manager->get_log();

        std::string version;
        const auto back = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            const device_list devices = context().query_devices();
            if (devices.size() == 1) version = devices[0].get_info(KV2_CAMERA_INFO_FIRMWARE_VERSION);
            if (version == "5.17.4.0") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < back);
        EXPECT_EQ(version, "5.17.4.0");
        std::ifstream log(folder + "/dialog.log");
        std::string line;
        std::getline(log, line);
        EXPECT_NE(line.find(r.filter), std::string::npos) << line;
        std::remove((folder + "/dialog.log").c_str());
    }
}

TEST_F(firmware_from_file, a_cancelled_dialog_does_nothing_and_a_missing_file_is_reported) {
    kv2_error* e = nullptr;
    kv2_test_reset_simulation(R"({"devices": [{"serial": "98"}]})", &e);
    error::handle(e);
    context ctx;
    viewer_model viewer{ctx, false};
    std::string error;
    auto model = std::make_shared<device_model>(ctx.query_devices()[0], error, viewer, true);
    const size_t before = viewer.notifications->pending_notifications().size();
    dialog_answers("");
    update_firmware_from_file(*model, viewer, error);
    EXPECT_TRUE(error.empty());
    dialog_answers(folder + "/gone.bin");
    update_firmware_from_file(*model, viewer, error);
    EXPECT_EQ(error, "Could not open file '" + folder + "/gone.bin'");
    EXPECT_EQ(viewer.notifications->pending_notifications().size(), before);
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
