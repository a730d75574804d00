#pragma once
// A table of callbacks under running ids: ids start at 1 and only grow;
// running the table calls every entry in id order. The entries are an
// immutable snapshot that adding replaces: a run takes the snapshot under
// the table's lock and calls it without the lock (and without allocating),
// so a callback may add to the table or take its owner's locks.
#include <functional>
#include <memory>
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
    auto entries = std::make_shared<Entries>(m_entries ? *m_entries : Entries{});
    entries->emplace_back(id, std::move(callback));  // ids only grow: the order stays
    m_entries = std::move(entries);
    return id;
  }

  void Run(Args... args) const {
    std::shared_ptr<const Entries> entries;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      entries = m_entries;
    }
    if (!entries) return;
    for (const auto& entry : *entries) entry.second(args...);
  }

  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.reset();
  }

  bool Empty() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_entries || m_entries->empty();
  }

 private:
  using Entries = std::vector<std::pair<int, Callback>>;
  mutable std::mutex m_mutex;
  std::shared_ptr<const Entries> m_entries;
  int m_lastId = 0;
};

}  // namespace tsx
