// Binary descriptors of one 1280 x 800 frame on the same keypoints: our
// BRIEF of 16, 32 and 64 bytes against OpenCV's ORB descriptor (32 bytes,
// one pyramid level: the keypoints carry no other). BM_BriefAgainstOrb runs
// both on every iteration and reports the times and their ratios: per
// keypoint (BRIEF-64 time / ORB-32 time) and per descriptor bit (BRIEF-64
// time / 512 against ORB-32 time / 256). Run pinned to one core, e.g.
//   taskset -c 2 build/rel/bench/fieldtune/fieldtune_bench --benchmark_filter=Brief
//     --benchmark_repetitions=7 --benchmark_report_aggregates_only=true
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "fieldtune/core/brief_extractor.h"

namespace {

struct Frame {
  cv::Mat image;
  std::vector<cv::KeyPoint> keypoints;
  Frame() {
    cv::Mat noise(cv::Size(1280, 800), CV_32F);
    cv::RNG(21).fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
    cv::GaussianBlur(noise, noise, cv::Size(0, 0), 2.2);
    cv::normalize(noise, noise, 0, 255, cv::NORM_MINMAX);
    noise.convertTo(image, CV_8U);
    std::vector<cv::KeyPoint> all;
    cv::FastFeatureDetector::create(8, true)->detect(image, all);
    // Far enough inside for both extractors, so both describe every one.
    for (const cv::KeyPoint& k : all)
      if (k.pt.x >= 40 && k.pt.y >= 40 && k.pt.x < image.cols - 40 && k.pt.y < image.rows - 40)
        keypoints.push_back(k);
  }
};

const Frame& TheFrame() {
  static const Frame frame;
  return frame;
}

cv::Ptr<cv::ORB> Orb() { return cv::ORB::create(500, 1.2f, 1); }

void BM_BriefDescriptors(benchmark::State& state) {
  const Frame& f = TheFrame();
  const zqcal::BriefExtractor brief(static_cast<int>(state.range(0)));
  cv::Mat d;
  for (auto _ : state) {
    std::vector<cv::KeyPoint> k = f.keypoints;
    brief.Compute(f.image, k, d);
    benchmark::DoNotOptimize(d.data);
  }
  state.counters["keypoints"] = static_cast<double>(d.rows);
}
BENCHMARK(BM_BriefDescriptors)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_OrbDescriptors(benchmark::State& state) {
  const Frame& f = TheFrame();
  const cv::Ptr<cv::ORB> orb = Orb();
  cv::Mat d;
  for (auto _ : state) {
    std::vector<cv::KeyPoint> k = f.keypoints;
    orb->compute(f.image, k, d);
    benchmark::DoNotOptimize(d.data);
  }
  state.counters["keypoints"] = static_cast<double>(d.rows);
}
BENCHMARK(BM_OrbDescriptors)->Unit(benchmark::kMillisecond);

void BM_BriefAgainstOrb(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  const Frame& f = TheFrame();
  const zqcal::BriefExtractor brief(64);
  const cv::Ptr<cv::ORB> orb = Orb();
  cv::Mat db, dorb;
  double briefSeconds = 0, orbSeconds = 0;
  for (auto _ : state) {
    std::vector<cv::KeyPoint> kb = f.keypoints, ko = f.keypoints;
    const auto t0 = clock::now();
    brief.Compute(f.image, kb, db);
    const auto t1 = clock::now();
    orb->compute(f.image, ko, dorb);
    const auto t2 = clock::now();
    benchmark::DoNotOptimize(db.data);
    benchmark::DoNotOptimize(dorb.data);
    const double b = std::chrono::duration<double>(t1 - t0).count(), o = std::chrono::duration<double>(t2 - t1).count();
    briefSeconds += b;
    orbSeconds += o;
    state.SetIterationTime(b + o);
  }
  if (db.rows != dorb.rows) state.SkipWithError("the extractors kept different keypoints");
  const double n = static_cast<double>(state.iterations());
  state.counters["keypoints"] = static_cast<double>(db.rows);
  state.counters["brief64_ms"] = 1e3 * briefSeconds / n;
  state.counters["orb32_ms"] = 1e3 * orbSeconds / n;
  state.counters["ratio_per_keypoint"] = briefSeconds / orbSeconds;
  state.counters["ratio_per_bit"] = (briefSeconds / 512) / (orbSeconds / 256);
  state.counters["popcnt"] = zqcal::HammingDistanceUsesHardware() ? 1 : 0;
}
BENCHMARK(BM_BriefAgainstOrb)->UseManualTime()->Unit(benchmark::kMillisecond);

// Matching cost: one left descriptor against 1000 right ones.
void BM_Hamming(benchmark::State& state) {
  const bool portable = state.range(0) == 0;
  cv::Mat rows(1001, 64, CV_8U);
  cv::RNG(3).fill(rows, cv::RNG::UNIFORM, 0, 256);
  for (auto _ : state) {
    int best = 1 << 30;
    for (int j = 1; j < rows.rows; ++j) {
      const int h = portable ? zqcal::HammingDistancePortable(rows.ptr<uint8_t>(0), rows.ptr<uint8_t>(j), 64)
                             : zqcal::HammingDistance(rows.ptr<uint8_t>(0), rows.ptr<uint8_t>(j), 64);
      best = std::min(best, h);
    }
    benchmark::DoNotOptimize(best);
  }
  state.SetLabel(portable ? "portable" : (zqcal::HammingDistanceUsesHardware() ? "popcnt" : "portable (no popcnt)"));
}
BENCHMARK(BM_Hamming)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
