// One targetless frame at 1280 x 720 as the calibrator takes it: features of
// both images cell by cell, matching, refinement, the inlier selection of
// the frame and of a full pair store, and the grid update. The camera
// delivers a frame every 200 ms at most. The argument is the blur (tenths
// of a pixel) of the random texture: 30 gives about 10,000 corners an
// image, a busy scene; 20 about 25,000, far more than a room offers.
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "fieldtune/core/fieldtuner.h"
#include "fieldtune/core/library_random.h"

namespace {

cv::Mat Texture(cv::Size size, unsigned seed, double blur) {
  cv::Mat noise(size, CV_32F);
  cv::RNG(seed).fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
  cv::GaussianBlur(noise, noise, cv::Size(0, 0), blur);
  cv::normalize(noise, noise, 0, 255, cv::NORM_MINMAX);
  cv::Mat out;
  noise.convertTo(out, CV_8U);
  return out;
}

void BM_TargetlessAddImages(benchmark::State& state) {
  const cv::Size size(1280, 720);
  const cv::Mat K = (cv::Mat_<double>(3, 3) << 643, 0, 640, 0, 643, 360, 0, 0, 1);
  const cv::Mat I = cv::Mat::eye(3, 3, CV_64F);
  zqcal::TargetlessCalibrationConfig config;
  config.mMinScoreForError = 0.0f;
  config.mCellLevel2Pairs = 1 << 20;  // never full: every frame does the whole work
  config.mCellLevel3Pairs = 1 << 20;
  zqcal::SeedLibraryRandomGenerator(1);
  zqcal::Fieldtuner tuner(K, I, I, -50.0, config, size, {8, 6}, false, zqcal::kFeaturesFastBrief);
  // Right views 20 pixels of disparity away, with half a pixel of vertical error.
  std::vector<cv::Mat> left, right;
  const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, -20, 0, 1, 0.5);
  for (unsigned i = 0; i < 8; ++i) {
    left.push_back(Texture(size, 100 + i, state.range(0) / 10.0));
    cv::Mat r;
    cv::warpAffine(left.back(), r, shift, size, cv::INTER_LINEAR, cv::BORDER_REFLECT);
    right.push_back(r);
  }
  const cv::Mat mask = cv::Mat::zeros(6, 8, CV_8U);
  int64_t time = 0;
  // Fill the pair store first.
  for (int i = 0; i < 8; ++i, time += 200) tuner.AddImages(left[i], right[i], mask, true, time);
  size_t k = 0;
  for (auto _ : state) {
    const int status = tuner.AddImages(left[k % 8], right[k % 8], mask, true, time);
    if (status != zqcal::kTargetlessUsed) state.SkipWithError("frame not used");
    ++k;
    time += 200;
  }
  state.counters["stored_pairs"] = static_cast<double>(tuner.StoreLeft().size());
}
BENCHMARK(BM_TargetlessAddImages)->Arg(30)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
