/*
 * Runs dev_updates_profile against a simulated camera and a database file in a scratch folder, so
 * the versions are read without a download. The fixture resets the simulation to one device and
 * writes the rows a test wants; the profile reads that file at its first retrieve_updates. The
 * order matters: a test that calls it before writing the file gets the unavailable database.
 */
#include "sw_update/dev_updates_profile.h"

#include <korvane2/kv2_test_hooks.h>
#include <kvwrap/kvwrap.h>
#include <kvutils/os.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>
#include <test_support/scratch_folder.h>

#include <cstdio>
#include <fstream>

namespace kv2::sw_update {
namespace {

using json = nlohmann::json;

json entry(const std::string& component, const std::string& policy, const std::string& ver) {
    // The trailing star covers the camera's full name "Mernak Korvane Arvo-D5", and the platform
    // "*" lets the rows fit on every host. An empty release notes link passes the format check, an
    // empty link would not.
    return {{"device_name", "Mernak Korvane Arvo*"}, {"component", component}, {"policy_type", policy},
            {"version", ver}, {"platform", "*"}, {"link", "https://x.example/" + ver},
            {"release_notes_link", ""}, {"description", ""}};
}

class profile : public ::testing::Test {
protected:
    void TearDown() override { kv2_test_reset_simulation(nullptr, nullptr); }
    kv2::device camera(const char* firmware) {
        json d = {{"serial", "814412070123"}};
        // Null leaves the member out of the simulated device.
        if (firmware) d["firmware"] = firmware;
        kv2_error* e = nullptr;
        kv2_test_reset_simulation(json({{"devices", {d}}}).dump().c_str(), &e);
        kv2::error::handle(e);
        return ctx.query_devices()[0];
    }
    void write(const std::vector<json>& rows) {
        std::ofstream f(path, std::ios::trunc);
        f << json({{"versions", json(rows)}}).dump();
    }
    kv2::context ctx;
    test_support::scratch_folder folder{"profile"};
    // Built from folder, which therefore has to be declared first.
    std::string path = folder.file("profile.json");
};

TEST_F(profile, reads_the_device_and_keeps_only_newer_offers) {
    write({entry("LIBKORVANE", "RECOMMENDED", "2.58.10.7"), entry("LIBKORVANE", "EXPERIMENTAL", "2.58.10.7"),
           entry("LIBKORVANE", "ESSENTIAL", "2.58.11.3"), entry("FIRMWARE", "RECOMMENDED", "5.16.0.1"),
           entry("FIRMWARE", "ESSENTIAL", "5.16.0.2")});
    dev_updates_profile p(camera("5.16.0.1"), path, true);
    const auto before = p.get_update_profile();
    EXPECT_EQ(before.device_name, "Mernak Korvane Arvo-D5");
    EXPECT_EQ(before.serial_number, "814412070123");
    EXPECT_EQ(before.fw_update_serial, "814412070123");
    EXPECT_EQ(before.firmware_version, version("5.16.0.1"));
    EXPECT_EQ(before.software_version, version("2.58.10.0"));

    // Starts as true so that the false below can only come from the call.
    bool unavailable = true;
    EXPECT_TRUE(p.retrieve_updates(LIBKORVANE, unavailable));
    EXPECT_FALSE(unavailable);
    const auto sw = p.get_update_profile().software_versions;
    ASSERT_EQ(sw.size(), 2u);
    EXPECT_EQ(sw.at(EXPERIMENTAL).ver, version("2.58.10.7"));  // kept whole
    EXPECT_EQ(sw.count(RECOMMENDED), 0u);                       // 2.58.10.0 once its build is cleared
    EXPECT_EQ(sw.at(ESSENTIAL).ver, version("2.58.11.0"));
    EXPECT_EQ(sw.at(ESSENTIAL).display_name, "2.58.11.3 (ESSENTIAL)");

    EXPECT_TRUE(p.retrieve_updates(FIRMWARE, unavailable));
    const auto result = p.get_update_profile();
    ASSERT_EQ(result.firmware_versions.size(), 1u);  // the equal one is not newer
    update_description d;
    ASSERT_TRUE(result.get_fw_update(ESSENTIAL, d));
    EXPECT_EQ(d.ver, version("5.16.0.2"));
    d.link = "untouched";
    EXPECT_FALSE(result.get_fw_update(RECOMMENDED, d));
    EXPECT_EQ(d.link, "untouched");

    EXPECT_THROW(p.retrieve_updates(VIEWER, unavailable), std::runtime_error);
    std::string refused = "nothing thrown";
    try {
        // 9 is no component: to_string gives an empty name, which leaves two spaces in the
        // message.
        p.retrieve_updates(static_cast<component_part_type>(9), unavailable);
    } catch (const std::runtime_error& e) {
        refused = e.what();
    }
    EXPECT_EQ(refused, "update component:  not supported");
}

TEST_F(profile, an_unavailable_database_is_not_asked_again) {
    // No file has been written yet, so the first load fails and the profile remembers it.
    dev_updates_profile p(camera(nullptr), path, true);
    bool unavailable = false;
    EXPECT_FALSE(p.retrieve_updates(LIBKORVANE, unavailable));
    EXPECT_TRUE(unavailable);
    // The file that appears now is not read by this profile any more.
    write({entry("FIRMWARE", "RECOMMENDED", "9.0.0")});
    unavailable = false;
    EXPECT_FALSE(p.retrieve_updates(FIRMWARE, unavailable));
    EXPECT_TRUE(unavailable);
    // A new profile has its own flag and reads the file. The file holds no experimental row, but
    // that is VERSION_NOT_FOUND and not a load failure, so unavailable turns false.
    dev_updates_profile fresh(ctx.query_devices()[0], path, true);
    EXPECT_TRUE(fresh.retrieve_updates(FIRMWARE, unavailable));
    EXPECT_FALSE(unavailable);
}

}  // namespace
}  // namespace kv2::sw_update
