// BRIEF binary descriptors: each bit compares the box-smoothed intensities
// of two points of a 48 x 48 patch around the keypoint. The point pairs form
// one fixed pattern, drawn once from kPatternSeed (below), so descriptors are
// the same on every machine and in every run.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace zqcal {

class BriefExtractor {
 public:
  static constexpr int kPatchSize = 48;
  static constexpr int kKernelSize = 9;  // box smoothing, 9 x 9 pixels
  // Keypoints nearer than this to the image edge cannot be described.
  static constexpr int kBorder = kPatchSize / 2 + kKernelSize / 2;
  // Test points lie within +-kMaxOffset of the keypoint, so a smoothing box
  // never reaches past the border even after rounding the keypoint position.
  static constexpr int kMaxOffset = kPatchSize / 2 - 2;
  // Pattern: 512 pairs of points whose coordinates are independent normal
  // deviates of standard deviation kPatchSize / 5 (Box-Muller over MT19937
  // seeded with kPatternSeed), redrawn when outside +-kMaxOffset. A
  // descriptor of n bytes uses the first 8n pairs; bit k of byte i compares
  // pair 8i + k and is set when the first point is darker than the second.
  static constexpr uint32_t kPatternSeed = 0x0B51EF00u;
  static constexpr int kMaxBytes = 64;

  // 16, 32 or 64 bytes; other lengths throw std::invalid_argument.
  explicit BriefExtractor(int bytes);

  int Bytes() const { return mBytes; }

  // Removes keypoints closer than kBorder to the edge of the 8-bit
  // single-channel `image` (in place, order kept) and writes one descriptor
  // row (CV_8U, Bytes() wide) per remaining keypoint.
  void Compute(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors) const;

  struct TestPair {
    int8_t x1, y1, x2, y2;
  };
  // The full 512-pair pattern.
  static const std::vector<TestPair>& Pattern();

 private:
  int mBytes;
};

// Number of differing bits over the first 8 * floor(bytes / 8) bytes of two
// descriptor rows, counted in 64-bit words: with the CPU's POPCNT
// instruction where it has one (decided once, at load time), otherwise by
// HammingDistancePortable, which gives the same counts.
int HammingDistance(const uint8_t* a, const uint8_t* b, int bytes);
int HammingDistancePortable(const uint8_t* a, const uint8_t* b, int bytes);
// Whether HammingDistance runs on the POPCNT instruction.
bool HammingDistanceUsesHardware();

}  // namespace zqcal
