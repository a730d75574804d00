// End-to-end runs of the command-line front end on the simulated camera.
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <memory>
#include <iostream>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include <fieldtune/calibration_table_layout.h>
#include <korvane2/kv2_test_hooks.h>
#include <opencv2/calib3d.hpp>
#include <kvwrap/kvwrap.h>

#include <camfw/hw_monitor_wire.h>
#include <camfw/registry.h>
#include <caltables/calibration_xml.h>
#include <targetcam/simulated_target_camera.h>

#include "gldriver/gl_driver.h"
#include "calibrator_main.h"
#include "support/readme_runs.h"

#include <dlfcn.h>
#include <test_support/requires.h>
#include <test_support/scratch_folder.h>

namespace {

using calibrator_test::kCoefficientsTable;
using calibrator_test::kDepthTable;
using calibrator_test::kRgbTable;
using calibrator_test::ReadmeCalibratorCommands;
using calibrator_test::ReadmeCommand;
using calibrator_test::ReadTable;
using calibrator_test::SceneFile;

// The scale scene with its camera (FT0001) reporting product id 0B4D.
void ScaleSceneOfA0B4D(std::string& scene) {
  scene = SceneFile("scale.json");
  const std::string serial = "\"serial\": \"FT0001\"";
  const size_t at = scene.find(serial);
  ASSERT_NE(at, std::string::npos);
  scene.insert(at + serial.size(), ", \"product_id\": \"0B4D\"");
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Angle (rad) between the left-to-right rotation the depth table holds and
// the one the camera really has, its right imager turned by `errorDeg`.
double DepthRotationResidual(const std::array<double, 3>& errorDeg, cv::Vec3d* residual = nullptr) {
  const std::vector<uint8_t> reply = ReadTable(kDepthTable);
  FieldtuneAPI::ZelqDepthCalibrationParamsTable t{};
  // The read-table opcode, echoed, then the table.
  EXPECT_EQ(reply.size(), 4 + sizeof t);
  if (reply.size() > 4) std::memcpy(&t, reply.data() + 4, std::min(reply.size() - 4, sizeof t));
  cv::Matx33d R;
  cv::Rodrigues(cv::Vec3d(t.rotation[0], t.rotation[1], t.rotation[2]), R);
  cv::Vec3d left;
  cv::Rodrigues(cv::Matx33d(R * targetcam::ImagerTurn(errorDeg)), left);
  if (residual) *residual = left;
  return cv::norm(left);
}

// Raises SIGINT once `text` appears in the file at `path`.
class InterruptWhenLogged {
 public:
  InterruptWhenLogged(std::string path, std::string text)
      : thread([this, path, text] {
          while (!stop) {
            if (Slurp(path).find(text) != std::string::npos) {
              std::raise(SIGINT);
              return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
          }
        }) {}
  ~InterruptWhenLogged() {
    stop = true;
    thread.join();
  }

 private:
  std::atomic<bool> stop{false};
  std::thread thread;
};

// An X server of the test's own, on a display number it picks itself: the
// programs' windows never cover another test's on the shared display, so
// the runs need no lock on it.
class PrivateDisplay {
 public:
  PrivateDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                          // Not reset as the last client goes: the next run connects at once.
                          "-noreset", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // Its own output would mix with the test's.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The server writes its display number once it accepts clients.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (pid > 0 && ::poll(&p, 1, 20000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) name = ":" + number;
  }
  ~PrivateDisplay() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
  std::string name;  // empty when the server did not start

 private:
  pid_t pid = -1;
};

class CliRun : public testing::Test {
 protected:
  void SetUp() override {
    if (display.name.empty()) TEST_SKIP_MISSING("Xvfb");
    ::setenv("DISPLAY", display.name.c_str(), 1);
    gldriver::pin_gl_driver();
    base = testing::TempDir() + "calibrator_cli_" + std::to_string(::getpid());
    ::mkdir(base.c_str(), 0777);
    ::setenv("LocalAppData", base.c_str(), 1);
    kv2_error* e = nullptr;
    kv2_test_reset_simulation(SceneFile("targetless.json").c_str(), &e);
    ASSERT_EQ(e, nullptr);
  }
  void TearDown() override {
    if (!base.empty()) std::system(("rm -rf '" + base + "'").c_str());
  }
  int Run(std::vector<const char*> args) {
    args.insert(args.begin(), "calibrator");
    args.push_back(nullptr);
    testing::internal::CaptureStdout();
    const int status = RunCalibrator(static_cast<int>(args.size()) - 1, const_cast<char**>(args.data()));
    out = testing::internal::GetCapturedStdout();
    return status;
  }
  std::string RunFolder() const { return base + "/Mernak/FT/FieldtuneResult/FT0001/FT1"; }
  // The lines appear in this order in `text`.
  static void ExpectInOrder(const std::string& text, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const auto& l : lines) {
      const size_t found = text.find(l, at);
      ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << l << "\n" << text;
      at = found + l.size();
    }
  }

  PrivateDisplay display;
  std::string base, out;
};

TEST_F(CliRun, HybridRunChainsIntoTheScalePhaseAndEndsOnAnInterrupt) {
  int status;
  {
    // The sweep of the targetless scene shows no target: once the scale
    // phase has started, the run is interrupted as a user would with Ctrl-C.
    InterruptWhenLogged interrupt(RunFolder() + "/log.txt", "Start scale calibration");
    status = Run({"-cli", "-mode", "2", "-timeout", "900", "-skiprgb"});
  }
  EXPECT_EQ(status, 130) << out;
  ExpectInOrder(out, {"Calibration Type: Hybrid", "Target images: 8", "Ignore borders: No", "Start rectification ...",
                      "Initial rectification error ", "Streamming Resolution: 1280x720 at 30(fps)",
                      "Start InitScaleCalibration", "Start scale calibration", "Operation terminated."});
}

// Ctrl-C in the colour phase of a scale run: the depth tables the scale
// session wrote stay on the camera, and the user is told so, and told that
// the depth-table control, whose restore the camera refuses, is left at the
// disparity shift this program set.
TEST_F(CliRun, ACutColourPhaseSaysWhatTheCameraKeeps) {
  std::string scene;
  ASSERT_NO_FATAL_FAILURE(ScaleSceneOfA0B4D(scene));
  kv2_error* e = nullptr;
  kv2_test_reset_simulation(scene.c_str(), &e);
  ASSERT_EQ(e, nullptr);
  const auto firmware = camfw::FindFirmware("FT0001");
  ASSERT_TRUE(firmware);
  const int32_t shiftBefore = firmware->DepthControl().disparityShift;
  ASSERT_NE(shiftBefore, 120);
  const std::string log = RunFolder() + "/log.txt";
  std::atomic<bool> stop{false};
  std::thread watcher([&] {
    bool injected = false;
    while (!stop) {
      const std::string text = Slurp(log);
      // The colour session starts 2 s after this line: its own write of
      // the control goes through, the restore after the cut is refused.
      if (!injected && text.find("Scale calibration completed, start RGB calibration") != std::string::npos) {
        firmware->InjectReplyFault({camfw::ReplyFault::kRefused, 0, camfw::wire::kWriteDepthControl, 1, 1});
        injected = true;
      }
      if (injected && text.find("Start InitRgbCalibration") != std::string::npos) {
        std::raise(SIGINT);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const int status = Run({"-cli", "-mode", "3", "-max-images", "6", "-timeout", "900"});
  stop = true;
  watcher.join();
  firmware->ClearFaults();
  EXPECT_EQ(status, 130) << out;
  const std::vector<std::string> lines = {
      "Start scale calibration", "Scale calibration completed, start RGB calibration", "Start InitRgbCalibration",
      "Operation terminated.",
      "The run ended during its colour session: the camera keeps the coefficients table (0x19) and depth table "
      "(0x1f) this run wrote before; the colour session wrote nothing.",
      "The camera's depth-table control could not be put back: it is left at disparity shift 120 (was " +
          std::to_string(shiftBefore) + ")"};
  ExpectInOrder(out, lines);
  ExpectInOrder(Slurp(log), lines);
  EXPECT_EQ(out.find("Calibration tables updated"), std::string::npos);
  EXPECT_EQ(firmware->DepthControl().disparityShift, 120);
}

// A scale run that gets to its end says "Calibration tables updated" only
// when the camera holds the new tables, works as before the run and the
// result files are on disk; otherwise it says what is left and fails.
TEST_F(CliRun, AnEndedRunSaysWhatItCouldNotLeaveAsItShould) {
  std::string scene;
  ASSERT_NO_FATAL_FAILURE(ScaleSceneOfA0B4D(scene));
  using camfw::ReplyFault;
  struct Case {
    const char* name;
    std::function<void(camfw::Firmware&)> inject;  // before the run
    bool blockResultFile;                          // a folder where the result file goes
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"the restore of the depth-table control refused",
       [](camfw::Firmware& f) { f.InjectReplyFault({ReplyFault::kRefused, 0, camfw::wire::kWriteDepthControl, 1, 1}); },
       false,
       {"Computed rotational correction angles",
        "Error (9953): the calibration tables on the device were updated, but its depth-table control could not be "
        "restored.",
        "The camera's depth-table control could not be put back: it is left at disparity shift 120 (was 0)",
        "Result code: 9953"}},
      {"a table taken, answered wrongly, and its restore refused",
       [](camfw::Firmware& f) {
         f.InjectReplyFault({ReplyFault::kWrongEcho, 0, camfw::wire::kWriteTable, 1});
         f.InjectReplyFault({ReplyFault::kRefused, 0, camfw::wire::kWriteTable, -1});
       },
       false,
       {"Calibration table update failed",
        "The table write could not be undone: the camera may now hold mixed calibration tables. Its coefficients "
        "table (0x19) may hold this run's new values, the other tables those from before.",
        "Result code: 9909"}},
      {"the result file cannot be written", nullptr, true,
       {"Error (9952): the calibration tables on the device were updated, but the result files of the run are "
        "missing. (the result file " +
            RunFolder() + "/CalibrationTable.xml could not be written)",
        "Result code: 9952"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kv2_error* e = nullptr;
    kv2_test_reset_simulation(scene.c_str(), &e);
    ASSERT_EQ(e, nullptr);
    const auto firmware = camfw::FindFirmware("FT0001");
    ASSERT_TRUE(firmware);
    if (c.inject) c.inject(*firmware);
    std::atomic<bool> stop{false};
    std::thread blocker([&] {
      while (c.blockResultFile && !stop) {
        if (Slurp(RunFolder() + "/log.txt").find("Start scale calibration") != std::string::npos) {
          ::mkdir((RunFolder() + "/CalibrationTable.xml").c_str(), 0777);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    const int status = Run({"-cli", "-mode", "3", "-skiprgb", "-max-images", "6", "-timeout", "900"});
    stop = true;
    blocker.join();
    firmware->ClearFaults();
    EXPECT_EQ(status, 1) << out;
    ExpectInOrder(out, c.lines);
    EXPECT_EQ(out.find("Calibration tables updated"), std::string::npos) << out;
    std::system(("rm -rf '" + base + "/Mernak'").c_str());
  }
}

// The three angles of the last "Computed rotational correction" line.
bool LastCorrection(const std::string& text, double angles[3]) {
  const std::string head = "Computed rotational correction angles in degrees: <rx, ry, rz> = <";
  const size_t at = text.rfind(head);
  return at != std::string::npos &&
         std::sscanf(text.c_str() + at + head.size(), "%lf, %lf, %lf", &angles[0], &angles[1], &angles[2]) == 3;
}

struct ProgramRun {
  int status;
  std::string out;
};

ProgramRun RunProgram(const std::string& env, const std::string& args) {
  const std::string file = testing::TempDir() + "calibrator_cli_out_" + std::to_string(::getpid());
  const std::string cmd = env + " " + CALIBRATOR_EXE + " " + args + " >" + file + " 2>&1";
  const int raw = std::system(cmd.c_str());
  ProgramRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(file)};
  std::remove(file.c_str());
  return r;
}

// A shell command started in the background.
class ShellRun {
 public:
  explicit ShellRun(const std::string& command) {
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid = -1;
  }
  ~ShellRun() { Wait(); }
  // False while the command runs.
  bool Ended() {
    int raw = 0;
    if (pid > 0 && ::waitpid(pid, &raw, WNOHANG) == pid) {
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      pid = -1;
    }
    return pid <= 0;
  }
  // The exit status, once the command has ended; -1 if it could not start.
  int Wait() {
    while (!Ended()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return status;
  }

 private:
  pid_t pid = -1;
  int status = -1;
};

// Each README command recalibrates the camera its scene file describes: the
// program runs on its own, from the tree's top folder, and its camera keeps
// its flash in a folder of the test's, where this process reads the tables
// back afterwards. The commands share nothing, so they may run side by side.
TEST_F(CliRun, ReadmeCommandsRecalibrateTheCamera) {
  struct Case {
    const char* args;
    std::array<double, 3> rightError;      // degrees, as the scene file injects it
    std::vector<uint8_t> tables;           // the tables the run corrects
    std::vector<const char*> resultFiles;  // in the run folder
    std::vector<std::string> lines;
    bool checkCorrection;  // the last correction undoes the injected error
    double correction[3];  // degrees
    double depthResidual;  // rad the depth table may keep of the error; 0: not checked
    bool headless;         // run without DISPLAY: no window, the same calibration
  };
  const Case cases[] = {
      {"-cli -mode 0",
       {0, 0, 0.35},
       {kCoefficientsTable, kDepthTable},
       {"/CalibrationTable.xml"},
       {"Serial Number: FT0001", "Calibration Type: Targetless", "Ignore borders: No",
        "Streamming Resolution: 1280x720 at 30(fps)", "Start Initialize device ...", "Start rectification ...",
        "Initial rectification error ", "Out of calibration.", "Calibration tables updated"},
       false,
       {},
       6e-4,
       true},
      {"-cli -mode 1 -max-images 6",
       {0.25, 0.1, 0.15},
       {kCoefficientsTable, kDepthTable, kRgbTable},
       {"/CalibrationTable.xml", "/RgbCalibrationTable.xml"},
       {"Calibration Type: Targeted", "Skip rgb calibration: No", "Start Initialize device ...",
        "Start rectification ...", "Start scale calibration",
        "Computed rotational correction angles in degrees: <rx, ry, rz> = <",
        "Scale calibration completed, start RGB calibration", "Start InitRgbCalibration",
        "  translation in mm: <tx, ty, tz> = <", "Calibration tables updated"},
       // The colour phase measures against the left imager as the stereo
       // session has just rectified it anew.
       false,
       {},
       4e-4,
       false},
      // The sweep recalibrates without the target, then the scale phase
      // takes the views of the target held up before the bare wall.
      {"-cli -mode 2 -skiprgb -max-images 6",
       {0, 0.05, 0.35},
       {kCoefficientsTable, kDepthTable},
       {"/CalibrationTable.xml"},
       {"Calibration Type: Hybrid", "Target images: 6", "Skip rgb calibration: Yes", "Ignore borders: No",
        "Start Initialize device ...", "Start rectification ...", "Initial rectification error ",
        "Streamming Resolution: 1280x720 at 30(fps)", "Start InitScaleCalibration", "Start scale calibration",
        "Scale: 6 of 6 target views taken (at ", "Computed rotational correction angles in degrees: <rx, ry, rz> = <",
        "Calibration tables updated"},
       false,
       {},
       // The scale phase measures on frames made through the tables the
       // targetless session wrote, and corrects only the turn about y that
       // session left.
       3e-4,
       false},
      {"-cli -mode 3 -skiprgb -max-images 6",
       {0, 0.25, 0},
       {kDepthTable},
       {"/CalibrationTable.xml"},
       {"Calibration Type: Scale Calibration Only", "Target images: 6", "Skip rgb calibration: Yes",
        "Streamming Resolution: 1280x720 at 30(fps)", "Start Initialize device ...", "Start InitScaleCalibration",
        "Start scale calibration", "Computed rotational correction angles in degrees: <rx, ry, rz> = <",
        "Out of calibration.", "Calibration tables updated"},
       true,
       {0, -0.25, 0},
       2e-4,
       true},
      {"-cli -mode 4 -max-images 6",
       {},
       {kRgbTable},
       {"/RgbCalibrationTable.xml"},
       {"Calibration Type: RGB Calibration Only", "Target images: 6", "Streamming Resolution: 1280x720 at 30(fps)",
        "Start InitRgbCalibration", "Computed rotational correction angles in degrees: <rx, ry, rz> = <",
        "  translation in mm: <tx, ty, tz> = <", "Out of calibration.", "Calibration tables updated"},
       // The scene file turns the colour imager by (0.3, -0.2, 0.25).
       true,
       {-0.3, 0.2, -0.25},
       0,
       false},
  };
  constexpr size_t kCases = sizeof cases / sizeof cases[0];
  const std::vector<ReadmeCommand> commands = ReadmeCalibratorCommands();
  struct Run {
    const ReadmeCommand* command = nullptr;
    test_support::scratch_folder scratch{"calibrator-readme"};  // its flash and result folders
    std::string folder = scratch.path();
    std::vector<std::vector<uint8_t>> before;  // the factory tables of the file's camera
    double residualBefore = 0;                 // how far its depth table lies from the truth
    std::unique_ptr<ShellRun> shell;           // ended before its folder goes
  };
  Run runs[kCases];
  for (size_t i = 0; i < kCases; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.args);
    const auto command = std::find_if(commands.begin(), commands.end(),
                                      [&c](const ReadmeCommand& r) { return r.args == c.args; });
    ASSERT_NE(command, commands.end()) << "the README has no command with " << c.args;
    runs[i].command = &*command;
    kv2_error* e = nullptr;
    ::unsetenv("KORVANE_FLASH");
    kv2_test_reset_simulation(SceneFile(command->scene).c_str(), &e);
    ASSERT_EQ(e, nullptr);
    for (uint8_t t : c.tables) runs[i].before.push_back(ReadTable(t));
    runs[i].residualBefore = DepthRotationResidual(c.rightError);
  }
  // Two at a time, the hybrid run (the longest) beside the others in turn:
  // each program's frame watchdog wants its camera's views ray cast within
  // a few seconds.
  const size_t order[kCases] = {2, 0, 1, 3, 4};
  const auto start = [&](Run& r) {
    const bool headless = cases[&r - runs].headless;
    r.shell = std::make_unique<ShellRun>(r.command->ShellCommand(
        CALIBRATOR_EXE,
        std::string(headless ? "env -u DISPLAY " : "") +
            "LP_NUM_THREADS=0 ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0 LocalAppData='" + r.folder +
            "' KORVANE_FLASH='" + r.folder + "'",
        r.folder + "/out.txt"));
  };
  for (size_t next = 0; next < kCases;) {
    size_t running = 0;
    for (const Run& r : runs) running += r.shell && !r.shell->Ended() ? 1 : 0;
    if (running < 2) start(runs[order[next++]]);
    else std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }

  for (size_t i = 0; i < kCases; ++i) {
    const Case& c = cases[i];
    Run& r = runs[i];
    SCOPED_TRACE(c.args);
    const int status = r.shell->Wait();
    const std::string out = Slurp(r.folder + "/out.txt");
    EXPECT_EQ(status, 0) << r.command->line << "\n" << out;
    const std::string runFolder = r.folder + "/Mernak/FT/FieldtuneResult/FT0001/FT1";
    ExpectInOrder(out, {"Result folder: " + runFolder + "\n",
                        c.headless ? "No display: the calibration runs without its window." : "Launching graphical view ..."});
    ExpectInOrder(out, c.lines);
    ExpectInOrder(Slurp(runFolder + "/log.txt"), c.lines);
    for (const char* file : c.resultFiles) {
      CalibrationParameters written{};
      EXPECT_TRUE(ParseCalibrationXml(Slurp(runFolder + file), written)) << file;
      EXPECT_EQ(written.resolutionLeftRight[0], 1280) << file;
    }
    double angles[3];
    if (c.checkCorrection) {
      ASSERT_TRUE(LastCorrection(out, angles));
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(angles[k], c.correction[k], 0.02) << k;
    }

    // The same camera on the flash the run left.
    kv2_error* e = nullptr;
    ::setenv("KORVANE_FLASH", r.folder.c_str(), 1);
    kv2_test_reset_simulation(SceneFile(r.command->scene).c_str(), &e);
    ::unsetenv("KORVANE_FLASH");
    ASSERT_EQ(e, nullptr);
    for (size_t t = 0; t < c.tables.size(); ++t) EXPECT_NE(ReadTable(c.tables[t]), r.before[t]) << int(c.tables[t]);
    if (c.depthResidual > 0) {
      cv::Vec3d left;
      const double after = DepthRotationResidual(c.rightError, &left);
      std::cout << c.args << ": " << r.residualBefore << " rad before, " << after << " rad after "
                << left * (180 / M_PI) << " deg" << std::endl;
      EXPECT_LT(after, c.depthResidual) << "before " << r.residualBefore;
    }
  }
}

// A program run without a display on a scene file of its own, its camera's
// flash in the run's folder; the tables it leaves are read back here.
struct FlashRun {
  test_support::scratch_folder scratch{"calibrator-flash"};
  std::string folder = scratch.path();
  std::string scene;
  std::array<double, 3> error{};  // degrees, as the scene injects it
  double injected = 0;            // rad the factory depth table is off the truth
  cv::Vec3d factory;              // that turn as a rotation vector
  std::unique_ptr<ShellRun> shell;

  // Writes the scene and measures its factory tables.
  void Prepare(std::string json, const std::array<double, 3>& rightError) {
    scene = std::move(json);
    error = rightError;
    std::ofstream(folder + "/scene.json") << scene;
    kv2_error* e = nullptr;
    ::unsetenv("KORVANE_FLASH");
    kv2_test_reset_simulation(scene.c_str(), &e);
    ASSERT_EQ(e, nullptr) << scene;
    injected = DepthRotationResidual(error, &factory);
  }
  void Start(const std::string& args) {
    shell = std::make_unique<ShellRun>(
        "env -u DISPLAY LP_NUM_THREADS=0 ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0 LocalAppData='" +
        folder + "' KORVANE_FLASH='" + folder + "' KORVANE_SIM='" + folder + "/scene.json' " + CALIBRATOR_EXE + " " +
        args + " >'" + folder + "/out.txt' 2>&1");
  }
  int status = -1;  // of the run Finish waited for
  std::string out;  // its output
  // Waits for the run (its status and output), then gives the turn (rad) the
  // depth table on its flash leaves of the injected one.
  void Finish(cv::Vec3d& residual) {
    status = shell->Wait();
    out = Slurp(folder + "/out.txt");
    kv2_error* e = nullptr;
    ::setenv("KORVANE_FLASH", folder.c_str(), 1);
    kv2_test_reset_simulation(scene.c_str(), &e);
    ::unsetenv("KORVANE_FLASH");
    ASSERT_EQ(e, nullptr);
    DepthRotationResidual(error, &residual);
    std::cout << testing::PrintToString(error) << ": " << injected << " rad before, " << cv::norm(residual)
              << " rad after " << residual * (180 / M_PI) << " deg" << std::endl;
  }
};

// A moving scene of textured boxes before a wall, as the simulated camera
// reads it.
struct BoxScene {
  struct Box {
    int x, y, z, width, height, texture, yaw;  // mm, degrees
  };
  int seed;
  std::vector<Box> boxes;
  int wall, wallTexture;  // mm
  std::vector<std::array<int, 2>> path;  // shifts (mm), 700 ms each
  std::string Json(const std::array<double, 3>& rightErrorDeg) const {
    std::ostringstream j;
    j << R"({"seed": )" << seed << R"(, "noise": "per_scene", "scene": {"distance_mm": )" << wall
      << R"(, "dot_density": 0.0, "ambient": 0.9, "boxes": [)";
    for (const Box& b : boxes)
      j << R"({"centre_mm": [)" << b.x << ", " << b.y << ", " << b.z << R"(], "size_mm": [)" << b.width << ", "
        << b.height << R"(, 20], "texture_mm": )" << b.texture << R"(, "yaw_deg": )" << b.yaw << "}, ";
    j << R"({"centre_mm": [0, 0, )" << wall - 50 << R"(], "size_mm": [9000, 6000, 50], "texture_mm": )" << wallTexture
      << R"(}], "motion": {"path": [)";
    for (size_t i = 0; i < path.size(); ++i)
      j << (i ? ", " : "") << R"({"hold_ms": 700, "shift_mm": [)" << path[i][0] << ", " << path[i][1] << "]}";
    j << R"(]}}, "devices": [{"serial": "FT0001", "right_rotation_error_deg": [)" << rightErrorDeg[0] << ", "
      << rightErrorDeg[1] << ", " << rightErrorDeg[2] << "]}]}";
    return j.str();
  }
};

// Targetless runs on scenes other than the README's: fine and coarse
// textures, boxes from 1 to 2.7 m, sideways, upright and diagonal sweeps, each
// with one turn of the right imager. Each run ends within its time limit,
// and the depth table it leaves on the camera's flash removes at least 70 %
// of the injected turn (about y, down to 0.05 degrees); without one it finds
// the camera in calibration or leaves the table within 0.02 degrees of the
// truth.
TEST_F(CliRun, TargetlessRunsCorrectOtherScenes) {
  const BoxScene scenes[] = {
      {11,
       {{-450, 250, 1000, 400, 350, 18, 0}, {400, -250, 1150, 420, 300, 20, -10}, {-700, -450, 1600, 700, 500, 30, 0},
        {750, 450, 1800, 700, 500, 32, 8}},
       2700, 55,
       {{-150, -60}, {-60, 40}, {30, -40}, {120, 60}, {160, 0}, {-120, 50}, {0, -60}, {80, 20}, {-40, 60}, {150, -50},
        {-160, 10}, {60, -20}}},
      {23,
       {{-300, -200, 1000, 450, 320, 16, 15}, {350, 220, 1100, 380, 300, 24, 0}, {0, -380, 1350, 600, 260, 20, -6},
        {-600, 350, 1450, 500, 400, 26, 0}},
       1900, 40,
       {{0, -120}, {40, -60}, {-40, 0}, {0, 60}, {40, 120}, {-40, 90}, {0, 30}, {40, -30}, {-40, -90}, {0, -150},
        {60, 150}, {-60, -20}}},
      {37,
       {{-500, -300, 1600, 700, 450, 36, 10}, {550, 280, 1750, 650, 480, 40, -12}, {0, 0, 2000, 800, 500, 44, 0},
        {-900, 500, 2200, 900, 600, 42, 5}},
       2700, 62,
       {{-200, -100}, {-130, -60}, {-60, -20}, {10, 20}, {80, 60}, {150, 100}, {200, -100}, {120, -50}, {40, 0},
        {-40, 50}, {-120, 100}, {-200, 0}}},
  };
  struct Case {
    int scene;
    std::array<double, 3> error;  // degrees
  };
  const Case cases[] = {
      {0, {0.05, 0, 0}}, {1, {0.15, 0, 0}}, {2, {0.35, 0, 0}}, {0, {0, 0.05, 0}},      {1, {0, 0.15, 0}},
      {2, {0, 0.35, 0}}, {0, {0, 0, 0.05}}, {1, {0, 0, 0.15}}, {2, {0, 0, 0.35}}, {0, {0.1, -0.08, -0.15}},
      {1, {0, 0, 0}},    {2, {0, 0, 0}},
  };
  constexpr size_t kCases = sizeof cases / sizeof cases[0];
  FlashRun runs[kCases];
  for (size_t i = 0; i < kCases; ++i) runs[i].Prepare(scenes[cases[i].scene].Json(cases[i].error), cases[i].error);
  // Two at a time, each started once the one before has begun its session:
  // each camera ray casts its own views, most of them as it starts.
  for (size_t next = 0; next < kCases;) {
    size_t running = 0;
    for (FlashRun& r : runs) running += r.shell && !r.shell->Ended() ? 1 : 0;
    const bool previousStarted = next == 0 || runs[next - 1].shell->Ended() ||
                                 Slurp(runs[next - 1].folder + "/out.txt").find("Start rectification") != std::string::npos;
    if (running >= 2 || !previousStarted) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    else runs[next++].Start("-cli -mode 0 -timeout 240");
  }
  for (size_t i = 0; i < kCases; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("scene " + std::to_string(c.scene) + ", error " + testing::PrintToString(c.error));
    cv::Vec3d left;
    runs[i].Finish(left);
    const std::string& out = runs[i].out;
    const int status = runs[i].status;
    EXPECT_EQ(status, 0) << out;
    ExpectInOrder(out, {"Start rectification ...", "Initial rectification error ", "Calibration tables updated"});
    if (c.error == std::array<double, 3>{}) {
      if (out.find("Out of calibration.") != std::string::npos) EXPECT_LT(cv::norm(left), 0.02 * M_PI / 180) << out;
    } else {
      // The pairs show the turn about y only through the scene's depth: a
      // session leaves 0.001-0.04 degrees of it whatever it was given.
      EXPECT_LE(std::hypot(left[0], left[2]), 0.3 * runs[i].injected) << out;
      EXPECT_LE(std::fabs(left[1]), std::max(0.3 * runs[i].injected, 0.05 * M_PI / 180)) << out;
    }
  }
}

// The targeted, hybrid and scale-only runs on the README's scenes with other
// turns of the right imager than the files give: the depth table left on the
// flash removes at least 70 % of the turn, and a hybrid run leaves no more
// than the other modes do (its scale phase measures on frames made through
// the tables its targetless session wrote).
TEST_F(CliRun, TargetedRunsCorrectOtherTurns) {
  struct Case {
    const char* scene;
    const char* args;
    std::array<double, 3> error;  // degrees
    double residual;              // rad the depth table may keep; 0: 30 % of the turn
  };
  const Case cases[] = {
      {"hybrid.json", "-cli -mode 2 -skiprgb -max-images 6", {0.1, -0.1, 0.2}, 3e-4},
      {"targeted.json", "-cli -mode 1 -skiprgb -max-images 6", {-0.1, 0.2, -0.05}, 0},
      {"scale.json", "-cli -mode 3 -skiprgb -max-images 6", {0, -0.15, 0}, 0},
  };
  constexpr size_t kCases = sizeof cases / sizeof cases[0];
  FlashRun runs[kCases];
  for (size_t i = 0; i < kCases; ++i) {
    const Case& c = cases[i];
    std::ostringstream turn;
    turn << "\"right_rotation_error_deg\": [" << c.error[0] << ", " << c.error[1] << ", " << c.error[2] << "]";
    const std::string scene = std::regex_replace(
        SceneFile(c.scene), std::regex("\"right_rotation_error_deg\": \\[[^\\]]*\\]"), turn.str());
    ASSERT_NE(scene.find(turn.str()), std::string::npos) << c.scene;
    runs[i].Prepare(scene, c.error);
  }
  // Two at a time, the hybrid run (the longest) first: each camera ray
  // casts its own views.
  for (size_t next = 0; next < kCases;) {
    size_t running = 0;
    for (FlashRun& r : runs) running += r.shell && !r.shell->Ended() ? 1 : 0;
    if (running >= 2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } else {
      runs[next].Start(cases[next].args);
      ++next;
    }
  }
  for (size_t i = 0; i < kCases; ++i) {
    SCOPED_TRACE(cases[i].args);
    cv::Vec3d left;
    runs[i].Finish(left);
    const std::string& out = runs[i].out;
    const int status = runs[i].status;
    EXPECT_EQ(status, 0) << out;
    ExpectInOrder(out, {"Start scale calibration", "Calibration tables updated"});
    EXPECT_LE(cv::norm(left), cases[i].residual > 0 ? cases[i].residual : 0.3 * runs[i].injected) << out;
  }
}

// The angle (rad) between two depth tables, given as what each leaves of the
// same true turn.
double TableChange(const cv::Vec3d& from, const cv::Vec3d& to) {
  cv::Matx33d a, b;
  cv::Rodrigues(from, a);
  cv::Rodrigues(to, b);
  cv::Vec3d change;
  cv::Rodrigues(cv::Matx33d(b * a.t()), change);
  return cv::norm(change);
}

// A second run on the flash the first one left sees the camera through the
// tables it wrote: it finds the camera in calibration, or changes the depth
// table by less than a tenth of the first run's change.
TEST_F(CliRun, RerunOnTheSameFlashFindsLittleToCorrect) {
  struct Case {
    const char* scene;
    const char* args;
    std::array<double, 3> error;  // degrees, as the scene file injects it
  };
  const Case cases[] = {
      {"targetless.json", "-cli -mode 0 -timeout 240", {0, 0, 0.35}},
      {"scale.json", "-cli -mode 3 -skiprgb -max-images 6", {0, 0.25, 0}},
  };
  constexpr size_t kCases = sizeof cases / sizeof cases[0];
  FlashRun runs[kCases];
  for (size_t i = 0; i < kCases; ++i) {
    runs[i].Prepare(SceneFile(cases[i].scene), cases[i].error);
    runs[i].Start(cases[i].args);
  }
  cv::Vec3d first[kCases];
  for (size_t i = 0; i < kCases; ++i) {
    SCOPED_TRACE(cases[i].args);
    runs[i].Finish(first[i]);
    ASSERT_EQ(runs[i].status, 0) << runs[i].out;
    runs[i].Start(cases[i].args);
  }
  for (size_t i = 0; i < kCases; ++i) {
    SCOPED_TRACE(cases[i].args);
    cv::Vec3d second;
    runs[i].Finish(second);
    const std::string& out = runs[i].out;
    EXPECT_EQ(runs[i].status, 0) << out;
    const double change1 = TableChange(runs[i].factory, first[i]), change2 = TableChange(first[i], second);
    const bool outOfCalibration = out.find("Out of calibration.") != std::string::npos;
    std::cout << cases[i].args << ": the first run turned the table by " << change1 << " rad, the second by "
              << change2 << (outOfCalibration ? ", out of calibration" : ", in calibration") << std::endl;
    EXPECT_GT(change1, 0.7 * runs[i].injected);
    if (outOfCalibration) EXPECT_LT(change2, 0.1 * change1) << out;
  }
}

TEST_F(CliRun, EveryFailureEndsWithANonZeroStatus) {
  const std::string sim = base + "/sim.json";
  const std::string runFolder = base + "/Mernak/FT/FieldtuneResult/A1/FT1";
  struct Case {
    const char* devices;
    const char* args;
    std::vector<std::string> lines;
    bool keepsFolder;  // the run got as far as its first session
    bool headless;     // without DISPLAY
  };
  const Case cases[] = {
      {R"([{"serial":"A1"}])", "-cli -sn B2", {"Error, invalid camera serial number specified!", "Result code: 3103"}},
      {R"([{"serial":"A1","firmware":"5.10.5.0"}])", "-cli -mode 0",
       {"Error (3100): Firmware on device is outdated.",
        "The minimum firmware version required for this device is 5.10.6.0. Please upgrade firmware", "Result code: 3100"}},
      {R"([{"serial":"A1","sensors":["depth"]}])", "-cli -mode 4", {"Error (9950): no rgb is detected", "Result code: 9950"}},
      {R"([{"serial":"A1"}])", "-cli -mode 0 -timeout 2",
       {"Result folder: " + runFolder + "\n", "Start rectification ...", "Error (3101)", "Result code: 3101"},
       true},
      {R"([{"serial":"A1"}])", "-cli -mode 0 -error -timeout 2", {"Rectification error reporting done.", "Result code: 3101"}, true},
      {R"([{"serial":"A1"}])", "-cli -mode 0 -gimbal com9", {"Error (3105): unable to start Gimbal", "Result code: 9998"}},
      {R"([{"serial":"A1"}])", "-cli -mode 7 -timeout 2",
       {"Invalid calibration mode 7: the valid modes are 0 (targetless), 1 (targeted), 2 (hybrid), 3 (scale only) and 4 "
        "(rgb only)."}},
      {R"([{"serial":"A1"}])", "-cli -m -2 -timeout 2", {"Invalid calibration mode -2: the valid modes are 0"}},
      {R"([{"serial":"A1"}])", "-cli -bogus", {"Unknown option: -bogus"}},
      // A camera description with a fault is no camera, not the default one.
      {R"([{"serial":"A1","nmae":"x"}])", "-cli -mode 0 -timeout 2",
       {"Error: the camera SDK cannot start: KORVANE_SIM is not a valid description (unknown device member \"nmae\""}},
      {R"([{"serial":"A1"},])", "-cli -list", {"Error: the camera SDK cannot start: KORVANE_SIM is not a valid description ("}},
      // The GUI cannot go on without its window; the command line can.
      {R"([{"serial":"A1"}])", "", {"No display to open the calibrator's window on: the GUI needs one (or run with -cli)."},
       false, true},
      {R"([{"serial":"A1"}])", "-cli -mode 0 -timeout 2",
       {"Result folder: " + runFolder + "\n", "No display: the calibration runs without its window.",
        "Start rectification ...", "Error (3101)", "Result code: 3101"},
       true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.args) + (c.headless ? " without a display" : ""));
    std::ofstream(sim) << "{\"devices\": " << c.devices << "}";
    // The program's own leaks are checked by the runs in this process; the
    // software GL renderer runs without threads of its own, whose races
    // the thread sanitizer would report as the program's.
    const ProgramRun r = RunProgram(std::string(c.headless ? "env -u DISPLAY " : "") +
                                        "LP_NUM_THREADS=0 ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0 LocalAppData='" +
                                        base + "' KORVANE_SIM='" + sim + "'",
                                    c.args);
    ExpectInOrder(r.out, c.lines);
    EXPECT_EQ(r.out.find("//"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1) << r.out;
    struct stat st;
    EXPECT_EQ(::stat(runFolder.c_str(), &st) == 0, c.keepsFolder);
    EXPECT_EQ(::stat((base + "/Mernak").c_str(), &st) == 0, c.keepsFolder);
    std::system(("rm -rf '" + base + "/Mernak'").c_str());
  }
}

// The result folder is made before anything is calibrated, its parents with
// it; where it cannot be made, the run ends at once and says why.
TEST_F(CliRun, TheResultFolderIsMadeOrTheRunRefusedBeforeCalibrating) {
  const std::string sim = base + "/sim.json";
  std::ofstream(sim) << R"({"devices": [{"serial":"A1"}]})";
  std::ofstream(base + "/plain-file") << "not a folder";
  const std::string env = "LP_NUM_THREADS=0 ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0 KORVANE_SIM='" + sim + "'";
  {
    SCOPED_TRACE("LocalAppData names a folder that is not there yet");
    const std::string missing = base + "/not/yet";
    const std::string run = missing + "/Mernak/FT/FieldtuneResult/A1/FT1";
    const ProgramRun r = RunProgram(env + " LocalAppData='" + missing + "'", "-cli -mode 0 -timeout 2");
    ExpectInOrder(r.out, {"Result folder: " + run + "\n", "Start rectification ...", "Error (3101)"});
    EXPECT_EQ(r.status, 1) << r.out;
    const std::string log = Slurp(run + "/log.txt");
    EXPECT_NE(log.find("Result folder: " + run), std::string::npos) << log;
    EXPECT_NE(log.find("Error (3101)"), std::string::npos) << log;
  }
  const struct {
    const char* name;
    std::string localAppData;
    std::string reason;
  } refused[] = {
      {"below a plain file", base + "/plain-file/cal", "cannot make the result folder " + base + "/plain-file: Not a directory"},
      {"a plain file itself", base + "/plain-file", "cannot make the result folder " + base + "/plain-file: Not a directory"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    const ProgramRun r = RunProgram(env + " LocalAppData='" + c.localAppData + "'", "-cli -mode 0 -timeout 600");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Error: " + c.reason + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Result folder"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Start rectification"), std::string::npos) << r.out;
  }
}

}  // namespace
