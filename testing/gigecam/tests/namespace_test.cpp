// The camera in a network namespace of its own, behind a veth link: it
// takes its interface's address, hears broadcasts there and moves the
// address when forced.
#include <gtest/gtest.h>

#include "GvcpClient.h"
#include "gigecam/Camera.h"
#include "netns/netns.h"
#include "os/net_adapters.h"
#include "tessaron/gvcp/BootstrapRegisters.h"
#include <test_support/requires.h>

namespace gigecam {
namespace {

using namespace tsx::gvcp;

uint32_t InterfaceAddress(const netns::Namespace& ns, const std::string& link) {
  uint32_t address = 0;
  ns.Run([&] {
    for (const auto& a : os::ListNetAdapters())
      if (a.name == link && !a.ipv4.empty()) address = a.ipv4.front().address;
  });
  return address;
}

TEST(CameraInNamespace, OwnsItsInterfaceAndAnswersBroadcasts) {
  if (auto why = netns::UnavailableReason(); !why.empty()) TEST_SKIP_MISSING(why);
  netns::Namespace host("host"), cam("cam");
  netns::Veth link(host, "169.254.3.1/24", cam, "");
  CameraConfig c;
  c.placement.netns = cam.name();
  c.placement.interface = link.nameB();
  c.placement.bindAddress = "0.0.0.0";
  c.identity.ip = Ipv4("169.254.3.10");
  c.identity.subnetMask = Ipv4("255.255.255.0");
  c.identity.mac = 0x000F31C00001;
  Camera camera(c);
  camera.start();
  EXPECT_EQ(InterfaceAddress(cam, link.nameB()), Ipv4("169.254.3.10"));

  host.Run([&] {
    test::GvcpClient client(0);  // the any-address of the host namespace
    // A limited broadcast, as discovery sends it, out of the host's link.
    const std::string dev = link.nameA();
    ::setsockopt(client.fd(), SOL_SOCKET, SO_BINDTODEVICE, dev.c_str(), socklen_t(dev.size()));
    auto ack = client.exchange(Command::Discovery, {}, {0xFFFFFFFF, kGvcpPort}, 0x11);
    ASSERT_TRUE(ack);
    EXPECT_EQ(LoadMessage<DiscoveryAck>(ack->bytes.data()).info.currentIp.get(), Ipv4("169.254.3.10"));

    ForceIpCommand m{};
    m.macHigh.set(0x000F);
    m.macLow.set(0x31C00001);
    m.staticIp.set(Ipv4("169.254.3.44"));
    m.staticSubnetMask.set(Ipv4("255.255.255.0"));
    std::vector<uint8_t> all(sizeof m);
    StoreMessage(all.data(), m);
    ack = client.exchange(Command::ForceIp, {all.begin() + 8, all.end()}, {0xFFFFFFFF, kGvcpPort});
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->status(), status::kSuccess);
    uint32_t ip = 0;
    EXPECT_EQ(client.readReg({Ipv4("169.254.3.44"), kGvcpPort}, reg::kCurrentIp, &ip), status::kSuccess);
    EXPECT_EQ(ip, Ipv4("169.254.3.44"));
  });
  EXPECT_EQ(InterfaceAddress(cam, link.nameB()), Ipv4("169.254.3.44"));
  camera.stop();
}

}  // namespace
}  // namespace gigecam
