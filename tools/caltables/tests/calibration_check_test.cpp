// The plausibility check of a calibration before it goes to a camera: each
// limit on both sides, and the field each refusal names.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "caltables/calibration_check.h"

namespace {

// A stereo pair 50 mm apart at 1280 x 800 and a colour camera at 1920 x
// 1080, as a camera of the series holds them.
CalibrationParameters Plausible() {
  // The braces set every field to zero first, so what is not filled in below, such as the
  // distortion and the remaining translation components, stays 0 and has to pass the check as
  // well.
  CalibrationParameters p{};
  p.resolutionLeftRight[0] = 1280;
  p.resolutionLeftRight[1] = 800;
  // Sets fx and fy alike. 640 is half the image width of 1280, well within the 0.2 to 5 widths
  // (256 to 6400) that the focal cases probe.
  for (double* f : {p.focalLengthLeft, p.focalLengthRight}) f[0] = f[1] = 640.0;
  for (double* c : {p.principalPointLeft, p.principalPointRight}) c[0] = 640.0, c[1] = 400.0;
  // Elements 0, 4 and 8 are the diagonal of a row-major 3 x 3 matrix, so both rotations are the
  // identity.
  for (double* r : {p.rotationLeftRight, p.rotationLeftRgb}) r[0] = r[4] = r[8] = 1.0;
  p.translationLeftRight[0] = -50.0;
  p.hasRgb = true;
  p.resolutionRgb[0] = 1920;
  p.resolutionRgb[1] = 1080;
  p.focalLengthRgb[0] = p.focalLengthRgb[1] = 1380.0;
  p.principalPointRgb[0] = 960.0;
  p.principalPointRgb[1] = 540.0;
  p.translationLeftRgb[0] = -15.0;
  return p;
}

// A turn of `degrees` about the y axis, row-major.
void TurnAboutY(double r[9], double degrees) {
  // acos(-1) is pi, so 5 degrees become about 0.0873 radians.
  const double a = degrees * std::acos(-1.0) / 180.0;
  // Rows of unit length at right angles and a determinant of cos² + sin² = 1: a proper rotation up
  // to rounding. For 5 degrees the corners are 0.9962 and ±0.0872.
  const double m[9] = {std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)};
  for (int i = 0; i < 9; ++i) r[i] = m[i];
}

