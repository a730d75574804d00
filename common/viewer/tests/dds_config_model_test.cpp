// The network configuration dialog's rules, and its reads and writes
// against the simulated Ethernet camera's stored configuration.
#include "viewer/blocks/dds_config_model.h"
#include "viewer/app/viewer_model.h"
#include "viewer/core/device_model.h"

#include "camera.h"
#include "settings_sandbox.h"

#include <core/config_file.h>
#include <korvane2/kv2_test_hooks.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kv2 {
namespace {

using address = eth_values::address;

TEST(dds_config_rules, inputs_clamp_to_their_ranges) {
    struct row {
        const char* what;
        int (*rule)(int);
        int typed;
        int stored;
    };
    const row rows[] = {
        {"domain below 0", clamp_dds_domain, -1, 0},
        {"domain 500", clamp_dds_domain, 500, 232},
        {"domain 17", clamp_dds_domain, 17, 17},
        {"link timeout 100", clamp_link_timeout, 100, 2000},
        {"link timeout 40000", clamp_link_timeout, 40000, 30000},
        {"dhcp timeout 300", [](int v) { return int(clamp_dhcp_timeout(v)); }, 300, 255},
        {"dhcp timeout 0", [](int v) { return int(clamp_dhcp_timeout(v)); }, 0, 0},
        {"dhcp timeout -5", [](int v) { return int(clamp_dhcp_timeout(v)); }, -5, 0},
        {"dhcp timeout 1", [](int v) { return int(clamp_dhcp_timeout(v)); }, 1, 1},
        {"mtu 100", clamp_mtu, 100, 500},
        {"mtu 9500", clamp_mtu, 9500, 9000},
        {"delay 145", clamp_transmission_delay, 145, 144},
        {"delay -3", clamp_transmission_delay, -3, 0},
        {"ttl 256", [](int v) { return int(clamp_udp_ttl(v)); }, 256, 255},
        {"ttl -1", [](int v) { return int(clamp_udp_ttl(v)); }, -1, 0},
    };
    for (const row& r : rows) EXPECT_EQ(r.rule(r.typed), r.stored) << r.what;
}

TEST(dds_config_rules, priority_choice_and_what_it_stores) {
    struct row {
        int priority;
        link_choice choice;
        int stored_with_link;
        int stored_without_link;
    };
    const row rows[] = {
        {0, link_choice::usb_first, 3, 3},      {1, link_choice::ethernet_first, 2, 2},
        {2, link_choice::ethernet_first, 2, 2}, {3, link_choice::usb_first, 3, 3},
        {18, link_choice::dynamic, 18, 19},     {19, link_choice::dynamic, 18, 19},
    };
    for (const row& r : rows) {
        EXPECT_EQ(link_choice_of(r.priority), r.choice) << r.priority;
        EXPECT_EQ(link_priority_of(link_choice_of(r.priority), 1000), r.stored_with_link) << r.priority;
        EXPECT_EQ(link_priority_of(link_choice_of(r.priority), 0), r.stored_without_link) << r.priority;
    }
}

TEST(dds_config_rules, typed_addresses_replace_the_stored_one_only_when_they_parse) {
    const address stored{192, 168, 1, 5};
    struct row {
        const char* text;
        address result;
    };
    const row rows[] = {
        {"10.0.0.7", {10, 0, 0, 7}}, {"0.0.0.0", stored},  {"256.1.1.1", stored}, {"1.2.3", stored},
        {"1.2.3.4.5", stored},       {" 1.2.3.4", stored}, {"1..2.3", stored},    {"", stored},
    };
    for (const row& r : rows) EXPECT_EQ(edited_address(r.text, stored), r.result) << r.text;
}

// One Ethernet camera; `link_speed` 0 when its link is down.
class dds_config_device : public ::testing::Test {
protected:
    void use(const std::string& extra) {
        test::use_camera(R"({"name": "Mernak Korvane Ulvor-F5", "product_line": "Ulvor", "connection": "Ethernet",
                             "ip_address": "169.254.20.30", "subnet_mask": "255.255.0.0", "sensors": ["depth"])" +
                         extra + "}");
        dev = ctx.query_devices()[0];
        serial = dev.get_info(KV2_CAMERA_INFO_SERIAL_NUMBER);
        model = std::make_unique<dds_config_model>(dev);
    }
    void SetUp() override { kv2_test_clear_injected_errors(); }
    void TearDown() override {
        model.reset();
        kv2_test_clear_injected_errors();
        test::restore_default_world();
    }
    eth_values stored() const {
        dds_config_model fresh(dev);
        return fresh.current;
    }
    // The camera again once it is back from a reset (under its serial).
    device back_from_reset() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            const device_list list = ctx.query_devices();
            for (uint32_t i = 0; i < list.size(); ++i) {
                try {
                    const device d = list[i];
                    if (d.get_info(KV2_CAMERA_INFO_SERIAL_NUMBER) != serial) continue;
                    eth_config_device(d).get_dds_domain();
                    return d;
                } catch (const kv2::error&) {
                    // the camera left while it was asked
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }

    context ctx;
    device dev;
    std::string serial;
    std::unique_ptr<dds_config_model> model;
    std::string error;
};

TEST_F(dds_config_device, reads_the_factory_values_and_a_usb_camera_offers_nothing) {
    use("");
    ASSERT_TRUE(model->supported);
    EXPECT_EQ(model->current.ip_address, (address{169, 254, 20, 30}));
    EXPECT_EQ(model->current.netmask, (address{255, 255, 0, 0}));
    EXPECT_EQ(model->current.gateway, (address{169, 254, 0, 1}));
    EXPECT_EQ(model->link_speed, 1000);
    EXPECT_EQ(model->edited, model->current);
    EXPECT_EQ(model->popup_id(), "DDS Configuration##" + std::string(dev.get_info(KV2_CAMERA_INFO_SERIAL_NUMBER)));

    test::use_camera(test::depth_camera);
    // The device model's update check reads a local file that is not there.
    config_file::instance().set("update.sw_update_url", "file:///nonexistent/versions.json");
    context usb_ctx;
    dds_config_model usb(usb_ctx.query_devices()[0]);
    EXPECT_FALSE(usb.supported);
    viewer_model viewer(usb_ctx, false);
    device_model panel(usb_ctx.query_devices()[0], error, viewer, true);
    for (const auto& e : panel.device_menu_entries(viewer, error)) EXPECT_NE(e.label, "DDS Configuration");
}

TEST_F(dds_config_device, apply_writes_every_value_and_resets_unless_told_not_to) {
    use("");
    model->no_reset = true;
    eth_values want = model->current;
    want.dds_domain = 42;
    want.link_priority = 3;
    want.link_timeout = 5000;
    want.dhcp_enabled = true;
    want.dhcp_timeout = 12;
    want.ip_address = {169, 254, 7, 8};
    want.netmask = {255, 255, 255, 0};
    want.gateway = {169, 254, 7, 1};
    want.mtu = 1500;
    want.transmission_delay = 33;
    want.udp_ttl = 9;
    model->edited = want;
    const int resets = kv2_test_call_count("kv2_hardware_reset");
    model->apply(error, false);
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_EQ(stored(), want);
    EXPECT_EQ(kv2_test_call_count("kv2_hardware_reset"), resets);

    model->no_reset = false;
    model->apply(error, true);
    EXPECT_TRUE(error.empty()) << error;
    dev = back_from_reset();
    ASSERT_TRUE(dev);
    const eth_values factory = stored();
    EXPECT_EQ(factory.dds_domain, 0);
    EXPECT_EQ(factory.ip_address, (address{169, 254, 20, 30}));
    EXPECT_EQ(kv2_test_call_count("kv2_hardware_reset"), resets + 1);
}

TEST_F(dds_config_device, a_rejected_netmask_keeps_the_earlier_writes_and_skips_the_rest_and_the_reset) {
    use("");
    eth_values want = model->current;
    want.dds_domain = 7;
    want.link_priority = 2;
    want.link_timeout = 9000;
    want.ip_address = {169, 254, 1, 2};
    want.netmask = {255, 0, 255, 0};  // parses, but no camera takes it
    want.mtu = 1200;
    model->edited = want;
    const int resets = kv2_test_call_count("kv2_hardware_reset");
    model->apply(error, false);
    EXPECT_EQ(error.rfind("Failed to set Ethernet configuration: ", 0), 0u) << error;
    EXPECT_NE(error.find("not contiguous"), std::string::npos) << error;
    const eth_values now = stored();
    EXPECT_EQ(now.dds_domain, 7);
    EXPECT_EQ(now.link_timeout, 9000);
    EXPECT_EQ(now.ip_address, (address{169, 254, 1, 2}));
    EXPECT_EQ(now.netmask, (address{255, 255, 0, 0}));
    EXPECT_NE(now.mtu, 1200);
    EXPECT_EQ(kv2_test_call_count("kv2_set_eth_mtu"), 0);
    EXPECT_EQ(kv2_test_call_count("kv2_hardware_reset"), resets);
}

TEST_F(dds_config_device, the_camera_comes_back_from_its_reset_with_the_configured_address) {
    use("");
    model->edited.ip_address = {169, 254, 99, 1};
    model->apply(error, false);
    ASSERT_TRUE(error.empty()) << error;
    // The reset unplugs the camera; it returns under its serial number.
    dev = back_from_reset();
    ASSERT_TRUE(dev);
    const auto ip = eth_config_device(dev).get_ip_address();
    EXPECT_EQ(ip[0], (address{169, 254, 99, 1}));
    EXPECT_EQ(ip[1], (address{169, 254, 99, 1}));
}

TEST_F(dds_config_device, a_camera_without_a_link_reports_speed_zero) {
    use(R"(, "link_speed_mbps": 0)");
    EXPECT_EQ(model->link_speed, 0);
    EXPECT_EQ(link_priority_of(link_choice::dynamic, model->link_speed), 19);
}

}  // namespace
}  // namespace kv2
