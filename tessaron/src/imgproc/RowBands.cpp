#include "imgproc/RowBands.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <mutex>
#include <thread>
#include <vector>

namespace tsx::bands {

namespace {

constexpr uint32_t kBandsPerThread = 4;
constexpr uint32_t kMaxBands = kBandsPerThread * (kMaxWorkers + 1);

// Hardware threads this process may run on (its affinity mask).
uint32_t UsableThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return uint32_t(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// True on the pool's workers, and on a caller while the pool computes its bands.
thread_local bool t_inPool = false;

// Sleeps while `word` holds `value` (returns at once when it does not, or
// on a wake-up; callers look again).
void Wait(std::atomic<uint32_t>& word, uint32_t value) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}
// Wakes every thread sleeping on `word`.
void WakeAll(std::atomic<uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

// Workers wait on the job generation and take the job without a lock, so a
// new job wakes them all at once rather than one after another through a
// mutex.
class Pool {
 public:
  Pool() {
    const uint32_t n = std::min(UsableThreads() - 1, kMaxWorkers);
    for (uint32_t i = 0; i < n; ++i) {
      try {
        m_workers.emplace_back([this, seen = m_generation.load(), i] { Work(seen, i + 1); });
      } catch (...) {
        break;  // fewer workers; the caller still computes every band left
      }
    }
  }
  ~Pool() {
    m_stop.store(true);
    m_generation.fetch_add(1);
    WakeAll(m_generation);
    for (std::thread& t : m_workers) t.join();
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  uint32_t Workers() const { return uint32_t(m_workers.size()); }

  // False when the pool serves another caller: the band work is the caller's.
  bool Run(uint32_t first, uint32_t last, uint32_t count, const BandFunction& f) {
    std::unique_lock<std::mutex> owner(m_owner, std::try_to_lock);
    if (!owner.owns_lock()) return false;
    Job job{first, last, count, Workers() + 1, &f};
    m_job.store(&job);
    m_generation.fetch_add(1);
    WakeAll(m_generation);
    t_inPool = true;
    job.Take(0);
    t_inPool = false;
    // Every band is taken. A worker that looks for the job after this finds
    // none; the job, on this stack frame, lives until every worker that
    // found it has left it (their bands are then done too).
    m_job.store(nullptr);
    for (uint32_t busy; (busy = m_busy.load()) != 0;) Wait(m_busy, busy);
    return true;
  }

 private:
  struct Job {
    uint32_t first, last, count, threads;
    const BandFunction* f;
    std::atomic<uint32_t> next{0};
    std::atomic<bool> taken[kMaxBands] = {};

    // Band i covers rows first + (last - first) * i / count up to the next
    // one's start. Thread t of the pool (the caller is 0) takes the bands t,
    // t + threads, ... first, the rows it had in the frame before, whose
    // lines its caches still hold; then whatever bands are left.
    void Take(uint32_t t) {
      const uint64_t rows = last - first;
      auto run = [&](uint32_t i) {
        if (!taken[i].exchange(true, std::memory_order_relaxed))
          (*f)(first + uint32_t(rows * i / count), first + uint32_t(rows * (i + 1) / count));
      };
      for (uint32_t i = t; i < count; i += threads) run(i);
      for (uint32_t i; (i = next.fetch_add(1)) < count;) run(i);
    }
  };

  void Work(uint32_t seen, uint32_t index) {
    t_inPool = true;
    for (;;) {
      uint32_t generation;
      // Frames that follow each other closely find the worker awake: it
      // yields for a short while before it sleeps.
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
      while ((generation = m_generation.load()) == seen && std::chrono::steady_clock::now() < until) sched_yield();
      while ((generation = m_generation.load()) == seen) Wait(m_generation, seen);
      if (m_stop.load()) return;
      seen = generation;
      m_busy.fetch_add(1);
      if (Job* job = m_job.load()) job->Take(index);
      if (m_busy.fetch_sub(1) == 1) WakeAll(m_busy);
    }
  }

  std::mutex m_owner;  // held by the caller whose bands the pool computes
  std::atomic<Job*> m_job{nullptr};
  std::atomic<uint32_t> m_generation{0};  // counts the jobs published
  std::atomic<uint32_t> m_busy{0};        // workers that may be looking at a job
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_workers;
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

uint32_t Workers() { return ThePool().Workers(); }

void ForRows(uint32_t first, uint32_t last, uint32_t pixelsPerRow, bool threads, const BandFunction& f) {
  if (last <= first) return;
  const uint32_t rows = last - first;
  const uint64_t pixels = uint64_t(rows) * std::max(pixelsPerRow, 1u);
  uint32_t count = uint32_t(std::min<uint64_t>(rows, pixels / kMinBandPixels));
  if (threads && count > 1 && !t_inPool) {
    Pool& pool = ThePool();
    // A few bands per thread, so that a thread the scheduler holds back
    // leaves its share to the others.
    count = std::min(count, kBandsPerThread * (pool.Workers() + 1));
    if (pool.Workers() > 0 && count > 1 && pool.Run(first, last, count, f)) return;
  }
  f(first, last);
}

}  // namespace tsx::bands
