/*
 * Streams a simulated stereo and colour camera that looks at a bar target, and works out where the
 * target's corners must lie in its images. The constructor describes the world, starts the streams
 * and keeps their intrinsics and the left-to-colour pose. Show then changes the scene to a pose
 * and has Collect wait for settled images, while TrueCorners projects the same pose by calculation
 * alone. Both rest on setup_, so the bars and errors given to the simulation are also those of the
 * projection.
 */
#include "targetcam/simulated_target_camera.h"

#include <chrono>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include <camfw/registry.h>
#include <korvane2/kv2_test_hooks.h>

namespace targetcam {

namespace {

void Check(kv2_error* e) {
  if (e) throw std::runtime_error(kv2_get_error_message(e));
}

std::string Triple(const std::array<double, 3>& v) {
  std::ostringstream s;
  s << '[' << v[0] << ", " << v[1] << ", " << v[2] << ']';
  return s.str();
}

// Right-handed turn about x (0), y (1) or, for any other value, z: Rot(2, 90) takes (1, 0, 0) to
// (0, 1, 0).
cv::Matx33d Rot(int axis, double deg) {
  const double a = deg * CV_PI / 180, c = std::cos(a), s = std::sin(a);
  if (axis == 0) return {1, 0, 0, 0, c, -s, 0, s, c};
  if (axis == 1) return {c, 0, s, 0, 1, 0, -s, 0, c};
  return {c, -s, 0, s, c, 0, 0, 0, 1};
}

// The Mat first only wraps the frame's memory; the clone owns its pixels, so the image stays valid
// after the frame is released.
cv::Mat Copy(const kv2::video_frame& f, int type) {
  return cv::Mat(f.get_height(), f.get_width(), type, const_cast<void*>(f.get_data()), f.get_stride_in_bytes())
      .clone();
}

}  // namespace

// An empty serial leaves the key out altogether. The angles are written with six decimals, 0.3 as
// 0.300000.
std::string BoxSceneJson(const std::string& serial, const std::array<double, 3>& e) {
  return R"({"seed": 5, "noise": "per_scene", "scene": {"distance_mm": 2400, "dot_density": 0.0, "ambient": 0.9, "boxes": [
    {"centre_mm": [-520, -300, 950], "size_mm": [480, 300, 20], "texture_mm": 22},
    {"centre_mm": [520, 300, 950], "size_mm": [480, 300, 20], "texture_mm": 22},
    {"centre_mm": [0, 0, 1250], "size_mm": [520, 340, 20], "texture_mm": 28},
    {"centre_mm": [880, -520, 1700], "size_mm": [800, 560, 20], "texture_mm": 38, "yaw_deg": 12},
    {"centre_mm": [-880, 520, 1700], "size_mm": [800, 560, 20], "texture_mm": 38},
    {"centre_mm": [0, 0, 2300], "size_mm": [8000, 5000, 50], "texture_mm": 60}]},
    "devices": [{)" +
         (serial.empty() ? std::string() : "\"serial\": \"" + serial + "\", ") + "\"right_rotation_error_deg\": [" +
         std::to_string(e[0]) + ", " + std::to_string(e[1]) + ", " + std::to_string(e[2]) + "]}]}";
}

// Turns about the fixed axes x, then y, then z. The order matters: {90, 0, 90} takes (0, 1, 0) to
// (0, 0, 1), while z before x would give (-1, 0, 0).
cv::Matx33d ImagerTurn(const std::array<double, 3>& deg) {
  const double ax = deg[0] * CV_PI / 180, ay = deg[1] * CV_PI / 180, az = deg[2] * CV_PI / 180;
  const cv::Matx33d Rx(1, 0, 0, 0, std::cos(ax), -std::sin(ax), 0, std::sin(ax), std::cos(ax));
  const cv::Matx33d Ry(std::cos(ay), 0, std::sin(ay), 0, 1, 0, -std::sin(ay), 0, std::cos(ay));
  const cv::Matx33d Rz(std::cos(az), -std::sin(az), 0, std::sin(az), std::cos(az), 0, 0, 0, 1);
  return Rz * Ry * Rx;
}

