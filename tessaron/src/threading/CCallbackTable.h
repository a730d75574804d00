#pragma once
// A table of callbacks under running ids: ids start at 1 and only grow;
// running the table calls every entry in id order, each copied out under the
// table's lock and called without it, so a callback may add to the table or
// take its owner's locks.
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace tsx {

template <class... Args>
class CCallbackTable {
 public:
  using Callback = std::function<void(Args...)>;

  int AddCallback(Callback callback) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const int id = ++m_lastId;
    m_callbacks.emplace(id, std::move(callback));
    return id;
  }

  void Run(Args... args) const {
    std::vector<Callback> callbacks;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      callbacks.reserve(m_callbacks.size());
      for (const auto& entry : m_callbacks) callbacks.push_back(entry.second);
    }
    for (const auto& callback : callbacks) callback(args...);
  }

  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callbacks.clear();
  }

  bool Empty() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_callbacks.empty();
  }

 private:
  mutable std::mutex m_mutex;
  std::map<int, Callback> m_callbacks;
  int m_lastId = 0;
};

}  // namespace tsx
