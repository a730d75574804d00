// The simulated camera's stereo pair follows the coefficients table in its
// flash: a table that does not match the imagers' true poses shows in the
// images (rows of the pair apart, the wall at a wrong depth), and the table
// that matches them takes the error away. Everything is measured on the
// delivered images against the geometry of the scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <camfw/hw_monitor_wire.h>
#include <camfw/table_image.h>
#include <korvane2/kv2_test_hooks.h>
#include <kvwrap/kvwrap.h>
#include <opencv2/core.hpp>
#include <test_support/scoped_env.h>
#include <test_support/scratch_folder.h>

#include "targetcam/simulated_target_camera.h"

namespace {

constexpr double kWallMm = 1000, kBaselineMm = 50;
constexpr int k848x480 = 3;  // resolution index of the streamed size

std::string Description(const std::array<double, 3>& errorDeg) {
  return R"({"seed": 11, "noise": "per_scene", "scene": {"distance_mm": 1000, "tilt_x_deg": 0, "tilt_y_deg": 0,)"
         R"( "hole_fraction": 0}, "devices": [{"right_rotation_error_deg": [)" +
         std::to_string(errorDeg[0]) + ", " + std::to_string(errorDeg[1]) + ", " + std::to_string(errorDeg[2]) +
         "]}]}";
}

void Reset(const std::string& description) {
  kv2_error* e = nullptr;
  kv2_test_reset_simulation(description.c_str(), &e);
  if (e) {
    const std::string m = kv2_get_error_message(e);
    kv2_free_error(e);
    throw std::runtime_error(m);
  }
}

// One hardware-monitor exchange over the camera's debug channel; the reply
// without its opcode echo.
std::vector<uint8_t> Exchange(const kv2::device& d, uint32_t opcode, uint32_t p1, uint32_t p2,
                              const std::vector<uint8_t>& payload = {}) {
  camfw::wire::Command c;
  c.length = uint16_t(camfw::wire::kLengthWithoutPayload + payload.size());
  c.magic = camfw::wire::kMagic;
  c.opcode = opcode;
  c.param[0] = p1;
  c.param[1] = p2;
  std::vector<uint8_t> request = camfw::wire::EncodeCommand(c);
  request.insert(request.end(), payload.begin(), payload.end());
  const std::vector<uint8_t> reply = kv2::debug_protocol(d).send_and_receive_raw_data(request);
  if (reply.size() < 4 || reply[0] != uint8_t(opcode)) throw std::runtime_error("hardware monitor command refused");
  return {reply.begin() + 4, reply.end()};
}

// The active coefficients table with the right imager's rectification set
// to `r2` (its pose as the table has it: a right-imager point p goes to the
// rectified frame as r2 p), signed.
std::vector<uint8_t> WithRightRectification(std::vector<uint8_t> bytes, const cv::Matx33d& r2) {
  namespace co = camfw::table::coefficients;
  camfw::TableImage t(bytes.data(), bytes.size());
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t.PutF32(co::kRectificationRight + 4 * size_t(r * 3 + c), float(r2(c, r)));
  camfw::table::Sign(t, camfw::table::kCoefficients, t.U32(camfw::table::kParam));
  return t.bytes();
}

// The active coefficients table with the rectified intrinsics it gives the
// stream size of resolution index `index` magnified by `scale` (the focal
// lengths; the principal point stays), signed.
std::vector<uint8_t> WithRectifiedFocalScaled(std::vector<uint8_t> bytes, int index, double scale, double& ppx,
                                              double& ppy) {
  namespace co = camfw::table::coefficients;
  camfw::TableImage t(bytes.data(), bytes.size());
  const size_t at = co::kRectified + 16 * size_t(index);
  t.PutF32(at, float(t.F32(at) * scale));
  t.PutF32(at + 4, float(t.F32(at + 4) * scale));
  ppx = t.F32(at + 8);
  ppy = t.F32(at + 12);
  camfw::table::Sign(t, camfw::table::kCoefficients, t.U32(camfw::table::kParam));
  return t.bytes();
}

struct Pair {
  cv::Mat left, right, depth;
  double fx = 0, fy = 0;
};

// The vertical offset (pixels, right minus left) at which right-image
// patches best match the left ones on the centre row (a turn about x shifts
// the rows there by fy tan(angle), more away from it): the median over a
// row of patches, each by exhaustive search over disparity and rows,
// refined to a fraction of a row by a parabola through the best row and its
// neighbours.
double VerticalDisparity(const Pair& p) {
  constexpr int kHalf = 20, kMaxDx = 70, kMaxDy = 8;
  std::vector<double> offsets;
  for (int gx = -4; gx <= 4; ++gx) {
    const int cx = p.left.cols / 2 + gx * 80, cy = p.left.rows / 2;
    const auto ssd = [&](int dx, int dy) {
      double s = 0;
      for (int y = -kHalf; y <= kHalf; ++y)
        for (int x = -kHalf; x <= kHalf; ++x) {
          const double a = p.left.at<uint8_t>(cy + y, cx + x);
          const double b = p.right.at<uint8_t>(cy + y + dy, cx + x - dx);
          s += (a - b) * (a - b);
        }
      return s;
    };
    double best = 1e300;
    int bx = 0, by = 0;
    for (int dx = 0; dx <= kMaxDx; ++dx)
      for (int dy = -kMaxDy; dy <= kMaxDy; ++dy)
        if (const double s = ssd(dx, dy); s < best) {
          best = s;
          bx = dx;
          by = dy;
        }
    if (std::abs(by) == kMaxDy) continue;
    const double up = ssd(bx, by - 1), down = ssd(bx, by + 1);
    const double den = up - 2 * best + down;
    offsets.push_back(by + (den > 0 ? (up - down) / (2 * den) : 0.0));
  }
  if (offsets.size() < 7) throw std::runtime_error("the pair does not match at enough places");
  std::nth_element(offsets.begin(), offsets.begin() + offsets.size() / 2, offsets.end());
  return offsets[offsets.size() / 2];
}

// Median depth (mm) of the central 100 x 100 pixels that hold one.
double CentreDepth(const Pair& p) {
  std::vector<double> z;
  for (int y = p.depth.rows / 2 - 50; y < p.depth.rows / 2 + 50; ++y)
    for (int x = p.depth.cols / 2 - 50; x < p.depth.cols / 2 + 50; ++x)
      if (const uint16_t v = p.depth.at<uint16_t>(y, x)) z.push_back(v);
  if (z.size() < 1000) throw std::runtime_error("the depth image holds too few values at its centre");
  std::nth_element(z.begin(), z.begin() + z.size() / 2, z.end());
  return z[z.size() / 2];
}

// The camera of the world as it is now, streaming both imagers and depth.
class Streaming {
 public:
  Streaming() {
    device_ = context_.query_devices()[0];
    kv2::config config;
    config.enable_stream(KV2_STREAM_INFRARED, 1, 848, 480, KV2_FORMAT_Y8, 30);
    config.enable_stream(KV2_STREAM_INFRARED, 2, 848, 480, KV2_FORMAT_Y8, 30);
    config.enable_stream(KV2_STREAM_DEPTH, 0, 848, 480, KV2_FORMAT_Z16, 30);
    const kv2::pipeline_profile profile = pipeline_.start(config);
    const kv2_intrinsics in = kv2::video_stream_profile(profile.get_stream(KV2_STREAM_INFRARED, 1)).get_intrinsics();
    fx_ = in.fx;
    fy_ = in.fy;
  }
  ~Streaming() { pipeline_.stop(); }

