/*
 * Turns a grey image into numbered dark regions and the four extreme points of each. The steps
 * share no state and fit one another's output: OTSU yields a threshold for Binarize, whose 0/255
 * image Dilate can thin the dark shapes of, SegmentBlack numbers what stays 0, and DilateSegments
 * and SegmentCorners read that 16-bit label image, in which kNoSegment marks background.
 * SegmentCorners' count corresponds to the size of SegmentBlack's areas. Image results are built
 * in a new matrix and assigned at the end, so dst may be the same cv::Mat as src.
 */
#include "fieldtune/core/binary_image.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace zqcal {

namespace {

bool IsGrey(const cv::Mat& m) { return !m.empty() && m.rows > 0 && m.cols > 0 && m.type() == CV_8UC1; }

// k is a half-width: the block spans 2k + 1 pixels, and k must be smaller than both image
// dimensions.
void CheckKernel(const cv::Mat& src, int k, int type, const char* message) {
  if (k < 1) throw std::runtime_error("Kernel must be positive!");
  if (src.empty() || src.rows <= 0 || src.cols <= 0 || src.type() != type || k >= src.cols || k >= src.rows)
    throw std::runtime_error(message);
}

// Each step also links a label to its grandparent, which shortens later searches. A root is a
// label that is its own parent.
int Find(std::vector<int>& parent, int a) {
  while (parent[a] != a) {
    parent[a] = parent[parent[a]];
    a = parent[a];
  }
  return a;
}

// Joins two sets; the smaller label becomes the root, so every set's root is
// the label of its first pixel in raster order.
void Union(std::vector<int>& parent, int a, int b) {
  a = Find(parent, a);
  b = Find(parent, b);
  if (a < b) parent[b] = a;
  else if (b < a) parent[a] = b;
}

// Largest area to keep, given a non-empty list; the list is taken by value because it gets sorted.
// An even count takes the truncated mean of the middle two, so areas 40 and 50 give median 45 and
// cap 135.
int AreaCap(std::vector<int> sorted, int capMode, float ratio) {
  constexpr int kNoCap = std::numeric_limits<int>::max();
  std::sort(sorted.begin(), sorted.end());
  const size_t k = sorted.size();
  if (capMode == kCapMedian) {
    const int median = (k % 2 == 1) ? sorted[k / 2] : (sorted[k / 2 - 1] + sorted[k / 2]) / 2;
    return 3 * median;
  }
  if (capMode != kCapRatio) return kNoCap;
  int cap = kNoCap;
  // Walks down from the largest area and cuts off each one more than ratio times its lower
  // neighbour, stopping at the first close pair. With ratio 2, areas 100, 110, 120, 900 give cap
  // 899, since 120/110 ends the walk. If no close pair exists, or there is just one area, the cap
  // is 0 and nothing is kept.
  size_t l = k - 1;
  for (; l >= 1; --l) {
    if (static_cast<float>(sorted[l]) / static_cast<float>(sorted[l - 1]) <= ratio) break;
    cap = sorted[l] - 1;
  }
  return l == 0 ? 0 : cap;
}

}  // namespace

void DownsampleFast(const cv::Mat& src, int factor, cv::Mat& dst) {
  if (!IsGrey(src) || factor < 1) throw std::runtime_error("DownsampleFast valid requires grayscale image!");
  // Integer division drops the rows and columns left over at the bottom and right: 5x5 with factor
  // 2 gives 2x2. Block means are truncated too.
  const int rows = src.rows / factor, cols = src.cols / factor, area = factor * factor;
  cv::Mat out(rows, cols, CV_8UC1);
  std::vector<int> sums(static_cast<size_t>(cols));
  for (int i = 0; i < rows; ++i) {
    std::fill(sums.begin(), sums.end(), 0);
    for (int r = i * factor; r < (i + 1) * factor; ++r) {
      const uint8_t* s = src.ptr<uint8_t>(r);
      for (int j = 0; j < cols; ++j)
        for (int c = j * factor; c < (j + 1) * factor; ++c) sums[j] += s[c];
    }
    uint8_t* d = out.ptr<uint8_t>(i);
    for (int j = 0; j < cols; ++j) d[j] = static_cast<uint8_t>(sums[j] / area);
  }
  dst = out;
}

// A pixel equal to the threshold becomes dark, matching OTSU, which counts its threshold level in
// the lower class.
void Binarize(const cv::Mat& src, int threshold, cv::Mat& dst) {
  if (!IsGrey(src)) throw std::runtime_error("Binarize requires valid grayscale image!");
  cv::Mat out(src.size(), CV_8UC1);
  for (int i = 0; i < src.rows; ++i) {
    const uint8_t* s = src.ptr<uint8_t>(i);
    uint8_t* d = out.ptr<uint8_t>(i);
    for (int j = 0; j < src.cols; ++j) d[j] = s[j] > threshold ? 255 : 0;
  }
  dst = out;
}

