// Targetless recalibration of the simulated camera through the exported
// class: find the rotation error from the scene, write new tables into the
// firmware, and check that they rectify the camera's own pair.
#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <zlib.h>

#include "fieldtune/ZQFieldtune.h"
#include "fieldtune/calibration_tables.h"
#include "fieldtune/core/library_random.h"
#include "fieldtune/hw_monitor_packet.h"
#include "simulated_stereo.h"

namespace FieldtuneAPI {
namespace {

using testing::SimulatedStereo;

// Feeds shifted views until the grid is full; returns the frames used.
int FillGrid(ZQFieldtune& ft, const std::function<void(int, cv::Mat&, cv::Mat&)>& capture, int first, int limit) {
  int used = 0;
  for (int k = first; k < first + limit && !ft.IsGridFull(); ++k) {
    cv::Mat left, right;
    capture(k, left, right);
    used += ft.AddImages(left.data, right.data, nullptr, 1000 + 250ull * k) == 0;
  }
  return used;
}

std::string Levels(ZQFieldtune& ft) {
  const ZQFieldtune::GridLevel* grid;
  int columns, rows;
  ft.GetGridLevels(grid, columns, rows);
  std::string text;
  for (int i = 0; i < columns * rows; ++i) text += (i % columns ? "" : " ") + std::to_string(grid[i]);
  return text;
}

// The stereo rotation the camera really has: the right imager turned by
// Rz Ry Rx of the error angles sees left-camera points through its inverse.
cv::Mat TrueRotation(const double deg[3]) { return cv::Mat(targetcam::ImagerTurn({deg[0], deg[1], deg[2]})).t(); }

struct Scenario {
  const char* name;
  double errorDeg[3];
  bool outOfCalibration;
};
void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

class TargetlessEndToEndTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(TargetlessEndToEndTest, RecalibratesTheSimulatedCamera) {
  const Scenario& run = GetParam();
  zqcal::SeedLibraryRandomGenerator(11);
  SimulatedStereo camera(run.errorDeg);
  ASSERT_TRUE(camera.firmware);
  const auto capture = [&](int k, cv::Mat& l, cv::Mat& r) { camera.Capture(k, l, r); };

  ZQFieldtune ft;
  ASSERT_EQ(ft.Initialize(&camera.device, ZQFieldtune::CalibrationModeTargetless, SimulatedStereo::kWidth,
                          SimulatedStereo::kHeight, true),
            0);
  const int used = FillGrid(ft, capture, 0, 30);
  ASSERT_TRUE(ft.IsGridFull()) << used << " frames used, levels" << Levels(ft);
  float error = -2;
  bool out = !run.outOfCalibration;
  ASSERT_EQ(ft.GetCalibrationError(error), 0);
  ASSERT_EQ(ft.IsOutOfCalibration(out), 0);
  EXPECT_EQ(out, run.outOfCalibration) << "error " << error << " px";
  // The limit is 0.24 mrad in pixels: 0.077 at this focal length.
  if (!run.outOfCalibration) {
    EXPECT_LT(error, 0.07f);
    return;
  }
  EXPECT_GT(error, 0.3f);

  camera.firmware->ClearRequestLog();
  ASSERT_EQ(ft.UpdateCalibrationTables(), 0);
  // Coefficients, depth, then colour, each whole and signed (after the
  // reads of the tables they replace).
  std::vector<camfw::LoggedRequest> log;
  for (const camfw::LoggedRequest& r : camera.firmware->RequestLog())
    if (r.opcode != kOpReadTable) log.push_back(r);
  const uint32_t types[] = {kCoefficientsTableType, kDepthTableType, kRgbTableType};
  const uint32_t sizes[] = {kCoefficientsTableSize, kDepthTableSize, kRgbTableSize};
  ASSERT_EQ(log.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(log[i].opcode, kOpWriteTable);
    EXPECT_EQ(log[i].param1, types[i]);
    EXPECT_EQ(log[i].param2, kWriteActive);
    ASSERT_EQ(log[i].bytes.size(), kHwMonitorPacketSize + sizes[i]);
    const uint8_t* table = log[i].bytes.data() + kHwMonitorPacketSize;
    CalibrationTableHeader h;
    std::memcpy(&h, table, sizeof h);
    EXPECT_EQ(h.crc32, crc32(0L, table + kTableHeaderSize, sizes[i] - kTableHeaderSize)) << "table " << types[i];
    EXPECT_EQ((h.param >> 11) & 0xF, 4u);
    EXPECT_EQ(camera.firmware->Table(types[i]), std::vector<uint8_t>(table, table + sizes[i]));
  }

