// One analysis pass of a 1280 x 720 depth frame with a region covering 80 %
// (and the program's default 40 %) of its width and height: gathering and
// deprojecting the region, the plane fit, the five metrics and the temporal
// history of 39 frames.
#include "flatscope/depth_analysis.h"
#include "flatscope/metrics.h"
#include "synthetic_wall.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kv2::flatscope;

struct scene {
  explicit scene(float region_fraction = 0.8f) {
    for (unsigned i = 0; i < frames.size(); ++i)
      frames[i] = flatscope_test::render({1.0, 0.05, -0.02, 0.0015, 0.01, i + 1}, intrinsics);
    inputs.intrinsics = intrinsics;
    inputs.roi = flatscope_test::centred_region(intrinsics, region_fraction);
    inputs.baseline_mm = 50;
    inputs.ground_truth_mm = 1000;
    inputs.plane_fit_valid = true;
    std::shared_ptr<metric_plot> p[5];
    for (size_t i = 0; i < depth_metrics.size(); ++i) {
      const auto& m = depth_metrics[i];
      p[i] = std::make_shared<metric_plot>(m.name, m.min, m.max, m.units, m.description, m.requires_plane_fit);
    }
    context = std::make_shared<metrics_context>(metric_plots{p[0], p[1], p[3], p[2], p[4]});
    callback = make_metric_callback(context);
  }

  kv2_intrinsics intrinsics = flatscope_test::pinhole(1280, 720, 640.f);
  std::array<std::vector<uint16_t>, 8> frames;
  analysis_inputs inputs;
  std::shared_ptr<metrics_context> context;
  metric_callback callback;
  depth_analyzer analyzer;
};

// Argument: the region's share of the width and of the height, in per cent.
void BM_AnalysisPass(benchmark::State& state) {
  scene s(float(state.range(0)) / 100.f);
  std::vector<single_metric_data> samples;
  size_t frame = 0;
  // Fill the temporal history so every measured pass computes the noise.
  for (int i = 0; i < 40; ++i)
    s.analyzer.analyze(flatscope_test::view(s.frames[frame++ % s.frames.size()], s.intrinsics), s.inputs, samples,
                       s.callback);
  for (auto _ : state) {
    samples.clear();
    const analysis_result r = s.analyzer.analyze(flatscope_test::view(s.frames[frame++ % s.frames.size()], s.intrinsics),
                                                 s.inputs, samples, s.callback);
    benchmark::DoNotOptimize(r);
  }
  state.counters["region_pixels"] = double(s.inputs.roi.width()) * s.inputs.roi.height();
}
BENCHMARK(BM_AnalysisPass)->Arg(80)->Arg(40)->Unit(benchmark::kMillisecond);

// The parts on their own, to see where a pass spends its time.
void BM_PlaneFitOnly(benchmark::State& state) {
  scene s;
  std::vector<single_metric_data> samples;
  for (auto _ : state) {
    const analysis_result r =
        s.analyzer.analyze(flatscope_test::view(s.frames[0], s.intrinsics), s.inputs, samples, nullptr);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_PlaneFitOnly)->Unit(benchmark::kMillisecond);

void BM_TemporalHistoryOnly(benchmark::State& state) {
  scene s;
  std::vector<single_metric_data> samples;
  std::array<std::vector<kvutils::number::float3>, 8> pixels;
  for (size_t i = 0; i < pixels.size(); ++i) {
    s.analyzer.analyze(flatscope_test::view(s.frames[i], s.intrinsics), s.inputs, samples, nullptr);
    pixels[i] = s.analyzer.region_pixels();
  }
  temporal_noise_history history;
  size_t frame = 0;
  for (int i = 0; i < 40; ++i) history.add_frame(pixels[frame++ % pixels.size()], s.inputs.roi);
  for (auto _ : state) benchmark::DoNotOptimize(history.add_frame(pixels[frame++ % pixels.size()], s.inputs.roi));
}
BENCHMARK(BM_TemporalHistoryOnly)->Unit(benchmark::kMillisecond);

}  // namespace
