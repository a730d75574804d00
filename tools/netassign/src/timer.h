#pragma once
// A worker thread that runs its callbacks once a period has passed, either
// every period or once per Start (singleShot). Each Start begins a new period
// counted from that call; Start and Stop may be called from any thread, a
// callback included.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "callback_list.h"

namespace tsx {

class CTimer {
 public:
  CTimer();
  virtual ~CTimer();
  CTimer(const CTimer&) = delete;
  CTimer& operator=(const CTimer&) = delete;

  void Start(std::uint32_t periodMs);
  // Ends a running period without firing and cancels a start not yet taken up.
  void Stop();
  std::int32_t AddCallback(CallbackList::Callback callback) { return callbacks_.Add(std::move(callback)); }

  std::atomic<bool> singleShot{false};

 protected:
  virtual void Run();

 private:
  void Loop();

  using Clock = std::chrono::steady_clock;

  CallbackList callbacks_;
  std::uint32_t periodMs_ = 1;
  Clock::time_point startedAt_{};
  std::atomic<bool> quit_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> paused_{false};
  std::atomic<bool> startRequested_{false};
  std::mutex lock_;
  std::condition_variable wake_;
  std::thread thread_;  // last: starts once the rest is built
};

}  // namespace tsx
