#pragma once
// A timer that owns one thread. Started with a period, it runs its
// callbacks again and again with that pause between the end of one run and
// the start of the next (period 0: back to back); a single-run timer leaves
// after one run but stays started, so it runs again one period later unless
// it is stopped. Callbacks run on the timer's thread without its locks.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "threading/CCallbackTable.h"

namespace tsx {

class CTimer {
 public:
  // Returns once the timer's thread runs; the timer starts stopped.
  CTimer();
  // Stops, ends and joins the thread (never from the timer's own thread).
  ~CTimer();
  CTimer(const CTimer&) = delete;
  CTimer& operator=(const CTimer&) = delete;

  int AddCallback(std::function<void()> callback) { return m_callbacks.AddCallback(std::move(callback)); }
  void ClearCallbacks() { m_callbacks.Clear(); }

  // Sets the period and starts; a start while running restarts the wait
  // with the new period.
  void Start(uint32_t periodMs);
  // No further run starts after a run under way has finished.
  void Stop();

  // Stops and ends the thread and joins it; the destructor does it too.
  void Shutdown();

  void SetSingleRun(bool single) { m_singleRun = single; }
  bool IsRunning() const { return m_running; }
  // True while the thread is in its started loop (waiting or running callbacks).
  bool IsBusy() const { return m_busy; }
  bool IsStopped() const { return m_pauseRequest; }
  uint32_t GetPeriod() const { return m_period; }

 private:
  void Loop();

  CCallbackTable<> m_callbacks;
  std::atomic<uint32_t> m_period{1};
  std::atomic<bool> m_singleRun{false};
  std::atomic<bool> m_busy{false};
  std::atomic<bool> m_pauseRequest{true};
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_exitRequest{false};
  uint64_t m_generation = 0;  // counts Start calls; guarded by m_mutex
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::thread m_thread;
};

}  // namespace tsx
