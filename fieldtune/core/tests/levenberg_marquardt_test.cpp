/*
 * Drives a Levenberg-Marquardt solver that never calls the problem itself. Start and Step return
 * what to evaluate next at the current parameters, the caller writes residuals and, when asked,
 * the Jacobian into the solver's matrices, and the loop ends at kDone. A noise-free curve fit
 * tests convergence and iteration limits, and a deliberately wrong Jacobian tests the damping.
 */
#include "fieldtune/core/levenberg_marquardt.h"

#include <cmath>

#include <gtest/gtest.h>

namespace zqcal {
namespace {

// y = a exp(b x) + c sampled without noise.
struct Exponential {
  std::vector<double> xs, ys;
  Exponential(double a, double b, double c) {
    for (int i = 0; i < 20; ++i) {
      xs.push_back(0.1 * i);
      ys.push_back(a * std::exp(b * xs.back()) + c);
    }
  }
  int evaluations = 0, jacobians = 0;
  // The residual is model minus data, and the Jacobian columns follow the parameter order a, b, c.
  // J is null when only a trial step is being judged.
  void Evaluate(const cv::Mat& p, cv::Mat& r, cv::Mat* J) {
    ++evaluations;
    const double a = p.at<double>(0), b = p.at<double>(1), c = p.at<double>(2);
    for (size_t i = 0; i < xs.size(); ++i) {
      const double e = std::exp(b * xs[i]);
      r.at<double>(int(i)) = a * e + c - ys[i];
      if (J) {
        J->at<double>(int(i), 0) = e;
        J->at<double>(int(i), 1) = a * xs[i] * e;
        J->at<double>(int(i), 2) = 1;
      }
    }
    if (J) ++jacobians;
  }
  int Run(LevenbergMarquardt& lm, const cv::Mat& x0) {
    for (auto req = lm.Start(x0); req != LevenbergMarquardt::kDone; req = lm.Step())
      Evaluate(lm.Parameters(), lm.Residuals(),
               req == LevenbergMarquardt::kResidualsAndJacobian ? &lm.Jacobian() : nullptr);
    return lm.Iterations();
  }
};

TEST(LevenbergMarquardt, ConvergesOnANonlinearFit) {
  Exponential problem(2.0, -1.5, 0.5);
  LevenbergMarquardt lm(3, 20, 200, 1e-12);
  // A float start vector is accepted, while the parameters are read back as double.
  const int iterations = problem.Run(lm, cv::Mat((cv::Mat_<float>(3, 1) << 1, -0.5, 0)));
  EXPECT_LT(iterations, 200);
  EXPECT_NEAR(lm.Parameters().at<double>(0), 2.0, 1e-6);
  EXPECT_NEAR(lm.Parameters().at<double>(1), -1.5, 1e-6);
  EXPECT_NEAR(lm.Parameters().at<double>(2), 0.5, 1e-6);
  EXPECT_LT(cv::norm(lm.Residuals()), 1e-8);  // the last evaluation stays
  EXPECT_EQ(problem.jacobians, iterations);     // one linearisation per accepted step
}

TEST(LevenbergMarquardt, StopsAtTheClampedIterationLimit) {
  Exponential problem(2.0, -1.5, 0.5);
  LevenbergMarquardt lm(3, 20, 0, 0.0);  // clamped to one iteration
  EXPECT_EQ(lm.MaxIterations(), 1);
  EXPECT_EQ(problem.Run(lm, cv::Mat((cv::Mat_<double>(3, 1) << 1, -0.5, 0))), 1);
  EXPECT_EQ(LevenbergMarquardt(3, 20, 5000, 0.0).MaxIterations(), 1000);
  LevenbergMarquardt three(3, 20, 3, 0.0);
  // A tolerance of zero keeps the solver from stopping early, so all three iterations are used.
  EXPECT_EQ(problem.Run(three, cv::Mat((cv::Mat_<double>(3, 1) << 1, -0.5, 0))), 3);
}

TEST(LevenbergMarquardt, RaisesTheDampingWhenAStepMakesThingsWorse) {
  // r = x^2 - 1 from x = 100 with a Jacobian pointing the wrong way: every
  // step increases the residual, so the damping climbs one decade per retry
  // until the step vanishes in rounding.
  LevenbergMarquardt lm(1, 1, 1, 1e-9);
  int steps = 0;
  for (auto req = lm.Start(cv::Mat(1, 1, CV_64F, cv::Scalar(100))); req != LevenbergMarquardt::kDone;
       req = lm.Step()) {
    const double x = lm.Parameters().at<double>(0);
    lm.Residuals().at<double>(0) = x * x - 1;
    // The true derivative is 2x. With the sign turned, an undamped step from 100 has length 9999 /
    // 200, about 50, and leads to 150 instead of towards 1.
    if (req == LevenbergMarquardt::kResidualsAndJacobian) lm.Jacobian().at<double>(0) = -2 * x;
    else ++steps;
  }
  EXPECT_GE(steps, 18);
  // One first step, 19 decades from -3 to 16, and one more: 21 in all.
  EXPECT_LE(steps, 1 + (16 - -3) + 1);
  EXPECT_GE(lm.LogDamping(), 15);
  EXPECT_EQ(lm.Iterations(), 1);
  // Rejected steps must be undone, so the parameter ends where it began.
  EXPECT_NEAR(lm.Parameters().at<double>(0), 100, 1e-9);
}

}  // namespace
}  // namespace zqcal
