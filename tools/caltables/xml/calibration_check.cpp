/*
 * Judges whether a set of calibration numbers could belong to a real camera. Small checks, one per
 * kind of quantity, return an empty optional on a pass or a text of the form "field: reason".
 * FindImplausibleField runs them over the left and right cameras and, when hasRgb is set, over the
 * colour camera, then returns the earliest complaint in list order. Checks on doubles test for
 * finite values first, so their range messages print ordinary numbers.
 */
#include "caltables/calibration_check.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

namespace {

constexpr int kMinPixels = 16, kMaxPixels = 4096;
// The messages for focal length, ratio, distortion and baseline share spell their limits out as
// text, so a changed constant needs its message changed too.
constexpr double kMinFocalPerWidth = 0.2, kMaxFocalPerWidth = 5.0;
constexpr double kMaxFocalRatio = 2.0;
constexpr double kMaxDistortion = 2.0;
constexpr double kRotationTolerance = 1e-3;
constexpr double kMinBaselineMm = 10.0, kMaxBaselineMm = 300.0;
constexpr double kMinBaselineShareOfX = 0.9;
constexpr double kMaxColourOffsetMm = 300.0;

// Prints six significant digits at most, so a value just past a limit can look like the limit
// itself: 3200.0001 shows as 3200.
std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

using Finding = std::optional<std::string>;

Finding Fail(const char* field, const std::string& why) { return std::string(field) + ": " + why; }

Finding Finite(const char* field, const double* values, int count) {
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return Fail(field, "value " + std::to_string(i + 1) + " is not a finite number");
  return std::nullopt;
}

Finding Resolution(const char* field, const int size[2]) {
  for (int i = 0; i < 2; ++i)
    if (size[i] < kMinPixels || size[i] > kMaxPixels)
      return Fail(field, std::string(i == 0 ? "width " : "height ") + std::to_string(size[i]) + " is not within " +
                             std::to_string(kMinPixels) + " to " + std::to_string(kMaxPixels) + " pixels");
  return std::nullopt;
}

// Both focal lengths are measured against the width, fy too: a 640 pixel wide image allows 128 to
// 3200.
Finding Focal(const char* field, const double f[2], const int size[2]) {
  if (Finding bad = Finite(field, f, 2)) return bad;
  const double low = kMinFocalPerWidth * size[0], high = kMaxFocalPerWidth * size[0];
  for (int i = 0; i < 2; ++i)
    if (!(f[i] >= low && f[i] <= high))
      return Fail(field, Number(f[i]) + " pixels is not within " + Number(low) + " to " + Number(high) +
                             " (0.2 to 5 times the image width)");
  // Multiplying tests the ratio both ways without a division: fx 1000 passes with fy 500 but fails
  // with fy 499, since 1000 exceeds 998.
  if (f[0] > kMaxFocalRatio * f[1] || f[1] > kMaxFocalRatio * f[0])
    return Fail(field, "fx " + Number(f[0]) + " and fy " + Number(f[1]) + " differ by more than a factor 2");
  return std::nullopt;
}

Finding PrincipalPoint(const char* field, const double p[2], const int size[2]) {
  if (Finding bad = Finite(field, p, 2)) return bad;
  // Both edges are excluded: in a 640 x 480 image y 479.5 passes, while 0 and 480 fail.
  for (int i = 0; i < 2; ++i)
    if (!(p[i] > 0.0 && p[i] < size[i]))
      return Fail(field, std::string(i == 0 ? "x " : "y ") + Number(p[i]) + " lies outside the " +
                             std::to_string(size[0]) + " x " + std::to_string(size[1]) + " image");
  return std::nullopt;
}

Finding Distortion(const char* field, const double k[5]) {
  if (Finding bad = Finite(field, k, 5)) return bad;
  for (int i = 0; i < 5; ++i)
    if (!(std::fabs(k[i]) < kMaxDistortion))
      return Fail(field, "coefficient " + std::to_string(i + 1) + " (" + Number(k[i]) + ") is not below 2 in magnitude");
  return std::nullopt;
}

// Row-major 3 x 3.
Finding Rotation(const char* field, const double r[9]) {
  if (Finding bad = Finite(field, r, 9)) return bad;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Compares the matrix times its transpose with the identity: a row with itself must give 1,
      // two different rows 0. The test is negated so that a NaN, which huge finite values can
      // produce as infinity minus infinity, fails too.
      double dot = 0.0;
      for (int k = 0; k < 3; ++k) dot += r[3 * i + k] * r[3 * j + k];
      if (!(std::fabs(dot - (i == j ? 1.0 : 0.0)) <= kRotationTolerance))
        return Fail(field, "the nine values are no rotation (its rows are not orthonormal)");
    }
  // Orthonormal rows alone also admit a mirror image: diag(1, 1, -1) passes the loop above but has
  // determinant -1.
  const double det = r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
                     r[2] * (r[3] * r[7] - r[4] * r[6]);
  if (!(std::fabs(det - 1.0) <= kRotationTolerance))
    return Fail(field, "the nine values are no rotation (determinant " + Number(det) + ")");
  return std::nullopt;
}

