#pragma once
// Coaching the user to aim the camera at a flat wall: once per window frame
// the latest analysis feeds eight ratio windows, and at most one hint is
// shown. The drawing is in aim_hints_view.h.
#include "core/clock.h"
#include "core/event_ratio_window.h"
#include "flatscope/analysis_result.h"

namespace kv2::flatscope {

enum class aim_hint {
  none,
  point_to_wall,  // no usable plane
  rotate_right,
  rotate_left,
  rotate_up,
  rotate_down,
  move_away,    // too close
  move_closer,  // too far
};

struct hint_text {
  const char* title = "";
  const char* body = "";
  int width = 0;  // box width in pixels
};

// The box of a hint; empty texts for `none`.
hint_text text_of(aim_hint hint);

class aim_hints {
 public:
  static constexpr float near_limit_mm = 300.f;
  static constexpr float far_limit_mm = 2000.f;
  static constexpr float angle_limit_deg = 10.f;

  explicit aim_hints(const clock_source& clock = clock_source::steady());

  // One pass with the plane-fit validity of this window frame and the
  // latest analysis: feeds the windows and returns the hint to show.
  aim_hint update(bool plane_fit_valid, const analysis_result& latest);

 private:
  event_ratio_window plane_valid_, too_far_, too_close_, rotate_left_, rotate_right_, rotate_up_, rotate_down_,
      angle_;
};

}  // namespace kv2::flatscope
