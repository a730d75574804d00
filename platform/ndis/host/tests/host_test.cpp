// The host as the system runs it: a service process that loads the
// installed filter, attaches it to the interfaces of its network namespace
// and serves its control device, with a simulated camera behind a veth
// link and camera API clients in processes of their own.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>


#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gigecam/Camera.h"
#include "installed_filters.h"
#include "ndis/control_socket.h"
#include "netns/netns.h"
#include "os/atomic_file.h"
#include "os/child_process.h"
#include "os/driver_store.h"
#include "os/net_config.h"
#include "os/services.h"
#include "os/win_status.h"
#include "recorded_install.h"
#include "pktsieve/interface.h"
#include <test_support/requires.h>
#include <test_support/scoped_env.h>
#include <test_support/spawned_program.h>
#include <test_support/wait.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ndis_host_test::RecordInstall;
using test_support::wait_for;

constexpr const char* kService = "pktsieveOlvara";
constexpr const char* kCamera = "169.254.1.10";
constexpr uint32_t kChannel = 0xA9FE010A;

// A control-device client of the host with a channel of kChannel: the
// driver's frame wait for its stream 0, for at most timeoutMs.
std::unique_ptr<ndis::ControlSocketClient> ClientWithChannel(const std::string& socket) {
  NTSTATUS st;
  auto c = ndis::ControlSocketClient::Connect(socket, &st);
  if (!c) return nullptr;
  const pktsieve::CreateChannelIn in{kChannel, 0, 4};
  if (c->Control(pktsieve::kCreateChannel, &in, sizeof in, nullptr, 0, nullptr) != STATUS_SUCCESS) return nullptr;
  return c;
}
NTSTATUS WaitForFrame(ndis::ControlSocketClient& c, unsigned timeoutMs) {
  const pktsieve::KeyStreamIn in{kChannel, 0};
  uint32_t frames = 0;
  ULONG returned = 0;
  return c.ControlWaiting(pktsieve::kWaitFrameStream, &in, sizeof in, &frames, sizeof frames, &returned, timeoutMs);
}

// The client process of the HostedDriver stop tests: a channel and a frame
// wait that pends in the host, sent as a wait with a time limit
// (NDIS_HOST_WAIT_KIND=timed) or as a plain request (plain). It says how
// the wait ended.
TEST(HostedDriverWaitPeer, OtherProcess) {
  const char* socket = std::getenv("NDIS_HOST_WAIT_PEER");
  const char* kind = std::getenv("NDIS_HOST_WAIT_KIND");
  if (!socket || !kind) GTEST_SKIP() << "runs only as the client process of a HostedDriver test";
  auto c = ClientWithChannel(socket);
  ASSERT_TRUE(c);
  ASSERT_EQ(WaitForFrame(*c, 10), STATUS_IO_TIMEOUT);
  std::printf("waiting\n");
  std::fflush(stdout);
  NTSTATUS st;
  if (std::strcmp(kind, "plain") == 0) {
    const pktsieve::KeyStreamIn in{kChannel, 0};
    uint32_t frames = 0;
    st = c->Control(pktsieve::kWaitFrameStream, &in, sizeof in, &frames, sizeof frames, nullptr);
  } else {
    st = WaitForFrame(*c, 600'000);
  }
  std::printf("the wait ended with 0x%08X\n", static_cast<unsigned>(st));
}

std::string Text(const std::string& path) {
  std::string s;
  os::read_file(path, s);
  return s;
}

// Which installed components the host loads, and the service each names.
TEST(InstalledFilters, OnlyLoadedNetworkServicesWithTheServiceTheirInfAdds) {
  EXPECT_EQ(ndis_host::ServiceOfInf("[Install.Services]\nAddService = pktsieveOlvara, , Service\n"), "pktsieveOlvara");
  EXPECT_EQ(ndis_host::ServiceOfInf("; AddService = commented\naddservice=\"quoted\",2,x\n"), "quoted");
  EXPECT_EQ(ndis_host::ServiceOfInf("[Version]\nClass = NetService\n"), "");

  char dir[] = "/tmp/ndis-host-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string root = std::string(dir) + "/root";
  EXPECT_TRUE(ndis_host::InstalledFilters(root).empty());
  ASSERT_NO_FATAL_FAILURE(RecordInstall(root, INSTALLER_INF));
  const auto loaded = ndis_host::InstalledFilters(root);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].component, "MS_pktsieveOlvara");
  EXPECT_EQ(loaded[0].inf, "oem0.inf");
  EXPECT_EQ(loaded[0].service, "pktsieveOlvara");
  {  // removed while loaded: gone from the host's list though the old driver waits for a restart
    os::net_config cfg(root);
    std::string holder;
    ASSERT_EQ(cfg.acquire_write_lock(1000, "test", holder), os::hr::ok);
    ASSERT_EQ(cfg.initialize(), os::hr::ok);
    ASSERT_EQ(cfg.deinstall("MS_pktsieveOlvara"), os::hr::netcfg_s_reboot);
    ASSERT_EQ(cfg.apply(), os::hr::netcfg_s_reboot);
  }
  EXPECT_TRUE(ndis_host::InstalledFilters(root).empty());
  fs::remove_all(dir);
}

