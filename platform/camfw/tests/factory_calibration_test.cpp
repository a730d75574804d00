#include "camfw/factory_calibration.h"

#include <array>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>
#include <zlib.h>

namespace camfw {
namespace {

using namespace FieldtuneAPI;

uint32_t ZlibCrc(const void* data, size_t size) {
  return uint32_t(crc32(0L, static_cast<const Bytef*>(data), uInt(size)));
}

template <typename Table>
void ExpectSigned(const Table& t, uint16_t type, uint16_t version) {
  EXPECT_EQ(t.header.type, type);
  EXPECT_EQ(t.header.version, version);
  EXPECT_EQ(t.header.size, sizeof(Table) - 16);
  EXPECT_EQ(t.header.crc32, ZlibCrc(reinterpret_cast<const uint8_t*>(&t) + 16, sizeof(Table) - 16));
}

TEST(FactoryCalibration, SignsCurrentTablesThatDecodeToTheModel) {
  const StereoCameraModel model;
  const CalibrationTableSet t = MakeFactoryTables(model);
  ExpectSigned(t.coefficients, 0x19, 0x0103);
  ExpectSigned(t.depth, 0x1F, 0x0303);
  ExpectSigned(t.rgb, 0x20, 0x0202);

  const auto& c = t.coefficients;
  EXPECT_FLOAT_EQ(c.intrinsicsLeft[0] * 1280, 640.0f);
  EXPECT_FLOAT_EQ(c.intrinsicsLeft[3] * 800, 400.0f);
  EXPECT_FLOAT_EQ(c.baseline, -50.0f);  // 50 mm, right camera on the -x side
  EXPECT_EQ(c.rectificationPresent, 1u);
  EXPECT_EQ(c.calibrationWidth, 1280);
  EXPECT_EQ(c.calibrationHeight, 800);
  EXPECT_FLOAT_EQ(c.rectified[8].fx, 640.0f);   // 1280 x 800
  EXPECT_FLOAT_EQ(c.rectified[1].ppy, 360.0f);  // 1280 x 720: cropped
  EXPECT_FLOAT_EQ(c.rectified[2].fx, 384.0f);   // 640 x 480: scaled by 0.6
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(c.rectificationLeft[i], i % 4 == 0 ? 1.0f : 0.0f);

  const auto& d = t.depth;
  EXPECT_FLOAT_EQ(d.cameraMatrixLeft[0] * 0.5f * 1280, 640.0f);
  EXPECT_FLOAT_EQ((d.cameraMatrixLeft[5] + 1) * 0.5f * 800, 400.0f);
  EXPECT_FLOAT_EQ(d.translation[0], -50.0f);
  EXPECT_FLOAT_EQ(d.rectifiedMatrix[2], 640.0f);

  const auto& g = t.rgb;
  EXPECT_EQ(g.width, 1920);
  EXPECT_EQ(g.height, 1080);
  EXPECT_FLOAT_EQ(g.cameraMatrix[0] * 0.5f * 1920, 1380.0f);
  EXPECT_FLOAT_EQ(g.rectifiedMatrix[0], 1380.0f);  // no distortion, no rotation: coverage factor 1
  EXPECT_FLOAT_EQ(g.rectificationTranslation[0], -15.0f);
  EXPECT_FLOAT_EQ(g.projection[3], g.cameraMatrix[0] * -15.0f);
}

TEST(FactoryCalibration, RotatedImagersAreStoredAsRotationVectors) {
  StereoCameraModel model;
  const double a = 0.02;  // colour camera about z
  model.colourRotation = {std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1};
  const double b = 0.01;  // right imager about y
  model.rotation = {std::cos(b), 0, std::sin(b), 0, 1, 0, -std::sin(b), 0, std::cos(b)};
  const CalibrationTableSet t = MakeFactoryTables(model);
  EXPECT_NEAR(t.rgb.rotation[2], a, 1e-7);
  EXPECT_NEAR(t.depth.rotation[1], b, 1e-7);
  EXPECT_NEAR(t.depth.rotation[0], 0, 1e-7);
  // The rectifications turn both imagers onto the common baseline.
  EXPECT_GT(std::abs(t.coefficients.rectificationLeft[2] - t.coefficients.rectificationRight[2]), 0.009f);
  // A turned colour camera is magnified until its image covers the frame.
  EXPECT_GT(t.rgb.rectifiedMatrix[0], 1380.0f);
  EXPECT_FLOAT_EQ(t.rgb.rectifiedMatrix[0] / 1380.0f, t.rgb.rectifiedMatrix[4] / 1380.0f);
}

TEST(FactoryCalibration, StreamIntrinsicsReplaceTheDerivedOnes) {
  StereoCameraModel model;
  const CalibrationTableSet derived = MakeFactoryTables(model);
  std::array<std::array<double, 4>, 12> stream{};
  for (int i = 0; i < 12; ++i) stream[i] = {300.0 + i, 301.0 + i, 320.25, 179.75};
  model.streamIntrinsics = stream;
  const CalibrationTableSet t = MakeFactoryTables(model);
  for (int i = 0; i < 12; ++i) {
    EXPECT_FLOAT_EQ(t.coefficients.rectified[i].fx, 300.0f + i);
    EXPECT_FLOAT_EQ(t.coefficients.rectified[i].ppy, 179.75f);
  }
  // The rest of the rectification stays, and the table is signed anew.
  EXPECT_EQ(std::memcmp(&t.coefficients.rectifiedCalibration, &derived.coefficients.rectifiedCalibration,
                        sizeof t.coefficients.rectifiedCalibration),
            0);
  EXPECT_EQ(t.coefficients.header.crc32, ZlibCrc(reinterpret_cast<const uint8_t*>(&t.coefficients) + 16, 496));
}

TEST(FactoryCalibration, FeCustomDataNestsFourSignedTables) {
  uint8_t block[kFeCustomDataSize];
  MakeFactoryFeCustomData(block);
  for (const FeNestedTable& n : kFeNestedTables) {
    CalibrationTableHeader h;
    std::memcpy(&h, block + n.headerOffset, sizeof h);
    EXPECT_EQ(h.type, n.type);
    EXPECT_EQ(h.version, n.version);
    EXPECT_EQ(h.size, n.bodySize);
    EXPECT_EQ(h.param, 0xFFFFFFFFu);
    EXPECT_EQ(h.crc32, ZlibCrc(block + n.headerOffset + 16, n.bodySize)) << "type " << n.type;
  }
}

}  // namespace
}  // namespace camfw
