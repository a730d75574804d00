// The exported class: lifecycle, initialisation and image intake.
#include "fieldtune/ZQFieldtune.h"

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <korvane2/kv2_test_hooks.h>
#include <kvwrap/kvwrap.h>
#include <opencv2/imgproc.hpp>

#include "camfw/registry.h"
#include "fieldtune/calibration_tables.h"
#include "fieldtune/default_tables.h"
#include "fieldtune/hw_monitor_packet.h"
#include "fieldtune/status_codes.h"

namespace FieldtuneAPI {
namespace {

using Z = ZQFieldtune;

// Makes a repeatable test image: a fixed seed gives the same noise on each call, and different
// seeds give scenes that differ. The work stays in floating point until the last step, so blurring
// and stretching lose nothing to 8-bit rounding.
cv::Mat Texture(cv::Size size, unsigned seed) {
  cv::Mat noise(size, CV_32F);
  cv::RNG(seed).fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
  // The zero kernel size makes OpenCV derive it from the sigma of 2. The blur turns single-pixel
  // noise into blobs a few pixels wide, which survive the interpolation of a later warp.
  cv::GaussianBlur(noise, noise, cv::Size(0, 0), 2.0);
  // Blurring pulls the values towards the middle of the range, so they are stretched back to
  // 0..255 here, before the conversion to 8 bits.
  cv::normalize(noise, noise, 0, 255, cv::NORM_MINMAX);
  cv::Mat out;
  noise.convertTo(out, CV_8U);
  return out;
}

TEST(ZQFieldtuneTest, NewObjectAndVersion) {
  EXPECT_STREQ(Z::GetVersion(), "2.11.0.0");
  Z z;
  EXPECT_FALSE(z.mTargetOrientationAligned);
  EXPECT_EQ(z.mNumTargetImages, 15);
  EXPECT_FALSE(z.mIgnoreBorders);
  EXPECT_EQ(z.mVerbose, 0);
  // Operations that need a calibrator refuse before initialisation.
  Z::GridFill* fill;
  int columns, rows;
  float error;
  // Passes only if the call throws a std::runtime_error with this exact text. Returning normally
  // is recorded as a failure, and an exception of another type escapes and fails the test.
  const auto expectUninitialised = [](const std::function<void()>& call) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Field calibration is not initialized!");
    }
  };
  // One byte can stand for both images because the call has to throw before it reads any pixels.
  const unsigned char pixel = 0;
  expectUninitialised([&] { z.AddImages(&pixel, &pixel, nullptr, 0); });
  expectUninitialised([&] { z.AccessGridFill(fill, columns, rows); });
  expectUninitialised([&] { z.GetCalibrationError(error); });
  expectUninitialised([&] { z.UpdateCalibrationTables(); });
  expectUninitialised([&] { z.IsGridFull(); });
}

// Initialises without a camera and without tables, then checks the bytes the object hands out and
// the answers of the calls that need a calibrator. Unlike an object that was not initialised, this
// mode returns a status code instead of throwing.
TEST(ZQFieldtuneTest, TablesOnlyModeHoldsTheDefaults) {
  Z z;
  z.mVerbose = 1;
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(z.Initialize(nullptr, Z::CalibrationModeTablesOnly, 1280, 720, false), 0);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("no calibration tables passed, initialize with default values at line %d.\n"), std::string::npos);
  EXPECT_NE(out.find("tables after initialization\nbuffer size: 512 bytes"), std::string::npos);

  // Layout of a read of all tables: coefficients in bytes 0..511, depth in 512..767, colour in
  // 768..1023. The 0xAB fill shows which bytes the read left alone.
  unsigned char tables[1024];
  std::memset(tables, 0xAB, sizeof tables);
  ASSERT_EQ(z.ReadCalibrationRawData(tables, Z::CalibrationTableAll), 0);
  EXPECT_EQ(std::memcmp(tables, &DefaultCoefficientsTable(), 512), 0);
  EXPECT_EQ(std::memcmp(tables + 512, &DefaultDepthTable(), 256), 0);
  EXPECT_EQ(tables[768], 0xAB);  // no colour table held
  // Asking for the colour table by itself is an error, whereas the read of all tables above
  // succeeds and merely leaves the colour part of the buffer as it was.
  EXPECT_EQ(z.ReadCalibrationRawData(tables, Z::CalibrationTableRgb), kStatusReadRgbFailed);

  const unsigned char pixel = 0;
  // The 7 must survive: in this mode the refused call leaves the output untouched. In the targeted
  // modes the same status comes with the output set to 0.
  float error = 7;
  bool out99 = true;
  EXPECT_EQ(z.AddImages(&pixel, &pixel, nullptr, 0), kStatusWrongMode);
  EXPECT_EQ(z.GetCalibrationError(error), kStatusWrongMode);
  EXPECT_EQ(error, 7);
  EXPECT_EQ(z.IsOutOfCalibration(out99), kStatusWrongMode);
  EXPECT_EQ(z.UpdateCalibrationTables(), kStatusWrongMode);
  EXPECT_EQ(z.GetLastTargetDistance(), 9995.0f);
  // Mode 99 builds no calibrator: a second initialisation is allowed.
  EXPECT_EQ(z.Initialize(nullptr, Z::CalibrationModeTablesOnly, 1280, 720, false), 0);
}

