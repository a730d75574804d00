#pragma once
// An ordered set of callbacks under increasing ids (the first id is 1). The
// callbacks run in the order they were added; each is copied before it runs,
// so a callback may add another without disturbing the walk.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace tsx {

class CallbackList {
 public:
  using Callback = std::function<void()>;

  std::int32_t Add(Callback callback) {
    std::lock_guard<std::mutex> hold(lock_);
    callbacks_.emplace(++counter_, std::move(callback));
    return counter_;
  }

  void RunAll() const {
    std::vector<Callback> copies;
    {
      std::lock_guard<std::mutex> hold(lock_);
      copies.reserve(callbacks_.size());
      for (const auto& entry : callbacks_) copies.push_back(entry.second);
    }
    for (const auto& callback : copies) callback();
  }

 private:
  mutable std::mutex lock_;
  std::map<std::int32_t, Callback> callbacks_;
  std::int32_t counter_ = 0;
};

}  // namespace tsx
