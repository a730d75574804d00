// The targeted and colour calibrations through the exported class on the
// simulated camera, which holds the printed bar target up at scripted poses
// and carries a known error: the corner detector on its images, then a run
// of each mode that must remove the error, with the tables written back to
// the camera's flash checked against their CRCs and the truth.
#include <cmath>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <targetcam/simulated_target_camera.h>
#include <zlib.h>

#include "fieldtune/ZQFieldtune.h"
#include "fieldtune/calibration_table_layout.h"
#include "fieldtune/core/library_random.h"
#include "fieldtune/core/pattern_corner_detector.h"
#include "fieldtune/status_codes.h"

namespace FieldtuneAPI {
namespace {

using targetcam::CameraSetup;
using targetcam::SimulatedTargetCamera;
using targetcam::TargetPose;
using targetcam::View;

cv::Mat Luma(const cv::Mat& yuyv) {
  cv::Mat grey;
  cv::cvtColor(yuyv, grey, cv::COLOR_YUV2GRAY_YUYV);
  return grey;
}

double Rms(const std::vector<cv::Point2f>& found, const std::vector<cv::Point2f>& truth) {
  double sum = 0;
  for (size_t i = 0; i < found.size(); ++i) sum += std::pow(cv::norm(found[i] - truth[i]), 2);
  return std::sqrt(sum / found.size());
}

// The simulation's turn of an imager by `deg`.
cv::Mat Rotation(const std::array<double, 3>& deg) { return cv::Mat(targetcam::ImagerTurn(deg)); }

// Angle (rad) of the rotation A B^T.
double AngleBetween(const cv::Mat& A, const cv::Mat& B) {
  cv::Mat v;
  cv::Rodrigues(cv::Mat(A * B.t()), v);
  return cv::norm(v);
}

template <typename Table>
Table FlashTable(camfw::Firmware& fw, uint16_t type) {
  const std::vector<uint8_t> bytes = fw.Table(type);
  Table t;
  EXPECT_EQ(bytes.size(), sizeof t);
  std::memcpy(&t, bytes.data(), std::min(bytes.size(), sizeof t));
  // Our own reading of the format: the CRC-32 covers the body after the header.
  const uint32_t crc = crc32(0, bytes.data() + 16, static_cast<uInt>(bytes.size() - 16));
  EXPECT_EQ(t.header.crc32, crc) << "table " << type;
  return t;
}

cv::Mat VectorRotation(const float v[3]) {
  cv::Mat R;
  cv::Rodrigues(cv::Vec3d(v[0], v[1], v[2]), R);
  return R;
}

// ---------------------------------------------------------------------------
// The detector on the camera's own images: every corner, in order.

struct DetectorCase {
  const char* name;
  TargetPose pose;
  double blur;
};

void PrintTo(const DetectorCase& c, std::ostream* os) { *os << c.name; }

class DetectorOnSimulatedTarget : public ::testing::TestWithParam<DetectorCase> {};

TEST_P(DetectorOnSimulatedTarget, FindsEveryCornerInBothCameras) {
  const DetectorCase& c = GetParam();
  CameraSetup setup;
  setup.blur = c.blur;
  setup.bars = 5;
  SimulatedTargetCamera camera(setup);
  const targetcam::Capture shot = camera.Show(c.pose);
  const bool horizontal = std::fabs(std::fabs(c.pose.turn) - 90) < 45;
  zqcal::CornerDetectorParameters params{};
  ASSERT_TRUE(zqcal::SetDefaultCornerDetectorParameters(setup.width, setup.height, horizontal, &params));
  zqcal::SeedLibraryRandomGenerator(3);
  for (const auto& [view, image] : {std::pair{View::kLeft, shot.left}, std::pair{View::kColour, Luma(shot.colour)}}) {
    std::vector<cv::Point2f> corners;
    int cycle = 0;
    const zqcal::CornerDetectionResult r =
        zqcal::DetectPatternCorners(image, params, zqcal::kNoPreviousCornerResult, zqcal::kSearchPair, &cycle, &corners);
    const std::vector<cv::Point2f> truth = camera.TrueCorners(c.pose, view);
    ASSERT_EQ(r.mStatus, 0) << (view == View::kLeft ? "left" : "colour");
    ASSERT_EQ(corners.size(), truth.size());
    EXPECT_LT(Rms(corners, truth), 0.1) << (view == View::kLeft ? "left" : "colour");
  }
}

INSTANTIATE_TEST_SUITE_P(
    PosesAndBlur, DetectorOnSimulatedTarget,
    ::testing::Values(DetectorCase{"UprightFrontal", {450, {0, 0}, 0, 0, 0}, 0.8},
                      DetectorCase{"UprightTilted30", {500, {-40, 30}, 30, 0, 4}, 1.2},
                      DetectorCase{"UprightPanned25", {450, {60, -20}, 0, -25, -3}, 0.6},
                      DetectorCase{"HorizontalFrontal", {450, {0, 0}, 0, 0, -90}, 0.8},
                      DetectorCase{"HorizontalTilted30", {480, {0, 0}, 5, 30, -92}, 0.9}),
    [](const ::testing::TestParamInfo<DetectorCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Runs through the exported class.

// Shows each pose twice, 300 ms apart: the first sight of a new position
// finds the target moving, the second finds it still and is used.
std::vector<int> ShowPoses(ZQFieldtune& z, SimulatedTargetCamera& camera, const std::vector<TargetPose>& poses,
                           uint64_t& time, bool colour) {
  std::vector<int> codes;
  for (const TargetPose& pose : poses) {
    const targetcam::Capture shot = camera.Show(pose);
    const auto* third = reinterpret_cast<const unsigned short*>(colour ? shot.colour.data : shot.depth.data);
    for (int k = 0; k < 2; ++k, time += 300) codes.push_back(z.AddImages(shot.left.data, shot.right.data, third, time));
  }
  return codes;
}

// Shows each pose until a frame set of it is used, 300 ms apart: tracking
// from a far-off previous position fails until the last still image is
// 1.5 s old and a full search takes over. Returns the poses used.
int ShowUntilUsed(ZQFieldtune& z, SimulatedTargetCamera& camera, const std::vector<TargetPose>& poses,
                  uint64_t& time) {
  int used = 0;
  for (const TargetPose& pose : poses) {
    const targetcam::Capture shot = camera.Show(pose);
    const auto* depth = reinterpret_cast<const unsigned short*>(shot.depth.data);
    bool taken = false;
    for (int k = 0; k < 10 && !taken; ++k, time += 300)
      taken = z.AddImages(shot.left.data, shot.right.data, depth, time) == kStatusOk;
    used += taken;
  }
  return used;
}

// Six distinct positions 450 to 800 mm away, tilted less than 15 degrees.
std::vector<TargetPose> ScalePoses() {
  return {{450, {-60, -40}, 5, 0, 0},   {520, {70, 30}, -8, 6, 2},  {600, {-20, 60}, 0, -10, -3},
          {680, {90, -60}, 10, 4, 1},   {750, {-110, 20}, -4, 8, 0}, {800, {30, -10}, 6, -6, 3}};
}

// Mode 1: the right imager stands turned about all three axes. The target
// held at positions over the whole grid gives the rectification, and the
// intermediate rectification sent to the camera makes the two imagers'
// rectified frames parallel again; the camera streams through it, and the
// scale phase then fixes the remaining yaw. The tables written back hold
// the true stereo rotation.
TEST(TargetedCalibrationOnSimulatedCamera, TargetedRunRemovesARotationOfTheRightImager) {
  CameraSetup setup;
  setup.rightError = {0.25, 0.1, 0.15};
  SimulatedTargetCamera camera(setup);
  zqcal::SeedLibraryRandomGenerator(17);
  ZQFieldtune z;
  z.mNumTargetImages = 6;
  ASSERT_EQ(z.Initialize(&camera.device(), ZQFieldtune::CalibrationModeTargeted, 1280, 720, false), 0);
  // About 440 mm away, the pattern and its extended model cover three by
  // one cells; a 3 x 4 raster of positions reaches every inner cell.
  std::vector<TargetPose> poses;
  for (double y : {-122.0, -40.0, 42.0, 124.0})
    for (double x : {-179.0, 0.0, 177.0}) poses.push_back({440, {x, y}, 4, -3, 1});
  for (double x : {-110.0, 110.0})
    for (double y : {-80.0, 80.0}) poses.push_back({500, {x, y}, -5, 5, -2});
  uint64_t time = 1000;
  int used = 0;
  std::string seen;
  for (int code : ShowPoses(z, camera, poses, time, false)) {
    used += code == kStatusOk;
    seen += std::to_string(code) + " ";
  }
  // Fifteen images complete the phase; the last position comes too late.
  EXPECT_EQ(used, 15) << seen;
  EXPECT_EQ(z.NumOfImagesCollected(), 15);
  EXPECT_EQ(z.AddImages(nullptr, nullptr, nullptr, time), kStatusFrameNotUsed);
  const ZQFieldtune::GridLevel* levels;
  int columns, rows;
  z.GetGridLevels(levels, columns, rows);
  std::string grid;
  for (int i = 0; i < columns * rows; ++i) grid += std::to_string(levels[i]) + (i % columns == columns - 1 ? "\n" : " ");
  ASSERT_TRUE(z.IsRectificationPhaseComplete()) << grid;
  EXPECT_EQ(z.GetGridLevelScore(), 1.0f);

  ASSERT_EQ(z.SetIntermediateRectificationCalibration(), kStatusOk);
  const auto payload = camera.firmware().IntermediateRectification();
  ASSERT_TRUE(payload && payload->size() == 256);
  // Both rotations are stored column by column: read row by row they are
  // R1^T and R2^T, which take rectified to raw camera coordinates.
  float left[9], right[9];
  std::memcpy(left, payload->data() + 72, sizeof left);
  std::memcpy(right, payload->data() + 108, sizeof right);
  cv::Mat R1t(3, 3, CV_32F, left), R2t(3, 3, CV_32F, right);
  R1t.convertTo(R1t, CV_64F);
  R2t.convertTo(R2t, CV_64F);
  // Left-to-right as the imagers really stand, in the new rectified frames.
  const cv::Mat truth = Rotation(setup.rightError).t();
  const cv::Mat rectified = R2t.t() * truth * R1t;
  const cv::Mat I = cv::Mat::eye(3, 3, CV_64F);
  const double before = AngleBetween(truth, I), after = AngleBetween(rectified, I);
  // Residual: 0.27 mrad of the 5.4 mrad turn, nearly all of it about x. The
  // roll turns the right imager about its own centre, which tilts the
  // baseline in its frame; the rotation-only estimate holds the baseline on
  // the x axis and takes that tilt for pitch.
  EXPECT_LT(after, 4e-4) << "before " << before;
  std::cout << "rectification error removed: " << before << " rad before, " << after << " rad after" << std::endl;
  ASSERT_TRUE(z.GoToScalePhase());
  EXPECT_EQ(z.GetPhase(), FT_PHASE_SCALE);

  // The camera settles for three frame sets after the phase was complete.
  const targetcam::Capture settle = camera.Show(poses.back());
  for (int i = 0; i < 3; ++i, time += 300)
    EXPECT_EQ(z.AddImages(settle.left.data, settle.right.data, nullptr, time), kStatusFrameNotUsed);
  EXPECT_EQ(ShowUntilUsed(z, camera, ScalePoses(), time), 6);
  ASSERT_TRUE(z.IsScalePhaseComplete());
  ASSERT_EQ(z.UpdateCalibrationTables(), kStatusOk);
  const auto depth = FlashTable<ZelqDepthCalibrationParamsTable>(camera.firmware(), 0x1F);
  FlashTable<ZelqCoefficientsParamsTable>(camera.firmware(), 0x19);
  const double final = AngleBetween(VectorRotation(depth.rotation), truth);
  // Residual: 0.27 mrad of the 5.4 mrad turn, what the rectification phase
  // left about x; the scale phase takes the yaw.
  EXPECT_LT(final, 4e-4) << "before " << before;
  std::cout << "targeted run: " << before << " rad before, " << final << " rad after" << std::endl;
}

// Mode 3: the camera's depth carries a scale error from a yaw of the right
// imager; the scale phase finds the yaw, and the tables written back hold
// the true stereo rotation.
TEST(TargetedCalibrationOnSimulatedCamera, ScalePhaseRemovesADepthScaleError) {
  CameraSetup setup;
  setup.rightError = {0, 0.25, 0};
  SimulatedTargetCamera camera(setup);
  zqcal::SeedLibraryRandomGenerator(11);
  ZQFieldtune z;
  z.mNumTargetImages = 6;
  ASSERT_EQ(z.Initialize(&camera.device(), ZQFieldtune::CalibrationModeTargetedScale, 1280, 720, false), 0);
  ASSERT_EQ(z.GetPhase(), FT_PHASE_SCALE);
  uint64_t time = 5000;
  const std::vector<int> codes = ShowPoses(z, camera, ScalePoses(), time, false);
  for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(codes[i], i % 2 ? kStatusOk : kStatusTargetNotStill) << i;
  ASSERT_TRUE(z.IsScalePhaseComplete());
  EXPECT_EQ(z.NumOfImagesCollected(), 6);
  EXPECT_NEAR(z.GetLastTargetDistance(), 800, 20);
  bool out = false;
  EXPECT_EQ(z.IsOutOfCalibration(out), kStatusOk);
  EXPECT_TRUE(out);

  // The camera's stereo rotation: the right imager turned by E sees
  // left-camera points through E^T.
  const cv::Mat truth = Rotation(setup.rightError).t();
  double rx, ry, rz;
  ASSERT_TRUE(z.GetTargetedCalibrationCorrection(rx, ry, rz));
  EXPECT_NEAR(ry, -0.25 * CV_PI / 180, 2e-4);
  ASSERT_EQ(z.UpdateCalibrationTables(), kStatusOk);
  const auto depth = FlashTable<ZelqDepthCalibrationParamsTable>(camera.firmware(), 0x1F);
  FlashTable<ZelqCoefficientsParamsTable>(camera.firmware(), 0x19);
  const double before = AngleBetween(cv::Mat::eye(3, 3, CV_64F), truth), after = AngleBetween(VectorRotation(depth.rotation), truth);
  // Residual: under 0.2 mrad of the 4.4 mrad error.
  EXPECT_LT(after, 2e-4) << "before " << before;
  std::cout << "scale error removed: " << before << " rad before, " << after << " rad after" << std::endl;
}

// Mode 4: the colour imager stands turned against the extrinsics its table
// holds; the colour run finds the turn, and the colour table written back
// holds the true rotation.
TEST(ColourCalibrationOnSimulatedCamera, RemovesARotationOfTheColourImager) {
  CameraSetup setup;
  setup.colourError = {0.3, -0.2, 0.25};
  SimulatedTargetCamera camera(setup);
  zqcal::SeedLibraryRandomGenerator(13);
  ZQFieldtune z;
  z.mNumTargetImages = 6;
  ASSERT_EQ(z.InitializeRgbCalibrator(&camera.device(), 1280, 720), 0);
  const auto factory = FlashTable<ZelqRgbCalibrationParamsTable>(camera.firmware(), 0x20);
  uint64_t time = 1000;
  const std::vector<int> codes = ShowPoses(z, camera, ScalePoses(), time, true);
  for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(codes[i], i % 2 ? kStatusOk : kStatusTargetNotStill) << i;
  ASSERT_TRUE(z.IsCaptureComplete());
  EXPECT_EQ(z.NumOfImagesCollected(), 6);
  // The regions of the last sets lie around the target: the right one
  // shifted left by the disparity.
  float roi[8], left[8], right[8];
  EXPECT_EQ(z.GetLastPhoneROIRGBCamera(roi), kStatusOk);
  ASSERT_EQ(z.GetLastPhoneROILeftCamera(left), kStatusOk);
  ASSERT_EQ(z.GetLastPhoneROIRightCamera(right), kStatusOk);
  EXPECT_NEAR(left[0] - right[0], 643.2 * 50 / z.GetLastTargetDistance(), 1.0);
  bool out = false;
  EXPECT_EQ(z.IsOutOfCalibration(out), kStatusOk);
  EXPECT_TRUE(out);

  // Left to colour as the imager really stands: the reported rotation
  // followed by the inverse of its turn.
  const cv::Mat reported = VectorRotation(factory.rotation), truth = reported * Rotation(setup.colourError).t();
  double r[3], t[3];
  ASSERT_TRUE(z.GetRGBCalibrationCorrection(r[0], r[1], r[2], t[0], t[1], t[2]));
  ASSERT_EQ(z.UpdateCalibrationTables(), kStatusOk);
  const auto rgb = FlashTable<ZelqRgbCalibrationParamsTable>(camera.firmware(), 0x20);
  FlashTable<ZelqCoefficientsParamsTable>(camera.firmware(), 0x19);
  FlashTable<ZelqDepthCalibrationParamsTable>(camera.firmware(), 0x1F);
  const double before = AngleBetween(reported, truth), after = AngleBetween(VectorRotation(rgb.rotation), truth);
  // Residual: under 0.3 mrad of the 7.6 mrad turn.
  EXPECT_LT(after, 3e-4) << "before " << before;
  std::cout << "colour rotation error removed: " << before << " rad before, " << after << " rad after" << std::endl;
}

}  // namespace
}  // namespace FieldtuneAPI