TEST(ZQFieldtuneTest, InitializeTargetless) {
  ZelqCoefficientsParamsTable coefficients = DefaultCoefficientsTable();
  // One row per initialisation: the image size, an optional coefficients table, then the expected
  // status and grid size. For a rejected size the loop stops before the grid is looked at, so its
  // zero columns and rows are not compared.
  struct Case {
    int width, height;
    ZelqCoefficientsParamsTable* coefficients;
    int status, columns, rows;
  } cases[] = {
      {1280, 720, nullptr, 0, 8, 6},
      {720, 720, nullptr, 0, 8, 8},
      {640, 360, &coefficients, 0, 8, 6},  // a single table given: both defaults
      {1000, 500, nullptr, kStatusUnsupportedTableResolution, 0, 0},
  };
  for (const Case& t : cases) {
    // A new object for each row, since an object that holds a calibrator refuses to be initialised
    // again.
    Z z;
    ASSERT_EQ(z.Initialize(nullptr, Z::CalibrationModeTargetless, t.width, t.height, false, t.coefficients), t.status);
    if (t.status) continue;
    Z::GridFill* fill;
    int columns, rows;
    z.AccessGridFill(fill, columns, rows);
    EXPECT_EQ(columns, t.columns);
    EXPECT_EQ(rows, t.rows);
    EXPECT_EQ(z.GetPhase(), FT_PHASE_NOT_TARGETED);
    EXPECT_EQ(z.NumOfImagesCollected(), 0);
    EXPECT_FALSE(z.IsCaptureComplete());
    // Starting from 1 shows that the outputs are written even though the call returns false: left
    // alone they would add up to 3, not 0.
    double rx = 1, ry = 1, rz = 1;
    EXPECT_FALSE(z.GetTargetedCalibrationCorrection(rx, ry, rz));
    EXPECT_EQ(rx + ry + rz, 0.0);
    float roi[8];
    EXPECT_EQ(z.GetLastPhoneROILeftCamera(roi), kStatusNeedsTargetedMode);
    try {
      // With a calibrator in place the second attempt throws rather than returning a status.
      // Tables-only mode builds none, which is why repeating it there returns 0.
      z.Initialize(nullptr, Z::CalibrationModeTargetless, t.width, t.height, false);
      ADD_FAILURE() << "second initialisation accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Field calibration is already initialized!");
    }
  }
}

// Modes 1 and 3 hold the targeted calibrator, in its rectification or its
// scale phase; the colour mode is set up by InitializeRgbCalibrator only.
TEST(ZQFieldtuneTest, InitializeTargeted) {
  // Expected results by mode. The colour row ends after its status check, so its phase and
  // blank-frame values are placeholders that nothing compares.
  const struct {
    Z::CalibrationMode mode;
    int status;
    FT_PHASE phase;
    int blankFrame;  // a frame set without the target and without depth
  } cases[] = {
      {Z::CalibrationModeTargeted, 0, FT_PHASE_RECTIFICATION, kStatusPatternNotFoundLeftRight},
      {Z::CalibrationModeTargetedScale, 0, FT_PHASE_SCALE, kStatusFrameNotUsed},
      {Z::CalibrationModeRgb, kStatusWrongMode, FT_PHASE_NOT_TARGETED, 0},
  };
  for (const auto& c : cases) {
    Z z;
    ASSERT_EQ(z.Initialize(nullptr, c.mode, 1280, 720, false), c.status);
    if (c.status) continue;
    EXPECT_EQ(z.GetPhase(), c.phase);
    // Only the first element is set to 7, the rest are 0. It is still 7 afterwards, so a failed
    // lookup does not overwrite the caller's region.
    float roi[8] = {7};
    EXPECT_EQ(z.GetLastPhoneROILeftCamera(roi), kStatusPatternNotFoundLeft);
    EXPECT_EQ(roi[0], 7.0f);
    // Here the output does change although the call fails: 1 becomes 0 along with the wrong-mode
    // status. The flag below behaves likewise, going from true to false with an incomplete-phase
    // status.
    float error = 1;
    EXPECT_EQ(z.GetCalibrationError(error), kStatusWrongMode);
    EXPECT_EQ(error, 0.0f);
    bool out = true;
    EXPECT_EQ(z.IsOutOfCalibration(out), kStatusPhaseIncomplete);
    EXPECT_FALSE(out);
    EXPECT_EQ(z.GetLastTargetDistance(), -1.0f);
    // A uniform grey image has nothing to detect, so no target can be found in either view. Which
    // code comes back depends on the phase: the rectification phase reports the missing pattern,
    // the scale phase an unused frame.
    const cv::Mat grey(720, 1280, CV_8U, cv::Scalar(128));
    EXPECT_EQ(z.AddImages(grey.data, grey.data, nullptr, 1000), c.blankFrame);
  }
}

