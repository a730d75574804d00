// Connecting a device object: what the camera sees of it, what the device
// learns, the statistics node map, reconnecting, and the ways a connection
// fails.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "api/DeviceFixture.h"

namespace tsx {
namespace {

using namespace test;
using gvcp::Command;
namespace reg = gvcp::reg;

TEST(DeviceConnect, TakesControlWritesTheHeartbeatReadsTheCameraAndBuildsItsNodeMaps) {
  TSX_REQUIRE_NETNS();
  DeviceRig rig([](gigecam::CameraConfig& c) { c.streamChannels = 2; });
  ASSERT_TRUE(rig.found());
  rig.In([&] {
    ASSERT_TRUE(rig.device().Connect());
    EXPECT_TRUE(rig.device().IsConnected());
    ASSERT_TRUE(rig.camera().controller());
    EXPECT_EQ(rig.camera().controller()->port, rig.api().GetControlSockets()->GetDefaultPort());
    // Four heartbeat periods of the API's default 1 s, and the extended status codes.
    EXPECT_EQ(rig.camera().readRegister(reg::kHeartbeatTimeout), 4000u);
    EXPECT_EQ(rig.camera().readRegister(reg::kGvcpConfiguration), gvcp::bits::kConfigExtendedStatusCodes);
    EXPECT_GE(rig.Commands(Command::ReadReg, reg::kGvcpCapability).size(), 3u);
    EXPECT_EQ(rig.Commands(Command::ReadReg, reg::kStreamChannelCount).size(), 1u);
    EXPECT_EQ(rig.device().GetStreamChannelCount(), 2u);
    EXPECT_TRUE(rig.device().IsWriteMemSupported());
    EXPECT_TRUE(rig.device().IsPacketResendSupported());
    EXPECT_TRUE(rig.device().IsMessageChannelSupported());
    // Stream and message channels point at this host.
    const uint32_t host = CameraNetwork::HostAddress(0);
    EXPECT_EQ(rig.camera().readRegister(reg::StreamChannelRegister(1, reg::kStreamChannelDestination)), host);
    EXPECT_EQ(rig.camera().readRegister(reg::kMessageChannelDestination), host);
    EXPECT_EQ(rig.camera().readRegister(reg::kMessageChannelPort), rig.api().GetMessagePort());

    // The description comes from the first URL, in memory, schema 1.1.
    EXPECT_TRUE(rig.device().IsDescriptionLoaded());
    EXPECT_EQ(rig.device().GetDescriptionUrl(), rig.camera().firstUrl());
    EXPECT_EQ(rig.device().GetSchemaVersion(), 11);
    int64_t width = 0;
    EXPECT_TRUE(rig.device().GetIntegerNodeValue("Width", width));
    EXPECT_EQ(width, 640);

    // The statistics node map: one channel entry per stream channel and the
    // camera's packet resend capability.
    std::vector<std::string> channels;
    ASSERT_TRUE(rig.device().GetStatisticsNode("ChannelSelector").GetEnumNodeValuesList(channels));
    EXPECT_EQ(channels, (std::vector<std::string>{"Channel0", "Channel1"}));
    int64_t resend = 0;
    EXPECT_TRUE(rig.device().GetStatisticsNode("PacketResendReg").GetIntegerNodeValue(resend));
    EXPECT_EQ(resend, 1);
    EXPECT_EQ(rig.LogCount("TessaronAPI: Connected to device."), 1u);
    // The simulated camera is one of the depth series: its six nodes are
    // followed, and its selectors are as they were after the settings of
    // Source1/Region0 were read.
    EXPECT_EQ(rig.device().GetNodeCallbackCount(), 6u);
    EXPECT_EQ(rig.camera().readRegister(0xA028), 0u);
    EXPECT_EQ(rig.camera().readRegister(0xA02C), 0u);
    EXPECT_GE(rig.Commands(Command::WriteMem, 0xA028).size(), 2u);
  });
}

TEST(DeviceConnect, OtherCamerasGetNoNodeCallbacks) {
  TSX_REQUIRE_NETNS();
  DeviceRig rig([](gigecam::CameraConfig& c) { c.identity.manufacturerInfo = "Other"; });
  ASSERT_TRUE(rig.found());
  rig.In([&] {
    ASSERT_TRUE(rig.device().Connect());
    EXPECT_EQ(rig.device().GetNodeCallbackCount(), 0u);
    EXPECT_TRUE(rig.Commands(Command::WriteMem, 0xA028).empty());
  });
}

TEST(DeviceConnect, AReconnectReloadsNothingAndRegistersNoCallbackTwice) {
  TSX_REQUIRE_NETNS();
  DeviceRig rig;
  ASSERT_TRUE(rig.found());
  rig.In([&] {
    ASSERT_TRUE(rig.device().Connect());
    const auto nodeMap = rig.device().GetNodeMap();
    const uint32_t descriptionStart = 0x00100000;
    const auto descriptionReads = [&] {
      std::size_t n = 0;
      for (const auto& r : rig.Commands(Command::ReadMem)) n += gvcp::LoadBe32(&r.bytes[8]) >= descriptionStart;
      return n;
    };
    EXPECT_GT(descriptionReads(), 0u);
    EXPECT_TRUE(rig.device().Disconnect());
    EXPECT_FALSE(rig.device().IsConnected());
    EXPECT_FALSE(rig.camera().controller());

    rig.camera().clearHistory();
    ASSERT_TRUE(rig.device().Connect());
    EXPECT_EQ(descriptionReads(), 0u);
    EXPECT_EQ(rig.device().GetNodeMap(), nodeMap);
    EXPECT_EQ(rig.device().GetNodeCallbackCount(), 6u);
    // Cached values were dropped: the node reads the camera again.
    rig.camera().pokeRegister(0xA000, 320);
    int64_t width = 0;
    EXPECT_TRUE(rig.device().GetIntegerNodeValue("Width", width));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(rig.LogCount("TessaronAPI: Disconnected from device."), 1u);
  });
}

struct FailureCase {
  const char* name;
  std::function<void(gigecam::CameraConfig&)> configure;
  std::function<void(DeviceRig&)> prepare;
  uint16_t lastError;          // 0: untouched
  bool connectedLogged;        // "Connected to device." was logged
  bool statisticsBuilt;
  bool sendsNothing = false;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class DeviceConnectFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DeviceConnectFailure, LeavesNoControlBehind) {
  TSX_REQUIRE_NETNS();
  const FailureCase& c = GetParam();
  DeviceRig rig(c.configure);
  ASSERT_TRUE(rig.found());
  rig.In([&] {
    if (c.prepare) c.prepare(rig);
    rig.api().GetLastError(true);
    EXPECT_FALSE(rig.device().Connect());
    EXPECT_EQ(rig.api().GetLastError(false), c.lastError);
    EXPECT_FALSE(rig.device().IsConnected());
    EXPECT_FALSE(rig.camera().controller());
    EXPECT_FALSE(rig.device().IsDescriptionLoaded());
    EXPECT_EQ(rig.LogCount("TessaronAPI: Connected to device."), c.connectedLogged ? 1u : 0u);
    EXPECT_EQ(!rig.device().GetRootStatisticsNode().IsNull(), c.statisticsBuilt);
    if (c.sendsNothing) {
      EXPECT_TRUE(rig.camera().history().empty());
    }
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceConnectFailure,
    ::testing::Values(
        FailureCase{"PresetError", {},
                    [](DeviceRig& rig) {
                      rig.device().SetPresetError(5);
                      rig.camera().clearHistory();
                    },
                    5, false, false, true},
        FailureCase{"HeartbeatRegisterRefused",
                    [](gigecam::CameraConfig& c) {
                      c.faults.registerStatus = {{reg::kHeartbeatTimeout, gvcp::status::kWriteProtect}};
                    },
                    {}, 0, true, true},
        FailureCase{"ControlRefused", {},
                    [](DeviceRig& rig) {
                      gigecam::Faults f;
                      f.registerStatus = {{reg::kControlChannelPrivilege, gvcp::status::kAccessDenied}};
                      rig.camera().setFaults(f);
                    },
                    kErrorTakeControl, false, true},
        FailureCase{"CameraGone", {},
                    [](DeviceRig& rig) {
                      gigecam::Faults f;
                      f.silent = true;
                      rig.camera().setFaults(f);
                    },
                    kErrorDeviceNotFound, false, false},
        FailureCase{"NoLocalAddressOnTheCameraSubnet",
                    [](gigecam::CameraConfig& c) {
                      // The camera takes the host for a neighbour; the host does not take the camera for one.
                      c.identity.ip = Ip(169, 254, 2, 10);
                      c.identity.subnetMask = 0xFFFF0000;
                    },
                    [](DeviceRig& rig) {
                      // Reachable on the link, but on no subnet of this host.
                      ASSERT_EQ(std::system(("ip route add 169.254.2.0/24 dev " + rig.net().hostLink(0)).c_str()), 0);
                    },
                    kErrorNoHostAddress, false, false}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Another controller: a socket of its own writes the privilege register;
// the status of the camera's acknowledge is returned.
uint16_t TakeControlElsewhere(uint32_t camera, uint32_t privilege) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0xFFFF;
  uint8_t command[sizeof(gvcp::CommandHeader) + sizeof(gvcp::RegisterWrite)];
  gvcp::StoreMessage(command, gvcp::MakeCommandHeader(gvcp::kFlagAckRequired, Command::WriteReg,
                                                      sizeof(gvcp::RegisterWrite), 0x4321));
  gvcp::RegisterWrite w{};
  w.address.set(reg::kControlChannelPrivilege);
  w.value.set(privilege);
  gvcp::StoreMessage(command + sizeof(gvcp::CommandHeader), w);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(gvcp::kGvcpPort);
  to.sin_addr.s_addr = htonl(camera);
  uint16_t status = 0xFFFF;
  if (::sendto(fd, command, sizeof command, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == ssize_t(sizeof command)) {
    pollfd p{fd, POLLIN, 0};
    uint8_t ack[64];
    if (::poll(&p, 1, 2000) == 1 && ::recv(fd, ack, sizeof ack, 0) >= ssize_t(sizeof(gvcp::AckHeader)))
      status = gvcp::LoadMessage<gvcp::AckHeader>(ack).status.get();
  }
  ::close(fd);
  return status;
}

TEST(DeviceConnect, ARefusalBecauseAnotherHostHasControlIsLogged) {
  TSX_REQUIRE_NETNS();
  const std::pair<uint32_t, std::string> cases[] = {
      {gvcp::bits::kCcpExclusiveAccess, "another host has exclusive access to the device."},
      {gvcp::bits::kCcpControlAccess, "another host controls the device."},
  };
  for (const auto& [privilege, why] : cases) {
    SCOPED_TRACE(why);
    DeviceRig rig;
    ASSERT_TRUE(rig.found());
    rig.In([&] {
      ASSERT_EQ(TakeControlElsewhere(CameraNetwork::CameraAddress(0), privilege), gvcp::status::kSuccess);
      EXPECT_FALSE(rig.device().Connect());
      EXPECT_EQ(rig.api().GetLastError(false), kErrorTakeControl);
      EXPECT_EQ(rig.LogCount("TessaronAPI: Failed to take control: " + why), 1u)
          << ::testing::PrintToString(rig.sink().Logs());
    });
  }
}

TEST(DeviceConnect, AnUnreadableChannelCountMeansThreeChannelsAndOneMessage) {
  TSX_REQUIRE_NETNS();
  DeviceRig rig([](gigecam::CameraConfig& c) {
    c.streamChannels = 3;
    c.faults.registerStatus = {{reg::kStreamChannelCount, gvcp::status::kInvalidAddress}};
  });
  ASSERT_TRUE(rig.found());
  rig.In([&] {
    ASSERT_TRUE(rig.device().Connect());
    EXPECT_EQ(rig.device().GetStreamChannelCount(), 3u);
    EXPECT_EQ(rig.LogCount("TessaronAPI: Failed to get the channel number from the Ulvor series camera. GetRegister() "
                           "return status false. Using default channel count value of 3."),
              1u);
    // The default read is not retried once known.
    EXPECT_EQ(rig.Commands(Command::ReadReg, reg::kStreamChannelCount).size(), 1u);
  });
}

TEST(DeviceConnect, ExtendedStatusCodesOnlyWhenTheCameraHasThem) {
  TSX_REQUIRE_NETNS();
  for (const uint32_t capability : {0x1Fu, 0x1Eu}) {
    DeviceRig rig([&](gigecam::CameraConfig& c) { c.gvcpCapability = capability; });
    ASSERT_TRUE(rig.found());
    rig.In([&] {
      ASSERT_TRUE(rig.device().Connect());
      EXPECT_EQ(rig.camera().readRegister(reg::kGvcpConfiguration),
                capability & 1 ? gvcp::bits::kConfigExtendedStatusCodes : 0u)
          << std::hex << capability;
    });
  }
}

TEST(DeviceConnect, FilterDriverVersionsWithExtendedStatusCodes) {
  const std::pair<const char*, bool> cases[] = {
      {"4.2.0.0", false}, {"4.3.1.0", true}, {"5.0.0.0", true}, {"4.10.4.0", true},
      {"10.0.0.0", true}, {"4", false},      {"", false},       {"x.3.0.0", false},
  };
  for (const auto& [version, newEnough] : cases) EXPECT_EQ(CDevice::IsDriverNewEnough(version), newEnough) << version;
}

}  // namespace
}  // namespace tsx
