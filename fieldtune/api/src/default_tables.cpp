#include "fieldtune/default_tables.h"

#include <cstring>

namespace FieldtuneAPI {
namespace {

template <size_t N>
void Set(float (&field)[N], const float (&values)[N]) {
  std::memcpy(field, values, sizeof field);
}

// One calibration of a 1280 x 800 pair: its rectified matrix, rectification
// transforms and baseline are what stereo rectification (zero disparity,
// alpha 0) makes of the cameras and extrinsics held here; the colour
// table's rectified fields follow from its left rectification.
ZelqCoefficientsParamsTable BuildCoefficients() {
  ZelqCoefficientsParamsTable t{};
  t.header = {0x0003, kCoefficientsTableType, 496, 0x042F0C60u, 0x935E6696u};
  Set(t.intrinsicsLeft, {0.501576f, 0.802784f, 0.499704f, 0.494496f});
  Set(t.distortionLeft, {-0.0585421251f, 0.0621f, 0.00021f, -0.00035f, -0.0198f});
  Set(t.intrinsicsRight, {0.5011875f, 0.8021375f, 0.511353176f, 0.492574746f});
  Set(t.distortionRight, {-0.0594421251f, 0.0633f, -0.00018f, 0.00027f, -0.0203f});
  Set(t.rectificationLeft, {0.999997258f, 0.00203773729f, -0.00116403715f, -0.00203719456f, 0.999997795f,
                            0.000467173901f, 0.00116498664f, -0.00046480124f, 0.999999225f});
  Set(t.rectificationRight, {0.999994576f, 0.00161773479f, -0.00286403415f, -0.00161906925f, 0.999998569f,
                             -0.000463669974f, 0.00286328001f, 0.000468304526f, 0.999995768f});
  t.baseline = -50.152275f;
  t.rectificationPresent = 1;
  const RectifiedIntrinsics rectified[kResolutionCount] = {
      {960.352173f, 960.352173f, 966.815674f, 532.167725f},  // 1920 x 1080
      {640.234802f, 640.234802f, 644.543762f, 354.778503f},  // 1280 x 720
      {384.1409f, 384.1409f, 322.726288f, 236.867096f},      // 640 x 480
      {424.155579f, 424.155579f, 427.010254f, 236.540771f},  // 848 x 480
      {320.117401f, 320.117401f, 322.271881f, 177.389252f},  // 640 x 360
      {212.077789f, 212.077789f, 213.505127f, 118.270386f},  // 424 x 240
      {192.07045f, 192.07045f, 161.363144f, 118.433548f},    // 320 x 240
      {240.088043f, 240.088043f, 241.703918f, 133.041931f},  // 480 x 270
      {640.234802f, 640.234802f, 644.543762f, 394.778503f},  // 1280 x 800
      {480.176086f, 480.176086f, 483.407837f, 266.083862f},  // 960 x 540
      {576.211304f, 576.211304f, 364.089355f, 355.300629f},  // 720 x 720
      {460.969086f, 460.969086f, 291.271515f, 284.24054f},   // 576 x 576
  };
  std::memcpy(t.rectified, rectified, sizeof rectified);
  // Version 0x0003 keeps the calibration-resolution block (448-467) empty;
  // the upgrade fills it from the depth table.
  return t;
}

ZelqDepthCalibrationParamsTable BuildDepth() {
  ZelqDepthCalibrationParamsTable t{};
  t.header = {0x0303, kDepthTableType, 240, 0x042F0C60u, 0xE1D0039Du};
  t.word16 = 0x47800000u;
  Set(t.cameraMatrixLeft, {1.00315201f, 0, -0.000592000026f, 0, 1.60556805f, -0.011008f, 0, 0, 1});
  Set(t.distortionLeft, {-0.0585421251f, 0.0621f, 0.00021f, -0.00035f, -0.0198f});
  Set(t.cameraMatrixRight, {1.00237501f, 0, 0.0227063516f, 0, 1.60427499f, -0.0148505075f, 0, 0, 1});
  Set(t.distortionRight, {-0.0594421251f, 0.0633f, -0.00018f, 0.00027f, -0.0203f});
  Set(t.rotation, {0.00093f, -0.0017f, 0.00042f});
  Set(t.translation, {-50.152f, 0.0812f, -0.1436f});
  Set(t.rectifiedMatrix, {640.2348f, 0, 644.54376f, 0, 640.2348f, 394.7785f, 0, 0, 1});
  t.calibrationWidth = 1280;
  t.calibrationHeight = 800;
  t.flags = 1;
  return t;
}

ZelqRgbCalibrationParamsTable BuildRgb() {
  ZelqRgbCalibrationParamsTable t{};
  t.header = {0x0202, kRgbTableType, 240, 0x042F0C60u, 0xC26A54A1u};
  Set(t.cameraMatrix, {1.4388498f, 0, 0.0112008f, 0, 2.5601258f, 0.0131782f, 0, 0, 1});
  Set(t.rotation, {0.0014946f, 0.00060214f, 0.0111441f});
  Set(t.translation, {15.070149f, 0.0574875f, 0.1634576f});
  Set(t.projection, {1.43878365f, 0.013089804f, 0.012018254f, 21.6854019f, -0.0233200323f, 2.56000471f,
                     0.0158200096f, -0.20168218f, -0.000558715954f, -0.00103704014f, 0.999999285f,
                     0.154977933f});
  t.width = 1920;
  t.height = 1080;
  Set(t.rectifiedMatrix, {1408.92017f, 0, 970.752768f, 0, 1410.11572f, 547.116228f, 0, 0, 1});
  Set(t.rectificationRotation, {0.999958396f, -0.00910606328f, -0.000558715954f, 0.00910548121f, 0.999957979f,
                                -0.00103704014f, 0.000568135816f, 0.0010319096f, 0.999999285f});
  Set(t.rectificationTranslation, {15.0701381f, -0.0795759769f, 0.154977937f});
  return t;
}

}  // namespace

const ZelqCoefficientsParamsTable& DefaultCoefficientsTable() {
  static const ZelqCoefficientsParamsTable table = BuildCoefficients();
  return table;
}

const ZelqDepthCalibrationParamsTable& DefaultDepthTable() {
  static const ZelqDepthCalibrationParamsTable table = BuildDepth();
  return table;
}

const ZelqRgbCalibrationParamsTable& DefaultRgbTable() {
  static const ZelqRgbCalibrationParamsTable table = BuildRgb();
  return table;
}

}  // namespace FieldtuneAPI