// Follows one calibrator through a sequence of frames. The order matters: each result depends on
// the time and content of the last accepted frame, and the error figures near the end come from
// the pairs gathered on the way.
TEST(ZQFieldtuneTest, IntakeCodesTimestampsAndMask) {
  Z z;
  ASSERT_EQ(z.Initialize(nullptr, Z::CalibrationModeTargetless, 640, 360, true), 0);
  // Right views: the texture seen 12 pixels further left.
  const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, -12, 0, 1, 0);
  // Builds the right view of a left image. The matrix maps x to x - 12 and keeps y, so a detail at
  // column 100 appears at column 88 in the same row. Reflecting at the border fills the 12 exposed
  // columns with texture instead of a black edge that would itself look like a feature.
  const auto rightOf = [&](const cv::Mat& l) {
    cv::Mat r;
    cv::warpAffine(l, r, shift, l.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    return r;
  };
  const cv::Mat left = Texture({640, 360}, 1), shifted = rightOf(left);
  const cv::Mat second = Texture({640, 360}, 2), secondShifted = rightOf(second);

  EXPECT_EQ(z.AddImages(left.data, nullptr, nullptr, 5000), kStatusFrameNotUsed);
  // The first frame ever fixes the time origin: 5000 is time 0.
  EXPECT_EQ(z.AddImages(left.data, shifted.data, nullptr, 5000), 0);
  // Only 199 units after the accepted frame, a new scene is still turned away, with the same code
  // as an unchanged one. At 200 units, on the next line, the same images are accepted.
  EXPECT_EQ(z.AddImages(second.data, secondShifted.data, nullptr, 5199), kStatusSceneUnchanged);
  EXPECT_EQ(z.AddImages(second.data, secondShifted.data, nullptr, 5200), 0);
  // The gap is 200 again, which was enough a moment ago, but the images repeat the last accepted
  // ones. This time the content is the reason for the refusal.
  EXPECT_EQ(z.AddImages(second.data, secondShifted.data, nullptr, 5400), kStatusSceneUnchanged);

  const Z::GridFeatures* features;
  int columns, rows;
  z.GetLastFrameFeaturesGrid(features, columns, rows);
  // Counts the grid cells in which the last frame had at least one feature. More than 30 means
  // that the texture was picked up across the image and not just in one corner.
  int marked = 0;
  for (int i = 0; i < columns * rows; ++i) marked += features[i] > 0;
  EXPECT_GT(marked, 30);

  // Only the low byte of a fill cell is the mask: 0x102 marks every cell
  // unwanted, and the left image then offers no keypoint.
  Z::GridFill* fill;
  // The pointer leads to the calibrator's own cells, not to a copy: what is written through it
  // below changes how the next frame is handled.
  z.AccessGridFill(fill, columns, rows);
  for (int i = 0; i < columns * rows; ++i) fill[i] = static_cast<Z::GridFill>(0x102);
  const cv::Mat third = Texture({640, 360}, 3);
  // Time 6000 is 800 after the last accepted frame and the texture is new, so neither the time nor
  // the scene check can answer first. The refusal comes from the mask.
  EXPECT_EQ(z.AddImages(third.data, third.data, nullptr, 6000), kStatusNoKeypoints);

  float error;
  bool out;
  // Computed from the two accepted frames; the refused ones do not stop the result from being
  // available.
  EXPECT_EQ(z.GetCalibrationError(error), 0);
  EXPECT_GE(error, 0.0f);
  EXPECT_LT(error, 0.1f);  // the pairs are level
  EXPECT_EQ(z.IsOutOfCalibration(out), 0);
  EXPECT_FALSE(out);
  // Without coverage there is nothing to write.
  EXPECT_FALSE(z.IsGridFull());
  ::testing::internal::CaptureStdout();
  // The message is printed even though mVerbose still has its default of 0. The comparison is
  // exact, so the call may print nothing else.
  EXPECT_FALSE(z.SkipToScalePhase());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "not in targeted mode.\n");
}

