// One random-sampling rotation estimate as the targetless calibrator runs
// it on a full pair store: 6144 pairs, 200 trials of 30 iterations.
#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>

#include "fieldtune/core/library_random.h"
#include "fieldtune/core/ransac_rotation_estimator.h"

namespace {

cv::Point3f Unit(const cv::Point3f& v) { return v * (1.0f / std::sqrt(v.dot(v))); }

// Each true pair satisfies normal · (R · left) = 0: left is the point turned by R transposed, and
// the normal is perpendicular to both the right ray and the x baseline. For p = (0, 300, 1000) the
// right ray is (-50, 300, 1000), its cross product with x is (0, 1000, -300), and the dot product
// with p is 0.
void MakePairs(int count, std::vector<cv::Point3f>& left, std::vector<cv::Point3f>& normals) {
  cv::Mat R;
  cv::Rodrigues(cv::Vec3f(0.003f, -0.002f, 0.001f), R);
  R.convertTo(R, CV_32F);
  const cv::Mat Rt = R.t();
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> lateral(-0.6f, 0.6f), depth(500, 3000), share(0, 1), u(-1, 1);
  for (int i = 0; i < count; ++i) {
    const float z = depth(rng);
    const cv::Point3f p(lateral(rng) * z, lateral(rng) * z, z);
    const cv::Mat l = Rt * (cv::Mat_<float>(3, 1) << p.x, p.y, p.z);
    left.push_back(Unit({l.at<float>(0), l.at<float>(1), l.at<float>(2)}));
    const cv::Point3f right = p - cv::Point3f(50, 0, 0);
    // About 30 % of the normals are random directions, roughly 1840 of 6144, which serve as
    // outliers.
    normals.push_back(share(rng) < 0.3f ? Unit({u(rng), u(rng), u(rng)}) : Unit(right.cross({1, 0, 0})));
  }
}

void BM_RansacRotationEstimate(benchmark::State& state) {
  std::vector<cv::Point3f> left, normals;
  MakePairs(6144, left, normals);
  zqcal::SeedLibraryRandomGenerator(1);
  const cv::Mat I = cv::Mat::eye(3, 3, CV_32F);
  std::vector<unsigned char> flags;
  cv::Mat best;
  for (auto _ : state) {
    // Built anew each iteration, so its construction is timed and no estimator state carries over.
    zqcal::RansacRotationEstimator estimator(true);
    estimator.Estimate(left, normals, I, 200, 30, 0.0005f, flags, best);
    benchmark::DoNotOptimize(flags.data());
  }
  state.SetItemsProcessed(state.iterations() * 6144);
}
BENCHMARK(BM_RansacRotationEstimate)->Unit(benchmark::kMillisecond);

}  // namespace
