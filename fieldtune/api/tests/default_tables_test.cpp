/*
 * Checks the built-in calibration tables in three ways: their headers hold the CRC of their own
 * bodies, their fields decode to pinned values, and their numbers agree with one another. The last
 * check recomputes the rectification with OpenCV from the cameras and extrinsics stored in the
 * tables and compares it with the stored results. The left rectification computed there also feeds
 * the colour check, so the depth part has to run first.
 */
#include "fieldtune/default_tables.h"

#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <zlib.h>

#include "fieldtune/calibration_tables.h"
#include "rectification_check.h"
#include "table_math.h"

namespace FieldtuneAPI {
namespace {

// The CRC covers what follows the 16-byte header, because the header holds the CRC field itself:
// 496 bytes of the 512-byte table, 240 of the 256-byte ones. zlib does the sum, so the check does
// not lean on the project's own Crc32.
template <typename Table>
uint32_t ZlibBodyCrc(const Table& t) {
  return uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(&t) + 16, uInt(sizeof(Table) - 16)));
}

TEST(DefaultTables, CarryCrcsOfTheirOwnBodies) {
  EXPECT_EQ(DefaultCoefficientsTable().header.crc32, ZlibBodyCrc(DefaultCoefficientsTable()));
  EXPECT_EQ(DefaultDepthTable().header.crc32, ZlibBodyCrc(DefaultDepthTable()));
  EXPECT_EQ(DefaultRgbTable().header.crc32, ZlibBodyCrc(DefaultRgbTable()));
  EXPECT_EQ(ValidateCalibrationTableHeader(&DefaultCoefficientsTable().header, 512), 0);
  EXPECT_EQ(ValidateCalibrationTableHeader(&DefaultDepthTable().header, 256), 0);
  EXPECT_EQ(ValidateCalibrationTableHeader(&DefaultRgbTable().header, 256), 0);
}

TEST(DefaultTables, DecodeToTheFactoryCalibration) {
  const ZelqCoefficientsParamsTable& c = DefaultCoefficientsTable();
  EXPECT_EQ(c.header.version, 0x0003);
  EXPECT_EQ(c.header.type, 0x19);
  EXPECT_EQ(c.header.size, 496u);
  EXPECT_EQ(c.header.param, 0x042F0C60u);
  EXPECT_FLOAT_EQ(c.intrinsicsLeft[0], 0.501576f);
  EXPECT_FLOAT_EQ(c.intrinsicsLeft[1], 0.802784f);
  EXPECT_FLOAT_EQ(c.intrinsicsLeft[2], 0.499704f);
  EXPECT_FLOAT_EQ(c.intrinsicsLeft[3], 0.494496f);
  EXPECT_FLOAT_EQ(c.baseline, -50.152275f);
  EXPECT_EQ(c.rectificationPresent, 1u);
  EXPECT_FLOAT_EQ(c.rectified[8].fx, 640.2348f);
  EXPECT_FLOAT_EQ(c.rectified[8].fy, 640.2348f);
  EXPECT_FLOAT_EQ(c.rectified[8].ppx, 644.54376f);
  EXPECT_FLOAT_EQ(c.rectified[8].ppy, 394.7785f);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&c);
  for (int i = 448; i < 468; ++i) EXPECT_EQ(bytes[i], 0) << i;
  // The per-resolution list follows from the calibration-resolution intrinsics.
  RectifiedIntrinsics expected[kResolutionCount];
  // These four numbers are also pinned for entry 8 above and for the depth table's matrix below,
  // so a changed default has to be changed in all three places.
  ComputeRectifiedIntrinsicsPerResolution(640.2348f, 640.2348f, 644.54376f, 394.7785f, 1280, 800, expected);
  for (int i = 0; i < kResolutionCount; ++i) {
    EXPECT_FLOAT_EQ(c.rectified[i].fx, expected[i].fx) << i;
    EXPECT_FLOAT_EQ(c.rectified[i].ppx, expected[i].ppx) << i;
    EXPECT_FLOAT_EQ(c.rectified[i].ppy, expected[i].ppy) << i;
  }

  const ZelqDepthCalibrationParamsTable& d = DefaultDepthTable();
  EXPECT_EQ(d.header.version, 0x0303);
  EXPECT_EQ(d.header.param, 0x042F0C60u);
  EXPECT_EQ(d.word16, 0x47800000u);
  EXPECT_EQ(d.calibrationWidth, 1280);
  EXPECT_EQ(d.calibrationHeight, 800);
  EXPECT_EQ(d.flags, 1);
  // Row-major 3 x 3: fx is element 0, fy element 4, and the centre sits in elements 2 and 5.
  const float rect[9] = {640.2348f, 0, 644.54376f, 0, 640.2348f, 394.7785f, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(d.rectifiedMatrix[i], rect[i]) << i;
  // The left camera matrix encodes the coefficients table's left intrinsics.
  EXPECT_NEAR(d.cameraMatrixLeft[0] * 0.5f, c.intrinsicsLeft[0], 1e-7);
  EXPECT_NEAR((d.cameraMatrixLeft[5] + 1) * 0.5f, c.intrinsicsLeft[3], 1e-7);

  const ZelqRgbCalibrationParamsTable& g = DefaultRgbTable();
  EXPECT_EQ(g.header.version, 0x0202);
  EXPECT_EQ(g.header.param, 0x042F0C60u);
  EXPECT_EQ(g.width, 1920);
  EXPECT_EQ(g.height, 1080);
  EXPECT_FLOAT_EQ(g.cameraMatrix[0], 1.4388498f);
  EXPECT_FLOAT_EQ(g.cameraMatrix[2], 0.0112008f);
  EXPECT_FLOAT_EQ(g.cameraMatrix[4], 2.5601258f);
  EXPECT_FLOAT_EQ(g.cameraMatrix[5], 0.0131782f);
  for (float k : g.distortion) EXPECT_EQ(k, 0.0f);
  const float rotation[3] = {0.0014946f, 0.00060214f, 0.0111441f};
  const float translation[3] = {15.070149f, 0.0574875f, 0.1634576f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(g.rotation[i], rotation[i]);
    EXPECT_FLOAT_EQ(g.translation[i], translation[i]);
  }
}

