/*
 * Checks small 3x3 matrix helpers against hand-computed values: inverting a camera matrix,
 * multiplying a matrix by a point, rebuilding a rotation and turning a point into a column. The
 * first three share one size check, and the multiplication also insists on float elements. The
 * results are compared with tolerances near float precision.
 */
#include "fieldtune/core/geometry.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "synthetic_pairs.h"

namespace zqcal {
namespace {

using testing::MaxAbsDiff;

TEST(InvertK, InvertsPinholeMatrixInItsOwnPrecision) {
  const cv::Mat expected = (cv::Mat_<double>(3, 3) << 0.002, 0, -0.64, 0, 0.0025, -0.6, 0, 0, 1);
  const cv::Mat K = (cv::Mat_<double>(3, 3) << 500, 0, 320, 0, 400, 240, 0, 0, 1);
  // The skew of 7 must be ignored, as the same inverse is expected. A full inverse would hold -7 /
  // (500 * 400) = -3.5e-5 in the first row, far above the tolerance of 1e-7.
  const cv::Mat skewed = (cv::Mat_<double>(3, 3) << 500, 7, 320, 0, 400, 240, 0, 0, 1);
  cv::Mat Kf;
  K.convertTo(Kf, CV_32F);

  for (const cv::Mat& k : {K, skewed, Kf}) {
    const cv::Mat inv = InvertK(k);
    EXPECT_EQ(inv.type(), k.type());
    EXPECT_LT(MaxAbsDiff(inv, expected), 1e-7);
  }
}

TEST(GeometryHelpers, RejectMatricesThatAreNot3x3) {
  const std::pair<std::string, std::function<void(const cv::Mat&)>> helpers[] = {
      {"zqcal::InvertK", [](const cv::Mat& m) { InvertK(m); }},
      {"zqcal::MatMult", [](const cv::Mat& m) { MatMult(m, cv::Point3f(1, 2, 3)); }},
      {"zqcal::Orthonormalize3", [](const cv::Mat& m) { Orthonormalize3(m); }},
  };
  for (const auto& [name, call] : helpers) {
    // cv::Size is width first, so the first matrix has a wrong column count and the second a wrong
    // row count.
    for (const cv::Size size : {cv::Size(4, 3), cv::Size(3, 2)}) {
      try {
        call(cv::Mat::eye(size, CV_32F));
        ADD_FAILURE() << name << " accepted " << size;
      } catch (const cv::Exception& e) {
        EXPECT_EQ(e.code, cv::Error::StsAssert);
        // The message is the text of the asserted expression, so renaming the parameter mat breaks
        // this test.
        EXPECT_EQ(e.err, "mat.cols == 3 && mat.rows == 3");
        EXPECT_EQ(e.func, name);
      }
    }
  }
}

TEST(MatMult, MultipliesFloatMatrixAndVector) {
  const cv::Point3f v(1.5f, -2.0f, 0.25f);
  const cv::Point3f same = MatMult(cv::Mat::eye(3, 3, CV_32F), v);
  EXPECT_EQ(same, v);

  const cv::Mat M = (cv::Mat_<float>(3, 3) << 1, 2, 3, 4, 5, 6, 7, 8, 9);
  const cv::Point3f p = MatMult(M, v);
  EXPECT_FLOAT_EQ(p.x, 1.5f - 4.0f + 0.75f);
  EXPECT_FLOAT_EQ(p.y, 6.0f - 10.0f + 1.5f);
  EXPECT_FLOAT_EQ(p.z, 10.5f - 16.0f + 2.25f);

  // A double matrix would be read as garbage floats.
  EXPECT_THROW(MatMult(cv::Mat::eye(3, 3, CV_64F), v), cv::Exception);
}

TEST(Orthonormalize3, KeepsRotationsAndRebuildsTheThirdRow) {
  const cv::Mat R = testing::Rx(0.3f) * testing::Ry(-0.2f) * testing::Rz(0.1f);
  EXPECT_LT(MaxAbsDiff(Orthonormalize3(R), R), 1e-6);

  cv::Mat garbage = R.clone();
  // The third row must be computed from the first two, so its content has no influence.
  garbage.row(2).setTo(cv::Scalar(5.0f));
  const cv::Mat fixed = Orthonormalize3(garbage);
  EXPECT_LT(MaxAbsDiff(fixed, R), 1e-6);

  // A skewed near-rotation comes out orthonormal with determinant +1.
  cv::Mat skewed = R.clone();
  skewed.at<float>(0, 1) += 0.05f;
  skewed.at<float>(1, 0) += 0.03f;
  const cv::Mat o = Orthonormalize3(skewed);
  EXPECT_LT(MaxAbsDiff(o * o.t(), cv::Mat::eye(3, 3, CV_32F)), 1e-6);
  // A reflection would also pass the previous check; only the determinant tells it from a
  // rotation.
  EXPECT_NEAR(cv::determinant(o), 1.0, 1e-6);
}

TEST(PointToMat, GivesFloatColumn) {
  const cv::Mat m = PointToMat(cv::Point3f(1, 2, 3));
  ASSERT_EQ(m.type(), CV_32F);
  ASSERT_EQ(m.size(), cv::Size(1, 3));
  EXPECT_EQ(m.at<float>(2), 3.0f);
}

}  // namespace
}  // namespace zqcal
