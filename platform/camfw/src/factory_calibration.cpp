/*
 * Computes the stereo rectification of a camera model and writes it, with the measured values,
 * into three signed flash tables; a separate function builds the FE custom data block, which does
 * not depend on the model. The rectification comes first because its left rotation also enters the
 * colour table. Small helpers convert doubles to floats in the layout a field needs: row-major,
 * column by column or normalised. Each table is signed after its last field, since the CRC covers
 * the body.
 */
#include "camfw/factory_calibration.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>


namespace camfw {
namespace {

// The row number is the resolution index of the stored format: row i lands at kRectified + 16 * i
// and also selects the streamIntrinsics entry. Reordering rows would give resolutions each other's
// intrinsics.
constexpr int kResolutions[table::kResolutionCount][2] = {
    {1920, 1080}, {1280, 720}, {640, 480}, {848, 480}, {640, 360}, {424, 240},
    {320, 240},   {480, 270},  {1280, 800}, {960, 540}, {720, 720}, {576, 576},
};

cv::Matx33d CameraMatrix(const PinholeCamera& c) {
  return {c.fx, 0, c.ppx, 0, c.fy, c.ppy, 0, 0, 1};
}

// The normalised camera matrix [2fx/w, 0, 2ppx/w - 1; 0, 2fy/h, 2ppy/h - 1;
// 0, 0, 1], row-major.
void PutNormalised(TableImage& t, size_t offset, const PinholeCamera& c) {
  // Pixel positions 0 to w map to -1 to 1. With width 1280, fx 640 and ppx 640 the first row
  // becomes 1, 0, 0. Width and height must not be zero.
  const double m[9] = {2 * c.fx / c.width, 0, 2 * c.ppx / c.width - 1,
                       0, 2 * c.fy / c.height, 2 * c.ppy / c.height - 1,
                       0, 0, 1};
  for (int i = 0; i < 9; ++i) t.PutF32(offset + 4 * i, float(m[i]));
}

void PutColumns(TableImage& t, size_t offset, const cv::Matx33d& m) {
  // Here r counts columns of m, so the second float written is m(1, 0).
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t.PutF32(offset + 4 * (r * 3 + c), float(m(c, r)));
}

void PutRowMajor(TableImage& t, size_t offset, const double* v, int count) {
  for (int i = 0; i < count; ++i) t.PutF32(offset + 4 * i, float(v[i]));
}

// Smallest magnification about the principal point at which the undistorted
// and rotated colour image still covers the whole frame (9 x 9 grid probe).
double CoverageFactor(const cv::Matx33d& K, const std::array<double, 5>& D, const cv::Matx33d& S,
                      const cv::Vec3d& U, int w, int h) {
  // The grid is stored row by row, so point (i, j) sits at i * 9 + j; the edge lookups below rely
  // on this.
  std::vector<cv::Point2f> grid;
  for (int i = 0; i <= 8; ++i)
    for (int j = 0; j <= 8; ++j) grid.emplace_back(float(w) * j / 8.0f, float(h) * i / 8.0f);
  cv::Matx34d M(K(0, 0), K(0, 1), K(0, 2), K(0, 0) * U[0],
                K(1, 0), K(1, 1), K(1, 2), K(1, 1) * U[1],
                K(2, 0), K(2, 1), K(2, 2), 0.0);
  std::vector<cv::Point2f> out;
  cv::undistortPoints(grid, out, K, cv::Mat(D, true), S, M);
  float x0 = -std::numeric_limits<float>::max(), y0 = x0;
  float x1 = std::numeric_limits<float>::max(), y1 = x1;
  // Keeps the innermost position of each warped edge: the largest x of the left column, the
  // smallest of the right one, and likewise for top and bottom.
  for (int k = 0; k <= 8; ++k) {
    x0 = std::max(x0, out[k * 9 + 0].x);
    y0 = std::max(y0, out[0 * 9 + k].y);
    x1 = std::min(x1, out[k * 9 + 8].x);
    y1 = std::min(y1, out[8 * 9 + k].y);
  }
  const double cx = K(0, 2), cy = K(1, 2);
  // Each ratio is the distance from the principal point to a frame edge over the distance covered
  // on that side, and the worst side wins. With w 1920, cx 960 and x1 1900 it is 960 / 940, about
  // 1.021. The result may be below 1; the principal point must lie inside the covered area.
  return std::max({(h - cy) / (y1 - cy), (w - cx) / (x1 - cx), cy / (cy - y0), cx / (cx - x0)});
}

}  // namespace

CalibrationTableSet MakeFactoryTables(const StereoCameraModel& model, uint32_t paramWord) {
  namespace co = table::coefficients;
  namespace de = table::depth;
  namespace rg = table::rgb;
  CalibrationTableSet t;
  // The left size serves both imagers in the rectification and in the stored fractions, so the
  // right imager must share it.
  const int W = model.left.width, H = model.left.height;

  const cv::Matx33d K1 = CameraMatrix(model.left), K2 = CameraMatrix(model.right);
  const cv::Mat D1(model.left.distortion, true), D2(model.right.distortion, true);
  const cv::Matx33d R(model.rotation.data());
  cv::Vec3d rotationVector;
  cv::Rodrigues(R, rotationVector);
  const cv::Vec3d T(model.translation.data());
  cv::Mat R1, R2, P1, P2, Q;
  // The zero-disparity flag gives both rectified views the same principal point, so the values
  // read from P1 hold for the right view too. Alpha 0 zooms until only valid pixels remain.
  cv::stereoRectify(K1, D1, K2, D2, cv::Size(W, H), R, T, R1, R2, P1, P2, Q, cv::CALIB_ZERO_DISPARITY, 0);
  const float fx = float(P1.at<double>(0, 0)), fy = float(P1.at<double>(1, 1));
  const float ppx = float(P1.at<double>(0, 2)), ppy = float(P1.at<double>(1, 2));

  TableImage& c = t.coefficients;
  const PinholeCamera* cams[2] = {&model.left, &model.right};
  const size_t intrinsics[2] = {co::kIntrinsicsLeft, co::kIntrinsicsRight};
  const size_t distortion[2] = {co::kDistortionLeft, co::kDistortionRight};
  for (int k = 0; k < 2; ++k) {
    const float fractions[4] = {float(cams[k]->fx / W), float(cams[k]->fy / H), float(cams[k]->ppx / W),
                                float(cams[k]->ppy / H)};
    c.PutF32s(intrinsics[k], fractions, 4);
    PutRowMajor(c, distortion[k], cams[k]->distortion.data(), 5);
  }
  PutColumns(c, co::kRectificationLeft, cv::Matx33d(R1));
  PutColumns(c, co::kRectificationRight, cv::Matx33d(R2));
  // For a horizontal pair P2(0, 3) is focal length times x translation, so the division leaves
  // signed millimetres: -50 for the default model.
  c.PutF32(co::kBaseline, float(P2.at<double>(0, 3) / P1.at<double>(0, 0)));
  c.PutU32(co::kRectificationPresent, 1);
  for (int i = 0; i < table::kResolutionCount; ++i) {
    const float wi = float(kResolutions[i][0]), hi = float(kResolutions[i][1]);
    // Scales the calibration image until it covers the target, then crops it centrally. For
    // 640x480 from 1280x800, s is 0.6 and the scaled width 768, so 64 px go on each side: ppx 640
    // becomes 384 - 64 = 320, and fx 640 becomes 384.
    const float s = std::max(wi / float(W), hi / float(H));
    float entry[4] = {s * fx, s * fy, s * ppx - (float(W) * s - wi) / 2, s * ppy - (float(H) * s - hi) / 2};
    // The override replaces only these per-resolution entries; the calibration-size values below
    // and the depth table keep the derived rectification.
    if (model.streamIntrinsics) {
      const auto& q = (*model.streamIntrinsics)[i];
      for (int k = 0; k < 4; ++k) entry[k] = float(q[k]);
    }
    c.PutF32s(co::kRectified + 16 * size_t(i), entry, 4);
  }
  const float calibration[4] = {fx, fy, ppx, ppy};
  c.PutF32s(co::kRectifiedCalibration, calibration, 4);
  c.PutU16(co::kWidth, uint16_t(W));
  c.PutU16(co::kHeight, uint16_t(H));
  table::Sign(c, table::kCoefficients, paramWord);

  TableImage& d = t.depth;
  d.PutU32(de::kWord16, 0x47800000u);
  PutNormalised(d, de::kCameraMatrixLeft, model.left);
  PutNormalised(d, de::kCameraMatrixRight, model.right);
  PutRowMajor(d, de::kDistortionLeft, model.left.distortion.data(), 5);
  PutRowMajor(d, de::kDistortionRight, model.right.distortion.data(), 5);
  PutRowMajor(d, de::kRotation, rotationVector.val, 3);
  PutRowMajor(d, de::kTranslation, model.translation.data(), 3);
  const float rect[9] = {fx, 0, ppx, 0, fy, ppy, 0, 0, 1};
  d.PutF32s(de::kRectifiedMatrix, rect, 9);
  d.PutU16(de::kWidth, uint16_t(W));
  d.PutU16(de::kHeight, uint16_t(H));
  table::Sign(d, table::kDepth, paramWord);

  TableImage& g = t.rgb;
  const PinholeCamera& col = model.colour;
  PutNormalised(g, rg::kCameraMatrix, col);
  PutRowMajor(g, rg::kDistortion, col.distortion.data(), 5);
  const cv::Matx33d Rc(model.colourRotation.data());
  cv::Vec3d colourRotationVector;
  cv::Rodrigues(Rc, colourRotationVector);
  PutRowMajor(g, rg::kRotation, colourRotationVector.val, 3);
  PutRowMajor(g, rg::kTranslation, model.colourTranslation.data(), 3);
  // S turns colour camera directions back into the left camera and on into its rectified frame; U
  // is the colour translation turned by the same S.
  const cv::Matx33d S = cv::Matx33d(R1) * Rc.t();
  const cv::Vec3d U = S * cv::Vec3d(model.colourTranslation.data());
  const cv::Matx33d Kc = CameraMatrix(col);
  const double factor = CoverageFactor(Kc, col.distortion, S, U, col.width, col.height);
  cv::Matx33d Kr = Kc;
  // Only the focal lengths are scaled, because the factor was measured about the principal point,
  // which stays put.
  Kr(0, 0) *= factor;
  Kr(1, 1) *= factor;
  // The projection multiplies the normalised matrix as stored (in float).
  cv::Matx33d N;
  // The matrix must already be in g: the image starts as zeros, and reading it earlier would give
  // an all-zero projection.
  for (int i = 0; i < 9; ++i) N.val[i] = g.F32(rg::kCameraMatrix + 4 * size_t(i));
  cv::Matx34d SU;
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) SU(r, k) = S(r, k);
    SU(r, 3) = U[r];
  }
  const cv::Matx34d projection = N * SU;
  PutRowMajor(g, rg::kProjection, projection.val, 12);
  g.PutU16(rg::kWidth, uint16_t(col.width));
  g.PutU16(rg::kHeight, uint16_t(col.height));
  PutRowMajor(g, rg::kRectifiedMatrix, Kr.val, 9);
  PutColumns(g, rg::kRectificationRotation, S);
  PutRowMajor(g, rg::kRectificationTranslation, U.val, 3);
  table::Sign(g, table::kRgb, paramWord);
  return t;
}

