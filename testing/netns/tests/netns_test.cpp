/*
 * Checks namespaces, veth pairs and bridges against the real kernel, reading the result through
 * the adapter list and through UDP datagrams sent between namespaces. Udp sockets belong to the
 * namespace of the thread that makes them, so they are built inside Run or Start; results come
 * back through captured variables, read once the thread has been joined or Run has returned.
 * NetnsEnd.OtherProcess works as a helper program: the test after it reruns this binary with two
 * environment variables set and reads the report file it leaves.
 */
#include "netns/netns.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <future>
#include <thread>
#include <stdexcept>

#include "os/net_adapters.h"
#include <test_support/requires.h>
#include <test_support/scratch_folder.h>

namespace {

// Host byte order, as the adapter list and Udp take it: Ip(169, 254, 1, 5) is 0xA9FE0105.
constexpr std::uint32_t Ip(unsigned a, unsigned b, unsigned c, unsigned d) { return a << 24 | b << 16 | c << 8 | d; }

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The pointer leads into list, so it dies with the list or when the list is assigned anew; null
// when no name matches.
const os::NetAdapter* Find(const std::vector<os::NetAdapter>& list, const std::string& name) {
  auto it = std::find_if(list.begin(), list.end(), [&](const os::NetAdapter& a) { return a.name == name; });
  return it == list.end() ? nullptr : &*it;
}

std::vector<os::NetAdapter> AdaptersIn(const netns::Namespace& ns) {
  std::vector<os::NetAdapter> list;
  ns.Run([&] { list = os::ListNetAdapters(); });
  return list;
}

// A UDP socket bound in the calling thread's namespace.
class Udp {
 public:
  // Takes address and port in host order; port 0 lets the kernel choose one. A failed bind does
  // not throw but shows in bound().
  explicit Udp(std::uint32_t address, std::uint16_t port = 0) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Linux refuses a send to a broadcast address with EACCES unless this option is set.
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  ~Udp() { ::close(fd_); }
  bool bound() const { return bound_; }
  bool SendTo(std::uint32_t address, std::uint16_t port, const std::string& text) const {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    return ::sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == static_cast<ssize_t>(text.size());
  }
  // The next datagram within one second, or "" on time-out.
  std::string Receive(std::uint32_t* from = nullptr) const {
    pollfd p{fd_, POLLIN, 0};
    // Time-out and poll error both give an empty text, and so does an empty datagram further down;
    // text beyond 512 bytes would be cut off.
    if (::poll(&p, 1, 1000) != 1) return "";
    char buf[512];
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&sa), &len);
    if (from) *from = ntohl(sa.sin_addr.s_addr);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

class NetnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = netns::UnavailableReason(); !why.empty()) TEST_SKIP_MISSING(why);
  }
};

TEST_F(NetnsTest, FreshNamespaceHasOnlyLoopbackUpAndIsRemovedWithItsObject) {
  std::string path;
  {
    netns::Namespace ns("lo");
    path = "/var/run/netns/" + ns.name();
    EXPECT_TRUE(Exists(path));
    EXPECT_NE(ns.name().find(std::to_string(::getpid())), std::string::npos);

    const auto list = AdaptersIn(ns);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "lo");
    EXPECT_TRUE(list[0].up);
    EXPECT_TRUE(list[0].loopback);
    ASSERT_EQ(list[0].ipv4.size(), 1u);
    EXPECT_EQ(list[0].ipv4[0].address, Ip(127, 0, 0, 1));
    EXPECT_EQ(list[0].ipv4[0].mask, Ip(255, 0, 0, 0));
  }
  EXPECT_FALSE(Exists(path));
}

