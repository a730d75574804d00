// The exported class as a converter between parameters and tables, and its
// raw table reads and writes.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <zlib.h>

#include "fieldtune/ZQFieldtune.h"
#include "fieldtune/calibration_tables.h"
#include "fieldtune/default_tables.h"
#include "fieldtune/status_codes.h"

namespace FieldtuneAPI {
namespace {

using Z = ZQFieldtune;

// Parameters of a 1280 x 800 pair with a colour camera.
struct Parameters {
  int resolution[2] = {1280, 800};
  double focalLeft[2] = {640.5, 639.8}, principalLeft[2] = {642.1, 401.3};
  double distortionLeft[5] = {-0.052, 0.061, 0.0002, -0.0003, -0.019};
  double focalRight[2] = {641.2, 640.6}, principalRight[2] = {637.4, 397.9};
  double distortionRight[5] = {-0.054, 0.062, -0.0001, 0.0002, -0.02};
  double rotation[9];
  double translation[3] = {-50.1, 0.12, -0.2};
  bool hasRgb = true;
  int resolutionRgb[2] = {1920, 1080};
  double focalRgb[2] = {1381.0, 1380.2}, principalRgb[2] = {958.3, 541.7};
  double distortionRgb[5] = {0.1, -0.2, 0.001, 0.0005, 0.05};
  double rotationRgb[9];
  double translationRgb[3] = {15.1, 0.05, 0.16};
  // The two matrices are computed from small rotation vectors in radians, so they are orthonormal
  // to double precision and can come back from a table that keeps only a vector.
  Parameters() {
    Rotation(0.0011, -0.0024, 0.0007, rotation);
    Rotation(0.0015, 0.0006, 0.011, rotationRgb);
  }
  // Rodrigues returns a matrix of the input's depth, here double, in one continuous block. That is
  // why nine doubles can be copied at once; the result is row by row.
  static void Rotation(double x, double y, double z, double out[9]) {
    const cv::Mat v = (cv::Mat_<double>(3, 1) << x, y, z);
    cv::Mat R;
    cv::Rodrigues(v, R);
    std::memcpy(out, R.ptr<double>(), 9 * sizeof(double));
  }
  int WriteTo(Z& z) const {
    return z.WriteCustomCalibrationParameters(resolution, focalLeft, principalLeft, distortionLeft, focalRight,
                                              principalRight, distortionRight, rotation, translation, hasRgb,
                                              resolutionRgb, focalRgb, principalRgb, distortionRgb, rotationRgb,
                                              translationRgb);
  }
  // Overwrites this object's own fields, hasRgb included, so the caller needs a separate instance
  // to compare with what was written.
  int ReadFrom(Z& z) {
    return z.ReadCalibrationParameters(resolution, focalLeft, principalLeft, distortionLeft, focalRight,
                                       principalRight, distortionRight, rotation, translation, hasRgb, resolutionRgb,
                                       focalRgb, principalRgb, distortionRgb, rotationRgb, translationRgb);
  }
};

void ExpectNear(const double* a, const double* b, int n, double tolerance, const char* what) {
  for (int i = 0; i < n; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << what << "[" << i << "]";
}

// Element i goes to row i % 3, column i / 3: m[1] lands in row 1, column 0. The tables store
// rotations column by column and OpenCV row by row, so a plain copy would compare with the
// transpose, which is the opposite rotation.
cv::Mat Columns(const float m[9]) {
  cv::Mat out(3, 3, CV_64F);
  for (int i = 0; i < 9; ++i) out.at<double>(i % 3, i / 3) = m[i];
  return out;
}

TEST(ZQFieldtuneTablesTest, ParametersToTablesAndBack) {
  const Parameters in;
  Z writer;
  ASSERT_EQ(writer.Initialize(nullptr, Z::CalibrationModeTablesOnly, 1280, 720, false), 0);
  ASSERT_EQ(in.WriteTo(writer), 0);
  // Room for the three tables back to back: 512 bytes of coefficients, 256 of depth from offset
  // 512 and 256 of colour from offset 768.
  unsigned char tables[1024];
  ASSERT_EQ(writer.ReadCalibrationRawData(tables, Z::CalibrationTableAll), 0);

  // Signed as zlib signs them, with the parameter writer's source bits.
  const uint32_t sizes[] = {512, 256, 256};
  size_t offset = 0;
  uint32_t word = 0;
  for (uint32_t size : sizes) {
    CalibrationTableHeader h;
    std::memcpy(&h, tables + offset, sizeof h);
    EXPECT_EQ(h.crc32, crc32(0L, tables + offset + 16, size - 16));
    // The mask leaves the low 11 bits out of this comparison. They are covered only by the next
    // check, which wants the whole word to be the same in all three tables.
    EXPECT_EQ(h.param & 0xFFFFF800u, 0xD0008000u);
    // Offset 0 is the first table, which has no earlier word to be compared with.
    if (offset) {
      EXPECT_EQ(h.param, word);
    }
    word = h.param;
    offset += size;
  }

  // The rectification stored agrees with OpenCV's for the same parameters.
  ZelqCoefficientsParamsTable c;
  std::memcpy(&c, tables, sizeof c);
  // Both camera matrices are built from the doubles passed to the writer, not from the table, so
  // rounding or a swapped field in the table shows up as a difference.
  const cv::Mat K1 = (cv::Mat_<double>(3, 3) << in.focalLeft[0], 0, in.principalLeft[0], 0, in.focalLeft[1],
                      in.principalLeft[1], 0, 0, 1);
  const cv::Mat K2 = (cv::Mat_<double>(3, 3) << in.focalRight[0], 0, in.principalRight[0], 0, in.focalRight[1],
                      in.principalRight[1], 0, 0, 1);
  cv::Mat R1, R2, P1, P2, Q;
  // The const_casts are needed because cv::Mat takes a non-const data pointer; these arguments are
  // inputs and are only read. Alpha 0 and zero disparity must match what the table was computed
  // with, since both change the focal length and principal point compared below.
  cv::stereoRectify(K1, cv::Mat(1, 5, CV_64F, const_cast<double*>(in.distortionLeft)), K2,
                    cv::Mat(1, 5, CV_64F, const_cast<double*>(in.distortionRight)), {1280, 800},
                    cv::Mat(3, 3, CV_64F, const_cast<double*>(in.rotation)),
                    cv::Mat(3, 1, CV_64F, const_cast<double*>(in.translation)), R1, R2, P1, P2, Q,
                    cv::CALIB_ZERO_DISPARITY, 0);
  EXPECT_LT(cv::norm(Columns(c.rectificationLeft), R1, cv::NORM_INF), 1e-6);
  EXPECT_LT(cv::norm(Columns(c.rectificationRight), R2, cv::NORM_INF), 1e-6);
  // P2 holds the focal length times the x translation in its last column, so the quotient is the
  // signed baseline. It is minus the length of the translation, about -50.1005 here, and not its x
  // component -50.1.
  EXPECT_NEAR(c.baseline, P2.at<double>(0, 3) / P1.at<double>(0, 0), 1e-4);
  EXPECT_NEAR(c.rectifiedCalibration.fx, P1.at<double>(0, 0), 1e-3);
  EXPECT_NEAR(c.rectifiedCalibration.ppy, P1.at<double>(1, 2), 1e-3);
  EXPECT_EQ(c.rectified[8].fx, c.rectifiedCalibration.fx);  // 1280 x 800 itself
  EXPECT_LE(c.rectified[8].ppy, c.rectifiedCalibration.ppy);

  // A converter of its own reads the parameters back.
  Z reader;
  ASSERT_EQ(reader.Initialize(nullptr, Z::CalibrationModeTablesOnly, 1280, 720, false), 0);
  // The offsets follow the layout of the combined read above. Writing the tables one by one also
  // shows that each is accepted without the other two in the same call.
  for (auto [type, at] : {std::pair{Z::CalibrationTableCoefficients, 0}, {Z::CalibrationTableDepth, 512},
                          {Z::CalibrationTableRgb, 768}})
    ASSERT_EQ(reader.WriteCalibrationRawData(tables + at, type), 0);
  Parameters out;
  // The defaults of a fresh Parameters are the very values expected below, so without the clearing
  // a reader that wrote nothing would pass. The cast to void* tells the compiler that overwriting
  // a type with a constructor is meant.
  std::memset(static_cast<void*>(&out), 0, sizeof out);
  ASSERT_EQ(out.ReadFrom(reader), 0);
  EXPECT_TRUE(out.hasRgb);
  EXPECT_EQ(out.resolution[0], 1280);
  EXPECT_EQ(out.resolution[1], 800);
  // The tolerances allow for single precision in the tables: floats near 640 lie about 6e-5 apart,
  // so 639.8 cannot return exactly.
  ExpectNear(out.focalLeft, in.focalLeft, 2, 1e-3, "focal left");
  ExpectNear(out.principalLeft, in.principalLeft, 2, 1e-3, "principal left");
  ExpectNear(out.distortionRight, in.distortionRight, 5, 1e-7, "distortion right");
  // The depth table keeps the rotation as a vector of three floats, so these nine elements have
  // gone from matrix to vector and back.
  ExpectNear(out.rotation, in.rotation, 9, 1e-7, "rotation");
  ExpectNear(out.translation, in.translation, 3, 1e-5, "translation");
  EXPECT_EQ(out.resolutionRgb[0], 1920);
  ExpectNear(out.focalRgb, in.focalRgb, 2, 1e-3, "focal rgb");
  ExpectNear(out.principalRgb, in.principalRgb, 2, 1e-3, "principal rgb");
  ExpectNear(out.rotationRgb, in.rotationRgb, 9, 1e-7, "rotation rgb");
  ExpectNear(out.translationRgb, in.translationRgb, 3, 1e-5, "translation rgb");
}

TEST(ZQFieldtuneTablesTest, ParameterWriterRefusals) {
  struct Case {
    const char* name;
    int width, height;
    double leftFx, leftFy, rightFx;
    // Cast to CalibrationMode below. Rows with 99 get past the mode check and reach the later
    // ones; the row with 0 has valid parameters otherwise, so only the mode can refuse it.
    int mode;
    int status;
  } cases[] = {
      {"not the tables-only mode", 1280, 800, 640, 640, 640, 0, kStatusWrongMode},
      {"no calibration size", 1000, 1000, 640, 640, 640, 99, kStatusUnsupportedParameterResolution},
      // A stream size is no calibration size: its tables would not validate.
      {"stream size", 1280, 720, 640, 640, 640, 99, kStatusUnsupportedParameterResolution},
      {"left fx more than twice fy", 1280, 800, 1000, 400, 640, 99, kStatusLeftIntrinsicsInsane},
      {"right fx far too small", 1280, 800, 640, 640, 200, 99, kStatusRightIntrinsicsInsane},
  };
  for (const Case& t : cases) {
    Z z;
    ASSERT_EQ(z.Initialize(nullptr, static_cast<Z::CalibrationMode>(t.mode), 1280, 720, false), 0) << t.name;
    unsigned char before[1024];
    z.ReadCalibrationRawData(before, Z::CalibrationTableAll);
    Parameters p;
    p.resolution[0] = t.width;
    p.resolution[1] = t.height;
    p.focalLeft[0] = t.leftFx;
    p.focalLeft[1] = t.leftFy;
    // The right fy is not replaced and stays 640.6, so a right fx of 200 gives a ratio of about
    // 3.2. On the left both values come from the row: 1000 / 400 is 2.5, over the limit of two.
    p.focalRight[0] = t.rightFx;
    EXPECT_EQ(p.WriteTo(z), t.status) << t.name;
    unsigned char after[1024];
    z.ReadCalibrationRawData(after, Z::CalibrationTableAll);
    // Nothing reaches the depth table when the writer refuses.
    EXPECT_EQ(std::memcmp(before + 512, after + 512, 256), 0) << t.name;
  }
}

TEST(ZQFieldtuneTablesTest, RawWritesCheckEveryTable) {
  ZelqCoefficientsParamsTable coefficients = DefaultCoefficientsTable();
  ZelqDepthCalibrationParamsTable depth = DefaultDepthTable();
  ZelqRgbCalibrationParamsTable rgb = DefaultRgbTable();
  // Returns a pointer into its argument, so it must be given named tables that outlive the case
  // list, not temporaries.
  const auto bytes = [](const auto& t) { return reinterpret_cast<const unsigned char*>(&t); };
  ZelqCoefficientsParamsTable badCrc = coefficients;
  // Changes the body and keeps the old CRC, which leaves the checksum as the one thing wrong.
  badCrc.baseline += 1;
  ZelqDepthCalibrationParamsTable shortBody = depth;
  shortBody.header.size = 200;
  // Signed again over the 200 bytes the header now claims, so that the size, 200 against the 240
  // that follow the header, is what gets refused and not the CRC.
  shortBody.header.crc32 = Crc32(bytes(shortBody) + 16, 200);
  struct Case {
    const char* name;
    const unsigned char* table;
    Z::CalibrationTableType type;
    int status;
  } cases[] = {
      {"null", nullptr, Z::CalibrationTableDepth, kStatusNullTable},
      {"depth table as coefficients", bytes(depth), Z::CalibrationTableCoefficients, kStatusUnknownTableType},
      {"coefficients table as colour", bytes(coefficients), Z::CalibrationTableRgb, kStatusUnknownTableType},
      {"body shorter than the table", bytes(shortBody), Z::CalibrationTableDepth, kStatusTableSizeTooLarge},
      {"wrong CRC", bytes(badCrc), Z::CalibrationTableCoefficients, kStatusTableCrcMismatch},
      {"unknown selector", bytes(depth), static_cast<Z::CalibrationTableType>(7), kStatusUnknownTableType},
      {"depth", bytes(depth), Z::CalibrationTableDepth, 0},
      {"colour", bytes(rgb), Z::CalibrationTableRgb, 0},
  };
  // One object takes all the rows in order. The colour table accepted in the last row is the one
  // read back below, and is still held when the combined writes begin.
  Z z;
  ASSERT_EQ(z.Initialize(nullptr, Z::CalibrationModeTablesOnly, 1280, 720, false), 0);
  for (const Case& t : cases) EXPECT_EQ(z.WriteCalibrationRawData(t.table, t.type), t.status) << t.name;
  unsigned char held[256];
  ASSERT_EQ(z.ReadCalibrationRawData(held, Z::CalibrationTableRgb), 0);
  EXPECT_EQ(std::memcmp(held, &rgb, 256), 0);
  EXPECT_EQ(z.ReadCalibrationRawData(nullptr, Z::CalibrationTableRgb), kStatusNullTable);
  EXPECT_EQ(z.ReadCalibrationRawData(held, static_cast<Z::CalibrationTableType>(3)), kStatusUnknownTableType);

  // All three at once: a broken colour part leaves the object without one.
  unsigned char all[1024];
  std::memcpy(all, &coefficients, 512);
  std::memcpy(all + 512, &depth, 256);
  std::memcpy(all + 768, &rgb, 256);
  // Byte 800 is 32 bytes into the colour table, past its 16-byte header, so the CRC no longer
  // fits. XOR with 0xFF undoes itself when repeated, which the later steps rely on.
  all[800] ^= 0xFF;
  EXPECT_EQ(z.WriteCalibrationRawData(all, Z::CalibrationTableAll), 0);
  // The valid colour table held from the loop is gone too: a combined write with a bad colour part
  // drops the old one instead of keeping it.
  EXPECT_EQ(z.ReadCalibrationRawData(held, Z::CalibrationTableRgb), kStatusReadRgbFailed);
  // Byte 40 of the depth table lies in its body. Unlike colour, depth is required, so the same
  // kind of damage fails the whole write.
  all[512 + 40] ^= 0xFF;
  EXPECT_EQ(z.WriteCalibrationRawData(all, Z::CalibrationTableAll), kStatusTableCrcMismatch);
  all[512 + 40] ^= 0xFF;

  // A version the library refuses to read is not written, alone or with
  // the others; nothing held changes.
  unsigned char before[1024], after[1024];
  ASSERT_EQ(z.ReadCalibrationRawData(before, Z::CalibrationTableAll), 0);
  const struct { const char* name; size_t offset; uint16_t version; } versions[] = {
      {"coefficients", 0, 0x0203}, {"depth", 512, 0x0001}, {"colour", 768, 0x0302}};
  for (const auto& v : versions) {
    unsigned char refused[1024];
    std::memcpy(refused, all, sizeof refused);
    refused[768 + 32] ^= 0xFF;  // undo the broken colour part above
    // The version is the first two bytes of the header, which the CRC does not cover. The
    // signature therefore still fits, and the version alone decides the result.
    std::memcpy(refused + v.offset, &v.version, 2);
    const int expected = v.offset == 768 ? 0 : kStatusUnsupportedTableVersion;
    EXPECT_EQ(z.WriteCalibrationRawData(refused, Z::CalibrationTableAll), expected) << v.name;
    if (v.offset == 768) {
      // Without a camera the colour part is optional: it is dropped.
      EXPECT_EQ(z.ReadCalibrationRawData(after, Z::CalibrationTableRgb), kStatusReadRgbFailed);
      continue;
    }
    ASSERT_EQ(z.ReadCalibrationRawData(after, Z::CalibrationTableAll), 0);
    // Compares coefficients and depth only, 512 + 256 bytes; the object holds no colour table at
    // this point.
    EXPECT_EQ(std::memcmp(before, after, 768), 0) << v.name;
    // The colour row has left the loop body by now, so anything not at offset 0 is the depth
    // table.
    Z::CalibrationTableType single = v.offset == 0 ? Z::CalibrationTableCoefficients : Z::CalibrationTableDepth;
    EXPECT_EQ(z.WriteCalibrationRawData(refused + v.offset, single), kStatusUnsupportedTableVersion) << v.name;
  }
}

TEST(ZQFieldtuneTablesTest, TableUpdateNeedsCoverage) {
  Z z;
  ASSERT_EQ(z.Initialize(nullptr, Z::CalibrationModeTargetless, 1280, 720, false), 0);
  // No images were added, so the grid has no coverage and the update must refuse before touching a
  // table.
  EXPECT_EQ(z.UpdateCalibrationTables(), kStatusFailed);
  unsigned char held[512];
  // The comparison below covers bytes 16 to 447 and leaves out the header and the last 64 bytes,
  // where the upgrade may differ from the defaults.
  ASSERT_EQ(z.ReadCalibrationRawData(held, Z::CalibrationTableCoefficients), 0);
  // The in-memory upgrade of validation; nothing rewritten.
  EXPECT_EQ(std::memcmp(held + 16, reinterpret_cast<const unsigned char*>(&DefaultCoefficientsTable()) + 16, 432), 0);
  EXPECT_EQ(z.SetIntermediateRectificationCalibration(), kStatusWrongMode);
}

}  // namespace
}  // namespace FieldtuneAPI
