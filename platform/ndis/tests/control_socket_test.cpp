// The control device reached from another real process over the socket.
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "ndis/control_socket.h"
#include "support.h"
#include <test_support/scratch_folder.h>
#include <test_support/thread_signal.h>

extern char** environ;

namespace {

// The codes of the test device in device_test.cpp.
constexpr ULONG kLockUser = CTL_CODE(0x12, 0x202, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kAddNeither = CTL_CODE(0x12, 0x203, METHOD_NEITHER, FILE_ANY_ACCESS);
constexpr ULONG kMapPool = CTL_CODE(0x12, 0x204, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kUnmap = CTL_CODE(0x12, 0x205, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kEcho = CTL_CODE(0x12, 0x201, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kHeldEcho = CTL_CODE(0x12, 0x20B, METHOD_BUFFERED, FILE_ANY_ACCESS);

NTSTATUS Lock(ndis::ControlSocketClient& c, void* va, uint32_t len) {
  UCHAR rec[12];
  uint64_t v = reinterpret_cast<uint64_t>(va);
  std::memcpy(rec, &v, 8);
  std::memcpy(rec + 8, &len, 4);
  return c.Control(kLockUser, rec, sizeof rec, nullptr, 0, nullptr);
}
bool Mapped(void* p) {
  unsigned char v;
  return mincore(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t{PAGE_SIZE - 1}),
                 PAGE_SIZE, &v) == 0;
}

// The answer to three bytes sent to an echo code of the test device.
struct EchoReply {
  NTSTATUS status = STATUS_PENDING;
  ULONG got = 0;
  std::array<UCHAR, 3> bytes{};
};

EchoReply Echo(ndis::ControlSocketClient& c, UCHAR first) {
  UCHAR in[3] = {first, UCHAR(first + 1), UCHAR(first + 2)};
  EchoReply r;
  r.status = c.Control(kEcho, in, 3, r.bytes.data(), 3, &r.got);
  return r;
}

// The device's echo: the three bytes from `first` on, come back reversed.
::testing::AssertionResult EchoedBack(const EchoReply& r, UCHAR first) {
  const std::array<UCHAR, 3> reversed{UCHAR(first + 2), UCHAR(first + 1), first};
  if (r.status != STATUS_SUCCESS) return ::testing::AssertionFailure() << "status 0x" << std::hex << r.status;
  if (r.got != 3) return ::testing::AssertionFailure() << r.got << " bytes back";
  if (r.bytes != reversed)
    return ::testing::AssertionFailure() << "back " << int(r.bytes[0]) << " " << int(r.bytes[1]) << " "
                                         << int(r.bytes[2]);
  return ::testing::AssertionSuccess();
}

// The other process: started by the test below with the socket's path.
TEST(ControlSocketPeer, OtherProcess) {
  const char* path = std::getenv("NDIS_CONTROL_PEER");
  if (!path) GTEST_SKIP() << "runs only as the peer process of ControlSocket tests";
  NTSTATUS st;
  auto c = ndis::ControlSocketClient::Connect(path, &st);
  ASSERT_EQ(st, STATUS_SUCCESS);
  ASSERT_TRUE(EchoedBack(Echo(*c, 1), 1));
  // Shared memory is this process's memory for the device.
  auto* buf = static_cast<UCHAR*>(c->Allocate(100));
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(Lock(*c, buf + 4, 10), STATUS_SUCCESS);
  EXPECT_EQ(buf[4], 0xC0);
  EXPECT_EQ(buf[13], 0xC0 + 9);
  // Memory the device was never given is not this process's.
  auto* privateMem = static_cast<UCHAR*>(std::malloc(64));
  EXPECT_EQ(c->Control(kAddNeither, privateMem, 64, nullptr, 0, nullptr), STATUS_ACCESS_VIOLATION);
  std::free(privateMem);
  // A driver buffer mapped into this process, and unmapped again.
  uint64_t va = 0;
  ULONG got = 0;
  ASSERT_EQ(c->Control(kMapPool, nullptr, 0, &va, 8, &got), STATUS_SUCCESS);
  auto* pool = reinterpret_cast<UCHAR*>(va);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool[0], 0x5A);
  EXPECT_EQ(pool[2 * PAGE_SIZE - 1], 0x5A);
  EXPECT_EQ(c->Control(kUnmap, nullptr, 0, nullptr, 0, nullptr), STATUS_SUCCESS);
  EXPECT_FALSE(Mapped(pool));
}

}  // namespace

// The driver and device of device_test.cpp.
NTSTATUS TestControlDriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING* path);
extern std::vector<UCHAR> gTestControlMajors;
extern uintptr_t gTestControlCreator;
extern std::atomic<int> gTestCleanupDelayMs;
extern std::atomic<bool> gTestHeldEchoInside, gTestHeldEchoRelease;

namespace {

// The driver of device_test.cpp loaded, its control device served on a
// socket of the test's own.
class ControlSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    NTSTATUS st;
    driver_ = ndis::Driver::Load(TestControlDriverEntry, &st);
    ASSERT_EQ(st, STATUS_SUCCESS);
    server_ = ndis::ControlSocketServer::Start(path_, "\\\\.\\testctl");
    ASSERT_NE(server_, nullptr);
  }
  void TearDown() override { server_.reset(); }

