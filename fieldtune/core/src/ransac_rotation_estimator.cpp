/*
 * Robustly estimates a rotation that turns left vectors perpendicular to their paired normals.
 * Estimate refines the initial rotation on three random pairs per trial, scores each result on all
 * pairs through CountInliers and keeps the highest count. The winner is stored, and with warm
 * start on it is the rotation the next call has to beat.
 */
#include "fieldtune/core/ransac_rotation_estimator.h"

#include "fieldtune/core/geometry.h"
#include "fieldtune/core/library_random.h"

namespace zqcal {

int RansacRotationEstimator::CountInliers(const std::vector<cv::Point3f>& left, const std::vector<cv::Point3f>& normals,
                                          const cv::Mat& R, float threshold, std::vector<unsigned char>& flags) const {
  CV_Assert(left.size() == normals.size());
  const float limit = threshold * threshold;
  flags.resize(left.size());
  int count = 0;
  for (size_t i = 0; i < left.size(); ++i) {
    const float r = MatMult(R, left[i]).dot(normals[i]);
    // The strict comparison makes a residual exactly at the threshold an outlier, so a zero
    // threshold accepts nothing.
    flags[i] = limit > r * r ? 1 : 0;
    count += flags[i];
  }
  return count;
}

void RansacRotationEstimator::Estimate(const std::vector<cv::Point3f>& left, const std::vector<cv::Point3f>& normals,
                                       const cv::Mat& R0, int trials, int iterationsPerTrial, float threshold,
                                       std::vector<unsigned char>& flags, cv::Mat& bestRotation) {
  CV_Assert(left.size() == normals.size());
  const int n = static_cast<int>(left.size());
  // A trial needs three distinct pairs; with fewer, bestRotation and the stored rotation stay
  // untouched.
  if (n <= 2) {
    flags.assign(left.size(), 0);
    return;
  }
  cv::Mat start;
  R0.convertTo(start, CV_32F);

  cv::Mat best = start;
  int bestCount = 0;
  if (mWarmStart && !mLastBestRotation.empty()) {
    best = mLastBestRotation;
    std::vector<unsigned char> discarded;
    bestCount = CountInliers(left, normals, best, threshold, discarded);
  }

  std::vector<int> sample;
  std::vector<cv::Point3f> sampleLeft(3), sampleNormals(3);
  std::vector<unsigned char> trialFlags;
  for (int t = 0; t < trials; ++t) {
    SampleDistinctIndices(3, n, sample);
    for (int k = 0; k < 3; ++k) {
      sampleLeft[k] = left[sample[k]];
      sampleNormals[k] = normals[sample[k]];
    }
    cv::Mat candidate;
    // Each trial starts from R0, not from the best so far, and the negative width asks for plain
    // squares.
    Optimize(sampleLeft, sampleNormals, start, iterationsPerTrial, -1.0f, candidate);
    const int count = CountInliers(left, normals, candidate, threshold, trialFlags);
    if (count > bestCount) {
      best = candidate;
      bestCount = count;
    }
  }
  CountInliers(left, normals, best, threshold, flags);
  bestRotation = best.clone();
  mLastBestRotation = best.clone();
}

}  // namespace zqcal
