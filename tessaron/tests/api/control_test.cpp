// Taking and giving up the control channel privilege, and the command
// procedure against cameras that answer at once, late, wrongly or never.
#include <gtest/gtest.h>

#include "api/ApiFixture.h"
#include "tessaron/gvcp/BootstrapRegisters.h"

namespace tsx {
namespace {

using namespace test;
using gvcp::Command;

TEST(Control, TakingControlWritesTheCcpAndASecondHostIsRefused) {
  TSX_REQUIRE_NETNS();
  CameraNetwork net(1);
  auto api = StartApi(net.host());
  auto other = StartApi(net.host());  // a second host on the same link
  RecordingSink sink, otherSink;
  api->RegisterCallback(&sink);
  other->RegisterCallback(&otherSink);
  net.InHost([&] {
    api->FindAllDevices(0.3, kFlagAckRequiredAndBroadcast, 0);
    other->FindAllDevices(0.3, kFlagAckRequiredAndBroadcast, 0);
    CDevice* mine = FindByMac(*api, CameraNetwork::CameraMac(0));
    CDevice* theirs = FindByMac(*other, CameraNetwork::CameraMac(0));
    ASSERT_TRUE(mine && theirs);

    ASSERT_TRUE(api->ConnectDevice(mine));
    EXPECT_TRUE(mine->IsConnected());
    EXPECT_EQ(sink.Connected(), 1);
    EXPECT_EQ(net.camera(0).readRegister(gvcp::reg::kControlChannelPrivilege), gvcp::bits::kCcpExclusiveAccess);
    const auto controller = net.camera(0).controller();
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->address, CameraNetwork::HostAddress(0));
    EXPECT_EQ(controller->port, api->GetControlSockets()->GetDefaultPort());
    EXPECT_EQ(mine->GetHeartbeatBudget(), 3);
    EXPECT_TRUE(static_cast<CSocketImageEngine*>(api->GetImageEngine())->HasChannel(mine->GetIpAddress()));

    // The second host is refused on every attempt and says why.
    EXPECT_FALSE(other->ConnectDevice(theirs));
    EXPECT_FALSE(theirs->IsConnected());
    // Under exclusive access even the stream channel count cannot be read first.
    std::vector<std::string> logs;
    for (const std::string& l : otherSink.Logs())
      if (l.rfind("TessaronAPI: Connecting", 0) == 0) logs.push_back(l);
    ASSERT_EQ(logs.size(), 3u);  // three attempts with the default wait times
    EXPECT_EQ(logs[0], "TessaronAPI: Connecting to device failed. Status = GEV_STATUS_ACCESS_DENIED");
    EXPECT_EQ(otherSink.Logs().front(), "TessaronApiCmd: Reading from register failed. Status = GEV_STATUS_ACCESS_DENIED");
    EXPECT_EQ(net.camera(0).controller(), controller);

    // Giving up control lets the other host in.
    api->DisconnectDevice(mine);
    EXPECT_FALSE(mine->IsConnected());
    EXPECT_EQ(sink.Disconnected(), 1);
    EXPECT_FALSE(net.camera(0).controller());
    EXPECT_FALSE(static_cast<CSocketImageEngine*>(api->GetImageEngine())->HasChannel(mine->GetIpAddress()));
    ASSERT_TRUE(other->ConnectDevice(theirs));
    EXPECT_EQ(net.camera(0).controller()->port, other->GetControlSockets()->GetDefaultPort());

    // Stopping releases control without waiting for the answer.
    other->Stop();
    for (int i = 0; i < 200 && net.camera(0).controller(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(net.camera(0).controller());
  });
  api->UnregisterCallback();
  other->UnregisterCallback();
}

TEST(Control, AThousandImmediateAnswersNeverTimeOut) {
  TSX_REQUIRE_NETNS();
  LoopbackNetwork net(1);
  auto api = StartApi(net.ns());
  net.Run([&] {
    int failures = 0;
    for (int i = 0; i < 1000; ++i) failures += !api->FindGevDevice(LoopbackNetwork::CameraAddress(0), 1.0);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(net.camera(0).counters().answered, 1000u);
    EXPECT_EQ(api->GetAllDevices().size(), 1u);
  });
}

TEST(Control, AnswersThatDoNotFitAreIgnored) {
  TSX_REQUIRE_NETNS();
  LoopbackNetwork net(1);
  auto api = StartApi(net.ns());
  net.Run([&] {
    ASSERT_TRUE(api->SetCommandWaitTime(0.2, 0.2));
    struct Case {
      const char* name;
      gigecam::Faults faults;
      bool found;
      uint64_t dropped;  // acknowledges the library threw away
    };
    auto make = [](auto edit) {
      gigecam::Faults f;
      edit(f);
      return f;
    };
    const Case cases[] = {
        {"plain", {}, true, 0},
        {"slow but in time", make([](gigecam::Faults& f) { f.delay = std::chrono::milliseconds(50); }), true, 0},
        {"too slow", make([](gigecam::Faults& f) { f.delay = std::chrono::milliseconds(400); }), false, 0},
        {"wrong id", make([](gigecam::Faults& f) { f.ackIdOffset = 1; }), false, 0},
        {"wrong code", make([](gigecam::Faults& f) { f.ackCodeOffset = 2; }), false, 0},
        {"short", make([](gigecam::Faults& f) { f.truncateTo = 100; }), false, 1},
        {"oversize", make([](gigecam::Faults& f) { f.padTo = 600; }), false, 1},
        {"lost", make([](gigecam::Faults& f) { f.commandLoss = 1; }), false, 0},
        {"duplicated", make([](gigecam::Faults& f) { f.duplicates = 2; }), true, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      net.camera(0).setFaults(c.faults);
      const uint64_t before = api->DroppedAcknowledges();
      EXPECT_EQ(api->FindGevDevice(LoopbackNetwork::CameraAddress(0), 0), c.found);
      std::this_thread::sleep_for(std::chrono::milliseconds(c.faults.delay.count() + 50));  // late answers land
      EXPECT_EQ(api->DroppedAcknowledges() - before, c.dropped);
      EXPECT_LE(api->GetAllDevices().size(), 1u);  // never a second entry
    }
  });
}

TEST(Control, LossyCameraIsReachedByRetries) {
  TSX_REQUIRE_NETNS();
  LoopbackNetwork net(1);
  auto api = StartApi(net.ns());
  net.Run([&] {
    ASSERT_TRUE(api->FindGevDevice(LoopbackNetwork::CameraAddress(0), 0.5));
    CDevice* d = static_cast<CDevice*>(api->GetDeviceBySerialNumber("LO-1"));
    ASSERT_TRUE(d);
    gigecam::Faults lossy;
    lossy.commandLoss = 0.3;  // lost on the way: nothing happens
    lossy.ackLoss = 0.3;      // lost on the way back: the write took effect
    lossy.seed = 7;
    net.camera(0).setFaults(lossy);
    ASSERT_TRUE(api->SetCommandWaitTime(1.0, 0.05));  // 20 attempts of 50 ms
    int cycles = 0;
    for (int i = 0; i < 20; ++i) {
      const bool connected = api->ConnectDevice(d);
      EXPECT_TRUE(connected && net.camera(0).controller()) << i;
      api->DisconnectDevice(d);
      EXPECT_FALSE(net.camera(0).controller()) << i;
      cycles += connected;
    }
    EXPECT_EQ(cycles, 20);
    const auto counters = net.camera(0).counters();
    EXPECT_GT(counters.lost, 0u);
    EXPECT_GT(counters.received, 40u);  // retries were needed
  });
}

}  // namespace
}  // namespace tsx