// Light areas grow by k pixels on every side, so dark shapes shrink and those joined by a thin
// dark bridge come apart.
void Dilate(const cv::Mat& src, int k, cv::Mat& dst) {
  CheckKernel(src, k, CV_8UC1, "Dilate requires valid binary image!");
  // The square block is separable: any light pixel in the row span, then
  // any such row result in the column span. Outside the image counts as dark.
  cv::Mat rowsAny(src.size(), CV_8UC1);
  for (int i = 0; i < src.rows; ++i) {
    const uint8_t* s = src.ptr<uint8_t>(i);
    uint8_t* d = rowsAny.ptr<uint8_t>(i);
    for (int j = 0; j < src.cols; ++j) {
      const int lo = std::max(0, j - k), hi = std::min(src.cols - 1, j + k);
      uint8_t v = 0;
      for (int c = lo; c <= hi && !v; ++c) v = s[c] != 0;
      d[j] = v;
    }
  }
  cv::Mat out(src.size(), CV_8UC1);
  for (int i = 0; i < src.rows; ++i) {
    const int lo = std::max(0, i - k), hi = std::min(src.rows - 1, i + k);
    uint8_t* d = out.ptr<uint8_t>(i);
    for (int j = 0; j < src.cols; ++j) {
      uint8_t v = 0;
      for (int r = lo; r <= hi && !v; ++r) v = rowsAny.at<uint8_t>(r, j);
      d[j] = v ? 255 : 0;
    }
  }
  dst = out;
}

// Two-pass labelling of the zero pixels, joined through edges only; pixels touching at a corner
// stay separate. areas[i] is the pixel count of label i, and labels follow the raster order of
// each region's first pixel.
void SegmentBlack(const cv::Mat& src, int minArea, int capMode, float ratio, cv::Mat& labels,
                  std::vector<int>& areas) {
  if (!IsGrey(src)) throw std::runtime_error("SegmentBlack requires valid binary image!");
  const int rows = src.rows, cols = src.cols;
  // Provisional labels are 32-bit, so any image has enough of them.
  std::vector<int> provisional(static_cast<size_t>(rows) * cols, -1);
  std::vector<int> parent;
  for (int i = 0; i < rows; ++i) {
    const uint8_t* s = src.ptr<uint8_t>(i);
    int* cur = &provisional[static_cast<size_t>(i) * cols];
    const int* above = i > 0 ? cur - cols : nullptr;
    for (int j = 0; j < cols; ++j) {
      if (s[j] != 0) continue;
      const int up = above ? above[j] : -1;
      const int left = j > 0 ? cur[j - 1] : -1;
      if (up < 0 && left < 0) {
        cur[j] = static_cast<int>(parent.size());
        parent.push_back(cur[j]);
      } else if (up < 0 || left < 0) {
        // One neighbour is -1 here, so the maximum picks the real label.
        cur[j] = std::max(up, left);
      } else {
        cur[j] = std::min(up, left);
        // Two branches of one shape meet, as at the bottom of a U; their labels are recorded as
        // equal and resolved in the second pass.
        if (up != left) Union(parent, up, left);
      }
    }
  }

  // Roots in increasing order get compact indices; count their areas.
  const int n = static_cast<int>(parent.size());
  // Filled for roots only, so a provisional label must go through Find before it is looked up
  // here.
  std::vector<int> rootIndex(static_cast<size_t>(n), -1);
  std::vector<int> setArea;
  for (int l = 0; l < n; ++l) {
    const int r = Find(parent, l);
    if (r == l) {
      rootIndex[l] = static_cast<int>(setArea.size());
      setArea.push_back(0);
    }
  }
  for (int& p : provisional)
    if (p >= 0) {
      p = rootIndex[Find(parent, p)];
      ++setArea[p];
    }

  std::vector<int> kept;
  for (int a : setArea)
    if (a > minArea) kept.push_back(a);
  areas.clear();
  labels = cv::Mat(rows, cols, CV_16UC1, cv::Scalar(kNoSegment));
  // AreaCap needs at least one area, so this return has to come before it.
  if (kept.empty()) return;
  const int cap = AreaCap(kept, capMode, ratio);

  std::vector<int> finalLabel(setArea.size(), -1);
  for (size_t s = 0; s < setArea.size(); ++s)
    if (setArea[s] > minArea && setArea[s] <= cap) {
      finalLabel[s] = static_cast<int>(areas.size());
      areas.push_back(setArea[s]);
    }
  // Labels run from 0 to areas.size() - 1 and must stay below kNoSegment, or a region would read
  // as background.
  if (areas.size() > kNoSegment) {
    areas.clear();
    throw std::runtime_error("SegmentBlack found more segments than its labels hold!");
  }
  for (int i = 0; i < rows; ++i) {
    uint16_t* d = labels.ptr<uint16_t>(i);
    const int* p = &provisional[static_cast<size_t>(i) * cols];
    for (int j = 0; j < cols; ++j)
      if (p[j] >= 0 && finalLabel[p[j]] >= 0) d[j] = static_cast<uint16_t>(finalLabel[p[j]]);
  }
}

