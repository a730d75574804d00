#include "gvcp/CTimeoutTimerPool.h"

#include <algorithm>

namespace tsx {

CTimeoutTimer::CTimeoutTimer(CTimeoutTimerPool& pool, int index) : m_index(index) {
  SetSingleRun(true);
  AddCallback([&pool, index] { pool.OnFire(index); });
}

CTimeoutTimerPool::CTimeoutTimerPool(uint8_t count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (uint8_t i = 0; i < count; ++i) AddTimer();
}

CTimeoutTimerPool::~CTimeoutTimerPool() { Shutdown(); }

void CTimeoutTimerPool::Shutdown() {
  // Join every timer thread while the pool is whole: a timer about to fire
  // still looks itself up, finds itself stopped and tells nobody.
  StopAll();
  for (auto& timer : m_timers) timer->Shutdown();
}

CTimeoutTimer& CTimeoutTimerPool::AddTimer() {
  auto timer = std::make_unique<CTimeoutTimer>(*this, int(m_timers.size()));
  m_free.push_back(timer->m_index);
  m_timers.push_back(std::move(timer));
  return *m_timers.back();
}

void CTimeoutTimerPool::Arm(uint16_t requestId, int32_t waitMs) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_free.empty()) AddTimer();
  const int index = m_free.front();
  m_free.pop_front();
  CTimeoutTimer& timer = *m_timers[std::size_t(index)];
  timer.m_requestId = requestId;
  timer.Start(uint32_t(std::max<int32_t>(waitMs, 0)));
}

// Runs on the firing timer's thread. The request id is taken under the
// mutex, and a timer cancelled while it was about to fire tells nobody.
void CTimeoutTimerPool::OnFire(int index) {
  uint16_t requestId;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const CTimeoutTimer& timer = *m_timers[std::size_t(index)];
    if (timer.IsStopped()) return;
    requestId = timer.m_requestId;
  }
  m_owners.Run(requestId);
  Release(requestId);
}

void CTimeoutTimerPool::Cancel(uint16_t requestId) { Release(requestId); }

void CTimeoutTimerPool::Release(uint16_t requestId) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto& timer : m_timers) {
    if (timer->m_requestId == requestId && !timer->IsStopped()) {
      timer->Stop();
      m_free.push_back(timer->m_index);
      return;
    }
  }
}

void CTimeoutTimerPool::StopAll() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto& timer : m_timers) timer->Stop();
}

std::size_t CTimeoutTimerPool::Size() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_timers.size();
}

std::size_t CTimeoutTimerPool::FreeCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_free.size();
}

}  // namespace tsx
