/*
 * Drives the aim hints with synthetic analysis results on a hand-advanced clock, so tests covering
 * seconds of camera time need no waiting. One helper builds a result, another feeds it repeatedly
 * and reports the final hint. The tests check which hint a steady scene settles on, when the wall
 * hint comes and goes, and the exact texts.
 */
#include "flatscope/aim_hints.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kv2::flatscope;
using namespace std::chrono_literals;

namespace {

analysis_result seen(float distance_mm, float angle_deg, float tx, float ty) {
  analysis_result r;
  r.distance_mm = distance_mm;
  r.angle_deg = angle_deg;
  r.tilt_x = tx;
  r.tilt_y = ty;
  return r;
}

// Runs window frames 50 ms apart for `duration`, returns the last hint.
aim_hint run(aim_hints& hints, kv2::manual_clock& clock, std::chrono::milliseconds duration, bool valid,
             const analysis_result& latest) {
  // The clock moves after each update, so the last update happens 50 ms before the duration ends:
  // 100 ms from 3950 ms gives updates at 3950 and 4000 ms.
  aim_hint hint = aim_hint::none;
  for (auto t = 0ms; t < duration; t += 50ms) {
    hint = hints.update(valid, latest);
    clock.advance(50ms);
  }
  return hint;
}

TEST(AimHints, SteadySceneGivesItsHint) {
  struct Case {
    const char* name;
    analysis_result latest;
    aim_hint expected;
  };
  // A tie between |tx| and |ty| goes to the vertical hint, and exactly 5 degrees still counts as
  // good aim.
  const Case cases[] = {
      {"good aim", seen(1000, 2, 0.01f, 0.02f), aim_hint::none},
      {"angle of 5 degrees", seen(1000, 5, 0.08f, 0.01f), aim_hint::none},
      {"too close", seen(250, 1, 0, 0), aim_hint::move_away},
      {"too far", seen(2100, 1, 0, 0), aim_hint::move_closer},
      {"turned, mostly horizontal, tx > 0", seen(1000, 15, 0.25f, 0.05f), aim_hint::rotate_right},
      {"turned, mostly horizontal, tx < 0", seen(1000, 15, -0.25f, 0.05f), aim_hint::rotate_left},
      {"turned, mostly vertical, ty < 0", seen(1000, 15, 0.05f, -0.25f), aim_hint::rotate_up},
      {"turned, mostly vertical, ty > 0", seen(1000, 15, 0.05f, 0.25f), aim_hint::rotate_down},
      {"|tx| equal to |ty|", seen(1000, 15, 0.2f, 0.2f), aim_hint::rotate_down},
      {"|tx| equal to |ty|, ty < 0", seen(1000, 15, 0.2f, -0.2f), aim_hint::rotate_up},
      {"rotation before distance", seen(2500, 15, 0.25f, 0), aim_hint::rotate_right},
      {"negative angle counts by size", seen(1000, -15, -0.25f, 0), aim_hint::rotate_left},
  };
  for (const auto& c : cases) {
    kv2::manual_clock clock;
    aim_hints hints(clock);
    // 8 s outlasts the first 4 s, during which the wall hint would hide the expected one.
    EXPECT_EQ(run(hints, clock, 8s, true, c.latest), c.expected) << c.name;
  }
}

TEST(AimHints, WallHintUntilPlaneWindowFillsThenWhenPlaneIsLost) {
  kv2::manual_clock clock;
  aim_hints hints(clock);
  const analysis_result good = seen(1000, 1, 0, 0);
  EXPECT_EQ(run(hints, clock, 3950ms, true, good), aim_hint::point_to_wall);  // first 4 s
  EXPECT_EQ(run(hints, clock, 100ms, true, good), aim_hint::none);

  // Turned to open space: shown once at most half of the last 4 s were valid.
  EXPECT_EQ(run(hints, clock, 1900ms, false, good), aim_hint::none);
  // Valid frames ended at 4000 ms. The last update here is at 6100 ms, so the 4 s behind it hold
  // under 2 s of valid frames; at 5900 ms they still held more than half.
  EXPECT_EQ(run(hints, clock, 200ms, false, good), aim_hint::point_to_wall);
}

TEST(AimHints, HintTexts) {
  const hint_text wall = text_of(aim_hint::point_to_wall);
  // A space ends the last hex escape; a hex digit directly after it would be read as part of it.
  EXPECT_STREQ(wall.title, "\n   \xef\x86\xb2  Please point the camera to a flat Wall / Surface!");
  EXPECT_STREQ(wall.body, "");
  EXPECT_EQ(wall.width, 450);
  const hint_text right = text_of(aim_hint::rotate_right);
  EXPECT_STREQ(right.title, "\n          \xef\x81\xa1  Rotate the camera slightly Right");
  EXPECT_STREQ(right.body, "                         Recommended angle: < 3 degrees");
  EXPECT_EQ(right.width, 400);
  EXPECT_STREQ(text_of(aim_hint::move_closer).body, "          Recommended distance: 0.3m-2m from the target");
  EXPECT_STREQ(text_of(aim_hint::move_away).title, "\n            \xef\x82\xb2  Move the camera further Away");
  EXPECT_STREQ(text_of(aim_hint::none).title, "");
}

}  // namespace