// Covers both ways of copying, construction and assignment. The original is deleted before the
// copies are used, so a copy that still pointed into it would be caught reading freed memory or
// freeing it twice.
TEST(ZQFieldtuneTest, CopiesShareNoResources) {
  ZQFieldtune* original = new ZQFieldtune;
  original->mVerbose = 0;
  ASSERT_EQ(original->Initialize(nullptr, Z::CalibrationModeTargetless, 640, 360, false), 0);
  ZQFieldtune copy(*original);
  ZQFieldtune assigned;
  assigned = *original;
  delete original;
  unsigned char tables[1024];
  EXPECT_EQ(copy.ReadCalibrationRawData(tables, Z::CalibrationTableCoefficients), 0);
  // The copy holds the tables (validation upgraded their headers in place).
  EXPECT_EQ(std::memcmp(tables + 16, reinterpret_cast<const unsigned char*>(&DefaultCoefficientsTable()) + 16, 432), 0);
  // Copies carry the tables but no calibrator, so they answer like an object that was not
  // initialised. For the same reason the copy can be initialised below, where the original would
  // have thrown.
  EXPECT_THROW(copy.IsGridFull(), std::runtime_error);
  EXPECT_THROW(assigned.IsGridFull(), std::runtime_error);
  EXPECT_EQ(copy.Initialize(nullptr, Z::CalibrationModeTargetless, 640, 360, false), 0);
}

// Shared set-up for the tests that talk to a simulated camera. The device and firmware members are
// empty until Reset runs, so a test has to call it before using either.
class ZQFieldtuneCameraTest : public ::testing::Test {
 protected:
  // Replaces the simulated hardware, with null selecting the simulation's own default set-up. The
  // device is queried after the reset so that it belongs to the new simulation, and the firmware
  // object is then looked up by that device's serial number, giving tests a view of the camera
  // that bypasses the class under test.
  void Reset(const char* description) {
    kv2_error* e = nullptr;
    kv2_test_reset_simulation(description, &e);
    ASSERT_EQ(e, nullptr);
    device = context.query_devices()[0];
    firmware = camfw::FindFirmware(device.get_info(KV2_CAMERA_INFO_SERIAL_NUMBER));
    ASSERT_TRUE(firmware);
  }
  kv2::context context;
  kv2::device device;
  std::shared_ptr<camfw::Firmware> firmware;
};

TEST_F(ZQFieldtuneCameraTest, InitializeReadsTheCamerasTables) {
  Reset(R"({"devices": [{"sensors": ["depth"]}]})");
  // The description above lists only a depth sensor; this makes the firmware's own report agree
  // with it.
  firmware->SetColourSensor(false);
  {
    Z z;
    z.mVerbose = 1;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(z.Initialize(&device, Z::CalibrationModeTargetless, 1280, 720, false), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("device doe not support rgb at line %d.\n"), std::string::npos);
    unsigned char table[512];
    ASSERT_EQ(z.ReadCalibrationRawData(table, Z::CalibrationTableCoefficients), 0);
    EXPECT_EQ(std::vector<uint8_t>(table, table + 512), firmware->Table(kCoefficientsTableType));
  }
  // A failed coefficients read is reported, and the object may try again.
  Z z;
  // The fault is limited to table reads and is used up by one of them, so the second attempt below
  // gets a correct answer.
  firmware->InjectReplyFault({camfw::ReplyFault::kWrongEcho, 0, kOpReadTable});
  EXPECT_EQ(z.Initialize(&device, Z::CalibrationModeTargetless, 1280, 720, false), kStatusReadCoefficientsFailed);
  // Returning 0 instead of throwing shows that the failed attempt left no calibrator behind.
  EXPECT_EQ(z.Initialize(&device, Z::CalibrationModeTargetless, 1280, 720, false), 0);
  // Tables-only mode takes what it can read.
  Z tables;
  // Up to three table reads come back empty. One bad coefficients read was enough to fail the
  // targetless mode above, yet here initialisation still succeeds.
  firmware->InjectReplyFault({camfw::ReplyFault::kEmpty, 0, kOpReadTable, 3});
  EXPECT_EQ(tables.Initialize(&device, Z::CalibrationModeTablesOnly, 1280, 720, false), 0);
}

