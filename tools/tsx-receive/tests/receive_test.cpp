// tsx-receive as a user runs it: the built program in a process of its own,
// in a test namespace whose veth link reaches a simulated camera in
// another one.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gigecam/Camera.h"
#include "netns/netns.h"
#include "os/services.h"
#include "os/win_status.h"
#include "recorded_install.h"
#include <test_support/requires.h>
#include <test_support/scoped_env.h>
#include <test_support/scratch_folder.h>
#include <test_support/spawned_program.h>
#include <test_support/wait.h>

namespace {

using namespace std::chrono_literals;
using ndis_host_test::RecordInstall;
using test_support::wait_for;

constexpr const char* kCamera = "169.254.1.10";

class TsxReceive : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = netns::UnavailableReason(); !why.empty()) TEST_SKIP_MISSING(why);
    host_ = std::make_unique<netns::Namespace>("rcv");
    cam_ = std::make_unique<netns::Namespace>("cam");
    link_ = std::make_unique<netns::Veth>(*host_, "169.254.1.1/24", *cam_, "");
    dir_ = std::make_unique<test_support::scratch_folder>("tsx-receive");
    deviceDir_ = Path("no-driver");
  }

  // A camera streaming 160 x 120 frames at 100 a second until acquisition
  // stops, its block ids starting at `firstBlock`.
  void StartCamera(uint16_t firstBlock, const gigecam::StreamFaults& faults = {}) {
    gigecam::CameraConfig c;
    c.placement.netns = cam_->name();
    c.placement.interface = link_->nameB();
    c.placement.bindAddress = "0.0.0.0";
    c.identity.ip = 0xA9FE010A;
    c.identity.subnetMask = 0xFFFFFF00;
    c.stream.width = 160;
    c.stream.height = 120;
    c.stream.frameRate = 100;
    c.stream.firstBlockId = firstBlock;
    c.stream.faults = faults;
    camera_ = std::make_unique<gigecam::Camera>(c);
    camera_->start();
  }

  // tsx-receive with these arguments in the host namespace, its output in
  // a file of the test's folder. No filter driver is reachable from there,
  // unless a test installs one.
  pid_t Start(const std::vector<std::string>& args, const std::string& name) {
    std::vector<std::string> argv{TSX_RECEIVE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(kCamera);
    pid_t pid = -1;
    host_->Run([&] {
      pid = test_support::spawn_program(argv, Path(name), {"NDIS_DEVICE_DIR=" + deviceDir_, "HOME=" + dir_->path()});
    });
    return pid;
  }
  int Run(const std::vector<std::string>& args, const std::string& name) { return test_support::wait_program(Start(args, name)); }
  std::string Path(const std::string& name) const { return dir_->path() + "/" + name; }
  std::string Said(const std::string& name) const { return Text(Path(name)); }
  // Whether the output `name` comes to hold `text` within `limit`; what it
  // holds by then, if not.
  ::testing::AssertionResult Says(const std::string& name, const std::string& text,
                                  std::chrono::milliseconds limit) const {
    if (wait_for([&] { return Said(name).find(text) != std::string::npos; }, limit))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no \"" << text << "\" in:\n" << Said(name);
  }
  static std::string Text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::unique_ptr<netns::Namespace> host_, cam_;
  std::unique_ptr<netns::Veth> link_;
  std::unique_ptr<test_support::scratch_folder> dir_;
  std::string deviceDir_;  // where the program looks for the filter driver
  std::unique_ptr<gigecam::Camera> camera_;
};

