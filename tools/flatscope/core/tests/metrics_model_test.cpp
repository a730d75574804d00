/*
 * Checks a metrics_model against a simulated camera whose wall has known distance, tilt, noise and
 * holes, so expected results follow from geometry instead of stored data. A frameset goes through
 * enqueue to the model's analysis thread, which calls on_metrics; the fixture wraps that callback
 * and appends the values to frames_ under mutex_, where the test thread picks them up. Metrics
 * that need a plane appear only after one frameset has been analysed and update_plane_fit_validity
 * has accepted its result, hence the repeated analyse, validate, analyse order. The last tests
 * cover shutdown and concurrent calls.
 */
#include "flatscope/metrics_model.h"

#include "flatscope/metrics.h"
#include "sim_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>

using namespace kv2::flatscope;
using flatscope_test::eventually;

namespace {

constexpr double pi = 3.14159265358979323846;

// The real model on the simulated camera, with the five registered metrics,
// a callback that also keeps the names of each frame's metric values, and
// one frameset handed over at a time.
class MetricsModelOnSimulatedCamera : public ::testing::Test {
 protected:
  // The old model is destroyed before the old session. Scenes can be opened one after another in a
  // test this way.
  void open(const std::string& scene) {
    model_.reset();
    session_.reset();
    session_ = std::make_unique<flatscope_test::sim_session>(scene);
    metrics_model::options opts;
    opts.idle_poll = std::chrono::milliseconds(1);
    opts.analysis_pause = std::chrono::milliseconds(1);
    // While record_base_ is unset this returns nullopt, which start_recording treats as a
    // cancelled dialog.
    opts.choose_path = [this]() -> std::optional<std::string> { return record_base_; };
    model_ = std::make_unique<metrics_model>(host_, opts);
    // One slot for each entry of depth_metrics. The loop below does not check the bound, so the
    // array has to grow with that table.
    std::shared_ptr<metric_plot> p[5];
    for (size_t i = 0; i < depth_metrics.size(); ++i) {
      const auto& m = depth_metrics[i];
      p[i] = model_->register_metric(m.name, m.min, m.max, m.requires_plane_fit, m.units, m.description);
    }
    // The third and fourth plots go in the opposite order to the registration table, hence p[3]
    // before p[2]; a straight list would swap these two metrics' plots.
    context_ = std::make_shared<metrics_context>(metric_plots{p[0], p[1], p[3], p[2], p[4]});
    model_->use_metrics(context_);
    // Copied after use_metrics, so the wrapper below calls the callback that is in place by then.
    const metric_callback metrics = model_->on_metrics;
    model_->on_metrics = [this, metrics](const std::vector<kvutils::number::float3>& pts,
                                         const std::vector<kvutils::number::float3>& points, kv2::plane pl,
                                         kv2::region_of_interest roi, float bl, const kv2_intrinsics* in, int gt,
                                         bool valid, float off, float dist, bool, std::vector<single_metric_data>&) {
      // The model's own flag and output vector are ignored. Passing true and a local vector
      // collects the values although nothing is being recorded.
      std::vector<single_metric_data> values;
      metrics(pts, points, pl, roi, bl, in, gt, valid, off, dist, true, values);
      // This runs on the analysis thread while the test thread reads frames_. The lock is taken
      // after the metrics are computed, so it covers just the append.
      std::lock_guard<std::mutex> lock(mutex_);
      frames_.push_back(values);
    };
    model_->set_stream_parameters(session_->intrinsics, session_->depth_units, session_->baseline_mm);
  }

  // Hands one frameset over and waits for its analysis; returns its metric values.
  std::map<std::string, float> analyse_next() {
    // Counted before the handover: a quick analysis could otherwise finish first, and the wait
    // would then look for one frame too many.
    const size_t before = analysed();
    model_->enqueue(session_->next());
    EXPECT_TRUE(eventually([&] { return analysed() > before; }));
    std::lock_guard<std::mutex> lock(mutex_);
    std::map<std::string, float> values;
    // A metric that was not computed has no key here, so tests use count() to prove absence, and
    // at() throws if an expected value is missing.
    for (const auto& s : frames_.back()) values[s.name] = s.value;
    return values;
  }
  // Takes mutex_, which is not recursive, so it must not be called with the lock held.
  size_t analysed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_.size();
  }

  flatscope_test::fake_host host_;
  std::unique_ptr<flatscope_test::sim_session> session_;
  std::unique_ptr<metrics_model> model_;
  std::shared_ptr<metrics_context> context_;
  std::mutex mutex_;
  std::vector<std::vector<single_metric_data>> frames_;
  std::optional<std::string> record_base_;
};