TEST_F(ZQFieldtuneCameraTest, ShortVersionBlockStillTellsTheColourSensor) {
  // 200 bytes of the 1024-byte block carry byte 174, the sensor flags.
  Reset(nullptr);
  // The reply is cut to 204 bytes, 4 in front of the block and 200 of the block itself. Offset 174
  // lies within those 200, so the colour sensor can still be recognised.
  firmware->InjectReplyFault({camfw::ReplyFault::kShort, 4 + 200, kOpReadVersionBlock});
  Z z;
  ASSERT_EQ(z.Initialize(&device, Z::CalibrationModeTargetless, 640, 360, true), 0);
  // Drops the requests made by the initialisation, so the count of three below belongs to the read
  // alone.
  firmware->ClearRequestLog();
  unsigned char all[1024];
  ASSERT_EQ(z.ReadCalibrationRawData(all, Z::CalibrationTableAll), 0);
  // With a colour table held, all three tables are read.
  const auto log = firmware->RequestLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2].param1, kRgbTableType);
  EXPECT_EQ(std::vector<uint8_t>(all + 768, all + 1024), firmware->Table(kRgbTableType));
}

TEST_F(ZQFieldtuneCameraTest, NoTablesFromNoCorrespondences) {
  // With the outer ring of the grid ignored, black frames leave half of the
  // grid "covered" and not a single pair found.
  Reset(nullptr);
  Z z;
  z.mIgnoreBorders = true;
  ASSERT_EQ(z.Initialize(&device, Z::CalibrationModeTargetless, 640, 360, true), 0);
  const std::vector<unsigned char> black(640 * 360, 0);
  // The frames lie 250 apart, at 1000, 1250 and 1500, which clears the minimum gap of 200. Their
  // status is ignored, since only the coverage they leave behind matters.
  for (int k = 0; k < 3; ++k) z.AddImages(black.data(), black.data(), nullptr, 1000 + 250ull * k);
  // On the 8 by 6 grid used for this image size the outer ring is 48 - 6 * 4 = 24 cells. Those
  // count as covered, 24 of 48, which gives 0.5.
  EXPECT_FLOAT_EQ(z.GetGridLevelScore(), 0.5f);
  const std::vector<uint8_t> coefficients = firmware->Table(kCoefficientsTableType);
  firmware->ClearRequestLog();
  EXPECT_EQ(z.UpdateCalibrationTables(), kStatusFailed);
  // The update has to give up before it contacts the camera at all: not even a table read may be
  // logged.
  EXPECT_TRUE(firmware->RequestLog().empty());
  EXPECT_EQ(firmware->Table(kCoefficientsTableType), coefficients);
}

TEST_F(ZQFieldtuneCameraTest, BrokenTableWritesAreUndoneOrReported) {
  Reset(nullptr);
  Z z;
  z.mIgnoreBorders = true;  // coverage from the pairs of a few frames
  ASSERT_EQ(z.Initialize(&device, Z::CalibrationModeTargetless, 640, 360, true), 0);
  const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, -12, 0, 1, 0);
  // Each frame gets its own seed and a time 250 after the previous one, so it passes both the
  // scene and the time check and adds its pairs.
  for (unsigned k = 1; k <= 3; ++k) {
    const cv::Mat left = Texture({640, 360}, k);
    cv::Mat right;
    cv::warpAffine(left, right, shift, left.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    ASSERT_EQ(z.AddImages(left.data, right.data, nullptr, 1000 + 250ull * k), 0);
  }
  // Takes a snapshot straight from the firmware, without going through the object under test. The
  // order is coefficients, depth, colour, and the indices 0 to 2 below rely on it.
  const auto tables = [this] {
    return std::vector<std::vector<uint8_t>>{firmware->Table(kCoefficientsTableType),
                                             firmware->Table(kDepthTableType), firmware->Table(kRgbTableType)};
  };
  // The send of the n-th request of an update fails: three reads, then the
  // writes of the coefficients, depth and colour tables.
  const auto failSends = [](int skip, int count) {
    kv2_test_error_injection injection{};
    injection.function = "kv2_send_and_receive_raw_data";
    injection.type = KV2_EXCEPTION_TYPE_BACKEND;
    injection.message = "injected";
    injection.skip = skip;
    injection.count = count;
    kv2_test_inject_error(&injection);
  };
  struct Case {
    const char* name;
    std::function<void()> inject;
  };
  const Case undone[] = {
      // The firmware takes the table and then answers wrongly.
      {"wrong echo on the first table",
       [this] { firmware->InjectReplyFault({camfw::ReplyFault::kWrongEcho, 0, kOpWriteTable}); }},
      {"SDK error on the depth table", [&] { failSends(4, 1); }},
      {"SDK error on the colour table", [&] { failSends(5, 1); }},
      {"SDK error on a first read", [&] { failSends(0, 1); }},
  };
  // All cases run on the same object and the same pairs, so a failed update must keep what was
  // collected for the next attempt.
  for (const Case& c : undone) {
    const auto before = tables();
    c.inject();
    int status = 0;
    // An SDK error has to arrive as a status, since an exception leaving the update would end the
    // test here.
    ASSERT_NO_THROW(status = z.UpdateCalibrationTables()) << c.name;
    EXPECT_EQ(status, kStatusFailed) << c.name;
    EXPECT_EQ(z.GetChangedTables(), 0u) << c.name;
    EXPECT_EQ(tables(), before) << c.name;
    // Faults can be pending in the SDK and in the firmware. Both are cleared, or a leftover would
    // strike the next case at the wrong request.
    kv2_test_clear_injected_errors();
    firmware->ClearFaults();
  }

  ASSERT_EQ(z.UpdateCalibrationTables(), 0);
  const auto updated = tables();
  // Rewritten from the same pairs, the tables differ in their random word.
  // When nothing can be put back, the result names what may have changed:
  // the coefficients table is new, the depth table's write failed unseen.
  failSends(4, -1);
  // With the fifth send and all later ones failing, the new coefficients are already in the camera
  // and the attempt to put the old ones back fails too.
  EXPECT_EQ(z.UpdateCalibrationTables(), kStatusTablesPartlyWritten);
  // The depth bit is set although its table turns out unchanged below: the result names what may
  // differ, and a failed send does not tell whether the camera took the data.
  EXPECT_EQ(z.GetChangedTables(), unsigned(Z::ChangedCoefficients | Z::ChangedDepth));
  kv2_test_clear_injected_errors();
  const auto after = tables();
  EXPECT_NE(after[0], updated[0]);
  EXPECT_EQ(after[1], updated[1]);
  EXPECT_EQ(after[2], updated[2]);
}

