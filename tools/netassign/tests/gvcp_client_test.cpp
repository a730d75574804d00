// The GVCP client against simulated cameras. Every client call runs on a
// thread inside the host namespace: the client lists adapters from the
// calling thread's namespace before each discovery.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "camera_network.h"
#include "gvcp_client.h"
#include <test_support/requires.h>

namespace {

using namespace std::chrono_literals;
using netassign_test::CameraNetwork;
using netassign_test::Ip;
using tsx::gvcp::Command;

constexpr std::uint32_t kMask16 = Ip(255, 255, 0, 0);
constexpr std::uint64_t kMac1 = 0x000F31000001, kMac2 = 0x000F31000002;

std::vector<std::uint16_t> RequestIds(const gigecam::Camera& cam, Command command) {
  std::vector<std::uint16_t> ids;
  for (const auto& c : cam.history())
    if (c.command == static_cast<std::uint16_t>(command)) ids.push_back(c.reqId);
  return ids;
}

std::size_t HeartbeatsSeen(const gigecam::Camera& cam) {
  std::size_t n = 0;
  for (const auto& c : cam.history())
    if (c.command == static_cast<std::uint16_t>(Command::WriteReg) && c.bytes.size() == 16 && c.bytes[10] == 0x09 &&
        c.bytes[11] == 0x38)
      ++n;
  return n;
}

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = netns::UnavailableReason(); !why.empty()) TEST_SKIP_MISSING(why);
    net = std::make_unique<CameraNetwork>();
  }
  // Runs `body` with a started client inside the host namespace.
  void WithClient(const std::function<void(netassign::GvcpClient&)>& body) {
    net->host().Run([&] {
      netassign::GvcpClient client;
      client.Start(1000);
      body(client);
      client.Stop();
    });
  }
  std::unique_ptr<CameraNetwork> net;
};

TEST_F(ClientTest, DiscoveryKeepsOneRecordPerCameraInAnswerOrder) {
  auto& first = net->AddCamera(Ip(169, 254, 1, 5), kMask16, kMac1, 0, [](gigecam::CameraConfig& c) {
    c.faults.duplicates = 1;  // each acknowledge twice
  });
  net->AddCamera(Ip(192, 168, 5, 10), Ip(255, 255, 255, 0), kMac2, 200);
  WithClient([&](netassign::GvcpClient& client) {
    ASSERT_TRUE(client.Discover(0x11));
    auto devices = client.GetDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->GetMacAddress(), kMac1);
    EXPECT_EQ(devices[1]->GetMacAddress(), kMac2);
    EXPECT_EQ(devices[0]->GetModelName(), "Ulvor G1 Sim");
    EXPECT_EQ(devices[0]->GetSerialNumber(), "SIM0001");
    EXPECT_EQ(devices[0]->GetHostAddress(), netassign_test::kHostAddress);
    std::array<std::uint8_t, 256> ack{};
    devices[0]->GetDiscoveryAck(ack);
    EXPECT_EQ(ack[2], 0x00);
    EXPECT_EQ(ack[3], 0x03);  // DISCOVERY_ACK

    // Heard on 169.254.0.1/16: the link-local camera lies in the host's
    // subnet; the one on 192.168.5.0/24 answered by broadcast and does not.
    EXPECT_TRUE(devices[0]->IsReachable(true));
    EXPECT_TRUE(devices[0]->IsReachable(false));
    EXPECT_FALSE(devices[1]->IsReachable(true));
    EXPECT_FALSE(devices[1]->IsReachable(false));
    EXPECT_EQ(client.FindHostInterface(devices[0], true), netassign_test::kHostAddress);
    EXPECT_EQ(client.FindDeviceByIp(Ip(192, 168, 5, 10)), devices[1]);
    EXPECT_EQ(client.FindDeviceByMac(0x1234), nullptr);

    ASSERT_TRUE(client.Discover(0x11));
    EXPECT_EQ(client.GetDevices().size(), 2u);
  });
  // Request ids start at 1 and count up.
  const auto ids = RequestIds(first, Command::Discovery);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], 2);
}

TEST_F(ClientTest, ForceIpMovesTheRecordOrLeavesItOnRefusalOrSilence) {
  net->AddCamera(Ip(192, 168, 5, 10), Ip(255, 255, 255, 0), kMac1);
  auto& refusing = net->AddCamera(Ip(169, 254, 1, 9), kMask16, kMac2, 200, [](gigecam::CameraConfig& c) {
    c.faults.overrideStatus = true;
    c.faults.status = 0x8006;
    c.faults.only = {Command::ForceIp};
  });
  WithClient([&](netassign::GvcpClient& client) {
    ASSERT_TRUE(client.Discover(0x11));
    auto* moving = client.FindDeviceByMac(kMac1);
    auto* refused = client.FindDeviceByMac(kMac2);
    ASSERT_NE(moving, nullptr);
    ASSERT_NE(refused, nullptr);
    EXPECT_FALSE(moving->IsReachable(true));

    EXPECT_TRUE(client.ForceIp(moving, Ip(169, 254, 6, 6), kMask16, 0, 0x01));
    EXPECT_EQ(moving->GetIpAddress(), Ip(169, 254, 6, 6));
    EXPECT_EQ(moving->GetSubnetMask(), kMask16);
    // The host interfaces heard from the old address now belong to the new one.
    EXPECT_TRUE(moving->IsReachable(true));

    EXPECT_FALSE(client.ForceIp(refused, Ip(169, 254, 6, 7), kMask16, 0, 0x01));
    EXPECT_EQ(refused->GetIpAddress(), Ip(169, 254, 1, 9));
    EXPECT_EQ(client.LastErrorText(), "Forcing IP address to device failed. Status = GEV_STATUS_ACCESS_DENIED");

    gigecam::Faults silent;
    silent.silent = true;
    refusing.setFaults(silent);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.ForceIp(refused, Ip(169, 254, 6, 7), kMask16, 0, 0x01, 10.0));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 3s);  // one second, whatever the caller handed over
  });
}

