/*
 * One thread alternates between an outer wait for a start and an inner loop that waits out the
 * period and runs the callbacks with the mutex released. Start, Stop and Shutdown set flags under
 * that mutex and wake the thread, which rereads them after each wait and each run.
 */
#include "threading/CTimer.h"

#include <chrono>
#include <future>

namespace tsx {

CTimer::CTimer() {
  std::promise<void> started;
  auto running = started.get_future();
  m_thread = std::thread([this, &started] {
    started.set_value();
    Loop();
  });
  running.wait();
}

CTimer::~CTimer() {
  Shutdown();
  m_callbacks.Clear();
}

void CTimer::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    m_pauseRequest = true;
    m_exitRequest = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void CTimer::Start(uint32_t periodMs) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_period = periodMs;
    m_running = true;
    m_pauseRequest = false;
    // The count tells Loop of a restart even when the period is the same, or when a Stop and a
    // Start both pass before the thread wakes.
    ++m_generation;
  }
  m_wake.notify_all();
}

void CTimer::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    m_pauseRequest = true;
  }
  m_wake.notify_all();
}

void CTimer::Loop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [&] { return m_running || m_exitRequest; });
    if (m_exitRequest) return;
    m_busy = true;
    for (;;) {
      const uint64_t generation = m_generation;
      // The deadline is taken after the previous run: with period 100 and callbacks that take 30
      // ms, runs start about 130 ms apart.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_period.load());
      const bool interrupted = m_wake.wait_until(lock, deadline, [&] {
        return m_pauseRequest || m_exitRequest || m_generation != generation;
      });
      if (m_pauseRequest || m_exitRequest) break;
      if (interrupted) continue;  // started anew: wait the new period from now
      lock.unlock();
      m_callbacks.Run();
      lock.lock();
      if (m_singleRun || m_pauseRequest || m_exitRequest) break;
    }
    // A single-run timer that is still started goes round again and runs
    // one period later.
    m_busy = false;
  }
}

}  // namespace tsx
