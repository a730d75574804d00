#pragma once
// A plain notification record, stamped with its creation time.
#include <chrono>
#include <string>

namespace kv2 {

struct notification_data {
  notification_data(std::string description, int severity, int category)
      : description(std::move(description)),
        timestamp(double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count())),
        severity(severity),
        category(category) {}

  std::string description;
  double timestamp;  // steady clock, nanoseconds
  int severity;      // SDK log severity: 0 debug .. 4 fatal
  int category;      // SDK notification category
};

}  // namespace kv2
