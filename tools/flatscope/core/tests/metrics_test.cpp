/*
 * Feeds hand-made pixel lists with known errors to calculate_metrics and compares the recorded
 * samples and plot states with values worked out by hand. The Metrics tests go through
 * metric_fixture, whose plots and context carry state from one run to the next. The TemporalNoise
 * tests feed temporal_noise_history directly, one add_frame call per frame, and check its result
 * against fixed ratios or against reference_noise, a plain recomputation. That noise value first
 * appears with the 40th frame and covers the newest 39 frames. Pixel x and y are image coordinates
 * and z is in metres, while most expected errors are in millimetres or per cent.
 */
#include "flatscope/metrics.h"

#include "synthetic_wall.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace kv2::flatscope;
using kvutils::number::float3;

namespace {

// The five registered plots and a context over them.
struct metric_fixture {
  metric_fixture() {
    // One slot per entry of depth_metrics: the loop below writes p[i] for the whole table, so the
    // table and this array must have the same length.
    std::shared_ptr<metric_plot> p[5];
    for (size_t i = 0; i < depth_metrics.size(); ++i) {
      const auto& m = depth_metrics[i];
      p[i] = std::make_shared<metric_plot>(m.name, m.min, m.max, m.units, m.description, m.requires_plane_fit);
    }
    // The members of metric_plots do not follow the order of depth_metrics: the third and fourth
    // entries change places here. Keep this line in step with both when either changes.
    plots = {p[0], p[1], p[3], p[2], p[4]};
    context = std::make_shared<metrics_context>(plots);
  }

  // The defaults describe a wall at z = 1 m (z - 1 = 0) seen from 1000 mm, with no ground truth or
  // offset. Successive calls on one fixture share the context, so temporal history and plot
  // switches carry over between them.
  std::vector<single_metric_data> run(const std::vector<float3>& points, kv2::region_of_interest roi,
                                      int ground_truth = 0, float offset = 0, float baseline = 50,
                                      bool valid = true, float distance = 1000, kv2::plane plane = {0, 0, 1, -1}) {
    std::vector<single_metric_data> samples;
    calculate_metrics(*context, points, plane, roi, baseline, &intrinsics, ground_truth, valid, offset, distance, true,
                      samples);
    return samples;
  }

  // A metric that was not recorded has no key, so tests check for absence with count(), and at()
  // throws when an expected value is missing.
  static std::map<std::string, float> by_name(const std::vector<single_metric_data>& samples) {
    std::map<std::string, float> m;
    for (const auto& s : samples) m[s.name] = s.value;
    return m;
  }

  kv2_intrinsics intrinsics = flatscope_test::pinhole(640, 480, 600.f);
  metric_plots plots;
  std::shared_ptr<metrics_context> context;
};

// `count` pixels of a region starting at (x0, y0), `columns` wide, each at depth z(i).
template <class F>
std::vector<float3> pixels(int count, int columns, F z, int x0 = 100, int y0 = 100) {
  std::vector<float3> pts;
  // Fills row by row: with 20 columns, i = 23 lands at (x0 + 3, y0 + 1). The last row may stay
  // partly filled.
  for (int i = 0; i < count; ++i) pts.push_back({float(x0 + i % columns), float(y0 + i / columns), z(i)});
  return pts;
}

TEST(Metrics, FillRateAlwaysOthersOnlyWithValidPlane) {
  metric_fixture f;
  const auto pts = pixels(100, 10, [](int) { return 1.f; });
  const kv2::region_of_interest roi{100, 100, 110, 120};  // 10 x 20
  // 100 points in a region of 200 pixels give 50 %. Without a valid plane the errors have no
  // reference, so this one value is expected alone.
  auto samples = f.run(pts, roi, 0, 0, 50, /*valid=*/false);
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].name, "Fill-Rate");
  EXPECT_FLOAT_EQ(samples[0].value, 50.f);
  EXPECT_FLOAT_EQ(f.plots.fill_rate->latest(), 50.f);
  EXPECT_EQ(f.plots.plane_fit_rms->latest(), 0.f);
}

