// New tables from a calibration result, fed with tables that pass every
// check on reading but carry values the rectification cannot work with.
#include "table_update.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "fieldtune/calibration_tables.h"
#include "fieldtune/default_tables.h"
#include "table_math.h"

namespace FieldtuneAPI {
namespace {

struct Tables {
  ZelqCoefficientsParamsTable c = DefaultCoefficientsTable();
  ZelqDepthCalibrationParamsTable d = DefaultDepthTable();
  ZelqRgbCalibrationParamsTable g = DefaultRgbTable();
  Tables() { UpgradeCalibrationTables(&c, &d, &g); }
  cv::Mat R() const { return RotationFromVector(d.rotation); }
  cv::Mat T() const { return (cv::Mat_<double>(3, 1) << d.translation[0], d.translation[1], d.translation[2]); }
  bool Same(const Tables& o) const {
    return std::memcmp(&c, &o.c, sizeof c) == 0 && std::memcmp(&d, &o.d, sizeof d) == 0 &&
           std::memcmp(&g, &o.g, sizeof g) == 0;
  }
};

TEST(TableUpdateTest, RefusesTablesTheRectificationCannotUse) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::function<void(Tables&)> spoil;
    // Expected results of the stereo, colour and intermediate computations.
    bool stereo, colour, intermediate;
  };
  const Case cases[] = {
      {"ordinary tables", [](Tables&) {}, true, true, true},
      // Both pass the intrinsics sanity check: the ratio of the focal
      // lengths is fine, and a NaN is never the largest coefficient.
      {"focal length near 1e-30",
       [](Tables& t) {
         for (float* k : {t.c.intrinsicsLeft, t.c.intrinsicsRight}) k[0] = k[1] = 1e-30f;
       },
       false, true, false},
      {"distortion NaN", [nan](Tables& t) { t.c.distortionRight[0] = nan; }, false, true, false},
      // The stereo update rewrites the colour table's rectification too.
      {"colour distortion NaN", [nan](Tables& t) { t.g.distortion[1] = nan; }, false, false, true},
      {"colour focal length near 1e-30", [](Tables& t) { t.g.cameraMatrix[0] = t.g.cameraMatrix[4] = 1e-30f; },
       false, false, true},
  };
  for (const Case& k : cases) {
    Tables t;
    k.spoil(t);
    const Tables before = t;
    const cv::Mat R = t.R(), T = t.T();
    bool stereo = false;
    ASSERT_NO_THROW(stereo = UpdateStereoTables(&t.c, &t.d, &t.g, kSourceTargetless, R, T)) << k.name;
    EXPECT_EQ(stereo, k.stereo) << k.name;
    if (!stereo) { EXPECT_TRUE(t.Same(before)) << k.name; }

    Tables u;
    k.spoil(u);
    const Tables unchanged = u;
    const cv::Mat Rc = RotationFromVector(u.g.rotation);
    const cv::Mat tc = (cv::Mat_<double>(3, 1) << u.g.translation[0], u.g.translation[1], u.g.translation[2]);
    bool colour = false;
    ASSERT_NO_THROW(colour = UpdateRgbTable(&u.c, &u.d, &u.g, kSourceTargeted, Rc, tc)) << k.name;
    EXPECT_EQ(colour, k.colour) << k.name;
    if (!colour) { EXPECT_TRUE(u.Same(unchanged)) << k.name; }

    float rectified[4], left[9], right[9];
    bool intermediate = false;
    ASSERT_NO_THROW(intermediate = ComputeIntermediateRectification(unchanged.c, unchanged.d, R, T, 640, 360,
                                                                    rectified, left, right))
        << k.name;
    EXPECT_EQ(intermediate, k.intermediate) << k.name;
  }

  // A stereo result that is not finite.
  Tables t;
  const Tables before = t;
  cv::Mat T = t.T();
  T.at<double>(1) = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(UpdateStereoTables(&t.c, &t.d, &t.g, kSourceTargetless, t.R(), T));
  EXPECT_TRUE(t.Same(before));
}

}  // namespace
}  // namespace FieldtuneAPI
