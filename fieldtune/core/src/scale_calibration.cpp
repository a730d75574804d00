/*
 * Measures how far stereo depth is off by viewing a target with two parallel rows of corners, then
 * solves for the yaw that explains the error. CornersD takes the target plane from a depth image
 * and CornersLR from corner disparities; both put the corners on that plane and let MeasureRows
 * compare distances with the known spacing. CalculateScaleCalibration combines the points and
 * error rates of several views into one angle. Results are status codes, while broken
 * preconditions raise OpenCV errors.
 */
#include "fieldtune/core/scale_calibration.h"

#include <cmath>

#include <opencv2/calib3d.hpp>

#include "fieldtune/core/depth_unprojection.h"
#include "fieldtune/core/levenberg_marquardt.h"
#include "fieldtune/core/line_plane.h"
#include "fieldtune/core/point_transforms.h"
#include "fieldtune/core/projection.h"
#include "fieldtune/core/robust_fit.h"

namespace zqcal {

namespace {

constexpr double kMaxYaw = 0.08727;  // 5 degrees

// Raises cv::Exception under the name of the public function passed in, though the file and line
// reported are those of this helper.
void Require(bool ok, const char* expression, const char* function) {
  if (!ok) cv::error(cv::Error::StsAssert, expression, function, __FILE__, __LINE__);
}

float Length(const cv::Point2f& v) { return std::sqrt(v.dot(v)); }
float Length(const cv::Point3f& v) { return std::sqrt(v.dot(v)); }
// A zero vector gives NaN components, which the box computation in CornersD has to tolerate.
cv::Point2f Unit(const cv::Point2f& v) { return v / Length(v); }

void CheckCorners(const std::vector<cv::Point2f>& left, const std::vector<cv::Point2f>& right, const char* function) {
  Require(left.size() != 0, "leftPoints.size() != 0", function);
  Require(left.size() == right.size(), "leftPoints.size() == rightPoints.size()", function);
  // Both rows need two points for the spacing.
  Require(left.size() >= 4, "leftPoints.size() >= 4", function);
}

// Holds references to the caller's outputs, so Clear acts on them directly. The value -1 marks a
// distance or rate that was not measured.
struct Measurement {
  std::vector<cv::Point3f>& points3D;
  float &targetDistance, &correctedDistance, &errorRate;

