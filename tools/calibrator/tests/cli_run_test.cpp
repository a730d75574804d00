// End-to-end runs of the command-line front end on the simulated camera.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <cstring>
#include <iostream>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fieldtune/calibration_table_layout.h>
#include <korvane2/kv2_test_hooks.h>
#include <opencv2/calib3d.hpp>
#include <kvwrap/kvwrap.h>

#include <caltables/calibration_xml.h>
#include <targetcam/simulated_target_camera.h>

#include "gldriver/gl_driver.h"
#include "calibrator_main.h"

#include <dlfcn.h>
#include <test_support/requires.h>

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One calibration table of the camera, read over its debug channel with
// the firmware's read-table command.
std::vector<uint8_t> ReadTable(uint8_t type) {
  kv2::context ctx;
  kv2::debug_protocol debug(ctx.query_devices()[0]);
  const std::vector<uint8_t> cmd = {20, 0, 0xAB, 0xCD, 0x15, 0, 0, 0, type, 0, 0, 0,
                                    0,  0, 0,    0,    0,    0, 0, 0, 0,  0, 0, 0};
  return debug.send_and_receive_raw_data(cmd);
}
constexpr uint8_t kCoefficientsTable = 0x19, kDepthTable = 0x1F, kRgbTable = 0x20;

// Angle (rad) between the left-to-right rotation the depth table holds and
// the one the camera really has, its right imager turned by `errorDeg`.
double DepthRotationResidual(const std::array<double, 3>& errorDeg) {
  const std::vector<uint8_t> reply = ReadTable(kDepthTable);
  FieldtuneAPI::ZelqDepthCalibrationParamsTable t{};
  // The read-table opcode, echoed, then the table.
  EXPECT_EQ(reply.size(), 4 + sizeof t);
  if (reply.size() > 4) std::memcpy(&t, reply.data() + 4, std::min(reply.size() - 4, sizeof t));
  cv::Matx33d R;
  cv::Rodrigues(cv::Vec3d(t.rotation[0], t.rotation[1], t.rotation[2]), R);
  cv::Vec3d left;
  cv::Rodrigues(cv::Matx33d(R * targetcam::ImagerTurn(errorDeg)), left);
  return cv::norm(left);
}

// Moves the camera by hand: shifts the scene sideways in small steps.
class Mover {
 public:
  Mover()
      : thread([this] {
          for (int k = 0; !stop; ++k) {
            const std::string shift = "{\"shift_mm\": [" + std::to_string(90 * (k % 5 - 2)) + ", " +
                                      std::to_string(70 * (k % 3 - 1)) + "]}";
            kv2_error* e = nullptr;
            kv2_test_set_scene(nullptr, shift.c_str(), &e);
            if (e) kv2_free_error(e);
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
          }
        }) {}
  ~Mover() {
    stop = true;
    thread.join();
  }

 private:
  std::atomic<bool> stop{false};
  std::thread thread;
};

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

class CliRun : public testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::have_display()) TEST_SKIP_MISSING("a display (run under xvfb-run)");
    gldriver::pin_gl_driver();
    base = testing::TempDir() + "calibrator_cli_" + std::to_string(::getpid());
    ::mkdir(base.c_str(), 0777);
    ::setenv("LocalAppData", base.c_str(), 1);
    kv2_error* e = nullptr;
    kv2_test_reset_simulation(targetcam::BoxSceneJson("FT0001", {0.0, 0.0, 0.35}).c_str(), &e);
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
  std::string RunFolder() const { return base + "/Mernak//FT//FieldtuneResult/FT0001/FT1"; }
  // The lines appear in this order in `text`.
  static void ExpectInOrder(const std::string& text, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const auto& l : lines) {
      const size_t found = text.find(l, at);
      ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << l << "\n" << text;
      at = found + l.size();
    }
  }

  std::string base, out;
};

TEST_F(CliRun, TargetlessRunRecalibratesTheCamera) {
  const auto coefficients = ReadTable(kCoefficientsTable), depth = ReadTable(kDepthTable);
  const std::array<double, 3> error = {0, 0, 0.35};  // the box scene's
  const double before = DepthRotationResidual(error);
  int status;
  {
    Mover mover;
    // Generous: the run ends as soon as the grid is full.
    status = Run({"-cli", "-mode", "0", "-timeout", "900"});
  }
  EXPECT_EQ(status, 0) << out;
  const std::vector<std::string> chain = {"Serial Number: FT0001", "Calibration Type: Targetless",
                                          "Ignore borders: No", "Streamming Resolution: 1280x720 at 30(fps)",
                                          "Start Initialize device ...", "Start rectification ...",
                                          "Initial rectification error ", "Out of calibration.",
                                          "Calibration tables updated"};
  ExpectInOrder(out, chain);
  ExpectInOrder(Slurp(RunFolder() + "/log.txt"), chain);
  EXPECT_NE(ReadTable(kCoefficientsTable), coefficients);
  EXPECT_NE(ReadTable(kDepthTable), depth);
  const double after = DepthRotationResidual(error);
  std::cout << "targetless run: " << before << " rad before, " << after << " rad after" << std::endl;
  EXPECT_LT(after, 0.1 * before);
}

