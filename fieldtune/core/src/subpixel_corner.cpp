/*
 * Refines integer corner positions to subpixel accuracy and rejects those that do not look like
 * clean checkerboard junctions. RefineOne repeatedly calls FitCornerWindow for gradient sums,
 * solves them for a shift and, once settled, runs the optional junction, saturation and blur
 * tests. RefineCornersSubpixel shares one weight window and one set of settings among all corners,
 * and the single-corner function wraps it.
 */
#include "fieldtune/core/subpixel_corner.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "fieldtune/core/binary_image.h"

namespace zqcal {

namespace {

constexpr float kFloatEpsilon = std::numeric_limits<float>::epsilon();

cv::Mat TestPatch(const cv::Mat& image, const cv::Point2f& at, int halfWindow) {
  cv::Mat patch, grey;
  cv::getRectSubPix(image, cv::Size(2 * halfWindow + 1, 2 * halfWindow + 1), at, patch, CV_32F);
  // The tests need bytes: the blur histogram is indexed by grey level.
  patch.convertTo(grey, CV_8U);  // rounds and saturates
  return grey;
}

// Opposite 3x3 corner blocks of the patch agree about bright/dark and
// neighbouring ones differ, as at a checkerboard junction.
bool IsBalancedJunction(const cv::Mat& patch) {
  std::vector<int> hist;
  const int t = OTSU(patch, hist);
  // Offset of the far blocks. The smallest half window, 3, gives a 7 pixel patch and e = 4, so the
  // corner blocks never overlap.
  const int e = patch.cols - 3;
  const auto bright = [&](int x, int y) { return cv::mean(patch(cv::Rect(x, y, 3, 3)))[0] > t; };
  const bool tl = bright(0, 0), tr = bright(e, 0), bl = bright(0, e), br = bright(e, e);
  return tl == br && tr == bl && tl != tr;
}

// Share of pixels at the patch's extreme grey levels.
bool IsSaturated(const cv::Mat& patch, float fraction) {
  double lo = 0, hi = 0;
  cv::minMaxLoc(patch, &lo, &hi);
  // The extremes are the patch's own minimum and maximum, not 0 and 255. A flat patch has both at
  // one level, which must be counted once.
  const int extremes = cv::countNonZero(patch == lo) + (hi != lo ? cv::countNonZero(patch == hi) : 0);
  return static_cast<float>(extremes) > static_cast<float>(patch.rows * patch.cols) * fraction;
}

// Pixels of one line strictly between its 10 % grey quantiles, shrunk by a
// tenth of their spread: many of them mean a blurred edge.
int IntermediateCount(const cv::Mat& line) {
  int hist[256] = {0};
  const int n = static_cast<int>(line.total());
  for (int i = 0; i < line.rows; ++i)
    for (int j = 0; j < line.cols; ++j) ++hist[line.at<uint8_t>(i, j)];
  // For 11 pixels the share is 1.1, so two pixels are needed to fix a quantile. With four pixels
  // at 20, three at 100 and four at 200, lo is 20, hi 200 and m 18; levels 39 to 181 are counted,
  // giving 3. Without the middle pixels the result is 0.
  const float share = 0.1f * static_cast<float>(n);
  int lo = 0, cum = 0;
  for (; lo < 255; ++lo)
    if ((cum += hist[lo]) >= share) break;
  int hi = 255;
  cum = 0;
  for (; hi > 0; --hi)
    if ((cum += hist[hi]) >= share) break;
  const int m = static_cast<int>(static_cast<float>(hi - lo) * 0.1f);
  int count = 0;
  for (int v = lo + m + 1; v < hi - m; ++v) count += hist[v];
  return count;
}

bool IsBlurred(const cv::Mat& patch, int limit) {
  // Only the patch border is examined, and one blurred side is enough to reject the corner.
  const cv::Mat lines[4] = {patch.row(0), patch.row(patch.rows - 1), patch.col(0), patch.col(patch.cols - 1)};
  for (const cv::Mat& line : lines)
    if (IntermediateCount(line) > limit) return true;
  return false;
}

// A test runs only if its switch is on and its limit is positive, so a zero limit also turns it
// off.
struct RefineSettings {
  int halfWindow, maxIterations;
  float epsilon;
  bool junctionTest;
  float contrastLimit;
  bool saturationTest;
  float saturationFraction;
  bool blurTest;
  int blurLimit;
};

void CheckArguments(const cv::Mat& image, int halfWindow, int maxIterations, float epsilon) {
  // The negated comparison also rejects a NaN epsilon.
  if (image.rows < 1 || image.cols < 1 || halfWindow < 3 || maxIterations < 1 || !(epsilon >= kFloatEpsilon))
    throw std::runtime_error("Invalid arguments for subpixel refinement.");
}

// Returns the flag of the failed test, 0 when all passed; *ok false also when
// the iteration itself failed.
int RefineOne(const cv::Mat& image, const cv::Point& corner, const cv::Mat& weights, const RefineSettings& s,
              cv::Point2f* refined, bool* ok) {
  const float a = static_cast<float>(s.halfWindow);
  const cv::Point2f start(static_cast<float>(corner.x), static_cast<float>(corner.y));
  cv::Point2f p = start;
  CornerWindowSums sums{};
  bool converged = false;
  for (int k = 0;;) {
    // Drifting more than the half window from the start on either axis means the fit has left this
    // corner.
    if (std::fabs(p.x - start.x) > a || std::fabs(p.y - start.y) > a) break;
    if (!FitCornerWindow(image, p, weights, s.halfWindow, &sums)) break;
    const float det = sums.mSxx * sums.mSyy - sums.mSxy * sums.mSxy;
    // The equations have no unique solution, as in a flat window. The present position is accepted
    // and left for the tests to judge.
    if (std::fabs(det) < kFloatEpsilon) {
      converged = true;
      break;
    }
    const float qx = (sums.mSyy * sums.mBx - sums.mSxy * sums.mBy) / det;
    const float qy = (sums.mSxx * sums.mBy - sums.mSxy * sums.mBx) / det;
    p += cv::Point2f(qx, qy);
    // Epsilon is compared with the squared shift, so 0.01 stops at moves below 0.1 pixel. Running
    // out of iterations also counts as converged.
    if (qx * qx + qy * qy < s.epsilon || ++k >= s.maxIterations) {
      converged = true;
      break;
    }
  }
  *refined = p;
  *ok = false;
  if (!converged) return 0;

  cv::Mat patch;
  // Comes from the last fitted window, before the final shift, while the test patches are cut at
  // the final position.
  const float h = std::fabs(sums.mHalfDifference);
  // With a limit of 5, a difference of 4 passes without a patch, 10 passes only if the patch is
  // balanced, and 16 fails outright.
  if (s.junctionTest && s.contrastLimit > 0 && h > s.contrastLimit) {
    if (h > 3 * s.contrastLimit) return kJunctionTestFailed;
    patch = TestPatch(image, p, s.halfWindow);
    if (!IsBalancedJunction(patch)) return kJunctionTestFailed;
  }
  if (s.saturationTest && s.saturationFraction > 0) {
    // The patch is cut at most once and reused by the later tests. The first failing test returns,
    // so a corner reports one flag only.
    if (patch.empty()) patch = TestPatch(image, p, s.halfWindow);
    if (IsSaturated(patch, s.saturationFraction)) return kSaturationTestFailed;
  }
  if (s.blurTest && s.blurLimit >= 1) {
    if (patch.empty()) patch = TestPatch(image, p, s.halfWindow);
    if (IsBlurred(patch, s.blurLimit)) return kBlurTestFailed;
  }
  *ok = true;
  return 0;
}

}  // namespace

cv::Mat CornerWindowWeights(int halfWindow) {
  const int n = 2 * halfWindow + 1;
  const float a = static_cast<float>(halfWindow);
  cv::Mat w(n, n, CV_32F);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      // Offsets are scaled to -1..1, giving weight 1 at the centre, about 0.37 in the middle of a
      // side and 0.14 in the corners.
      const float dr = (r - a) / a, dc = (c - a) / a;
      w.at<float>(r, c) = std::exp(-dr * dr) * std::exp(-dc * dc);
    }
  return w;
}

bool FitCornerWindow(const cv::Mat& image, const cv::Point2f& centre, const cv::Mat& weights, int halfWindow,
                     CornerWindowSums* sums) {
  const float r = 0.35f * static_cast<float>(halfWindow);
  // The centre needs a margin of only 0.35 half windows: for half window 10 and 640 columns, x
  // must lie in [3.5, 635.5). Beyond the image edge getRectSubPix repeats border pixels. NaN
  // centres fail as well.
  if (!(centre.x >= r && centre.x < image.cols - r - 1 && centre.y >= r && centre.y < image.rows - r - 1))
    return false;
  const int a = halfWindow, n = 2 * a + 1;
  cv::Mat patch;
  // One extra pixel on each side lets central differences be taken across the full n by n window.
  cv::getRectSubPix(image, cv::Size(n + 2, n + 2), centre, patch, CV_32F);
  float sxx = 0, sxy = 0, syy = 0, bx = 0, by = 0, h = 0;
  for (int i = 0; i < n; ++i) {
    const float* above = patch.ptr<float>(i);
    const float* row = patch.ptr<float>(i + 1);
    const float* below = patch.ptr<float>(i + 2);
    const float* w = weights.ptr<float>(i);
    const float dy = static_cast<float>(i - a);
    for (int j = 0; j < n; ++j) {
      // The differences are not halved; the common factor appears in both sides of the equations
      // and cancels in the shift.
      const float gx = row[j + 2] - row[j], gy = below[j + 1] - above[j + 1];
      const float dx = static_cast<float>(j - a);
      const float gxx = w[j] * gx * gx, gxy = w[j] * gx * gy, gyy = w[j] * gy * gy;
      sxx += gxx;
      sxy += gxy;
      syy += gyy;
      // Each gradient votes for a line through its pixel along the edge. The solution is the
      // offset from the centre where these lines best meet.
      bx += gxx * dx + gxy * dy;
      by += gxy * dx + gyy * dy;
      // Splits the window in reading order into the pixels before and after the centre, which
      // itself is left out. A pattern symmetric about the centre makes the two halves cancel.
      const bool lower = i > a || (i == a && j > a);
      const bool upper = i < a || (i == a && j < a);
      h += lower ? row[j + 1] : upper ? -row[j + 1] : 0.0f;
    }
  }
  *sums = {sxx, sxy, syy, bx, by, h / static_cast<float>(n * n)};
  return true;
}

