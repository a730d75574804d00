// Grey and binary image operations under the pattern corner detector: box
// downsampling, thresholding, dilation of the light area, 4-connected dark
// segments and their extreme corners, and Otsu's threshold. Each checks its
// input and throws std::runtime_error when the image is unusable.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace zqcal {

// Marks a pixel of a segment label image that belongs to no segment.
constexpr uint16_t kNoSegment = 0xFFFF;

// Mean of every f x f block (integer division); trailing rows and columns
// that fill no block are dropped. src is CV_8UC1.
void DownsampleFast(const cv::Mat& src, int factor, cv::Mat& dst);

// 255 where src > threshold, else 0.
void Binarize(const cv::Mat& src, int threshold, cv::Mat& dst);

// 255 where any pixel of the (2k+1)^2 block around it is non-zero, the image
// padded with 0. Needs 1 <= k < min(cols, rows).
void Dilate(const cv::Mat& src, int k, cv::Mat& dst);

// Area caps applied after the minimum-area filter of SegmentBlack.
enum SegmentCapMode { kCapNone = 0, kCapMedian = 1, kCapRatio = 2 };

// 4-connected components of the zero pixels of a binary image. Segments with
// area > minArea survive; kCapMedian then drops those above three times the
// median area, kCapRatio drops the largest ones while each is more than
// `ratio` times the next smaller (all of them when every step exceeds it).
// Survivors are numbered 0..n-1 in raster order of their first pixel into a
// CV_16UC1 image, kNoSegment elsewhere; areas[label] is the pixel count.
// Empty areas mean no segment and an image not to be used. More than 65535
// survivors do not fit the label image and throw std::runtime_error.
void SegmentBlack(const cv::Mat& src, int minArea, int capMode, float ratio, cv::Mat& labels,
                  std::vector<int>& areas);

// Grows every segment by k pixels: the one label found in the (2k+1)^2 block
// around a pixel, kNoSegment where the block holds none or several. Needs a
// CV_16UC1 image and 1 <= k < min(cols, rows).
void DilateSegments(const cv::Mat& src, int k, cv::Mat& dst);

// Extreme points of one segment: p[0] minimises x + y, p[1] maximises x - y,
// p[2] maximises y - x, p[3] maximises x + y over the ends of its row runs
// (first in raster order on a tie); (-1, -1) when not found.
struct SegmentCornerRecord {
  cv::Point p[4];
  float s[4];
};

// One record per label 0..count-1; pixels with a label >= count are ignored.
void SegmentCorners(const cv::Mat& labels, int count, std::vector<SegmentCornerRecord>& records);

// Otsu's threshold of a CV_8UC1 image; adds the image's grey levels to
// `histogram` (resized to 256 bins). Tied maxima are averaged. Pixels at or
// below the result form the dark class.
int OTSU(const cv::Mat& image, std::vector<int>& histogram);

}  // namespace zqcal
