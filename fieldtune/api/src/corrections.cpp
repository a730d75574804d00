#include "corrections.h"

#include <algorithm>
#include <cmath>

namespace FieldtuneAPI {

Angles RotationToAngles(const cv::Mat& R) {
  constexpr double kPole = 2.220446049250313e-12;
  const double pi = 3.14159265358979323846;
  const double s = -R.at<double>(2, 0);
  if (std::fabs(s - 1) < kPole) return {0.0, pi / 2, std::atan2(R.at<double>(1, 2), R.at<double>(0, 2))};
  if (std::fabs(s + 1) < kPole) return {0.0, -pi / 2, std::atan2(-R.at<double>(1, 2), -R.at<double>(0, 2))};
  return {std::atan2(R.at<double>(2, 1), R.at<double>(2, 2)), std::asin(std::clamp(s, -1.0, 1.0)),
          std::atan2(R.at<double>(1, 0), R.at<double>(0, 0))};
}

}  // namespace FieldtuneAPI