  // The stereo rotation now held against the camera's true one (1.2 mrad
  // of pitch, 0.9 of roll). Pitch moves every point down alike and is found
  // to a few hundredths of a milliradian. Roll and yaw are read from how the
  // vertical offset changes over the image, and that is where the
  // refinement's errors show (the optimiser finds the rotation exactly from
  // true correspondences). Its three-point parabola pulls sub-pixel offsets
  // towards whole rows by up to 0.04 px; roll carries the true offset from
  // about 0.1 px on one side of the image to 0.6 on the other, so the pull
  // has opposite signs there and steepens roll by about 0.14 mrad. Pairs
  // whose right point stays a pixel or more off in x, where the whole-pixel
  // position was not the best one, get their vertical fit from the wrong
  // column: another 0.05 mrad of roll, and up to 0.1 mrad of yaw, which is
  // seen only through the small x * y term. Hence 0.3 mrad for the whole
  // rotation.
  ZelqDepthCalibrationParamsTable depth;
  ZelqCoefficientsParamsTable coefficients;
  std::memcpy(&depth, camera.firmware->Table(kDepthTableType).data(), sizeof depth);
  std::memcpy(&coefficients, camera.firmware->Table(kCoefficientsTableType).data(), sizeof coefficients);
  EXPECT_EQ(depth.flags & 0xF, 4);
  cv::Mat R, residual;
  const cv::Mat vector = (cv::Mat_<double>(3, 1) << depth.rotation[0], depth.rotation[1], depth.rotation[2]);
  cv::Rodrigues(vector, R);
  cv::Rodrigues(R * TrueRotation(run.errorDeg).t(), residual);
  EXPECT_LT(std::fabs(residual.at<double>(0)), 5e-5) << residual;
  EXPECT_LT(cv::norm(residual), 3e-4) << residual;

  // The camera renders through the tables it now holds: its next frames
  // have no vertical disparity left.
  ZelqCoefficientsParamsTable readBack;
  ZQFieldtune reader;
  ASSERT_EQ(reader.Initialize(&camera.device, ZQFieldtune::CalibrationModeTablesOnly, SimulatedStereo::kWidth,
                              SimulatedStereo::kHeight, false),
            0);
  ASSERT_EQ(reader.ReadCalibrationRawData(reinterpret_cast<unsigned char*>(&readBack),
                                          ZQFieldtune::CalibrationTableCoefficients),
            0);
  EXPECT_EQ(std::memcmp(&readBack, &coefficients, sizeof readBack), 0);
  ZQFieldtune check;
  ASSERT_EQ(check.Initialize(nullptr, ZQFieldtune::CalibrationModeTargetless, SimulatedStereo::kWidth,
                             SimulatedStereo::kHeight, true, &readBack, &depth),
            0);
  EXPECT_EQ(FillGrid(check, capture, 40, 2), 2);
  ASSERT_EQ(check.GetCalibrationError(error), 0);
  EXPECT_LT(error, 0.1f);
  EXPECT_GT(error, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Runs, TargetlessEndToEndTest,
                         ::testing::Values(Scenario{"turned", {0.0688, 0.0, 0.0516}, true},
                                           Scenario{"calibrated", {0.0, 0.0, 0.0}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace FieldtuneAPI
