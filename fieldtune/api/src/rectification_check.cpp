#include "rectification_check.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <opencv2/calib3d.hpp>

#include "fieldtune/core/geometry.h"

namespace FieldtuneAPI {

cv::Mat MakeCameraMatrix(const RectifiedIntrinsics& r) {
  return (cv::Mat_<double>(3, 3) << r.fx, 0, r.ppx, 0, r.fy, r.ppy, 0, 0, 1);
}

std::vector<cv::Point2f> DistortRectifiedPoints(const std::vector<cv::Point2f>& points, const cv::Mat& K,
                                                const cv::Mat& D, const cv::Mat& Q, const cv::Mat& Kr) {
  cv::Mat q, kr, k, d;
  Q.convertTo(q, CV_32F);
  Kr.convertTo(kr, CV_32F);
  K.convertTo(k, CV_32F);
  D.reshape(1, 1).convertTo(d, CV_32F);
  const cv::Mat A = q * zqcal::InvertK(kr);
  const float k1 = d.at<float>(0), k2 = d.at<float>(1), p1 = d.at<float>(2), p2 = d.at<float>(3),
              k3 = d.at<float>(4);
  std::vector<cv::Point2f> out;
  out.reserve(points.size());
  for (const cv::Point2f& p : points) {
    const cv::Point3f X = zqcal::MatMult(A, {p.x, p.y, 1.0f});
    if (X.z == 0.0f || !std::isfinite(X.x) || !std::isfinite(X.y) || !std::isfinite(X.z))
      throw std::range_error("rectified point maps to infinity");
    const float x = X.x / X.z, y = X.y / X.z, r2 = x * x + y * y;
    const float radial = 1 + k1 * r2 + k2 * r2 * r2 + k3 * r2 * r2 * r2;
    const float xd = x * radial + 2 * p1 * x * y + p2 * (r2 + 2 * x * x);
    const float yd = y * radial + p1 * (r2 + 2 * y * y) + 2 * p2 * x * y;
    const cv::Point2f raw(k.at<float>(0, 0) * xd + k.at<float>(0, 2), k.at<float>(1, 1) * yd + k.at<float>(1, 2));
    if (!std::isfinite(raw.x) || !std::isfinite(raw.y)) throw std::range_error("distorted point is not finite");
    out.push_back(raw);
  }
  return out;
}

namespace {

struct Rows {
  int left0, left1, right0, right1;
  float yl0, yl1, yr0, yr1;
};

Rows MapBottomRow(const RectifiedIntrinsics& q, const cv::Mat& Ql, const cv::Mat& Kl, const cv::Mat& Dl,
                  const cv::Mat& Qr, const cv::Mat& Kr, const cv::Mat& Dr, int w, int h) {
  const std::vector<cv::Point2f> points = {{float(w - 2), float(h - 1)}, {float(w - 1), float(h - 1)}};
  const cv::Mat K = MakeCameraMatrix(q);
  const auto l = DistortRectifiedPoints(points, Kl, Dl, Ql, K);
  const auto r = DistortRectifiedPoints(points, Kr, Dr, Qr, K);
  // Rows far outside any image mean a broken calibration; within this bound
  // the row numbers and their differences stay exact ints.
  constexpr float kRowLimit = 1 << 24;
  const auto row = [](float y) {
    if (!(std::fabs(y) < kRowLimit)) throw std::range_error("rectified bottom row maps outside the raw image");
    return static_cast<int>(std::floor(y));
  };
  return {row(l[0].y), row(l[1].y), row(r[0].y), row(r[1].y), l[0].y, l[1].y, r[0].y, r[1].y};
}

void AlignBottomRow(RectifiedIntrinsics& q, const cv::Mat& Ql, const cv::Mat& Kl, const cv::Mat& Dl,
                    const cv::Mat& Qr, const cv::Mat& Kr, const cv::Mat& Dr, int w, int h) {
  Rows rows = MapBottomRow(q, Ql, Kl, Dl, Qr, Kr, Dr, w, h);
  if (rows.left0 == rows.left1 && rows.right0 == rows.right1) return;
  const auto frac = [](float v) { return std::fmod(v, 1.0f); };
  const float fL = std::max(frac(rows.yl1), 1 - frac(rows.yl0));
  const float dL = std::fabs(static_cast<float>(rows.left1 - rows.left0) * fL);
  const float fR = std::max(frac(rows.yr1), 1 - frac(rows.yr0));
  const float dR = std::fabs(static_cast<float>(rows.right1 - rows.right0) * fR);
  q.ppy -= 2 * std::max(dL, dR);
  for (int i = 0; i < 5; ++i) {
    q.ppy = static_cast<float>(static_cast<double>(q.ppy) - 0.01 * i);
    rows = MapBottomRow(q, Ql, Kl, Dl, Qr, Kr, Dr, w, h);
    if (rows.left0 == rows.left1 || rows.right0 == rows.right1) break;
  }
}

}  // namespace

void AlignBottomRowRectification(RectifiedIntrinsics& q, const cv::Mat& Ql, const cv::Mat& Kl, const cv::Mat& Dl,
                                 const cv::Mat& Qr, const cv::Mat& Kr, const cv::Mat& Dr, int w, int h) {
  if (!std::isfinite(q.fx) || !std::isfinite(q.fy) || !std::isfinite(q.ppx) || !std::isfinite(q.ppy) ||
      !(std::fabs(q.fx) > 0.0f) || !(std::fabs(q.fy) > 0.0f))
    throw std::range_error("rectified intrinsics are not finite");
  const RectifiedIntrinsics original = q;
  try {
    AlignBottomRow(q, Ql, Kl, Dl, Qr, Kr, Dr, w, h);
  } catch (...) {
    q = original;
    throw;
  }
}

cv::Rect2f UndistortedGridBounds(const cv::Mat& Kc, const cv::Mat& Dc, const cv::Mat& S, const cv::Mat& M, int w,
                                 int h) {
  std::vector<cv::Point2f> grid, out;
  for (int i = 0; i <= 8; ++i)
    for (int j = 0; j <= 8; ++j)
      grid.emplace_back(static_cast<float>(w) * j / 8.0f, static_cast<float>(h) * i / 8.0f);
  cv::undistortPoints(grid, out, Kc, Dc, S, M);
  float x0 = out[0].x, y0 = out[0].y, x1 = out[8].x, y1 = out[72].y;
  for (int k = 0; k <= 8; ++k) {
    x0 = std::max(x0, out[k * 9].x);
    y0 = std::max(y0, out[k].y);
    x1 = std::min(x1, out[k * 9 + 8].x);
    y1 = std::min(y1, out[72 + k].y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

RgbRectification ComputeRgbRectification(const cv::Mat& Kc, const cv::Mat& Dc, const cv::Mat& Rc, const cv::Mat& tc,
                                         const cv::Mat& R1, int w, int h) {
  cv::Mat K, D, R, t, r1;
  Kc.convertTo(K, CV_64F);
  Dc.convertTo(D, CV_64F);
  Rc.convertTo(R, CV_64F);
  tc.reshape(1, 3).convertTo(t, CV_64F);
  R1.convertTo(r1, CV_64F);
  RgbRectification out;
  out.S = r1 * R.t();
  out.U = out.S * t;
  cv::Mat M = cv::Mat::zeros(3, 4, CV_64F);
  K.copyTo(M.colRange(0, 3));
  M.at<double>(0, 3) = K.at<double>(0, 0) * out.U.at<double>(0);
  M.at<double>(1, 3) = K.at<double>(1, 1) * out.U.at<double>(1);
  const cv::Rect2f b = UndistortedGridBounds(K, D, out.S, M, w, h);
  const double cx = K.at<double>(0, 2), cy = K.at<double>(1, 2);
  const double x0 = b.x, y0 = b.y, x1 = double(b.x) + b.width, y1 = double(b.y) + b.height;
  // An edge at the principal point would need an infinite magnification.
  if (!(y1 > cy && x1 > cx && y0 < cy && x0 < cx))
    throw std::runtime_error("the undistorted colour image does not surround its principal point");
  const double factor = std::max({(h - cy) / (y1 - cy), (w - cx) / (x1 - cx), cy / (cy - y0), cx / (cx - x0)});
  if (!std::isfinite(factor) || !(factor > 0.0)) throw std::range_error("no finite magnification covers the frame");
  out.Kprime = K.clone();
  out.Kprime.at<double>(0, 0) *= factor;
  out.Kprime.at<double>(1, 1) *= factor;
  return out;
}

}  // namespace FieldtuneAPI
