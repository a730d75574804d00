#pragma once
// The packet filter driver loaded on the kernel layer, on the AF_PACKET
// wire of one interface, its control device served on a socket in a
// folder of its own (NDIS_DEVICE_DIR), where the library's driver client
// finds it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "ndis/control_socket.h"
#include "ndis/packet_wire.h"
#include "netns/netns.h"
#include "pktsieve/driver.h"
#include "pktsieve/interface.h"
#include "test_support/scoped_env.h"

namespace tsx::test {

class DriverHost {
 public:
  // The wire is opened in `ns` on `link`.
  DriverHost(const netns::Namespace& ns, const std::string& link) {
    char dir[] = "/tmp/pktsieve-XXXXXX";
    if (mkdtemp(dir)) m_dir = dir;
    m_deviceDir.emplace("NDIS_DEVICE_DIR", m_dir);
    m_socket = ndis::DeviceSocketPath(pktsieve::kDevicePath);
    NTSTATUS st;
    m_driver = ndis::Driver::Load(pktsieve::DriverEntry, &st);
    if (!m_driver) return;
    ns.Run([&] {
      ndis::PacketWire::Options o;
      o.interface = link;
      NDIS_STATUS s;
      m_wire = ndis::PacketWire::Open(o, &s);
    });
    m_server = ndis::ControlSocketServer::Start(m_socket, pktsieve::kDevicePath);
  }
  ~DriverHost() {
    m_server.reset();  // every connection's handle closed
    m_wire.reset();
    if (m_driver) { EXPECT_EQ(m_driver->Unload(), ""); }
    m_deviceDir.reset();
    if (!m_dir.empty()) rmdir(m_dir.c_str());
  }
  bool ready() const { return m_driver && m_wire && m_server; }
  ndis::PacketWire& wire() { return *m_wire; }
  const std::string& socketPath() const { return m_socket; }

 private:
  std::string m_dir, m_socket;
  std::optional<test_support::scoped_env> m_deviceDir;
  std::unique_ptr<ndis::Driver> m_driver;
  std::unique_ptr<ndis::PacketWire> m_wire;
  std::unique_ptr<ndis::ControlSocketServer> m_server;
};

}  // namespace tsx::test
