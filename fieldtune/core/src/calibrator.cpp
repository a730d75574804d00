/*
 * Sets up the shared state: K and the baseline, plus single-precision copies of K's inverse and
 * both rotations.
 */
#include "fieldtune/core/calibrator.h"

#include "fieldtune/core/geometry.h"

namespace zqcal {

Calibrator::Calibrator(const cv::Mat& K, const cv::Mat& Rl, const cv::Mat& Rr, double baseline)
    : mK(K), mBaseline(static_cast<float>(baseline)) {
  InvertK(K).convertTo(mKinv, CV_32F);
  Rl.convertTo(mRl, CV_32F);
  Rr.convertTo(mRr, CV_32F);
}

}  // namespace zqcal
