// netassign as a program, against simulated cameras in test namespaces.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "camera_network.h"
#include <test_support/requires.h>

namespace {

using netassign_test::CameraNetwork;
using netassign_test::Ip;

constexpr std::uint32_t kMask16 = Ip(255, 255, 0, 0);
constexpr std::uint64_t kMac1 = 0x000F31000001, kMac2 = 0x000F31000002, kMac3 = 0x000F31000003, kMac4 = 0x000F31000004;

std::string Golden(const std::string& name) {
  std::ifstream in(std::string(NETASSIGN_GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = netns::UnavailableReason(); !why.empty()) TEST_SKIP_MISSING(why);
    net = std::make_unique<CameraNetwork>();
  }
  std::unique_ptr<CameraNetwork> net;
};

// Four cameras, two of them on one address, one on another subnet; they
// answer a discovery in their order.
void AddFourCameras(CameraNetwork& net) {
  net.AddCamera(Ip(169, 254, 1, 5), kMask16, kMac1, 0);
  net.AddCamera(Ip(169, 254, 1, 9), kMask16, kMac2, 150);
  net.AddCamera(Ip(169, 254, 1, 5), kMask16, kMac3, 300);
  net.AddCamera(Ip(192, 168, 5, 10), Ip(255, 255, 255, 0), kMac4, 450);
}

TEST_F(ProgramTest, ListPrintsTheTableAndTheDuplicateWarningByteForByte) {
  AddFourCameras(*net);
  const auto r = net->Run({"-list"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, Golden("list.txt"));
}

// Nothing listed is said, and a script tells it by the status.
TEST_F(ProgramTest, ListWithoutCamerasSaysSoAndEndsOne) {
  const auto r = net->Run({"-list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "ERROR! No camera answered the discovery.\n");
}

TEST_F(ProgramTest, TemporaryIpMovesCamerasAndDiscoveryFindsThemThere) {
  auto& near = net->AddCamera(Ip(169, 254, 1, 5), kMask16, kMac1);
  auto& far = net->AddCamera(Ip(192, 168, 5, 10), Ip(255, 255, 255, 0), kMac4, 200);

  auto r = net->Run({"-temp", "000F31000001", "169.254.7.7", "255.255.0.0", "0.0.0.0"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "INFO! Temporary IP address successfully changed!\n");
  EXPECT_EQ(near.currentIp(), Ip(169, 254, 7, 7));

  // The camera on another subnet answers by broadcast; it comes onto ours.
  r = net->Run({"-temp", "f31000004", "169.254.8.8", "255.255.0.0", "169.254.0.1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "INFO! Temporary IP address successfully changed!\n");
  EXPECT_EQ(far.currentIp(), Ip(169, 254, 8, 8));
  EXPECT_EQ(far.currentGateway(), Ip(169, 254, 0, 1));

  r = net->Run({"-list"});
  EXPECT_NE(r.output.find("169.254.7.7     (L)       00:0F:31:00:00:01"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("169.254.8.8     (L)       00:0F:31:00:00:04   1.0.0                 Yes"), std::string::npos)
      << r.output;

  // The MAC address in the form -list prints it names the same camera.
  r = net->Run({"-temp", "00:0F:31:00:00:01", "169.254.7.8", "255.255.0.0", "0.0.0.0"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "INFO! Temporary IP address successfully changed!\n");
  EXPECT_EQ(near.currentIp(), Ip(169, 254, 7, 8));
}

TEST_F(ProgramTest, PersistentIpWritesItsRegistersAndTogglesWithT) {
  auto& cam = net->AddCamera(Ip(169, 254, 1, 5), kMask16, kMac1);
  auto r = net->Run({"-persist", "000f31000001", "169.254.3.3", "255.255.0.0", "169.254.0.254"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "INFO! Persistent IP address successfully changed!\n");
  EXPECT_EQ(cam.readRegister(0x064C), Ip(169, 254, 3, 3));
  EXPECT_EQ(cam.readRegister(0x065C), kMask16);
  EXPECT_EQ(cam.readRegister(0x066C), Ip(169, 254, 0, 254));
  EXPECT_EQ(cam.readRegister(0x0014) & 0x1, 0x1u);
  EXPECT_FALSE(cam.controller().has_value());  // control given back

  r = net->Run({"-persist", "000F31000001", "-t"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "INFO! Option disabled!\n");
  EXPECT_EQ(cam.readRegister(0x0014) & 0x1, 0u);
  r = net->Run({"-persist", "000F31000001", "-t"});
  EXPECT_EQ(r.output, "INFO! Option enabled!\n");
  EXPECT_EQ(cam.readRegister(0x0014) & 0x1, 0x1u);
}

TEST_F(ProgramTest, DhcpTogglesAndQueriesReadTheDiscoveryData) {
  auto& cam = net->AddCamera(Ip(169, 254, 1, 5), kMask16, kMac1, 0,
                             [](gigecam::CameraConfig& c) { c.identity.currentIpConfig = 0x6; });
  const std::uint32_t before = cam.readRegister(0x0014) & 0x2;
  auto r = net->Run({"-dhcp", "000F31000001", "-t"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, before ? "INFO! Option disabled!\n" : "INFO! Option enabled!\n");
  EXPECT_NE(cam.readRegister(0x0014) & 0x2, before);
  r = net->Run({"-DHCP", "000F31000001", "-T"});
  EXPECT_EQ(r.output, before ? "INFO! Option enabled!\n" : "INFO! Option disabled!\n");
  EXPECT_EQ(cam.readRegister(0x0014) & 0x2, before);

  cam.clearHistory();
  r = net->Run({"-dhcp", "000F31000001"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output, "Enabled\n");
  r = net->Run({"-persist", "000F31000001"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.output, "Disabled\n");
  // The queries connect to nothing.
  EXPECT_EQ(cam.count(tsx::gvcp::Command::WriteReg), 0u);
}

TEST_F(ProgramTest, RestartWritesTheRestartRegister) {
  auto& cam = net->AddCamera(Ip(169, 254, 1, 5), kMask16, kMac1);
  const auto r = net->Run({"-restart", "000F31000001"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "INFO! Device successfully restarted!\n");
  bool restartWritten = false;
  for (const auto& c : cam.history())
    if (c.command == static_cast<std::uint16_t>(tsx::gvcp::Command::WriteReg) && c.bytes.size() == 16 &&
        c.bytes[8] == 0 && c.bytes[9] == 0 && c.bytes[10] == 0xA1 && c.bytes[11] == 0x70 && c.bytes[15] == 1)
      restartWritten = true;
  EXPECT_TRUE(restartWritten);
  for (int i = 0; i < 50 && cam.counters().restarts == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(cam.counters().restarts, 1u);
}

TEST_F(ProgramTest, FailuresEndWithStatusOne) {
  net->AddCamera(Ip(169, 254, 1, 5), kMask16, kMac1, 0, [](gigecam::CameraConfig& c) {
    // Someone else's camera: every register write and force IP is refused.
    c.faults.overrideStatus = true;
    c.faults.status = 0x8006;
    c.faults.only = {tsx::gvcp::Command::WriteReg, tsx::gvcp::Command::ForceIp};
  });
  net->AddCamera(Ip(169, 254, 1, 6), kMask16, kMac2);  // persistent address 0.0.0.0

  auto& idle = net->AddCamera(Ip(169, 254, 1, 7), kMask16, kMac3);
  struct {
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      // Mask and gateway left out: refused before anything is sent.
      {{"-temp", "000F31000003", "169.254.3.3"},
       Golden("help.txt") + "\nERROR! -temp needs the new IP address, subnet mask and default gateway.\n"},
      {{"-restart", "000F31000001"}, "ERROR! Unable to connect to the device!\n"},
      {{"-persist", "000F31000001", "169.254.3.3", "255.255.0.0", "0.0.0.0"}, "ERROR! Cannot connect to device!\n"},
      {{"-dhcp", "000F31000001", "-t"}, "ERROR! Unable to connect to the device!\n"},
      {{"-temp", "000F31000001", "169.254.3.3", "255.255.0.0", "0.0.0.0"}, "ERROR! Address could not be changed!\n"},
      // The validity check reports and returns; the closed input does not matter.
      {{"-persist", "000F31000002", "-t"}, "ERROR! Invalid persistent IP address on device.\n"},
      // No such camera: an action and a query, the identifier in full.
      {{"-restart", "0000DEADBEEF"}, "ERROR! No device with serial number 0000DEADBEEF answered.\n"},
      {{"-dhcp", "f31000009"}, "ERROR! No device with serial number 000F31000009 answered.\n"},
  };
  for (const auto& c : cases) {
    const auto r = net->Run(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.output, c.output) << c.args[0] << " " << c.args[1];
  }
  EXPECT_EQ(idle.currentIp(), Ip(169, 254, 1, 7));
  EXPECT_FALSE(idle.controller().has_value());
}

TEST_F(ProgramTest, EveryDatagramDecodesInTheGvcpDissector) {
  if (!test_support::have_program("tshark")) TEST_SKIP_MISSING("tshark");
  AddFourCameras(*net);
  netassign_test::GvcpCapture capture(net->host(), net->bridge());
  EXPECT_EQ(net->Run({"-list"}).status, 0);
  EXPECT_EQ(net->Run({"-temp", "000F31000004", "169.254.8.8", "255.255.0.0", "0.0.0.0"}).status, 0);
  EXPECT_EQ(net->Run({"-persist", "000F31000002", "169.254.3.3", "255.255.0.0", "0.0.0.0"}).status, 0);
  EXPECT_EQ(net->Run({"-dhcp", "000F31000002", "-t"}).status, 0);
  EXPECT_EQ(net->Run({"-restart", "000F31000002"}).status, 0);
  ASSERT_TRUE(capture.Stop());
  // Discovery (8 commands' worth of answers), force IP, connect, register
  // reads and writes, disconnects: dozens of datagrams.
  EXPECT_GT(capture.GvcpPackets(), 30);
  EXPECT_EQ(capture.MalformedReport(), "");
}

// Interactive mode through a pseudo-terminal, as a user at a console.
class Terminal {
 public:
  Terminal(const netns::Namespace& ns, const std::vector<std::string>& args) {
    ns.Run([&] {
      pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
      if (pid_ == 0) {
        std::vector<char*> argv;
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
      }
    });
  }
  ~Terminal() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  // Reads until `text` appears after what was read before; false on time-out.
  bool Expect(const std::string& text, int seconds = 15) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      const auto at = screen_.find(text, mark_);
      if (at != std::string::npos) {
        mark_ = at + text.size();
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return screen_.find(text, mark_) != std::string::npos;
      screen_.append(buf, static_cast<std::size_t>(n));
    }
  }
  void Signal(int signal) const { ::kill(pid_, signal); }
  // The signal that ended the program, once Wait has returned -1.
  int signal() const { return signal_; }
  void Type(const std::string& keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
  // The exit status once the program has ended, draining the terminal
  // meanwhile; -2 when it has not ended within ten seconds. A terminal hangs
  // up a moment before its program can be reaped; from then on there is
  // nothing to drain and only the reaping is waited for.
  int Wait() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool hungUp = false;
    int status = 0;
    for (;;) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() >= deadline) return -2;
      if (hungUp) {
        ::usleep(10000);
        continue;
      }
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        char buf[4096];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0)
          screen_.append(buf, static_cast<std::size_t>(n));
        else
          hungUp = true;
      }
    }
  }
  const std::string& screen() const { return screen_; }

 private:
  pid_t pid_ = -1;
  int signal_ = 0;
  int master_ = -1;
  std::string screen_;
  std::size_t mark_ = 0;
};

TEST_F(ProgramTest, InteractiveMenuSetsATemporaryAddressAndListsInterfaces) {
  auto& cam = net->AddCamera(Ip(169, 254, 1, 5), kMask16, kMac1);
  net->AddCamera(Ip(169, 254, 1, 9), kMask16, kMac2, 200);
  Terminal t(net->host(), {NETASSIGN_BINARY});
  ASSERT_TRUE(t.Expect("OLVARA Camera Set IP Tool (v2.3.1.0)")) << t.screen();
  ASSERT_TRUE(t.Expect("Index: ")) << t.screen();
  t.Type("0\n");
  ASSERT_TRUE(t.Expect("| OLVARA Ulvor G1 Sim [SIM0001]")) << t.screen();
  ASSERT_TRUE(t.Expect("| Connectable: Yes")) << t.screen();
  ASSERT_TRUE(t.Expect("|  Address        169.254.1.5")) << t.screen();
  ASSERT_TRUE(t.Expect("> ")) << t.screen();

  t.Type("6\n");
  ASSERT_TRUE(t.Expect("[1] " + net->bridge())) << t.screen();
  ASSERT_TRUE(t.Expect(" IP Address: 169.254.0.1")) << t.screen();
  ASSERT_TRUE(t.Expect(" Subnet Mask: 255.255.0.0")) << t.screen();
  ASSERT_TRUE(t.Expect("Press Enter to continue ...")) << t.screen();
  t.Type("\n");
  ASSERT_TRUE(t.Expect("> ")) << t.screen();

  t.Type("9\n");
  ASSERT_TRUE(t.Expect("ERROR! Invalid Input!")) << t.screen();
  t.Type("1\n");
  ASSERT_TRUE(t.Expect("Enter IP Address [169.254.1.5] [a - Abort operation]")) << t.screen();
  t.Type("127.0.0.1\n");
  ASSERT_TRUE(t.Expect("Invaild IP format!")) << t.screen();
  t.Type("169.254.4.4\n");
  ASSERT_TRUE(t.Expect("Enter Subnet Mask [255.255.0.0]")) << t.screen();
  t.Type("\n");
  ASSERT_TRUE(t.Expect("Enter Default Gateway [0.0.0.0]")) << t.screen();
  t.Type("\n");
  ASSERT_TRUE(t.Expect("INFO! Operation done (Temporary IP).")) << t.screen();
  ASSERT_TRUE(t.Expect("Press Enter to continue ...")) << t.screen();
  t.Type("\n");
  // After a new discovery the header shows the camera where it is now.
  ASSERT_TRUE(t.Expect("|  Address        169.254.4.4")) << t.screen();
  ASSERT_TRUE(t.Expect("> ")) << t.screen();
  EXPECT_EQ(cam.currentIp(), Ip(169, 254, 4, 4));

  t.Type("7\n");  // back to the camera table
  ASSERT_TRUE(t.Expect("Index: ")) << t.screen();
  t.Type("1\n");
  ASSERT_TRUE(t.Expect("|  Address        169.254.1.9")) << t.screen();
  ASSERT_TRUE(t.Expect("> ")) << t.screen();
  t.Type("8\n");
  ASSERT_TRUE(t.Expect("Press Enter to continue ...")) << t.screen();
  t.Type("\n");
  EXPECT_EQ(t.Wait(), 0) << t.screen();
}

// Ctrl-C (or SIGTERM) at a prompt: where an action holds the camera's
// control channel (the persistent-address check waits for Enter before it
// disconnects) the program gives it up before it ends by the signal, so
// the next connection succeeds at once; elsewhere it only ends.
TEST_F(ProgramTest, AnInterruptAtAPromptGivesUpTheControlChannel) {
  auto& cam = net->AddCamera(Ip(169, 254, 1, 5), kMask16, kMac1);  // persistent address 0.0.0.0
  const struct {
    const char* keys;    // typed at the menu of camera 0
    const char* prompt;  // what the program then waits at
    int signal;
    const char* said;
    bool held;  // the control channel was held at the prompt
  } cases[] = {
      {"4\n", "Press Enter to continue ...", SIGINT, "Interrupted: the camera was given back.", true},
      {"4\n", "Press Enter to continue ...", SIGTERM, "Interrupted: the camera was given back.", true},
      {"", "", SIGINT, "Interrupted.", false},  // at the menu itself
  };
  for (const auto& c : cases) {
    Terminal t(net->host(), {NETASSIGN_BINARY});
    ASSERT_TRUE(t.Expect("Index: ")) << t.screen();
    t.Type("0\n");
    ASSERT_TRUE(t.Expect("> ")) << t.screen();
    t.Type(c.keys);
    if (c.held) ASSERT_TRUE(t.Expect("ERROR! Invalid persistent IP address on device.")) << t.screen();
    ASSERT_TRUE(t.Expect(c.prompt)) << t.screen();
    EXPECT_EQ(cam.controller().has_value(), c.held) << c.keys;
    t.Signal(c.signal);
    ASSERT_TRUE(t.Expect(c.said)) << t.screen();
    EXPECT_EQ(t.Wait(), -1) << t.screen();
    EXPECT_EQ(t.signal(), c.signal);
    EXPECT_FALSE(cam.controller().has_value()) << c.keys;
    // The next program takes control at once.
    const auto r = net->Run({"-dhcp", "000F31000001", "-t"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.substr(0, 11), "INFO! Optio") << r.output;
  }
}

TEST_F(ProgramTest, ClosedStandardInputEndsTheInteractiveMode) {
  net->AddCamera(Ip(169, 254, 1, 5), kMask16, kMac1);
  auto r = net->Run({}, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("Index: "), std::string::npos);
  EXPECT_EQ(r.output.substr(r.output.size() - 29), "\nPress Enter to continue ...\n") << r.output;

  // Input that ends inside the menu leaves through Exit.
  r = net->Run({}, "0\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("> "), std::string::npos);
  EXPECT_EQ(r.output.substr(r.output.size() - 29), "\nPress Enter to continue ...\n") << r.output;
}

}  // namespace
