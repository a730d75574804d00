// One-shot command timeouts keyed by request id.
#include "gvcp/CTimeoutTimerPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace tsx {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs a timer pool against the real clock and checks its size, its free timers and which requests
// expire. Expiries is the sink: the pool's callback adds an id and its arrival time under the
// mutex while the test thread sleeps. Tests that watch expiries register the callback before
// arming and sleep past the wait before looking.
struct Expiries {
  std::mutex m;
  std::vector<std::pair<uint16_t, Clock::time_point>> seen;
  void add(uint16_t id) {
    std::lock_guard<std::mutex> l(m);
    seen.emplace_back(id, Clock::now());
  }
  std::size_t count() {
    std::lock_guard<std::mutex> l(m);
    return seen.size();
  }
};

TEST(CTimeoutTimerPool, FiresOnceForTheArmedRequest) {
  CTimeoutTimerPool pool(3);
  Expiries e;
  pool.AddCallback([&](uint16_t id) { e.add(id); });
  // Read before Arm, so a result under 200 ms can only mean that the timer fired early.
  const auto t0 = Clock::now();
  pool.Arm(42, 200);
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(e.count(), 1u);
  EXPECT_EQ(e.seen[0].first, 42);
  EXPECT_GE(e.seen[0].second - t0, 200ms);
  EXPECT_LT(e.seen[0].second - t0, 1000ms);
  EXPECT_EQ(pool.FreeCount(), 3u);  // back in the pool
}

TEST(CTimeoutTimerPool, GrowsWhenMoreAreArmedAndReusesFreedTimers) {
  CTimeoutTimerPool pool(3);
  for (uint16_t id = 1; id <= 4; ++id) pool.Arm(id, 10000);
  EXPECT_EQ(pool.Size(), 4u);  // the fourth made timer index 3
  EXPECT_EQ(pool.FreeCount(), 0u);
  pool.Cancel(2);
  pool.Cancel(4);
  EXPECT_EQ(pool.FreeCount(), 2u);
  // Two timers are free, so 5 and 6 reuse them; 7 then finds none and adds the fifth.
  pool.Arm(5, 10000);
  pool.Arm(6, 10000);
  EXPECT_EQ(pool.Size(), 4u);
  pool.Arm(7, 10000);
  EXPECT_EQ(pool.Size(), 5u);
}

TEST(CTimeoutTimerPool, CancelledRequestsNeverExpire) {
  CTimeoutTimerPool pool(3);
  Expiries e;
  pool.AddCallback([&](uint16_t id) { e.add(id); });
  pool.Arm(1, 100);
  pool.Arm(2, 100);
  pool.Cancel(1);
  pool.Cancel(99);  // none armed: nothing changes
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(e.count(), 1u);
  EXPECT_EQ(e.seen[0].first, 2);
  pool.Cancel(2);  // already fired: nothing changes
  EXPECT_EQ(pool.FreeCount(), 3u);
}

TEST(CTimeoutTimerPool, ReArmingAFreedTimerTakesTheNewWait) {
  CTimeoutTimerPool pool(1);
  Expiries e;
  pool.AddCallback([&](uint16_t id) { e.add(id); });
  pool.Arm(1, 150);
  std::this_thread::sleep_for(100ms);
  // 100 of the 150 ms have passed; a deadline left over from request 1 would fire about 50 ms
  // after t0.
  pool.Cancel(1);
  const auto t0 = Clock::now();
  pool.Arm(2, 150);
  std::this_thread::sleep_for(400ms);
  ASSERT_EQ(e.count(), 1u);
  EXPECT_EQ(e.seen[0].first, 2);
  EXPECT_GE(e.seen[0].second - t0, 150ms);
}

}  // namespace
}  // namespace tsx
