// Angles of a rotation correction, as the correction getters report them.
#pragma once

#include <opencv2/core.hpp>

namespace FieldtuneAPI {

struct Angles {
  double x, y, z;
};

// Euler angles of a 3x3 double rotation, R = Rz(z) Ry(y) Rx(x); at the
// gimbal poles (R(2,0) = -+1 within 2.22e-12) x is 0.
Angles RotationToAngles(const cv::Mat& R);

}  // namespace FieldtuneAPI
