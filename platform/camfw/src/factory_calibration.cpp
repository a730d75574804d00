#include "camfw/factory_calibration.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "fieldtune/crc32.h"

namespace camfw {
namespace {

using namespace FieldtuneAPI;

constexpr int kResolutions[kResolutionCount][2] = {
    {1920, 1080}, {1280, 720}, {640, 480}, {848, 480}, {640, 360}, {424, 240},
    {320, 240},   {480, 270},  {1280, 800}, {960, 540}, {720, 720}, {576, 576},
};

cv::Matx33d CameraMatrix(const PinholeCamera& c) {
  return {c.fx, 0, c.ppx, 0, c.fy, c.ppy, 0, 0, 1};
}

void StoreNormalised(const PinholeCamera& c, float out[9]) {
  const double m[9] = {2 * c.fx / c.width, 0, 2 * c.ppx / c.width - 1,
                       0, 2 * c.fy / c.height, 2 * c.ppy / c.height - 1,
                       0, 0, 1};
  for (int i = 0; i < 9; ++i) out[i] = static_cast<float>(m[i]);
}

void StoreColumns(const cv::Matx33d& m, float out[9]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r * 3 + c] = static_cast<float>(m(c, r));
}

template <typename Table>
void Sign(Table& table, uint16_t type, uint16_t version, uint32_t param) {
  table.header.version = version;
  table.header.type = type;
  table.header.size = sizeof(Table) - kTableHeaderSize;
  table.header.param = param;
  table.header.crc32 = Crc32(reinterpret_cast<const uint8_t*>(&table) + kTableHeaderSize, table.header.size);
}

// Smallest magnification about the principal point at which the undistorted
// and rotated colour image still covers the whole frame (9 x 9 grid probe).
double CoverageFactor(const cv::Matx33d& K, const std::array<double, 5>& D, const cv::Matx33d& S,
                      const cv::Vec3d& U, int w, int h) {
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
  for (int k = 0; k <= 8; ++k) {
    x0 = std::max(x0, out[k * 9 + 0].x);
    y0 = std::max(y0, out[0 * 9 + k].y);
    x1 = std::min(x1, out[k * 9 + 8].x);
    y1 = std::min(y1, out[8 * 9 + k].y);
  }
  const double cx = K(0, 2), cy = K(1, 2);
  return std::max({(h - cy) / (y1 - cy), (w - cx) / (x1 - cx), cy / (cy - y0), cx / (cx - x0)});
}

}  // namespace