// Comparisons such as `<` and `>` with a NaN are false, so a limit that only asks "too small or
// too large?" would let it through. The NaN rows demand a refusal.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(CalibrationCheck, LimitsAndTheFieldsTheyName) {
  struct Case {
    const char* what;
    std::function<void(CalibrationParameters&)> change;
    // A row with std::nullopt expects acceptance; a string literal converts to the name that the
    // refusal has to begin with.
    std::optional<std::string> field;  // the start of the message; none: plausible
  };
  // Some rows isolate one rule by keeping the others satisfied. The imagers one above the other
  // are sqrt(20² + 46²) = 50.2 mm apart, a good length, so only the direction can refuse them. The
  // mirror has perpendicular unit rows but determinant -1. With fy 1600 and fx 640 both lie within
  // 256 to 6400, and only the ratio of 2.5 is too large.
  const Case cases[] = {
      {"the series' calibration", [](CalibrationParameters&) {}, std::nullopt},
      // Baseline: 10 to 300 mm, mostly along x.
      {"baseline 5000 m", [](CalibrationParameters& p) { p.translationLeftRight[0] = -5e6; }, "TranslationLeftRight"},
      {"baseline 300 mm", [](CalibrationParameters& p) { p.translationLeftRight[0] = 300.0; }, std::nullopt},
      {"baseline 301 mm", [](CalibrationParameters& p) { p.translationLeftRight[0] = -301.0; }, "TranslationLeftRight"},
      {"baseline 10 mm", [](CalibrationParameters& p) { p.translationLeftRight[0] = -10.0; }, std::nullopt},
      {"baseline 9.9 mm", [](CalibrationParameters& p) { p.translationLeftRight[0] = -9.9; }, "TranslationLeftRight"},
      {"baseline x 0", [](CalibrationParameters& p) { p.translationLeftRight[0] = 0.0; }, "TranslationLeftRight"},
      {"baseline x nan", [](CalibrationParameters& p) { p.translationLeftRight[0] = kNan; }, "TranslationLeftRight"},
      {"imagers one above the other",
       [](CalibrationParameters& p) { p.translationLeftRight[0] = -20.0, p.translationLeftRight[1] = 46.0; },
       "TranslationLeftRight"},
      {"a few mm off the x axis",
       [](CalibrationParameters& p) { p.translationLeftRight[1] = 5.0, p.translationLeftRight[2] = -5.0; },
       std::nullopt},
      // Rotations: proper rotations only.
      {"rotation all zeros", [](CalibrationParameters& p) { std::fill_n(p.rotationLeftRight, 9, 0.0); },
       "RotationLeftRight"},
      {"a 5 degree turn", [](CalibrationParameters& p) { TurnAboutY(p.rotationLeftRight, 5.0); }, std::nullopt},
      {"a mirror", [](CalibrationParameters& p) { p.rotationLeftRight[0] = -1.0; }, "RotationLeftRight"},
      {"a scaled rotation", [](CalibrationParameters& p) { p.rotationLeftRgb[0] = p.rotationLeftRgb[4] = 1.01; },
       "RotationLeftRGB"},
      // Focal lengths: 0.2 to 5 image widths, fx and fy within a factor 2.
      {"RGB focal nan", [](CalibrationParameters& p) { p.focalLengthRgb[0] = kNan; }, "FocalLengthRGB"},
      {"left focal 256", [](CalibrationParameters& p) { p.focalLengthLeft[0] = p.focalLengthLeft[1] = 256.0; },
       std::nullopt},
      {"left focal 255", [](CalibrationParameters& p) { p.focalLengthLeft[0] = p.focalLengthLeft[1] = 255.0; },
       "FocalLengthLeft"},
      {"right focal 6401", [](CalibrationParameters& p) { p.focalLengthRight[1] = 6401.0; }, "FocalLengthRight"},
      {"negative focal", [](CalibrationParameters& p) { p.focalLengthLeft[0] = -640.0; }, "FocalLengthLeft"},
      {"fy 2.5 fx", [](CalibrationParameters& p) { p.focalLengthRight[1] = 1600.0; }, "FocalLengthRight"},
      // Principal points: inside the image.
      {"left x at the edge", [](CalibrationParameters& p) { p.principalPointLeft[0] = 1280.0; }, "PrincipalPointLeft"},
      {"left x just inside", [](CalibrationParameters& p) { p.principalPointLeft[0] = 1279.5; }, std::nullopt},
      {"right y above", [](CalibrationParameters& p) { p.principalPointRight[1] = -1.0; }, "PrincipalPointRight"},
      {"RGB y below", [](CalibrationParameters& p) { p.principalPointRgb[1] = 1080.5; }, "PrincipalPointRGB"},
      // Distortion: finite, below 2 in magnitude.
      {"k1 -1.999", [](CalibrationParameters& p) { p.distortionLeft[0] = -1.999; }, std::nullopt},
      {"k1 -2", [](CalibrationParameters& p) { p.distortionLeft[0] = -2.0; }, "DistortionLeft"},
      {"k3 infinite", [](CalibrationParameters& p) { p.distortionRgb[4] = kInf; }, "DistortionRGB"},
      // Resolutions.
      {"width 15", [](CalibrationParameters& p) { p.resolutionLeftRight[0] = 15; }, "ResolutionLeftRight"},
      {"RGB height 0", [](CalibrationParameters& p) { p.resolutionRgb[1] = 0; }, "ResolutionRGB"},
      // The colour camera.
      {"RGB 301 mm away", [](CalibrationParameters& p) { p.translationLeftRgb[0] = 301.0; }, "TranslationLeftRGB"},
      {"no RGB: its limits do not count",
       [](CalibrationParameters& p) {
         // With the flag off, a zero size, a zero focal length and a zero rotation are all
         // accepted. The row after this one shows the exception: a NaN among the colour values is
         // refused even then.
         p.hasRgb = false;
         p.resolutionRgb[0] = 0;
         p.focalLengthRgb[0] = 0.0;
         std::fill_n(p.rotationLeftRgb, 9, 0.0);
       },
       std::nullopt},
      {"no RGB, a nan in it", [](CalibrationParameters& p) { p.hasRgb = false, p.translationLeftRgb[1] = kNan; },
       "TranslationLeftRGB"},
  };
  // Each row changes its own copy of the plausible set, so no change carries over into the next
  // row and a refusal comes from that row alone.
  for (const Case& c : cases) {
    CalibrationParameters p = Plausible();
    c.change(p);
    const std::optional<std::string> found = FindImplausibleField(p);
    if (!c.field) {
      EXPECT_EQ(found, std::nullopt) << c.what;
    } else {
      // ASSERT rather than EXPECT, since the next line dereferences the result. A failure here
      // ends the whole test, and the later rows do not run.
      ASSERT_TRUE(found.has_value()) << c.what;
      // rfind from position 0 can match only at the very start, so it returns 0 or npos. The added
      // ": " makes the whole field name count, not just the beginning of a longer one.
      EXPECT_EQ(found->rfind(*c.field + ": ", 0), 0u) << c.what << ": " << *found;
    }
  }
}

}  // namespace