// Block ids are 16 bits and skip 0: 65535 is followed by 1.
TEST_F(TsxReceive, ARunAcrossTheBlockIdWrapCountsOnlyRealGaps) {
  struct Case {
    const char* name;
    uint16_t lost;  // a block whose every packet is withheld and never resent; 0: none
    const char* summary;
    int status;
  } cases[] = {
      {"healthy", 0, "received 40 of 40 frames (image ids 65520 to 24, 0 gaps)", 0},
      {"block 1 lost", 1, "received 40 of 40 frames (image ids 65520 to 25, 1 gaps)", 1},
      {"block 65535 lost", 65535, "received 40 of 40 frames (image ids 65520 to 25, 1 gaps)", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gigecam::StreamFaults faults;
    if (c.lost) {
      faults.answerResend = false;
      faults.drop = [lost = c.lost](uint16_t block, uint32_t) { return block == lost; };
    }
    StartCamera(65520, faults);
    const std::string out = std::string("run-") + std::to_string(c.lost) + ".txt";
    EXPECT_EQ(Run({"--frames", "40"}, out), c.status) << Said(out);
    EXPECT_NE(Said(out).find(c.summary), std::string::npos) << Said(out);
    camera_.reset();
  }
}

// Interrupted, tsx-receive says what it received, stops acquisition and
// gives control back: the next run connects at once. While it holds the
// camera, another run is refused and told why.
TEST_F(TsxReceive, InterruptedItReleasesTheCameraForTheNextRunAtOnce) {
  StartCamera(1);
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    const std::string first = "first-" + std::to_string(signal) + ".txt";
    const pid_t pid = Start({"--frames", "1000000"}, first);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(Says(first, "connected to", 20s));
    ASSERT_TRUE(wait_for([&] { return camera_->streamer(0).counters().frames >= 10; }, 20s));

    const std::string refused = "refused-" + std::to_string(signal) + ".txt";
    EXPECT_EQ(Run({"--frames", "5"}, refused), 1);
    EXPECT_NE(Said(refused).find("cannot connect to the camera (error 9): another application holds control of it; "
                                 "the camera releases control when that application disconnects, or within its "
                                 "heartbeat timeout (4 s for programs of this library) after that application stops"),
              std::string::npos)
        << Said(refused);

    ASSERT_EQ(kill(pid, signal), 0);
    EXPECT_EQ(test_support::wait_program(pid), 128 + signal) << Said(first);
    const std::string said = Said(first);
    EXPECT_NE(said.find("interrupted after "), std::string::npos) << said;
    EXPECT_NE(said.find(" of 1000000 frames (image ids 1 to "), std::string::npos) << said;
    EXPECT_NE(said.find(", 0 gaps)"), std::string::npos) << said;
    EXPECT_NE(said.find("acquisition stopped and the camera released"), std::string::npos) << said;
    EXPECT_FALSE(camera_->controller()) << "control given back before the process ended";
    EXPECT_FALSE(camera_->streamer(0).running());

    const std::string next = "next-" + std::to_string(signal) + ".txt";
    EXPECT_EQ(Run({"--frames", "5"}, next), 0) << Said(next);
    EXPECT_NE(Said(next).find("received 5 of 5 frames (image ids 1 to 5, 0 gaps)"), std::string::npos) << Said(next);
  }
}

// Interrupted while the camera delays its acknowledges of writes (so that
// tsx-receive is still stopping acquisition), a second interrupt of any
// kind ends it at once: that signal's status, no release said.
TEST_F(TsxReceive, ASecondInterruptOfAnyKindEndsItAtOnce) {
  StartCamera(1);
  const struct Case {
    int first, second;
  } cases[] = {{SIGINT, SIGTERM}, {SIGTERM, SIGINT}, {SIGHUP, SIGTERM}, {SIGINT, SIGINT}};
  for (const Case& c : cases) {
    const std::string name = std::string(strsignal(c.first)) + ", then " + strsignal(c.second);
    SCOPED_TRACE(name);
    camera_->setFaults({});
    // The camera gives control back once the heartbeat of the run before
    // has timed out.
    ASSERT_TRUE(wait_for([&] { return !camera_->controller(); }, 30s));
    const std::string out = "twice-" + std::to_string(c.first) + "-" + std::to_string(c.second) + ".txt";
    const pid_t pid = Start({"--frames", "1000000"}, out);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(Says(out, "connected to", 20s));
    const uint64_t sent = camera_->streamer(0).counters().frames;
    ASSERT_TRUE(wait_for([&] { return camera_->streamer(0).counters().frames >= sent + 5; }, 20s));
    gigecam::Faults slowWrites;
    slowWrites.delay = 60s;
    slowWrites.only = {tsx::gvcp::Command::WriteReg, tsx::gvcp::Command::WriteMem};
    camera_->clearHistory();
    camera_->setFaults(slowWrites);
    ASSERT_EQ(kill(pid, c.first), 0);
    // The first write after the interrupt is the stop of acquisition.
    const bool stopping = wait_for(
        [&] { return camera_->count(tsx::gvcp::Command::WriteReg) + camera_->count(tsx::gvcp::Command::WriteMem) > 0; },
        20s);
    EXPECT_TRUE(stopping) << Said(out);
    ASSERT_EQ(kill(pid, c.second), 0);
    EXPECT_EQ(test_support::wait_program(pid), 128 + c.second) << Said(out);
    EXPECT_NE(Said(out).find("interrupted after "), std::string::npos) << Said(out);
    EXPECT_EQ(Said(out).find("the camera released"), std::string::npos) << Said(out);
  }
}

constexpr const char* kService = "pktsieveOlvara";

// The same with the filter driver installed in a system-services folder of
// the test's own, its host serving the host namespace: tsx-receive takes
// the kernel image engine.
class TsxReceiveKernel : public TsxReceive {
 protected:
  void SetUp() override {
    TsxReceive::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    deviceDir_ = Path("dev");
    installed_ = true;
    windowsRoot_.emplace("DS_WINDOWS_ROOT", root());
    deviceDirEnv_.emplace("NDIS_DEVICE_DIR", deviceDir_);
    ASSERT_NO_FATAL_FAILURE(RecordInstall(root(), INSTALLER_INF));
    ASSERT_EQ(services().create(kService, {NDIS_HOST_BINARY}), 0u);
    ASSERT_NO_FATAL_FAILURE(StartHost());
  }
  void TearDown() override {
    if (!installed_) return;
    if (HasFailure()) std::fprintf(stderr, "the host's log:\n%s\n", Text(services().log_path(kService)).c_str());
    services().stop(kService, 10000);
    deviceDirEnv_.reset();
    windowsRoot_.reset();
  }
  void StartHost() {
    uint32_t e = 1;
    host_->Run([&] { e = services().start(kService, 10000); });
    ASSERT_EQ(e, 0u) << Text(services().log_path(kService));
  }
  std::string root() const { return Path("windows"); }
  bool installed_ = false;
  // The process's own names while the test runs, its test environment's again after.
  std::optional<test_support::scoped_env> windowsRoot_, deviceDirEnv_;
  os::services services() const { return os::services(root()); }
};

