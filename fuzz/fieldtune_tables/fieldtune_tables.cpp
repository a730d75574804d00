// The calibration tables as a camera's flash holds them: the coefficients,
// depth and colour tables (512 + 256 + 256 bytes, in that order) are read
// over the default tables, so a short input changes only their first bytes.
// Each table's CRC is made to match its body, as a camera's would, so that
// the input reaches past the integrity check. Tables that pass validation
// are rewritten for an ordinary stereo and colour calibration result, which
// runs the rectification check of every output resolution.
#include <cstdint>
#include <cstring>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "fieldtune/calibration_tables.h"
#include "fieldtune/crc32.h"
#include "fieldtune/default_tables.h"
#include "calibration_parameters.h"
#include "table_update.h"

using namespace FieldtuneAPI;

namespace {

struct Tables {
  ZelqCoefficientsParamsTable c;
  ZelqDepthCalibrationParamsTable d;
  ZelqRgbCalibrationParamsTable rgb;
};
static_assert(sizeof(Tables) == kCoefficientsTableSize + kDepthTableSize + kRgbTableSize);

template <typename Table>
void Sign(Table& t) {
  const uint32_t body = sizeof(Table) - kTableHeaderSize;
  const uint32_t size = t.header.size <= body ? t.header.size : body;
  t.header.crc32 = Crc32(reinterpret_cast<const uint8_t*>(&t) + kTableHeaderSize, size);
}

cv::Mat Rotation(double x, double y, double z) {
  cv::Mat R;
  cv::Rodrigues(cv::Mat(cv::Vec3d(x, y, z)), R);
  return R;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Tables t{DefaultCoefficientsTable(), DefaultDepthTable(), DefaultRgbTable()};
  std::memcpy(&t, data, size < sizeof t ? size : sizeof t);
  Sign(t.c);
  Sign(t.d);
  Sign(t.rgb);
  if (ValidateCalibrationTables(&t.c, &t.d, &t.rgb) != 0) return 0;

  // The parameters a caller reads back from them.
  int resolution[2], resolutionRgb[2];
  double fl[2], pl[2], dl[5], fr[2], pr[2], dr[5], rlr[9], tlr[3], frgb[2], prgb[2], drgb[5], rrgb[9], trgb[3];
  ParameterOutputs out{resolution, fl, pl, dl, fr, pr, dr, rlr, tlr, false, resolutionRgb, frgb, prgb, drgb, rrgb, trgb};
  ParseTablesToParameters(&t.c, &t.d, &t.rgb, out);

  // Ordinary results: the default tables' own extrinsics, slightly moved.
  const cv::Mat R = Rotation(0.0011, -0.0015, 0.0005);
  const cv::Mat T = (cv::Mat_<double>(3, 1) << -50.1, 0.08, -0.15);
  const cv::Mat Rc = Rotation(0.0015, 0.0006, 0.0112);
  const cv::Mat tc = (cv::Mat_<double>(3, 1) << 15.07, 0.057, 0.163);
  try {
    Tables stereo = t;
    UpdateStereoTables(&stereo.c, &stereo.d, &stereo.rgb, kSourceTargetless, R, T);
    Tables colour = t;
    UpdateRgbTable(&colour.c, &colour.d, &colour.rgb, kSourceTargeted, Rc, tc);
    float rectified[4], left[9], right[9];
    ComputeIntermediateRectification(t.c, t.d, R, T, 1280, 720, rectified, left, right);
  } catch (const cv::Exception&) {
    // OpenCV's own argument checks
  }
  return 0;
}
