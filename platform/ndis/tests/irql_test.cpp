// IRQL tracking and spin locks: the level rules fail loudly.
#include <thread>

#include "support.h"

namespace {

TEST(SpinLock, RaisesToDispatchAndRestoresTheLevel) {
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  KIRQL old;
  KeAcquireSpinLock(&lock, &old);
  EXPECT_EQ(old, PASSIVE_LEVEL);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  KSPIN_LOCK inner;
  KeInitializeSpinLock(&inner);
  KeAcquireSpinLockAtDpcLevel(&inner);
  KeReleaseSpinLockFromDpcLevel(&inner);
  KeReleaseSpinLock(&lock, old);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST(SpinLock, ExcludesOtherThreads) {
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  long counter = 0;  // plain: only the lock keeps the increments whole
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        KIRQL old = KeAcquireSpinLockRaiseToDpc(&lock);
        long v = counter;
        counter = v + 1;
        KeReleaseSpinLock(&lock, old);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 80000);
}

// Calls that break a level rule, each at the level that breaks it.
struct Misuse {
  const char* name;
  void (*call)();
  const char* stop;
};
void PrintTo(const Misuse& m, std::ostream* o) { *o << m.name; }

KSPIN_LOCK gLock;
void AtDpcLevelFromPassive() {
  KeInitializeSpinLock(&gLock);
  KeAcquireSpinLockAtDpcLevel(&gLock);
}
void AcquireTwice() {
  KeInitializeSpinLock(&gLock);
  KIRQL old;
  KeAcquireSpinLock(&gLock, &old);
  KeAcquireSpinLockAtDpcLevel(&gLock);
}
void ReleaseUnowned() {
  KeInitializeSpinLock(&gLock);
  KIRQL old = KeRaiseIrqlToDpcLevel();
  KeReleaseSpinLock(&gLock, old);
}
void LowerByRaise() {
  KIRQL old = KeRaiseIrqlToDpcLevel();
  KeRaiseIrql(PASSIVE_LEVEL, &old);
}
void PagedCodeUnderLock() {
  KeInitializeSpinLock(&gLock);
  KIRQL old;
  KeAcquireSpinLock(&gLock, &old);
  PAGED_CODE();
}
void PagedPoolAtDispatch() {
  KeRaiseIrqlToDpcLevel();
  ExAllocatePoolWithTag(PagedPool, 16, PoolTag("Test"));
}
void DelayAtDispatch() {
  KeRaiseIrqlToDpcLevel();
  LARGE_INTEGER d;
  d.QuadPart = -100;
  KeDelayExecutionThread(KernelMode, FALSE, &d);
}
void ProbeAndLockAtDispatch() {
  void* p = ExAllocatePoolWithTag(NonPagedPoolNx, 64, PoolTag("Test"));
  PMDL m = IoAllocateMdl(p, 64, FALSE, FALSE, nullptr);
  KeRaiseIrqlToDpcLevel();
  MmProbeAndLockPages(m, KernelMode, IoWriteAccess);
}

class MisuseTest : public ::testing::TestWithParam<Misuse> {};
TEST_P(MisuseTest, Stops) { EXPECT_STOP(GetParam().call(), GetParam().stop); }
INSTANTIATE_TEST_SUITE_P(
    Rules, MisuseTest,
    ::testing::Values(
        Misuse{"AtDpcLevelFromPassive", AtDpcLevelFromPassive, "IRQL_NOT_GREATER_OR_EQUAL"},
        Misuse{"AcquireTwice", AcquireTwice, "SPIN_LOCK_ALREADY_OWNED"},
        Misuse{"ReleaseUnowned", ReleaseUnowned, "SPIN_LOCK_NOT_OWNED"},
        Misuse{"LowerByRaise", LowerByRaise, "IRQL_NOT_GREATER_OR_EQUAL"},
        Misuse{"PagedCodeUnderLock", PagedCodeUnderLock, "PagedCodeUnderLock called at IRQL 2"},
        Misuse{"PagedPoolAtDispatch", PagedPoolAtDispatch, "IRQL_NOT_LESS_OR_EQUAL"},
        Misuse{"DelayAtDispatch", DelayAtDispatch, "KeDelayExecutionThread called at IRQL 2"},
        Misuse{"ProbeAndLockAtDispatch", ProbeAndLockAtDispatch, "MmProbeAndLockPages called at IRQL 2"}),
    [](const auto& i) { return std::string(i.param.name); });

void RemoveFromDamagedList() {
  LIST_ENTRY head, a, b;
  InitializeListHead(&head);
  InsertTailList(&head, &a);
  InsertTailList(&head, &b);
  a.Flink = &a;  // damaged
  RemoveEntryList(&b);
}

TEST(ListEntry, ADamagedLinkStops) {
  EXPECT_STOP(RemoveFromDamagedList(), "KERNEL_SECURITY_CHECK_FAILURE");
}

}  // namespace
