/*
 * Runs the depth analyzer on rendered walls and hand-made depth images, then compares its result
 * with values worked out from the wall's geometry. A recording callback shows whether the metric
 * stage was reached and with what inputs. The cases cover a facing wall, the signs of tilt,
 * rejected regions, point sets that define no plane, and padded rows.
 */
#include "flatscope/depth_analysis.h"

#include "synthetic_wall.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kv2::flatscope;
using flatscope_test::centred_region;
using flatscope_test::pinhole;

namespace {

// The call count accumulates over the frames analysed with one recorder, while the other fields
// hold the values of the latest call.
struct recorded_call {
  int calls = 0;
  size_t points = 0;
  float offset_mm = 0;
  float distance_mm = 0;
  bool plane_fit_valid = false;
};

// The returned callback holds a reference to the record, so the record must outlive every analysis
// that uses the callback.
metric_callback recorder(recorded_call& r) {
  return [&r](const std::vector<kvutils::number::float3>& pts, const std::vector<kvutils::number::float3>&, kv2::plane, kv2::region_of_interest, float,
              const kv2_intrinsics*, int, bool valid, float offset, float distance, bool,
              std::vector<single_metric_data>&) {
    ++r.calls;
    r.points = pts.size();
    r.offset_mm = offset;
    r.distance_mm = distance;
    r.plane_fit_valid = valid;
  };
}

TEST(DepthAnalysis, WallFacingTheCamera) {
  const kv2_intrinsics in = pinhole(320, 240);
  const auto image = flatscope_test::render({1.0}, in);
  analysis_inputs inputs;
  inputs.intrinsics = in;
  inputs.roi = centred_region(in, 0.4f);
  inputs.ground_truth_mm = 990;
  inputs.plane_fit_valid = true;
  recorded_call call;
  std::vector<single_metric_data> samples;
  depth_analyzer analyzer;
  const analysis_result r = analyzer.analyze(flatscope_test::view(image, in), inputs, samples, recorder(call));

  EXPECT_EQ(r.width, 320);
  EXPECT_EQ(r.roi, inputs.roi);
  EXPECT_NEAR(r.distance_mm, 1000.f, 0.01f);
  EXPECT_NEAR(r.angle_deg, 0.f, 1e-3);
  EXPECT_NEAR(r.tilt_x, 0.f, 1e-6);
  EXPECT_NEAR(r.tilt_y, 0.f, 1e-6);
  EXPECT_NEAR(r.plane.c, 1.f, 1e-6);
  // Corners: the region's corner rays on the wall, in order.
  const float x0 = (inputs.roi.min_x - 160) / 640.f, x1 = (inputs.roi.max_x - 160) / 640.f;
  const float y0 = (inputs.roi.min_y - 120) / 640.f, y1 = (inputs.roi.max_y - 120) / 640.f;
  const float expected[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(r.corners[i].x, expected[i][0], 1e-3) << i;
    EXPECT_NEAR(r.corners[i].y, expected[i][1], 1e-3) << i;
    EXPECT_NEAR(r.corners[i].z, 1.f, 1e-3) << i;
  }
  EXPECT_EQ(call.calls, 1);
  // Every pixel of the rendered wall has a depth, so the region yields one point per pixel.
  EXPECT_EQ(call.points, size_t(inputs.roi.width() * inputs.roi.height()));
  EXPECT_NEAR(call.offset_mm, 10.f, 0.05f);  // plane at 1000 mm, ground truth 990 mm
  EXPECT_TRUE(call.plane_fit_valid);
  EXPECT_EQ(analyzer.region_pixels().size(), call.points);
}

TEST(DepthAnalysis, TiltSigns) {
  const kv2_intrinsics in = pinhole(320, 240);
  struct Case {
    double slope_x, slope_y;
    int sign_x, sign_y;
  };
  // A wall that recedes to the right has a normal leaning left, hence the opposite signs. For a
  // slope of 0.2 the angle is atan(0.2), about 11.3 degrees, and tilt_x is about 0.98 x -0.196 =
  // -0.19.
  for (const Case c : {Case{0.2, 0, -1, 0}, Case{-0.2, 0, 1, 0}, Case{0, 0.2, 0, -1}, Case{0, -0.2, 0, 1}}) {
    const auto image = flatscope_test::render({1.0, c.slope_x, c.slope_y}, in);
    analysis_inputs inputs;
    inputs.intrinsics = in;
    inputs.roi = centred_region(in, 0.4f);
    std::vector<single_metric_data> samples;
    const analysis_result r = depth_analyzer().analyze(flatscope_test::view(image, in), inputs, samples, nullptr);
    // The wall z = 1 + s x has the normal (-s, 0, 1)/|.|; tilt_x = c * a.
    const double angle = std::atan(std::hypot(c.slope_x, c.slope_y)) * 180 / M_PI;
    EXPECT_NEAR(r.angle_deg, angle, 0.05) << c.slope_x << "," << c.slope_y;
    // Values within 1e-3 of zero count as no tilt, so rounding on the axis that is not sloped does
    // not decide the sign.
    EXPECT_EQ(r.tilt_x > 1e-3 ? 1 : r.tilt_x < -1e-3 ? -1 : 0, c.sign_x);
    EXPECT_EQ(r.tilt_y > 1e-3 ? 1 : r.tilt_y < -1e-3 ? -1 : 0, c.sign_y);
  }
}

TEST(DepthAnalysis, RegionsThatAreNotAnalysed) {
  const kv2_intrinsics in = pinhole(320, 240);
  const auto image = flatscope_test::render({1.0}, in);
  // The maximum must stay below the image size: max_x = 320 is refused for a width of 320, and so
  // is max_y = 240 for a height of 240.
  const std::pair<const char*, kv2::region_of_interest> cases[] = {
      {"right edge", {10, 10, 320, 100}},   {"bottom edge", {10, 10, 100, 240}}, {"negative start", {-5, 10, 100, 100}},
      {"empty", {50, 50, 50, 100}},         {"inverted", {60, 50, 50, 100}},
  };
  for (const auto& [name, roi] : cases) {
    analysis_inputs inputs;
    inputs.intrinsics = in;
    inputs.roi = roi;
    recorded_call call;
    std::vector<single_metric_data> samples;
    const analysis_result r = depth_analyzer().analyze(flatscope_test::view(image, in), inputs, samples, recorder(call));
    EXPECT_EQ(call.calls, 0) << name;
    EXPECT_EQ(r.distance_mm, 0.f) << name;
    // A refused region is still reported back along with the image width, but the distance stays 0
    // and the callback does not run.
    EXPECT_EQ(r.roi, roi) << name;
    EXPECT_EQ(r.width, 320) << name;
  }
}

TEST(DepthAnalysis, TooFewOrDegeneratePointsGiveNoPlane) {
  const kv2_intrinsics in = pinhole(64, 48);
  analysis_inputs inputs;
  inputs.intrinsics = in;
  inputs.roi = {8, 8, 40, 40};
  inputs.ground_truth_mm = -5;
  std::vector<uint16_t> image(64 * 48, 0);
  recorded_call call;
  std::vector<single_metric_data> samples;
  // One analyzer serves all three frames, so points left over from an earlier frame would show up
  // in the later counts.
  depth_analyzer analyzer;

  analysis_result r = analyzer.analyze(flatscope_test::view(image, in), inputs, samples, recorder(call));
  EXPECT_EQ(call.calls, 0);  // all-zero frame
  EXPECT_EQ(r.angle_deg, 0.f);

  // Twenty points pass a minimum of three, yet in one row at one depth only x varies. All three
  // determinants in fit_plane are then 0, and it returns an empty plane.
  for (int x = 10; x < 30; ++x) image[20 * 64 + x] = 1000;  // one row: a line
  r = analyzer.analyze(flatscope_test::view(image, in), inputs, samples, recorder(call));
  EXPECT_EQ(call.calls, 0);

  image[30 * 64 + 12] = 1000;  // a point off the line: a plane
  r = analyzer.analyze(flatscope_test::view(image, in), inputs, samples, recorder(call));
  EXPECT_EQ(call.calls, 1);
  // The 20 points of the row plus the one below it; the zero depths elsewhere in the 32 x 32
  // region are not points.
  EXPECT_EQ(call.points, 21u);
  EXPECT_EQ(call.offset_mm, 0.f);  // a negative ground truth gives no offset
  EXPECT_NEAR(r.distance_mm, 1000.f, 0.01f);
}

TEST(DepthAnalysis, RowsFollowTheStride) {
  const kv2_intrinsics in = pinhole(100, 50);
  const auto packed = flatscope_test::render({1.5}, in);
  // The stride is counted in pixels, not bytes: 100 image pixels and 28 of padding make 128.
  // Stepping by the width instead would shift each row by 28 pixels and mix the 7s into the wall,
  // spoiling both distance and angle.
  std::vector<uint16_t> padded(size_t(128) * 50, 7);  // padding holds junk
  for (int y = 0; y < 50; ++y)
    std::copy(packed.begin() + y * 100, packed.begin() + (y + 1) * 100, padded.begin() + y * 128);
  analysis_inputs inputs;
  inputs.intrinsics = in;
  // The largest maximum accepted for a 100 x 50 image, so the region reaches close to the padding.
  inputs.roi = {10, 10, 99, 49};
  std::vector<single_metric_data> samples;
  const analysis_result r = depth_analyzer().analyze({padded.data(), 100, 50, 128}, inputs, samples, nullptr);
  EXPECT_NEAR(r.distance_mm, 1500.f, 0.01f);
  EXPECT_NEAR(r.angle_deg, 0.f, 1e-3);
}

}  // namespace
