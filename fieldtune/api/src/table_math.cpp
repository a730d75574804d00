#include "table_math.h"

#include <opencv2/calib3d.hpp>

#include "fieldtune/calibration_tables.h"
#include "rectification_check.h"

namespace FieldtuneAPI {

cv::Mat RowMajor3x3(const float m[9]) {
  cv::Mat out(3, 3, CV_64F);
  for (int i = 0; i < 9; ++i) out.at<double>(i / 3, i % 3) = m[i];
  return out;
}

void StoreColumns(const cv::Mat& m, float out[9]) {
  cv::Mat d;
  m.convertTo(d, CV_64F);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r * 3 + c] = static_cast<float>(d.at<double>(c, r));
}

void StoreRowMajor(const cv::Mat& m, float out[9]) {
  cv::Mat d;
  m.convertTo(d, CV_64F);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r * 3 + c] = static_cast<float>(d.at<double>(r, c));
}

void StoreNormalised(double fx, double fy, double ppx, double ppy, int w, int h, float out[9]) {
  const double m[9] = {2 * fx / w, 0, 2 * ppx / w - 1, 0, 2 * fy / h, 2 * ppy / h - 1, 0, 0, 1};
  for (int i = 0; i < 9; ++i) out[i] = static_cast<float>(m[i]);
}

cv::Mat NormalisedToPixelIntrinsics(const cv::Mat& N, int w, int h) {
  cv::Mat K;
  N.convertTo(K, CV_64F);
  K.at<double>(0, 0) = K.at<double>(0, 0) * 0.5 * w;
  K.at<double>(1, 1) = K.at<double>(1, 1) * 0.5 * h;
  K.at<double>(0, 2) = (K.at<double>(0, 2) + 1) * 0.5 * w;
  K.at<double>(1, 2) = (K.at<double>(1, 2) + 1) * 0.5 * h;
  return K;
}

void CoefficientsCameras(const ZelqCoefficientsParamsTable& c, int W, int H, cv::Mat& Kl, cv::Mat& Dl, cv::Mat& Kr,
                         cv::Mat& Dr) {
  const auto camera = [W, H](const float in[4]) -> cv::Mat {
    return (cv::Mat_<double>(3, 3) << double(in[0]) * W, 0, double(in[2]) * W, 0, double(in[1]) * H,
            double(in[3]) * H, 0, 0, 1);
  };
  const auto distortion = [](const float d[5]) -> cv::Mat {
    return (cv::Mat_<double>(1, 5) << d[0], d[1], d[2], d[3], d[4]);
  };
  Kl = camera(c.intrinsicsLeft);
  Kr = camera(c.intrinsicsRight);
  Dl = distortion(c.distortionLeft);
  Dr = distortion(c.distortionRight);
}

cv::Mat RectifiedCameraMatrix(const ZelqCoefficientsParamsTable& c, int width, int height) {
  for (uint16_t i = 0; i < kResolutionCount; ++i) {
    const Resolution& r = ResolutionIndexMap.at(i);
    if (r.width != width || r.height != height) continue;
    const RectifiedIntrinsics& q = c.rectified[i];
    return (cv::Mat_<double>(3, 3) << q.fx, 0, q.ppx, 0, q.fy, q.ppy, 0, 0, 1);
  }
  return cv::Mat();
}

cv::Mat RotationFromVector(const float v[3]) {
  const cv::Mat vector = (cv::Mat_<double>(3, 1) << v[0], v[1], v[2]);
  cv::Mat R;
  cv::Rodrigues(vector, R);
  return R;
}

void StoreRotationVector(const cv::Mat& R, float out[3]) {
  cv::Mat r, v;
  R.convertTo(r, CV_64F);
  cv::Rodrigues(r, v);
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(v.at<double>(i));
}

template <typename Table>
void SignTable(Table& table) {
  table.header.crc32 = TableBodyCrc(table);
}
template void SignTable(ZelqCoefficientsParamsTable&);
template void SignTable(ZelqDepthCalibrationParamsTable&);
template void SignTable(ZelqRgbCalibrationParamsTable&);

void StoreRgbRectification(ZelqRgbCalibrationParamsTable& g, const cv::Mat& R1, uint32_t word) {
  const cv::Mat N = RowMajor3x3(g.cameraMatrix);
  const cv::Mat Kc = NormalisedToPixelIntrinsics(N, g.width, g.height);
  const cv::Mat Dc = (cv::Mat_<double>(1, 5) << g.distortion[0], g.distortion[1], g.distortion[2], g.distortion[3],
                      g.distortion[4]);
  const cv::Mat Rc = RotationFromVector(g.rotation);
  const cv::Mat tc = (cv::Mat_<double>(3, 1) << g.translation[0], g.translation[1], g.translation[2]);
  const RgbRectification r = ComputeRgbRectification(Kc, Dc, Rc, tc, R1, g.width, g.height);
  cv::Mat SU(3, 4, CV_64F);
  r.S.copyTo(SU.colRange(0, 3));
  r.U.copyTo(SU.col(3));
  const cv::Mat projection = N * SU;
  for (int i = 0; i < 12; ++i) g.projection[i] = static_cast<float>(projection.at<double>(i / 4, i % 4));
  StoreRowMajor(r.Kprime, g.rectifiedMatrix);
  StoreColumns(r.S, g.rectificationRotation);
  for (int i = 0; i < 3; ++i) g.rectificationTranslation[i] = static_cast<float>(r.U.at<double>(i));
  g.header.param = (g.header.param & ~0x7FFFu) | (word & 0x7FFFu);
  SignTable(g);
}

}  // namespace FieldtuneAPI