void RefineCornersSubpixel(const cv::Mat& image, const std::vector<cv::Point>& corners, int halfWindow,
                           int maxIterations, float epsilon, bool junctionTest, float contrastLimit,
                           bool saturationTest, float saturationFraction, bool blurTest, int blurLimit,
                           std::vector<cv::Point2f>& refined, std::vector<bool>& ok, int& flags) {
  CheckArguments(image, halfWindow, maxIterations, epsilon);
  const RefineSettings s{halfWindow,     maxIterations,      epsilon,  junctionTest, contrastLimit,
                         saturationTest, saturationFraction, blurTest, blurLimit};
  const cv::Mat weights = CornerWindowWeights(halfWindow);
  refined.resize(corners.size());
  ok.resize(corners.size());
  // Collects the failures of all corners, while ok tells which ones failed. A corner with ok false
  // may add no flag, when its iteration broke off.
  flags = 0;
  for (size_t i = 0; i < corners.size(); ++i) {
    // A separate bool is needed because vector<bool> elements have no address of type bool*.
    bool good = false;
    flags |= RefineOne(image, corners[i], weights, s, &refined[i], &good);
    ok[i] = good;
  }
}

bool RefineCornerSubpixel(const cv::Mat& image, const cv::Point& corner, int halfWindow, int maxIterations,
                          float epsilon, bool junctionTest, float contrastLimit, bool saturationTest,
                          float saturationFraction, bool blurTest, int blurLimit, cv::Point2f* refined,
                          int* flags) {
  std::vector<cv::Point2f> out;
  std::vector<bool> ok;
  // Both output pointers are written unconditionally and must not be null.
  RefineCornersSubpixel(image, {corner}, halfWindow, maxIterations, epsilon, junctionTest, contrastLimit,
                        saturationTest, saturationFraction, blurTest, blurLimit, out, ok, *flags);
  *refined = out[0];
  return ok[0];
}

}  // namespace zqcal
