#include "targetcam/simulated_target_camera.h"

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

std::string TargetJson(const TargetPose& p, const CameraSetup& c) {
  std::ostringstream s;
  s.precision(17);
  s << "{\"target\": {\"bars\": " << c.bars << ", \"distance_mm\": " << p.distance << ", \"offset_mm\": ["
    << p.offset[0] << ", " << p.offset[1] << "], \"tilt_deg\": " << p.tilt << ", \"pan_deg\": " << p.pan
    << ", \"turn_deg\": " << p.turn << ", \"blur_px\": " << c.blur << "}}";
  return s.str();
}

cv::Matx33d Rot(int axis, double deg) {
  const double a = deg * CV_PI / 180, c = std::cos(a), s = std::sin(a);
  if (axis == 0) return {1, 0, 0, 0, c, -s, 0, s, c};
  if (axis == 1) return {c, 0, s, 0, 1, 0, -s, 0, c};
  return {c, -s, 0, s, c, 0, 0, 0, 1};
}

bool SamePose(const TargetPose& a, const TargetPose& b) {
  return a.distance == b.distance && a.offset == b.offset && a.tilt == b.tilt && a.pan == b.pan && a.turn == b.turn;
}

cv::Mat Copy(const kv2::video_frame& f, int type) {
  return cv::Mat(f.get_height(), f.get_width(), type, const_cast<void*>(f.get_data()), f.get_stride_in_bytes())
      .clone();
}

}  // namespace

SimulatedTargetCamera::SimulatedTargetCamera(const CameraSetup& setup) : setup_(setup) {
  // A plain grey wall far behind, no projector dots, the same noise for
  // every frame of one pose.
  const std::string description =
      "{\"seed\": 3, \"noise\": \"per_scene\", \"scene\": {\"distance_mm\": 3000, \"tilt_x_deg\": 0, \"tilt_y_deg\": 0,"
      " \"dot_density\": 0.0, \"ambient\": 0.9, \"hole_fraction\": 0.0}, \"devices\": [{\"right_rotation_error_deg\": " +
      Triple(setup.rightError) + ", \"color_rotation_error_deg\": " + Triple(setup.colourError) + "}]}";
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

SimulatedTargetCamera::~SimulatedTargetCamera() { pipeline_->stop(); }

Capture SimulatedTargetCamera::Show(const TargetPose& pose) {
  kv2_error* e = nullptr;
  kv2_test_set_scene(nullptr, TargetJson(pose, setup_).c_str(), &e);
  Check(e);
  // Frames queued or begun before the change show the old pose; a few
  // framesets later every stream has been rendered anew.
  // Streams lag behind a change by different numbers of frames and may
  // arrive in separate sets. Every frame of one pose is the same (the noise
  // follows the scene), so after a move each image is the first of its
  // stream that differs from the last pose's; otherwise the first numbered
  // two past the first one seen after the change.
  struct Stream {
    kv2_stream type;
    int index;
    int cvType;
    cv::Mat* out;
    cv::Mat before;
    unsigned long long first = 0;
    bool seen = false;
  };
  Capture c;
  const bool moved = !last_.left.empty() && !SamePose(pose, lastPose_);
  Stream streams[] = {{KV2_STREAM_INFRARED, 1, CV_8U, &c.left, last_.left},
                      {KV2_STREAM_INFRARED, 2, CV_8U, &c.right, last_.right},
                      {KV2_STREAM_DEPTH, 0, CV_16U, &c.depth, last_.depth},
                      {KV2_STREAM_COLOR, 0, CV_8UC2, &c.colour, last_.colour}};
  kv2::frameset set;
  while (pipeline_->poll_for_frames(&set)) {
  }
  for (int i = 0; i < 90 && (c.left.empty() || c.right.empty() || c.depth.empty() || c.colour.empty()); ++i) {
    set = pipeline_->wait_for_frames();
    for (Stream& s : streams) {
      if (!s.out->empty()) continue;
      const kv2::video_frame f = s.type == KV2_STREAM_INFRARED ? set.get_infrared_frame(s.index)
                                 : s.type == KV2_STREAM_DEPTH  ? kv2::video_frame(set.get_depth_frame())
                                                               : set.get_color_frame();
      if (!f) continue;
      const unsigned long long n = f.get_frame_number();
      if (!s.seen) {
        s.seen = true;
        s.first = n;
      }
      const cv::Mat image = Copy(f, s.cvType);
      if (moved ? cv::norm(image, s.before, cv::NORM_INF) > 0 : n >= s.first + 2) *s.out = image;
    }
  }
  if (c.left.empty() || c.right.empty() || c.depth.empty() || c.colour.empty())
    throw std::runtime_error("the simulated camera did not deliver every stream");
  last_ = c;
  lastPose_ = pose;
  return c;
}

std::vector<cv::Point2f> SimulatedTargetCamera::TrueCorners(const TargetPose& pose, View view) const {
  // Pattern coordinates (mm): bars [20j, 20j + 10] x [0, 100], centred on
  // the pose's centre; the pattern's axes turned by pan, tilt, then turn.
  const cv::Matx33d R = Rot(2, pose.turn) * Rot(0, pose.tilt) * Rot(1, pose.pan);
  const cv::Vec3d centre(pose.offset[0], pose.offset[1], pose.distance);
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
    position = -(reported.t() * t);
    // The colour imager really stands turned by its error about its centre.
    const cv::Matx33d error =
        Rot(2, setup_.colourError[2]) * Rot(1, setup_.colourError[1]) * Rot(0, setup_.colourError[0]);
    toView = reported * error.t();
  }
  std::vector<cv::Point2f> out;
  for (double v : {0.0, 100.0})
    for (int j = 0; j < setup_.bars; ++j)
      for (double u : {20.0 * j, 20.0 * j + 10}) {
        const cv::Vec3d p = toView * (centre + R * cv::Vec3d(u - cu, v - cv_, 0) - position);
        out.emplace_back(static_cast<float>(in.fx * p[0] / p[2] + in.ppx),
                         static_cast<float>(in.fy * p[1] / p[2] + in.ppy));
      }
  return out;
}

}  // namespace targetcam
