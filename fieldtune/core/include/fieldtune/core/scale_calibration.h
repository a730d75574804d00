// Scale calibration on the bar target: each view's corners are measured in
// 3-D (from the depth image or from left-right disparity) against the target's
// known row distance, and the views' scale errors are turned into one yaw of
// the right camera. Points are in the left rectified frame; lengths share the
// depth unit. b is the x translation from the left to the right camera.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace zqcal {

struct CornersDConfig {
  float spacing = 10.0f;
  float planeThreshold = 5.0f;
  float maxDisparityStd = 0.1f;
  int32_t ransacIterations = 100;
  float maxTilt = 0.2618f;
  float minValidFraction = 0.75f;
  float minDistance = 200.0f;
  float maxDistance = 1000.0f;
};

struct CornersLRConfig {
  float spacing = 10.0f;
  float maxMeanResidual = 5.0f;
  float maxDisparityStd = 0.1f;
  float maxTilt = 0.2618f;
  float minDistance = 200.0f;
  float maxDistance = 1000.0f;
};

enum ScaleMeasureStatus {
  kScaleMeasured = 0,
  kScaleVerticalOffset = 1,
  kScaleNoDepth = 2,        // CornersD: no valid depth, or too many zeros
  kScaleOffPlane = 3,       // too many zero or off-plane pixels; CornersLR: mean residual
  kScaleTilted = 4,
  kScaleTooNear = 5,
  kScaleTooFar = 6,
  kScaleDisparitySpread = 7,
  kScaleEmptyRegion = 8,
};

enum ScaleSolveStatus { kScaleSolved = 0, kScaleNoView = 1, kScaleNoSolution = 2 };

// Corners: two rows of n/2 points, point h + j opposite point j, neighbours
// one spacing apart. On codes 1-6 and 8 points3D is empty and the three
// distances are -1; code 7 keeps them. Fewer than four corners or mismatched
// lists raise cv::Exception (assertion failed).
int CornersD(const std::vector<cv::Point2f>& leftPoints, const std::vector<cv::Point2f>& rightPoints,
             const cv::Mat& depthImage, const cv::Mat& Kinv, float b, const CornersDConfig& config,
             std::vector<cv::Point3f>& points3D, float& targetDistance, float& correctedDistance, float& errorRate);

int CornersLR(const std::vector<cv::Point2f>& leftPoints, const std::vector<cv::Point2f>& rightPoints,
              const cv::Mat& Kinv, float b, const CornersLRConfig& config, std::vector<cv::Point3f>& points3D,
              float& targetDistance, float& correctedDistance, float& errorRate);

// Yaw (rad) of the right camera that makes the views' points, divided by
// their error rates, project where the present calibration sees them. mask
// empty or one byte per view (non-zero: use it). angle is 0 on failure.
int CalculateScaleCalibration(const cv::Mat& K, double b, const std::vector<std::vector<cv::Point3f>>& points,
                              const std::vector<float>& errorRate, double& angle, const std::vector<uint8_t>& mask);

}  // namespace zqcal