// The parameter and raw-table writers replace the camera's tables as one, as
// the table update does: a write that breaks puts back what was there, a
// restore that breaks too names what may have changed, and SDK errors of
// the writes never reach the caller.
TEST_F(ZQFieldtuneCameraTest, EveryWriterPutsTheCamerasTablesBackOrNamesWhatChanged) {
  Reset(nullptr);
  Z z;
  ASSERT_EQ(z.Initialize(&device, Z::CalibrationModeTablesOnly, 1280, 720, false), 0);
  // Holds one full set of calibration parameters, so the values read from the camera can be
  // changed slightly and passed back to the writer in the same shape.
  struct Params {
    int resolution[2], resolutionRgb[2];
    double fl[2], pl[2], dl[5], fr[2], pr[2], dr[5], r[9], t[3], fc[2], pc[2], dc[5], rc[9], tc[3];
    bool hasRgb;
  } p{};
  ASSERT_EQ(z.ReadCalibrationParameters(p.resolution, p.fl, p.pl, p.dl, p.fr, p.pr, p.dr, p.r, p.t, p.hasRgb,
                                        p.resolutionRgb, p.fc, p.pc, p.dc, p.rc, p.tc),
            0);
  // One percent on both focal lengths, for example 1000 to 1010, keeps the set plausible while
  // making the resulting tables differ from the factory ones. Without a difference, the
  // comparisons could not tell a write from a restore.
  p.fl[0] *= 1.01;
  p.fr[0] *= 1.01;
  // New, valid tables for the raw writers, made by a converter.
  unsigned char fresh[1024];
  {
    // This object has no camera, so writing parameters only changes the tables it holds. Reading
    // them back gives finished tables, and the raw depth writer below finds its own at offset 512.
    Z converter;
    ASSERT_EQ(converter.Initialize(nullptr, Z::CalibrationModeTablesOnly, 1280, 720, false), 0);
    ASSERT_EQ(converter.WriteCustomCalibrationParameters(p.resolution, p.fl, p.pl, p.dl, p.fr, p.pr, p.dr, p.r, p.t,
                                                         p.hasRgb, p.resolutionRgb, p.fc, p.pc, p.dc, p.rc, p.tc),
              0);
    ASSERT_EQ(converter.ReadCalibrationRawData(fresh, Z::CalibrationTableAll), 0);
  }
  const auto tables = [this] {
    return std::vector<std::vector<uint8_t>>{firmware->Table(kCoefficientsTableType),
                                             firmware->Table(kDepthTableType), firmware->Table(kRgbTableType)};
  };
  struct Writer {
    const char* name;
    // Runs the write and returns its status, so the same faults can be applied to each of the
    // writers.
    std::function<int()> write;
    int tables;  // written, in the order coefficients, depth, colour
  };
  const Writer writers[] = {
      {"parameters",
       [&] {
         return z.WriteCustomCalibrationParameters(p.resolution, p.fl, p.pl, p.dl, p.fr, p.pr, p.dr, p.r, p.t,
                                                   p.hasRgb, p.resolutionRgb, p.fc, p.pc, p.dc, p.rc, p.tc);
       },
       3},
      {"raw coefficients table", [&] { return z.WriteCalibrationRawData(fresh, Z::CalibrationTableCoefficients); }, 1},
      {"raw depth table", [&] { return z.WriteCalibrationRawData(fresh + 512, Z::CalibrationTableDepth); }, 1},
      {"all raw tables", [&] { return z.WriteCalibrationRawData(fresh, Z::CalibrationTableAll); }, 3},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    // The sends before the first table write, from a clean run.
    ASSERT_EQ(z.ResetDeviceCalibration(Z::CalibrationSettingsFactory), 0);
    // The factory reset sends requests of its own. Clearing the log after it leaves just those of
    // the writer, whose positions are counted next.
    firmware->ClearRequestLog();
    ASSERT_EQ(w.write(), 0);
    const auto log = firmware->RequestLog();
    // Ends up as the number of requests ahead of the first table write, which is also the number
    // of sends to let through before failing one. If three reads come first, it is 3 and the
    // fourth send is hit.
    int firstWrite = 0;
    while (firstWrite < int(log.size()) && log[firstWrite].opcode != kOpWriteTable) ++firstWrite;
    // Without a write in the log the count would point past the end and the fault below would hit
    // nothing, so the test stops here.
    ASSERT_LT(firstWrite, int(log.size()));

    struct Fault {
      const char* name;
      std::function<void()> inject;
      int status;
      unsigned changed;
    };
    // The first two faults strike once and leave the restore working, so nothing may have changed.
    // The second skips w.tables - 1 writes to reach the last table: two for a three-table writer,
    // none for a single one. The third also blocks the restore.
    const Fault faults[] = {
        {"SDK error on the first table write",
         [&] {
           kv2_test_error_injection injection{};
           injection.function = "kv2_send_and_receive_raw_data";
           injection.type = KV2_EXCEPTION_TYPE_BACKEND;
           injection.message = "injected";
           // Skips exactly the requests that precede the first table write. With a count of 1, the
           // sends that follow go through, including those that put tables back.
           injection.skip = firstWrite;
           injection.count = 1;
           kv2_test_inject_error(&injection);
         },
         kStatusFailed, 0},
        {"the last table taken, then answered wrongly",
         [&] { firmware->InjectReplyFault({camfw::ReplyFault::kWrongEcho, 0, kOpWriteTable, 1, w.tables - 1}); },
         kStatusFailed, 0},
        {"the first table taken and answered wrongly, every restore refused",
         [&] {
           // The order of the two faults matters: the first write uses up the wrong echo after the
           // camera has stored the table, and the refusal then meets every later write until the
           // faults are cleared.
           firmware->InjectReplyFault({camfw::ReplyFault::kWrongEcho, 0, kOpWriteTable, 1});
           firmware->InjectReplyFault({camfw::ReplyFault::kRefused, 0, kOpWriteTable, -1});
         },
         kStatusTablesPartlyWritten, 0},
    };
    for (const Fault& f : faults) {
      SCOPED_TRACE(f.name);
      // Returns the camera to factory tables before each fault, so that earlier writes cannot make
      // the new data equal to what is already there.
      ASSERT_EQ(z.ResetDeviceCalibration(Z::CalibrationSettingsFactory), 0);
      const auto before = tables();
      f.inject();
      int status = 0;
      ASSERT_NO_THROW(status = w.write());
      kv2_test_clear_injected_errors();
      firmware->ClearFaults();
      EXPECT_EQ(status, f.status);
      const auto after = tables();
      if (f.status == kStatusTablesPartlyWritten) {
        // Only the first table of the sequence reached the camera.
        const int first = (w.name == std::string("raw depth table")) ? 1 : 0;
        EXPECT_EQ(z.GetChangedTables(), first ? unsigned(Z::ChangedDepth) : unsigned(Z::ChangedCoefficients));
        for (int t = 0; t < 3; ++t) {
          // The first table was stored despite the bad answer and could not be put back, so it
          // must differ. The others must match their old contents byte for byte.
          if (t == first) EXPECT_NE(after[t], before[t]);
          else EXPECT_EQ(after[t], before[t]) << "table " << t;
        }
      } else {
        EXPECT_EQ(z.GetChangedTables(), 0u);
        EXPECT_EQ(after, before);
      }
    }
  }
}

