#pragma once
// Reusable one-shot command timeouts keyed by GVCP request id. Each armed
// timeout runs on a timer thread of its own, tells the owner's callbacks
// which request expired, and returns its timer to the pool; the pool grows
// when more timeouts are armed at once than it has timers.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "threading/CCallbackTable.h"
#include "threading/CTimer.h"

namespace tsx {

class CTimeoutTimerPool;

// One timer of the pool, in single-run mode.
class CTimeoutTimer : public CTimer {
 public:
  CTimeoutTimer(CTimeoutTimerPool& pool, int index);
  uint16_t m_requestId = 0;  // the request it is armed for; guarded by the pool's mutex
  const int m_index;         // its position in the pool
};

class CTimeoutTimerPool {
 public:
  explicit CTimeoutTimerPool(uint8_t count);
  ~CTimeoutTimerPool();
  CTimeoutTimerPool(const CTimeoutTimerPool&) = delete;
  CTimeoutTimerPool& operator=(const CTimeoutTimerPool&) = delete;

  // The owner's handler, called with the request id of every expiry (the
  // owner decides whether that request is still pending).
  int AddCallback(std::function<void(uint16_t)> callback) { return m_owners.AddCallback(std::move(callback)); }
  // Fires once, waitMs from now, for the request id.
  void Arm(uint16_t requestId, int32_t waitMs);
  // Disarms the request's timer; nothing when none is armed for it.
  void Cancel(uint16_t requestId);
  void StopAll();
  // Stops every timer and joins its thread; no owner callback runs after it
  // returns. The destructor does it too.
  void Shutdown();

  std::size_t Size() const;
  std::size_t FreeCount() const;

 private:
  friend class CTimeoutTimer;
  CTimeoutTimer& AddTimer();
  void OnFire(int index);
  void Release(uint16_t requestId);

  CCallbackTable<uint16_t> m_owners;
  mutable std::mutex m_mutex;
  std::deque<std::unique_ptr<CTimeoutTimer>> m_timers;
  std::deque<int> m_free;
};

}  // namespace tsx
