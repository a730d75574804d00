#pragma once
// A first-in first-out queue over a ring of slots that it keeps: once it
// has held n items at a time, queueing up to n again allocates nothing.
// Items are moved into and out of the slots.
#include <cstddef>
#include <utility>
#include <vector>

namespace tsx {

template <class T>
class CRingQueue {
 public:
  bool empty() const { return m_count == 0; }
  std::size_t size() const { return m_count; }
  T& front() { return m_slots[m_head]; }
  const T& front() const { return m_slots[m_head]; }

  void push_back(T&& item) {
    if (m_count == m_slots.size()) Grow();
    m_slots[(m_head + m_count) % m_slots.size()] = std::move(item);
    ++m_count;
  }
  // The slot keeps what the front item left in it.
  void pop_front() {
    m_head = (m_head + 1) % m_slots.size();
    --m_count;
  }

 private:
  void Grow() {
    std::vector<T> slots(m_slots.empty() ? 8 : 2 * m_slots.size());
    for (std::size_t i = 0; i < m_count; ++i) slots[i] = std::move(m_slots[(m_head + i) % m_slots.size()]);
    m_slots = std::move(slots);
    m_head = 0;
  }

  std::vector<T> m_slots;
  std::size_t m_head = 0;
  std::size_t m_count = 0;
};

}  // namespace tsx
