// Test images of the bar target seen by a pinhole camera at a scripted pose:
// pixels on an edge average 8 x 8 samples of the ideal pattern, then
// Gaussian blur and noise. Pattern units are millimetres on the target.
#pragma once

#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "fieldtune/core/pattern_corner_detector.h"

namespace zqcal {
namespace testing {

struct BarTarget {
  int bars = 5;
  bool horizontal = false;
  float endStrip = 15;       // opposite-phase strip beyond both bar ends
  int shiftedBar = -1;       // this bar and its end-strip cells move along the row
  float shift = 0;
};

struct TargetPose {
  double distance = 300;  // mm from the camera to the pattern's centre
  double tilt = 0;        // rad about the image x axis
  double pan = 0;         // rad about the image y axis
  double turn = 0;        // rad about the viewing axis
};

struct TargetLook {
  float dark = 40, light = 210;
  double blurSigma = 1.0;   // 0: no blur
  double noiseSigma = 2.0;  // 0: no noise
  uint64_t seed = 1;
  double focal = 0;         // 0: 0.75 * width
};

struct RenderedTarget {
  cv::Mat image;
  std::vector<cv::Point2f> corners;  // in the detector's output layout
};

// Dark in the upright frame: bars [20j, 20j + 10] x [0, 100], the gaps beside
// them light; in the end strips the phase flips, one gap wide past either side.
inline bool DarkOnUprightTarget(const BarTarget& t, double u, double v) {
  if (u >= 20.0 * t.shiftedBar - 5 && u < 20.0 * t.shiftedBar + 15) u -= t.shift;
  const double right = 20.0 * t.bars;
  if (u < -10 || u >= right || v < -t.endStrip || v > 100 + t.endStrip) return false;
  const bool bar = u >= 0 && std::fmod(u, 20.0) < 10.0;
  const bool middle = v >= 0 && v <= 100;
  return middle == bar;
}

inline RenderedTarget RenderBarTarget(cv::Size size, const BarTarget& target, const TargetPose& pose,
                                      const TargetLook& look) {
  const double f = look.focal > 0 ? look.focal : 0.75 * size.width;
  const cv::Matx33d K(f, 0, (size.width - 1) / 2.0, 0, f, (size.height - 1) / 2.0, 0, 0, 1);
  const auto rot = [](int axis, double a) {
    const double c = std::cos(a), s = std::sin(a);
    if (axis == 0) return cv::Matx33d(1, 0, 0, 0, c, -s, 0, s, c);
    if (axis == 1) return cv::Matx33d(c, 0, s, 0, 1, 0, -s, 0, c);
    return cv::Matx33d(c, -s, 0, s, c, 0, 0, 0, 1);
  };
  const cv::Matx33d R = rot(2, pose.turn) * rot(0, pose.tilt) * rot(1, pose.pan);
  // Target frame: the output model's coordinates, centred on the pattern.
  const double cu = 10.0 * target.bars - 5, cv_ = 50;
  const cv::Point2d centre = target.horizontal ? cv::Point2d(cv_, -cu) : cv::Point2d(cu, cv_);
  const cv::Vec3d t(0, 0, pose.distance);
  cv::Matx33d M;
  for (int r = 0; r < 3; ++r) {
    M(r, 0) = R(r, 0);
    M(r, 1) = R(r, 1);
    M(r, 2) = t[r] - R(r, 0) * centre.x - R(r, 1) * centre.y;
  }
  const cv::Matx33d H = K * M, Hinv = H.inv();
  const auto dark = [&](double x, double y) {
    const cv::Vec3d q = Hinv * cv::Vec3d(x, y, 1);
    const double a = q[0] / q[2], b = q[1] / q[2];
    return target.horizontal ? DarkOnUprightTarget(target, -b, a) : DarkOnUprightTarget(target, a, b);
  };

  constexpr int kSamples = 8;
  cv::Mat img(size, CV_32F);
  for (int i = 0; i < size.height; ++i)
    for (int j = 0; j < size.width; ++j) {
      const bool c = dark(j, i);
      const bool uniform = dark(j - 0.5, i - 0.5) == c && dark(j + 0.5, i - 0.5) == c &&
                           dark(j - 0.5, i + 0.5) == c && dark(j + 0.5, i + 0.5) == c;
      float share = c ? 1.0f : 0.0f;
      if (!uniform) {
        int n = 0;
        for (int si = 0; si < kSamples; ++si)
          for (int sj = 0; sj < kSamples; ++sj)
            n += dark(j - 0.5 + (sj + 0.5) / kSamples, i - 0.5 + (si + 0.5) / kSamples);
        share = float(n) / (kSamples * kSamples);
      }
      img.at<float>(i, j) = look.light + share * (look.dark - look.light);
    }
  if (look.blurSigma > 0) cv::GaussianBlur(img, img, cv::Size(), look.blurSigma);
  if (look.noiseSigma > 0) {
    cv::Mat noise(size, CV_32F);
    cv::RNG(look.seed).fill(noise, cv::RNG::NORMAL, 0, look.noiseSigma);
    img += noise;
  }
  RenderedTarget out;
  img.convertTo(out.image, CV_8U);
  const std::vector<cv::Point2f> model = PatternModelPoints(target.bars, target.horizontal);
  for (size_t i = 0; i < model.size(); ++i) {
    cv::Point2d m = model[i];
    if (int(i % (2 * target.bars)) / 2 == target.shiftedBar)
      (target.horizontal ? m.y : m.x) += target.horizontal ? -target.shift : target.shift;
    const cv::Vec3d q = H * cv::Vec3d(m.x, m.y, 1);
    out.corners.emplace_back(float(q[0] / q[2]), float(q[1] / q[2]));
  }
  return out;
}

}  // namespace testing
}  // namespace zqcal