std::string TargetSceneJson(const TargetPose& p, const CameraSetup& c) {
  std::ostringstream s;
  // 17 significant digits carry a double through text unchanged, so the scene gets the very pose
  // that TrueCorners projects.
  s.precision(17);
  s << "{\"target\": {\"bars\": " << c.bars << ", \"distance_mm\": " << p.distance << ", \"offset_mm\": ["
    << p.offset[0] << ", " << p.offset[1] << "], \"tilt_deg\": " << p.tilt << ", \"pan_deg\": " << p.pan
    << ", \"turn_deg\": " << p.turn << ", \"blur_px\": " << c.blur << "}}";
  return s.str();
}

SimulatedTargetCamera::SimulatedTargetCamera(const CameraSetup& setup) : setup_(setup) {
  // A plain grey wall far behind, no projector dots, the same noise for
  // every frame of one pose.
  const std::string description =
      "{\"seed\": 3, \"noise\": \"per_scene\", \"scene\": {\"distance_mm\": 3000, \"tilt_x_deg\": 0, \"tilt_y_deg\": 0,"
      " \"dot_density\": 0.0, \"ambient\": 0.9, \"hole_fraction\": 0.0}, \"devices\": [{\"right_rotation_error_deg\": " +
      Triple(setup.rightError) + ", \"color_rotation_error_deg\": " + Triple(setup.colourError) + "}]}";
  // The reset comes before the device query, so that device_ belongs to the world described above.
  kv2_error* e = nullptr;
  kv2_test_reset_simulation(description.c_str(), &e);
  Check(e);
  device_ = context_.query_devices()[0];
  firmware_ = camfw::FindFirmware(device_.get_info(KV2_CAMERA_INFO_SERIAL_NUMBER));
  if (!firmware_) throw std::runtime_error("the simulated camera has no firmware");
  kv2::config config;
  config.enable_stream(KV2_STREAM_INFRARED, 1, setup.width, setup.height, KV2_FORMAT_Y8, 30);
  config.enable_stream(KV2_STREAM_INFRARED, 2, setup.width, setup.height, KV2_FORMAT_Y8, 30);
  config.enable_stream(KV2_STREAM_DEPTH, 0, setup.width, setup.height, KV2_FORMAT_Z16, 30);
  config.enable_stream(KV2_STREAM_COLOR, 0, setup.width, setup.height, KV2_FORMAT_YUYV, 30);
  pipeline_ = std::make_unique<kv2::pipeline>(context_);
  const kv2::pipeline_profile profile = pipeline_->start(config);
  const kv2::video_stream_profile left(profile.get_stream(KV2_STREAM_INFRARED, 1));
  const kv2::video_stream_profile colour(profile.get_stream(KV2_STREAM_COLOR));
  left_ = left.get_intrinsics();
  colour_ = colour.get_intrinsics();
  leftToColour_ = left.get_extrinsics_to(colour);
}

// A constructor that throws never leads here, so the pipeline has been created and started.
SimulatedTargetCamera::~SimulatedTargetCamera() { pipeline_->stop(); }

// One image of each stream, each the first that `accept` takes; streams may
// arrive in separate sets.
Capture SimulatedTargetCamera::Collect(const std::function<bool(int, const cv::Mat&)>& accept) {
  Capture c;
  // The order left, right, depth, colour is shared with frames and types below and with `before`
  // in Show; `accept` gets the index into it.
  cv::Mat* out[] = {&c.left, &c.right, &c.depth, &c.colour};
  const auto complete = [&] { return !c.left.empty() && !c.right.empty() && !c.depth.empty() && !c.colour.empty(); };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!complete() && std::chrono::steady_clock::now() < deadline) {
    kv2::frameset set;
    // A wait that times out is simply tried again until the deadline.
    if (!pipeline_->try_wait_for_frames(&set, 1000)) continue;
    const kv2::video_frame frames[] = {set.get_infrared_frame(1), set.get_infrared_frame(2),
                                       kv2::video_frame(set.get_depth_frame()), set.get_color_frame()};
    // YUYV takes two bytes a pixel, hence the two-channel type; the colour image is kept
    // unconverted.
    const int types[] = {CV_8U, CV_8U, CV_16U, CV_8UC2};
    for (int i = 0; i < 4; ++i) {
      // A stream that has its image is left alone, and a set may lack some streams.
      if (!out[i]->empty() || !frames[i]) continue;
      const cv::Mat image = Copy(frames[i], types[i]);
      if (accept(i, image)) *out[i] = image;
    }
  }
  if (!complete()) throw std::runtime_error("the simulated camera did not deliver every stream");
  return c;
}

