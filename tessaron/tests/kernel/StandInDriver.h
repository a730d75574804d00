#pragma once
// A driver that takes the filter driver's device name without being the
// filter driver (an older one, say): every request goes to `Dispatch`. The
// host loads it and serves its control device in a folder of its own
// (NDIS_DEVICE_DIR), where the library's driver client finds it.
//
//   StandInDriverHost host(StandInDriverEntry<MyDispatch>);
//   ASSERT_TRUE(host.ready());
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "ndis/control_socket.h"
#include "ndis/host.h"
#include "ndis/nt.h"
#include "pktsieve/interface.h"
#include "test_support/scoped_env.h"

namespace tsx::test {

inline void UnloadStandInDriver(DRIVER_OBJECT* driver) {
  UNICODE_STRING link;
  RtlInitUnicodeString(&link, u"\\DosDevices\\pktsieveOlvara");
  IoDeleteSymbolicLink(&link);
  while (driver->DeviceObject) IoDeleteDevice(driver->DeviceObject);
}

template <NTSTATUS (*Dispatch)(DEVICE_OBJECT*, IRP*)>
NTSTATUS StandInDriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING*) {
  UNICODE_STRING name, link;
  RtlInitUnicodeString(&name, u"\\Device\\pktsieveOlvara");
  RtlInitUnicodeString(&link, u"\\DosDevices\\pktsieveOlvara");
  DEVICE_OBJECT* d = nullptr;
  NTSTATUS st = IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &d);
  if (!NT_SUCCESS(st)) return st;
  for (auto& f : driver->MajorFunction) f = Dispatch;
  driver->DriverUnload = UnloadStandInDriver;
  return IoCreateSymbolicLink(&link, &name);
}

class StandInDriverHost {
 public:
  explicit StandInDriverHost(ndis::Driver::Entry entry) {
    char dir[] = "/tmp/pktsieve-standin-XXXXXX";
    if (mkdtemp(dir)) m_dir = dir;
    m_deviceDir.emplace("NDIS_DEVICE_DIR", m_dir);
    NTSTATUS st;
    m_driver = ndis::Driver::Load(entry, &st);
    if (m_driver)
      m_server = ndis::ControlSocketServer::Start(ndis::DeviceSocketPath(pktsieve::kDevicePath), pktsieve::kDevicePath);
  }
  ~StandInDriverHost() {
    m_server.reset();
    if (m_driver) { EXPECT_EQ(m_driver->Unload(), ""); }
    m_deviceDir.reset();
    if (!m_dir.empty()) rmdir(m_dir.c_str());
  }
  bool ready() const { return m_driver && m_server; }

 private:
  std::string m_dir;
  std::optional<test_support::scoped_env> m_deviceDir;
  std::unique_ptr<ndis::Driver> m_driver;
  std::unique_ptr<ndis::ControlSocketServer> m_server;
};

}  // namespace tsx::test
