// Base of the targetless calibrator: the rectified geometry it starts from
// and the four operations the exported class reaches through it.
#pragma once

#include <opencv2/core.hpp>

namespace zqcal {

class Calibrator {
 public:
  Calibrator(const cv::Mat& K, const cv::Mat& Rl, const cv::Mat& Rr, double baseline);

  virtual bool HasGridCoverage() const = 0;
  virtual float GetCalibrationError() const = 0;
  virtual bool IsOutOfCalibration() const = 0;
  // Corrected stereo rotation (3x3) and translation (3x1), double precision.
  virtual bool Calibrate(cv::Mat& R, cv::Mat& T) = 0;

 protected:
  // Owners destroy a calibrator through its concrete class.
  ~Calibrator() = default;
  Calibrator(const Calibrator&) = default;
  Calibrator& operator=(const Calibrator&) = default;

  cv::Mat mK;      // rectified camera matrix, double, shares the argument's data
  cv::Mat mKinv;   // single precision
  cv::Mat mRl;     // rectification rotations as the table reads them, single precision
  cv::Mat mRr;
  float mBaseline;
};

}  // namespace zqcal