TEST(Metrics, RecordedOrderAndZAccuracyAgainstGroundTruth) {
  metric_fixture f;
  // All points on the plane at 1000 mm; ground truth 990 mm: every error 10 mm.
  const auto pts = pixels(400, 20, [](int) { return 1.f; });
  // The points lie on the plane, so the 10 mm error comes entirely from the offset argument. The
  // ground truth is the divisor: 10 / 990 is 1.0101 %.
  const auto samples = f.run(pts, {100, 100, 120, 120}, 990, 10.f);
  std::vector<std::string> names;
  for (const auto& s : samples) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Fill-Rate", "Z Accuracy", "Subpixel RMS Error", "Plane Fit RMS Error",
                                             "Plane Fit RMS Error mm"}));
  const auto v = metric_fixture::by_name(samples);
  EXPECT_FLOAT_EQ(v.at("Fill-Rate"), 100.f);
  EXPECT_NEAR(v.at("Z Accuracy"), 10.f / 990.f * 100.f, 1e-4);
  EXPECT_NEAR(v.at("Subpixel RMS Error"), 0.f, 1e-4);
  EXPECT_NEAR(v.at("Plane Fit RMS Error"), 0.f, 1e-6);
  EXPECT_TRUE(f.plots.z_accuracy->enabled());
  EXPECT_NEAR(f.plots.z_accuracy->latest(), 1.0101f, 1e-4);
}

TEST(Metrics, ZAccuracyTakesUpperMiddleOfEvenCount) {
  metric_fixture f;
  // Sorted these are 4, 6, 8, 10, and index 4 / 2 = 2 picks 8. A ground truth of 100 mm makes the
  // percentage equal to the error in millimetres.
  const float errors_mm[] = {10, 4, 8, 6};
  const auto pts = pixels(4, 4, [&](int i) { return 1.f + errors_mm[i] / 1000.f; });
  const auto v = metric_fixture::by_name(f.run(pts, {100, 100, 104, 101}, 100));
  EXPECT_NEAR(v.at("Z Accuracy"), 8.f, 1e-3);  // median 8 mm of 100 mm, not 7
}

TEST(Metrics, GroundTruthDecidesZAccuracyPlot) {
  metric_fixture f;
  const auto pts = pixels(16, 4, [](int) { return 1.f; });
  const kv2::region_of_interest roi{100, 100, 104, 104};
  // A ground truth of 0 cannot serve as divisor, so no value is expected. The three runs share one
  // fixture to show that the plot's switch is set anew from the ground truth of each run.
  EXPECT_EQ(metric_fixture::by_name(f.run(pts, roi, 0)).count("Z Accuracy"), 0u);
  EXPECT_FALSE(f.plots.z_accuracy->enabled());
  // A negative ground truth still gives a value, but the plot stays off.
  EXPECT_EQ(metric_fixture::by_name(f.run(pts, roi, -500)).count("Z Accuracy"), 1u);
  EXPECT_FALSE(f.plots.z_accuracy->enabled());
  f.run(pts, roi, 1500);
  EXPECT_TRUE(f.plots.z_accuracy->enabled());
}

TEST(Metrics, OutlierTrimStartsAt200Points) {
  // One far outlier among points on the plane: from 200 points on, the
  // nearest and the farthest half per cent are dropped before the errors.
  for (const int n : {199, 200, 401}) {
    // A new fixture for each count keeps plots and history of one size out of the next.
    metric_fixture f;
    const auto pts = pixels(n, 20, [&](int i) { return i == 7 ? 1.05f : 1.f; });
    const auto v = metric_fixture::by_name(f.run(pts, {100, 100, 120, 130}));
    if (n == 199) {
      // Half a per cent of 199 is less than one whole point, so the 50 mm outlier stays and gives
      // about 50 / sqrt(199) = 3.5 mm.
      EXPECT_GT(v.at("Plane Fit RMS Error mm"), 1.f) << n;
    } else {
      // With 200 points one is dropped at each end, with 401 two. The outlier is the farthest
      // point, so what remains lies on the plane.
      EXPECT_NEAR(v.at("Plane Fit RMS Error mm"), 0.f, 1e-4) << n;
    }
  }
}