// The stored rectification is the one the tables' own cameras and
// extrinsics give: stereo rectification of the depth table's pair, and the
// colour rectification of the RGB table on its left rectification.
TEST(DefaultTables, AreSelfConsistent) {
  const ZelqCoefficientsParamsTable& c = DefaultCoefficientsTable();
  const ZelqDepthCalibrationParamsTable& d = DefaultDepthTable();
  const ZelqRgbCalibrationParamsTable& g = DefaultRgbTable();
  const int W = d.calibrationWidth, H = d.calibrationHeight;
  // Both tables hold the same cameras.
  cv::Mat K1, D1, K2, D2;
  CoefficientsCameras(c, W, H, K1, D1, K2, D2);
  const cv::Mat N1 = NormalisedToPixelIntrinsics(RowMajor3x3(d.cameraMatrixLeft), W, H);
  const cv::Mat N2 = NormalisedToPixelIntrinsics(RowMajor3x3(d.cameraMatrixRight), W, H);
  // Both sides are in pixels here, so the limit is a thousandth of a pixel.
  EXPECT_LT(cv::norm(K1, N1, cv::NORM_INF), 1e-3);
  EXPECT_LT(cv::norm(K2, N2, cv::NORM_INF), 1e-3);
  for (int i = 0; i < 5; ++i) {
    // Compared exactly, unlike the cameras: both tables must hold the same float values.
    EXPECT_EQ(c.distortionLeft[i], d.distortionLeft[i]) << i;
    EXPECT_EQ(c.distortionRight[i], d.distortionRight[i]) << i;
  }

  const cv::Mat R = RotationFromVector(d.rotation);
  const cv::Mat T = (cv::Mat_<double>(3, 1) << d.translation[0], d.translation[1], d.translation[2]);
  cv::Mat R1, R2, P1, P2, Q;
  // Zero disparity gives both views one principal point, and alpha 0 zooms until only valid pixels
  // remain. Changing either setting would move the expected intrinsics.
  cv::stereoRectify(N1, D1, N2, D2, cv::Size(W, H), R, T, R1, R2, P1, P2, Q, cv::CALIB_ZERO_DISPARITY, 0,
                    cv::Size(W, H));
  const double stored[4] = {d.rectifiedMatrix[0], d.rectifiedMatrix[4], d.rectifiedMatrix[2], d.rectifiedMatrix[5]};
  const double computed[4] = {P1.at<double>(0, 0), P1.at<double>(1, 1), P1.at<double>(0, 2), P1.at<double>(1, 2)};
  const char* names[4] = {"fx", "fy", "ppx", "ppy"};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(stored[i], computed[i], 0.01) << names[i];
  // P2(0, 3) is the focal length times the x shift between the cameras, so dividing by the focal
  // length leaves the baseline, in the unit and sign of the translation.
  EXPECT_NEAR(c.baseline, P2.at<double>(0, 3) / P1.at<double>(0, 0), 1e-4);
  // OpenCV's R1 and R2 turn raw axes into rectified ones; the table stores the opposite direction,
  // hence the transpose.
  EXPECT_LT(cv::norm(RowMajor3x3(c.rectificationLeft).t(), R1, cv::NORM_INF), 1e-6);
  EXPECT_LT(cv::norm(RowMajor3x3(c.rectificationRight).t(), R2, cv::NORM_INF), 1e-6);

  const cv::Mat Kc = NormalisedToPixelIntrinsics(RowMajor3x3(g.cameraMatrix), g.width, g.height);
  // Wraps the table's floats without copying them; cv::Mat takes no const data pointer, so the
  // const has to be cast away.
  const cv::Mat Dc(1, 5, CV_32F, const_cast<float*>(g.distortion));
  const cv::Mat tc = (cv::Mat_<double>(3, 1) << g.translation[0], g.translation[1], g.translation[2]);
  // R1 goes in as OpenCV gave it, raw to rectified, not as the transpose the table stores.
  const RgbRectification rgb = ComputeRgbRectification(Kc, Dc, RotationFromVector(g.rotation), tc, R1, g.width,
                                                       g.height);
  EXPECT_LT(cv::norm(RowMajor3x3(g.rectifiedMatrix), rgb.Kprime, cv::NORM_INF), 0.01);
  EXPECT_LT(cv::norm(RowMajor3x3(g.rectificationRotation).t(), rgb.S, cv::NORM_INF), 1e-6);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(g.rectificationTranslation[i], rgb.U.at<double>(i), 1e-4) << i;
}

}  // namespace
}  // namespace FieldtuneAPI
