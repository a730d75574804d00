// What the two pattern calibrators share in their image intake: per-camera
// detection histories and cycle counters, the choice between a full search
// and tracking, the moved and still tests, and the target region.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include <opencv2/core.hpp>

#include "fieldtune/core/pattern_corner_detector.h"

namespace zqcal {

constexpr int64_t kNoTimestamp = std::numeric_limits<int64_t>::min();

// Mean distance between point i of `stored` and point i of `points`, over
// the stored points (never beyond `points`); 0 when there are none.
float MeanPointDistance(const std::vector<cv::Point2f>& stored, const std::vector<cv::Point2f>& points);

// The four points just beyond the row ends of a two-row corner list: beyond
// the first row's first and last point, the second row's last and first.
// Empty when a row holds fewer than two points.
std::vector<cv::Point2f> PatternRegionFromCorners(const std::vector<cv::Point2f>& corners);

// Angles about x, y, z (z-y-x order) of a rotation, in single precision.
cv::Vec3f RotationAnglesZYX(const cv::Mat& R);

class PatternTracker {
 public:
  static constexpr int kHistory = 4;
  explicit PatternTracker(int cameras);

  // Tracking is used when the histories are full, every stored result has
  // the same points per row and the last still image is younger than
  // `window`; previous[c] is then camera c's latest result, else none.
  bool ChooseMode(int64_t t, int64_t window, std::vector<CornerDetectionResult>& previous) const;
  // Detects in one camera's image with its own cycle counter; records the status.
  CornerDetectionResult Detect(int camera, const cv::Mat& image, const CornerDetectorParameters& params,
                               const CornerDetectionResult& previous, bool tracking,
                               std::vector<cv::Point2f>& corners);
  // Moved and still tests of new left corners: moved unless `lastStored` (may
  // be null) lies within shiftLimit; still when the mean speed since the
  // last accepted corners is below speedLimit within speedWindow.
  void MotionTests(const std::vector<cv::Point2f>& left, const std::vector<cv::Point2f>* lastStored, int64_t t,
                   float shiftLimit, float speedLimit, int64_t speedWindow, bool& moved, bool& still) const;
  // Stores one result per camera and the corners found.
  void Record(const std::vector<CornerDetectionResult>& results, const std::vector<std::vector<cv::Point2f>>& corners);

  std::vector<std::array<CornerDetectionResult, kHistory>> history;
  int historyIndex = 0;
  bool historyFull = false;
  std::vector<int> cycle, lastStatus;
  std::vector<std::vector<cv::Point2f>> lastDetected;
  std::vector<cv::Point2f> lastAcceptedLeft;
  int64_t lastAccepted = kNoTimestamp, lastStill = kNoTimestamp;
  bool acceptedUnmoved = false;
};

}  // namespace zqcal
