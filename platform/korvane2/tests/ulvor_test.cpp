// The transport settings of the Ethernet cameras.
#include <korvane2/kv2_ulvor.h>

#include "sim_support.h"

namespace {

const char* const kTwoEthernetAndOneUsb = R"({"devices": [
    {"serial": "E1", "connection": "Ethernet"},
    {"serial": "U1"},
    {"serial": "E2", "connection": "Ethernet"}]})";

class Ulvor : public ::testing::Test {
protected:
    void SetUp() override { KV2_OK_VOID(kv2_test_reset_simulation(kTwoEthernetAndOneUsb, &e)); }
    void TearDown() override {
        // The settings are process-wide: leave the defaults for other tests.
        KV2_OK_VOID(kv2_ulvor_set_port_range(40000, 49999, &e));
        KV2_OK_VOID(kv2_ulvor_set_heartbeat_time(0.5, &e));
        KV2_OK_VOID(kv2_ulvor_set_buffer_count(8, &e));
        KV2_OK_VOID(kv2_test_reset_simulation(nullptr, &e));
    }
    std::vector<uint16_t> ports(unsigned type) {
        std::shared_ptr<kv2_ulvor_port_list> list(KV2_OK(kv2_ulvor_query_ports_by_type(type, &e)),
                                                  kv2_ulvor_delete_port_list);
        std::vector<uint16_t> out;
        for (int i = 0; i < KV2_OK(kv2_ulvor_get_port_count(list.get(), &e)); ++i)
            out.push_back(KV2_OK(kv2_ulvor_get_port(list.get(), i, &e)));
        EXPECT_EQ(KV2_FAILS_WITH(kv2_ulvor_get_port(list.get(), static_cast<int>(out.size()), &e)),
                  KV2_EXCEPTION_TYPE_INVALID_VALUE);
        return out;
    }
};

TEST_F(Ulvor, StreamPortsComeFromTheRangeOnePerEthernetCamera) {
    EXPECT_EQ(ports(KV2_ULVOR_PORT_TYPE_STREAM), (std::vector<uint16_t>{40000, 40001}));
    KV2_OK_VOID(kv2_ulvor_set_port_range(50000, 65000, &e));
    uint16_t low = 0, high = 0;
    KV2_OK_VOID(kv2_ulvor_get_port_range(&low, &high, &e));
    EXPECT_EQ(low, 50000);
    EXPECT_EQ(high, 65000);
    EXPECT_EQ(ports(KV2_ULVOR_PORT_TYPE_STREAM), (std::vector<uint16_t>{50000, 50001}));
    EXPECT_EQ(ports(KV2_ULVOR_PORT_TYPE_CONTROL), (std::vector<uint16_t>{3956, 3956}));
    EXPECT_EQ(kv2_test_live_handles(KV2_TEST_HANDLE_PORT_LIST), 0);
}

TEST_F(Ulvor, RefusesSettingsOutOfRangeAndKeepsThePrevious) {
    EXPECT_EQ(KV2_FAILS_WITH(kv2_ulvor_set_port_range(6000, 5999, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
    EXPECT_EQ(KV2_FAILS_WITH(kv2_ulvor_set_port_range(0, 10, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
    // Two Ethernet cameras need two stream ports.
    EXPECT_EQ(KV2_FAILS_WITH(kv2_ulvor_set_port_range(6000, 6000, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
    KV2_OK_VOID(kv2_ulvor_set_port_range(6000, 6001, &e));
    EXPECT_EQ(KV2_FAILS_WITH(kv2_ulvor_query_ports_by_type(2, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
    for (double bad : {0.4, 60.5, -1.0})
        EXPECT_EQ(KV2_FAILS_WITH(kv2_ulvor_set_heartbeat_time(bad, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE) << bad;
    EXPECT_EQ(KV2_OK(kv2_ulvor_get_heartbeat_time(&e)), 0.5);
    for (unsigned bad : {0u, 65u})
        EXPECT_EQ(KV2_FAILS_WITH(kv2_ulvor_set_buffer_count(bad, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE) << bad;
    EXPECT_EQ(KV2_OK(kv2_ulvor_get_buffer_count(&e)), 8u);
    KV2_OK_VOID(kv2_ulvor_set_buffer_count(64, &e));
    EXPECT_EQ(KV2_OK(kv2_ulvor_get_buffer_count(&e)), 64u);
}

TEST_F(Ulvor, DiagnosticsOnlyForConnectedEthernetCameras) {
    EXPECT_EQ(KV2_OK(kv2_ulvor_toggle_device_diagnostics("E2", 1, &e)), 0);
    EXPECT_EQ(KV2_OK(kv2_ulvor_toggle_device_diagnostics("E2", 0, &e)), 0);
    EXPECT_EQ(KV2_OK(kv2_ulvor_toggle_device_diagnostics("U1", 1, &e)), -1);  // a USB camera
    EXPECT_EQ(KV2_OK(kv2_ulvor_toggle_device_diagnostics("nobody", 1, &e)), -1);
    KV2_OK_VOID(kv2_test_unplug_device("E2", &e));
    EXPECT_EQ(KV2_OK(kv2_ulvor_toggle_device_diagnostics("E2", 1, &e)), -1);
    EXPECT_EQ(KV2_FAILS_WITH(kv2_ulvor_toggle_device_diagnostics(nullptr, 1, &e)), KV2_EXCEPTION_TYPE_INVALID_VALUE);
}

}  // namespace
