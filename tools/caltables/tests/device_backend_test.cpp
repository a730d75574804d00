// The device-selection component bound to the GigE Vision library: each
// operation on a fresh device list, the out-of-range answers, and the
// table's availability column.
#include <gtest/gtest.h>

#include "camera_rig.h"
#include "device_backend.h"
#include "tsx_interfaces.h"
#include <test_support/requires.h>

namespace {

using caltables_test::CameraRig;

class DeviceBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = netns::UnavailableReason(); !why.empty()) TEST_SKIP_MISSING(why);
  }
  // Runs `body` in the host namespace with the library started and a
  // handler bound to it, after one discovery.
  void WithHandler(CameraRig& rig, const std::function<void(CDeviceSelectionHandler&, tsx::ICameraAPIInterface)>& body) {
    rig.WithLibrary([&](tsx::ICameraAPIInterface api) {
      CDeviceSelectionHandler handler(&BindTessaronBackend, TablesToolTableTexts());
      ASSERT_TRUE(handler.Init(api.GetHandle()));
      handler.DiscoverDevices(1.0);
      body(handler, api);
    });
  }
};

TEST_F(DeviceBackend, OperationsReachTheIndexedCameraAndAnswerEmptyBeyondTheList) {
  CameraRig rig;
  WithHandler(rig, [&](CDeviceSelectionHandler& h, tsx::ICameraAPIInterface) {
    const auto adapters = h.GetDeviceAdapters();
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(adapters[0].index, 0u);
    EXPECT_EQ(adapters[0].macAddress, caltables_test::kCameraMac);
    EXPECT_EQ(adapters[0].ipAddress, caltables_test::kCameraIp);
    EXPECT_TRUE(adapters[0].valid);
    EXPECT_EQ(h.GetManufacturerName(0), "Olvara");
    EXPECT_EQ(h.GetModelName(0), "Ulvor G1 Sim");
    EXPECT_EQ(h.GetDeviceVersion(0), "1.0.0");
    EXPECT_TRUE(h.IsLlaEnabled(0));
    EXPECT_FALSE(h.IsDhcpEnabled(0));
    EXPECT_FALSE(h.IsPersistentIpEnabled(0));

    ASSERT_TRUE(h.Connect(0));
    EXPECT_TRUE(h.IsConnected(0));
    uint32_t timeout = 0;
    ASSERT_TRUE(h.GetHeartbeatTimeout(0, timeout));
    EXPECT_TRUE(h.SetHeartbeatTimeout(0, 45000));
    EXPECT_EQ(rig.camera().readRegister(0x0938), 45000u);
    h.Disconnect(0);
    EXPECT_FALSE(h.IsConnected(0));

    const uint32_t beyond = 1;
    EXPECT_FALSE(h.IsConnected(beyond));
    EXPECT_FALSE(h.Connect(beyond));
    h.Disconnect(beyond);
    EXPECT_EQ(h.GetManufacturerName(beyond), "");
    EXPECT_EQ(h.GetModelName(beyond), "");
    EXPECT_EQ(h.GetDeviceVersion(beyond), "");
    EXPECT_EQ(h.GetMacAddress(beyond), 0u);
    EXPECT_EQ(h.GetIpAddress(beyond), 0u);
    EXPECT_FALSE(h.GetHeartbeatTimeout(beyond, timeout));
    EXPECT_FALSE(h.SetHeartbeatTimeout(beyond, 1));
    EXPECT_FALSE(h.IsLlaEnabled(beyond));
    EXPECT_FALSE(h.IsReachable(beyond, true));
  });
}

TEST_F(DeviceBackend, AvailableMeansAConnectionCanBeMadeNow) {
  CameraRig rig;
  WithHandler(rig, [&](CDeviceSelectionHandler& h, tsx::ICameraAPIInterface) {
    EXPECT_TRUE(h.IsReachable(0, true));
    EXPECT_FALSE(h.IsConnected(0));  // the trial connection is closed again
    // One that the tool holds already is not offered, and stays connected.
    ASSERT_TRUE(h.Connect(0));
    EXPECT_FALSE(h.IsReachable(0, true));
    EXPECT_TRUE(h.IsConnected(0));
    h.Disconnect(0);
  });
}

TEST_F(DeviceBackend, CamerasSharingAnAddressAreNeitherAvailableNorTried) {
  CameraRig rig;
  rig.AddCamera(caltables_test::kCameraIp, caltables_test::kCameraMac + 1, "CT0002");
  WithHandler(rig, [&](CDeviceSelectionHandler& h, tsx::ICameraAPIInterface) {
    ASSERT_EQ(h.GetDeviceAdapters().size(), 2u);
    rig.camera().clearHistory();
    EXPECT_FALSE(h.IsReachable(0, true));
    EXPECT_FALSE(h.IsReachable(1, true));
    // No control channel was opened on either.
    EXPECT_EQ(rig.camera().count(tsx::gvcp::Command::WriteReg), 0u);
  });
}

TEST_F(DeviceBackend, BindsOnceAndNotWithoutALibrary) {
  CameraRig rig;
  WithHandler(rig, [&](CDeviceSelectionHandler& h, tsx::ICameraAPIInterface api) {
    // A second Init, even with another backend, keeps the first binding.
    int other = 0;
    EXPECT_TRUE(h.Init(&other));
    EXPECT_EQ(h.backend, api.GetHandle());
    EXPECT_EQ(h.GetDeviceAdapters().size(), 1u);
    EXPECT_EQ(h.FindDevice(caltables_test::kCameraMac), api.GetDeviceByMac(caltables_test::kCameraMac).GetHandle());
    EXPECT_EQ(h.FindDevice(0x1234), nullptr);
  });
  CDeviceSelectionHandler unbound(&BindTessaronBackend, TablesToolTableTexts());
  EXPECT_FALSE(unbound.Init(nullptr));
  EXPECT_FALSE(unbound.Connect);
}

}  // namespace
