#include "fieldtune/core/brief_extractor.h"

#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

namespace zqcal {
namespace {

std::vector<BriefExtractor::TestPair> MakePattern() {
  std::mt19937 engine(BriefExtractor::kPatternSeed);
  const double sigma = BriefExtractor::kPatchSize / 5.0;
  const double twoPi = 6.283185307179586;
  // Uniform in (0, 1] from 32 bits, so the logarithm below stays finite.
  const auto uniform = [&engine] { return (double(engine()) + 1.0) / 4294967296.0; };
  double spare = 0;
  bool haveSpare = false;
  const auto normal = [&]() {
    if (haveSpare) {
      haveSpare = false;
      return spare;
    }
    const double r = std::sqrt(-2.0 * std::log(uniform()));
    const double a = twoPi * uniform();
    spare = r * std::sin(a);
    haveSpare = true;
    return r * std::cos(a);
  };
  const auto coordinate = [&]() {
    for (;;) {
      const long v = std::lround(normal() * sigma);
      if (v >= -BriefExtractor::kMaxOffset && v <= BriefExtractor::kMaxOffset) return static_cast<int8_t>(v);
    }
  };
  std::vector<BriefExtractor::TestPair> pattern(8 * BriefExtractor::kMaxBytes);
  for (auto& p : pattern) {
    p.x1 = coordinate();
    p.y1 = coordinate();
    p.x2 = coordinate();
    p.y2 = coordinate();
  }
  return pattern;
}

// Shifts the bit "first value darker than the second" into the word from
// below. On x86-64 the bit stays in the carry flag of the comparison: one
// compare and one add-with-carry, no branch (the comparisons are as
// unpredictable as the texture).
inline uint64_t ShiftIn(uint64_t word, const uint16_t& first, const uint16_t& second) {
#if defined(__x86_64__) && defined(__GNUC__)
  const uint16_t a = first;
  asm("cmpw %2, %w1\n\tadcq %0, %0" : "+r"(word) : "r"(a), "m"(second) : "cc");
  return word;
#else
  return word + word + (first < second);
#endif
}

// Descriptors of keypoints first .. first + N - 1: each test's offsets are
// read once for all N.
template <size_t N, typename CentreOf>
void DescribeGroup(const CentreOf& centreOf, size_t first, const int32_t* offsets, int words, cv::Mat& descriptors) {
  const uint16_t* c[N];
  uint8_t* row[N];
  for (size_t j = 0; j < N; ++j) {
    c[j] = centreOf(first + j);
    row[j] = descriptors.ptr<uint8_t>(static_cast<int>(first + j));
  }
  const int32_t* o = offsets;
  for (int w = 0; w < words; ++w, o += 128) {
    uint64_t v[N] = {};
#pragma GCC unroll 64
    for (int t = 0; t < 64; ++t) {
      const int32_t a = o[2 * t], b = o[2 * t + 1];
      for (size_t j = 0; j < N; ++j) v[j] = ShiftIn(v[j], c[j][a], c[j][b]);
    }
    for (size_t j = 0; j < N; ++j)
      for (int k = 0; k < 8; ++k) row[j][8 * w + k] = static_cast<uint8_t>(v[j] >> (8 * k));
  }
}

}  // namespace

const std::vector<BriefExtractor::TestPair>& BriefExtractor::Pattern() {
  static const std::vector<TestPair> pattern = MakePattern();
  return pattern;
}

BriefExtractor::BriefExtractor(int bytes) : mBytes(bytes) {
  if (bytes != 16 && bytes != 32 && bytes != 64) throw std::invalid_argument("BRIEF descriptors have 16, 32 or 64 bytes");
  Pattern();
}

void BriefExtractor::Compute(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors) const {
  CV_Assert(image.type() == CV_8UC1);
  const float x1 = float(image.cols - kBorder), y1 = float(image.rows - kBorder);
  size_t kept = 0;
  for (const cv::KeyPoint& k : keypoints)
    if (k.pt.x >= kBorder && k.pt.y >= kBorder && k.pt.x < x1 && k.pt.y < y1) keypoints[kept++] = k;
  keypoints.resize(kept);

  descriptors.create(static_cast<int>(kept), mBytes, CV_8U);
  if (kept == 0) return;
  // Unnormalised 9 x 9 box sums (at most 81 x 255, so 16 bits hold them).
  // Every box a test reads lies inside the image: the border rule above
  // keeps keypoints far enough from the edge.
  cv::Mat sums;
  cv::boxFilter(image, sums, CV_16U, cv::Size(kKernelSize, kKernelSize), cv::Point(-1, -1), false,
                cv::BORDER_REPLICATE);
  const std::vector<TestPair>& pattern = Pattern();
  const int step = static_cast<int>(sums.step1());
  // Offsets of the two boxes of every test from the keypoint's box (the
  // patch is small, so 32 bits hold them). Within each 64-test word they
  // run from the last test to the first: each test shifts the word left and
  // adds its bit, so test t of the word ends in bit t.
  const size_t tests = 8 * static_cast<size_t>(mBytes);
  std::vector<int32_t> offsets(2 * tests);
  for (size_t t = 0; t < tests; ++t) {
    const size_t slot = (t / 64) * 64 + 63 - t % 64;
    offsets[2 * slot] = pattern[t].y1 * step + pattern[t].x1;
    offsets[2 * slot + 1] = pattern[t].y2 * step + pattern[t].x2;
  }
  const int words = mBytes / 8;
  const auto centreOf = [&sums, &keypoints](size_t i) {
    const int x = static_cast<int>(keypoints[i].pt.x + 0.5f), y = static_cast<int>(keypoints[i].pt.y + 0.5f);
    return sums.ptr<uint16_t>(y) + x;
  };
  size_t i = 0;
  for (; i + 4 <= kept; i += 4) DescribeGroup<4>(centreOf, i, offsets.data(), words, descriptors);
  for (; i < kept; ++i) DescribeGroup<1>(centreOf, i, offsets.data(), words, descriptors);
}

namespace {

// Counts bits in parallel within the word: pairs, nibbles, bytes, then the
// byte sums gathered by one multiplication.
inline int PopcountPortable(uint64_t v) {
  v = v - ((v >> 1) & 0x5555555555555555ull);
  v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
  v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((v * 0x0101010101010101ull) >> 56);
}

template <typename Count>
inline int Hamming(const uint8_t* a, const uint8_t* b, int bytes, Count count) {
  int distance = 0;
  for (int i = 0; i + 8 <= bytes; i += 8) {
    uint64_t u, v;
    std::memcpy(&u, a + i, 8);
    std::memcpy(&v, b + i, 8);
    distance += count(u ^ v);
  }
  return distance;
}

#if defined(__x86_64__) || defined(__i386__)
#define ZQCAL_HAVE_POPCNT_TARGET 1
// Built for the POPCNT instruction: called only where the CPU has it.
__attribute__((target("popcnt"))) int HammingPopcnt(const uint8_t* a, const uint8_t* b, int bytes) {
  return Hamming(a, b, bytes, [](uint64_t v) { return __builtin_popcountll(v); });
}
#endif

using HammingFunction = int (*)(const uint8_t*, const uint8_t*, int);

HammingFunction ChooseHamming() {
#ifdef ZQCAL_HAVE_POPCNT_TARGET
  if (__builtin_cpu_supports("popcnt")) return HammingPopcnt;
#endif
  return HammingDistancePortable;
}

HammingFunction Chosen() {
  static const HammingFunction chosen = ChooseHamming();
  return chosen;
}

}  // namespace

int HammingDistancePortable(const uint8_t* a, const uint8_t* b, int bytes) {
  return Hamming(a, b, bytes, PopcountPortable);
}

bool HammingDistanceUsesHardware() { return Chosen() != HammingDistancePortable; }

int HammingDistance(const uint8_t* a, const uint8_t* b, int bytes) { return Chosen()(a, b, bytes); }

}  // namespace zqcal
