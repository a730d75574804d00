// YUYV to RGBA at the calibration stream size, beside OpenCV's conversion.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <random>
#include <vector>

#include "yuyv.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;

std::vector<uint8_t> Source() {
  std::vector<uint8_t> yuyv(kWidth * kHeight * 2);
  std::mt19937 rng(7);
  for (auto& b : yuyv) b = static_cast<uint8_t>(rng());
  return yuyv;
}

// Argument: the path (0 the widest vectors over the band workers, 1 128-bit
// vectors, 2 scalar), both on the caller's thread. Wall time: path 0 and
// OpenCV's default spread a frame over threads.
void BM_ConvertYuyvToRgba(benchmark::State& state) {
  const auto yuyv = Source();
  std::vector<uint8_t> rgba(kWidth * (kHeight + 1) * 4);
  const auto path = static_cast<YuyvPath>(state.range(0));
  for (auto _ : state) {
    ConvertYuyvToRgba(yuyv.data(), kWidth, kHeight, rgba.data(), path);
    benchmark::DoNotOptimize(rgba.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_ConvertYuyvToRgba)->ArgName("path")->Arg(0)->Arg(1)->Arg(2)->UseRealTime();

// Argument: OpenCV's thread count (0: its default).
void BM_OpenCvYuyvToRgba(benchmark::State& state) {
  const int threads = cv::getNumThreads();
  if (state.range(0) > 0) cv::setNumThreads(int(state.range(0)));
  auto yuyv = Source();
  const cv::Mat src(kHeight, kWidth, CV_8UC2, yuyv.data());
  cv::Mat dst(kHeight, kWidth, CV_8UC4);
  for (auto _ : state) {
    cv::cvtColor(src, dst, cv::COLOR_YUV2RGBA_YUYV);
    benchmark::DoNotOptimize(dst.data);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  cv::setNumThreads(threads);
}
BENCHMARK(BM_OpenCvYuyvToRgba)->ArgName("threads")->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
