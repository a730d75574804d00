// Subpixel refinement of pattern corners by gradient orthogonality in a
// Gaussian-weighted window, followed by optional junction, saturation and
// blur tests of the refined corner's neighbourhood.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace zqcal {

// Failure flags ORed over the corners of one refinement call.
enum CornerTestFlag { kJunctionTestFailed = 1, kSaturationTestFailed = 2, kBlurTestFailed = 4 };

// Weighted sums of one window fit, relative to the window centre. h is about
// half the mean grey of the lower half minus that of the upper half: near 0
// at a checkerboard junction, large at an L-shaped corner.
struct CornerWindowSums {
  float mSxx, mSxy, mSyy, mBx, mBy, mHalfDifference;
};

// exp(-((r - a)/a)^2) * exp(-((c - a)/a)^2) over (2a+1) x (2a+1).
cv::Mat CornerWindowWeights(int halfWindow);

// One fit around `centre` of the CV_8UC1 image; false when the centre is
// within 0.35 * halfWindow of the border.
bool FitCornerWindow(const cv::Mat& image, const cv::Point2f& centre, const cv::Mat& weights, int halfWindow,
                     CornerWindowSums* sums);

// Refines every corner; refined[i] is the last position reached, ok[i] whether
// the iteration stayed within halfWindow of the start and the enabled tests
// passed. flags is cleared, then ORed with each corner's failed test. Throws
// std::runtime_error for an empty image, halfWindow < 3, maxIterations < 1
// or epsilon below the single-precision machine epsilon.
void RefineCornersSubpixel(const cv::Mat& image, const std::vector<cv::Point>& corners, int halfWindow,
                           int maxIterations, float epsilon, bool junctionTest, float contrastLimit,
                           bool saturationTest, float saturationFraction, bool blurTest, int blurLimit,
                           std::vector<cv::Point2f>& refined, std::vector<bool>& ok, int& flags);

// The same for one corner; returns its ok.
bool RefineCornerSubpixel(const cv::Mat& image, const cv::Point& corner, int halfWindow, int maxIterations,
                          float epsilon, bool junctionTest, float contrastLimit, bool saturationTest,
                          float saturationFraction, bool blurTest, int blurLimit, cv::Point2f* refined,
                          int* flags);

}  // namespace zqcal
