#include "flatscope/metric_plot.h"
#include "flatscope/metric_plot_view.h"

#include <gtest/gtest.h>

#include <cmath>

using kv2::flatscope::metric_plot;
using namespace std::chrono_literals;

namespace {

struct plot_fixture {
  kv2::manual_clock clock;
  metric_plot plot{"Fill-Rate", 0, 100, "%", "help\n", false, clock};
};

TEST(MetricPlot, RingKeepsLast200OldestFirstAcrossTheWrap) {
  plot_fixture f;
  EXPECT_EQ(f.plot.values(), (std::array<float, 200>{}));
  for (int i = 1; i <= 201; ++i) f.plot.add_value(float(i));
  const auto v = f.plot.values();
  EXPECT_EQ(v.front(), 2.f);  // the 201st value overwrote the first
  EXPECT_EQ(v.back(), 201.f);
  EXPECT_EQ(f.plot.latest(), 201.f);
  for (size_t i = 1; i < v.size(); ++i) EXPECT_EQ(v[i], v[i - 1] + 1) << i;

  f.plot.add_value(NAN);  // not plotted
  f.plot.add_value(INFINITY);
  EXPECT_EQ(f.plot.latest(), 201.f);
}

TEST(MetricPlot, TrendAgainstZeroAcrossTheWrap) {
  struct Case {
    const char* name;
    float older, recent;  // 101 values, then 10 values
    int offset;           // values written before, so the window straddles the wrap
    bool up, down;
  };
  const Case cases[] = {
      {"closing in on 0", 10, 2, 0, true, false},
      {"moving away from 0", 2, 10, 0, false, true},
      {"negative values closing in", -10, -2, 150, true, false},
      {"steady", 5, 5, 150, false, false},
      {"small change", 5, 4.5f, 95, false, false},
  };
  for (const auto& c : cases) {
    plot_fixture f;
    for (int i = 0; i < c.offset; ++i) f.plot.add_value(1000);
    for (int i = 0; i < 101; ++i) f.plot.add_value(c.older);
    for (int i = 0; i < 10; ++i) f.plot.add_value(c.recent);
    EXPECT_EQ(f.plot.is_trending(true), c.up) << c.name;
    EXPECT_EQ(f.plot.is_trending(false), c.down) << c.name;
  }
}

TEST(MetricPlot, TrendNeedsMoreThan44OfTheOlderValues) {
  for (const auto& [older_far, up] : {std::pair{45, true}, std::pair{44, false}}) {
    plot_fixture f;
    for (int i = 0; i < 101 - older_far; ++i) f.plot.add_value(1);
    for (int i = 0; i < older_far; ++i) f.plot.add_value(10);
    for (int i = 0; i < 10; ++i) f.plot.add_value(1);
    EXPECT_EQ(f.plot.is_trending(true), up) << older_far;
  }
}

TEST(MetricPlot, ValidityWindowHidesAndShows) {
  kv2::manual_clock clock;
  metric_plot plot("Z Accuracy", -10, 10, "%", "", true, clock);
  plot.add_value(97.523f);
  plot.add_validity_sample(true);
  EXPECT_FALSE(plot.take_frame_view().visible);  // the first 2 s show nothing
  clock.advance(2s);
  plot.add_validity_sample(true);
  auto view = plot.take_frame_view();
  ASSERT_TRUE(view.visible);
  EXPECT_EQ(view.text, "Z Accuracy = 97.52 %");
  EXPECT_EQ(view.values.back(), 97.523f);

  // Half or fewer valid samples of the last 2 s: hidden.
  plot.add_validity_sample(false);
  plot.add_validity_sample(false);
  EXPECT_FALSE(plot.take_frame_view().visible);
  plot.add_validity_sample(true);
  plot.add_validity_sample(true);
  EXPECT_TRUE(plot.take_frame_view().visible);

  // A change of the enabled flag restarts the window; setting it again does not.
  plot.set_enabled(true);
  EXPECT_TRUE(plot.take_frame_view().visible);
  plot.set_enabled(false);
  plot.set_enabled(true);
  plot.add_validity_sample(true);
  clock.advance(1999ms);
  plot.add_validity_sample(true);
  EXPECT_FALSE(plot.take_frame_view().visible);
  clock.advance(1ms);
  EXPECT_TRUE(plot.take_frame_view().visible);
}

// Before its first value a shown plot has no number (not the ring's 0);
// a value that is not finite does not count.
TEST(MetricPlot, NoNumberBeforeTheFirstValue) {
  kv2::manual_clock clock;
  metric_plot plot("Temporal Noise", 0, 100, "%", "", true, clock);
  clock.advance(2s);
  plot.add_validity_sample(true);
  EXPECT_EQ(plot.take_frame_view().text, "Temporal Noise = -");
  plot.add_value(std::nanf(""));
  EXPECT_EQ(plot.take_frame_view().text, "Temporal Noise = -");
  plot.add_value(0.f);
  EXPECT_EQ(plot.take_frame_view().text, "Temporal Noise = 0.00 %");
}

TEST(MetricPlot, PlotsWithoutPlaneNeedIgnoreValidity) {
  kv2::manual_clock clock;
  metric_plot plot("Fill-Rate", 0, 100, "%", "", false, clock);
  clock.advance(2s);
  plot.add_validity_sample(false);  // counted as valid: Fill-Rate needs no plane
  EXPECT_TRUE(plot.take_frame_view().visible);
}

TEST(MetricPlot, TextAndIdentifiers) {
  plot_fixture f;
  EXPECT_EQ(f.plot.id(), "##Fill-Rate");
  EXPECT_EQ(f.plot.label(), "Fill-Rate = ");
  EXPECT_EQ(f.plot.value_text(97.523f), "Fill-Rate = 97.52 %");
  EXPECT_EQ(f.plot.value_text(-1.005f), "Fill-Rate = -1.00 %");  // -1.005f is just above -1.005
  EXPECT_EQ(f.plot.value_text(0.f), "Fill-Rate = 0.00 %");
}

TEST(MetricPlot, TrendArrowFollowsItsWindow) {
  plot_fixture f;
  f.clock.advance(2s);
  for (int i = 0; i < 101; ++i) f.plot.add_value(10);
  for (int i = 0; i < 10; ++i) f.plot.add_value(1);
  f.plot.add_validity_sample(true);
  auto view = f.plot.take_frame_view();
  EXPECT_TRUE(view.trend_up);
  EXPECT_FALSE(view.trend_down);
  EXPECT_NEAR(view.pulse, std::fabs(std::sin(2000.0 / 200.0)), 1e-6);

  for (int i = 0; i < 2; ++i) {
    f.clock.advance(100ms);
    f.plot.add_validity_sample(true);
    EXPECT_TRUE(f.plot.take_frame_view().trend_up);
  }

  // The metric settles: the arrow stays while more than half of the frames
  // of the last 0.7 s saw the trend (3 of 4, 3 of 5), then goes.
  for (int i = 0; i < 111; ++i) f.plot.add_value(5);
  std::vector<bool> arrow;
  for (int i = 0; i < 5; ++i) {
    f.clock.advance(100ms);
    f.plot.add_validity_sample(true);
    arrow.push_back(f.plot.take_frame_view().trend_up);
  }
  EXPECT_EQ(arrow, (std::vector<bool>{true, true, false, false, false}));
}

}  // namespace

// The range line above the plot shows its two ends apart, with the digits
// the span needs and no more.
TEST(MetricPlotView, RangeLineHasTheDigitsItsSpanNeeds) {
  const struct {
    float low, high;
    const char* units;
    const char* text;
  } cases[] = {
      {0.0712f, 0.0748f, "pixel", "0.0712 to 0.0748 pixel"},  // two decimals read 0.07 to 0.07
      {12.5f, 87.25f, "%", "12.50 to 87.25 %"},
      {998.1f, 1003.4f, "mm", "998.10 to 1003.40 mm"},
      {0.5f, 0.5f, "mm", "0.50 to 0.50 mm"},                  // a flat run
      {1.0000001f, 1.0000004f, "mm", "1.000000 to 1.000000 mm"},  // six decimals at most
  };
  for (const auto& c : cases) EXPECT_EQ(kv2::flatscope::range_text(c.low, c.high, c.units), c.text);
}
