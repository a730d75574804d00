// Timers, worker threads and task pools.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "threading/CThread.h"
#include "threading/CTimer.h"
#include "threading/ThreadPool.h"

namespace tsx {
namespace {

using namespace std::chrono_literals;

template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 2000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(CTimer, CallbackIdsStartAtOneAndRunInOrder) {
  CTimer timer;
  std::vector<int> order;
  std::mutex m;
  EXPECT_EQ(timer.AddCallback([&] { std::lock_guard<std::mutex> l(m); order.push_back(1); }), 1);
  EXPECT_EQ(timer.AddCallback([&] { std::lock_guard<std::mutex> l(m); order.push_back(2); }), 2);
  timer.SetSingleRun(true);
  timer.Start(1);
  ASSERT_TRUE(WaitFor([&] { std::lock_guard<std::mutex> l(m); return order.size() >= 2; }));
  timer.Stop();
  std::lock_guard<std::mutex> l(m);
  EXPECT_EQ(order[0], 1);
  EXPECT_EQ(order[1], 2);
}

TEST(CTimer, PeriodZeroRunsBackToBack) {
  CTimer timer;
  std::atomic<int> runs{0};
  timer.AddCallback([&] { ++runs; });
  timer.Start(0);
  EXPECT_TRUE(WaitFor([&] { return runs > 1000; }));
  timer.Stop();
}

TEST(CTimer, StopLetsTheRunUnderWayFinishAndStartsNoOther) {
  CTimer timer;
  std::atomic<int> runs{0};
  std::atomic<bool> inside{false};
  timer.AddCallback([&] {
    inside = true;
    std::this_thread::sleep_for(100ms);
    ++runs;
    inside = false;
  });
  timer.Start(1);
  ASSERT_TRUE(WaitFor([&] { return inside.load(); }));
  timer.Stop();
  ASSERT_TRUE(WaitFor([&] { return runs == 1 && !timer.IsBusy(); }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(runs, 1);
  timer.Start(1);  // resumes
  EXPECT_TRUE(WaitFor([&] { return runs >= 2; }));
}

TEST(CTimer, SingleRunFiresOncePerPeriodUntilStopped) {
  CTimer timer;
  std::atomic<int> runs{0};
  std::vector<std::chrono::steady_clock::time_point> at;
  timer.SetSingleRun(true);
  timer.AddCallback([&] { ++runs; });
  const auto t0 = std::chrono::steady_clock::now();
  timer.Start(100);
  ASSERT_TRUE(WaitFor([&] { return runs == 1; }));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 100ms);
  timer.Stop();
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(runs, 1);
}

TEST(CTimer, RestartWaitsTheNewPeriodFromNow) {
  CTimer timer;
  std::atomic<int> runs{0};
  timer.SetSingleRun(true);
  timer.AddCallback([&] { ++runs; });
  timer.Start(200);
  std::this_thread::sleep_for(150ms);
  timer.Stop();
  timer.Start(200);  // re-armed: must not fire at the first deadline
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(WaitFor([&] { return runs == 1; }));
}

TEST(CTimer, NeverStartedEndsAtOnce) {
  const auto t0 = std::chrono::steady_clock::now();
  { CTimer timer; }
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
}

TEST(CThread, RunsOncePerStartAndIgnoresPauseWhileIdle) {
  CThread thread;
  std::atomic<int> runs{0};
  thread.AddCallback([&] { ++runs; });
  thread.Pause();  // idle: nothing changes
  thread.Start();
  ASSERT_TRUE(WaitFor([&] { return runs == 1; }));
  thread.WaitIdle();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(runs, 1);
  thread.Start();
  EXPECT_TRUE(WaitFor([&] { return runs == 2; }));
}

TEST(ThreadPool, RunsTasksInOrderAndStoresTheirExceptions) {
  ThreadPool pool;
  pool.Start();
  std::vector<int> order;
  std::vector<std::future<void>> done;
  for (int i = 0; i < 50; ++i) done.push_back(pool.enqueue([&order, i] { order.push_back(i); }));
  auto failing = pool.enqueue([]() -> int { throw std::runtime_error("task failed"); });
  auto value = pool.enqueue([](int a, int b) { return a + b; }, 2, 3);
  EXPECT_EQ(value.get(), 5);
  EXPECT_THROW(failing.get(), std::runtime_error);
  for (auto& f : done) f.get();
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[std::size_t(i)], i);
}

TEST(ThreadPool, StopDropsQueuedTasksAndRefusesNewOnes) {
  ThreadPool pool;
  pool.Start();
  std::atomic<bool> release{false};
  std::atomic<int> ran{0};
  std::atomic<bool> started{false};
  pool.enqueue([&] {
    started = true;
    while (!release) std::this_thread::sleep_for(1ms);
    ++ran;
  });
  for (int i = 0; i < 10; ++i) pool.enqueue([&] { ++ran; });
  ASSERT_TRUE(WaitFor([&] { return started.load(); }));
  pool.Stop();
  release = true;
  pool.Join();
  EXPECT_EQ(ran, 1);
  try {
    pool.enqueue([] {});
    FAIL() << "enqueue after stop";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "enqueue on stopped ThreadPool");
  }
}

}  // namespace
}  // namespace tsx