  std::unique_ptr<ndis::ControlSocketClient> Connect() {
    NTSTATUS st;
    return ndis::ControlSocketClient::Connect(path_, &st);
  }
  // Ends the server, once it has served every disconnect.
  void StopServer() { server_.reset(); }
  // What the driver's unload found left over; the server ends first.
  std::string Unload() {
    StopServer();
    return driver_->Unload();
  }

  const test_support::scratch_folder folder_{"ndis-ctl"};
  const std::string path_ = folder_.file("ctl.sock");

 private:
  std::unique_ptr<ndis::Driver> driver_;
  std::unique_ptr<ndis::ControlSocketServer> server_;
};

TEST_F(ControlSocket, AnotherProcessLocksMapsAndClosesThroughTheSocket) {
  pid_t pid = 0;
  {
    const std::string& path = path_;
    std::string env = "NDIS_CONTROL_PEER=" + path;
    std::vector<std::string> envs = {env};
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "NDIS_CONTROL_PEER=", 18) != 0) envs.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=ControlSocketPeer.OtherProcess";
    char exe[] = "/proc/self/exe";
    char* argv[] = {exe, filter.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  StopServer();  // it has served the disconnect
  EXPECT_EQ(gTestControlCreator, static_cast<uintptr_t>(pid));  // the handle is the peer's
  EXPECT_EQ(gTestControlMajors.front(), IRP_MJ_CREATE);
  ASSERT_GE(gTestControlMajors.size(), 3u);
  EXPECT_EQ(gTestControlMajors[gTestControlMajors.size() - 2], IRP_MJ_CLEANUP);
  EXPECT_EQ(gTestControlMajors.back(), IRP_MJ_CLOSE);
  EXPECT_EQ(Unload(), "");  // cleanup unlocked and freed everything
}

size_t Entries(const char* dir) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) n += !e.path().empty();
  return n;
}

// A long-running server outlives many clients: each finished connection's
// socket and thread are given up, not kept until the server ends.
TEST_F(ControlSocket, ClientsThatComeAndGoLeaveNoSocketsOrThreadsBehind) {
  {
    const size_t fds = Entries("/proc/self/fd"), threads = Entries("/proc/self/task");
    for (int i = 0; i < 20; ++i) {
      auto c = Connect();
      ASSERT_NE(c, nullptr);
      ASSERT_TRUE(EchoedBack(Echo(*c, 7), 7));
    }
    auto last = Connect();
    ASSERT_NE(last, nullptr);
    ASSERT_TRUE(EchoedBack(Echo(*last, 7), 7));
    // The live connection (both ends, one thread), and at most one that was
    // still ending when the last client came.
    EXPECT_LE(Entries("/proc/self/fd"), fds + 3);
    EXPECT_LE(Entries("/proc/self/task"), threads + 2);
  }
  EXPECT_EQ(Unload(), "");
}

// A closed handle is gone when the close returns, however long its cleanup
// takes: what the process does next through another handle must not be
// undone by it.
TEST_F(ControlSocket, AClientsCloseReturnsOnceTheDeviceHasCleanedUpAndClosedTheHandle) {
  {
    gTestCleanupDelayMs = 300;
    auto c = Connect();
    ASSERT_NE(c, nullptr);
    const size_t before = gTestControlMajors.size();
    c.reset();
    gTestCleanupDelayMs = 0;
    ASSERT_EQ(gTestControlMajors.size(), before + 2);
    EXPECT_EQ(gTestControlMajors[before], IRP_MJ_CLEANUP);
    EXPECT_EQ(gTestControlMajors[before + 1], IRP_MJ_CLOSE);
  }
  EXPECT_EQ(Unload(), "");
}

