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

#include <test_support/requires.h>

// Xlib's macros come last.
#include "foreign_window.h"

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

TEST(ReadmeGuiRun, TargetedRunFollowsTheTargetToTheEnd) {
  if (!test_support::have_display()) TEST_SKIP_MISSING("a display (ctest gives each case one of its own)");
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
    kv2::test::foreign_window window;
    ASSERT_TRUE(window.open());
    ASSERT_TRUE(window.find("Mernak Korvane Fieldtuner v2.11.0.0", std::chrono::seconds(60))) << Slurp(output);
    const auto [width, height] = window.size();
    const int panel = static_cast<int>(width * 0.2);
    ASSERT_GT(panel, 0);
    // Start is the blue button of the control panel.
    int x = 0, y = 0;
    ASSERT_TRUE(WaitFor(std::chrono::seconds(30), [&] {
      const std::vector<std::array<int, 3>> px = window.pixels(0, 0, panel, height);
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
      window.click(x, y);
      return false;
    })) << "Start did not start the run\n" << Slurp(output);
    EXPECT_TRUE(WaitFor(std::chrono::seconds(600), [&] {
      return !program.Running() ||
             Slurp(log).find("Calibration completed, results updated to device successfully!") != std::string::npos;
    })) << Slurp(log);
    window.close();
    status = program.Wait(std::chrono::seconds(30));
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
