// Pool allocations with tags, the leak report, and injected failures.
#include <cstring>

#include "support.h"

namespace {

TEST(Pool, LeakReportNamesTagsWithCountsAndBytes) {
  void* a = ExAllocatePoolWithTag(NonPagedPoolNx, 100, PoolTag("Filt"));
  void* b = ExAllocatePoolWithTag(NonPagedPoolNx, 28, PoolTag("Filt"));
  void* c = ExAllocatePoolWithTag(NonPagedPoolNx, 2 * PAGE_SIZE, PoolTag("VqDL"));
  std::string report = ndis::PoolLeakReport();
  EXPECT_NE(report.find("tag 'Filt' 2 allocation(s), 128 bytes"), std::string::npos) << report;
  EXPECT_NE(report.find("tag 'VqDL' 1 allocation(s), 8192 bytes"), std::string::npos) << report;
  ExFreePoolWithTag(a, PoolTag("Filt"));
  ExFreePoolWithTag(b, PoolTag("Filt"));
  ExFreePoolWithTag(c, PoolTag("VqDL"));
  EXPECT_EQ(ndis::PoolLeakReport(), "");
}

TEST(Pool, MemoryIsNotZeroed) {
  auto* p = static_cast<uint8_t*>(ExAllocatePoolWithTag(NonPagedPoolNx, 64, PoolTag("Test")));
  EXPECT_NE(p[0] | p[63], 0);
  ExFreePoolWithTag(p, PoolTag("Test"));
}

TEST(Pool, InjectedFailuresHitTheChosenTagAfterTheSkip) {
  ndis::FailPoolAllocations(PoolTag("VqNA"), 1, 1);
  void* other = ExAllocatePoolWithTag(NonPagedPoolNx, 8, PoolTag("Filt"));
  void* first = ExAllocatePoolWithTag(NonPagedPoolNx, 8, PoolTag("VqNA"));
  void* second = ExAllocatePoolWithTag(NonPagedPoolNx, 8, PoolTag("VqNA"));
  void* third = ExAllocatePoolWithTag(NonPagedPoolNx, 8, PoolTag("VqNA"));
  EXPECT_NE(other, nullptr);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  ExFreePoolWithTag(other, PoolTag("Filt"));
  ExFreePoolWithTag(first, PoolTag("VqNA"));
  ExFreePoolWithTag(third, PoolTag("VqNA"));
  ndis::ClearPoolFailures();
}

TEST(Pool, FreeWithTheWrongTagStops) {
  EXPECT_STOP(ExFreePoolWithTag(ExAllocatePoolWithTag(NonPagedPoolNx, 8, PoolTag("Filt")), PoolTag("VqDT")),
              "BAD_POOL_CALLER");
}

TEST(Pool, DoubleFreeStops) {
  EXPECT_STOP(
      {
        void* p = ExAllocatePoolWithTag(NonPagedPoolNx, 8, PoolTag("Filt"));
        ExFreePoolWithTag(p, PoolTag("Filt"));
        ExFreePoolWithTag(p, PoolTag("Filt"));
      },
      "BAD_POOL_CALLER");
}

}  // namespace
