// Synthetic 8-bit images with corner-rich texture, and stereo pairs made
// from them by shifting.
#pragma once

#include <random>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace zqcal::testing {

// Blurred random noise stretched to the full grey range.
inline cv::Mat TexturedImage(cv::Size size, unsigned seed, double blur = 1.6) {
  cv::Mat noise(size, CV_32F);
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
  cv::GaussianBlur(noise, noise, cv::Size(0, 0), blur, blur, cv::BORDER_REFLECT);
  cv::normalize(noise, noise, 0, 255, cv::NORM_MINMAX);
  cv::Mat out;
  noise.convertTo(out, CV_8U);
  return out;
}

// `image` seen from a camera moved so that every point lies dx, dy pixels
// further along: out(x + dx, y + dy) = image(x, y), bilinear.
inline cv::Mat Shifted(const cv::Mat& image, float dx, float dy) {
  const cv::Mat M = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
  cv::Mat out;
  cv::warpAffine(image, out, M, image.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
  return out;
}

}  // namespace zqcal::testing