TEST(Metrics, PlaneFitAndSubpixelRms) {
  metric_fixture f;
  // Errors of +-2 mm about a plane 1000 mm away: RMS 2 mm, 0.2 % of the range.
  const auto pts = pixels(100, 10, [](int i) { return i % 2 ? 1.002f : 0.998f; }, 320, 240);
  const auto v = metric_fixture::by_name(f.run(pts, {320, 240, 330, 250}));
  EXPECT_NEAR(v.at("Plane Fit RMS Error mm"), 2.f, 1e-3);
  EXPECT_NEAR(v.at("Plane Fit RMS Error"), 0.2f, 1e-4);
  // Disparity k / r with k = 50 mm x 0.001 x 600 px = 30 px m: about 30 x 0.002 px.
  EXPECT_NEAR(v.at("Subpixel RMS Error"), 30.f * 0.002f, 1e-3);
}

TEST(Metrics, MissingBaselineAndZeroDistanceDropValues) {
  metric_fixture f;
  const auto pts = pixels(16, 4, [](int) { return 1.f; });
  // Each bad argument removes its own values: the negative baseline the subpixel error, the zero
  // distance both plane fit errors, including the one in millimetres.
  const auto v = metric_fixture::by_name(f.run(pts, {100, 100, 104, 104}, 0, 0, /*baseline=*/-1, true, /*distance=*/0));
  EXPECT_EQ(v.count("Subpixel RMS Error"), 0u);
  EXPECT_EQ(v.count("Plane Fit RMS Error"), 0u);  // 0 / 0 is not recorded
  EXPECT_EQ(v.count("Plane Fit RMS Error mm"), 0u);
  // NaN compares unequal to 0, so a NaN stored in one of the 200 slots would fail this comparison.
  EXPECT_EQ(f.plots.plane_fit_rms->values(), (std::array<float, 200>{}));
}

TEST(Metrics, TemporalNoiseFromThe40thFrameAndResetClearsIt) {
  metric_fixture f;
  const kv2::region_of_interest roi{10, 10, 14, 13};
  int frame = 0;
  const auto next = [&] {
    ++frame;
    // Each pixel cycles through 1.000, 1.001 and 1.002 m, and the 12 pixels fill the 4 x 3 region
    // exactly.
    const auto pts = pixels(12, 4, [&](int i) { return 1.f + 0.001f * float((i + frame) % 3); }, 10, 10);
    return metric_fixture::by_name(f.run(pts, roi)).count("Temporal Noise") == 1;
  };
  for (int i = 1; i <= 39; ++i) EXPECT_FALSE(next()) << i;
  EXPECT_TRUE(next());
  // A second value in a row shows that the window slides on after 40 frames and does not start
  // filling again.
  EXPECT_TRUE(next());
  f.context->reset();
  for (int i = 1; i <= 39; ++i) EXPECT_FALSE(next()) << "after reset " << i;
  EXPECT_TRUE(next());
}

// ---- temporal noise against the direct computation -------------------------