using namespace std::chrono_literals;

using test_support::threads_in;
using test_support::wait_for;

// A signal that interrupts the thread waiting for a slow reply: the request
// still gets its own reply, and so does every request after it.
TEST_F(ControlSocket, ASignalInTheWaitingThreadLeavesEveryRequestItsOwnReply) {
  {
    test_support::application_signal signal;
    for (const bool waiting : {false, true}) {
      SCOPED_TRACE(waiting ? "a request that may pend" : "a plain request");
      auto c = Connect();
      ASSERT_NE(c, nullptr);
      gTestHeldEchoInside = false;
      gTestHeldEchoRelease = false;
      std::atomic<pid_t> tid{0};
      UCHAR in[3] = {1, 2, 3};
      EchoReply held;
      std::thread caller([&] {
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        held.status = waiting ? c->ControlWaiting(kHeldEcho, in, 3, held.bytes.data(), 3, &held.got, 600'000)
                              : c->Control(kHeldEcho, in, 3, held.bytes.data(), 3, &held.got);
      });
      const bool blocked = wait_for(
          [&] {
            const auto in = threads_in(SYS_recvmsg);
            return gTestHeldEchoInside && tid && std::find(in.begin(), in.end(), tid.load()) != in.end();
          },
          30s);
      EXPECT_TRUE(blocked);
      EXPECT_TRUE(blocked && signal.interrupt(tid));
      gTestHeldEchoRelease = true;
      caller.join();
      EXPECT_TRUE(EchoedBack(held, 1));
      for (UCHAR first : {10, 20, 30}) EXPECT_TRUE(EchoedBack(Echo(*c, first), first));
    }
  }
  EXPECT_EQ(Unload(), "");
}

// The server's threads taken by an application's signal: the connection
// waiting for its next request and the listener waiting for the next
// client go on serving.
TEST_F(ControlSocket, ASignalInTheServersThreadsEndsNoConnection) {
  std::future<std::unique_ptr<ndis::ControlSocketClient>> next;  // ends once the server has gone
  {
    test_support::application_signal signal;
    auto c = Connect();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(EchoedBack(Echo(*c, 1), 1));
    std::vector<pid_t> serving, listening;
    ASSERT_TRUE(wait_for(
        [&] {
          serving = threads_in(SYS_recvmsg, "ndis-control");
          listening = threads_in(SYS_accept4);
          return serving.size() == 1 && listening.size() == 1;
        },
        30s));
    ASSERT_TRUE(signal.interrupt(serving[0]));
    ASSERT_TRUE(signal.interrupt(listening[0]));
    EXPECT_TRUE(EchoedBack(Echo(*c, 40), 40));
    next = std::async(std::launch::async, [this] { return Connect(); });
    ASSERT_EQ(next.wait_for(30s), std::future_status::ready) << "no answer to the next client";
    auto second = next.get();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(EchoedBack(Echo(*second, 50), 50));
  }
  EXPECT_EQ(Unload(), "");
}

// The records of a device that breaks off an exchange, in the layout of the
// wire: a header of four 32-bit words, two 64-bit words, a status and the
// bytes returned, then the data.
struct Record {
  uint32_t type, code, inLen, outLen;
  uint64_t address, bytes;
  int32_t status;
  uint32_t returned;
};
static_assert(sizeof(Record) == 40, "the wire's header");
constexpr uint32_t kReplyRecord = 3;

// A device at the far end of the socket that answers the hello, then the
// first request with `broken` and, after it, a well-formed reply that no
// request should ever read. It notes what came next: another request, or
// the end of the connection.
class BreakingDevice {
 public:
  BreakingDevice(const std::string& path, std::vector<uint8_t> broken) : broken_(std::move(broken)) {
    listener_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 1) != 0) return;
    thread_ = std::thread([this] { Serve(); });
  }
  ~BreakingDevice() {
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  bool listening() const { return thread_.joinable(); }
  // "request" or "end", once known.
  std::string Next() { return next_.get_future().get(); }

 private:
  void Serve() {
    const int s = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (s < 0) return next_.set_value("no client");
    Record hello{kReplyRecord, 0, 0, 0, 0, 0, 0, 0};
    send(s, &hello, sizeof hello, MSG_NOSIGNAL);
    uint8_t request[1024];
    if (recv(s, request, sizeof request, 0) > 0) {
      send(s, broken_.data(), broken_.size(), MSG_NOSIGNAL);
      uint8_t stale[sizeof(Record) + 3];
      const Record r{kReplyRecord, kEcho, 0, 0, 0, 0, STATUS_SUCCESS, 3};
      std::memcpy(stale, &r, sizeof r);
      std::memcpy(stale + sizeof r, "OLD", 3);
      send(s, stale, sizeof stale, MSG_NOSIGNAL);
    }
    const ssize_t n = recv(s, request, sizeof request, 0);
    next_.set_value(n > 0 ? "request" : "end");
    close(s);
  }

  std::vector<uint8_t> broken_;
  int listener_ = -1;
  std::thread thread_;
  std::promise<std::string> next_;
};

