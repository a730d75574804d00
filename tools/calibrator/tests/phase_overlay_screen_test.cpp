// The scale and colour phases' overlays of a command-line run, read back
// from the program's window on the virtual display: the image count's
// progress bar, the count line and the instruction.
#include <gtest/gtest.h>
#include <test_support/requires.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <simgimbal/simulated_gimbal.h>

// Xlib's macros (None, Status, ...) come last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "screen_probe_x11.h"

extern char** environ;

namespace {

using Pixel = std::array<int, 3>;

class PhaseOverlayOnScreen : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!test_support::have_display()) TEST_SKIP_MISSING("a display (ctest gives each case one of its own)");
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // The program's window comes and goes on its own; a read of a window
    // not (or no longer) shown fails that read only, instead of the process.
    previousHandler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    base = testing::TempDir() + "calibrator_phase_" + std::to_string(::getpid());
    ::mkdir(base.c_str(), 0777);
  }
  void TearDown() override {
    if (pid > 0) {
      ::kill(pid, SIGINT);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
    if (display) XCloseDisplay(display);
    if (previousHandler) XSetErrorHandler(previousHandler);
    if (!base.empty()) std::system(("rm -rf '" + base + "'").c_str());
  }
  // Starts the program on a camera that sees the target 700 mm ahead.
  void Start(const std::string& mode, std::vector<std::string> extra = {}) {
    const std::string sim = base + "/sim.json";
    std::ofstream(sim) << R"({"scene": {"target": {"bars": 6, "distance_mm": 700}}, "devices": [{"serial": "PH0001"}]})";
    // The display's authority and the rest of the environment are kept.
    std::vector<std::string> env = {"KORVANE_SIM=" + sim, "LocalAppData=" + base, "LP_NUM_THREADS=0",
                                    "ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0"};
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string key = entry.substr(0, entry.find('=') + 1);
      if (key != "KORVANE_SIM=" && key != "LocalAppData=" && key != "LP_NUM_THREADS=" && key != "ASAN_OPTIONS=")
        env.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    const std::string out = base + "/run.txt";
    std::vector<std::string> args = {CALIBRATOR_EXE, "-cli", "-mode", mode, "-timeout", "120"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    ASSERT_EQ(posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&files);
  }
  // Polls the program's window until `wanted` holds for it.
  bool Shows(const std::function<bool()>& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline) {
      // The window of an earlier program with the same title may still be
      // shown when this one starts (the X server closes it once it sees the
      // program gone): a window no longer shown is looked for again.
      if (window && !Viewable()) window = 0;
      if (!window) window = kv2::test::find_window(display, "Mernak Korvane Fieldtuner v2.11.0.0");
      try {
        if (window && wanted()) return true;
      } catch (const std::exception&) {
        // The window may still be mapping.
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  int Count(int x, int y, int w, int h, bool (*wanted)(const Pixel&)) {
    int n = 0;
    for (const auto& p : kv2::test::screen_pixels(display, window, x, y, w, h)) n += wanted(p) ? 1 : 0;
    return n;
  }
  static bool White(const Pixel& p) { return p[0] > 250 && p[1] > 250 && p[2] > 250; }
  static bool Light(const Pixel& p) { return !White(p) && p[0] + p[1] + p[2] > 360; }
  static bool Green(const Pixel& p) { return p[1] > p[0] + 60 && p[1] > p[2] + 60; }
  static bool Red(const Pixel& p) { return p[0] > 200 && p[1] < 60 && p[2] < 60; }
  std::string Output() const {
    std::ifstream in(base + "/run.txt");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Shown: the program's window is mapped and viewable.
  bool Viewable() {
    XWindowAttributes a;
    return XGetWindowAttributes(display, window, &a) && a.map_state == IsViewable;
  }

  Display* display = nullptr;
  int (*previousHandler)(Display*, XErrorEvent*) = nullptr;
  Window window = 0;
  pid_t pid = -1;
  std::string base;
};

TEST_P(PhaseOverlayOnScreen, ShowsProgressCountAndInstruction) {
  Start(GetParam());
  // The window is 1440 x 810 with the 16:9 picture filling it.
  const int W = 1440, H = 810;
  // One accepted image fills the bottom bar's first fifteenth.
  EXPECT_TRUE(Shows([&] { return Count(4, H - 12, 40, 8, Green) == 320; })) << "no progress bar\n" << Output();
  EXPECT_TRUE(Shows([&] {
    // "n/15 (...%)" centred above the bottom edge; the rows above it hold no text.
    const int count = Count(W / 2 - 100, H - 10 - 12, 200, 14, White);
    const int above = Count(W / 2 - 100, H - 70 - 12, 200, 14, White);
    return count > 40 && above < 5;
  })) << "no image count";
  EXPECT_TRUE(Shows([&] { return Count(300, H / 2 - 15, W - 600, 40, White) > 300; })) << "no instruction";
  // The instruction's middle lies on its dark backing: between the white
  // letters nothing of the light target image shows.
  int light = 0;
  EXPECT_TRUE(Shows([&] {
    light = Count(W / 2 - 150, H / 2 - 12, 300, 14, Light);
    return Count(W / 2 - 150, H / 2 - 12, 300, 14, White) > 100 && light == 0;
  })) << light << " pixels of the picture between the instruction's letters";
}

INSTANTIATE_TEST_SUITE_P(ScaleAndColour, PhaseOverlayOnScreen, testing::Values("3", "4"));

// A targetless run on a gimbal shows the gimbal's word in the middle in place
// of the instruction: a wait line while it moves the camera, its status in
// red once it has failed.
using GimbalOverlayOnScreen = PhaseOverlayOnScreen;

TEST_F(GimbalOverlayOnScreen, ShowsTheWaitLineThenTheGimbalsFailureInRed) {
  simgimbal::SimulatedGimbal::Options options;
  options.timeScale = 20;
  simgimbal::SimulatedGimbal gimbal(options);
  ASSERT_FALSE(gimbal.PortName().empty());
  Start("0", {"-gimbal", gimbal.PortName()});
  const int W = 1440, H = 810;
  auto middle = [&](bool (*wanted)(const Pixel&)) { return Count(300, H / 2 - 15, W - 600, 40, wanted); };
  EXPECT_TRUE(Shows([&] { return middle(White) > 300 && middle(Red) == 0; })) << "no wait line";
  gimbal.GoSilent(true);
  EXPECT_TRUE(Shows([&] { return middle(Red) > 300 && middle(White) < 20; })) << "no red gimbal status";
  EXPECT_NE(Output().find("Gimbal does not answer!"), std::string::npos) << Output();
}

}  // namespace
