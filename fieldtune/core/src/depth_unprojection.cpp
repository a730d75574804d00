/*
 * Turns the depth pixels inside a quadrilateral into 3D points by scaling each pixel's ray by its
 * depth. A mask is built first with an even-odd crossing test, then the patch is walked,
 * optionally at every second row and column. The quad is in patch coordinates; x0 and y0 shift the
 * pixel for the ray only.
 */
#include "fieldtune/core/depth_unprojection.h"

#include "fieldtune/core/point_transforms.h"

namespace zqcal {

bool PointInQuad(const cv::Point2f quad[4], const cv::Point2f& p) {
  bool inside = false;
  for (int i = 0, j = 3; i < 4; j = i++) {
    const cv::Point2f& qi = quad[j];  // edges (Q0, Q3), (Q1, Q0), ...
    const cv::Point2f& qj = quad[i];
    // Edges with both ends on the same side of p.y are skipped, horizontal ones included, so the
    // division never meets a zero height.
    if ((qi.y > p.y) != (qj.y > p.y) && p.x < (qj.x - qi.x) * (p.y - qi.y) / (qj.y - qi.y) + qi.x)
      inside = !inside;
  }
  return inside;
}

void UnprojectImage(const cv::Mat& Kinv, int x0, int y0, const cv::Mat& D, const cv::Point2f quad[4],
                    bool subsample, std::vector<cv::Point3f>& out, int& zeroCount) {
  if (D.type() != CV_16U)
    cv::error(cv::Error::StsAssert, "D.type() == CV_16U", "zqcal::UnprojectImage", __FILE__, __LINE__);
  const cv::Mat k = ConvertTo(Kinv, CV_32F);
  const float a = k.at<float>(0, 0), b = k.at<float>(0, 2), c = k.at<float>(1, 1), d = k.at<float>(1, 2);
  cv::Mat inside(D.size(), CV_8U);
  for (int i = 0; i < D.rows; ++i)
    for (int j = 0; j < D.cols; ++j)
      inside.at<uint8_t>(i, j) = PointInQuad(quad, cv::Point2f(static_cast<float>(j), static_cast<float>(i)));
  const int step = subsample ? 2 : 1;
  out.clear();
  zeroCount = 0;
  for (int i = 0; i < D.rows; i += step) {
    const uint16_t* row = D.ptr<uint16_t>(i);
    for (int j = 0; j < D.cols; j += step) {
      if (!inside.at<uint8_t>(i, j)) continue;
      const float z = row[j];
      if (z == 0) {
        ++zeroCount;
        continue;
      }
      out.emplace_back((static_cast<float>(j + x0) * a + b) * z, (static_cast<float>(i + y0) * c + d) * z, z);
    }
  }
}

}  // namespace zqcal
