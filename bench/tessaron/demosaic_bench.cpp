// Demosaic time on BayerRG8 images of 1920 x 1080, 2592 x 1944 (5 MP) and
// 2448 x 2048: bilinear and HQ linear with the vectorised kernels on and
// off and with the library's worker pool on and off, pixel group, beside
// OpenCV's conversions of the same image in the same run: its bilinear
// Bayer conversion (three or four channels) and its edge-aware one, with
// OpenCV's own choice of threads or one thread. The counter "MPix/s" is
// source pixels per second of wall-clock time.
//
//   build/rel/bench/tessaron/tessaron_demosaic_bench --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <utility>

#include "image/CImageBitmap.h"
#include "imgproc/CSimpleDemosaicBilinear.h"
#include "imgproc/CSimpleDemosaicHQLinear.h"
#include "imgproc/CSimpleDemosaicPixelGroup.h"

namespace {

constexpr uint32_t kBayerRG8 = 0x01080009;
constexpr std::pair<uint32_t, uint32_t> kSizes[] = {{1920, 1080}, {2592, 1944}, {2448, 2048}};

// The random mosaic of size index i (made once).
tsx::CImageBitmap& Mosaic(int64_t i) {
  static std::map<int64_t, std::unique_ptr<tsx::CImageBitmap>> images;
  auto& image = images[i];
  if (!image) {
    image = std::make_unique<tsx::CImageBitmap>();
    image->Resize(kBayerRG8, kSizes[i].first, kSizes[i].second, 0, 0);
    std::mt19937 rng(7);
    uint8_t* p = image->GetRawData(0);
    for (uint32_t k = 0; k < image->GetRawDataSize(); ++k) p[k] = uint8_t(rng());
  }
  return *image;
}

void Rate(benchmark::State& state, int64_t size) {
  state.counters["MPix/s"] =
      benchmark::Counter(double(kSizes[size].first) * kSizes[size].second * double(state.iterations()) / 1e6,
                         benchmark::Counter::kIsRate);
}

// size: index into kSizes; sse: the vectorised kernels; threads: the worker pool.
template <class Algorithm>
void BM_Demosaic(benchmark::State& state) {
  Algorithm algorithm;
  algorithm.SetUsingSSE(state.range(1) != 0);
  algorithm.SetUsingThreads(state.range(2) != 0);
  tsx::CImageBitmap& source = Mosaic(state.range(0));
  tsx::CImageBitmap destination;
  for (auto _ : state) {
    if (!algorithm.Run(&source, &destination, nullptr, nullptr)) state.SkipWithError("Run failed");
    benchmark::DoNotOptimize(destination.GetRawData(0));
  }
  Rate(state, state.range(0));
}
BENCHMARK_TEMPLATE(BM_Demosaic, tsx::CSimpleDemosaicBilinear)
    ->ArgNames({"size", "sse", "threads"})
    ->ArgsProduct({{0, 1, 2}, {1, 0}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Demosaic, tsx::CSimpleDemosaicHQLinear)
    ->ArgNames({"size", "sse", "threads"})
    ->ArgsProduct({{0, 1, 2}, {1, 0}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Demosaic, tsx::CSimpleDemosaicPixelGroup)
    ->ArgNames({"size", "sse", "threads"})
    ->Args({2, 1, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// OpenCV's conversions of the same mosaic; the codes named like the GigE
// Vision phase give R, G, B. code 0: bilinear to three channels, 1: bilinear
// to four, 2: edge-aware (three channels).
void BM_OpenCV(benchmark::State& state) {
  tsx::CImageBitmap& source = Mosaic(state.range(0));
  const cv::Mat mosaic(int(source.GetHeight()), int(source.GetWidth()), CV_8UC1, source.GetRawData(0));
  const int codes[3] = {cv::COLOR_BayerRG2BGR, cv::COLOR_BayerRG2BGRA, cv::COLOR_BayerRG2BGR_EA};
  cv::Mat output;
  const int threads = cv::getNumThreads();
  if (state.range(2) == 1) cv::setNumThreads(1);
  for (auto _ : state) {
    cv::cvtColor(mosaic, output, codes[state.range(1)]);
    benchmark::DoNotOptimize(output.data);
  }
  cv::setNumThreads(threads);
  Rate(state, state.range(0));
}
// threads 0: OpenCV's own choice of worker threads; 1: one thread.
BENCHMARK(BM_OpenCV)
    ->ArgNames({"size", "code", "threads"})
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