std::vector<uint8_t> Encoded(const Record& r, size_t dataBytes = 0, size_t cut = sizeof(Record)) {
  std::vector<uint8_t> v(sizeof r + dataBytes, 0x77);
  std::memcpy(v.data(), &r, sizeof r);
  v.resize(cut + dataBytes);
  return v;
}

// An exchange that breaks off half way ends the connection: the device sees
// it end, and every later request fails at once instead of reading a reply
// meant for another.
TEST(ControlSocketClient, AnExchangeBrokenOffHalfWayEndsTheConnection) {
  const struct Case {
    const char* name;
    std::vector<uint8_t> broken;
  } cases[] = {
      {"a record of an unknown kind", Encoded({99, kEcho, 0, 0, 0, 0, STATUS_SUCCESS, 0})},
      {"a reply longer than the output buffer", Encoded({kReplyRecord, kEcho, 0, 0, 0, 0, STATUS_SUCCESS, 8}, 8)},
      {"a record shorter than its header", Encoded({kReplyRecord, kEcho, 0, 0, 0, 0, STATUS_SUCCESS, 0}, 0, 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test_support::scratch_folder folder("ndis-ctl");
    BreakingDevice device(folder.file("ctl.sock"), c.broken);
    ASSERT_TRUE(device.listening());
    NTSTATUS st;
    auto client = ndis::ControlSocketClient::Connect(folder.file("ctl.sock"), &st);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(Echo(*client, 1).status, STATUS_UNSUCCESSFUL);
    const EchoReply later = Echo(*client, 1);
    EXPECT_EQ(later.status, STATUS_UNSUCCESSFUL);
    EXPECT_NE(std::string(later.bytes.begin(), later.bytes.end()), "OLD");
    EXPECT_EQ(client->Allocate(PAGE_SIZE), nullptr);
    EXPECT_EQ(device.Next(), "end");
  }
}

}  // namespace


namespace {

// A client whose connect waits for room in the device's queue of new
// connections, cut by a signal meanwhile, connects once there is room.
TEST(ControlSocketClient, AConnectCutByASignalConnectsOnceTheDeviceHasRoom) {
  const test_support::scratch_folder folder("ndis-ctl");
  const std::string path = folder.file("ctl.sock");
  test_support::full_unix_listener listener(path);

  test_support::application_signal signal;
  std::atomic<pid_t> tid{0};
  std::unique_ptr<ndis::ControlSocketClient> client;
  std::thread connecting([&] {
    tid = static_cast<pid_t>(syscall(SYS_gettid));
    NTSTATUS st;
    client = ndis::ControlSocketClient::Connect(path, &st);
  });
  const bool waiting = wait_for([&] { return tid && test_support::blocked_in(tid, SYS_connect); }, 30s);
  EXPECT_TRUE(waiting);
  EXPECT_TRUE(waiting && signal.interrupt(tid));
  const int s = listener.accept_next(30s);
  EXPECT_GE(s, 0) << "the client gave up";
  const Record hello{kReplyRecord, 0, 0, 0, 0, 0, STATUS_SUCCESS, 0};
  if (s >= 0) send(s, &hello, sizeof hello, MSG_NOSIGNAL);
  connecting.join();
  EXPECT_NE(client, nullptr);
  if (s >= 0) close(s);
  client.reset();
}

}  // namespace
