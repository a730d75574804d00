// UDP sockets, the port manager and the adapter socket set. Every case runs
// in a network namespace of its own, so ports are free and broadcasts stay
// on the test's veth links.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "net/CBatchGather.h"
#include "net/CSocket.h"
#include "net/CUdpSocket.h"
#include "net/CUdpSocketManager.h"
#include "netns/netns.h"
#include <test_support/requires.h>

namespace tsx {
namespace {

using namespace std::chrono_literals;
constexpr uint32_t kLocalhost = 0x7F000001;

template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 2000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A plain socket for the other end.
struct Peer {
  explicit Peer(uint32_t address = kLocalhost, uint16_t port = 0, const std::string& device = "") {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (!device.empty()) ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device.c_str(), socklen_t(device.size()));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    this->port = ntohs(sa.sin_port);
  }
  ~Peer() { ::close(fd); }
  void send(const std::string& text, uint32_t address, uint16_t to) const {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(to);
    ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  }
  std::string receive(int timeoutMs = 1000) const {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return "<none>";
    char buf[2048];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    return std::string(buf, std::size_t(std::max<ssize_t>(n, 0)));
  }
  int fd;
  bool bound;
  uint16_t port;
};

struct InNamespace : ::testing::Test {
  void SetUp() override {
    if (auto why = netns::UnavailableReason(); !why.empty()) TEST_SKIP_MISSING(why);
    ns = std::make_unique<netns::Namespace>("udp");
  }
  void run(const std::function<void()>& body) { ns->Run(body); }
  std::unique_ptr<netns::Namespace> ns;
};

using UdpSocket = InNamespace;

TEST_F(UdpSocket, BindsSystemPortsOrTheLowestFreePortOfTheRange) {
  run([] {
    auto manager = std::make_shared<CUdpSocketManager>(false, 50000, 50010);
    auto a = std::make_shared<CUdpSocket>();
    manager->Register(a, kPortKindStream);
    ASSERT_TRUE(a->Bind(0, CAddress::FromIpv4(kLocalhost), false));
    EXPECT_NE(a->GetLocalPort(), 0);
    EXPECT_FALSE(a->GetLocalPort() >= 50000 && a->GetLocalPort() <= 50010);

    manager->SetUseRange(true);
    auto b = std::make_shared<CUdpSocket>();
    auto c = std::make_shared<CUdpSocket>();
    manager->Register(b, kPortKindStream);
    manager->Register(c, kPortKindStream);
    ASSERT_TRUE(b->Bind(0, CAddress::FromIpv4(kLocalhost), false));
    ASSERT_TRUE(c->Bind(0, CAddress::FromIpv4(kLocalhost), false));
    EXPECT_EQ(b->GetLocalPort(), 50000);
    EXPECT_EQ(c->GetLocalPort(), 50001);
    const std::vector<uint16_t> expected = {a->GetLocalPort(), 50000, 50001};
    EXPECT_EQ(manager->GetPorts(kPortKindStream), expected);

    manager->SetLowestPort(50005);
    manager->SetHighestPort(50004);  // empty range
    auto d = std::make_shared<CUdpSocket>();
    manager->Register(d, kPortKindStream);
    EXPECT_FALSE(d->Bind(0, CAddress::FromIpv4(kLocalhost), false));
  });
}

TEST_F(UdpSocket, QueuesDatagramsWithSenderAndLocalAddress) {
  run([] {
    CUdpSocket s;
    std::atomic<int> arrived{0};
    s.AddCallback([&] { ++arrived; });
    ASSERT_TRUE(s.Bind(0, CAddress{}, false));  // the any-address
    ASSERT_TRUE(s.Start());
    EXPECT_TRUE(s.Start());  // a second start while receiving changes nothing

    uint8_t buffer[64] = {0x7E};
    CAddress from = CAddress::FromIpv4(1), local;
    uint16_t port = 7;
    EXPECT_EQ(s.GetNextSize(), 0u);
    EXPECT_EQ(s.Receive(buffer, sizeof buffer, from, port, &local), 0u);
    EXPECT_EQ(from.Ipv4(), 1u);  // untouched
    EXPECT_EQ(port, 7);
    EXPECT_EQ(buffer[0], 0x7E);

    Peer peer;
    peer.send("", kLocalhost, s.GetLocalPort());  // empty: not queued, receive goes on
    peer.send("first", kLocalhost, s.GetLocalPort());
    peer.send(std::string(600, 'x'), kLocalhost, s.GetLocalPort());
    ASSERT_TRUE(WaitFor([&] { return arrived == 2; }));
    EXPECT_TRUE(s.HasData());
    EXPECT_EQ(s.GetNextSize(), 5u);
    ASSERT_EQ(s.Receive(buffer, sizeof buffer, from, port, &local), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "first");
    EXPECT_EQ(from.Ipv4(), kLocalhost);
    EXPECT_EQ(port, peer.port);
    EXPECT_EQ(local.Ipv4(), kLocalhost);  // where it arrived, though bound to the any-address
    // A datagram larger than the buffer is cut to it, and its size told.
    EXPECT_EQ(s.Receive(buffer, sizeof buffer, from, port, &local), 600u);
    EXPECT_FALSE(s.HasData());

    s.Stop();
    EXPECT_FALSE(s.IsOpen());
    EXPECT_THROW(s.SendTo("x", 1, CAddress::FromIpv4(kLocalhost), peer.port), std::system_error);
    ASSERT_TRUE(s.Start());  // binds again at its old place and receives
    peer.send("again", kLocalhost, s.GetLocalPort());
    EXPECT_TRUE(WaitFor([&] { return arrived == 3; }));
    s.SendTo("back", 4, CAddress::FromIpv4(kLocalhost), peer.port);
    EXPECT_EQ(peer.receive(), "back");
  });
}

// The gathering wait after a short batch: the arrival rate measured between
// reads that emptied the queue, times what is expected (at most the
// target), within the receiver's bound and a quarter of the kernel buffer.
TEST(BatchGather, WaitFollowsTheRateWithinItsBounds) {
  constexpr int kBigBuffer = 64 << 20, kDefaultBuffer = 212992;
  struct Case {
    const char* what;
    uint64_t intervalNs;  // between datagrams, as measured
    std::size_t bytes;    // datagram size
    CBatchHint hint;
    int buffer;
    uint64_t waitNs;
  } cases[] = {
      {"steady stream: a batch's worth", 2'000, 1500, {1000, 200'000}, kBigBuffer, CBatchGather::kTarget * 2'000},
      {"the end of a frame: only its last packets", 2'000, 1500, {5, 200'000}, kBigBuffer, 5 * 2'000},
      {"one datagram expected: read it when it comes", 2'000, 1500, {1, 200'000}, kBigBuffer, 0},
      {"nothing expected (after a trailer)", 2'000, 1500, {0, 200'000}, kBigBuffer, 0},
      {"slow sender: the receiver's bound", 100'000, 8000, {1000, 200'000}, kBigBuffer, 200'000},
      {"a generous receiver: the socket's own bound", 100'000, 8000, {1000, 10'000'000}, kBigBuffer,
       CBatchGather::kLongestWaitNs},
      {"a small kernel buffer holds only a few", 6'000, 8000, {1000, 200'000}, kDefaultBuffer,
       uint64_t(kDefaultBuffer) / (2 * 8000 + 1024) / 4 * 6'000},
      {"a kernel buffer too small to wait at all", 6'000, 60000, {1000, 200'000}, kDefaultBuffer, 0},
      {"too short to be worth a sleep", 20, 1500, {1000, 200'000}, kBigBuffer, 0},
  };
  for (const Case& c : cases) {
    CBatchGather g;
    EXPECT_EQ(g.WaitNs(c.hint, c.buffer), 0u) << c.what << ": no rate known yet";
    // Two reads that emptied the queue, 10 datagrams apart.
    g.Read(1'000'000, 3, c.bytes, false);
    g.Read(1'000'000 + 10 * c.intervalNs, 10, c.bytes, false);
    ASSERT_EQ(g.IntervalNs(), c.intervalNs) << c.what;
    EXPECT_EQ(g.WaitNs(c.hint, c.buffer), c.waitNs) << c.what;
  }
}