TEST_F(NetnsTest, VethJoinsTwoNamespacesAndEachSeesOnlyItsEnd) {
  netns::Namespace a("a"), b("b");
  netns::Veth link(a, "169.254.0.1/16", b, "169.254.1.5/16");
  // Linux interface names hold 16 bytes with the closing NUL, which leaves 15 characters.
  EXPECT_LE(link.nameA().size(), 15u);
  EXPECT_LE(link.nameB().size(), 15u);

  const auto inA = AdaptersIn(a);
  ASSERT_EQ(inA.size(), 2u);
  const auto* endA = Find(inA, link.nameA());
  ASSERT_NE(endA, nullptr);
  EXPECT_EQ(Find(inA, link.nameB()), nullptr);
  EXPECT_TRUE(endA->up);
  EXPECT_FALSE(endA->loopback);
  EXPECT_NE(endA->mac, (std::array<std::uint8_t, 6>{}));
  EXPECT_EQ(endA->index, a.LinkIndex(link.nameA()));
  ASSERT_EQ(endA->ipv4.size(), 1u);
  EXPECT_EQ(endA->ipv4[0].address, Ip(169, 254, 0, 1));
  EXPECT_EQ(endA->ipv4[0].mask, Ip(255, 255, 0, 0));
  EXPECT_EQ(endA->ipv4[0].broadcast, Ip(169, 254, 255, 255));
  EXPECT_EQ(a.LinkIndex(link.nameB()), 0u);

  // The calling thread stays in its own namespace.
  EXPECT_EQ(Find(os::ListNetAdapters(), link.nameA()), nullptr);

  // A datagram crosses the pair; the receiver sees the sender's address.
  std::string got;
  std::uint32_t from = 0;
  auto receiver = b.Start([&] {
    Udp rx(Ip(169, 254, 1, 5), 40001);
    ASSERT_TRUE(rx.bound());
    got = rx.Receive(&from);
  });
  a.Run([&] {
    // Up to 20 sends 20 ms apart span about 400 ms, well inside the receiver's one second.
    Udp tx(Ip(169, 254, 0, 1));
    // The receiver may still be binding: repeat until it has read one.
    for (int i = 0; i < 20 && tx.SendTo(Ip(169, 254, 1, 5), 40001, "ping"); ++i) ::usleep(20000);
  });
  receiver.join();
  EXPECT_EQ(got, "ping");
  EXPECT_EQ(from, Ip(169, 254, 0, 1));
}

TEST_F(NetnsTest, VethIsDeletedByItsDestructorEvenWhenANamespaceWentFirst) {
  std::string nameA;
  unsigned indexWhileAlive = 0;
  netns::Namespace a("a");
  {
    // The link is declared after b and so would be destroyed first; assigning a new namespace to b
    // is what turns the order round.
    netns::Namespace b("b");
    netns::Veth link(a, "", b, "");
    nameA = link.nameA();
    indexWhileAlive = a.LinkIndex(nameA);
    // Namespace b goes first; the pair must still be removable.
    b = netns::Namespace("b2");
  }
  // Without this, an index of 0 below could also mean that the link never existed.
  EXPECT_NE(indexWhileAlive, 0u);
  EXPECT_EQ(a.LinkIndex(nameA), 0u);
}

TEST_F(NetnsTest, BridgeDeliversOneBroadcastToEveryPortEvenWithOneAddressTwice) {
  netns::Namespace host("h"), c1("c1"), c2("c2");
  netns::Bridge lan(host, "169.254.0.1/16");
  lan.Connect(c1, "169.254.1.5/16");
  lan.Connect(c2, "169.254.1.5/16");

  std::string got1, got2;
  std::atomic<int> listening{0};
  auto listen = [&](std::string& got) {
    Udp rx(0, 40002);  // any address: a broadcast arrives here
    // Counted only after the bind in Udp's constructor, so the broadcast is not sent before both
    // sockets can take it.
    ++listening;
    got = rx.Receive();
  };
  auto t1 = c1.Start([&] { listen(got1); });
  auto t2 = c2.Start([&] { listen(got2); });
  while (listening < 2) ::usleep(1000);
  host.Run([&] {
    // The host has no default route; the bound source address leads the limited broadcast out
    // through the bridge.
    Udp tx(Ip(169, 254, 0, 1));
    EXPECT_TRUE(tx.SendTo(Ip(255, 255, 255, 255), 40002, "hello"));
  });
  t1.join();
  t2.join();
  EXPECT_EQ(got1, "hello");
  EXPECT_EQ(got2, "hello");
}

