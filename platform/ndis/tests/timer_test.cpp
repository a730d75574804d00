// Timers and DPCs on the layer's own thread, on the manual clock.
#include <atomic>
#include <thread>

#include "support.h"

namespace {

struct Fired {
  std::atomic<int> count{0};
  std::atomic<KIRQL> irql{PASSIVE_LEVEL};
  std::atomic<bool> otherThread{false};
  std::thread::id caller = std::this_thread::get_id();
};

void OnDpc(KDPC*, PVOID ctx, PVOID, PVOID) {
  auto* f = static_cast<Fired*>(ctx);
  f->irql = KeGetCurrentIrql();
  f->otherThread = std::this_thread::get_id() != f->caller;
  ++f->count;
}

struct ManualClock : ::testing::Test {
  void SetUp() override { ndis::UseManualClock(1000); }
  void TearDown() override { ndis::UseRealClock(); }
  static LARGE_INTEGER Relative(LONGLONG ticks) {
    LARGE_INTEGER d;
    d.QuadPart = -ticks;
    return d;
  }
};

TEST_F(ManualClock, ATimerRunsItsDpcAtDispatchOnTheTimerThreadWhenDue) {
  KTIMER t;
  KDPC d;
  Fired f;
  KeInitializeTimer(&t);
  KeInitializeDpc(&d, OnDpc, &f);
  EXPECT_FALSE(KeSetTimer(&t, Relative(161000), &d));
  ndis::AdvanceClock(160999);
  EXPECT_EQ(f.count, 0);
  ndis::AdvanceClock(1);
  EXPECT_EQ(f.count, 1);
  EXPECT_EQ(f.irql, DISPATCH_LEVEL);
  EXPECT_TRUE(f.otherThread);
  ndis::AdvanceClock(1000000);
  EXPECT_EQ(f.count, 1);  // one shot
}

// KeSetTimer and KeCancelTimer results, and whether the DPC runs.
struct TimerCase {
  const char* name;
  bool setAgain;     // set the timer a second time before it is due
  bool cancel;       // cancel before it is due
  bool setTrue;      // second KeSetTimer says it was set
  bool cancelTrue;   // KeCancelTimer says it was set
  int runs;
};
void PrintTo(const TimerCase& c, std::ostream* o) { *o << c.name; }
class TimerCaseTest : public ManualClock, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(TimerCaseTest, SetAndCancel) {
  const TimerCase& c = GetParam();
  KTIMER t;
  KDPC d;
  Fired f;
  KeInitializeTimer(&t);
  KeInitializeDpc(&d, OnDpc, &f);
  KeSetTimer(&t, Relative(100), &d);
  if (c.setAgain) {
    ndis::AdvanceClock(50);
    EXPECT_EQ(KeSetTimer(&t, Relative(100), &d), c.setTrue);
    ndis::AdvanceClock(60);  // past the first due time, before the second
    EXPECT_EQ(f.count, 0);
  }
  if (c.cancel) {
    EXPECT_EQ(KeCancelTimer(&t), c.cancelTrue);
  }
  ndis::AdvanceClock(1000);
  EXPECT_EQ(f.count, c.runs);
  EXPECT_FALSE(KeCancelTimer(&t));  // expired or cancelled: not set any more
}
INSTANTIATE_TEST_SUITE_P(Timers, TimerCaseTest,
                         ::testing::Values(TimerCase{"Expires", false, false, false, false, 1},
                                           TimerCase{"Cancelled", false, true, false, true, 0},
                                           TimerCase{"SetAgainMovesTheDueTime", true, false, true, false, 1},
                                           TimerCase{"SetAgainThenCancelled", true, true, true, true, 0}),
                         [](const auto& i) { return std::string(i.param.name); });

struct Ordered {
  std::vector<int>* order;
  int id;
};
void OnOrdered(KDPC*, PVOID ctx, PVOID, PVOID) {
  auto* o = static_cast<Ordered*>(ctx);
  o->order->push_back(o->id);
}

TEST_F(ManualClock, TimersFallDueInOrderOfTheirDueTimes) {
  std::vector<int> order;
  KTIMER t[3];
  KDPC d[3];
  Ordered o[3] = {{&order, 0}, {&order, 1}, {&order, 2}};
  LONGLONG due[3] = {300, 100, 200};
  for (int i = 0; i < 3; ++i) {
    KeInitializeTimer(&t[i]);
    KeInitializeDpc(&d[i], OnOrdered, &o[i]);
    KeSetTimer(&t[i], Relative(due[i]), &d[i]);
  }
  ndis::AdvanceClock(1000);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 0}));
}

