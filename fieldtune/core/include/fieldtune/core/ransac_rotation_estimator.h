// Random-sampling inlier selection for left-ray / epipolar-normal pairs:
// fits a rotation to many random three-pair samples and keeps the one that
// most pairs agree with.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "fieldtune/core/rotation_optimizer.h"

namespace zqcal {

class RansacRotationEstimator : public RotationOptimizer {
 public:
  explicit RansacRotationEstimator(bool warmStart) : RotationOptimizer(1.0f, 3.0f), mWarmStart(warmStart) {}

  // flags[i] = 1 when |(R l_i) . n_i| < threshold; returns the count of 1s.
  int CountInliers(const std::vector<cv::Point3f>& left, const std::vector<cv::Point3f>& normals, const cv::Mat& R,
                   float threshold, std::vector<unsigned char>& flags) const;

  // Inlier flags of the best rotation over `trials` samples, each fitted
  // from R0 with at most `iterationsPerTrial` steps. With fewer than three
  // pairs the flags are all 0 and neither the output nor the stored best
  // rotation changes.
  void Estimate(const std::vector<cv::Point3f>& left, const std::vector<cv::Point3f>& normals, const cv::Mat& R0,
                int trials, int iterationsPerTrial, float threshold, std::vector<unsigned char>& flags,
                cv::Mat& bestRotation);

  const cv::Mat& LastBestRotation() const { return mLastBestRotation; }

 private:
  cv::Mat mLastBestRotation;  // best rotation of the previous Estimate
  bool mWarmStart;            // start the next count from it
};

}  // namespace zqcal
