// Waiting for what another thread or process brings about, with a limit
// that holds on a loaded machine.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace test_support {

// Whether `done` came true within `limit`; asked again every `every`.
inline bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit,
                     std::chrono::milliseconds every = std::chrono::milliseconds(1)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace test_support
