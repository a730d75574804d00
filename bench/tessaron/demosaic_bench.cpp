// Demosaic throughput on a 2448 x 2048 BayerRG8 image: bilinear, HQ linear
// and pixel group with the vectorised kernels on and off, beside OpenCV's
// bilinear Bayer conversion of the same image in the same run. The counter
// "MPix/s" is source pixels per second of wall-clock time (OpenCV may use
// several threads; ours run on one).
//
//   build/rel/bench/tessaron/tessaron_demosaic_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "image/CImageBitmap.h"
#include "imgproc/CSimpleDemosaicBilinear.h"
#include "imgproc/CSimpleDemosaicHQLinear.h"
#include "imgproc/CSimpleDemosaicPixelGroup.h"

namespace {

constexpr uint32_t kWidth = 2448, kHeight = 2048, kBayerRG8 = 0x01080009;

const tsx::CImageBitmap& Mosaic() {
  static tsx::CImageBitmap* image = [] {
    auto* b = new tsx::CImageBitmap();
    b->Resize(kBayerRG8, kWidth, kHeight, 0, 0);
    std::mt19937 rng(7);
    uint8_t* p = b->GetRawData(0);
    for (uint32_t i = 0; i < b->GetRawDataSize(); ++i) p[i] = uint8_t(rng());
    return b;
  }();
  return *image;
}

void Rate(benchmark::State& state) {
  state.counters["MPix/s"] = benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

template <class Algorithm>
void BM_Demosaic(benchmark::State& state) {
  Algorithm algorithm;
  algorithm.SetUsingSSE(state.range(0) != 0);
  tsx::CImageBitmap& source = const_cast<tsx::CImageBitmap&>(Mosaic());
  tsx::CImageBitmap destination;
  for (auto _ : state) {
    if (!algorithm.Run(&source, &destination, nullptr, nullptr)) state.SkipWithError("Run failed");
    benchmark::DoNotOptimize(destination.GetRawData(0));
  }
  Rate(state);
}
BENCHMARK_TEMPLATE(BM_Demosaic, tsx::CSimpleDemosaicBilinear)->ArgName("sse")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Demosaic, tsx::CSimpleDemosaicHQLinear)->ArgName("sse")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Demosaic, tsx::CSimpleDemosaicPixelGroup)->ArgName("sse")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

// OpenCV's bilinear conversion of the same mosaic, to a three-channel image;
// the code named like the GigE Vision phase gives R, G, B.
void BM_OpenCVBilinear(benchmark::State& state) {
  tsx::CImageBitmap& source = const_cast<tsx::CImageBitmap&>(Mosaic());
  const cv::Mat mosaic(int(kHeight), int(kWidth), CV_8UC1, source.GetRawData(0));
  cv::Mat output;
  const int threads = cv::getNumThreads();
  if (state.range(1) == 1) cv::setNumThreads(1);
  for (auto _ : state) {
    cv::cvtColor(mosaic, output, state.range(0) ? cv::COLOR_BayerRG2BGRA : cv::COLOR_BayerRG2BGR);
    benchmark::DoNotOptimize(output.data);
  }
  cv::setNumThreads(threads);
  Rate(state);
}
// threads 0: OpenCV's own choice of worker threads; 1: one thread, as ours.
BENCHMARK(BM_OpenCVBilinear)
    ->ArgNames({"four_channels", "threads"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