TEST_F(ManualClock, APeriodicTimerRunsEveryPeriodUntilCancelled) {
  KTIMER t;
  KDPC d;
  Fired f;
  KeInitializeTimer(&t);
  KeInitializeDpc(&d, OnDpc, &f);
  KeSetTimerEx(&t, Relative(10000), 1, &d);  // 1 ms, then every 1 ms
  for (int i = 0; i < 5; ++i) ndis::AdvanceClock(10000);
  EXPECT_EQ(f.count, 5);
  EXPECT_TRUE(KeCancelTimer(&t));
  ndis::AdvanceClock(100000);
  EXPECT_EQ(f.count, 5);
}

struct Slow {
  std::atomic<bool> started{false}, finished{false};
};
void OnSlow(PVOID, PVOID ctx, PVOID, PVOID) {
  auto* s = static_cast<Slow*>(ctx);
  s->started = true;
  // A busy callback: the freeing thread must wait for it.
  for (volatile int i = 0; i < 20000000; ++i) {
  }
  s->finished = true;
}

TEST(NdisTimer, FreeWaitsForARunningCallbackAndCancelStopsAPendingOne) {
  Slow s;
  NDIS_TIMER_CHARACTERISTICS c{};
  c.Header = {NDIS_OBJECT_TYPE_TIMER_CHARACTERISTICS, 1, sizeof c};
  c.AllocationTag = PoolTag("VqNA");
  c.TimerFunction = OnSlow;
  c.FunctionContext = &s;
  NDIS_HANDLE timer;
  ASSERT_EQ(NdisAllocateTimerObject(nullptr, &c, &timer), NDIS_STATUS_SUCCESS);
  LARGE_INTEGER due;
  due.QuadPart = -1000;  // 100 us on the real clock
  EXPECT_FALSE(NdisSetTimerObject(timer, due, 0, nullptr));
  while (!s.started) std::this_thread::yield();
  NdisFreeTimerObject(timer);
  EXPECT_TRUE(s.finished);

  Slow never;
  c.FunctionContext = &never;
  ASSERT_EQ(NdisAllocateTimerObject(nullptr, &c, &timer), NDIS_STATUS_SUCCESS);
  due.QuadPart = -10 * ndis::kTicksPerSecond;
  NdisSetTimerObject(timer, due, 0, nullptr);
  EXPECT_TRUE(NdisCancelTimerObject(timer));
  NdisFreeTimerObject(timer);
  EXPECT_FALSE(never.started);
  EXPECT_EQ(ndis::PoolLeakReport(), "");
}

TEST(NdisTimer, BadCharacteristicsAreRefused) {
  NDIS_TIMER_CHARACTERISTICS c{};
  c.Header = {NDIS_OBJECT_TYPE_DEFAULT, 1, sizeof c};
  c.AllocationTag = PoolTag("VqNA");
  c.TimerFunction = OnSlow;
  NDIS_HANDLE timer;
  EXPECT_EQ(NdisAllocateTimerObject(nullptr, &c, &timer), NDIS_STATUS_INVALID_PARAMETER);
}

TEST(Dpc, QueuedOnceAndFlushWaitsForIt) {
  KDPC d;
  Fired f;
  KeInitializeDpc(&d, OnDpc, &f);
  EXPECT_TRUE(KeInsertQueueDpc(&d, nullptr, nullptr));
  KeFlushQueuedDpcs();
  EXPECT_EQ(f.count, 1);
  EXPECT_TRUE(f.otherThread);
}

void TakeLockAndReturn(KDPC*, PVOID ctx, PVOID, PVOID) {
  KeAcquireSpinLockAtDpcLevel(static_cast<KSPIN_LOCK*>(ctx));
}

TEST(Dpc, ReturningWithASpinLockHeldStops) {
  EXPECT_STOP(
      {
        static KSPIN_LOCK lock;
        static KDPC d;
        KeInitializeSpinLock(&lock);
        KeInitializeDpc(&d, TakeLockAndReturn, &lock);
        KeInsertQueueDpc(&d, nullptr, nullptr);
        KeFlushQueuedDpcs();
      },
      "SPIN_LOCK_ALREADY_OWNED");
}

}  // namespace
