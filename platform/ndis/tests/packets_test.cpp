// Packet lists, buffers and MDL chains from pools.
#include <cstring>

#include "support.h"

namespace {

constexpr ULONG kTag = PoolTag("Test");

struct Chain {
  std::vector<void*> data;
  PMDL head = nullptr;
  // One MDL per segment length, the bytes running 0, 1, 2, ... across them.
  explicit Chain(const std::vector<ULONG>& lengths) {
    PMDL* link = &head;
    uint8_t next = 0;
    for (ULONG n : lengths) {
      auto* p = static_cast<uint8_t*>(ExAllocatePoolWithTag(NonPagedPoolNx, n, kTag));
      for (ULONG i = 0; i < n; ++i) p[i] = next++;
      data.push_back(p);
      *link = NdisAllocateMdl(nullptr, p, n);
      link = &(*link)->Next;
    }
  }
  ~Chain() {
    for (PMDL m = head; m;) {
      PMDL n = m->Next;
      NdisFreeMdl(m);
      m = n;
    }
    for (void* p : data) ExFreePoolWithTag(p, kTag);
  }
};

struct PoolFixture : ::testing::Test {
  NDIS_HANDLE pool = nullptr;
  void SetUp() override {
    NET_BUFFER_LIST_POOL_PARAMETERS p{};
    p.Header = {NDIS_OBJECT_TYPE_DEFAULT, 1, sizeof p};
    p.fAllocateNetBuffer = TRUE;
    p.PoolTag = PoolTag("NblT");
    pool = NdisAllocateNetBufferListPool(nullptr, &p);
    ASSERT_NE(pool, nullptr);
  }
  void TearDown() override { NdisFreeNetBufferListPool(pool); }
};

struct DataCase {
  const char* name;
  std::vector<ULONG> segments;
  ULONG offset;  // data offset into the chain
  ULONG length;  // data length
  ULONG want;    // bytes asked of NdisGetDataBuffer
  bool contiguous;  // answered in place (else only with storage)
  bool fits;        // the buffer holds that many bytes
};

void PrintTo(const DataCase& c, std::ostream* o) { *o << c.name; }

class DataBufferTest : public PoolFixture, public ::testing::WithParamInterface<DataCase> {};

TEST_P(DataBufferTest, ReadsTheRightBytesInPlaceOrThroughStorage) {
  const DataCase& c = GetParam();
  Chain chain(c.segments);
  PNET_BUFFER_LIST l = NdisAllocateNetBufferAndNetBufferList(pool, 0, 0, chain.head, c.offset, c.length);
  ASSERT_NE(l, nullptr);
  PNET_BUFFER nb = NET_BUFFER_LIST_FIRST_NB(l);
  EXPECT_EQ(NdisGetPoolFromNetBufferList(l), pool);
  EXPECT_EQ(NET_BUFFER_DATA_LENGTH(nb), c.length);

  uint8_t storage[256];
  auto* inPlace = static_cast<uint8_t*>(NdisGetDataBuffer(nb, c.want, nullptr, 1, 0));
  auto* viaStorage = static_cast<uint8_t*>(NdisGetDataBuffer(nb, c.want, storage, 1, 0));
  if (!c.fits) {
    EXPECT_EQ(inPlace, nullptr);
    EXPECT_EQ(viaStorage, nullptr);
  } else {
    EXPECT_EQ(inPlace != nullptr, c.contiguous);
    if (inPlace) {
      EXPECT_EQ(viaStorage, inPlace);
    } else {
      EXPECT_EQ(viaStorage, storage);
    }
    ASSERT_NE(viaStorage, nullptr);
    for (ULONG i = 0; i < c.want; ++i) EXPECT_EQ(viaStorage[i], static_cast<uint8_t>(c.offset + i)) << i;
  }
  NdisFreeNetBufferList(l);
}

INSTANTIATE_TEST_SUITE_P(
    Chains, DataBufferTest,
    ::testing::Values(
        DataCase{"OneMdl", {100}, 0, 100, 42, true, true},
        DataCase{"HeaderSplitOverTwo", {20, 80}, 0, 100, 42, false, true},
        DataCase{"HeaderSplitOverThree", {14, 20, 66}, 0, 100, 42, false, true},
        DataCase{"OffsetSkipsFirstMdl", {14, 86}, 14, 86, 28, true, true},
        DataCase{"OffsetInsideFirstMdl", {30, 70}, 10, 90, 20, true, true},
        DataCase{"OffsetThenSplit", {30, 70}, 10, 90, 42, false, true},
        DataCase{"LongerThanData", {100}, 0, 40, 42, false, false},
        DataCase{"EmptyRequest", {10}, 0, 10, 0, false, false}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(PoolFixture, ListsAreCountedAndTaggedWithThePoolTag) {
  Chain chain({64});
  PNET_BUFFER_LIST a = NdisAllocateNetBufferAndNetBufferList(pool, 0, 0, chain.head, 0, 64);
  PNET_BUFFER_LIST b = NdisAllocateNetBufferAndNetBufferList(pool, 0, 0, chain.head, 0, 64);
  bool seen = false;
  for (const auto& u : ndis::PoolOutstanding())
    if (u.tag == PoolTag("NblT")) {
      EXPECT_EQ(u.allocations, 2u);
      seen = true;
    }
  EXPECT_TRUE(seen);
  NdisFreeNetBufferList(a);
  NdisFreeNetBufferList(b);
  for (const auto& u : ndis::PoolOutstanding()) EXPECT_NE(u.tag, PoolTag("NblT"));
}

TEST_F(PoolFixture, FreeingAPoolWithListsOutstandingStops) {
  Chain chain({64});
  EXPECT_STOP(
      {
        NdisAllocateNetBufferAndNetBufferList(pool, 0, 0, chain.head, 0, 64);
        NdisFreeNetBufferListPool(pool);
      },
      "pool freed with lists outstanding");
}

TEST(Mdl, DescribesItsRangeByPageAndOffset) {
  void* p = ExAllocatePoolWithTag(NonPagedPoolNx, 3 * PAGE_SIZE, kTag);
  char* va = static_cast<char*>(p) + PAGE_SIZE + 100;
  PMDL m = IoAllocateMdl(va, 5000, FALSE, FALSE, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->ByteOffset, 100u);
  EXPECT_EQ(MmGetMdlVirtualAddress(m), va);
  EXPECT_EQ(MmGetMdlByteCount(m), 5000u);
  MmBuildMdlForNonPagedPool(m);
  EXPECT_EQ(MmGetSystemAddressForMdlSafe(m, NormalPagePriority), va);
  IoFreeMdl(m);
  ExFreePoolWithTag(p, kTag);
}

TEST(Mdl, BuildingOverMemoryThatIsNotPoolStops) {
  static char notPool[64];
  EXPECT_STOP(
      {
        PMDL m = IoAllocateMdl(notPool, sizeof notPool, FALSE, FALSE, nullptr);
        MmBuildMdlForNonPagedPool(m);
      },
      "DRIVER_VERIFIER_DETECTED_VIOLATION");
}

}  // namespace
