#pragma once
// A worker thread that runs its callbacks once each time it is started.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "threading/CCallbackTable.h"

namespace tsx {

class CThread {
 public:
  CThread();  // the thread starts at once, idle
  virtual ~CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // Asks for one run of the callbacks.
  virtual void Start();
  // While the callbacks run: withdraws a further run request.
  virtual void Pause();
  virtual void RunCallbacks() { m_callbacks.Run(); }

  int AddCallback(std::function<void()> callback) { return m_callbacks.AddCallback(std::move(callback)); }
  bool IsBusy() const { return m_busy; }
  // Waits until no run is requested or under way.
  void WaitIdle();

 protected:
  // Derived classes whose RunCallbacks uses their own members call this
  // first in their destructor.
  void Join();

 private:
  void Loop();

  CCallbackTable<> m_callbacks;
  std::atomic<bool> m_paused{true};
  std::atomic<bool> m_runRequested{false};
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_busy{false};
  std::mutex m_mutex;
  std::condition_variable m_condition;
  std::thread m_thread;
};

}  // namespace tsx