// Started by hand as a daemon: the starting process returns once the host
// serves, naming its pid; SIGTERM ends it cleanly, its log in the file given.
TEST(HostDaemon, StartsInTheBackgroundServesAndStopsOnSigterm) {
  char dir[] = "/tmp/ndis-host-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string root = std::string(dir) + "/root", log = std::string(dir) + "/host.log";
  ASSERT_NO_FATAL_FAILURE(RecordInstall(root, INSTALLER_INF));
  const std::vector<std::string> env{"DS_WINDOWS_ROOT=" + root, "NDIS_DEVICE_DIR=" + std::string(dir) + "/dev"};
  const os::child_result r = os::run_child({NDIS_HOST_BINARY, "--daemon", "--log", log}, true, env);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const std::string head = "ndis-host: running as pid ";
  ASSERT_EQ(r.output.compare(0, head.size(), head), 0) << r.output;
  const int pid = std::stoi(r.output.substr(head.size()));
  EXPECT_TRUE(fs::exists(std::string(dir) + "/dev/pktsieveOlvara")) << Text(log);
  EXPECT_NE(Text(log).find("ready"), std::string::npos) << Text(log);
  // A second one finds the first and says so through the starting process.
  const os::child_result second = os::run_child({NDIS_HOST_BINARY, "--daemon", "--log", log}, true, env);
  EXPECT_EQ(second.exit_code, 3);
  EXPECT_NE(Text(log).find("another host runs (pid " + std::to_string(pid) + ")"), std::string::npos) << Text(log);

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_TRUE(wait_for([&] { return Text(log).find("stopped") != std::string::npos; }, 10s)) << Text(log);
  EXPECT_NE(Text(log).find("unloaded pktsieveOlvara"), std::string::npos) << Text(log);
  EXPECT_TRUE(wait_for([&] { return !fs::exists("/proc/" + std::to_string(pid) + "/exe"); }, 10s));
  EXPECT_FALSE(fs::exists(std::string(dir) + "/dev/pktsieveOlvara"));
  EXPECT_FALSE(fs::exists(std::string(dir) + "/dev/ndis-host.lock")) << "the lock goes with the host";
  fs::remove_all(dir);
}

