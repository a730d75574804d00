// The node map lock: recursive, so node operations may nest.
#pragma once

#include <mutex>

namespace GenApi {

class CLock {
 public:
  void Lock() { m_Mutex.lock(); }
  void Unlock() { m_Mutex.unlock(); }
  bool TryLock() { return m_Mutex.try_lock(); }

 private:
  std::recursive_mutex m_Mutex;
};

class AutoLock {
 public:
  explicit AutoLock(CLock& lock) : m_Lock(lock) { m_Lock.Lock(); }
  ~AutoLock() { m_Lock.Unlock(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  CLock& m_Lock;
};

}  // namespace GenApi