  kv2::device& device() { return device_; }

  // A pair of the scene as it is now: the noise follows the scene, so once
  // a change is taken up, every frameset is the same; the first of two
  // equal ones, and unlike `before` (the pair before a change) when given.
  Pair Take(const Pair* before = nullptr) {
    Pair p;
    p.fx = fx_;
    p.fy = fy_;
    cv::Mat previous;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      kv2::frameset set;
      if (!pipeline_.try_wait_for_frames(&set, 1000)) continue;
      const kv2::video_frame l = set.get_infrared_frame(1), r = set.get_infrared_frame(2);
      const kv2::video_frame d(set.get_depth_frame());
      if (!l || !r || !d) continue;
      const auto copy = [](const kv2::video_frame& f, int type) {
        return cv::Mat(f.get_height(), f.get_width(), type, const_cast<void*>(f.get_data()), f.get_stride_in_bytes())
            .clone();
      };
      cv::Mat right = copy(r, CV_8U);
      const bool changed = !before || cv::norm(right, before->right, cv::NORM_INF) > 0;
      if (changed && !previous.empty() && cv::norm(right, previous, cv::NORM_INF) == 0) {
        p.left = copy(l, CV_8U);
        p.right = right;
        p.depth = copy(d, CV_16U);
        return p;
      }
      previous = right;
    }
    throw std::runtime_error("the simulated camera delivered no steady pair");
  }