// A host namespace linked to a camera namespace, the filter installed in a
// system-services folder of its own, and the host's service ready to start.
class HostedDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = netns::UnavailableReason(); !why.empty()) TEST_SKIP_MISSING(why);
    char dir[] = "/tmp/ndis-host-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    windowsRoot_.emplace("DS_WINDOWS_ROOT", root());
    deviceDir_.emplace("NDIS_DEVICE_DIR", dir_ + "/dev");
    ASSERT_NO_FATAL_FAILURE(RecordInstall(root(), INSTALLER_INF));
    ASSERT_EQ(services().create(kService, {NDIS_HOST_BINARY}), 0u);

    host_ = std::make_unique<netns::Namespace>("host");
    cam_ = std::make_unique<netns::Namespace>("cam");
    link_ = std::make_unique<netns::Veth>(*host_, "169.254.1.1/24", *cam_, "");
  }
  void TearDown() override {
    if (dir_.empty()) return;
    if (HasFailure()) std::fprintf(stderr, "the host's log:\n%s\n", hostLog().c_str());
    services().stop(kService, 10000);
    camera_.reset();
    link_.reset();
    deviceDir_.reset();
    windowsRoot_.reset();
    fs::remove_all(dir_);
  }

  std::string root() const { return dir_ + "/root"; }
  os::services services() const { return os::services(root()); }
  std::string hostLog() const { return Text(services().log_path(kService)); }

  // Starts the camera: frames of 320 x 240 bytes at the given rate; 0
  // frames: until acquisition stops.
  void StartCamera(uint64_t frames, double rate) {
    gigecam::CameraConfig c;
    c.placement.netns = cam_->name();
    c.placement.interface = link_->nameB();
    c.placement.bindAddress = "0.0.0.0";
    c.identity.ip = 0xA9FE010A;  // 169.254.1.10
    c.identity.subnetMask = 0xFFFFFF00;
    c.stream.frameCount = frames;
    c.stream.frameRate = rate;
    camera_ = std::make_unique<gigecam::Camera>(c);
    camera_->start();
  }

  // Starts the host's service in the host namespace, as the installer does.
  void StartHost() {
    uint32_t e = 1;
    host_->Run([&] { e = services().start(kService, 10000); });
    ASSERT_EQ(e, 0u) << hostLog();
    ASSERT_NE(hostLog().find("attached to " + link_->nameA()), std::string::npos) << hostLog();
  }

  // A camera API client, tsx-receive with these arguments, in the host
  // namespace; its output goes to a file of the test's folder.
  pid_t StartClient(const std::vector<std::string>& args, const std::string& output) {
    std::vector<std::string> argv{TSX_RECEIVE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(kCamera);
    pid_t pid = -1;
    host_->Run([&] { pid = test_support::spawn_program(argv, output); });
    return pid;
  }
  uint64_t SentFrames() const { return camera_->streamer(0).counters().frames; }

  // The host ended cleanly: every handle closed, the module detached, the
  // driver unloaded with nothing of its pool left, no sanitizer report.
  void ExpectCleanStop() const {
    const std::string log = hostLog();
    EXPECT_NE(log.find("stopping on signal 15"), std::string::npos) << log;
    EXPECT_NE(log.find("detached from " + link_->nameA()), std::string::npos) << log;
    EXPECT_NE(log.find("unloaded pktsieveOlvara"), std::string::npos) << log;
    EXPECT_EQ(log.find("left pool allocations"), std::string::npos) << log;
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
    EXPECT_NE(log.find("stopped"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(dir_ + "/dev/pktsieveOlvara")) << "the device's socket is gone";
  }

  std::string dir_;
  std::optional<test_support::scoped_env> windowsRoot_, deviceDir_;
  std::unique_ptr<netns::Namespace> host_, cam_;
  std::unique_ptr<netns::Veth> link_;
  std::unique_ptr<gigecam::Camera> camera_;
};

TEST_F(HostedDriver, AClientInAnotherProcessReceivesEveryFrameThroughTheKernelEngine) {
  constexpr int kFrames = 300;
  StartCamera(kFrames, 100);
  ASSERT_NO_FATAL_FAILURE(StartHost());
  EXPECT_NE(hostLog().find("serving \\\\.\\pktsieveOlvara at " + dir_ + "/dev/pktsieveOlvara"), std::string::npos)
      << hostLog();
  const std::string out = dir_ + "/client.txt";
  const pid_t client = StartClient({"--frames", std::to_string(kFrames), "--width", "320", "--height", "240"}, out);
  ASSERT_GT(client, 0);
  EXPECT_EQ(test_support::wait_program(client), 0) << Text(out);
  const std::string said = Text(out);
  EXPECT_NE(said.find("image engine: kernel (filter driver 4.3.0.0)"), std::string::npos) << said;
  EXPECT_NE(said.find("received 300 of 300 frames (image ids 1 to 300, 0 gaps)"), std::string::npos) << said;
  // The camera counts a frame once its last packet is out: the client may
  // have taken it before.
  EXPECT_TRUE(wait_for([&] { return SentFrames() == uint64_t{kFrames}; }, 10s)) << SentFrames();
  EXPECT_NE(services().running_pid(kService), 0) << "the host outlives its client";
  ASSERT_EQ(services().stop(kService, 10000), 0u);
  ExpectCleanStop();
}

// How a client leaves the host: the host is told to stop while the client
// is in some state, or the client is killed in it. Whatever the state, the
// host ends every request of the client, frees its channel and either stops
// cleanly or serves the next client.
enum class Cause { kHostStops, kClientKilled };
enum class State { kHoldingFrames, kTimedWaitPending, kPlainWaitPending };
struct Leaving {
  Cause cause;
  State state;
};
std::string Name(const ::testing::TestParamInfo<Leaving>& i) {
  const char* cause = i.param.cause == Cause::kHostStops ? "HostStops" : "ClientKilled";
  const char* state[] = {"HoldingFrames", "TimedWaitPending", "PlainWaitPending"};
  return std::string(cause) + "While" + state[static_cast<int>(i.param.state)];
}

// Whether a thread of the process is blocked receiving on a socket: the
// client has sent its request and waits for the reply.
bool BlockedInReceive(pid_t pid) {
  std::error_code ec;
  for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    const std::string call = Text(t.path().string() + "/syscall");
    if (!call.empty() && std::atol(call.c_str()) == SYS_recvmsg) return true;
  }
  return false;
}