// One datagram sent the moment a link is made must arrive: a link whose
// kernel side is not yet active drops what it is handed, and no caller should
// have to guess how long that lasts.
class FirstDatagram {
 public:
  // Returns once the socket is bound in the other namespace, so whatever is sent afterwards finds
  // a listener. The one second of Receive starts about then too, and the links must be made within
  // it.
  FirstDatagram(const netns::Namespace& receiverSpace, std::uint16_t port) {
    // Shared with the thread, because the constructor may return while set_value is still at work
    // on the promise.
    auto bound = std::make_shared<std::promise<void>>();
    auto ready = bound->get_future();
    // The thread keeps this and writes got_, so the object must stay in place until Wait has
    // joined it.
    receiver_ = receiverSpace.Start([this, port, bound] {
      Udp rx(0, port);
      bound->set_value();
      got_ = rx.Receive();
    });
    ready.wait();
  }
  // Call it exactly once: a second join throws, and destroying a thread still joinable ends the
  // process.
  std::string Wait() {
    receiver_.join();
    return got_;
  }

 private:
  std::thread receiver_;
  std::string got_;
};

TEST_F(NetnsTest, NewLinksCarryTheFirstDatagram) {
  for (int round = 0; round < 8; ++round) {
    netns::Namespace a("a"), b("b");
    FirstDatagram rx(b, 40003);
    netns::Veth link(a, "169.254.0.1/16", b, "169.254.1.5/16");
    // A broadcast needs no ARP exchange, which for a unicast would hold the datagram back while
    // the neighbour is looked up and so could hide a link that is not ready.
    a.Run([&] { EXPECT_TRUE(Udp(Ip(169, 254, 0, 1)).SendTo(Ip(169, 254, 255, 255), 40003, "veth")); });
    EXPECT_EQ(rx.Wait(), "veth") << "round " << round;
  }
  for (int round = 0; round < 4; ++round) {
    netns::Namespace host("h"), c1("c1"), c2("c2");
    FirstDatagram rx1(c1, 40004), rx2(c2, 40004);
    netns::Bridge lan(host, "169.254.0.1/16");
    lan.Connect(c1, "169.254.1.5/16");
    lan.Connect(c2, "169.254.1.6/16");
    host.Run([&] { EXPECT_TRUE(Udp(Ip(169, 254, 0, 1)).SendTo(Ip(255, 255, 255, 255), 40004, "bridge")); });
    EXPECT_EQ(rx1.Wait(), "bridge") << "round " << round;
    EXPECT_EQ(rx2.Wait(), "bridge") << "round " << round;
  }
}

TEST_F(NetnsTest, ThreadsStartedInsideInheritTheNamespace) {
  netns::Namespace ns("t");
  netns::Namespace peer("p");
  netns::Veth link(ns, "169.254.3.1/16", peer, "");
  bool seen = false;
  ns.Run([&] {
    // A new thread starts in the network namespace of the thread that creates it, here the one Run
    // put it in.
    std::thread inner([&] { seen = Find(os::ListNetAdapters(), link.nameA()) != nullptr; });
    inner.join();
  });
  EXPECT_TRUE(seen);
}

TEST_F(NetnsTest, RunRethrowsWhatTheFunctionThrows) {
  netns::Namespace ns("x");
  EXPECT_THROW(ns.Run([] { throw std::runtime_error("inside"); }), std::runtime_error);
}