  std::vector<uint8_t> ReadCoefficients() {
    return Exchange(device_, camfw::wire::kReadTable, camfw::table::kCoefficients.type, 0);
  }
  void WriteCoefficients(const std::vector<uint8_t>& table) {
    Exchange(device_, camfw::wire::kWriteTable, camfw::table::kCoefficients.type, camfw::wire::kWriteActive, table);
  }
  void RestoreFactory() { Exchange(device_, camfw::wire::kRestoreGold, 0, 0); }

 private:
  kv2::context context_;
  kv2::device device_;
  kv2::pipeline pipeline_{context_};
  double fx_ = 0, fy_ = 0;
};

double Rad(double deg) { return deg * CV_PI / 180; }

// The stereo streams' focal lengths (fx, fy) as the camera starts; then the
// active table with its 848 x 480 rectified focal lengths scaled by `scale`
// is written.
std::array<double, 2> FocalThenScaled(double scale) {
  Streaming camera;
  const Pair before = camera.Take();
  double ppx = 0, ppy = 0;
  camera.WriteCoefficients(WithRectifiedFocalScaled(camera.ReadCoefficients(), k848x480, scale, ppx, ppy));
  return {before.fx, before.fy};
}

// Where (pixels, after minus before) the patch of `before` centred at
// (cx, cy) lies in `after`: exhaustive search over a window, refined to a
// fraction of a pixel by parabolas through the best place and its
// neighbours.
cv::Point2d PatchOffset(const cv::Mat& before, const cv::Mat& after, int cx, int cy) {
  constexpr int kHalf = 16, kMax = 12;
  const auto ssd = [&](int dx, int dy) {
    double s = 0;
    for (int y = -kHalf; y <= kHalf; ++y)
      for (int x = -kHalf; x <= kHalf; ++x) {
        const double d = double(before.at<uint8_t>(cy + y, cx + x)) - after.at<uint8_t>(cy + y + dy, cx + x + dx);
        s += d * d;
      }
    return s;
  };
  double best = 1e300;
  int bx = 0, by = 0;
  for (int dy = -kMax; dy <= kMax; ++dy)
    for (int dx = -kMax; dx <= kMax; ++dx)
      if (const double s = ssd(dx, dy); s < best) {
        best = s;
        bx = dx;
        by = dy;
      }
  if (std::abs(bx) == kMax || std::abs(by) == kMax) throw std::runtime_error("no match within the search window");
  const auto vertex = [best](double lo, double hi) {
    const double den = lo - 2 * best + hi;
    return den > 0 ? (lo - hi) / (2 * den) : 0.0;
  };
  return {bx + vertex(ssd(bx - 1, by), ssd(bx + 1, by)), by + vertex(ssd(bx, by - 1), ssd(bx, by + 1))};
}

// Depth (mm) of a wall at kWallMm when the right image is turned by `deg`
// about y against the rectification: the disparity gains fx tan(deg).
double DepthWithTurnAboutY(double deg) {
  return kWallMm / (1 + kWallMm * std::tan(Rad(deg)) / kBaselineMm);
}

struct Case {
  const char* name;
  std::array<double, 3> injected;              // the right imager's true turn, degrees
  std::optional<std::array<double, 3>> table;  // the right rotation written into the table; none: factory
  double rowsPerFy;                            // expected vertical disparity / fy
  double depthMm;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A test of the simulated world: it leaves the default world behind, and
// the flash folder it names is its own until then.
class SimulatedWorld : public ::testing::Test {
 protected:
  // The camera keeps its tables in `folder` (KORVANE_FLASH) until the test
  // is over.
  void FlashIn(const std::string& folder) {
    flashEnv_.reset();
    flashEnv_.emplace("KORVANE_FLASH", folder);
  }
  void TearDown() override {
    flashEnv_.reset();
    Reset("{}");
  }

  const test_support::scratch_folder scratch_{"flash-tables"};

