// The AF_PACKET adapter on a veth link between two test namespaces: frames
// from the far end reach the filter in place, what the filter consumes is
// gone from the lists passed up, and frames sent through the filter leave
// on the link.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "ndis/packet_wire.h"
#include "netns/netns.h"
#include "sieve.h"
#include "support.h"
#include <test_support/requires.h>
#include <test_support/wait.h>

namespace {

using namespace std::chrono_literals;
using test_support::wait_for;

constexpr uint32_t kNear = 0xA9FE3201, kFar = 0xA9FE3202;  // 169.254.50.1, .2

std::array<uint8_t, 6> MacOf(const std::string& link) {
  std::array<uint8_t, 6> mac{};
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, link.c_str(), IFNAMSIZ - 1);
  if (ioctl(s, SIOCGIFHWADDR, &ifr) == 0) std::memcpy(mac.data(), ifr.ifr_hwaddr.sa_data, 6);
  close(s);
  return mac;
}

// An IPv4 UDP frame with its header checksum.
std::vector<uint8_t> UdpFrame(const std::array<uint8_t, 6>& dst, const std::array<uint8_t, 6>& src, uint32_t from,
                              uint32_t to, uint16_t port, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> f(42 + payload.size(), 0);
  auto be16 = [&](size_t at, uint32_t v) {
    f[at] = uint8_t(v >> 8);
    f[at + 1] = uint8_t(v);
  };
  std::memcpy(&f[0], dst.data(), 6);
  std::memcpy(&f[6], src.data(), 6);
  be16(12, 0x0800);
  f[14] = 0x45;
  be16(16, 28 + payload.size());
  f[22] = 64;
  f[23] = 17;
  be16(26, from >> 16);
  be16(28, from);
  be16(30, to >> 16);
  be16(32, to);
  uint32_t sum = 0;
  for (size_t i = 14; i < 34; i += 2) sum += f[i] << 8 | f[i + 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  be16(24, ~sum & 0xFFFF);
  be16(34, 40000);
  be16(36, port);
  be16(38, 8 + payload.size());
  std::memcpy(&f[42], payload.data(), payload.size());
  return f;
}

// The sieve driver on the wire of the near end of a veth link.
struct PacketWire : ::testing::Test {
  std::unique_ptr<netns::Namespace> nearNs, farNs;
  std::unique_ptr<netns::Veth> veth;
  std::unique_ptr<ndis::Driver> driver;
  std::unique_ptr<ndis::PacketWire> wire;
  void SetUp() override {
    if (auto why = netns::UnavailableReason(); !why.empty()) TEST_SKIP_MISSING(why);
    nearNs = std::make_unique<netns::Namespace>("wire");
    farNs = std::make_unique<netns::Namespace>("far");
    veth = std::make_unique<netns::Veth>(*nearNs, "169.254.50.1/24", *farNs, "169.254.50.2/24");
    NTSTATUS st;
    driver = ndis::Driver::Load(sieve::DriverEntry, &st);
    ASSERT_EQ(st, STATUS_SUCCESS);
    nearNs->Run([&] {
      ndis::PacketWire::Options o;
      o.interface = veth->nameA();
      NDIS_STATUS s;
      wire = ndis::PacketWire::Open(o, &s);
      EXPECT_EQ(s, NDIS_STATUS_SUCCESS);
    });
    ASSERT_TRUE(wire);
  }
};

TEST_F(PacketWire, FramesOfTheLinkReachTheFilterAndItsSendsLeaveOnIt) {
  const netns::Namespace &near = *nearNs, &far = *farNs;
  const netns::Veth& link = *veth;

  // The far end sends datagrams to the sieve's port and to another one;
  // each payload carries its number and a pattern.
  constexpr int kTaken = 40, kOther = 10;
  std::array<uint8_t, 6> farMac{};
  int farSocket = -1;
  far.Run([&] {
    farMac = MacOf(link.nameB());
    farSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_port = htons(6000);
    me.sin_addr.s_addr = htonl(kFar);
    ASSERT_EQ(bind(farSocket, reinterpret_cast<sockaddr*>(&me), sizeof me), 0);
    for (int i = 0; i < kTaken + kOther; ++i) {
      std::vector<uint8_t> payload = Bytes(1000 + i, uint8_t(i));
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(i < kTaken ? sieve::kPort : sieve::kPort + 1);
      to.sin_addr.s_addr = htonl(kNear);
      ASSERT_EQ(sendto(farSocket, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                ssize_t(payload.size()));
    }
  });
  // Whatever else the link carries (ARP, IPv6) passes up with the rest.
  ASSERT_TRUE(wait_for([&] { return wire->counters().received >= kTaken + kOther; }, 10s));
  ASSERT_TRUE(wait_for([&] { return sieve::gStats.consumed == kTaken; }, 10s)) << sieve::gStats.consumed;
  for (int i = 0; i < kTaken; ++i) EXPECT_EQ(sieve::gStats.payloads[size_t(i)], Bytes(1000 + i, uint8_t(i))) << i;
  auto c = wire->counters();
  EXPECT_GE(c.passedUp, uint64_t(kOther));
  EXPECT_LE(c.passedUp, c.received - kTaken);
  EXPECT_EQ(c.ringDrops, 0u);

  // A protocol's send through the filter arrives at the far socket.
  std::array<uint8_t, 6> nearMac{};
  near.Run([&] { nearMac = MacOf(link.nameA()); });
  const std::vector<uint8_t> hello = Bytes(300, 9);
  wire->adapter().Send({ndis::Feeder::Packet{UdpFrame(farMac, nearMac, kNear, kFar, 6000, hello)}});
  pollfd p{farSocket, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  std::vector<uint8_t> got(2000);
  ssize_t n = recv(farSocket, got.data(), got.size(), 0);
  got.resize(n > 0 ? size_t(n) : 0);
  EXPECT_EQ(got, hello);
  EXPECT_EQ(wire->counters().sent, 1u);
  EXPECT_EQ(wire->adapter().completedSends(), std::vector<NDIS_STATUS>{NDIS_STATUS_SUCCESS});
  close(farSocket);

  wire.reset();
  EXPECT_EQ(driver->Unload(), "");
}

// Unloading the driver detaches the module under the wire, whose receive
// thread then hands nothing more to the filter.
TEST_F(PacketWire, UnloadWhileReceivingDetachesTheModule) {
  std::atomic<bool> stop{false};
  std::thread sender = farNs->Start([&] {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(sieve::kPort);
    to.sin_addr.s_addr = htonl(kNear);
    std::vector<uint8_t> payload(500, 1);
    while (!stop) {
      sendto(s, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    close(s);
  });
  ASSERT_TRUE(wait_for([&] { return wire->counters().received > 20; }, 10s));
  // The sieve's module and pool are gone; only the wire's own lists remain.
  const std::string left = driver->Unload();
  EXPECT_EQ(left.find(ndis::TagText(sieve::kModuleTag)), std::string::npos) << left;
  EXPECT_EQ(left.find(ndis::TagText(sieve::kSendTag)), std::string::npos) << left;
  EXPECT_FALSE(wire->adapter().attached());
  const uint64_t after = wire->counters().received;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(wire->counters().received, after);
  stop = true;
  sender.join();
  wire.reset();
}

// Lists that the protocols above keep hold their ring block: the wire hands
// the filter nothing more until they come back from another thread, and
// then goes on.
TEST_F(PacketWire, ListsKeptAboveHoldTheWireUntilTheyComeBack) {
  int s = -1;
  farNs->Run([&] { s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); });
  auto send = [&](int n) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(sieve::kPort + 1);  // not the sieve's: passed up
    to.sin_addr.s_addr = htonl(kNear);
    std::vector<uint8_t> payload(200, 3);
    for (int i = 0; i < n; ++i)
      sendto(s, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  };
  wire->adapter().setHoldReceives(true);
  send(3);
  ASSERT_TRUE(wait_for([&] { return wire->adapter().heldByProtocols() > 0; }, 10s));
  const uint64_t held = wire->counters().received;
  send(5);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(wire->counters().received, held) << "the wire waits for its lists";
  wire->adapter().setHoldReceives(false);
  wire->adapter().ReturnHeld();
  EXPECT_TRUE(wait_for([&] { return wire->counters().received >= held + 5; }, 10s));
  EXPECT_EQ(wire->adapter().heldByProtocols(), 0u);
  close(s);
  wire.reset();
  EXPECT_EQ(driver->Unload(), "");
}

}  // namespace
