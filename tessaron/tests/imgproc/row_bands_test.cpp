// The worker pool of the image-processing library: bands cover every row
// once, run on the workers beside the caller, and a caller that finds the
// pool busy (another caller, or a band asking for bands) does the work
// itself instead of waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "imgproc/RowBands.h"

namespace tsx {
namespace {

// Counts of calls per row of [0, rows), and the threads and bands seen.
struct Coverage {
  explicit Coverage(uint32_t rows) : hits(rows) {}
  void Band(uint32_t first, uint32_t last) {
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_LT(first, last);
    for (uint32_t y = first; y < last; ++y) ++hits.at(y);
    threads.insert(std::this_thread::get_id());
    ++bands;
  }
  bool EachRowOnce(uint32_t first, uint32_t last) const {
    for (uint32_t y = 0; y < hits.size(); ++y)
      if (hits[y] != (y >= first && y < last ? 1 : 0)) return false;
    return true;
  }
  std::mutex mutex;
  std::vector<int> hits;
  std::set<std::thread::id> threads;
  int bands = 0;
};

TEST(RowBands, EveryRowOnceWithAndWithoutThreads) {
  const struct {
    uint32_t first, last, pixelsPerRow;
    bool threads;
    bool shared;  // more than one band expected (given workers)
  } cases[] = {
      {0, 1080, 1920, true, true},    {1, 1943, 2592, true, true},  {2, 97, 640, true, true},
      {0, 1080, 1920, false, false},  {0, 8, 1920, true, false},    // 15360 pixels: one band
      {5, 5, 1920, true, false},      {0, 3, 0, true, false},
  };
  for (const auto& c : cases) {
    Coverage cover(2000);
    bands::ForRows(c.first, c.last, c.pixelsPerRow, c.threads,
                   [&](uint32_t a, uint32_t b) { cover.Band(a, b); });
    EXPECT_TRUE(cover.EachRowOnce(c.first, c.last)) << c.first << ".." << c.last;
    if (c.last == c.first)
      EXPECT_EQ(cover.bands, 0);
    else if (!c.shared || bands::Workers() == 0)
      EXPECT_EQ(cover.bands, 1) << c.first << ".." << c.last;
    else
      EXPECT_GT(cover.bands, 1) << c.first << ".." << c.last;
  }
}

// The first band holds its thread until a second thread has taken a band,
// so the bands cannot all end on the caller.
TEST(RowBands, WorkersTakeBandsBesideTheCaller) {
  if (bands::Workers() == 0) GTEST_SKIP() << "one hardware thread";
  Coverage cover(1080);
  std::mutex m;
  std::condition_variable cv;
  std::set<std::thread::id> entered;
  bands::ForRows(0, 1080, 1920, true, [&](uint32_t a, uint32_t b) {
    {
      std::unique_lock<std::mutex> lock(m);
      entered.insert(std::this_thread::get_id());
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(20), [&] { return entered.size() >= 2; });
    }
    cover.Band(a, b);
  });
  EXPECT_TRUE(cover.EachRowOnce(0, 1080));
  EXPECT_GE(cover.threads.size(), 2u);
}

TEST(RowBands, BusyPoolLeavesTheWorkToTheCaller) {
  // A band that asks for bands gets its range back in one call on its own thread.
  Coverage outer(1080);
  std::atomic<int> innerWrong{0};
  bands::ForRows(0, 1080, 1920, true, [&](uint32_t a, uint32_t b) {
    int calls = 0;
    const std::thread::id self = std::this_thread::get_id();
    bands::ForRows(0, 1080, 1920, true, [&](uint32_t x, uint32_t y) {
      ++calls;
      if (x != 0 || y != 1080 || std::this_thread::get_id() != self) ++innerWrong;
    });
    if (calls != 1) ++innerWrong;
    outer.Band(a, b);
  });
  EXPECT_TRUE(outer.EachRowOnce(0, 1080));
  EXPECT_EQ(innerWrong.load(), 0);

  // Callers on several threads at once each get every row of their own range.
  std::vector<std::unique_ptr<Coverage>> covers;
  for (int i = 0; i < 6; ++i) covers.push_back(std::make_unique<Coverage>(1944));
  std::vector<std::thread> callers;
  for (int i = 0; i < 6; ++i)
    callers.emplace_back([&, i] {
      for (int round = 0; round < 20; ++round) {
        Coverage local(1944);
        bands::ForRows(0, 1944, 2592, true, [&](uint32_t a, uint32_t b) { local.Band(a, b); });
        if (!local.EachRowOnce(0, 1944)) covers[i]->hits[0] = -1;
      }
    });
  for (std::thread& t : callers) t.join();
  for (const auto& c : covers) EXPECT_EQ(c->hits[0], 0);
}

}  // namespace
}  // namespace tsx
