// Back-projection of the depth pixels inside a quadrilateral.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace zqcal {

// Even-odd crossing test against the quadrilateral q[0..3]. For an
// axis-aligned square, points on its left and top edges are inside, on its
// right and bottom edges outside.
bool PointInQuad(const cv::Point2f quad[4], const cv::Point2f& p);

// Back-projects the pixels of the CV_16U depth region D that lie inside
// `quad` (in D's coordinates), visiting every second row and column when
// `subsample` is set. (x0, y0) is D's offset in the image that Kinv belongs
// to; only Kinv's entries (0,0), (0,2), (1,1), (1,2) are read. Zero depths
// are counted in zeroCount instead of appended.
void UnprojectImage(const cv::Mat& Kinv, int x0, int y0, const cv::Mat& D, const cv::Point2f quad[4],
                    bool subsample, std::vector<cv::Point3f>& out, int& zeroCount);

}  // namespace zqcal