TEST_F(MetricsModelOnSimulatedCamera, SceneTable) {
  struct Scene {
    double distance_mm, tilt_x_deg, tilt_y_deg, noise_px, holes;
  };
  const Scene scenes[] = {
      {1000, 0, 0, 0.08, 0.01},
      {1500, 3, -4, 0.05, 0.05},
      {700, -6, 2, 0.1, 0.0},
      {2000, 0, 8, 0.08, 0.2},
  };
  for (const Scene& s : scenes) {
    char scene[256];
    std::snprintf(scene, sizeof scene,
                  "{\"distance_mm\": %g, \"tilt_x_deg\": %g, \"tilt_y_deg\": %g, \"disparity_noise_px\": %g, "
                  "\"hole_fraction\": %g}",
                  s.distance_mm, s.tilt_x_deg, s.tilt_y_deg, s.noise_px, s.holes);
    SCOPED_TRACE(scene);
    frames_.clear();
    open(scene);

    analyse_next();
    ASSERT_TRUE(model_->update_plane_fit_validity());  // the aiming pass: corners form a quadrilateral
    std::map<std::string, float> v;
    for (int i = 0; i < 5; ++i) v = analyse_next();
    const analysis_result r = model_->get_latest();

    // The wall's normal, turned about x then y, seen from the camera.
    const double ax = s.tilt_x_deg * pi / 180, ay = s.tilt_y_deg * pi / 180;
    // For tilts of 3 and -4 degrees this gives about (-0.070, -0.052, 0.996). The wall 1500 mm
    // away along the axis is then 1494 mm away at right angles, and the angle is acos(0.996),
    // about 5 degrees.
    const double nx = std::sin(ay) * std::cos(ax), ny = -std::sin(ax), nz = std::cos(ay) * std::cos(ax);
    EXPECT_NEAR(r.distance_mm, s.distance_mm * nz, s.distance_mm * nz * 0.002);
    EXPECT_NEAR(r.angle_deg, std::acos(nz) * 180 / pi, 0.5);
    EXPECT_NEAR(std::atan2(r.plane.a, r.plane.c) * 180 / pi, std::atan2(nx, nz) * 180 / pi, 0.5);
    EXPECT_NEAR(std::asin(r.plane.b) * 180 / pi, std::asin(ny) * 180 / pi, 0.5);
    // A turn about y moves the normal along x, so the result's tilt_x follows the scene's
    // tilt_y_deg. At zero tilt noise alone would decide the sign, so that case is skipped.
    if (s.tilt_y_deg != 0) {
      EXPECT_EQ(r.tilt_x > 0, s.tilt_y_deg > 0);
    }
    // The sign is reversed here because ny is -sin(ax).
    if (s.tilt_x_deg != 0) {
      EXPECT_EQ(r.tilt_y > 0, s.tilt_x_deg < 0);
    }

    const kv2::region_of_interest roi = model_->roi();
    // Three standard deviations of a random share, in percent. With 5 % holes and 10000 pixels
    // that is 3 * sqrt(0.0475 / 10000) * 100, about 0.65; without holes it is 0 and just the fixed
    // 0.05 remains.
    const double sampling = 3 * std::sqrt(s.holes * (1 - s.holes) / (roi.width() * roi.height())) * 100;
    EXPECT_NEAR(v.at("Fill-Rate"), 100 * (1 - s.holes), sampling + 0.05);

    // Depth noise of a disparity noise: z^2 / (fx * baseline) * noise, plus
    // the rounding to whole depth steps.
    const double z = s.distance_mm / 1000;
    const double sigma_mm = z * z / (session_->intrinsics.fx * session_->baseline_mm / 1000) * s.noise_px * 1000;
    const double step_mm = session_->depth_units * 1000;
    // Independent errors add as squares, and rounding to a step has variance step^2 / 12: a 1 mm
    // step alone would give 0.29 mm.
    const double expected_rms = std::sqrt(sigma_mm * sigma_mm + step_mm * step_mm / 12);
    EXPECT_NEAR(v.at("Plane Fit RMS Error mm"), expected_rms, expected_rms * 0.15);
    // The disparity noise put into the scene should come back out. For 0.08 px the accepted range
    // is 0.05 to 0.11.
    EXPECT_NEAR(v.at("Subpixel RMS Error"), s.noise_px, s.noise_px * 0.25 + 0.01);
  }
}

TEST_F(MetricsModelOnSimulatedCamera, TemporalNoiseFromThe40thFrameAndAfterReset) {
  open("{\"distance_mm\": 1000, \"tilt_x_deg\": 0, \"tilt_y_deg\": 0}");
  analyse_next();  // no valid plane yet: this frame does not count
  ASSERT_TRUE(model_->update_plane_fit_validity());
  for (int frame = 1; frame <= 39; ++frame) EXPECT_EQ(analyse_next().count("Temporal Noise"), 0u) << frame;
  const auto v = analyse_next();
  ASSERT_EQ(v.count("Temporal Noise"), 1u);
  EXPECT_GT(v.at("Temporal Noise"), 0.f);
  EXPECT_LT(v.at("Temporal Noise"), 1.f);
  EXPECT_EQ(analyse_next().count("Temporal Noise"), 1u);

  model_->reset();  // reconfiguration: the history starts over
  // The plane is made valid again first, so a missing value points to the emptied history and not
  // to an invalid plane.
  ASSERT_TRUE(model_->update_plane_fit_validity());
  EXPECT_EQ(analyse_next().count("Temporal Noise"), 0u);
}

