// The geometric finish of every new rectification: the bottom-row alignment
// of each output resolution and the colour camera's rectification fields.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "fieldtune/calibration_table_layout.h"

namespace FieldtuneAPI {

// [fx, 0, ppx; 0, fy, ppy; 0, 0, 1], double.
cv::Mat MakeCameraMatrix(const RectifiedIntrinsics& r);

// For each rectified pixel, the raw (distorted) pixel it is taken from. Q
// turns rectified rays into raw ones: it is the transpose of the
// rectification transform R1 (or R2) of stereo rectification, the rotation
// the tables store row by row. Single precision.
std::vector<cv::Point2f> DistortRectifiedPoints(const std::vector<cv::Point2f>& points, const cv::Mat& K,
                                                const cv::Mat& D, const cv::Mat& Q, const cv::Mat& Kr);

// Lowers the rectified ppy of one output resolution until the last two
// pixels of the bottom row are fetched from one raw row (in both images, or
// at least in one after the fine steps). Q_left and Q_right as above.
// Throws std::range_error, with `q` unchanged, when the record or a mapped
// point is not finite or a mapped row lies beyond +-2^24.
void AlignBottomRowRectification(RectifiedIntrinsics& q, const cv::Mat& Qleft, const cv::Mat& Kleft,
                                 const cv::Mat& Dleft, const cv::Mat& Qright, const cv::Mat& Kright,
                                 const cv::Mat& Dright, int width, int height);

// Inner rectangle (x, y, width, height) covered by a 9 x 9 grid of image
// points after undistortion with rectification S and projection M (3x4).
cv::Rect2f UndistortedGridBounds(const cv::Mat& Kc, const cv::Mat& Dc, const cv::Mat& S, const cv::Mat& M, int width,
                                 int height);

struct RgbRectification {
  cv::Mat Kprime;  // 3x3: Kc with fx, fy enlarged to cover the frame
  cv::Mat S;       // 3x3: R1 * Rc^T
  cv::Mat U;       // 3x1: S * tc
};
// Throws std::runtime_error when the undistorted grid reaches the
// principal point or the magnification is not finite (no magnification can
// cover the frame).
RgbRectification ComputeRgbRectification(const cv::Mat& Kc, const cv::Mat& Dc, const cv::Mat& Rc, const cv::Mat& tc,
                                         const cv::Mat& R1, int width, int height);

}  // namespace FieldtuneAPI