// The camera streams its rectified images with the intrinsics its tables
// give each size: the calibration-size rectification scaled to cover the
// stream and cropped, as the library computes them from the tables.
TEST_F(ZQFieldtuneCameraTest, StereoStreamsFollowTheCamerasTables) {
  Reset(nullptr);
  Z z;
  ASSERT_EQ(z.Initialize(&device, Z::CalibrationModeTablesOnly, 1280, 720, false), 0);
  // The raw bytes are read directly into the table structure, so its fields can be used without a
  // separate parser.
  ZelqCoefficientsParamsTable c;
  ASSERT_EQ(z.ReadCalibrationRawData(reinterpret_cast<unsigned char*>(&c), Z::CalibrationTableCoefficients), 0);
  RectifiedIntrinsics scaled[kResolutionCount];
  const RectifiedIntrinsics& q = c.rectifiedCalibration;
  ComputeRectifiedIntrinsicsPerResolution(q.fx, q.fy, q.ppx, q.ppy, c.calibrationWidth, c.calibrationHeight, scaled);
  // Counts the profiles that were really compared. Sizes missing from SupportedResolutions are
  // passed over, so without the final check the test could succeed having compared nothing.
  int compared = 0;
  for (const kv2::sensor& sensor : device.query_sensors())
    for (const kv2::stream_profile& p : sensor.get_stream_profiles()) {
      if (p.stream_type() != KV2_STREAM_INFRARED && p.stream_type() != KV2_STREAM_DEPTH) continue;
      const kv2_intrinsics in = kv2::video_stream_profile(p).get_intrinsics();
      for (int i = 0; i < kResolutionCount; ++i) {
        if (SupportedResolutions[i].width != in.width || SupportedResolutions[i].height != in.height) continue;
        const std::string size = std::to_string(in.width) + " x " + std::to_string(in.height);
        // Each stream is held against two sources: the values stored in the table for its size,
        // and those computed from the calibration-size rectification. Agreement with both also
        // shows that the two agree with each other.
        for (const RectifiedIntrinsics& t : {c.rectified[i], scaled[i]}) {
          EXPECT_NEAR(in.fx, t.fx, 0.01) << size;
          EXPECT_NEAR(in.fy, t.fy, 0.01) << size;
          EXPECT_NEAR(in.ppx, t.ppx, 0.01) << size;
          EXPECT_NEAR(in.ppy, t.ppy, 0.01) << size;
        }
        ++compared;
      }
    }
  EXPECT_GE(compared, 6 * 2);  // six sizes, infrared and depth
}