class ClientLeaves : public HostedDriver, public ::testing::WithParamInterface<Leaving> {
 protected:
  // The peer process of this program (HostedDriverWaitPeer.OtherProcess),
  // in the host namespace, with a frame wait of the given kind.
  pid_t StartWaitPeer(const char* kind, const std::string& output) {
    const std::vector<std::string> argv{"/proc/self/exe", "--gtest_filter=HostedDriverWaitPeer.OtherProcess"};
    pid_t pid = -1;
    host_->Run([&] {
      pid = test_support::spawn_program(
          argv, output, {"NDIS_HOST_WAIT_PEER=" + socket(), std::string("NDIS_HOST_WAIT_KIND=") + kind});
    });
    return pid;
  }
  std::string socket() const { return dir_ + "/dev/pktsieveOlvara"; }
};

TEST_P(ClientLeaves, TheHostEndsItsRequestsAndFreesItsChannel) {
  const Leaving c = GetParam();
  const bool holding = c.state == State::kHoldingFrames;
  if (holding) StartCamera(0, 100);
  ASSERT_NO_FATAL_FAILURE(StartHost());
  const std::string out = dir_ + "/client.txt";
  pid_t client;
  if (holding) {
    client = StartClient({"--frames", "100000", "--hold", "3", "--timeout", "2"}, out);
    ASSERT_GT(client, 0);
    ASSERT_TRUE(wait_for([&] { return Text(out).find("holding 3 frames") != std::string::npos; }, 30s)) << Text(out);
  } else {
    client = StartWaitPeer(c.state == State::kPlainWaitPending ? "plain" : "timed", out);
    ASSERT_GT(client, 0);
    ASSERT_TRUE(wait_for([&] { return Text(out).find("waiting") != std::string::npos && BlockedInReceive(client); },
                        30s))
        << Text(out);
  }

  if (c.cause == Cause::kHostStops) {
    ASSERT_EQ(services().stop(kService, 10000), 0u);
    ExpectCleanStop();
    const int status = test_support::wait_program(client);
    const std::string said = Text(out);
    if (holding) {
      // The client sees the stream end, and each frame it held is refused.
      EXPECT_EQ(status, 1) << said;
      EXPECT_NE(said.find("the stream ended after"), std::string::npos) << said;
      const size_t at = said.find("giving back held frame ");
      ASSERT_NE(at, std::string::npos) << said;
      const unsigned long id = std::stoul(said.substr(at + 23));
      for (unsigned long next = id + 1; next < id + 3; ++next)
        EXPECT_NE(said.find("giving back held frame " + std::to_string(next) + " failed"), std::string::npos) << said;
    } else {
      // Ended by the host's going, not by its time limit.
      EXPECT_EQ(status, 0) << said;
      EXPECT_NE(said.find("the wait ended with 0xC0000001"), std::string::npos) << said;
    }
    return;
  }

  kill(client, SIGKILL);
  EXPECT_EQ(test_support::wait_program(client), 128 + SIGKILL);
  if (holding) {
    // The camera gives control to the next client once the dead one's
    // heartbeat has timed out.
    const std::string next = dir_ + "/next.txt";
    int status = -1;
    for (int attempt = 0; attempt < 10 && status != 0; ++attempt) {
      const pid_t p = StartClient({"--frames", "40", "--hold", "2"}, next);
      ASSERT_GT(p, 0);
      status = test_support::wait_program(p);
      if (status != 0 && Text(next).find("cannot connect") == std::string::npos) break;
      if (status != 0) std::this_thread::sleep_for(500ms);
    }
    EXPECT_EQ(status, 0) << Text(next);
    EXPECT_NE(Text(next).find("received 40 of 40 frames"), std::string::npos) << Text(next);
  } else {
    // The dead client's key comes free once the host has seen it go.
    std::unique_ptr<ndis::ControlSocketClient> next;
    ASSERT_TRUE(wait_for([&] { return (next = ClientWithChannel(socket())) != nullptr; }, 10s, 20ms));
    EXPECT_EQ(WaitForFrame(*next, 20), STATUS_IO_TIMEOUT);
  }
  EXPECT_NE(services().running_pid(kService), 0);
  ASSERT_EQ(services().stop(kService, 10000), 0u);
  ExpectCleanStop();
}

INSTANTIATE_TEST_SUITE_P(
    CauseAndState, ClientLeaves,
    ::testing::Values(Leaving{Cause::kHostStops, State::kHoldingFrames},
                      Leaving{Cause::kHostStops, State::kTimedWaitPending},
                      Leaving{Cause::kHostStops, State::kPlainWaitPending},
                      Leaving{Cause::kClientKilled, State::kHoldingFrames},
                      Leaving{Cause::kClientKilled, State::kTimedWaitPending},
                      Leaving{Cause::kClientKilled, State::kPlainWaitPending}),
    Name);

}  // namespace
