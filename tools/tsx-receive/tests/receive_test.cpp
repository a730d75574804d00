// tsx-receive as a user runs it: the built program in a process of its own,
// in a test namespace whose veth link reaches a simulated camera in
// another one.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>


#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gigecam/Camera.h"
#include "netns/netns.h"
#include <test_support/requires.h>
#include <test_support/scratch_folder.h>
#include <test_support/spawned_program.h>

namespace {

using namespace std::chrono_literals;

constexpr const char* kCamera = "169.254.1.10";

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class TsxReceive : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = netns::UnavailableReason(); !why.empty()) TEST_SKIP_MISSING(why);
    host_ = std::make_unique<netns::Namespace>("rcv");
    cam_ = std::make_unique<netns::Namespace>("cam");
    link_ = std::make_unique<netns::Veth>(*host_, "169.254.1.1/24", *cam_, "");
    dir_ = std::make_unique<test_support::scratch_folder>("tsx-receive");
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
  // a file of the test's folder. No filter driver is reachable from there.
  pid_t Start(const std::vector<std::string>& args, const std::string& name) {
    std::vector<std::string> argv{TSX_RECEIVE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(kCamera);
    pid_t pid = -1;
    host_->Run([&] {
      pid = test_support::spawn_program(argv, Path(name), {"NDIS_DEVICE_DIR=" + Path("no-driver"), "HOME=" + dir_->path()});
    });
    return pid;
  }
  int Run(const std::vector<std::string>& args, const std::string& name) { return test_support::wait_program(Start(args, name)); }
  std::string Path(const std::string& name) const { return dir_->path() + "/" + name; }
  std::string Said(const std::string& name) const {
    std::ifstream in(Path(name));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::unique_ptr<netns::Namespace> host_, cam_;
  std::unique_ptr<netns::Veth> link_;
  std::unique_ptr<test_support::scratch_folder> dir_;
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
    ASSERT_TRUE(WaitFor([&] { return Said(first).find("connected to") != std::string::npos; }, 20s)) << Said(first);
    ASSERT_TRUE(WaitFor([&] { return camera_->streamer(0).counters().frames >= 10; }, 20s));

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

}  // namespace
