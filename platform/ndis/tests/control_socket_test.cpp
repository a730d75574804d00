// The control device reached from another real process over the socket.
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ndis/control_socket.h"
#include "support.h"
#include <test_support/scratch_folder.h>

extern char** environ;

namespace {

// The codes of the test device in device_test.cpp.
constexpr ULONG kLockUser = CTL_CODE(0x12, 0x202, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kAddNeither = CTL_CODE(0x12, 0x203, METHOD_NEITHER, FILE_ANY_ACCESS);
constexpr ULONG kMapPool = CTL_CODE(0x12, 0x204, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kUnmap = CTL_CODE(0x12, 0x205, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kEcho = CTL_CODE(0x12, 0x201, METHOD_BUFFERED, FILE_ANY_ACCESS);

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

// The other process: started by the test below with the socket's path.
TEST(ControlSocketPeer, OtherProcess) {
  const char* path = std::getenv("NDIS_CONTROL_PEER");
  if (!path) GTEST_SKIP() << "runs only as the peer process of ControlSocket tests";
  NTSTATUS st;
  auto c = ndis::ControlSocketClient::Connect(path, &st);
  ASSERT_EQ(st, STATUS_SUCCESS);
  UCHAR in[3] = {1, 2, 3}, out[3] = {};
  ULONG got = 0;
  ASSERT_EQ(c->Control(kEcho, in, 3, out, 3, &got), STATUS_SUCCESS);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(out[0], 3);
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

namespace {

TEST(ControlSocket, AnotherProcessLocksMapsAndClosesThroughTheSocket) {
  NTSTATUS st;
  auto driver = ndis::Driver::Load(TestControlDriverEntry, &st);
  ASSERT_EQ(st, STATUS_SUCCESS);
  const test_support::scratch_folder folder("ndis-ctl");
  std::string path = folder.file("ctl.sock");
  pid_t pid = 0;
  {
    auto server = ndis::ControlSocketServer::Start(path, "\\\\.\\testctl");
    ASSERT_NE(server, nullptr);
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
  }  // the server has served the disconnect
  EXPECT_EQ(gTestControlCreator, static_cast<uintptr_t>(pid));  // the handle is the peer's
  EXPECT_EQ(gTestControlMajors.front(), IRP_MJ_CREATE);
  ASSERT_GE(gTestControlMajors.size(), 3u);
  EXPECT_EQ(gTestControlMajors[gTestControlMajors.size() - 2], IRP_MJ_CLEANUP);
  EXPECT_EQ(gTestControlMajors.back(), IRP_MJ_CLOSE);
  EXPECT_EQ(driver->Unload(), "");  // cleanup unlocked and freed everything
}

size_t Entries(const char* dir) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) n += !e.path().empty();
  return n;
}

// A long-running server outlives many clients: each finished connection's
// socket and thread are given up, not kept until the server ends.
TEST(ControlSocket, ClientsThatComeAndGoLeaveNoSocketsOrThreadsBehind) {
  NTSTATUS st;
  auto driver = ndis::Driver::Load(TestControlDriverEntry, &st);
  ASSERT_EQ(st, STATUS_SUCCESS);
  char dir[] = "/tmp/ndis-ctl-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/testctl";
  {
    auto server = ndis::ControlSocketServer::Start(path, "\\\\.\\testctl");
    ASSERT_NE(server, nullptr);
    const size_t fds = Entries("/proc/self/fd"), threads = Entries("/proc/self/task");
    auto echo = [&](ndis::ControlSocketClient& c) {
      UCHAR in[1] = {7}, out[1] = {};
      ULONG got = 0;
      return c.Control(kEcho, in, 1, out, 1, &got);
    };
    for (int i = 0; i < 20; ++i) {
      auto c = ndis::ControlSocketClient::Connect(path, &st);
      ASSERT_NE(c, nullptr);
      ASSERT_EQ(echo(*c), STATUS_SUCCESS);
    }
    auto last = ndis::ControlSocketClient::Connect(path, &st);
    ASSERT_NE(last, nullptr);
    ASSERT_EQ(echo(*last), STATUS_SUCCESS);
    // The live connection (both ends, one thread), and at most one that was
    // still ending when the last client came.
    EXPECT_LE(Entries("/proc/self/fd"), fds + 3);
    EXPECT_LE(Entries("/proc/self/task"), threads + 2);
  }
  EXPECT_EQ(driver->Unload(), "");
  rmdir(dir);
}

// A closed handle is gone when the close returns, however long its cleanup
// takes: what the process does next through another handle must not be
// undone by it.
TEST(ControlSocket, AClientsCloseReturnsOnceTheDeviceHasCleanedUpAndClosedTheHandle) {
  NTSTATUS st;
  auto driver = ndis::Driver::Load(TestControlDriverEntry, &st);
  ASSERT_EQ(st, STATUS_SUCCESS);
  const test_support::scratch_folder folder("ndis-ctl");
  const std::string path = folder.file("ctl.sock");
  {
    auto server = ndis::ControlSocketServer::Start(path, "\\\\.\\testctl");
    ASSERT_NE(server, nullptr);
    gTestCleanupDelayMs = 300;
    auto c = ndis::ControlSocketClient::Connect(path, &st);
    ASSERT_NE(c, nullptr);
    const size_t before = gTestControlMajors.size();
    c.reset();
    gTestCleanupDelayMs = 0;
    ASSERT_EQ(gTestControlMajors.size(), before + 2);
    EXPECT_EQ(gTestControlMajors[before], IRP_MJ_CLEANUP);
    EXPECT_EQ(gTestControlMajors[before + 1], IRP_MJ_CLOSE);
  }
  EXPECT_EQ(driver->Unload(), "");
}

}  // namespace
