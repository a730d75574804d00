#include "core/event_ratio_window.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(EventRatioWindow, ZeroUntilElapsedThenShareOfRecentSamples) {
  kv2::manual_clock clock;
  kv2::event_ratio_window w(2s, clock);
  w.add_value(true);
  clock.advance(1999ms);
  EXPECT_EQ(w.ratio(), 0.f);  // not elapsed yet
  clock.advance(1ms);
  EXPECT_EQ(w.ratio(), 1.f);  // exactly the length old: still inside

  for (bool v : {true, true, false}) w.add_value(v);
  clock.advance(1ns);  // the first sample is now older than the window
  EXPECT_FLOAT_EQ(w.ratio(), 2.f / 3.f);
  w.add_value(true);
  EXPECT_FLOAT_EQ(w.ratio(), 0.75f);

  clock.advance(3s);
  EXPECT_EQ(w.ratio(), 0.f);  // all samples aged out
}

TEST(EventRatioWindow, ResetRestartsTheWindow) {
  kv2::manual_clock clock;
  kv2::event_ratio_window w(1s, clock);
  clock.advance(5s);
  w.add_value(true);
  EXPECT_EQ(w.ratio(), 1.f);
  w.reset();
  w.add_value(true);
  clock.advance(999ms);
  EXPECT_EQ(w.ratio(), 0.f);
  clock.advance(1ms);
  EXPECT_EQ(w.ratio(), 1.f);
}