 private:
  std::optional<test_support::scoped_env> flashEnv_;
};

class FlashTables : public SimulatedWorld, public ::testing::WithParamInterface<Case> {};

TEST_P(FlashTables, ThePairShowsTheTableAgainstTheTrueGeometry) {
  const Case& c = GetParam();
  Reset(Description(c.injected));
  Streaming camera;
  Pair p = camera.Take();
  if (c.table) {
    camera.WriteCoefficients(WithRightRectification(camera.ReadCoefficients(), targetcam::ImagerTurn(*c.table)));
    p = camera.Take(&p);
  }
  EXPECT_NEAR(VerticalDisparity(p), c.rowsPerFy * p.fy, 0.25) << c.name;
  EXPECT_NEAR(CentreDepth(p), c.depthMm, 4) << c.name;
}

// A turn a about x of the true right imager lowers its image by fy tan(a);
// the same turn written into a true camera's table raises it. The table
// that holds the true pose (rotation = the turn, Rz Ry Rx) cancels it.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlashTables,
    ::testing::Values(
        Case{"factory table, true imagers", {0, 0, 0}, std::nullopt, 0, kWallMm},
        Case{"factory table, right imager turned about x", {0.3, 0, 0}, std::nullopt, std::tan(Rad(0.3)), kWallMm},
        Case{"factory table, right imager turned about y", {0, 0.2, 0}, std::nullopt, 0, DepthWithTurnAboutY(0.2)},
        Case{"wrong table about x, true imagers", {0, 0, 0}, std::array<double, 3>{0.4, 0, 0}, -std::tan(Rad(0.4)),
             kWallMm},
        Case{"wrong table about y, true imagers", {0, 0, 0}, std::array<double, 3>{0, 0.15, 0}, 0,
             DepthWithTurnAboutY(-0.15)},
        Case{"corrective table", {0.3, -0.2, 0.35}, std::array<double, 3>{0.3, -0.2, 0.35}, 0, kWallMm}),
    [](const ::testing::TestParamInfo<Case>& i) {
      std::string n = i.param.name;
      std::replace_if(n.begin(), n.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
      return n;
    });

// A recalibration writes new rectified intrinsics with its rotations (the
// rectified view a new rectification crops to): the stereo streams are the
// images those intrinsics describe, so the lengths that a calibration reads
// off the images with its tables come out true. Focal lengths 2 % longer
// magnify the left image by 2 % about the principal point, and leave the
// wall's depth as it is.
using FlashTablesIntrinsics = SimulatedWorld;

TEST_F(FlashTablesIntrinsics, TheStreamsAreMadeWithTheRectifiedIntrinsicsOfTheTable) {
  constexpr double kScale = 1.02;
  Reset(Description({0, 0, 0}));
  double ppx = 0, ppy = 0;
  {
    Streaming camera;
    const Pair before = camera.Take();
    camera.WriteCoefficients(WithRectifiedFocalScaled(camera.ReadCoefficients(), k848x480, kScale, ppx, ppy));
    const Pair after = camera.Take(&before);
    for (const int x : {120, 424, 728}) {
      SCOPED_TRACE("column " + std::to_string(x));
      const int y = int(std::lround(ppy));
      const cv::Point2d moved = PatchOffset(before.left, after.left, x, y);
      EXPECT_NEAR(moved.x, (x - ppx) * (kScale - 1), 0.3);
      EXPECT_NEAR(moved.y, (y - ppy) * (kScale - 1), 0.3);
    }
    EXPECT_NEAR(CentreDepth(after), kWallMm, 4);
  }
}

// A written table outlives the camera in the flash folder: the camera that
// starts from it is corrected from its first frames, and restoring the
// factory tables brings the error back.
using FlashTablesKept = SimulatedWorld;

TEST_F(FlashTablesKept, ACorrectionInFlashHoldsAcrossARestartUntilTheFactoryTablesComeBack) {
  const std::array<double, 3> error{0.35, 0, 0};
  const double rows = std::tan(Rad(error[0]));
  FlashIn(scratch_.path());
  {
    Reset(Description(error));
    Streaming camera;
    const Pair before = camera.Take();
    EXPECT_NEAR(VerticalDisparity(before), rows * before.fy, 0.25);
    camera.WriteCoefficients(WithRightRectification(camera.ReadCoefficients(), targetcam::ImagerTurn(error)));
  }
  {
    Reset(Description(error));
    Streaming camera;
    const Pair restarted = camera.Take();
    EXPECT_NEAR(VerticalDisparity(restarted), 0, 0.25);
    camera.RestoreFactory();
    const Pair restored = camera.Take(&restarted);
    EXPECT_NEAR(VerticalDisparity(restored), rows * restored.fy, 0.25);
  }
}

// A camera that starts from a table in its flash reports the intrinsics its
// streams are made with: those of the table.
TEST_F(FlashTablesKept, ACameraStartingFromAWrittenTableReportsItsIntrinsics) {
  constexpr double kScale = 1.02;
  FlashIn(scratch_.path());
  Reset(Description({0, 0, 0}));
  const auto [factoryFx, factoryFy] = FocalThenScaled(kScale);
  Reset(Description({0, 0, 0}));
  {
    Streaming camera;
    const Pair restarted = camera.Take();
    EXPECT_NEAR(restarted.fx, factoryFx * kScale, 1e-3 * factoryFx);
    EXPECT_NEAR(restarted.fy, factoryFy * kScale, 1e-3 * factoryFy);
  }
}

// Within one process, stereo profiles taken after a table write report the
// intrinsics the frames are already made with: those of the new table.
TEST_F(FlashTablesKept, ProfilesTakenAfterATableWriteReportItsIntrinsics) {
  constexpr double kScale = 1.03;
  Reset(Description({0, 0, 0}));
  const auto [factoryFx, factoryFy] = FocalThenScaled(kScale);
  {
    // Listed afresh: every 848 x 480 stereo profile, infrared and depth.
    kv2::context context;
    int compared = 0;
    for (const kv2::sensor& sensor : context.query_devices()[0].query_sensors())
      for (const kv2::stream_profile& p : sensor.get_stream_profiles()) {
        if (p.stream_type() != KV2_STREAM_INFRARED && p.stream_type() != KV2_STREAM_DEPTH) continue;
        const kv2_intrinsics in = kv2::video_stream_profile(p).get_intrinsics();
        if (in.width != 848 || in.height != 480) continue;
        EXPECT_NEAR(in.fx, factoryFx * kScale, 1e-3 * factoryFx);
        EXPECT_NEAR(in.fy, factoryFy * kScale, 1e-3 * factoryFy);
        ++compared;
      }
    EXPECT_GT(compared, 0);
  }
  {
    // Opened by a pipeline, as a program streams.
    Streaming camera;
    const Pair p = camera.Take();
    EXPECT_NEAR(p.fx, factoryFx * kScale, 1e-3 * factoryFx);
    EXPECT_NEAR(p.fy, factoryFy * kScale, 1e-3 * factoryFy);
    camera.RestoreFactory();
  }
  {
    Streaming camera;
    EXPECT_NEAR(camera.Take().fx, factoryFx, 1e-3 * factoryFx);
  }
}

// KORVANE_FLASH naming a folder that is not there: the folder is made, with
// its parents, and keeps the tables; one that cannot be made is said on the
// console, and the camera works on without keeping them.
TEST_F(FlashTablesKept, AMissingFlashFolderIsMadeOrWhyItCannotKeepTheTablesIsSaid) {
  std::ofstream(scratch_.file("plain-file")) << "not a folder";
  struct Case {
    std::string folder;
    bool kept;
  };
  const Case cases[] = {
      {scratch_.file("made/with/parents"), true},
      {scratch_.file("plain-file/flash"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    FlashIn(c.folder);
    testing::internal::CaptureStderr();
    Reset(Description({0.35, 0, 0}));
    const std::string said = testing::internal::GetCapturedStderr();
    std::vector<uint8_t> written;
    {
      Streaming camera;
      written = WithRightRectification(camera.ReadCoefficients(), targetcam::ImagerTurn({0.35, 0, 0}));
      camera.WriteCoefficients(written);
    }
    Reset(Description({0.35, 0, 0}));
    {
      Streaming camera;
      EXPECT_EQ(camera.ReadCoefficients() == written, c.kept);
    }
    std::error_code ec;
    size_t files = 0;
    for (const auto& f : std::filesystem::directory_iterator(c.folder, ec)) files += f.path().extension() == ".flash";
    EXPECT_EQ(files, c.kept ? 1u : 0u);
    if (c.kept) {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_NE(said.find("KORVANE_FLASH: the folder " + c.folder + " cannot keep the tables of camera "), std::string::npos)
          << said;
      EXPECT_NE(said.find("not kept"), std::string::npos) << said;
    }
  }
}

}  // namespace
