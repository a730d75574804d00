#include "timer.h"

#include <chrono>

namespace tsx {

CTimer::CTimer() : thread_([this] { Loop(); }) {}

CTimer::~CTimer() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void CTimer::Loop() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    wake_.wait(hold, [this] { return quit_ || startRequested_; });
    startRequested_ = false;
    if (quit_) return;
    running_ = true;
    hold.unlock();
    Run();
    hold.lock();
    running_ = false;
    if (quit_) return;
  }
}

void CTimer::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  // The first period counts from the Start call, not from when this thread
  // got to it.
  Clock::time_point from = startedAt_;
  for (;;) {
    const auto period = std::chrono::milliseconds(periodMs_);
    const auto deadline = (Clock::time_point::max() - from > period) ? from + period : Clock::time_point::max();
    // A Start while a period runs begins a new one: the old deadline must
    // not fire for it, even when the Stop before it was never seen here.
    wake_.wait_until(hold, deadline, [this] { return quit_ || paused_ || startRequested_; });
    if (quit_ || paused_ || startRequested_) return;
    hold.unlock();
    callbacks_.RunAll();
    if (singleShot) return;
    hold.lock();
    from = Clock::now();
  }
}

void CTimer::Start(std::uint32_t periodMs) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    periodMs_ = periodMs;
    startedAt_ = Clock::now();
    startRequested_ = true;
    paused_ = false;
  }
  wake_.notify_all();
}

void CTimer::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    startRequested_ = false;
    if (running_) paused_ = true;
  }
  wake_.notify_all();
}

}  // namespace tsx
