/*
 * Runs a device's update check against a versions database and asserts what it leaves behind:
 * toasts, output-panel lines, notifications tied to the model and entries for the updates window.
 * A table of cases drives one parameterised test, which starts the check, joins the model's
 * updates thread and only then reads the results. A separate test covers a firmware alert that was
 * put off, with the database read through a file URL. Both replace process-wide state (simulated
 * camera, CA file, settings) and put it back, so they must not run concurrently in one process.
 */
#include "viewer/core/device_model.h"

#include "viewer/app/viewer_model.h"
#include "viewer/flows/device_flows.h"
#include "viewer/flows/fw_update_notification_model.h"
#include "viewer/flows/updates_model.h"
#include "viewer/toasts/fixed_toasts.h"

#include "local_https_server.h"
#include "settings_sandbox.h"

#include <core/config_file.h>
#include <korvane2/kv2_test_hooks.h>

#include <gtest/gtest.h>
#include <test_support/scratch_folder.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>

namespace kv2 {
namespace {

using json = nlohmann::json;

// Builds one database row. The device name ends in a wildcard so that it covers the simulated
// camera, whose full name carries a model suffix.
json offer(const std::string& component, const std::string& policy, const std::string& version, const std::string& link) {
    return {{"device_name", "Mernak Korvane Arvo*"}, {"component", component}, {"policy_type", policy},
            {"version", version}, {"platform", "*"}, {"link", link}, {"release_notes_link", ""},
            {"description", ""}};
}

// One row of the table. absent_log is last and has a default, so rows that don't need it can leave
// it out.
struct check_case {
    const char* name;
    std::vector<json> rows;  // the database; empty: none is served
    bool manual;
    const char* toast;        // "wifi", "up to date", "firmware", "software" or ""
    const char* log_part;     // a line of the output panel, or ""
    size_t window_entries;    // in the updates window afterwards
    const char* absent_log = "";  // the start of a line the output panel must not hold, or ""
};

// The toasts queued after `before` was taken.
std::vector<std::shared_ptr<notification_model>> posted_since(const viewer_model& viewer,
                                                              const std::vector<std::shared_ptr<notification_model>>& before) {
    std::vector<std::shared_ptr<notification_model>> out;
    // Compares pointers, not texts, so a new toast that reads the same as an earlier one still
    // counts.
    for (const auto& n : viewer.notifications->pending_notifications())
        if (std::find(before.begin(), before.end(), n) == before.end()) out.push_back(n);
    return out;
}

// The parameter is an index into cases() and not a case, because the rows contain URLs of a server
// that exists only once the fixture is built.
class device_updates : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        kv2_error* e = nullptr;
        kv2_test_reset_simulation(R"({"devices": [{"serial": "55", "firmware": "5.16.0.1"}]})", &e);
        error::handle(e);
        http::set_ca_file(server.certificate());
        saved_ = config_file::instance();
    }
    // The context, viewer and model are locals of the test body, so they are already destroyed
    // when this runs.
    void TearDown() override {
        config_file::instance() = saved_;
        http::set_ca_file("");
        kv2_test_reset_simulation(nullptr, nullptr);
    }
    test::local_https_server server;
    config_file saved_;
};

std::vector<check_case> cases(const test::local_https_server& s) {
    const std::string fw = s.url("/files/fw.bin");
    return {
        {"manual, no database", {}, true, "wifi", "", 0},
        {"automatic, no database", {}, false, "", "No online SW / FW updates available", 0},
        {"manual, nothing newer", {offer("FIRMWARE", "RECOMMENDED", "5.16.0.1", fw)}, true, "up to date", "", 0},
        {"automatic, nothing newer", {offer("FIRMWARE", "RECOMMENDED", "5.16.0.1", fw)}, false, "",
         "No online SW / FW updates available", 0},
        {"recommended firmware", {offer("FIRMWARE", "RECOMMENDED", "5.17.0", fw)}, false, "firmware", "", 0},
        {"recommended software", {offer("LIBKORVANE", "RECOMMENDED", "2.59.0", "https://dl.example/sdk")}, true,
         "software", "", 0},
        {"essential firmware", {offer("FIRMWARE", "ESSENTIAL", "5.17.0", fw)}, false, "",
         "Mernak Korvane Arvo-D5 (S/N 55)\nCurrent FW version: 5.16.0.1\nEssential FW version: 5.17.0", 1},
        // Only a recommended offer is recommended: an experimental one posts
        // no alert and fetches no image.
        {"experimental software only", {offer("LIBKORVANE", "EXPERIMENTAL", "2.59.0", "https://dl.example/sdk")},
         false, "", "", 0},
        {"experimental firmware only", {offer("FIRMWARE", "EXPERIMENTAL", "5.17.0", fw)}, false, "", "", 0,
         "Error in downloading FW binary file"},
    };
}

