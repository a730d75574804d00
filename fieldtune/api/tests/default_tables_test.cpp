#include "fieldtune/default_tables.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "fieldtune/calibration_tables.h"

namespace FieldtuneAPI {
namespace {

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

}  // namespace
}  // namespace FieldtuneAPI