Capture SimulatedTargetCamera::Show(const TargetPose& pose) {
  // Every frame of one scene is the same (the noise follows the scene and
  // changes with each change of it), but a frame made across the change may
  // mix the two. Each stream's image is the first that differs from the
  // last one seen before the change and equals the frame before it, however
  // late the stream is.
  if (last_.left.empty()) last_ = Collect([](int, const cv::Mat&) { return true; });
  kv2_error* e = nullptr;
  kv2_test_set_scene(nullptr, TargetSceneJson(pose, setup_).c_str(), &e);
  Check(e);
  // These point into last_, which is assigned only once Collect has returned, so the old images
  // stay in place for the whole comparison.
  const cv::Mat* before[] = {&last_.left, &last_.right, &last_.depth, &last_.colour};
  cv::Mat previous[4];
  last_ = Collect([&](int i, const cv::Mat& image) {
    // With old image A, mixed M and new B, the sequence A, A, M, B, B yields the second B: the
    // second A is steady but not new, M and the first B each differ from their predecessor. A
    // stream that never changes is never accepted, and Collect throws at its deadline.
    const bool stable = !previous[i].empty() && cv::norm(image, previous[i], cv::NORM_INF) == 0;
    // Refused images must be remembered too, as the next one is compared with them.
    previous[i] = image;
    return stable && cv::norm(image, *before[i], cv::NORM_INF) > 0;
  });
  return last_;
}

// Gives 4 * bars corners: the edge at v = 0 first, then v = 100, each running through the bars
// with two corners a bar.
std::vector<cv::Point2f> SimulatedTargetCamera::TrueCorners(const TargetPose& pose, View view) const {
  // Pattern coordinates (mm): bars [20j, 20j + 10] x [0, 100], centred on
  // the pose's centre; the pattern's axes turned by pan, tilt, then turn.
  const cv::Matx33d R = Rot(2, pose.turn) * Rot(0, pose.tilt) * Rot(1, pose.pan);
  const cv::Vec3d centre(pose.offset[0], pose.offset[1], pose.distance);
  // Six bars span 0 to 110 mm, so their middle is 10 * 6 - 5 = 55.
  const double cu = 10.0 * setup_.bars - 5, cv_ = 50;
  const kv2_intrinsics& in = view == View::kLeft ? left_ : colour_;
  cv::Matx33d toView = cv::Matx33d::eye();
  cv::Vec3d position(0, 0, 0);
  if (view == View::kColour) {
    // kv2 extrinsics: column-major rotation, metres; colour = R left + t.
    cv::Matx33d reported;
    cv::Vec3d t;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) reported(r, c) = leftToColour_.rotation[c * 3 + r];
    for (int i = 0; i < 3; ++i) t[i] = 1000.0 * leftToColour_.translation[i];
    // The colour imager's centre in left coordinates: the point x with R x + t = 0. The transpose
    // serves as the inverse of a rotation.
    position = -(reported.t() * t);
    // The colour imager really stands turned by its error about its centre.
    const cv::Matx33d error =
        Rot(2, setup_.colourError[2]) * Rot(1, setup_.colourError[1]) * Rot(0, setup_.colourError[0]);
    // Transposed because turning an imager one way moves what it sees the other way. The error
    // acts in the left imager's axes, before the reported rotation.
    toView = reported * error.t();
  }
  std::vector<cv::Point2f> out;
  for (double v : {0.0, 100.0})
    for (int j = 0; j < setup_.bars; ++j)
      for (double u : {20.0 * j, 20.0 * j + 10}) {
        // The position is subtracted before turning, so the error turns the imager about its own
        // centre and does not shift it.
        const cv::Vec3d p = toView * (centre + R * cv::Vec3d(u - cu, v - cv_, 0) - position);
        // Pinhole projection without distortion: with fx 600 and ppx 320, a point 100 mm to the
        // right at 1000 mm falls on column 380.
        out.emplace_back(static_cast<float>(in.fx * p[0] / p[2] + in.ppx),
                         static_cast<float>(in.fy * p[1] / p[2] + in.ppy));
      }
  return out;
}

}  // namespace targetcam