// A camera that answers after the client has given up: its late
// acknowledge arrives during the next command and must not answer it.
TEST_F(ClientTest, ALateAcknowledgeAnswersNoLaterCommand) {
  auto& cam = net->AddCamera(Ip(169, 254, 1, 5), kMask16, kMac1);
  WithClient([&](netassign::GvcpClient& client) {
    ASSERT_TRUE(client.Discover(0x11));
    auto* d = client.FindDeviceByMac(kMac1);
    ASSERT_NE(d, nullptr);

    gigecam::Faults slow;
    slow.delay = 1000ms;
    slow.only = {Command::ReadReg};
    cam.setFaults(slow);
    std::uint32_t value = 0;
    EXPECT_FALSE(client.ReadRegister(d, 0x0034, value, nullptr, 0.3, 0x01, false));  // subnet mask
    // The mask's acknowledge arrives first; only the address's answers.
    ASSERT_TRUE(client.ReadRegister(d, 0x0024, value, nullptr, 3.0, 0x01, false));  // current address
    EXPECT_EQ(value, Ip(169, 254, 1, 5));

    slow.delay = 1800ms;  // beyond the force-IP wait
    slow.only = {Command::ForceIp};
    cam.setFaults(slow);
    EXPECT_FALSE(client.ForceIp(d, Ip(169, 254, 6, 6), kMask16, 0, 0x01));
    // The first acknowledge comes 0.8 s into this wait, its own after it.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.ForceIp(d, Ip(169, 254, 6, 7), kMask16, 0, 0x01));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
    EXPECT_EQ(d->GetIpAddress(), Ip(169, 254, 1, 5));
    EXPECT_EQ(cam.currentIp(), Ip(169, 254, 6, 7));
  });
}

TEST_F(ClientTest, WritesNeedControlAndANewDiscoveryForgetsIt) {
  auto& cam = net->AddCamera(Ip(169, 254, 1, 5), kMask16, kMac1);
  WithClient([&](netassign::GvcpClient& client) {
    ASSERT_TRUE(client.Discover(0x11));
    auto* d = client.FindDeviceByMac(kMac1);
    ASSERT_NE(d, nullptr);
    cam.clearHistory();
    EXPECT_FALSE(d->WriteRegister(0x064C, Ip(169, 254, 3, 3)));
    EXPECT_FALSE(client.WriteRegister(d, 0x064C, 1, nullptr, 5.0, 0x01));
    EXPECT_EQ(cam.count(Command::WriteReg), 0u);

    ASSERT_TRUE(d->Connect());
    EXPECT_TRUE(d->IsConnected());
    ASSERT_TRUE(cam.controller().has_value());
    std::int32_t status = -1;
    EXPECT_TRUE(d->WriteRegister(0x064C, Ip(169, 254, 3, 3), &status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cam.readRegister(0x064C), Ip(169, 254, 3, 3));
    std::uint32_t value = 0;
    EXPECT_TRUE(d->ReadRegister(0x064C, value));
    EXPECT_EQ(value, Ip(169, 254, 3, 3));

    // An address the camera does not have: an error acknowledge.
    value = 77;
    EXPECT_FALSE(d->ReadRegister(0x00FFFFF0, value, &status));
    EXPECT_NE(status, 0);
    EXPECT_EQ(value, 77u);
    EXPECT_TRUE(d->ReadRegister(0x00FFFFF0, value, &status, 5.0, 0x01, true));  // accepted as an answer

    ASSERT_TRUE(client.Discover(0x11));
    auto* again = client.FindDeviceByMac(kMac1);
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->IsConnected());
    EXPECT_FALSE(again->WriteRegister(0x064C, 0));
    ASSERT_TRUE(again->Connect());
    again->Disconnect();
    EXPECT_FALSE(again->IsConnected());
    EXPECT_FALSE(cam.controller().has_value());
  });
}

TEST_F(ClientTest, HeartbeatsKeepControlAndStopAfterThreeUnanswered) {
  auto& cam = net->AddCamera(Ip(169, 254, 1, 5), kMask16, kMac1);
  WithClient([&](netassign::GvcpClient& client) {
    ASSERT_TRUE(client.Discover(0x11));
    auto* d = client.FindDeviceByMac(kMac1);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->Connect());
    cam.clearHistory();
    std::this_thread::sleep_for(3500ms);
    const std::size_t answered = HeartbeatsSeen(cam);
    EXPECT_GE(answered, 2u);
    EXPECT_LE(answered, 5u);
    EXPECT_EQ(cam.readRegister(0x0938), 4000u);  // four periods
    EXPECT_TRUE(cam.controller().has_value());

    // The camera stops answering: three more heartbeats, then none.
    gigecam::Faults deaf;
    deaf.ackLoss = 1.0;
    cam.setFaults(deaf);
    cam.clearHistory();
    std::this_thread::sleep_for(5500ms);
    EXPECT_EQ(HeartbeatsSeen(cam), 3u);
    EXPECT_TRUE(d->IsConnected());
  });
}

}  // namespace
