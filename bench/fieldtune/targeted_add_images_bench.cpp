// One image pair through the targeted calibrator at 1280 x 720 while the
// target is held still: detection in both images (tracking once four pairs
// were found), the moved, still and near tests, the correspondences of the
// pair and the per-image rotation estimate over the accumulated set. The
// grid is never full, so every timed call does the whole work. Reports the
// median and 99th percentile per pair against the 33 ms frame interval.
#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "fieldtune/core/library_random.h"
#include "fieldtune/core/phone_pattern_calibrator.h"
#include "frame_times.h"
#include "rendered_bar_target.h"

namespace {

struct StereoView {
  cv::Mat left, right;
};

// Positions of a six-bar target 450 to 520 mm away (those the detector
// finds in a full search); the right view
// is the left one 60 pixels further left.
std::vector<StereoView> Views() {
  std::vector<StereoView> views;
  for (int i = 0; i < 8; ++i) {
    zqcal::testing::BarTarget target;
    target.bars = 6;
    zqcal::testing::TargetLook look;
    look.seed = 20 + i;
    look.focal = 643.2;
    const zqcal::testing::TargetPose pose{450.0 + 10 * i, 0.1 * (i % 3) - 0.1, 0.08 * (i % 4) - 0.12, 0.02 * i};
    StereoView v;
    v.left = zqcal::testing::RenderBarTarget({1280, 720}, target, pose, look).image;
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, -60, 0, 1, 0.4);
    cv::warpAffine(v.left, v.right, shift, v.left.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    zqcal::CornerDetectorParameters params{};
    zqcal::SetDefaultCornerDetectorParameters(1280, 720, false, &params);
    std::vector<cv::Point2f> corners;
    int cycle = 0;
    if (zqcal::DetectPatternCorners(v.left, params, zqcal::kNoPreviousCornerResult, zqcal::kSearchAll, &cycle, &corners)
            .mStatus == 0)
      views.push_back(v);
  }
  return views;
}

void BM_TargetedAddImages(benchmark::State& state) {
  const std::vector<StereoView> views = Views();
  state.counters["positions"] = static_cast<double>(views.size());
  const cv::Mat K = (cv::Mat_<double>(3, 3) << 643.2, 0, 639.5, 0, 643.2, 359.5, 0, 0, 1);
  const cv::Mat I = cv::Mat::eye(3, 3, CV_64F);
  PhonePatternCalibrationConfig config;
  config.mCellLevel2Points = 1 << 20;
  config.mNumRectificationImages = 1 << 20;
  zqcal::SeedLibraryRandomGenerator(1);
  PhonePatternCalibrator calibrator(K, I, I, -50.0, config, false, {1280, 720}, {8, 6});
  const cv::Mat noDepth;
  int64_t t = 0;
  size_t k = 0, used = 0;
  std::vector<double> ms;
  for (auto _ : state) {
    // A new position, seen first while moving (not timed), then still.
    state.PauseTiming();
    const StereoView& v = views[k++ % views.size()];
    calibrator.AddImages(v.left, v.right, noDepth, t);
    t += 250;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    used += calibrator.AddImages(v.left, v.right, noDepth, t) == kTargetedUsed;
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    t += 250;
  }
  fieldtune_bench::ReportFrameTimes(state, ms);
  state.counters["used"] = static_cast<double>(used) / std::max<size_t>(1, ms.size());
  state.counters["correspondences"] = static_cast<double>(calibrator.AccumulatedLeft().size());
}
BENCHMARK(BM_TargetedAddImages)->Unit(benchmark::kMillisecond);

}  // namespace
