#pragma once
// A rectangle of an image in pixels.

namespace kv2 {

// The half-open pixel rectangle min_x <= x < max_x, min_y <= y < max_y.
struct region_of_interest {
  int min_x = 0, min_y = 0, max_x = 0, max_y = 0;

  int width() const { return max_x - min_x; }
  int height() const { return max_y - min_y; }
  bool operator==(const region_of_interest& o) const {
    return min_x == o.min_x && min_y == o.min_y && max_x == o.max_x && max_y == o.max_y;
  }
  bool operator!=(const region_of_interest& o) const { return !(*this == o); }
};

}  // namespace kv2
