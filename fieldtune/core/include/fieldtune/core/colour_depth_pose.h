// Pose of the bar target from both rectified cameras, and the refinement of
// the colour camera's orientation relative to the depth camera from target
// points seen in the colour image. Arithmetic is in double precision.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace zqcal {

// Pose (rotation vector, translation; 3x1 in K's element type) taking
// target3D into the left rectified frame, fitted to the corners of both
// cameras; the right camera sees a left-frame point P at P + (b, 0, 0).
// Unequal lengths raise cv::Exception (assertion failed).
void SolvePnPLR(const cv::Mat& K, double b, const std::vector<cv::Point3f>& target3D,
                const std::vector<cv::Point2f>& leftPoints, const std::vector<cv::Point2f>& rightPoints,
                cv::Mat& rvec, cv::Mat& tvec);

// Turns the colour camera about its centre: starting from the depth-to-colour
// pose (R0, T0), fits the rotation that projects points3D (depth frame) onto
// imagePoints through Kc and Dc (empty: no distortion). R and T keep the
// centre -R^T T at -R0^T T0. Returns sqrt(sum of squared residuals) / 2N, or
// -1 with empty R and T when the solver runs into its iteration limit.
double RefineRGBRotation(const std::vector<cv::Point3f>& points3D, const std::vector<cv::Point2f>& imagePoints,
                         const cv::Mat& Kc, const cv::Mat& Dc, const cv::Mat& R0, const cv::Mat& T0, cv::Mat& R,
                         cv::Mat& T);

}  // namespace zqcal