TEST_F(MetricsModelOnSimulatedCamera, ZAccuracyAgainstGroundTruth) {
  open("{\"distance_mm\": 1000, \"tilt_x_deg\": 0, \"tilt_y_deg\": 0}");
  model_->set_ground_truth(990);
  analyse_next();
  ASSERT_TRUE(model_->update_plane_fit_validity());
  const auto v = analyse_next();
  // The error is signed and relative to the ground truth: 1000 measured against 990 gives +1.01 %.
  EXPECT_NEAR(v.at("Z Accuracy"), 10.0 / 990.0 * 100, 0.1);
  EXPECT_TRUE(model_->plots()[1]->enabled());

  model_->clear_ground_truth();
  // The frame analysed here comes before the check of the plot's enabled flag below.
  EXPECT_EQ(analyse_next().count("Z Accuracy"), 0u);
  EXPECT_FALSE(model_->plots()[1]->enabled());
}

TEST_F(MetricsModelOnSimulatedCamera, FramesWithoutDepthKeepTheLatestResult) {
  open("{\"distance_mm\": 1200, \"tilt_x_deg\": 0, \"tilt_y_deg\": 0}");
  EXPECT_EQ(model_->get_latest().distance_mm, 0.f);  // nothing analysed yet
  analyse_next();
  const analysis_result first = model_->get_latest();
  EXPECT_NEAR(first.distance_mm, 1200, 3);

  // An infrared frame on its own is no frameset: nothing is analysed.
  const kv2::frameset frames = session_->next();
  model_->enqueue(frames.get_infrared_frame(1));
  // There is no event to wait for when nothing should happen, so this waits a fixed time, many
  // times the 1 ms idle poll.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(model_->get_latest().distance_mm, first.distance_mm);
  EXPECT_EQ(analysed(), 1u);
}

TEST_F(MetricsModelOnSimulatedCamera, ExceptionInTheCallbackDoesNotEndTheThread) {
  open("{\"distance_mm\": 1000}");
  std::atomic<int> calls{0};
  // Replaces the fixture's wrapper, so analysed() no longer counts and calls takes its place.
  model_->on_metrics = [&](auto&&...) {
    if (calls++ == 0) throw std::runtime_error("metric failure");
  };
  model_->enqueue(session_->next());
  ASSERT_TRUE(eventually([&] { return calls.load() == 1; }));
  // Sent only once the throwing call has been seen, so a second call proves that the thread
  // outlived the exception.
  model_->enqueue(session_->next());
  EXPECT_TRUE(eventually([&] { return calls.load() == 2; }));
}

TEST(MetricsModel, DestroyedWithAFramesetWaiting) {
  flatscope_test::sim_session session("{\"distance_mm\": 1000}");
  flatscope_test::fake_host host;
  const auto start = std::chrono::steady_clock::now();
  {
    metrics_model model(host);  // the program's 80 ms pause
    model.enqueue(session.next());
    // Shorter than the pause, so the second frameset is likely to be still waiting when the scope
    // ends and the destructor runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    model.enqueue(session.next());
  }
  // At most one more pass (80 ms and one analysis) after the model is told to stop.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace

namespace {

// The UI thread's calls beside a running analysis thread (run under
// ThreadSanitizer as well).
TEST_F(MetricsModelOnSimulatedCamera, UiSettersBesideTheAnalysisThread) {
  open("{\"distance_mm\": 1000}");
  char tmpl[] = "/tmp/flatscope_ui_XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;

  std::atomic<bool> stop{false};
  // In this test session_->next() is called from this thread alone.
  std::thread camera([&] {
    while (!stop) model_->enqueue(session_->next());
  });
  record_base_ = dir + "/ui";
  // At least 100 window frames and a dozen analysed framesets, whichever takes longer.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int i = 0; i < 100 || (model_->framesets_done() < 12 && std::chrono::steady_clock::now() < give_up); ++i) {
    model_->set_ground_truth(900 + i % 100);
    (void)model_->get_latest();
    model_->update_plane_fit_validity();
    for (const auto& plot : model_->plots()) (void)plot->take_frame_view();
    model_->set_roi(model_->roi(), 0.4f);
    // Recordings started and stopped from the UI while the analysis thread
    // captures, and one that the capture limit ends there.
    if (i == 5 || i == 40) {
      // The recording from pass 5 has no limit and is stopped in pass 25; the one from pass 40
      // ends after two captures. The first must be over before the second can start.
      EXPECT_TRUE(model_->start_recording(i == 5 ? -1 : 2));
    }
    if (i == 25) model_->stop_recording(&session_->device);
    if (i == 10) model_->clear_ground_truth();
    if (i == 30) model_->reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop = true;
  // The camera thread uses model_, so it has to end before the model is destroyed, and the model
  // goes before its output folder is deleted.
  camera.join();
  EXPECT_GE(model_->framesets_done(), 12u);
  model_.reset();
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
