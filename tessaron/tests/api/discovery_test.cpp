// Discovery, the device list, host addresses and force IP across veth links
// to simulated cameras in namespaces of their own.
#include <gtest/gtest.h>

#include <set>

#include "api/ApiFixture.h"
#include "tessaron/gvcp/BootstrapRegisters.h"

namespace tsx {
namespace {

using namespace test;

TEST(Discovery, FindsEveryCameraOnTheAdapterThatReachesIt) {
  TSX_REQUIRE_NETNS();
  CameraNetwork net(3);
  auto api = StartApi(net.host());
  net.InHost([&] {
    api->FindAllDevices(0.5, kFlagAckRequiredAndBroadcast, 0);
    const auto devices = api->GetAllDevices();
    ASSERT_EQ(devices.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      CDevice* d = FindByMac(*api, CameraNetwork::CameraMac(i));
      ASSERT_TRUE(d);
      EXPECT_EQ(d->GetIpAddress(), CameraNetwork::CameraAddress(i));
      EXPECT_EQ(d->GetSubnetMask(), 0xFFFFFF00u);
      EXPECT_EQ(d->GetSerialNumber(), CameraNetwork::Serial(i));
      EXPECT_EQ(d->GetUserDefinedName(), "cam-" + std::to_string(i + 1));
      EXPECT_EQ(d->GetManufacturerName(), "Olvara");
      EXPECT_EQ(d->GetManufacturerSpecificInfo(), "Ardentine");
      EXPECT_EQ(d->GetModelName(), "Ulvor G1 Sim");
      EXPECT_EQ(d->GetDeviceType(), kDeviceTypeGev);
      EXPECT_EQ(d->GetVersion(), 0x00010002u);
      EXPECT_TRUE(d->IsBigEndianDevice());
      EXPECT_TRUE(d->IsOnNetwork());
      EXPECT_FALSE(d->IsConnected());
      EXPECT_EQ(api->GetDeviceBySerialNumber(CameraNetwork::Serial(i)), d);
      // Heard on its own link only, and that link is its host address.
      EXPECT_EQ(api->GetSocketMapEntry(d->GetIpAddress()), std::vector<uint32_t>{CameraNetwork::HostAddress(i)});
      EXPECT_EQ(api->GetHostAddressForDevice(d), CameraNetwork::HostAddress(i));
      EXPECT_TRUE(d->IsSameSubnet());
      // One DISCOVERY_CMD per adapter reached each camera once.
      EXPECT_EQ(net.camera(i).count(gvcp::Command::Discovery), 1u);
    }
    EXPECT_EQ(api->GetDeviceBySerialNumber("SN-1 "), nullptr);  // exact match only
    EXPECT_EQ(api->GetDeviceByMac(0x000F31A0FFFF), nullptr);

    // A second discovery updates the same entries.
    api->FindAllDevices(0.3, kFlagAckRequiredAndBroadcast, 0);
    EXPECT_EQ(api->GetAllDevices(), devices);

    // A camera that stops answering stays listed, off the network.
    gigecam::Faults silent;
    silent.silent = true;
    net.camera(1).setFaults(silent);
    api->FindAllDevices(0.3, kFlagAckRequiredAndBroadcast, 0);
    EXPECT_EQ(api->GetAllDevices().size(), 3u);
    EXPECT_FALSE(FindByMac(*api, CameraNetwork::CameraMac(1))->IsOnNetwork());
    EXPECT_TRUE(FindByMac(*api, CameraNetwork::CameraMac(0))->IsOnNetwork());

    // The type filter: USB3 Vision only leaves no GigE device on the network.
    net.camera(1).setFaults({});
    api->FindAllDevices(0.3, kFlagAckRequiredAndBroadcast, 1);
    for (IDevice* d : api->GetAllDevices()) EXPECT_FALSE(d->IsOnNetwork());
  });
}

TEST(Discovery, ChecksNewAddressesAgainstTheNetwork) {
  TSX_REQUIRE_NETNS();
  CameraNetwork net(2);
  auto api = StartApi(net.host());
  net.InHost([&] {
    api->FindAllDevices(0.3, kFlagAckRequiredAndBroadcast, 0);
    CDevice* d = FindByMac(*api, CameraNetwork::CameraMac(0));
    ASSERT_TRUE(d);
    struct Case {
      uint32_t ip, mask, gateway;
      bool skip;
      uint8_t code;
    } cases[] = {
        {Ip(169, 254, 1, 50), 0xFFFFFF00, 0, false, kIpValid},
        {Ip(169, 254, 1, 50), 0xFFFFFF00, Ip(169, 254, 1, 254), false, kIpValid},
        {Ip(169, 254, 1, 50), 0xFFFFFF00, Ip(10, 0, 0, 1), false, kIpGatewayOutside},
        {CameraNetwork::CameraAddress(1), 0xFFFFFF00, 0, false, kIpInUse},  // the other camera's
        {Ip(192, 168, 7, 7), 0xFFFFFF00, 0, false, kIpUnreachable},
        {Ip(192, 168, 7, 7), 0xFFFFFF00, 0, true, kIpValid},
        {Ip(192, 168, 7, 7), 0xFFFFFF00, Ip(10, 0, 0, 1), true, kIpGatewayOutside},
    };
    for (const Case& c : cases)
      EXPECT_EQ(d->IsValidIpMaskGw(c.ip, c.mask, c.gateway, c.skip), c.code) << std::hex << c.ip << " " << c.gateway;
  });
}

TEST(Discovery, ForceIpMovesACameraAndItIsFoundThere) {
  TSX_REQUIRE_NETNS();
  CameraNetwork net(3);
  auto api = StartApi(net.host());
  net.InHost([&] {
    api->FindAllDevices(0.3, kFlagAckRequiredAndBroadcast, 0);
    CDevice* d = FindByMac(*api, CameraNetwork::CameraMac(1));
    ASSERT_TRUE(d);
    const uint32_t moved = Ip(169, 254, 2, 77);
    int32_t status = -1;
    ASSERT_TRUE(api->ForceIpAddress(d, moved, 0xFFFFFF00, Ip(169, 254, 2, 1), &status, 0, gvcp::kFlagAckRequired));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(d->GetIpAddress(), moved);
    EXPECT_EQ(d->GetGateway(), Ip(169, 254, 2, 1));
    EXPECT_EQ(net.camera(1).currentIp(), moved);
    EXPECT_EQ(net.camera(0).currentIp(), CameraNetwork::CameraAddress(0));  // only that MAC moved
    EXPECT_EQ(net.camera(2).currentIp(), CameraNetwork::CameraAddress(2));
    // The socket map follows the device.
    EXPECT_TRUE(api->GetSocketMapEntry(CameraNetwork::CameraAddress(1)).empty());
    EXPECT_EQ(api->GetSocketMapEntry(moved), std::vector<uint32_t>{CameraNetwork::HostAddress(1)});

    api->FindAllDevices(0.3, kFlagAckRequiredAndBroadcast, 0);
    EXPECT_EQ(api->GetAllDevices().size(), 3u);
    EXPECT_EQ(d->GetIpAddress(), moved);
    EXPECT_TRUE(d->IsOnNetwork());
    EXPECT_TRUE(api->FindGevDevice(moved, 0.5));  // and it answers there

    // Address 0 is unanswered and succeeds at once; the camera takes its
    // own configuration again.
    ASSERT_TRUE(api->ForceIpAddress(d, 0, 0, 0, &status, 0, gvcp::kFlagAckRequired));
    EXPECT_EQ(status, 0);
  });
}

TEST(Discovery, RefusedForceIpIsLoggedAndRetried) {
  TSX_REQUIRE_NETNS();
  CameraNetwork net(1);
  auto api = StartApi(net.host());
  RecordingSink sink;
  api->RegisterCallback(&sink);
  net.InHost([&] {
    api->FindAllDevices(0.3, kFlagAckRequiredAndBroadcast, 0);
    CDevice* d = FindByMac(*api, CameraNetwork::CameraMac(0));
    ASSERT_TRUE(d);
    gigecam::Faults refuse;
    refuse.overrideStatus = true;
    refuse.status = gvcp::status::kAccessDenied;
    refuse.only = {gvcp::Command::ForceIp};
    net.camera(0).setFaults(refuse);
    net.camera(0).clearHistory();
    int32_t status = 0;
    EXPECT_FALSE(api->ForceIpAddress(d, Ip(169, 254, 1, 99), 0xFFFFFF00, 0, &status, 1.5, gvcp::kFlagAckRequired));
    EXPECT_EQ(status, gvcp::status::kAccessDenied);
    EXPECT_EQ(net.camera(0).count(gvcp::Command::ForceIp), 2u);  // ceil(1.5 / 1.0) attempts
    EXPECT_EQ(d->GetIpAddress(), CameraNetwork::CameraAddress(0));
    const auto logs = sink.Logs();
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0], "TessaronAPI: Forcing IP address to device failed. Status = GEV_STATUS_ACCESS_DENIED");
  });
  api->UnregisterCallback();
}

TEST(Discovery, UnicastDiscoveryOfAnAddressThatDoesNotAnswer) {
  TSX_REQUIRE_NETNS();
  LoopbackNetwork net(1);
  auto api = StartApi(net.ns());
  net.Run([&] {
    ASSERT_TRUE(api->FindGevDevice(LoopbackNetwork::CameraAddress(0), 0.5));
    IDevice* d = api->GetDeviceBySerialNumber("LO-1");
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->IsOnNetwork());
    gigecam::Faults silent;
    silent.silent = true;
    net.camera(0).setFaults(silent);
    net.camera(0).clearHistory();
    ASSERT_TRUE(api->SetCommandWaitTime(0.4, 0.2));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(api->FindGevDevice(LoopbackNetwork::CameraAddress(0), 0));
    // ceil(0.4 / 0.2) attempts, each waiting the whole 0.4 s.
    EXPECT_EQ(net.camera(0).count(gvcp::Command::Discovery), 2u);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(800));
    EXPECT_FALSE(d->IsOnNetwork());
  });
}

}  // namespace
}  // namespace tsx
