#include "imgproc/RowBands.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tsx::bands {

namespace {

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

class Pool {
 public:
  Pool() {
    const uint32_t n = std::min(UsableThreads() - 1, kMaxWorkers);
    for (uint32_t i = 0; i < n; ++i) {
      try {
        m_workers.emplace_back([this] { Work(); });
      } catch (...) {
        break;  // fewer workers; the caller still computes every band left
      }
    }
  }
  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_workers) t.join();
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  uint32_t Workers() const { return uint32_t(m_workers.size()); }

  // False when the pool serves another caller: the band work is the caller's.
  bool Run(uint32_t first, uint32_t last, uint32_t count, const BandFunction& f) {
    std::unique_lock<std::mutex> owner(m_owner, std::try_to_lock);
    if (!owner.owns_lock()) return false;
    Job job{first, last, count, &f};
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_job = &job;
      ++m_generation;
    }
    m_wake.notify_all();
    t_inPool = true;
    job.Take();
    t_inPool = false;
    std::unique_lock<std::mutex> lock(m_mutex);
    // Every band done and no worker still looking at the job, which lives
    // on this stack frame.
    m_done.wait(lock, [&] { return job.finished.load() == count && m_busy == 0; });
    m_job = nullptr;
    return true;
  }

 private:
  struct Job {
    uint32_t first, last, count;
    const BandFunction* f;
    std::atomic<uint32_t> next{0};
    std::atomic<uint32_t> finished{0};

    // Band i covers rows first + (last - first) * i / count up to the next one's start.
    void Take() {
      const uint64_t rows = last - first;
      for (uint32_t i; (i = next.fetch_add(1)) < count;) {
        (*f)(first + uint32_t(rows * i / count), first + uint32_t(rows * (i + 1) / count));
        finished.fetch_add(1);
      }
    }
  };

  void Work() {
    t_inPool = true;
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [&] { return m_stop || (m_job && m_generation != seen); });
      if (m_stop) return;
      seen = m_generation;
      Job* job = m_job;
      ++m_busy;
      lock.unlock();
      job->Take();
      lock.lock();
      if (--m_busy == 0) m_done.notify_all();
    }
  }

  std::mutex m_owner;  // held by the caller whose bands the pool computes
  std::mutex m_mutex;
  std::condition_variable m_wake, m_done;
  Job* m_job = nullptr;
  uint64_t m_generation = 0;
  uint32_t m_busy = 0;  // workers inside the current job
  bool m_stop = false;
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
    count = std::min(count, 4 * (pool.Workers() + 1));
    if (pool.Workers() > 0 && count > 1 && pool.Run(first, last, count, f)) return;
  }
  f(first, last);
}

}  // namespace tsx::bands
