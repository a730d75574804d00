// The camera API over a filter driver older than the library accepts: the
// driver answers, the kernel engine is chosen, and every camera it finds
// refuses to connect. Repeated discovery keeps one entry per camera.
#include <gtest/gtest.h>

#include <cstring>

#include "api/ApiFixture.h"
#include "kernel/StandInDriver.h"

namespace tsx {
namespace {

using namespace test;

// Answers its version as "3.9.0.0" and every other request with success
// and no data.
NTSTATUS Dispatch(DEVICE_OBJECT*, IRP* irp) {
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = 0;
  const IO_STACK_LOCATION* s = IoGetCurrentIrpStackLocation(irp);
  if (s->MajorFunction == IRP_MJ_DEVICE_CONTROL && s->Parameters.DeviceIoControl.IoControlCode == pktsieve::kGetVersion &&
      s->Parameters.DeviceIoControl.OutputBufferLength >= 8) {
    std::memcpy(irp->AssociatedIrp.SystemBuffer, "3.9.0.0", 8);
    irp->IoStatus.Information = 8;
  }
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

TEST(OlderFilterDriver, RepeatedDiscoveryKeepsOneRefusingEntryPerCamera) {
  TSX_REQUIRE_NETNS();
  StandInDriverHost host(StandInDriverEntry<Dispatch>);
  ASSERT_TRUE(host.ready());
  CameraNetwork net(2);
  auto api = StartApi(net.host());
  ASSERT_TRUE(api->IsUsingKernelDriver());
  EXPECT_EQ(api->GetGevDriverVersion(), "3.9.0.0");
  net.InHost([&] {
    for (int round = 0; round < 3; ++round) api->FindAllDevices(0.3, kFlagAckRequiredAndBroadcast, 0);
    ASSERT_EQ(api->GetAllDevices().size(), 2u);
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      CDevice* d = FindByMac(*api, CameraNetwork::CameraMac(i));
      ASSERT_TRUE(d);
      EXPECT_EQ(d->GetDeviceType(), kDeviceTypeGevVariant);
      EXPECT_EQ(d->GetPresetError(), 1u);
      EXPECT_TRUE(d->IsOnNetwork());
      EXPECT_EQ(api->GetDeviceByIp(CameraNetwork::CameraAddress(i)), std::vector<IDevice*>{d});
      // Answers are routed to the one entry at the camera's address.
      EXPECT_TRUE(api->FindGevDevice(CameraNetwork::CameraAddress(i), 0.5));
      EXPECT_FALSE(d->Connect());
      EXPECT_EQ(api->GetLastError(true), 1u);
      EXPECT_EQ(net.camera(i).count(gvcp::Command::WriteReg), 0u) << "no control taken";
    }
    // Filter 4 (the variant type) keeps them on the network.
    api->FindAllDevices(0.3, kFlagAckRequiredAndBroadcast, 4);
    for (IDevice* d : api->GetAllDevices()) EXPECT_TRUE(d->IsOnNetwork());
  });
}

}  // namespace
}  // namespace tsx
