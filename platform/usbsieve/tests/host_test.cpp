// The driver's host and its clients in separate processes: the host program
// serves the cameras of its environment to another process, frames reach
// that process through the shared stream memory, a host that dies removes
// its cameras from its clients (no call hangs), and a client that dies
// holding frames gives the host its buffers back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gigecam/Streamer.h"
#include "usbsieve/camera.h"
#include "usbsieve/driver.h"
#include "usbsieve/host.h"

namespace usbsieve {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kRw = kGenericRead | kGenericWrite;

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint64_t Le64(const uint8_t* p) { return Le32(p) | uint64_t(Le32(p + 4)) << 32; }

bool Request(Handle h, uint32_t code, const void* in = nullptr, uint32_t inLength = 0, void* out = nullptr,
             uint32_t outLength = 0) {
  uint32_t returned = 0;
  return control(h, code, in, inLength, out, outLength, &returned);
}

// 64 x 8 frames into `buffers` buffers: size, buffers, open, stream enable,
// acquisition start (big-endian device registers, little-endian requests).
bool StartStreaming(Handle h, uint8_t buffers) {
  const auto write = [h](int32_t space, uint64_t address, std::array<uint8_t, 4> value) {
    std::vector<uint8_t> b(65576);
    b[0] = 1;
    b[8] = uint8_t(space);
    for (int i = 0; i < 8; ++i) b[16 + i] = uint8_t(address >> 8 * i);
    b[24] = 4;
    std::memcpy(&b[48], value.data(), 4);
    return Request(h, 0x8000E018, b.data(), uint32_t(b.size()), b.data(), uint32_t(b.size()));
  };
  const uint8_t count[4] = {buffers, 0, 0, 0};
  const uint8_t open[12] = {1};
  return write(4, 0xA000, {0, 0, 0, 64}) && write(4, 0xA004, {0, 0, 0, 8}) && Request(h, 0x8000E020, count, 4) &&
         Request(h, 0x8000E000, open, 12) && write(2, 4, {1, 0, 0, 0}) && write(4, 0xA014, {0, 0, 0, 1});
}

// The oldest completed frame, waiting for one up to five seconds.
bool NextFrame(Handle h, uint8_t (&record)[90]) {
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!Request(h, 0x80006038, nullptr, 0, record, 90)) {
    if (last_error() != error::no_more_items || std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

bool Intact(const uint8_t (&record)[90]) {
  const auto* data = reinterpret_cast<const uint8_t*>(uintptr_t(Le64(record + 20)));
  return data && gigecam::Streamer::IsIntact(data, Le32(record + 28)) &&
         gigecam::Streamer::FrameNumberOf(data, Le32(record + 28)) + 1 == Le32(record + 16);
}

std::future<std::pair<uint32_t, uint32_t>> EventWait(Handle h) {
  return std::async(std::launch::async, [h] {
    uint8_t b[8] = {};
    const bool ok = Request(h, 0x8000E04C, b, 8, b, 8);
    return std::make_pair(ok ? Le32(b + 4) : 0u, ok ? 0u : last_error());
  });
}

// The host program in a folder of its own, this process's driver while it
// runs; it is started and has said that it serves.
class HostProgram {
 public:
  explicit HostProgram(const char* cameras) {
    char dir[] = "/tmp/usbsieve-host-XXXXXX";
    folder_ = mkdtemp(dir) ? dir : "";
    socket_ = folder_ + "/driver";
    int out[2];
    if (folder_.empty() || pipe(out) != 0) return;
    // Everything the child needs is made before the fork.
    std::vector<std::string> env{std::string("USBSIEVE_SIM=") + cameras};
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "USBSIEVE_", 9) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>("usbsieve-host"), socket_.data(), nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      ::close(out[0]);
      execve(USBSIEVE_HOST_PROGRAM, argv, envp.data());
      _exit(127);
    }
    ::close(out[1]);
    char line[256] = {};
    ssize_t n = pid_ > 0 ? read(out[0], line, sizeof line - 1) : -1;
    ::close(out[0]);
    serving_ = n > 0 && std::strstr(line, "simulated cameras at") != nullptr;
    if (const char* before = ::getenv("USBSIEVE_SOCKET")) previous_ = before;
    ::setenv("USBSIEVE_SOCKET", socket_.c_str(), 1);
  }
  ~HostProgram() {
    kill(SIGTERM);
    if (previous_) ::setenv("USBSIEVE_SOCKET", previous_->c_str(), 1);
    else ::unsetenv("USBSIEVE_SOCKET");
    ::unlink(socket_.c_str());
    ::rmdir(folder_.c_str());
  }
  bool serving() const { return serving_; }
  // Signals the host and waits for its end; its exit status.
  int kill(int signal) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  std::string folder_, socket_;
  std::optional<std::string> previous_;
  pid_t pid_ = -1;
  bool serving_ = false;
};

TEST(UsbsieveHost, TheHostProgramServesItsSimulatedCamerasToAnotherProcess) {
  HostProgram host("2");
  ASSERT_TRUE(host.serving());
  std::vector<std::string> serials;
  for (const DeviceEntry& e : enumerate()) serials.push_back(e.serialNumber);
  ASSERT_EQ(serials, (std::vector<std::string>{"U3V-SIM-1", "U3V-SIM-2"}));
  uint16_t version[4] = {};
  ASSERT_TRUE(driver_file_version(version));

  const Handle h = open(enumerate().front().path, kRw, 3, kOpenExisting);
  ASSERT_NE(h, kInvalidHandle);
  ASSERT_TRUE(StartStreaming(h, 3));
  // Frames reach this process in the host's buffers, each frame whole.
  for (uint32_t n = 1; n <= 5; ++n) {
    uint8_t record[90];
    ASSERT_TRUE(NextFrame(h, record));
    EXPECT_EQ(Le32(record + 16), n);
    EXPECT_EQ(Le32(record + 28), 64u * 8);
    EXPECT_TRUE(Intact(record));
    ASSERT_TRUE(Request(h, 0x8000A03C, record, 90));
  }
  EXPECT_TRUE(close(h));
  EXPECT_EQ(host.kill(SIGTERM), 0) << "a clean stop on SIGTERM";
}

TEST(UsbsieveHost, AHostThatDiesRemovesItsCamerasFromItsClients) {
  HostProgram host("1");
  ASSERT_TRUE(host.serving());
  const std::string path = enumerate().at(0).path;
  const Handle streams = open(path, kRw, 3, kOpenExisting), waits = open(path, kRw, 3, kOpenExisting),
               later = open(path, kRw, 3, kOpenExisting);
  ASSERT_NE(streams, kInvalidHandle);
  ASSERT_TRUE(StartStreaming(streams, 2));
  uint8_t record[90];
  ASSERT_TRUE(NextFrame(streams, record));
  auto pending = EventWait(waits);
  EXPECT_EQ(pending.wait_for(50ms), std::future_status::timeout);

  host.kill(SIGKILL);
  // The pending wait and a wait begun afterwards report the removal once
  // per handle; everything else fails at once.
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(pending.get(), std::make_pair(1u, 0u));
  EXPECT_EQ(EventWait(waits).get(), std::make_pair(0u, error::device_removed));
  EXPECT_EQ(EventWait(later).get(), std::make_pair(1u, 0u));
  uint8_t state[12];
  EXPECT_FALSE(Request(streams, 0x80006044, nullptr, 0, state, 12));
  EXPECT_EQ(last_error(), error::device_removed);
  EXPECT_TRUE(Intact(record)) << "a frame taken stays mapped until its handle closes";

  EXPECT_TRUE(enumerate().empty());
  EXPECT_EQ(open(path, kRw, 3, kOpenExisting), kInvalidHandle);
  EXPECT_EQ(last_error(), error::file_not_found);
  uint16_t version[4];
  EXPECT_FALSE(driver_file_version(version));
  for (Handle h : {streams, waits, later}) EXPECT_TRUE(close(h));
}

TEST(UsbsieveHost, AClientThatDiesHoldingFramesGivesItsBuffersBack) {
  LocalHost host;
  CameraConfig config;
  config.camera.identity.serialNumber = "U3V-DIES";
  config.camera.stream.frameRate = 500;
  Camera camera(config);
  const std::string path = camera.plug(host);

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // The child is killed however the test ends.
  struct Child {
    ~Child() {
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    pid_t pid;
  } child{fork()};
  ASSERT_GE(child.pid, 0);
  if (child.pid == 0) {
    // Streams, holds two frames, and waits for an event until it is killed
    // (on its one thread: a forked child starts no other).
    const Handle h = open(path, kRw, 3, kOpenExisting);
    const Handle w = open(path, kRw, 3, kOpenExisting);
    uint8_t a[90], b[90];
    bool ok = h != kInvalidHandle && w != kInvalidHandle && StartStreaming(h, 4) && NextFrame(h, a) &&
              Request(h, 0x8000E040, a, 90, a, 90) && NextFrame(h, b) && Request(h, 0x8000E040, b, 90, b, 90);
    const char done = ok ? 'y' : 'n';
    if (write(ready[1], &done, 1) != 1) _exit(1);
    uint8_t event[8] = {};
    Request(w, 0x8000E04C, event, 8, event, 8);
    _exit(2);
  }
  ::close(ready[1]);
  char done = 0;
  ASSERT_EQ(read(ready[0], &done, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(done, 'y');
  ASSERT_TRUE(camera.waitFor([](const Counters& c) { return c.pendingWaits == 1; }, 5s));
  EXPECT_EQ(camera.counters().buffers, 4u);
  EXPECT_TRUE(camera.streaming());

  ::kill(child.pid, SIGKILL);
  waitpid(child.pid, nullptr, 0);
  child.pid = -1;
  // Its session ends: the wait, the stream and its buffers with it.
  EXPECT_TRUE(camera.waitFor([](const Counters& c) { return c.pendingWaits == 0 && c.buffers == 0; }, 5s));
  EXPECT_FALSE(camera.streaming());

  // Another client streams on the same camera with all its buffers.
  const Handle h = open(path, kRw, 3, kOpenExisting);
  ASSERT_NE(h, kInvalidHandle);
  ASSERT_TRUE(StartStreaming(h, 4));
  EXPECT_EQ(camera.counters().buffers, 4u);
  uint8_t record[90];
  ASSERT_TRUE(NextFrame(h, record));
  EXPECT_TRUE(Intact(record));
  EXPECT_TRUE(close(h));
  EXPECT_EQ(camera.counters().buffers, 0u) << "closing the owner handle ends the stream";
}

}  // namespace
}  // namespace usbsieve