TEST_F(ZQFieldtuneCameraTest, CommandsWithoutReplyData) {
  Reset(nullptr);
  Z z;
  ASSERT_EQ(z.Initialize(&device, Z::CalibrationModeTablesOnly, 1280, 720, false), 0);
  unsigned char custom[136];
  // The product wraps at 256, so index 86 gives 258 - 256 = 2. As 3 and 256 share no factor, all
  // 136 bytes are different, and a shifted or swapped byte would show in the comparison.
  for (int i = 0; i < 136; ++i) custom[i] = static_cast<unsigned char>(i * 3);
  ASSERT_EQ(z.WriteFECustomData(custom), 0);
  unsigned char back[136] = {};
  ASSERT_EQ(z.ReadFECustomData(back), 0);
  EXPECT_EQ(std::memcmp(back, custom, 136), 0);
  EXPECT_EQ(z.ReadFECustomData(nullptr), kStatusNullTable);
  EXPECT_EQ(z.ResetDeviceCalibration(static_cast<Z::CalibrationSettings>(1)), kStatusUnsupportedSetting);
  EXPECT_EQ(z.ResetDeviceCalibration(Z::CalibrationSettingsFactory), 0);
  EXPECT_EQ(z.PowerCycleDevice(), 0);
  EXPECT_EQ(firmware->PowerCycles(), 1);
  // No opcode is given here, unlike in the other tests, so the fault applies to the power cycle
  // request that follows.
  firmware->InjectReplyFault({camfw::ReplyFault::kWrongEcho});
  EXPECT_EQ(z.PowerCycleDevice(), kStatusFailed);

  // This object holds valid tables and the buffers passed are valid too, so the missing camera is
  // the only reason left for the refusals below.
  Z noCamera;
  ASSERT_EQ(noCamera.Initialize(nullptr, Z::CalibrationModeTablesOnly, 1280, 720, false), 0);
  EXPECT_EQ(noCamera.ReadFECustomData(back), kStatusNoCamera);
  EXPECT_EQ(noCamera.WriteFECustomData(custom), kStatusNoCamera);
  EXPECT_EQ(noCamera.PowerCycleDevice(), kStatusNoCamera);
  EXPECT_EQ(noCamera.ResetDeviceCalibration(Z::CalibrationSettingsFactory), kStatusNoCamera);
}

}  // namespace
}  // namespace FieldtuneAPI