TEST_F(NetnsTest, AddressesAndDefaultRouteShowInTheAdapterList) {
  netns::Namespace a("a"), b("b");
  netns::Veth link(a, "169.254.0.1/16", b, "");
  a.AddAddress(link.nameA(), "169.254.9.9/24");
  a.AddDefaultRoute(link.nameA(), "169.254.0.254");

  auto list = AdaptersIn(a);
  const auto* end = Find(list, link.nameA());
  ASSERT_NE(end, nullptr);
  ASSERT_EQ(end->ipv4.size(), 2u);
  EXPECT_EQ(end->ipv4[1].address, Ip(169, 254, 9, 9));
  EXPECT_EQ(end->ipv4[1].mask, Ip(255, 255, 255, 0));
  EXPECT_EQ(end->ipv4[1].broadcast, Ip(169, 254, 9, 255));
  EXPECT_EQ(end->gateway, Ip(169, 254, 0, 254));
  EXPECT_EQ(Find(list, "lo")->gateway, 0u);

  a.DeleteAddress(link.nameA(), "169.254.9.9/24");
  a.SetLinkUp(link.nameA(), false);
  list = AdaptersIn(a);
  // The assignment above replaced the elements end pointed to, so it is looked up again.
  end = Find(list, link.nameA());
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->ipv4.size(), 1u);
  EXPECT_FALSE(end->up);
}

// In a mount namespace of its own, on an empty /run/netns (no other
// process on the machine sweeps there), a child makes two namespaces joined
// by a veth pair and ends as NETNS_END says, without running their
// destructors; then this process counts the namespaces still there within
// 30 s. The report file gets the namespaces' names and that count.
TEST(NetnsEnd, OtherProcess) {
  const char* out = ::getenv("NETNS_REPORT");
  const char* end = ::getenv("NETNS_END");
  if (!out || !end) GTEST_SKIP() << "the peer of NetnsEnd's tests";
  ::mkdir("/var/run/netns", 0755);
  ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
  // Without private propagation the tmpfs below could also appear in the machine's own mount
  // namespace.
  ASSERT_EQ(::mount("", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  ASSERT_EQ(::mount("netns-end", "/var/run/netns", "tmpfs", 0, nullptr), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Plain new without delete: no way of ending the child runs these destructors.
    auto* a = new netns::Namespace("end");
    auto* b = new netns::Namespace("end");
    new netns::Veth(*a, "169.254.0.1/16", *b, "169.254.0.2/16");
    // The temporary stream closes at the end of this statement, so the names are on file even
    // before a SIGKILL.
    std::ofstream(out) << a->name() << "\n" << b->name() << "\n";
    const std::string how = end;
    if (how == "exit") std::exit(0);  // what a fuzzer's driver does: the objects were never deleted
    if (how == "_exit") ::_exit(0);
    ::raise(SIGKILL);
  }
  ::waitpid(child, nullptr, 0);
  auto left = [] {
    int n = 0;
    for (auto it = std::filesystem::directory_iterator("/var/run/netns"); it != std::filesystem::directory_iterator(); ++it) ++n;
    return n;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (left() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ofstream(out, std::ios::app) << "left " << left() << "\n";
}

// However a process that made namespaces ends, they are removed soon after.
TEST_F(NetnsTest, NamespacesGoWhenTheirProcessEndsWithoutDestructors) {
  const test_support::scratch_folder folder("netns-end");
  for (const char* how : {"exit", "_exit", "kill"}) {
    SCOPED_TRACE(how);
    const std::string out = folder.file(std::string(how) + ".txt");
    // The pid is spelled out because /proc/self would name the shell that std::system starts.
    const std::string command = std::string("NETNS_END=") + how + " NETNS_REPORT=" + out + " /proc/" +
                                std::to_string(::getpid()) + "/exe --gtest_filter=NetnsEnd.OtherProcess >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // A skipped helper exits with 0 as well, so only the three lines show that it ran.
    ASSERT_EQ(lines.size(), 3u) << command;
    EXPECT_EQ(lines[0].rfind("ds-", 0), 0u) << lines[0];
    EXPECT_EQ(lines[2], "left 0") << lines[0] << " " << lines[1];
  }
}

TEST_F(NetnsTest, BadAddressTextThrows) {
  netns::Namespace a("a"), b("b");
  netns::Veth link(a, "", b, "");
  EXPECT_THROW(a.AddAddress(link.nameA(), "169.254.300.1/16"), std::system_error);
  EXPECT_THROW(a.AddAddress("nosuchlink", "169.254.0.1/16"), std::system_error);
}

}  // namespace