TEST(BatchGather, RateIsMeasuredOnlyBetweenReadsThatEmptiedTheQueue) {
  CBatchGather g;
  uint64_t t = 1'000'000;
  g.Read(t, 4, 1500, false);
  // Two full batches and a short one: 80 datagrams in 160 us.
  g.Read(t += 60'000, 32, 1500, true);
  g.Read(t += 1'000, 32, 1500, true);
  g.Read(t += 99'000, 16, 1500, false);
  EXPECT_EQ(g.IntervalNs(), 2'000u);
  // A pause of the stream (the receiver expected nothing) is no interval.
  g.Pause();
  g.Read(t += 50'000'000, 1, 1500, false);
  EXPECT_EQ(g.IntervalNs(), 2'000u);
  // Later samples are smoothed in: a quarter of the new one.
  g.Read(t += 6 * 6'000, 6, 1500, false);
  EXPECT_EQ(g.IntervalNs(), (3 * 2'000u + 6'000u) / 4);
  // An idle gap counts at most as the longest wait.
  CBatchGather idle;
  idle.Read(1, 1, 1500, false);
  idle.Read(10'000'000'000, 1, 1500, false);
  EXPECT_EQ(idle.IntervalNs(), CBatchGather::kLongestWaitNs);
}

// A batch receiver gets every datagram in order with its sender, nothing is
// queued, and a stop and a rebind by the manager restart its thread.
TEST_F(UdpSocket, BatchReceiverGetsDatagramsInOrderAcrossARebind) {
  run([] {
    auto manager = std::make_shared<CUdpSocketManager>(false, 52000, 52100);
    auto s = std::make_shared<CUdpSocket>();
    manager->Register(s, kPortKindStream);
    std::mutex mutex;
    std::vector<std::string> got;
    std::vector<uint16_t> ports;
    s->SetBatchReceiver([&](const CReceivedDatagram* d, std::size_t n) {
      std::lock_guard<std::mutex> lock(mutex);
      for (std::size_t i = 0; i < n; ++i) {
        got.emplace_back(reinterpret_cast<const char*>(d[i].data), d[i].length);
        ports.push_back(d[i].senderPort);
        EXPECT_EQ(d[i].sender, kLocalhost);
      }
      return CBatchHint{};
    });
    ASSERT_TRUE(s->Bind(0, CAddress::FromIpv4(kLocalhost), false));
    ASSERT_TRUE(s->Start());
    auto count = [&] {
      std::lock_guard<std::mutex> lock(mutex);
      return got.size();
    };
    Peer peer;
    peer.send("", kLocalhost, s->GetLocalPort());  // empty: dropped
    for (int i = 0; i < 100; ++i) peer.send("d" + std::to_string(i), kLocalhost, s->GetLocalPort());
    ASSERT_TRUE(WaitFor([&] { return count() == 100; })) << count();
    EXPECT_FALSE(s->HasData());
    EXPECT_EQ(s->DroppedDatagrams(), 1u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(got[std::size_t(i)], "d" + std::to_string(i));
    EXPECT_EQ(ports.front(), peer.port);

    manager->SetUseRange(true);
    ASSERT_TRUE(manager->RebindAll(kPortKindStream));
    EXPECT_EQ(s->GetLocalPort(), 52000);
    peer.send("after the rebind", kLocalhost, 52000);
    ASSERT_TRUE(WaitFor([&] { return count() == 101; }));
    EXPECT_EQ(got.back(), "after the rebind");
    s->Stop();
    EXPECT_FALSE(s->IsOpen());
  });
}

// A receiver that always expects more makes the thread wait after every
// short batch: bursts and single datagrams still all come, in order, and
// Stop ends the thread.
TEST_F(UdpSocket, GatheringBatchReceiverGetsEveryDatagramAndStops) {
  run([] {
    auto s = std::make_shared<CUdpSocket>();
    std::mutex mutex;
    std::vector<std::string> got;
    s->SetBatchReceiver([&](const CReceivedDatagram* d, std::size_t n) {
      std::lock_guard<std::mutex> lock(mutex);
      for (std::size_t i = 0; i < n; ++i) got.emplace_back(reinterpret_cast<const char*>(d[i].data), d[i].length);
      return CBatchHint{1000, 200'000};
    });
    ASSERT_TRUE(s->Bind(0, CAddress::FromIpv4(kLocalhost), false));
    ASSERT_TRUE(s->SetReceiveBufferSize(8 << 20));
    EXPECT_GE(s->GrantedReceiveBuffer(), 8 << 20);
    ASSERT_TRUE(s->Start());
    auto count = [&] {
      std::lock_guard<std::mutex> lock(mutex);
      return got.size();
    };
    Peer peer;
    const std::string pad(1000, 'x');
    auto text = [&](int i) { return std::to_string(i) + (i < 500 ? "|" + pad : "|"); };
    int sent = 0;
    for (int burst = 0; burst < 5; ++burst) {
      for (int i = 0; i < 100; ++i, ++sent) peer.send(text(sent), kLocalhost, s->GetLocalPort());
      ASSERT_TRUE(WaitFor([&] { return count() == std::size_t(sent); })) << count() << " of " << sent;
    }
    // Single datagrams, each read before the next is sent.
    for (int i = 0; i < 20; ++i, ++sent) {
      peer.send(text(sent), kLocalhost, s->GetLocalPort());
      ASSERT_TRUE(WaitFor([&] { return count() == std::size_t(sent) + 1; })) << count();
    }
    s->Stop();
    EXPECT_EQ(s->DroppedDatagrams(), 0u);
    ASSERT_EQ(got.size(), std::size_t(sent));
    for (int i = 0; i < sent; ++i) EXPECT_EQ(got[std::size_t(i)], text(i));
  });
}

// After a gathering wait the payloads of the datagrams the placer expects
// go straight to its destinations; a datagram not as expected (here every
// seventh, shorter), and every one after it in that read, comes whole.
// The placer is called again only after the receiver has seen the batch
// of its placements.
TEST_F(UdpSocket, PlacedPayloadsGoWhereThePlacerSaysTheRestComeWhole) {
  run([] {
    auto s = std::make_shared<CUdpSocket>();
    constexpr std::size_t kHeader = kPlacedHeader, kPayload = 100;
    auto text = [&](int i) {
      char header[16];
      std::snprintf(header, sizeof header, "%08d", i);
      return std::string(header, kHeader) + std::string(i % 7 == 3 ? kPayload / 2 : kPayload, char('a' + i % 26));
    };
    std::mutex mutex;
    std::vector<std::string> got;
    std::size_t placedSeen = 0, wholeAfterPlacing = 0, placings = 0;
    bool held = false;
    std::size_t offered = 0;
    std::vector<uint8_t> dest(CBatchGather::kTarget * 2 * kPayload);
    s->SetBatchPlacer([&](CPlacement* p, std::size_t max) {
      std::lock_guard<std::mutex> lock(mutex);
      EXPECT_FALSE(held) << "placed again before the receiver ran";
      const std::size_t n = std::min<std::size_t>(max, dest.size() / kPayload);
      for (std::size_t j = 0; j < n; ++j) {
        const std::string t = text(int(got.size() + j));
        std::memcpy(p[j].header, t.data(), kHeader);
        p[j].sender = kLocalhost;
        p[j].payload = dest.data() + j * kPayload;
        p[j].length = kPayload;
      }
      held = true;
      offered = n;
      ++placings;
      return n;
    });
    s->SetBatchReceiver([&](const CReceivedDatagram* d, std::size_t n) {
      std::lock_guard<std::mutex> lock(mutex);
      for (std::size_t i = 0; i < n; ++i) {
        const auto* bytes = reinterpret_cast<const char*>(d[i].data);
        if (d[i].payload) {
          ++placedSeen;
          EXPECT_GE(d[i].payload, dest.data());
          EXPECT_LT(d[i].payload, dest.data() + dest.size());
          got.push_back(std::string(bytes, kHeader) +
                        std::string(reinterpret_cast<const char*>(d[i].payload), d[i].length - kHeader));
        } else {
          if (held && i < offered) ++wholeAfterPlacing;
          got.emplace_back(bytes, d[i].length);
        }
      }
      held = false;
      return CBatchHint{1000, 1'000'000};
    });
    ASSERT_TRUE(s->Bind(0, CAddress::FromIpv4(kLocalhost), false));
    ASSERT_TRUE(s->SetReceiveBufferSize(8 << 20));
    ASSERT_TRUE(s->Start());
    Peer peer;
    // Slower than the reads, so that the socket waits for them to gather.
    constexpr int kCount = 140;
    for (int i = 0; i < kCount; ++i) {
      peer.send(text(i), kLocalhost, s->GetLocalPort());
      std::this_thread::sleep_for(200us);
    }
    ASSERT_TRUE(WaitFor([&] {
      std::lock_guard<std::mutex> lock(mutex);
      return got.size() == std::size_t(kCount);
    }));
    s->Stop();
    EXPECT_EQ(s->DroppedDatagrams(), 0u);
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(got[std::size_t(i)], text(i)) << i;
    EXPECT_GT(placings, 0u);
    EXPECT_GT(placedSeen, 0u);
    EXPECT_GT(wholeAfterPlacing, 0u);
  });
}

TEST_F(UdpSocket, ManagerRebindsAndNotifies) {
  run([] {
    auto manager = std::make_shared<CUdpSocketManager>(false, 51000, 51100);
    std::vector<int> calls;
    for (int kind : {3, 1, 2}) manager->SetCallback([&calls, kind] { calls.push_back(kind); }, kind);
    manager->Notify(0);
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));

    std::vector<std::shared_ptr<CUdpSocket>> streams, controls;
    for (int i = 0; i < 2; ++i) {
      streams.push_back(std::make_shared<CUdpSocket>());
      manager->Register(streams.back(), kPortKindStream);
      ASSERT_TRUE(streams.back()->Bind(0, CAddress::FromIpv4(0x7F000003), false));
    }
    for (uint32_t a : {0x7F000001u, 0x7F000002u}) {
      controls.push_back(std::make_shared<CUdpSocket>());
      manager->Register(controls.back(), kPortKindControl);
      ASSERT_TRUE(controls.back()->Bind(0, CAddress::FromIpv4(a), false));
    }
    calls.clear();
    ASSERT_TRUE(manager->RebindAll(kPortKindStream));
    EXPECT_EQ(calls, (std::vector<int>{1}));
    EXPECT_EQ(streams[0]->GetLocalPort(), 51000);
    EXPECT_EQ(streams[1]->GetLocalPort(), 51001);
    // Control sockets, one per address, may share a port number.
    EXPECT_EQ(controls[0]->GetLocalPort(), controls[1]->GetLocalPort());
    EXPECT_EQ(manager->GetPortSet(kPortKindControl).size(), 1u);

    auto stranger = std::make_shared<CUdpSocket>();
    manager->Unregister(stranger);  // never registered: nothing changes
    EXPECT_EQ(manager->GetPorts(0).size(), 4u);
    manager->Unregister(streams[0]);
    EXPECT_EQ(manager->GetPorts(kPortKindStream), (std::vector<uint16_t>{51001}));
  });
}

using SocketSet = InNamespace;

TEST_F(SocketSet, WithoutAdaptersOnlyTheDefaultSocket) {
  run([] {
    auto manager = std::make_shared<CUdpSocketManager>();
    CSocket set(manager, kPortKindControl);
    EXPECT_FALSE(set.HasAdapterSockets());  // loopback is no adapter
    EXPECT_EQ(set.SendTo("x", 1, CAddress::FromIpv4(kLimitedBroadcast), 3956, true), 0u);
    EXPECT_EQ(set.GetRememberedAddress().Ipv4(), kLimitedBroadcast);

    Peer peer;
    EXPECT_EQ(set.SendTo("unicast", 7, CAddress::FromIpv4(kLocalhost), peer.port, false), 7u);
    EXPECT_EQ(peer.receive(), "unicast");
    EXPECT_EQ(set.GetRememberedAddress().Ipv4(), kLimitedBroadcast);  // not remembered

    CSocket stream(manager, kPortKindStream);
    EXPECT_EQ(stream.SocketCount(), 1u);
    EXPECT_EQ(stream.GetLocalPort(CAddress{}), manager->GetPorts(kPortKindStream).front());
  });
}

TEST_F(SocketSet, BroadcastsOncePerAdapterAndHearsEachAdapter) {
  netns::Namespace left("left"), right("right");
  netns::Veth l(*ns, "169.254.1.1/24", left, "169.254.1.2/24");
  netns::Veth r(*ns, "169.254.2.1/24", right, "169.254.2.2/24");
  // Listeners behind each link, on the port the set's firewall packet and
  // broadcasts go to.
  std::unique_ptr<Peer> leftPeer, rightPeer;
  left.Run([&] { leftPeer = std::make_unique<Peer>(0, 3956, l.nameB()); });
  right.Run([&] { rightPeer = std::make_unique<Peer>(0, 3956, r.nameB()); });

  run([&] {
    auto manager = std::make_shared<CUdpSocketManager>();
    CSocket set(manager, kPortKindControl);
    std::atomic<int> arrived{0};
    set.AddCallback([&] { ++arrived; });
    ASSERT_EQ(set.SocketCount(), 3u);
    ASSERT_TRUE(set.HasAdapterSockets());
    set.UpdateAdapterSockets();  // nothing new
    EXPECT_EQ(set.SocketCount(), 3u);

    EXPECT_EQ(set.SendTo("hello", 5, CAddress::FromIpv4(kLimitedBroadcast), 3956, true), 10u);
    // Generous waits for what must come: a loaded machine may hold a veth's
    // packets back for a while before the peer namespace sees them.
    EXPECT_EQ(leftPeer->receive(10000), "hello");
    EXPECT_EQ(leftPeer->receive(200), "<none>");  // exactly once per link
    EXPECT_EQ(rightPeer->receive(10000), "hello");
    EXPECT_EQ(rightPeer->receive(200), "<none>");

    // Answers broadcast back on each link reach that link's socket.
    const uint16_t leftPort = set.GetLocalPort(CAddress::FromIpv4(0xA9FE0101));
    const uint16_t rightPort = set.GetLocalPort(CAddress::FromIpv4(0xA9FE0201));
    ASSERT_NE(leftPort, 0);
    ASSERT_NE(rightPort, 0);
    left.Run([&] { leftPeer->send("from left", kLimitedBroadcast, leftPort); });
    right.Run([&] { rightPeer->send("from right", 0xA9FE0201, rightPort); });
    ASSERT_TRUE(WaitFor([&] { return arrived == 2; }, 10000ms)) << arrived << " of 2 answers arrived";
    std::map<std::string, uint32_t> seen;
    for (int i = 0; i < 2; ++i) {
      const std::size_t size = set.GetPendingSize();
      EXPECT_EQ(set.GetPendingSize(), size);  // the same datagram until read
      char buffer[64];
      CAddress from, local;
      uint16_t port = 0;
      const std::size_t n = set.Receive(buffer, sizeof buffer, from, &local, port);
      ASSERT_EQ(n, size);
      seen[std::string(buffer, n)] = local.Ipv4();
    }
    EXPECT_EQ(seen["from left"], 0xA9FE0101u);
    EXPECT_EQ(seen["from right"], 0xA9FE0201u);
    EXPECT_FALSE(set.HasPendingData());
  });
}

}  // namespace
}  // namespace tsx