  void Clear() {
    points3D.clear();
    targetDistance = correctedDistance = errorRate = -1.0f;
  }
};

// Start of both measurements: cleared outputs and the vertical check.
bool AlignedVertically(const std::vector<cv::Point2f>& left, const std::vector<cv::Point2f>& right,
                       Measurement& out) {
  out.Clear();
  float sum = 0;
  for (size_t i = 0; i < left.size(); ++i) sum += std::fabs(left[i].y - right[i].y);
  // The mean offset may be at most one pixel: offsets of 0.5 and 1.5 still pass. A single bad
  // corner can be hidden by many good ones.
  return sum / static_cast<float>(left.size()) <= 1.0f;
}

// Angle between the plane's normal and the camera's xz plane. A normal without a y part gives 0
// however far the target is turned sideways; (0, 0.1, 1) gives about 0.1 rad.
float Tilt(const Plane3D& plane) {
  return std::atan(std::fabs(plane.b) / std::sqrt(plane.a * plane.a + plane.c * plane.c));
}

float MeanZ(const std::vector<cv::Point3f>& points) {
  float sum = 0;
  for (const cv::Point3f& p : points) sum += p.z;
  return sum / static_cast<float>(points.size());
}

// Row distance against whole spacings, then the distance and disparity checks.
int MeasureRows(float spacing, float minDistance, float maxDistance, float maxDisparityStd, float fxInv, float b,
                float meanZ, Measurement& out) {
  const std::vector<cv::Point3f>& q = out.points3D;
  // The first half of the points is one row and the second half the other, with equal positions
  // facing each other.
  const size_t h = q.size() / 2;
  float rows = 0, steps = 0;
  for (size_t j = 0; j < h; ++j) rows += Length(q[h + j] - q[j]);
  for (size_t j = 0; j + 1 < h; ++j) steps += Length(q[j + 1] - q[j]) + Length(q[h + j + 1] - q[h + j]);
  const float rowDistance = rows / static_cast<float>(h);
  // Each row has h - 1 steps. The divisor is not zero because CheckCorners demands four points, so
  // h is at least 2.
  const float measuredSpacing = steps / static_cast<float>(2 * h - 2);
  // A common scale error cancels in this ratio, so rounding recovers the true number of spacings.
  // With rows 0.32 apart, a measured spacing of 0.105 and a real one of 0.1, k is 3, the target
  // distance 0.3 and the error rate 1.067; a mean depth of 1.6 is corrected to 1.5.
  const float k = std::round(rowDistance / measuredSpacing);
  out.targetDistance = k * spacing;
  out.errorRate = rowDistance / out.targetDistance;
  out.correctedDistance = meanZ / out.errorRate;
  // Points and values are wiped when the distance is out of range, whereas a failed spread check
  // below leaves them filled in for the caller.
  if (out.correctedDistance < minDistance) {
    out.Clear();
    return kScaleTooNear;
  }
  if (out.correctedDistance > maxDistance) {
    out.Clear();
    return kScaleTooFar;
  }
  std::vector<float> e;
  // Disparity at the corrected depth minus disparity at the measured depth. A constant shift
  // across the corners has no spread, so the deviation shows how unevenly the correction acts.
  for (const cv::Point3f& p : q) e.push_back(b / (fxInv * p.z / out.errorRate) - b / (fxInv * p.z));
  cv::Scalar mean, deviation;
  cv::meanStdDev(e, mean, deviation);
  return deviation[0] < maxDisparityStd ? kScaleMeasured : kScaleDisparitySpread;
}

}  // namespace

int CornersD(const std::vector<cv::Point2f>& leftPoints, const std::vector<cv::Point2f>& rightPoints,
             const cv::Mat& depthImage, const cv::Mat& Kinv, float b, const CornersDConfig& config,
             std::vector<cv::Point3f>& points3D, float& targetDistance, float& correctedDistance,
             float& errorRate) {
  const char* kFunction = "zqcal::CornersD";
  CheckCorners(leftPoints, rightPoints, kFunction);
  Require(depthImage.type() == CV_16U, "depthImage.type() == CV_16U", kFunction);
  Require(Kinv.rows == 3 && Kinv.cols == 3, "Kinv.rows == 3 && Kinv.cols == 3", kFunction);
  Measurement out{points3D, targetDistance, correctedDistance, errorRate};
  // The outputs are cleared here and filled only after the plane checks, so an early return leaves
  // them empty and at -1.
  if (!AlignedVertically(leftPoints, rightPoints, out)) return kScaleVerticalOffset;

  // The target's area: the rows pushed one spacing outwards along themselves,
  // then one spacing towards each other.
  const std::vector<cv::Point2f>& P = leftPoints;
  const size_t h = P.size() / 2;
  const cv::Point2f a = P[0] - P[1], c1 = P[h - 1] - P[h - 2], c2 = P[h] - P[h + 1], d = P[2 * h - 1] - P[2 * h - 2];
  const cv::Point2f E0 = P[0] + a, E1 = P[h - 1] + c1, E3 = P[h] + c2, E2 = P[2 * h - 1] + d;
  // The corners run round the outline, E3 belonging to P[h], so the quad does not cross itself.
  // For P[0] = (100, 50), P[1] = (110, 50), P[h] = (100, 90) and P[h + 1] = (110, 90), E0 is (90,
  // 50) and the first corner (90, 60).
  cv::Point2f quad[4] = {E0 - Length(a) * Unit(E0 - E3), E1 - Length(c1) * Unit(E1 - E2),
                         E2 - Length(d) * Unit(P[2 * h - 1] - P[h - 1]), E3 - Length(c2) * Unit(P[h] - P[0])};

  int xmin = depthImage.cols - 1, ymin = depthImage.rows - 1, xmax = 0, ymax = 0;
  // Compared before conversion: corners that coincide give NaN directions,
  // which must leave the box alone rather than become integers.
  const auto lower = [](float v, int& bound) {
    if (std::floor(v) < static_cast<float>(bound)) bound = static_cast<int>(std::floor(v));
  };
  const auto upper = [](float v, int& bound) {
    if (std::ceil(v) > static_cast<float>(bound)) bound = static_cast<int>(std::ceil(v));
  };
  for (const cv::Point2f& q : quad) {
    lower(q.x, xmin);
    upper(q.x, xmax);
    lower(q.y, ymin);
    upper(q.y, ymax);
  }
  // An untouched box still has its minimum at the far edge and its maximum at 0, so it is caught
  // here too.
  if (xmin >= xmax || ymin >= ymax) return kScaleEmptyRegion;
  const cv::Mat region = depthImage(cv::Range(ymin, ymax), cv::Range(xmin, xmax));
  // The quad moves into the region's own coordinates; the offset is passed separately so that rays
  // still use full image positions.
  for (cv::Point2f& q : quad) q -= cv::Point2f(static_cast<float>(xmin), static_cast<float>(ymin));

  std::vector<cv::Point3f> points;
  int zeros = 0;
  UnprojectImage(Kinv, xmin, ymin, region, quad, true, points, zeros);
  const float m = static_cast<float>(points.size());
  const float invalidShare = 1.0f - config.minValidFraction;
  if (points.empty() || static_cast<float>(zeros) / m > invalidShare) return kScaleNoDepth;

  Plane3D plane{};
  std::vector<float> residuals;
  std::vector<uint8_t> inliers;
  FitPlaneRansac(points, config.ransacIterations, config.planeThreshold, plane, residuals, inliers);
  const int outliers = static_cast<int>(points.size()) - cv::countNonZero(inliers);
  // Zeros and outliers share one allowance. With minValidFraction 0.9 and m = 1000, 60 zeros pass
  // the earlier check, but together with 50 outliers they exceed 0.1.
  if (static_cast<float>(outliers + zeros) / m > invalidShare) return kScaleOffPlane;
  if (Tilt(plane) > config.maxTilt) return kScaleTilted;

  std::vector<cv::Point3f> rays;
  // Depth 1 turns each corner into a viewing ray. Its real depth then comes from the fitted plane,
  // not from the single, possibly noisy, depth pixel beneath it.
  UnprojectPoints(Kinv, leftPoints, std::vector<float>(leftPoints.size(), 1.0f), rays);
  for (const cv::Point3f& r : rays) points3D.push_back(IntersectRayPlane(plane, cv::Point3f(0, 0, 0), r));
  const float fxInv = ConvertTo(Kinv, CV_32F).at<float>(0, 0);
  return MeasureRows(config.spacing, config.minDistance, config.maxDistance, config.maxDisparityStd, fxInv, b,
                     MeanZ(points3D), out);
}

int CornersLR(const std::vector<cv::Point2f>& leftPoints, const std::vector<cv::Point2f>& rightPoints,
              const cv::Mat& Kinv, float b, const CornersLRConfig& config, std::vector<cv::Point3f>& points3D,
              float& targetDistance, float& correctedDistance, float& errorRate) {
  const char* kFunction = "zqcal::CornersLR";
  CheckCorners(leftPoints, rightPoints, kFunction);
  Require(Kinv.rows == 3 && Kinv.cols == 3, "Kinv.rows == 3 && Kinv.cols == 3", kFunction);
  Measurement out{points3D, targetDistance, correctedDistance, errorRate};
  if (!AlignedVertically(leftPoints, rightPoints, out)) return kScaleVerticalOffset;

  const float fxInv = ConvertTo(Kinv, CV_32F).at<float>(0, 0);
  std::vector<float> depth;
  // Depth from disparity; b must have the same sign as right.x - left.x for the result to be
  // positive.
  for (size_t i = 0; i < leftPoints.size(); ++i) depth.push_back(b / (fxInv * (rightPoints[i].x - leftPoints[i].x)));
  std::vector<cv::Point3f> triangulated;
  UnprojectPoints(Kinv, leftPoints, depth, triangulated);

  Plane3D plane{};
  std::vector<float> residuals;
  FitPlane(triangulated, plane, residuals);
  float sum = 0;
  for (float r : residuals) sum += std::fabs(r);
  // This fit uses every corner without rejecting outliers, so the mean residual is the only guard
  // against a bad match.
  if (sum / static_cast<float>(residuals.size()) > config.maxMeanResidual) return kScaleOffPlane;
  if (Tilt(plane) > config.maxTilt) return kScaleTilted;

  // Each point slides along its own viewing ray onto the plane, which keeps its left image
  // position.
  for (const cv::Point3f& p : triangulated) points3D.push_back(IntersectRayPlane(plane, cv::Point3f(0, 0, 0), p));
  return MeasureRows(config.spacing, config.minDistance, config.maxDistance, config.maxDisparityStd, fxInv, b,
                     MeanZ(points3D), out);
}

int CalculateScaleCalibration(const cv::Mat& K, double b, const std::vector<std::vector<cv::Point3f>>& points,
                              const std::vector<float>& errorRate, double& angle, const std::vector<uint8_t>& mask) {
  const char* kFunction = "zqcal::CalculateScaleCalibration";
  Require(points.size() == errorRate.size(), "points.size() == errorRate.size()", kFunction);
  Require(mask.size() == 0 || points.size() == mask.size(), "mask.size() == 0 || points.size() == mask.size()",
          kFunction);
  // Stays 0 on every return except kScaleSolved.
  angle = 0;
  const cv::Mat k = ConvertTo(K, CV_64F);
  const cv::Mat t = (cv::Mat_<double>(3, 1) << b, 0, 0);
  // Projections stay in double precision: single-precision pixels would
  // quantise the residuals enough to keep a yaw near zero from converging.
  std::vector<cv::Point3d> corrected;
  std::vector<cv::Point2d> reference;
  for (size_t i = 0; i < points.size(); ++i) {
    // An empty mask uses all views; otherwise a zero entry skips that view.
    if (!mask.empty() && mask[i] == 0) continue;
    std::vector<cv::Point3d> view(points[i].begin(), points[i].end());
    std::vector<cv::Point2d> seen;
    cv::projectPoints(view, cv::Mat::zeros(3, 1, CV_64F), t, k, cv::noArray(), seen);
    reference.insert(reference.end(), seen.begin(), seen.end());
    // Dividing by the error rate moves a point along its ray from the left camera. Its projection
    // changes only in the view shifted by b, and the yaw has to make up for that change. The rate
    // must not be zero.
    for (const cv::Point3d& p : view) corrected.push_back(p / static_cast<double>(errorRate[i]));
  }
  if (corrected.empty()) return kScaleNoView;

  const int n = static_cast<int>(corrected.size());
  LevenbergMarquardt lm(1, 2 * n, 300, static_cast<double>(1e-5f));
  // The solver asks for values and the loop supplies them: residuals must be written on every pass
  // before Step is called again, the Jacobian only when requested.
  for (auto req = lm.Start(cv::Mat::zeros(1, 1, CV_64F)); req != LevenbergMarquardt::kDone; req = lm.Step()) {
    const double theta = lm.Parameters().at<double>(0);
    // A yaw outside the limit ends the solve at once, even if later steps might have come back.
    if (std::fabs(theta) > kMaxYaw) return kScaleNoSolution;
    const cv::Mat rvec = (cv::Mat_<double>(3, 1) << 0, theta, 0);
    std::vector<cv::Point2d> projected;
    cv::Mat jacobian;
    cv::projectPoints(corrected, rvec, t, k, cv::noArray(), projected, jacobian);
    cv::Mat& r = lm.Residuals();
    for (int i = 0; i < n; ++i) {
      r.at<double>(2 * i) = projected[i].x - reference[i].x;
      r.at<double>(2 * i + 1) = projected[i].y - reference[i].y;
    }
    // Column 1 is the derivative by the y component of the rotation vector, the only unknown here.
    if (req == LevenbergMarquardt::kResidualsAndJacobian) jacobian.col(1).copyTo(lm.Jacobian());
  }
  // Using up the iterations counts as failure, so the last estimate is not reported.
  if (lm.Iterations() >= lm.MaxIterations()) return kScaleNoSolution;
  angle = lm.Parameters().at<double>(0);
  return kScaleSolved;
}

}  // namespace zqcal