// The tensor computation in float, frame lists and all.
float reference_noise(const std::vector<std::vector<float3>>& frames, const kv2::region_of_interest& roi) {
  const int w = roi.width(), h = roi.height();
  // One row per region pixel and one column per frame; 0 stands for a frame in which the pixel had
  // no depth.
  std::vector<std::vector<float>> cells(size_t(w * h), std::vector<float>(frames.size(), 0.f));
  for (size_t i = 0; i < frames.size(); ++i)
    for (const auto& p : frames[i]) {
      // The lower bounds of the region belong to it and the upper bounds do not, which matches
      // width() x height() cells.
      const int px = int(p.x), py = int(p.y);
      if (px >= roi.min_x && px < roi.max_x && py >= roi.min_y && py < roi.max_y)
        cells[size_t((py - roi.min_y) * w + px - roi.min_x)][i] = p.z * 1000.f;
    }
  std::vector<float> ratios;
  for (auto& c : cells) {
    std::vector<float> v;
    for (float x : c)
      if (x != 0) v.push_back(x);
    if (v.empty()) {
      // A pixel without any depth counts as ratio 0 and stays in the final median, so empty pixels
      // pull the result down.
      ratios.push_back(0);
      continue;
    }
    double sum = 0;
    for (float x : v) sum += x;
    const double mean = sum / v.size();
    double sq = 0;
    for (float x : v) sq += (x - mean) * (x - mean);
    // Divides by n, not n - 1: this is the deviation of the whole window, not an estimate from a
    // sample.
    const double dev = std::sqrt(sq / v.size());
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (double(v[n / 2 - 1]) + v[n / 2]) * 0.5;
    ratios.push_back(median != 0 ? float(dev / median) : 0.f);
  }
  std::sort(ratios.begin(), ratios.end());
  const size_t n = ratios.size();
  // The median is taken over the pixels' ratios, so a few very noisy pixels barely move the
  // result.
  const double median = n % 2 ? ratios[n / 2] : (double(ratios[n / 2 - 1]) + ratios[n / 2]) * 0.5;
  return float(median * 100);
}

TEST(TemporalNoise, PixelRatiosAndEmptyPixels) {
  // The empty pixels add zeros to the ratios: {r} gives r, {0, r} gives r / 2, and {0, 0, r} gives
  // 0.
  struct Case {
    const char* name;
    int width;  // region of width x 1; only the first pixel has depth
    float expected;
  };
  const float ratio = 5.f / 1005.f * 100.f;  // 1000, 1000, 1010, 1010 mm: deviation 5, median 1005
  for (const Case c : {Case{"one pixel", 1, ratio}, Case{"with an empty pixel", 2, ratio / 2},
                       Case{"with two empty pixels", 3, 0.f}}) {
    temporal_noise_history history;
    const kv2::region_of_interest roi{5, 5, 5 + c.width, 6};
    const float depths_m[] = {1.0f, 1.0f, 1.01f, 1.01f};
    std::optional<float> value;
    for (int frame = 1; frame <= 40; ++frame) {
      std::vector<float3> pts;
      // If this depth were still counted at frame 40, the pixel's median would be 1010 mm instead
      // of 1005 and its deviation far larger than 5 mm.
      if (frame == 1) pts.push_back({5, 5, 3.f});  // leaves the window with frame 40
      if (frame >= 37) pts.push_back({5, 5, depths_m[frame - 37]});
      value = history.add_frame(pts, roi);
      if (frame < 40) {
        EXPECT_FALSE(value) << c.name << frame;
      }
    }
    ASSERT_TRUE(value) << c.name;
    EXPECT_NEAR(*value, c.expected, 1e-4) << c.name;
  }
}

TEST(TemporalNoise, MatchesDirectComputationAcrossRegionChanges) {
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.f, 0.002f);
  std::uniform_real_distribution<float> coin(0.f, 1.f);
  // The regions move, stay the same and shrink, and they overlap, so that depths kept under wrong
  // coordinates would show up as a difference.
  const kv2::region_of_interest regions[] = {{0, 0, 12, 9}, {3, 2, 15, 12}, {3, 2, 15, 12}, {0, 0, 4, 3}};
  temporal_noise_history history;
  std::vector<std::vector<float3>> frames;
  for (const auto& roi : regions) {
    // 45 frames are more than the 39 kept in the list, so by the end of each region the list holds
    // that region's frames alone.
    for (int k = 0; k < 45; ++k) {
      // A point cloud of the whole 16 x 12 image; the history ignores what
      // lies outside the region, and so does the direct computation.
      std::vector<float3> pts;
      for (int y = roi.min_y; y < roi.max_y; ++y)
        for (int x = roi.min_x; x < roi.max_x; ++x)
          if (coin(rng) > 0.2f) {
            // Depths in whole steps of the 1 mm depth unit, as a Z16 frame gives them.
            const float raw = std::round((1.2f + 0.01f * x + noise(rng)) * 1000.f);
            pts.push_back({float(x), float(y), raw * 0.001f});
          }
      frames.push_back(pts);
      // The list is not emptied when the region changes: reference_noise sorts older points into
      // the current region by their coordinates.
      if (frames.size() > 39) frames.erase(frames.begin());
      const auto value = history.add_frame(pts, roi);
      if (history.frames_added() >= 40) {
        ASSERT_TRUE(value);
        // The tolerance is absolute up to a noise of 1 % and relative above it.
        EXPECT_NEAR(*value, reference_noise(frames, roi), 1e-4f * std::max(1.f, *value));
      }
    }
  }
}

}  // namespace