TEST_P(device_updates, check) {
    const check_case c = cases(server)[GetParam()];
    SCOPED_TRACE(c.name);
    // Without rows the URL still points at db.json but no such file is served, so the retrieval
    // fails instead of returning an empty database.
    if (!c.rows.empty()) server.put_file("db.json", json({{"versions", json(c.rows)}}).dump());
    server.put_file("fw.bin", std::string(5000, 'x'));
    config_file::instance().set("update.sw_update_url", server.url("/files/db.json"));

    context ctx;
    viewer_model viewer{ctx, false};
    std::string error;
    auto model = std::make_shared<device_model>(ctx.query_devices()[0], error, viewer, false);
    // Taken after the model is built, so toasts posted during construction are not charged to the
    // check.
    const auto before = viewer.notifications->pending_notifications();
    start_updates_check(*model, viewer, c.manual);
    // Once the thread has ended, everything the check posts is in place and can be read without
    // polling.
    model->updates_thread.join();

    const auto pending = posted_since(viewer, before);
    std::vector<std::shared_ptr<notification_model>> related;
    {
        // Copied under the model's mutex, so the comparisons further down need no lock.
        std::lock_guard<std::mutex> lock(model->mutex);
        related = model->related_notifications;
    }
    const std::string toast = c.toast;
    if (toast.empty()) {
        EXPECT_TRUE(pending.empty());
    } else {
        ASSERT_EQ(pending.size(), 1u);
        const auto& t = pending.front();
        if (toast == "wifi") {
            EXPECT_EQ(t->text, "\xef\x87\xab  Unable to retrieve updates.\nPlease check your network connection.\n");
            EXPECT_EQ(t->severity, 3);
        } else if (toast == "up to date") {
            ASSERT_NE(std::dynamic_pointer_cast<sw_update_up_to_date_model>(t), nullptr);
            EXPECT_EQ(t->snooze_key, "no_updates_alert.55");
            // Equality of the pointers: the toast on screen must be the same object the model
            // keeps, not a copy.
            EXPECT_EQ(related, pending);
        } else if (toast == "firmware") {
            auto fw = std::dynamic_pointer_cast<fw_update_notification_model>(t);
            ASSERT_NE(fw, nullptr);
            // The key joins the alert kind, the offered version and the serial number, here 5.17.0
            // and 55, so putting off one version on one camera leaves others alone.
            EXPECT_EQ(fw->snooze_key, "fw_update_alert.5.17.0.55");
            EXPECT_EQ(fw->text, "Mernak Korvane Arvo-D5 (S/N 55)\nCurrent Version: 5.16.0.1\nRecommended Version: 5.17.0");
            EXPECT_EQ(related, pending);
        } else if (toast == "software") {
            auto sw = std::dynamic_pointer_cast<sw_recommended_update_alert_model>(t);
            ASSERT_NE(sw, nullptr);
            EXPECT_EQ(sw->snooze_key, "sw_update_alert.2.59.0.55");
            EXPECT_EQ(sw->recommended_version, "2.59.0");
            EXPECT_EQ(sw->download_link, "https://dl.example/sdk");
        }
    }
    if (*c.log_part) {
        bool found = false;
        // The whole entry has to match, line breaks included.
        for (const log_entry& e : viewer.notifications->output.entries()) found |= e.text == c.log_part;
        EXPECT_TRUE(found) << c.log_part;
    }
    if (*c.absent_log) {
        for (const log_entry& e : viewer.notifications->output.entries()) {
            // rfind with position 0 returns 0 only when the text starts with the given words, so
            // this rejects a prefix and not a mention further on.
            EXPECT_NE(e.text.rfind(c.absent_log, 0), 0u) << e.text;
        }
    }
    EXPECT_EQ(viewer.updates->pending_profiles().size(), c.window_entries);
    model.reset();
    // A device model that goes away leaves its entries in the window, marked
    // disconnected and no longer pointing at the model.
    for (const auto& p : viewer.updates->pending_profiles()) {
        // Reached only in the essential firmware case, the one that leaves an entry in the window.
        EXPECT_EQ(p.owner_model, nullptr);
        EXPECT_FALSE(p.profile.device_connected);
    }
}

// The end is exclusive: indices 0 to 8 for the nine rows. A new row needs a higher end, and an end
// beyond the table would index past the vector.
INSTANTIATE_TEST_SUITE_P(table, device_updates, ::testing::Range(0, 9));

TEST(device_updates_local, a_put_off_firmware_alert_shows_only_on_a_manual_check) {
    kv2_error* e = nullptr;
    kv2_test_reset_simulation(R"({"devices": [{"serial": "56", "firmware": "5.16.0.1"}]})", &e);
    error::handle(e);
    test::local_https_server server;
    http::set_ca_file(server.certificate());
    server.put_file("fw.bin", std::string(5000, 'x'));
    const test_support::scratch_folder folder("device-updates");
    const std::string db = folder.file("device_updates_db.json");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // check reads it.
    std::ofstream(db) << json({{"versions", {offer("FIRMWARE", "RECOMMENDED", "5.17.0", server.url("/files/fw.bin"))}}}).dump();
    const config_file saved = config_file::instance();
    config_file::instance().set("update.sw_update_url", "file://" + db);
    // The name is the alert's snooze key (version 5.17.0, serial 56) between "notifications." and
    // ".next"; the value lies one hour ahead, so the alert is still put off during the test.
    config_file::instance().set("notifications.fw_update_alert.5.17.0.56.next", std::to_string(time(nullptr) + 3600));

    context ctx;
    viewer_model viewer{ctx, false};
    std::string error;
    auto model = std::make_shared<device_model>(ctx.query_devices()[0], error, viewer, false);
    const auto before = viewer.notifications->pending_notifications();
    start_updates_check(*model, viewer, false);
    // Joined before counting, and so that the second check starts with none running.
    model->updates_thread.join();
    EXPECT_TRUE(posted_since(viewer, before).empty());
    start_updates_check(*model, viewer, true);
    model->updates_thread.join();
    // Counted from the same snapshot as above, so the one toast comes from the manual check.
    EXPECT_EQ(posted_since(viewer, before).size(), 1u);
    // The checks above are all EXPECT, so a failed one still gets to this clean-up. The model goes
    // before the settings and simulation are replaced.
    model.reset();
    config_file::instance() = saved;
    http::set_ca_file("");
    kv2_test_reset_simulation(nullptr, nullptr);
}

}  // namespace
}  // namespace kv2
