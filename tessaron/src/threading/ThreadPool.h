#pragma once
// A task pool with one worker. Tasks run in the order they were queued; the
// owner starts the worker and, at shutdown, sets the stop flag, after which
// the worker ends without running what is still queued and further enqueues
// throw.
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tsx {

class ThreadPool {
 public:
  ThreadPool() = default;
  ~ThreadPool() {
    Stop();
    Join();
  }
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Starts the worker; throws std::system_error when the thread cannot start.
  void Start() { m_worker = std::thread([this] { Work(); }); }
  bool Started() const { return m_worker.joinable(); }
  bool OnWorker() const { return std::this_thread::get_id() == m_worker.get_id(); }

  // Queues f(args...) and returns the future of its result; an exception of
  // the task lands in the future. Throws std::runtime_error once stopped.
  template <class F, class... Args>
  auto enqueue(F&& f, Args&&... args) -> std::future<std::invoke_result_t<F, Args...>> {
    using R = std::invoke_result_t<F, Args...>;
    auto task = std::make_shared<std::packaged_task<R()>>(
        [f = std::forward<F>(f), tup = std::make_tuple(std::forward<Args>(args)...)]() mutable {
          return std::apply(f, std::move(tup));
        });
    auto result = task->get_future();
    {
      std::lock_guard<std::mutex> lock(m_queueMutex);
      if (m_stop) throw std::runtime_error("enqueue on stopped ThreadPool");
      m_tasks.emplace_back([task] { (*task)(); });
    }
    m_wake.notify_one();
    return result;
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(m_queueMutex);
      m_stop = true;
    }
    m_wake.notify_all();
  }

  void Join() {
    if (m_worker.joinable() && !OnWorker()) m_worker.join();
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        m_wake.wait(lock, [&] { return m_stop || !m_tasks.empty(); });
        if (m_stop) return;
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
      }
      task();
    }
  }

  std::mutex m_queueMutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_tasks;
  std::thread m_worker;
  bool m_stop = false;
};

}  // namespace tsx
