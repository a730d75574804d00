// Time per frame of the colour pipeline on a 5 MP (2592 x 1944) BayerRG8
// image with a colour cast: the default settings (white balance, gains,
// bilinear demosaic to BGRa8) and the same with the colour gimp correction
// on, beside an OpenCV chain doing the same work on the same image
// (bilinear Bayer conversion, per-channel gains, a gamma lookup table).
// The pipeline with the library's worker pool on or off; OpenCV with its own
// choice of threads or with one.
//
//   build/rel/bench/tessaron/tessaron_colour_pipeline_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "image/CImageBitmap.h"
#include "imgproc/CImageProcAPI.h"

namespace {

constexpr uint32_t kWidth = 2592, kHeight = 1944, kBayerRG8 = 0x01080009;
// The cast: red sites give 3/4, blue sites 3/5 of green's response.
constexpr double kRedResponse = 0.75, kBlueResponse = 0.6;

tsx::CImageBitmap& Mosaic() {
  static tsx::CImageBitmap* image = [] {
    auto* b = new tsx::CImageBitmap();
    b->Resize(kBayerRG8, kWidth, kHeight, 0, 0);
    std::mt19937 rng(7);
    for (uint32_t y = 0; y < kHeight; ++y) {
      uint8_t* row = b->GetRawData(y);
      for (uint32_t x = 0; x < kWidth; ++x) {
        const double v = double(rng() & 0xFF);
        const bool red = (y & 1) == 0 && (x & 1) == 0, blue = (y & 1) == 1 && (x & 1) == 1;
        row[x] = uint8_t(red ? v * kRedResponse : blue ? v * kBlueResponse : v);
      }
    }
    return b;
  }();
  return *image;
}

void PerFrame(benchmark::State& state) {
  state.counters["MPix/s"] = benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

// gimp 0: the default pipeline; 1: with the colour gimp correction.
// gamma 1: gamma 1/2.2 as well (the gains and the gamma share one table).
// threads 0: the library's worker pool off.
void BM_ColourPipeline(benchmark::State& state) {
  tsx::CImageProcAPI api;
  api.SetUsingThreads(state.range(2) != 0);
  tsx::IAlgorithm* pipeline = api.GetAlgorithmByName("colorpipeline");
  tsx::IParams* params = nullptr;
  tsx::IResults* results = nullptr;
  if (!pipeline || !pipeline->CreateParams(&params) || !pipeline->CreateResults(&results)) {
    state.SkipWithError("no colour pipeline");
    return;
  }
  if (state.range(1))
    for (const char* name : {"RedGamma", "GreenGamma", "BlueGamma"}) params->SetFloatNodeValue(name, 1 / 2.2);
  if (state.range(0)) {
    params->SetBooleanNodeValue("EnableColorCorrection", true);
    params->SetStringNodeValue("ColorCorrectionType", "ColorGimp");
    params->SetFloatNodeValue("SaturationAll", 20);
    params->SetFloatNodeValue("HueRed", 10);
    params->SetFloatNodeValue("LightnessBlue", -10);
    params->SetFloatNodeValue("Overlay", 50);
  }
  tsx::CImageBitmap destination;
  for (auto _ : state) {
    if (!api.ExecuteAlgorithm(pipeline, &Mosaic(), &destination, params, results)) state.SkipWithError("Run failed");
    benchmark::DoNotOptimize(destination.GetRawData(0));
  }
  double blueGain = 0;
  results->GetFloatNodeValue("BlueGain", blueGain);
  state.counters["blue_gain"] = blueGain;
  pipeline->DestroyResults(results);
  pipeline->DestroyParams(params);
  PerFrame(state);
}
BENCHMARK(BM_ColourPipeline)
    ->ArgNames({"gimp", "gamma", "threads"})
    ->Args({0, 0, 1})
    ->Args({0, 0, 0})
    ->Args({0, 1, 1})
    ->Args({0, 1, 0})
    ->Args({1, 0, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Demosaic, the white-balance gains of the cast, then gamma 1/2.2 through a
// table: three passes over the colour image.
void BM_OpenCVChain(benchmark::State& state) {
  const cv::Mat mosaic(int(kHeight), int(kWidth), CV_8UC1, Mosaic().GetRawData(0));
  const cv::Scalar gains(1.0 / kBlueResponse, 1.0, 1.0 / kRedResponse, 1.0);  // B, G, R
  cv::Mat lut(1, 256, CV_8UC1);
  for (int i = 0; i < 256; ++i) lut.at<uint8_t>(i) = cv::saturate_cast<uint8_t>(std::pow(i / 255.0, 1 / 2.2) * 255);
  cv::Mat colour;
  const int threads = cv::getNumThreads();
  if (state.range(1) == 1) cv::setNumThreads(1);
  for (auto _ : state) {
    cv::cvtColor(mosaic, colour, state.range(0) ? cv::COLOR_BayerRG2BGRA : cv::COLOR_BayerRG2BGR);
    cv::multiply(colour, gains, colour);
    cv::LUT(colour, lut, colour);
    benchmark::DoNotOptimize(colour.data);
  }
  cv::setNumThreads(threads);
  PerFrame(state);
}
// threads 0: OpenCV's own choice of worker threads; 1: one thread.
BENCHMARK(BM_OpenCVChain)
    ->ArgNames({"four_channels", "threads"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