// Interrupted at any point of its run on the kernel engine, tsx-receive
// ends with that signal's status and says what it received; once it has
// connected, it stops acquisition, gives every frame back and releases the
// camera, so that the next run connects at once.
TEST_F(TsxReceiveKernel, InterruptedAtAnyPointItEndsWithTheSignalAndReleasesTheCamera) {
  StartCamera(1);
  enum class After { kEngine, kConnected, kSent, kHolding };
  const struct Point {
    After after;
    int amount;  // milliseconds after the line, or frames sent
    int signal;
  } points[] = {
      {After::kEngine, 0, SIGINT},     {After::kEngine, 5, SIGTERM},    {After::kEngine, 15, SIGINT},
      {After::kEngine, 30, SIGINT},    {After::kEngine, 60, SIGTERM},   {After::kEngine, 100, SIGINT},
      {After::kEngine, 200, SIGHUP},   {After::kEngine, 400, SIGINT},   {After::kConnected, 0, SIGINT},
      {After::kConnected, 5, SIGTERM}, {After::kConnected, 20, SIGINT}, {After::kConnected, 50, SIGINT},
      {After::kSent, 1, SIGINT},       {After::kSent, 3, SIGTERM},      {After::kSent, 10, SIGINT},
      {After::kSent, 30, SIGINT},      {After::kSent, 100, SIGTERM},    {After::kHolding, 0, SIGINT},
      {After::kHolding, 10, SIGTERM},  {After::kHolding, 50, SIGINT},
  };
  const char* lines[] = {"image engine: kernel", "connected to", "connected to", "holding 3 frames"};
  int n = 0;
  for (const Point& p : points) {
    const std::string name = "point-" + std::to_string(++n);
    SCOPED_TRACE(name + ": " + strsignal(p.signal) + " after \"" + lines[static_cast<int>(p.after)] + "\" + " +
                 std::to_string(p.amount));
    const std::string out = name + ".txt";
    const uint64_t sent = camera_->streamer(0).counters().frames;
    const pid_t pid = Start({"--frames", "1000000", "--hold", "3"}, out);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(Says(out, lines[static_cast<int>(p.after)], 30s));
    if (p.after == After::kSent)
      ASSERT_TRUE(wait_for([&] { return camera_->streamer(0).counters().frames >= sent + p.amount; }, 30s));
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(p.amount));
    ASSERT_EQ(kill(pid, p.signal), 0);
    EXPECT_EQ(test_support::wait_program(pid), 128 + p.signal) << Said(out);
    const std::string said = Said(out);
    EXPECT_NE(said.find("interrupted after "), std::string::npos) << said;
    EXPECT_EQ(said.find("failed"), std::string::npos) << said;
    EXPECT_EQ(said.find("the stream ended"), std::string::npos) << said;
    if (said.find("connected to") != std::string::npos) {
      EXPECT_NE(said.find("acquisition stopped and the camera released"), std::string::npos) << said;
      EXPECT_FALSE(camera_->controller()) << "control given back before the process ended";
    }

    const std::string next = name + "-next.txt";
    EXPECT_EQ(Run({"--frames", "5", "--hold", "2"}, next), 0) << Said(next);
    EXPECT_NE(Said(next).find("image engine: kernel"), std::string::npos) << Said(next);
    EXPECT_NE(Said(next).find("received 5 of 5 frames"), std::string::npos) << Said(next);
  }
}

// Interrupted after the driver has gone, tsx-receive cannot give its held
// frames back: it says so for each, and still ends with the signal's
// status.
TEST_F(TsxReceiveKernel, AFailedGiveBackAfterAnInterruptKeepsTheSignalsStatus) {
  StartCamera(1);
  const std::string out = "gone.txt";
  const pid_t pid = Start({"--frames", "1000000", "--hold", "3", "--timeout", "600"}, out);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(Says(out, "holding 3 frames", 30s));
  ASSERT_EQ(services().stop(kService, 10000), 0u);
  ASSERT_EQ(kill(pid, SIGINT), 0);
  EXPECT_EQ(test_support::wait_program(pid), 128 + SIGINT) << Said(out);
  const std::string said = Said(out);
  EXPECT_NE(said.find("interrupted after "), std::string::npos) << said;
  const size_t at = said.find("giving back held frame ");
  ASSERT_NE(at, std::string::npos) << said;
  const unsigned long id = std::stoul(said.substr(at + 23));
  for (unsigned long held = id; held < id + 3; ++held)
    EXPECT_NE(said.find("giving back held frame " + std::to_string(held) + " failed"), std::string::npos) << said;
  EXPECT_NE(said.find("acquisition stopped and the camera released"), std::string::npos) << said;
  EXPECT_FALSE(camera_->controller());
}

}  // namespace

