// The public C++ entry: objects the caller owns, independent of each other
// and of the C API's object.
#include <gtest/gtest.h>

#include "api/ApiFixture.h"
#include "tessaron/TessaronAPI.h"

namespace tsx {
namespace {

using namespace test;

TEST(CreateTessaronAPI, StartsIndependentObjectsThatFindAndConnectCameras) {
  TSX_REQUIRE_NETNS();
  CameraNetwork network(1);
  network.InHost([&] {
    TessaronAPIPtr a = CreateTessaronAPI();
    TessaronAPIPtr b = CreateTessaronAPI();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->GetAPIVersion(), "4.10.4.0");
    ASSERT_TRUE(a->FindGevDevice(CameraNetwork::CameraAddress(0), 1.0));
    EXPECT_EQ(a->GetAllDevices().size(), 1u);
    EXPECT_TRUE(b->GetAllDevices().empty());  // its own device list
    IDevice* device = a->GetDeviceByMac(CameraNetwork::CameraMac(0));
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->Connect());
    EXPECT_TRUE(network.camera(0).controller().has_value());
    a.reset();  // stops the object: control is given up
    EXPECT_FALSE(network.camera(0).controller().has_value());
  });
}

}  // namespace
}  // namespace tsx
