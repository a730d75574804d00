/*
 * One worker thread sleeps in Loop until a run is requested, runs the callbacks with the lock
 * released and then reports idle. Start, Pause, WaitIdle and Join steer it through flags changed
 * under m_mutex and one shared condition variable.
 */
#include "threading/CThread.h"

namespace tsx {

// m_thread is declared last, so the flags, mutex and condition exist before Loop uses them.
CThread::CThread() : m_thread([this] { Loop(); }) {}

CThread::~CThread() {
  Join();
  m_callbacks.Clear();
}

void CThread::Join() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    m_paused = true;
  }
  m_condition.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void CThread::Start() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_runRequested = true;
    m_paused = false;
  }
  m_condition.notify_all();
}

void CThread::Pause() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_busy) return;
    m_runRequested = false;
    m_paused = true;
  }
  m_condition.notify_all();
}

void CThread::WaitIdle() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_condition.wait(lock, [&] { return m_stop || (!m_runRequested && !m_busy); });
}

void CThread::Loop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_condition.wait(lock, [&] { return m_stop || m_runRequested; });
    // Cleared before the run, so a Start during the callbacks leads to one more run; three such
    // calls still give one.
    m_runRequested = false;
    if (m_stop) return;
    m_busy = true;
    lock.unlock();
    RunCallbacks();
    lock.lock();
    m_busy = false;
    m_condition.notify_all();
    if (m_stop) return;
  }
}

}  // namespace tsx