TableImage MakeFactoryFeCustomData() {
  // The camera's own bytes: a fixed production pattern; the user area zero.
  std::vector<uint8_t> bytes(table::kFeBlockSize);
  // The product wraps to one byte, so every call yields the same bytes: 0xA5, then 0xA2. Header
  // positions are overwritten below.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(0xA5 ^ (i * 7));
  std::fill_n(bytes.begin() + table::kFeUserOffset, table::kFeUserSize, 0);
  TableImage block(bytes.data(), bytes.size());
  // Innermost first: each CRC covers the headers nested inside it.
  for (int k = 3; k >= 0; --k) {
    // The table at 96, for example, has its body from 112 to 519, which holds the headers at 112
    // and 132. Signing it before those are written would leave its CRC stale.
    const table::FeTable& n = table::kFeTables[k];
    block.PutU16(n.headerOffset + table::kVersion, n.version);
    block.PutU16(n.headerOffset + table::kType, n.type);
    block.PutU32(n.headerOffset + table::kBodySize, n.bodySize);
    block.PutU32(n.headerOffset + table::kParam, table::kFeParam);
    block.PutU32(n.headerOffset + table::kCrc,
                 TableCrc32(block.data() + n.headerOffset + table::kHeaderSize, n.bodySize));
  }
  return block;
}

}  // namespace camfw
