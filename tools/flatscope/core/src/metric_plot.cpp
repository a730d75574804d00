/*
 * Keeps the recent values of one metric in a ring and turns them into a snapshot for drawing.
 * Values and validity samples come in through their own methods, and take_frame_view() combines
 * them under one lock. The mutex is not recursive, so code that already holds it must use the
 * _locked helpers. Taking a view also feeds the trend windows, so it is not a plain read.
 */
#include "flatscope/metric_plot.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace kv2::flatscope {

using namespace std::chrono_literals;

// Members initialise in declaration order, so name_ must stay declared after id_ and label_, which
// read `name` before it is moved from.
metric_plot::metric_plot(std::string name, float min, float max, std::string units, std::string description,
                         bool requires_plane_fit, const clock_source& clock)
    : min_(min),
      max_(max),
      id_("##" + name),
      label_(name + " = "),
      units_(std::move(units)),
      name_(std::move(name)),
      description_(std::move(description)),
      requires_plane_fit_(requires_plane_fit),
      clock_(&clock),
      created_(clock.now()),
      trend_up_(700ms, clock),
      trend_down_(700ms, clock),
      validity_(2s, clock) {}

void metric_plot::add_value(float value) {
  // A single NaN among the ten latest values would make the trend comparisons false until it left
  // them.
  if (!std::isfinite(value)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  values_[head_] = value;
  head_ = (head_ + 1) % ring_size;
  has_value_ = true;
  if (filled_ < ring_size) ++filled_;
}

void metric_plot::set_enabled(bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only a real change resets the validity history, so repeating the same state on each frame is
  // harmless.
  if (enabled != enabled_) validity_.reset();
  enabled_ = enabled;
}

bool metric_plot::enabled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return enabled_;
}

void metric_plot::add_validity_sample(bool plane_fit_valid) {
  std::lock_guard<std::mutex> lock(mutex_);
  validity_.add_value(requires_plane_fit_ ? plane_fit_valid : true);
}

bool metric_plot::is_trending(bool positive) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return is_trending_locked(positive);
}

// Compares the mean magnitude of the 10 latest values with each of the 101 before them. Positive
// means shrinking towards 0: with a recent mean of 1.0, an older 1.5 counts, as 0.8 x 1.5 = 1.2 is
// above 1.0. More than 44 such values make a trend.
bool metric_plot::is_trending_locked(bool positive) const {
  const float reference = 0.f;
  // Whole rings are added before subtracting so that the unsigned index cannot wrap below zero;
  // at(1) is the latest value.
  const auto at = [&](uint64_t back) { return values_[(head_ + ring_size * 2 - back) % ring_size]; };
  float recent = 0.f;
  for (uint64_t i = 1; i <= 10; ++i) recent += std::fabs(reference - at(i)) / 10.f;
  int count = 0;
  for (uint64_t i = 11; i <= 111; ++i) {
    const double dv = std::fabs(reference - at(i));
    if (positive ? 0.8 * dv > double(recent) : 0.8 * double(recent) > dv) ++count;
  }
  return count > 44;
}

float metric_plot::latest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_[(head_ + ring_size - 1) % ring_size];
}

std::array<float, metric_plot::ring_size> metric_plot::values_locked() const {
  std::array<float, ring_size> ordered;
  // head_ is the next slot to overwrite, hence the oldest, so the result runs from oldest to
  // newest and slots not yet written come first.
  for (size_t i = 0; i < ring_size; ++i) ordered[i] = values_[(head_ + i) % ring_size];
  return ordered;
}

std::array<float, metric_plot::ring_size> metric_plot::values() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_locked();
}

std::string metric_plot::value_text(float value) const {
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s << label_ << std::fixed << std::setprecision(2) << std::setw(3) << value << " " << units_;
  return s.str();
}

metric_plot::frame_view metric_plot::take_frame_view() {
  std::lock_guard<std::mutex> lock(mutex_);
  frame_view view;
  // A hidden metric returns the default view and adds nothing to its trend windows.
  if (!(validity_.ratio() > 0.5f)) return view;
  view.visible = true;
  view.latest = values_[(head_ + ring_size - 1) % ring_size];
  // A metric without a value yet (the temporal noise fills its history
  // first) shows no number rather than the empty ring's 0.
  view.text = has_value_ ? value_text(view.latest) : label_ + "-";
  view.values = values_locked();
  view.filled = filled_;
  const double ms = std::chrono::duration<double, std::milli>(clock_->now() - created_).count();
  // Swings between 0 and 1, repeating about every 628 ms (200 x pi).
  view.pulse = float(std::fabs(std::sin(ms / 200.0)));
  trend_up_.add_value(is_trending_locked(true));
  trend_down_.add_value(is_trending_locked(false));
  view.trend_up = trend_up_.ratio() > 0.5f;
  // Up wins when both windows pass, so one arrow at most is shown.
  view.trend_down = !view.trend_up && trend_down_.ratio() > 0.5f;
  return view;
}

}  // namespace kv2::flatscope