namespace {

// Pixels whose depths over the window spread beyond 255 steps (edges that
// flicker between near and far, slow drifts, holes), which the history keeps
// in wide windows and moves back once they fit again.
TEST(TemporalNoise, WideSpreadsMatchDirectComputation) {
  struct Case {
    const char* name;
    float (*depth_mm)(int pixel, int frame, std::mt19937& rng);  // 0: no depth
  };
  const Case cases[] = {
      {"flicker near and far",
       [](int pixel, int, std::mt19937& rng) {
         // Jumps between about 800 and 3000 mm spread over some 2200 steps.
         return (rng() % 3 == 0) ? 3000.f + float(pixel) : 800.f + float(rng() % 5);
       }},
      {"drift past 255 steps and back",
       [](int pixel, int frame, std::mt19937&) {
         // Rises 9 mm per frame for 60 frames, then falls. A window of 39 frames on one slope
         // spans 38 x 9 = 342 steps, but one centred on the turn spans only 19 x 9 = 171 and fits
         // again.
         const int t = frame % 120;
         return 1000.f + float(pixel) + 9.f * float(t < 60 ? t : 120 - t);
       }},
      {"rare far outliers and holes",
       [](int pixel, int frame, std::mt19937& rng) {
         // About one frame in 20 has no depth and another one in 20 reads 6000 mm. The other
         // depths stay within 1500 to 1505 mm, so a window without an outlier is narrow.
         const unsigned r = rng() % 20;
         if (r == 0) return 0.f;
         if (r == 1) return 6000.f;
         return 1500.f + float(pixel % 3) + float(frame % 4);
       }},
      {"lowest and highest steps",
       [](int pixel, int, std::mt19937& rng) {
         // Odd pixels spread over 256 - 1 = 255 steps, exactly the limit, and even pixels over
         // almost the full 16-bit range.
         return (rng() % 2) ? 1.f : (pixel % 2 ? 256.f : 65535.f);
       }},
  };
  const kv2::region_of_interest roi{2, 1, 8, 4};
  for (const Case& c : cases) {
    // Restarting the generator for each case keeps its depths independent of the cases before it.
    std::mt19937 rng(11);
    temporal_noise_history history;
    std::vector<std::vector<float3>> frames;
    for (int frame = 0; frame < 200; ++frame) {
      std::vector<float3> pts;
      int pixel = 0;
      for (int y = roi.min_y; y < roi.max_y; ++y)
        for (int x = roi.min_x; x < roi.max_x; ++x, ++pixel) {
          const float mm = c.depth_mm(pixel, frame, rng);
          if (mm > 0) pts.push_back({float(x), float(y), mm * 0.001f});
        }
      frames.push_back(pts);
      if (frames.size() > 39) frames.erase(frames.begin());
      const auto value = history.add_frame(pts, roi);
      // frame counts from 0, so 39 is the 40th call.
      if (frame >= 39) {
        ASSERT_TRUE(value) << c.name << " frame " << frame;
        EXPECT_NEAR(*value, reference_noise(frames, roi), 1e-4f * std::max(1.f, *value))
            << c.name << " frame " << frame;
      }
    }
  }
}

}  // namespace