TEST_F(CliRun, HybridRunChainsIntoTheScalePhaseAndEndsOnAnInterrupt) {
  int status;
  {
    Mover mover;
    // No target is shown: once the scale phase has started, the run is
    // interrupted as a user would with Ctrl-C.
    InterruptWhenLogged interrupt(RunFolder() + "/log.txt", "Start scale calibration");
    status = Run({"-cli", "-mode", "2", "-timeout", "900", "-skiprgb"});
  }
  EXPECT_EQ(status, 130) << out;
  ExpectInOrder(out, {"Calibration Type: Hybrid", "Target images: 8", "Ignore borders: No", "Start rectification ...",
                      "Initial rectification error ", "Streamming Resolution: 1280x720 at 30(fps)",
                      "Start InitScaleCalibration", "Start scale calibration", "Operation terminated."});
}

// Holds the printed target up in front of the camera at one still position
// after the other, as a user does between the captures.
class TargetHolder {
 public:
  explicit TargetHolder(std::vector<targetcam::TargetPose> poses)
      : thread([this, poses] {
          const targetcam::CameraSetup setup;
          for (size_t k = 0; !stop; ++k) {
            kv2_error* e = nullptr;
            kv2_test_set_scene(nullptr, targetcam::TargetSceneJson(poses[k % poses.size()], setup).c_str(), &e);
            if (e) kv2_free_error(e);
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait_for(lock, std::chrono::milliseconds(2000), [this] { return stop.load(); });
          }
        }) {}
  ~TargetHolder() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    wake.notify_all();
    thread.join();
  }

 private:
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable wake;
  std::thread thread;
};

// Six positions 450 to 800 mm away, tilted less than 15 degrees: the views
// of the scale and colour phases.
std::vector<targetcam::TargetPose> DepthPoses() {
  return {{450, {-60, -40}, 5, 0, 0}, {520, {70, 30}, -8, 6, 2},  {600, {-20, 60}, 0, -10, -3},
          {680, {90, -60}, 10, 4, 1}, {750, {-110, 20}, -4, 8, 0}, {800, {30, -10}, 6, -6, 3}};
}

// About 440 mm away the target covers three by one grid cells: a raster of
// positions that reaches every inner cell, for the rectification phase,
// then the views of the later phases.
std::vector<targetcam::TargetPose> GridThenDepthPoses() {
  std::vector<targetcam::TargetPose> poses;
  for (double y : {-122.0, -40.0, 42.0, 124.0})
    for (double x : {-179.0, 0.0, 177.0}) poses.push_back({440, {x, y}, 4, -3, 1});
  for (double x : {-110.0, 110.0})
    for (double y : {-80.0, 80.0}) poses.push_back({500, {x, y}, -5, 5, -2});
  for (const auto& p : DepthPoses()) poses.push_back(p);
  return poses;
}

// The three angles of the last "Computed rotational correction" line.
bool LastCorrection(const std::string& text, double angles[3]) {
  const std::string head = "Computed rotational correction angles in degrees: <rx, ry, rz> = <";
  const size_t at = text.rfind(head);
  return at != std::string::npos &&
         std::sscanf(text.c_str() + at + head.size(), "%lf, %lf, %lf", &angles[0], &angles[1], &angles[2]) == 3;
}

// A grey wall far behind the target, no projector dots, the same noise for
// every frame of one position.
std::string TargetScene(const std::string& errors) {
  return R"({"seed": 3, "noise": "per_scene", "scene": {"distance_mm": 3000, "tilt_x_deg": 0, "tilt_y_deg": 0,)"
         R"( "dot_density": 0.0, "ambient": 0.9, "hole_fraction": 0.0}, "devices": [{"serial": "FT0001", )" +
         errors + "}]}";
}

