/*
 * Geometry helpers for detected pattern corners, and a tracker that decides how to search each
 * camera's next image. ChooseMode reads the ring of recent results that Record fills, and Detect
 * turns its answer into a fast or a cycling search. MotionTests compares new left corners with
 * accepted and stored ones.
 */
#include "fieldtune/core/pattern_intake.h"

#include <algorithm>
#include <cmath>

namespace zqcal {

float MeanPointDistance(const std::vector<cv::Point2f>& stored, const std::vector<cv::Point2f>& points) {
  const size_t n = std::min(stored.size(), points.size());
  // An empty store yields 0 and avoids a division by zero.
  if (stored.empty()) return 0.0f;
  float sum = 0.0f;
  for (size_t i = 0; i < n; ++i) sum += static_cast<float>(cv::norm(stored[i] - points[i]));
  return sum / static_cast<float>(stored.size());
}

// Outlines the pattern with a margin of one corner step, going round the four corners. Rows at y =
// 0 and y = 100 with x = 0, 10, 20, 30 give (-10, -10), (40, -10), (40, 110), (-10, 110). With
// fewer than two corners per row there is no step to extend by, and the result is empty.
std::vector<cv::Point2f> PatternRegionFromCorners(const std::vector<cv::Point2f>& corners) {
  const size_t p = corners.size() / 2;
  if (p < 2) return {};
  const auto row = [&](int r, size_t i) { return corners[r * p + i]; };
  // End `i` of row r extended by one step along the row and pushed one step
  // away from the other row.
  const auto corner = [&](int r, size_t end, size_t inner) {
    const cv::Point2f e = row(r, end) + (row(r, end) - row(r, inner));
    const cv::Point2f o = row(1 - r, end) + (row(1 - r, end) - row(1 - r, inner));
    const cv::Point2f away = e - o;
    const float length = static_cast<float>(cv::norm(away));
    const float step = static_cast<float>(cv::norm(row(r, end) - row(r, inner)));
    return length > 0 ? e + away * (step / length) : e;
  };
  return {corner(0, 0, 1), corner(0, p - 1, p - 2), corner(1, p - 1, p - 2), corner(1, 0, 1)};
}

// Angles about x, y and z in radians for R = Rz * Ry * Rx, where -R(2,0) is the sine of the y
// angle.
cv::Vec3f RotationAnglesZYX(const cv::Mat& R) {
  cv::Mat D;
  R.convertTo(D, CV_32F);
  const float s = -D.at<float>(2, 0);
  constexpr float kEps = 0.0011920929f;
  // At a y angle of 90 degrees either way, x and z turn about the same axis and cannot be told
  // apart. x is set to 0 and z takes the whole turn.
  if (std::fabs(s - 1.0f) < kEps) return {0.0f, static_cast<float>(CV_PI / 2), std::atan2(D.at<float>(1, 2), D.at<float>(0, 2))};
  if (std::fabs(s + 1.0f) < kEps)
    return {0.0f, static_cast<float>(-CV_PI / 2), std::atan2(-D.at<float>(1, 2), -D.at<float>(0, 2))};
  return {std::atan2(D.at<float>(2, 1), D.at<float>(2, 2)), std::asin(std::clamp(s, -1.0f, 1.0f)),
          std::atan2(D.at<float>(1, 0), D.at<float>(0, 0))};
}

PatternTracker::PatternTracker(int cameras)
    : history(cameras), cycle(cameras, 0), lastStatus(cameras, -1), lastDetected(cameras) {
  for (auto& h : history) h.fill(kNoPreviousCornerResult);
}

// Allows tracking only with a full history, a recent still moment and equal corner counts across
// all cameras and slots. Otherwise `previous` holds no results, which suits the cycling search.
bool PatternTracker::ChooseMode(int64_t t, int64_t window, std::vector<CornerDetectionResult>& previous) const {
  previous.assign(history.size(), kNoPreviousCornerResult);
  if (!historyFull || lastStill == kNoTimestamp || !(t - lastStill < window)) return false;
  const int p = history[0][0].mCornersPerRow;
  for (const auto& h : history)
    for (const CornerDetectionResult& r : h)
      if (r.mCornersPerRow != p) return false;
  // historyIndex is the slot to be written next, so the newest is one behind; adding kHistory
  // first keeps index 0 from going negative.
  const int latest = (historyIndex + kHistory - 1) % kHistory;
  for (size_t c = 0; c < history.size(); ++c) {
    const CornerDetectionResult& r = history[c][latest];
    previous[c] = {0, p, r.mThresholdFactor, r.mDilation};
  }
  return true;
}

// Each camera has its own cycle index, so a failure in one does not advance the other's search.
CornerDetectionResult PatternTracker::Detect(int camera, const cv::Mat& image, const CornerDetectorParameters& params,
                                             const CornerDetectionResult& previous, bool tracking,
                                             std::vector<cv::Point2f>& corners) {
  const CornerDetectionResult r =
      DetectPatternCorners(image, params, previous, tracking ? kTrackCorners : kSearchPair, &cycle[camera], &corners);
  lastStatus[camera] = r.mStatus;
  return r;
}

// Falls back to moved and not still when the corner counts differ, as the points could not be
// paired.
void PatternTracker::MotionTests(const std::vector<cv::Point2f>& left, const std::vector<cv::Point2f>* lastStored,
                                 int64_t t, float shiftLimit, float speedLimit, int64_t speedWindow, bool& moved,
                                 bool& still) const {
  moved = true;
  still = false;
  if (lastAcceptedLeft.size() != left.size()) return;
  // A shift exactly at the limit counts as moved.
  if (lastStored) moved = !(shiftLimit > MeanPointDistance(*lastStored, left));
  if (lastAccepted != kNoTimestamp && t - lastAccepted < speedWindow) {
    // Times are in milliseconds, so 2 px in 100 ms is a speed of 20 px per second. With no time
    // elapsed, `still` stays false.
    const float seconds = static_cast<float>(t - lastAccepted) / 1000.0f;
    if (seconds > 0) still = speedLimit > MeanPointDistance(lastAcceptedLeft, left) / seconds;
  }
}

// Needs one entry per camera in both arguments. All cameras share one slot index, so it advances
// once, after the loop.
void PatternTracker::Record(const std::vector<CornerDetectionResult>& results,
                            const std::vector<std::vector<cv::Point2f>>& corners) {
  for (size_t c = 0; c < history.size(); ++c) {
    history[c][historyIndex] = results[c];
    lastDetected[c] = corners[c];
  }
  if (++historyIndex == kHistory) {
    historyIndex = 0;
    historyFull = true;
  }
}

}  // namespace zqcal
