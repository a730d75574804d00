// The bar target detector on 1280 x 720 frames of a target tilted 20 degrees,
// in search mode (one threshold pair, no previous result) and in tracking
// mode (the previous threshold and dilation). Reports the median and 99th
// percentile of the per-frame time against the 33 ms frame interval.
#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include "fieldtune/core/library_random.h"
#include "fieldtune/core/pattern_corner_detector.h"
#include "frame_times.h"
#include "rendered_bar_target.h"

namespace {

std::vector<cv::Mat> Frames() {
  std::vector<cv::Mat> frames;
  for (int i = 0; i < 8; ++i) {
    zqcal::testing::BarTarget target;
    target.bars = 6;
    zqcal::testing::TargetLook look;
    look.seed = 10 + i;
    const zqcal::testing::TargetPose pose{380, 0.35 + 0.01 * i, -0.1, 0.02 * i};
    frames.push_back(zqcal::testing::RenderBarTarget({1280, 720}, target, pose, look).image);
  }
  return frames;
}


void BM_DetectPatternCorners(benchmark::State& state) {
  const bool tracking = state.range(0) != 0;
  const std::vector<cv::Mat> frames = Frames();
  zqcal::CornerDetectorParameters params{};
  zqcal::SetDefaultCornerDetectorParameters(1280, 720, false, &params);
  zqcal::SeedLibraryRandomGenerator(1);
  std::vector<cv::Point2f> corners;
  int cycle = 0;
  const zqcal::CornerDetectionResult first =
      zqcal::DetectPatternCorners(frames[0], params, zqcal::kNoPreviousCornerResult, zqcal::kSearchPair, &cycle,
                                  &corners);
  if (first.mStatus != 0) {
    state.SkipWithError("the target was not found");
    return;
  }
  std::vector<double> ms;
  size_t i = 0, found = 0;
  for (auto _ : state) {
    const cv::Mat& frame = frames[i++ % frames.size()];
    int c = 0;
    const auto start = std::chrono::steady_clock::now();
    const zqcal::CornerDetectionResult r = zqcal::DetectPatternCorners(
        frame, params, tracking ? first : zqcal::kNoPreviousCornerResult,
        tracking ? zqcal::kTrackCorners : zqcal::kSearchPair, &c, &corners);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    found += r.mStatus == 0;
    benchmark::DoNotOptimize(corners.data());
  }
  fieldtune_bench::ReportFrameTimes(state, ms);
  state.counters["found"] = static_cast<double>(found) / std::max<size_t>(1, ms.size());
}
BENCHMARK(BM_DetectPatternCorners)->Arg(0)->Arg(1)->ArgName("tracking")->Unit(benchmark::kMillisecond);

}  // namespace
