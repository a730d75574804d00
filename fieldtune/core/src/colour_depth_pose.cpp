/*
 * Fits camera poses by minimising reprojection error with a Levenberg-Marquardt solver that the
 * calling loop drives. Start and Step hand back a request, and the loop body fills in the
 * residuals and, when asked, the Jacobian at the current parameters, until the solver reports
 * kDone. One fit adjusts a full pose to two views at once; the other adjusts a rotation alone and
 * derives the translation from it. Residuals are projected minus observed pixels, in double
 * precision.
 */
#include "fieldtune/core/colour_depth_pose.h"

#include <cmath>

#include <opencv2/calib3d.hpp>

#include "fieldtune/core/levenberg_marquardt.h"
#include "fieldtune/core/point_transforms.h"

namespace zqcal {

namespace {

constexpr int kPnPIterations = 30;
constexpr int kRotationIterations = 300;

// Projections and their derivatives, rotation vector then translation first;
// an empty D means no distortion.
void Project(const std::vector<cv::Point3d>& points, const cv::Mat& r, const cv::Mat& t, const cv::Mat& K,
             const cv::Mat& D, std::vector<cv::Point2d>& out, cv::Mat& jacobian) {
  cv::projectPoints(points, r, t, K, D, out, jacobian);
}

}  // namespace

void SolvePnPLR(const cv::Mat& K, double b, const std::vector<cv::Point3f>& target3D,
                const std::vector<cv::Point2f>& leftPoints, const std::vector<cv::Point2f>& rightPoints,
                cv::Mat& rvec, cv::Mat& tvec) {
  if (!(target3D.size() == leftPoints.size() && target3D.size() == rightPoints.size()))
    cv::error(cv::Error::StsAssert,
              "target3D.size() == leftPoints.size() && target3D.size() == rightPoints.size()", "zqcal::SolvePnPLR",
              __FILE__, __LINE__);
  const cv::Mat k = ConvertTo(K, CV_64F);
  cv::Mat r0, t0;
  // The left view alone gives the starting pose; the right view enters only in the joint
  // refinement below.
  cv::solvePnP(target3D, leftPoints, k, cv::noArray(), r0, t0, false, cv::SOLVEPNP_ITERATIVE);

  const int n = static_cast<int>(target3D.size());
  const std::vector<cv::Point3d> model(target3D.begin(), target3D.end());
  cv::Mat x0;
  cv::vconcat(r0, t0, x0);
  LevenbergMarquardt lm(6, 4 * n, kPnPIterations, static_cast<double>(1e-6f));
  for (auto req = lm.Start(x0); req != LevenbergMarquardt::kDone; req = lm.Step()) {
    const cv::Mat r = lm.Parameters().rowRange(0, 3).clone();
    cv::Mat t = lm.Parameters().rowRange(3, 6).clone();
    for (int side = 0; side < 2; ++side) {
      // The right view shares the rotation and differs only by b along x. t is a clone, so the
      // shift never reaches the solver's parameters.
      if (side == 1) t.at<double>(0) += b;
      std::vector<cv::Point2d> projected;
      cv::Mat jacobian;
      Project(model, r, t, k, cv::Mat(), projected, jacobian);
      const std::vector<cv::Point2f>& seen = side == 0 ? leftPoints : rightPoints;
      for (int i = 0; i < n; ++i) {
        // Left points fill the first 2n rows, right points the next 2n, x before y: with n = 10,
        // right point 3 lands in rows 26 and 27.
        lm.Residuals().at<double>(2 * (side * n + i)) = projected[i].x - seen[i].x;
        lm.Residuals().at<double>(2 * (side * n + i) + 1) = projected[i].y - seen[i].y;
      }
      if (req == LevenbergMarquardt::kResidualsAndJacobian)
        jacobian.colRange(0, 6).copyTo(lm.Jacobian().rowRange(2 * side * n, 2 * (side + 1) * n));
    }
  }
  lm.Parameters().rowRange(0, 3).convertTo(rvec, K.depth());
  lm.Parameters().rowRange(3, 6).convertTo(tvec, K.depth());
}

double RefineRGBRotation(const std::vector<cv::Point3f>& points3D, const std::vector<cv::Point2f>& imagePoints,
                         const cv::Mat& Kc, const cv::Mat& Dc, const cv::Mat& R0, const cv::Mat& T0, cv::Mat& R,
                         cv::Mat& T) {
  CV_Assert(points3D.size() == imagePoints.size());
  const cv::Mat k = ConvertTo(Kc, CV_64F), d = Dc.empty() ? cv::Mat() : ConvertTo(Dc, CV_64F);
  const cv::Mat r0Matrix = ConvertTo(R0, CV_64F);
  cv::Mat r0;
  cv::Rodrigues(r0Matrix, r0);
  // c stays fixed during the fit, so T = R * c starts at T0 and then follows the rotation.
  const cv::Mat c = r0Matrix.t() * ConvertTo(T0, CV_64F).reshape(1, 3);

  const int n = static_cast<int>(points3D.size());
  const std::vector<cv::Point3d> points(points3D.begin(), points3D.end());
  LevenbergMarquardt lm(3, 2 * n, kRotationIterations, static_cast<double>(1e-5f));
  cv::Mat rotation, translation;
  for (auto req = lm.Start(r0); req != LevenbergMarquardt::kDone; req = lm.Step()) {
    const cv::Mat r = lm.Parameters().clone();
    cv::Rodrigues(r, rotation);
    translation = rotation * c;
    std::vector<cv::Point2d> projected;
    cv::Mat jacobian;
    Project(points, r, translation, k, d, projected, jacobian);
    for (int i = 0; i < n; ++i) {
      lm.Residuals().at<double>(2 * i) = projected[i].x - imagePoints[i].x;
      lm.Residuals().at<double>(2 * i + 1) = projected[i].y - imagePoints[i].y;
    }
    if (req == LevenbergMarquardt::kResidualsAndJacobian) jacobian.colRange(0, 3).copyTo(lm.Jacobian());
  }
  // Reaching the iteration cap counts as failure: empty outputs and -1, which no norm can produce.
  if (lm.Iterations() >= kRotationIterations) {
    R.release();
    T.release();
    return -1;
  }
  R = rotation;
  T = translation;
  // Norm of all residuals over their number, not an RMS: 50 points with every residual 1 pixel
  // give 10 / 100 = 0.1.
  return cv::norm(lm.Residuals()) / (2 * n);
}

}  // namespace zqcal
