/*
 * Turns the per-frame plane-fit result into at most one piece of advice on how to aim the camera.
 * update() feeds yes/no conditions into time windows and returns the first hint whose window ratio
 * exceeds one half; text_of() then gives that hint its wording and box width. The windows carry
 * state from call to call, so the advice depends on the recent run of frames and not on the latest
 * one alone.
 */
#include "flatscope/aim_hints.h"

#include <cmath>

namespace kv2::flatscope {

using namespace std::chrono_literals;

hint_text text_of(aim_hint hint) {
  static const char* const angle_text = "                         Recommended angle: < 3 degrees";
  static const char* const distance_text = "          Recommended distance: 0.3m-2m from the target";
  switch (hint) {
    case aim_hint::none: return {};
    case aim_hint::point_to_wall:
      return {"\n   \xef\x86\xb2  Please point the camera to a flat Wall / Surface!", "", 450};
    case aim_hint::rotate_right:
      return {"\n          \xef\x81\xa1  Rotate the camera slightly Right", angle_text, 400};
    case aim_hint::rotate_left:
      return {"\n          \xef\x81\xa0  Rotate the camera slightly Left", angle_text, 400};
    case aim_hint::rotate_up:
      return {"\n            \xef\x81\xa2  Rotate the camera slightly Up", angle_text, 400};
    case aim_hint::rotate_down:
      return {"\n            \xef\x81\xa3  Rotate the camera slightly Down", angle_text, 400};
    case aim_hint::move_away:
      return {"\n            \xef\x82\xb2  Move the camera further Away", distance_text, 400};
    case aim_hint::move_closer:
      return {"\n            \xef\x81\xa6  Move the camera Closer to the wall", distance_text, 400};
  }
  return {};
}

aim_hints::aim_hints(const clock_source& clock)
    : plane_valid_(4s, clock),
      too_far_(4s, clock),
      too_close_(4s, clock),
      rotate_left_(1s, clock),
      rotate_right_(1s, clock),
      rotate_up_(1s, clock),
      rotate_down_(1s, clock),
      angle_(4s, clock) {}

aim_hint aim_hints::update(bool plane_fit_valid, const analysis_result& latest) {
  plane_valid_.add_value(plane_fit_valid);
  // Without a mostly valid fit, tilt and distance mean nothing, so the windows below get no sample
  // from this frame. The negated test also takes this path for a NaN ratio.
  if (!(plane_valid_.ratio() > 0.5f)) return aim_hint::point_to_wall;

  angle_.add_value(std::fabs(latest.angle_deg) > angle_limit_deg);
  const bool alert = angle_.ratio() > 0.5f;
  const float tx = latest.tilt_x, ty = latest.tilt_y;
  // The larger tilt component picks the axis and a tie goes to up/down, so a frame votes for one
  // direction at most: tilt_x 0.10 with tilt_y -0.04 votes right only.
  rotate_right_.add_value(alert && tx > 0 && std::fabs(tx) > std::fabs(ty));
  rotate_left_.add_value(alert && tx < 0 && std::fabs(tx) > std::fabs(ty));
  rotate_up_.add_value(alert && ty < 0 && std::fabs(ty) >= std::fabs(tx));
  rotate_down_.add_value(alert && ty > 0 && std::fabs(ty) >= std::fabs(tx));
  too_close_.add_value(near_limit_mm > latest.distance_mm);
  too_far_.add_value(latest.distance_mm > far_limit_mm);

  // Order is priority: rotation is settled before distance.
  const std::pair<event_ratio_window*, aim_hint> order[] = {
      {&rotate_right_, aim_hint::rotate_right}, {&rotate_left_, aim_hint::rotate_left},
      {&rotate_up_, aim_hint::rotate_up},       {&rotate_down_, aim_hint::rotate_down},
      {&too_close_, aim_hint::move_away},       {&too_far_, aim_hint::move_closer},
  };
  for (const auto& [window, hint] : order)
    if (window->ratio() > 0.5f) return hint;
  return aim_hint::none;
}

}  // namespace kv2::flatscope
