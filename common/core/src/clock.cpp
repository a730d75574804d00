/*
 * Supplies the default time source: one stateless object, built on first use and shared by callers
 * of steady().
 */
#include "core/clock.h"

namespace kv2 {
namespace {

class steady_clock_source final : public clock_source {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

const clock_source& clock_source::steady() {
  static const steady_clock_source source;
  return source;
}

}  // namespace kv2