CalibrationTableSet MakeFactoryTables(const StereoCameraModel& model, uint32_t paramWord) {
  CalibrationTableSet t;
  const int W = model.left.width, H = model.left.height;

  const cv::Matx33d K1 = CameraMatrix(model.left), K2 = CameraMatrix(model.right);
  const cv::Mat D1(model.left.distortion, true), D2(model.right.distortion, true);
  const cv::Matx33d R(model.rotation.data());
  cv::Vec3d rotationVector;
  cv::Rodrigues(R, rotationVector);
  const cv::Vec3d T(model.translation.data());
  cv::Mat R1, R2, P1, P2, Q;
  cv::stereoRectify(K1, D1, K2, D2, cv::Size(W, H), R, T, R1, R2, P1, P2, Q, cv::CALIB_ZERO_DISPARITY, 0);
  const float fx = float(P1.at<double>(0, 0)), fy = float(P1.at<double>(1, 1));
  const float ppx = float(P1.at<double>(0, 2)), ppy = float(P1.at<double>(1, 2));

  auto& c = t.coefficients;
  const PinholeCamera* cams[2] = {&model.left, &model.right};
  float* intrinsics[2] = {c.intrinsicsLeft, c.intrinsicsRight};
  float* distortion[2] = {c.distortionLeft, c.distortionRight};
  for (int k = 0; k < 2; ++k) {
    intrinsics[k][0] = float(cams[k]->fx / W);
    intrinsics[k][1] = float(cams[k]->fy / H);
    intrinsics[k][2] = float(cams[k]->ppx / W);
    intrinsics[k][3] = float(cams[k]->ppy / H);
    for (int i = 0; i < 5; ++i) distortion[k][i] = float(cams[k]->distortion[i]);
  }
  StoreColumns(cv::Matx33d(R1), c.rectificationLeft);
  StoreColumns(cv::Matx33d(R2), c.rectificationRight);
  c.baseline = float(P2.at<double>(0, 3) / P1.at<double>(0, 0));
  c.rectificationPresent = 1;
  for (int i = 0; i < kResolutionCount; ++i) {
    const float wi = float(kResolutions[i][0]), hi = float(kResolutions[i][1]);
    const float s = std::max(wi / float(W), hi / float(H));
    c.rectified[i] = {s * fx, s * fy, s * ppx - (float(W) * s - wi) / 2, s * ppy - (float(H) * s - hi) / 2};
    if (model.streamIntrinsics) {
      const auto& q = (*model.streamIntrinsics)[i];
      c.rectified[i] = {float(q[0]), float(q[1]), float(q[2]), float(q[3])};
    }
  }
  c.rectifiedCalibration = {fx, fy, ppx, ppy};
  c.calibrationWidth = uint16_t(W);
  c.calibrationHeight = uint16_t(H);
  Sign(c, kCoefficientsTableType, kCoefficientsTableVersion, paramWord);

  auto& d = t.depth;
  d.word16 = 0x47800000u;
  StoreNormalised(model.left, d.cameraMatrixLeft);
  StoreNormalised(model.right, d.cameraMatrixRight);
  for (int i = 0; i < 5; ++i) {
    d.distortionLeft[i] = float(model.left.distortion[i]);
    d.distortionRight[i] = float(model.right.distortion[i]);
  }
  for (int i = 0; i < 3; ++i) {
    d.rotation[i] = float(rotationVector[i]);
    d.translation[i] = float(model.translation[i]);
  }
  const float rect[9] = {fx, 0, ppx, 0, fy, ppy, 0, 0, 1};
  std::memcpy(d.rectifiedMatrix, rect, sizeof rect);
  d.calibrationWidth = uint16_t(W);
  d.calibrationHeight = uint16_t(H);
  Sign(d, kDepthTableType, kDepthTableVersion, paramWord);

  auto& g = t.rgb;
  const PinholeCamera& col = model.colour;
  StoreNormalised(col, g.cameraMatrix);
  for (int i = 0; i < 5; ++i) g.distortion[i] = float(col.distortion[i]);
  const cv::Matx33d Rc(model.colourRotation.data());
  cv::Vec3d colourRotationVector;
  cv::Rodrigues(Rc, colourRotationVector);
  for (int i = 0; i < 3; ++i) {
    g.rotation[i] = float(colourRotationVector[i]);
    g.translation[i] = float(model.colourTranslation[i]);
  }
  const cv::Matx33d S = cv::Matx33d(R1) * Rc.t();
  const cv::Vec3d U = S * cv::Vec3d(model.colourTranslation.data());
  const cv::Matx33d Kc = CameraMatrix(col);
  const double factor = CoverageFactor(Kc, col.distortion, S, U, col.width, col.height);
  cv::Matx33d Kr = Kc;
  Kr(0, 0) *= factor;
  Kr(1, 1) *= factor;
  cv::Matx33d N;
  for (int i = 0; i < 9; ++i) N.val[i] = g.cameraMatrix[i];
  cv::Matx34d SU;
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) SU(r, k) = S(r, k);
    SU(r, 3) = U[r];
  }
  const cv::Matx34d projection = N * SU;
  for (int i = 0; i < 12; ++i) g.projection[i] = float(projection.val[i]);
  g.width = uint16_t(col.width);
  g.height = uint16_t(col.height);
  for (int i = 0; i < 9; ++i) g.rectifiedMatrix[i] = float(Kr.val[i]);
  StoreColumns(S, g.rectificationRotation);
  for (int i = 0; i < 3; ++i) g.rectificationTranslation[i] = float(U[i]);
  Sign(g, kRgbTableType, kRgbTableVersion, paramWord);
  return t;
}

void MakeFactoryFeCustomData(uint8_t out[kFeCustomDataSize]) {
  // The camera's own bytes: a fixed production pattern.
  for (uint32_t i = 0; i < kFeCustomDataSize; ++i) out[i] = uint8_t(0xA5 ^ (i * 7));
  std::memset(out + kFeCustomDataOffset, 0, kFeCustomDataLength);
  // Innermost first: each CRC covers the headers nested inside it.
  for (int k = 3; k >= 0; --k) {
    const FeNestedTable& n = kFeNestedTables[k];
    CalibrationTableHeader h{n.version, n.type, n.bodySize, kFeNestedParam, 0};
    h.crc32 = Crc32(out + n.headerOffset + kTableHeaderSize, n.bodySize);
    std::memcpy(out + n.headerOffset, &h, sizeof h);
  }
}

}  // namespace camfw