// A pixel takes the label found within k pixels of it only if that label is the sole one there.
// Pixels near two segments become background, even those that had a label before, so segments
// never merge.
void DilateSegments(const cv::Mat& src, int k, cv::Mat& dst) {
  CheckKernel(src, k, CV_16UC1, "DilateSegments requires valid segment image!");
  cv::Mat out(src.size(), CV_16UC1);
  for (int i = 0; i < src.rows; ++i) {
    const int r0 = std::max(0, i - k), r1 = std::min(src.rows - 1, i + k);
    uint16_t* d = out.ptr<uint16_t>(i);
    for (int j = 0; j < src.cols; ++j) {
      const int c0 = std::max(0, j - k), c1 = std::min(src.cols - 1, j + k);
      uint16_t found = kNoSegment;
      bool several = false;
      for (int r = r0; r <= r1 && !several; ++r) {
        const uint16_t* s = src.ptr<uint16_t>(r);
        for (int c = c0; c <= c1; ++c) {
          if (s[c] == kNoSegment || s[c] == found) continue;
          if (found != kNoSegment) {
            several = true;
            break;
          }
          found = s[c];
        }
      }
      d[j] = several ? kNoSegment : found;
    }
  }
  dst = out;
}

// Corners 0 to 3 are top-left, top-right, bottom-left and bottom-right, each the pixel with the
// lowest diagonal score; on a tie the first in raster order stays. With 8 rows and 10 columns,
// pixel x = 2, y = 3 scores 5, 11, 7 and 13. Within a row the scores are lowest at a run's ends,
// so only those are tested. Labels from count upwards are skipped, and a label that is not found
// keeps (-1, -1).
void SegmentCorners(const cv::Mat& labels, int count, std::vector<SegmentCornerRecord>& records) {
  const int rows = labels.rows, cols = labels.cols;
  SegmentCornerRecord init;
  for (int c = 0; c < 4; ++c) {
    init.p[c] = cv::Point(-1, -1);
    init.s[c] = static_cast<float>(rows + cols);
  }
  records.assign(static_cast<size_t>(std::max(count, 0)), init);
  if (labels.type() != CV_16UC1) return;
  const auto update = [&](int label, int corner, int x, int y, int v) {
    SegmentCornerRecord& rec = records[label];
    if (static_cast<float>(v) < rec.s[corner]) {
      rec.p[corner] = cv::Point(x, y);
      rec.s[corner] = static_cast<float>(v);
    }
  };
  for (int i = 0; i < rows; ++i) {
    const uint16_t* l = labels.ptr<uint16_t>(i);
    for (int j = 0; j < cols; ++j) {
      if (l[j] == kNoSegment) continue;
      // Run start: nothing labelled on the left.
      if ((j == 0 || l[j - 1] == kNoSegment) && l[j] < count) {
        update(l[j], 0, j, i, i + j);
        update(l[j], 2, j, i, rows + j - i);
      }
      // Run end: nothing labelled on the right, or the last column.
      if ((j == cols - 1 || l[j + 1] == kNoSegment) && l[j] < count) {
        update(l[j], 1, j, i, i + cols - j);
        update(l[j], 3, j, i, cols + rows - j - i);
      }
    }
  }
}

int OTSU(const cv::Mat& image, std::vector<int>& histogram) {
  if (!IsGrey(image)) throw std::runtime_error("OTSU requires valid grayscale image!");
  // Only newly added bins are zeroed: counts already in histogram stay and add to this image's,
  // and the threshold is taken from the sum.
  histogram.resize(256, 0);
  for (int i = 0; i < image.rows; ++i) {
    const uint8_t* p = image.ptr<uint8_t>(i);
    for (int j = 0; j < image.cols; ++j) ++histogram[p[j]];
  }
  // Double precision: single precision merges distinct between-class
  // variances of large images into false ties.
  double total = 0, moment = 0;
  for (int g = 0; g < 256; ++g) {
    total += histogram[g];
    moment += static_cast<double>(g) * histogram[g];
  }
  double w0 = 0, m0 = 0, best = -1, sumBest = 0;
  int nBest = 0;
  for (int t = 0; t < 256; ++t) {
    w0 += histogram[t];
    m0 += static_cast<double>(t) * histogram[t];
    // Both classes need pixels before their means can be divided out: empty low levels are
    // skipped, and the scan ends once the upper class is empty.
    if (w0 == 0) continue;
    const double w1 = total - w0;
    if (w1 == 0) break;
    const double d = m0 / w0 - (moment - m0) / w1;
    const double sigma = w0 * w1 * d * d;
    if (sigma > best) {
      best = sigma;
      sumBest = t;
      nBest = 1;
    } else if (sigma == best) {
      sumBest += t;
      ++nBest;
    }
  }
  // An image of one grey level never has two classes, so it ends here with 0.
  if (nBest == 0) return 0;
  // Levels across an empty gap tie exactly, and their rounded mean puts the threshold mid-gap:
  // with greys 10 and 200 only, levels 10 to 199 tie, their mean is 104.5 and the result 105.
  return static_cast<int>(sumBest / nBest + 0.5);
}

}  // namespace zqcal
