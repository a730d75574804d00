// Test images of corners at known subpixel positions: each pixel averages
// 8 x 8 samples of the ideal pattern, then Gaussian blur and noise.
#pragma once

#include <cmath>
#include <functional>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace zqcal {
namespace testing {

struct JunctionLook {
  float dark = 40, light = 210;
  double blurSigma = 1.0;  // 0: no blur
  double noiseSigma = 2.0;
  uint64_t seed = 1;
};

// `inside(x, y)` says whether image point (x, y) (pixel centres at integers)
// is dark.
inline cv::Mat RenderPattern(cv::Size size, const std::function<bool(double, double)>& dark,
                             const JunctionLook& look) {
  constexpr int kSamples = 8;
  cv::Mat img(size, CV_32F);
  for (int i = 0; i < size.height; ++i)
    for (int j = 0; j < size.width; ++j) {
      int n = 0;
      for (int si = 0; si < kSamples; ++si)
        for (int sj = 0; sj < kSamples; ++sj)
          n += dark(j - 0.5 + (sj + 0.5) / kSamples, i - 0.5 + (si + 0.5) / kSamples);
      const float t = float(n) / (kSamples * kSamples);
      img.at<float>(i, j) = look.light + t * (look.dark - look.light);
    }
  if (look.blurSigma > 0) cv::GaussianBlur(img, img, cv::Size(), look.blurSigma);
  if (look.noiseSigma > 0) {
    cv::Mat noise(size, CV_32F);
    cv::RNG(look.seed).fill(noise, cv::RNG::NORMAL, 0, look.noiseSigma);
    img += noise;
  }
  cv::Mat out;
  img.convertTo(out, CV_8U);
  return out;
}

// Checkerboard junction at `corner`, its edges turned by `angle` radians: dark
// where the turned coordinates have the same sign.
inline cv::Mat RenderJunction(cv::Size size, cv::Point2d corner, double angle, const JunctionLook& look) {
  const double c = std::cos(angle), s = std::sin(angle);
  return RenderPattern(size, [&](double x, double y) {
    const double u = c * (x - corner.x) + s * (y - corner.y), v = -s * (x - corner.x) + c * (y - corner.y);
    return (u > 0) == (v > 0);
  }, look);
}

// An L-shaped corner: the dark quadrant right of and below `corner`.
inline cv::Mat RenderLCorner(cv::Size size, cv::Point2d corner, const JunctionLook& look) {
  return RenderPattern(size, [&](double x, double y) { return x > corner.x && y > corner.y; }, look);
}

}  // namespace testing
}  // namespace zqcal
