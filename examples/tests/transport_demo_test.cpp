#include <gtest/gtest.h>

#include "program_runner.h"
#include "sim_cameras.h"

namespace examples::test {
namespace {

const char* const kDiagnosed = "0A1B2C3D4E5F";  // the serial the program switches

struct transport_case {
    const char* name;
    std::string world;
    const char* ports;        // the port lines between heading and empty line
    bool toggled;             // ON and OFF lines expected
};

class TransportDemo : public ::testing::TestWithParam<transport_case> {};

TEST_P(TransportDemo, PrintsChangesAndRestoresTheSettings) {
    const auto& c = GetParam();
    program_runner p(TRANSPORT_DEMO, {{"KORVANE_SIM", c.world}, {"KORVANE_LOG", "debug"}});
    ASSERT_NE(p.wait_for("Enter a key to terminate\r\n"), std::string::npos) << p.output() << p.errors();
    p.send("\n");  // the terminal hands the key over with the line
    ASSERT_EQ(p.wait_exit(), 0) << p.errors();

    const std::string diag = std::string("Device (SN: ") + kDiagnosed + ")";
    const std::string expected =
        std::string("Ports:\r\nPort Range is: 50000 to 65000\r\nPorts used by Tessaron:\r\n") + c.ports +
        "\r\n"
        "Heartbeat time:\r\n"
        "Default heartbeat time is: 0.5 s, which causes camera Heartbeat Timeout every 2 s, (Heartbeat time *4).\r\n"
        "Setting Heartbeat Time to 1 s.\r\nSetting Heartbeat Time to default again.\r\n\r\n"
        "Buffer count:\r\nCurrent buffer count is: 8.\r\nSetting buffer count to: 20.\r\n"
        "Returning buffer count to: 8.\r\n\r\n"
        "Device Diagnostics:\r\n"
        "Device diagnostics are used for troubleshooting and can be viewed via wireshark.\r\n" +
        (c.toggled ? diag + " diagnostics are turned ON.\r\n" + diag + " diagnostics are turned OFF.\r\n" : "") +
        "\r\n"
        "Device Information: \r\n"
        "Device version of camera connected: 1.0\r\n"
        "Firmware version of camera connected: 5.16.0.1\r\n"
        "IP address of camera connected:  169.254.3.7\r\n"
        "Subnet mask of camera connected:  255.255.0.0\r\n\r\n"
        "\r\nEnter a key to terminate\r\n"
        "\r\n";  // the terminal's echo of the key
    EXPECT_EQ(p.output(), expected);

    // The simulated SDK saw each change and its undoing, in this order.
    const std::string& log = p.errors();
    const size_t hb1 = log.find("heartbeat time set to 1.0");
    const size_t hb0 = log.find("heartbeat time set to 0.5");
    const size_t bc20 = log.find("buffer count set to 20");
    const size_t bc8 = log.find("buffer count set to 8");
    ASSERT_NE(hb1, std::string::npos) << log;
    ASSERT_NE(hb0, std::string::npos) << log;
    ASSERT_NE(bc20, std::string::npos) << log;
    ASSERT_NE(bc8, std::string::npos) << log;
    EXPECT_LT(hb1, hb0);
    EXPECT_LT(bc20, bc8);
    const size_t on = log.find(std::string("diagnostics of ") + kDiagnosed + " on");
    const size_t off = log.find(std::string("diagnostics of ") + kDiagnosed + " off");
    if (c.toggled) {
        ASSERT_NE(on, std::string::npos) << log;
        ASSERT_NE(off, std::string::npos) << log;
        EXPECT_LT(on, off);
    } else {
        EXPECT_EQ(on, std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, TransportDemo,
    ::testing::Values(
        transport_case{"Diagnosed", world_of(ethernet_camera("OLVARA Ulvor-D5", kDiagnosed)), "50000\r\n", true},
        // A camera of another serial is listed but its diagnostics stay untouched.
        transport_case{"OtherSerial", world_of(ethernet_camera("OLVARA Ulvor-D5", "111122223333")), "50000\r\n", false},
        // Two cameras use two stream ports from the bottom of the range.
        transport_case{"TwoCameras",
                       world_of(ethernet_camera("OLVARA Ulvor-D5", kDiagnosed) + "," +
                                ethernet_camera("OLVARA Ulvor-F5", "111122223333", "169.254.3.8")),
                       "50000\r\n50001\r\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TransportDemoNoCamera, ReportsTheFailedDeviceAfterTheSettings) {
    program_runner p(TRANSPORT_DEMO, {{"KORVANE_SIM", world_of("")}});
    ASSERT_EQ(p.wait_exit(), 1) << p.output() << p.errors();
    // No camera: an empty port list, then the settings, then the failure.
    EXPECT_NE(p.output().find("Ports used by Tessaron:\r\n\r\nHeartbeat time:\r\n"), std::string::npos) << p.output();
    EXPECT_NE(p.output().find("Returning buffer count to: 8.\r\n"), std::string::npos) << p.output();
    EXPECT_EQ(p.output().find("Device Diagnostics:"), std::string::npos) << p.output();
    EXPECT_NE(p.errors().find("Korvane error calling kv2_create_device("), std::string::npos) << p.errors();
}

}  // namespace
}  // namespace examples::test
