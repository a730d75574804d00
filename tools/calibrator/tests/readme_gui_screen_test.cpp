// The README's GUI run: the program on its own, on the targeted scene file,
// started with a click on its Start button as a user gives it; the run
// follows the target through its poses to the end and leaves the new
// tables in the camera's flash.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <korvane2/kv2_test_hooks.h>

#include "support/readme_runs.h"

// Xlib's macros come last.
#include <X11/Xlib.h>

#include "screen_probe_x11.h"

namespace {

using namespace calibrator_test;
using Clock = std::chrono::steady_clock;

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The program started from a shell command in a process group of its own,
// ended with it if the test leaves early.
class Program {
 public:
  explicit Program(const std::string& command) : pid(::fork()) {
    if (pid == 0) {
      ::setpgid(0, 0);
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Program() {
    if (pid > 0 && !exited) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // The exit status once the program ends within `limit`; -1 otherwise.
  int Wait(std::chrono::seconds limit) {
    for (const auto end = Clock::now() + limit; Clock::now() < end;) {
      int raw = 0;
      if (::waitpid(pid, &raw, WNOHANG) == pid) {
        exited = true;
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
  }
  bool Running() {
    int raw = 0;
    if (!exited && ::waitpid(pid, &raw, WNOHANG) == pid) exited = true;
    return !exited;
  }

 private:
  pid_t pid;
  bool exited = false;
};

// Polls `done` every 200 ms until it holds or `limit` passes.
bool WaitFor(std::chrono::seconds limit, const std::function<bool()>& done) {
  for (const auto end = Clock::now() + limit; Clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return done();
}

// A button's colour as drawn plain, under the mouse or pressed.
bool ButtonBlue(const std::array<int, 3>& p) {
  for (int by : {0, 25, -25}) {
    const int c[3] = {0, 115 + by, 200 + by};
    bool near = true;
    for (int i = 0; i < 3; ++i) near = near && std::abs(p[i] - std::max(0, std::min(255, c[i]))) <= 6;
    if (near) return true;
  }
  return false;
}

// The mouse moved to (x, y) in the window, pressed and released there, as
// the X server reports a user's click to the program.
void Click(Display* display, Window window, int x, int y) {
  XEvent ev{};
  ev.xmotion.type = MotionNotify;
  ev.xmotion.display = display;
  ev.xmotion.window = window;
  ev.xmotion.x = x;
  ev.xmotion.y = y;
  XSendEvent(display, window, False, PointerMotionMask, &ev);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int type : {ButtonPress, ButtonRelease}) {
    ev = XEvent{};
    ev.xbutton.type = type;
    ev.xbutton.display = display;
    ev.xbutton.window = window;
    ev.xbutton.x = x;
    ev.xbutton.y = y;
    ev.xbutton.button = Button1;
    ev.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
    XSendEvent(display, window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
    XFlush(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
}

void Close(Display* display, Window window) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &ev);
  XFlush(display);
}

TEST(ReadmeGuiRun, TargetedRunFollowsTheTargetToTheEnd) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  const auto commands = ReadmeCalibratorCommands();
  const auto gui = std::find_if(commands.begin(), commands.end(), [](const ReadmeCommand& c) { return c.args.empty(); });
  ASSERT_NE(gui, commands.end()) << "the README has no GUI command";
  EXPECT_EQ(gui->scene, "targeted.json");
  char folder[] = "/tmp/calibrator_readme_gui_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);

  // The factory tables of the file's camera.
  ::unsetenv("KORVANE_FLASH");
  kv2_error* e = nullptr;
  kv2_test_reset_simulation(SceneFile(gui->scene).c_str(), &e);
  ASSERT_EQ(e, nullptr);
  const uint8_t tables[] = {kCoefficientsTable, kDepthTable, kRgbTable};
  std::vector<std::vector<uint8_t>> before;
  for (uint8_t t : tables) before.push_back(ReadTable(t));

  const std::string output = std::string(folder) + "/out.txt";
  const std::string log = std::string(folder) + "/Mernak//FT//FieldtuneResult/FT0001/FT1/log.txt";
  int status = -1;
  {
    Program program(gui->ShellCommand(CALIBRATOR_EXE,
                                      std::string("LP_NUM_THREADS=0 ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0 "
                                                  "LocalAppData='") +
                                          folder + "' KORVANE_FLASH='" + folder + "'",
                                      output));
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // A read of a window being mapped fails that read only.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Window window = 0;
    ASSERT_TRUE(WaitFor(std::chrono::seconds(60), [&] {
      window = kv2::test::find_window(display, "Mernak Korvane Fieldtuner v2.11.0.0");
      return window != 0;
    })) << Slurp(output);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
    const int panel = static_cast<int>(attributes.width * 0.2), height = attributes.height;
    // Start is the blue button of the control panel.
    int x = 0, y = 0;
    ASSERT_TRUE(WaitFor(std::chrono::seconds(30), [&] {
      std::vector<std::array<int, 3>> px;
      try {
        px = kv2::test::screen_pixels(display, window, 0, 0, panel, height);
      } catch (const std::exception&) {
        return false;
      }
      long sx = 0, sy = 0, n = 0;
      for (int i = 0; i < static_cast<int>(px.size()); ++i)
        if (ButtonBlue(px[i])) sx += i % panel, sy += i / panel, ++n;
      if (n < 300) return false;
      x = static_cast<int>(sx / n);
      y = static_cast<int>(sy / n);
      return true;
    })) << "no Start button";
    ASSERT_TRUE(WaitFor(std::chrono::seconds(30), [&] {
      if (Slurp(log).find("Calibration Type: Targeted") != std::string::npos) return true;
      Click(display, window, x, y);
      return false;
    })) << "Start did not start the run\n" << Slurp(output);
    EXPECT_TRUE(WaitFor(std::chrono::seconds(600), [&] {
      return !program.Running() ||
             Slurp(log).find("Calibration completed, results updated to device successfully!") != std::string::npos;
    })) << Slurp(log);
    Close(display, window);
    status = program.Wait(std::chrono::seconds(30));
    XCloseDisplay(display);
  }
  EXPECT_EQ(status, 0) << Slurp(output);
  const std::string text = Slurp(log);
  size_t at = 0;
  for (const char* line : {"Calibration Type: Targeted", "Start rectification ...", "Start scale calibration",
                           "Scale calibration completed, start RGB calibration", "Start InitRgbCalibration",
                           "Calibration completed, results updated to device successfully!"}) {
    const size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << line << "\n" << text;
    at = found;
  }

  // The same camera on the flash the run left.
  ::setenv("KORVANE_FLASH", folder, 1);
  kv2_test_reset_simulation(SceneFile(gui->scene).c_str(), &e);
  ::unsetenv("KORVANE_FLASH");
  ASSERT_EQ(e, nullptr);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_NE(ReadTable(tables[i]), before[i]) << int(tables[i]);
  std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

}  // namespace