double Length(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

Finding Baseline(const char* field, const double t[3]) {
  if (Finding bad = Finite(field, t, 3)) return bad;
  const double b = Length(t);
  if (!(b >= kMinBaselineMm && b <= kMaxBaselineMm))
    return Fail(field, "baseline " + Number(b) + " mm is not within " + Number(kMinBaselineMm) + " to " +
                           Number(kMaxBaselineMm) + " mm");
  // The offset must lie mainly along x, in either direction. For (40, 30, 0) the baseline is 50 mm
  // and x would need 45, so it fails; (-50, 2, 1) passes.
  if (!(std::fabs(t[0]) >= kMinBaselineShareOfX * b))
    return Fail(field, "x " + Number(t[0]) + " mm is less than 0.9 of the baseline " + Number(b) + " mm");
  return std::nullopt;
}

// Unlike Baseline this has no lower limit and no preferred axis, so a zero offset passes.
Finding ColourOffset(const char* field, const double t[3]) {
  if (Finding bad = Finite(field, t, 3)) return bad;
  if (!(Length(t) <= kMaxColourOffsetMm))
    return Fail(field, "offset " + Number(Length(t)) + " mm is more than " + Number(kMaxColourOffsetMm) + " mm");
  return std::nullopt;
}

}  // namespace

std::optional<std::string> FindImplausibleField(const CalibrationParameters& p) {
  // The braces run all nine checks before the loop looks at the first result. Resolution stands
  // first so that a bad width is reported itself, not through the limits derived from it.
  for (const Finding& f : std::initializer_list<Finding>{
           Resolution("ResolutionLeftRight", p.resolutionLeftRight),
           Focal("FocalLengthLeft", p.focalLengthLeft, p.resolutionLeftRight),
           PrincipalPoint("PrincipalPointLeft", p.principalPointLeft, p.resolutionLeftRight),
           Distortion("DistortionLeft", p.distortionLeft),
           Focal("FocalLengthRight", p.focalLengthRight, p.resolutionLeftRight),
           PrincipalPoint("PrincipalPointRight", p.principalPointRight, p.resolutionLeftRight),
           Distortion("DistortionRight", p.distortionRight),
           Rotation("RotationLeftRight", p.rotationLeftRight),
           Baseline("TranslationLeftRight", p.translationLeftRight),
       })
    if (f) return f;
  // All-zero colour fields pass this branch, though Focal and Rotation would refuse them.
  if (!p.hasRgb) {
    // Not written then, yet no number in the file may be other than finite.
    for (const Finding& f : std::initializer_list<Finding>{
             Finite("FocalLengthRGB", p.focalLengthRgb, 2),
             Finite("PrincipalPointRGB", p.principalPointRgb, 2),
             Finite("DistortionRGB", p.distortionRgb, 5),
             Finite("RotationLeftRGB", p.rotationLeftRgb, 9),
             Finite("TranslationLeftRGB", p.translationLeftRgb, 3),
         })
      if (f) return f;
    return std::nullopt;
  }
  for (const Finding& f : std::initializer_list<Finding>{
           Resolution("ResolutionRGB", p.resolutionRgb),
           Focal("FocalLengthRGB", p.focalLengthRgb, p.resolutionRgb),
           PrincipalPoint("PrincipalPointRGB", p.principalPointRgb, p.resolutionRgb),
           Distortion("DistortionRGB", p.distortionRgb),
           Rotation("RotationLeftRGB", p.rotationLeftRgb),
           ColourOffset("TranslationLeftRGB", p.translationLeftRgb),
       })
    if (f) return f;
  return std::nullopt;
}
