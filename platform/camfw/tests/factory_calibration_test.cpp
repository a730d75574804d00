#include "camfw/factory_calibration.h"

#include <array>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>
#include <zlib.h>

// Fields are read at the byte offsets of the table format, written out here
// rather than taken from the firmware's own constants.
namespace camfw {
namespace {

uint32_t ZlibCrc(const uint8_t* data, size_t size) { return uint32_t(crc32(0L, data, uInt(size))); }

void ExpectSigned(const TableImage& t, uint16_t type, uint16_t version, size_t size) {
  ASSERT_EQ(t.size(), size);
  EXPECT_EQ(t.U16(0), version);
  EXPECT_EQ(t.U16(2), type);
  EXPECT_EQ(t.U32(4), size - 16);
  EXPECT_EQ(t.U32(8), 0xD0008000u);
  EXPECT_EQ(t.U32(12), ZlibCrc(t.data() + 16, size - 16));
}

TEST(FactoryCalibration, SignsCurrentTablesThatDecodeToTheModel) {
  const StereoCameraModel model;
  const CalibrationTableSet t = MakeFactoryTables(model);
  ExpectSigned(t.coefficients, 0x19, 0x0103, 512);
  ExpectSigned(t.depth, 0x1F, 0x0303, 256);
  ExpectSigned(t.rgb, 0x20, 0x0202, 256);

  const TableImage& c = t.coefficients;
  EXPECT_FLOAT_EQ(c.F32(16) * 1280, 640.0f);  // left fx / w
  EXPECT_FLOAT_EQ(c.F32(28) * 800, 400.0f);   // left ppy / h
  EXPECT_FLOAT_EQ(c.F32(160), -50.0f);        // baseline: 50 mm, right camera on the -x side
  EXPECT_EQ(c.U32(164), 1u);
  EXPECT_EQ(c.U16(464), 1280);
  EXPECT_EQ(c.U16(466), 800);
  EXPECT_FLOAT_EQ(c.F32(256 + 16 * 8), 640.0f);       // 1280 x 800 fx
  EXPECT_FLOAT_EQ(c.F32(256 + 16 * 1 + 12), 360.0f);  // 1280 x 720 ppy: cropped
  EXPECT_FLOAT_EQ(c.F32(256 + 16 * 2), 384.0f);       // 640 x 480 fx: scaled by 0.6
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(c.F32(88 + 4 * i), i % 4 == 0 ? 1.0f : 0.0f);

  const TableImage& d = t.depth;
  EXPECT_FLOAT_EQ(d.F32(20) * 0.5f * 1280, 640.0f);          // normalised left fx
  EXPECT_FLOAT_EQ((d.F32(20 + 4 * 5) + 1) * 0.5f * 800, 400.0f);  // normalised left ppy
  EXPECT_FLOAT_EQ(d.F32(168), -50.0f);                        // translation x
  EXPECT_FLOAT_EQ(d.F32(180 + 4 * 2), 640.0f);                // rectified ppx
  EXPECT_EQ(d.U16(240), 1280);
  EXPECT_EQ(d.U16(242), 800);

  const TableImage& g = t.rgb;
  EXPECT_EQ(g.U16(144), 1920);
  EXPECT_EQ(g.U16(146), 1080);
  EXPECT_FLOAT_EQ(g.F32(16) * 0.5f * 1920, 1380.0f);
  EXPECT_FLOAT_EQ(g.F32(148), 1380.0f);  // no distortion, no rotation: coverage factor 1
  EXPECT_FLOAT_EQ(g.F32(220), -15.0f);   // U = S t
  EXPECT_FLOAT_EQ(g.F32(96 + 4 * 3), g.F32(16) * -15.0f);  // projection (0,3)
}

TEST(FactoryCalibration, RotatedImagersAreStoredAsRotationVectors) {
  StereoCameraModel model;
  const double a = 0.02;  // colour camera about z
  model.colourRotation = {std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1};
  const double b = 0.01;  // right imager about y
  model.rotation = {std::cos(b), 0, std::sin(b), 0, 1, 0, -std::sin(b), 0, std::cos(b)};
  const CalibrationTableSet t = MakeFactoryTables(model);
  EXPECT_NEAR(t.rgb.F32(72 + 8), a, 1e-7);
  EXPECT_NEAR(t.depth.F32(156 + 4), b, 1e-7);
  EXPECT_NEAR(t.depth.F32(156), 0, 1e-7);
  // The rectifications turn both imagers onto the common baseline.
  EXPECT_GT(std::abs(t.coefficients.F32(88 + 8) - t.coefficients.F32(124 + 8)), 0.009f);
  // A turned colour camera is magnified until its image covers the frame.
  EXPECT_GT(t.rgb.F32(148), 1380.0f);
  EXPECT_FLOAT_EQ(t.rgb.F32(148) / 1380.0f, t.rgb.F32(148 + 16) / 1380.0f);
}

TEST(FactoryCalibration, StreamIntrinsicsReplaceTheDerivedOnes) {
  StereoCameraModel model;
  const CalibrationTableSet derived = MakeFactoryTables(model);
  std::array<std::array<double, 4>, 12> stream{};
  for (int i = 0; i < 12; ++i) stream[i] = {300.0 + i, 301.0 + i, 320.25, 179.75};
  model.streamIntrinsics = stream;
  const CalibrationTableSet t = MakeFactoryTables(model);
  for (int i = 0; i < 12; ++i) {
    EXPECT_FLOAT_EQ(t.coefficients.F32(256 + 16 * i), 300.0f + i);
    EXPECT_FLOAT_EQ(t.coefficients.F32(256 + 16 * i + 12), 179.75f);
  }
  // The rest of the rectification stays, and the table is signed anew.
  EXPECT_EQ(std::memcmp(t.coefficients.data() + 448, derived.coefficients.data() + 448, 16), 0);
  EXPECT_EQ(t.coefficients.U32(12), ZlibCrc(t.coefficients.data() + 16, 496));
}

TEST(FactoryCalibration, FeCustomDataNestsFourSignedTables) {
  const TableImage block = MakeFactoryFeCustomData();
  ASSERT_EQ(block.size(), 520u);
  const struct { size_t offset; uint16_t type, version; uint32_t body; } nested[] = {
      {0, 0x07, 0x0002, 504}, {96, 0x15, 0x0002, 408}, {112, 0x14, 0x0001, 180}, {132, 0x33, 0x0001, 136}};
  for (const auto& n : nested) {
    EXPECT_EQ(block.U16(n.offset), n.version);
    EXPECT_EQ(block.U16(n.offset + 2), n.type);
    EXPECT_EQ(block.U32(n.offset + 4), n.body);
    EXPECT_EQ(block.U32(n.offset + 8), 0xFFFFFFFFu);
    EXPECT_EQ(block.U32(n.offset + 12), ZlibCrc(block.data() + n.offset + 16, n.body)) << "type " << n.type;
  }
  for (size_t i = 148; i < 148 + 136; ++i) EXPECT_EQ(block.data()[i], 0) << i;  // the user area
}

TEST(TableImage, AccessesPastTheImageAreRefused) {
  TableImage t(256);
  t.PutF32(252, 1.5f);
  EXPECT_FLOAT_EQ(t.F32(252), 1.5f);
  EXPECT_THROW(t.PutF32(253, 1.0f), std::out_of_range);
  EXPECT_THROW(t.U16(255), std::out_of_range);
  EXPECT_THROW(t.U32(size_t(-2)), std::out_of_range);
  t.PutU32(0, 0x11223344u);
  EXPECT_EQ(t.data()[0], 0x44);  // little-endian
  EXPECT_EQ(t.data()[3], 0x11);
  const uint8_t check[] = "123456789";
  EXPECT_EQ(TableCrc32(check, 9), 0xCBF43926u);  // the CRC-32 check value
}

}  // namespace
}  // namespace camfw