TEST_F(CliRun, TargetedRunsRemoveTheInjectedError) {
  struct Case {
    const char* name;
    std::string errors;
    std::vector<const char*> args;
    std::vector<targetcam::TargetPose> poses;
    std::vector<uint8_t> tables;           // the tables the run corrects
    std::vector<const char*> resultFiles;  // in the run folder
    std::vector<std::string> lines;
    bool checkCorrection;  // the last correction undoes the injected error
    double correction[3];  // degrees
    std::array<double, 3> rightError;  // degrees, as injected
    double depthResidual;  // rad the depth table may keep of it; 0: not checked
  };
  const Case cases[] = {
      {"scale",
       R"("right_rotation_error_deg": [0, 0.25, 0])",
       {"-cli", "-mode", "3", "-skiprgb", "-max-images", "6", "-timeout", "900"},
       DepthPoses(),
       {kDepthTable},
       {"/CalibrationTable.xml"},
       {"Calibration Type: Scale Calibration Only", "Target images: 6", "Skip rgb calibration: Yes",
        "Streamming Resolution: 1280x720 at 30(fps)", "Start Initialize device ...", "Start InitScaleCalibration",
        "Start scale calibration", "Computed rotational correction angles in degrees: <rx, ry, rz> = <",
        "Out of calibration.", "Calibration tables updated"},
       true,
       {0, -0.25, 0},
       {0, 0.25, 0},
       2e-4},
      {"colour",
       R"("color_rotation_error_deg": [0.3, -0.2, 0.25])",
       {"-cli", "-mode", "4", "-max-images", "6", "-timeout", "900"},
       DepthPoses(),
       {kRgbTable},
       {"/RgbCalibrationTable.xml"},
       {"Calibration Type: RGB Calibration Only", "Target images: 6", "Streamming Resolution: 1280x720 at 30(fps)",
        "Start InitRgbCalibration", "Computed rotational correction angles in degrees: <rx, ry, rz> = <",
        "  translation in mm: <tx, ty, tz> = <", "Out of calibration.", "Calibration tables updated"},
       true,
       {-0.3, 0.2, -0.25},
       {},
       0},
      {"targeted, then colour",
       R"("right_rotation_error_deg": [0.25, 0.1, 0.15], "color_rotation_error_deg": [0.3, -0.2, 0.25])",
       {"-cli", "-mode", "1", "-max-images", "6", "-timeout", "900"},
       GridThenDepthPoses(),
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
       {0.25, 0.1, 0.15},
       4e-4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kv2_error* e = nullptr;
    kv2_test_reset_simulation(TargetScene(c.errors).c_str(), &e);
    ASSERT_EQ(e, nullptr);
    std::vector<std::vector<uint8_t>> before;
    for (uint8_t t : c.tables) before.push_back(ReadTable(t));
    const double residualBefore = DepthRotationResidual(c.rightError);
    int status;
    {
      TargetHolder holder(c.poses);
      status = Run(c.args);
    }
    EXPECT_EQ(status, 0) << out;
    ExpectInOrder(out, c.lines);
    ExpectInOrder(Slurp(RunFolder() + "/log.txt"), c.lines);
    for (size_t i = 0; i < c.tables.size(); ++i) EXPECT_NE(ReadTable(c.tables[i]), before[i]) << int(c.tables[i]);
    for (const char* file : c.resultFiles) {
      CalibrationParameters written{};
      EXPECT_TRUE(ParseCalibrationXml(Slurp(RunFolder() + file), written)) << file;
      EXPECT_EQ(written.resolutionLeftRight[0], 1280) << file;
    }
    double angles[3];
    ASSERT_TRUE(LastCorrection(out, angles));
    if (c.checkCorrection) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(angles[k], c.correction[k], 0.02) << k;
    }
    if (c.depthResidual > 0) {
      const double after = DepthRotationResidual(c.rightError);
      std::cout << c.name << ": " << residualBefore << " rad before, " << after << " rad after" << std::endl;
      EXPECT_LT(after, c.depthResidual) << "before " << residualBefore;
    }
    std::system(("rm -rf '" + base + "/Mernak'").c_str());
  }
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

TEST_F(CliRun, EveryFailureEndsWithANonZeroStatus) {
  const std::string sim = base + "/sim.json";
  struct Case {
    const char* devices;
    const char* args;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {R"([{"serial":"A1"}])", "-cli -sn B2", {"Error, invalid camera serial number specified!", "Result code: 3103"}},
      {R"([{"serial":"A1","firmware":"5.10.5.0"}])", "-cli -mode 0",
       {"Error (3100): Firmware on device is outdated.",
        "The minimum firmware version required for this device is 5.10.6.0. Please upgrade firmware", "Result code: 3100"}},
      {R"([{"serial":"A1","sensors":["depth"]}])", "-cli -mode 4", {"Error (9950): no rgb is detected", "Result code: 9950"}},
      {R"([{"serial":"A1"}])", "-cli -mode 0 -timeout 2", {"Start rectification ...", "Error (3101)", "Result code: 3101"}},
      {R"([{"serial":"A1"}])", "-cli -mode 0 -error -timeout 2", {"Rectification error reporting done.", "Result code: 3101"}},
      {R"([{"serial":"A1"}])", "-cli -mode 0 -gimbal com9", {"Error (3105): unable to start Gimbal", "Result code: 9998"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::ofstream(sim) << "{\"devices\": " << c.devices << "}";
    // The program's own leaks are checked by the runs in this process; the
    // software GL renderer runs without threads of its own, whose races
    // the thread sanitizer would report as the program's.
    const ProgramRun r = RunProgram("LP_NUM_THREADS=0 ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0 LocalAppData='" + base +
                                        "' KORVANE_SIM='" + sim + "'",
                                    c.args);
    ExpectInOrder(r.out, c.lines);
    EXPECT_EQ(r.status, 1) << r.out;
  }
}

}  // namespace
