// Register caching: how often the port is asked, and what makes a cached
// value be read again.
#include <gtest/gtest.h>

#include "test_port.h"

namespace {

using namespace GenApi;
using genapi_test::Device;

// Through, Around and Uncached differ only in address and caching mode. Invalidated names no mode
// and is cached by default. Available is uncached and acts as the condition of Guarded, so that
// condition can change without the map being told.
const char* const kRegisters = R"(
  <IntReg Name="Through"><Address>0x00</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>WriteThrough</Cachable></IntReg>
  <IntReg Name="Around"><Address>0x04</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>WriteAround</Cachable></IntReg>
  <IntReg Name="Uncached"><Address>0x08</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable></IntReg>
  <Integer Name="Trigger"><Value>0</Value></Integer>
  <IntReg Name="Invalidated"><Address>0x0C</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <pInvalidator>Trigger</pInvalidator></IntReg>
  <Integer Name="Width"><pValue>Through</pValue></Integer>
  <IntReg Name="Available"><Address>0x10</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <Cachable>NoCache</Cachable></IntReg>
  <Integer Name="Guarded"><pIsAvailable>Available</pIsAvailable><Value>1</Value></Integer>
)";

struct ReadCase {
  const char* node;
  int readsForThreeGets;   // port reads for three GetValue calls in a row
  int readsAfterWriteGet;  // port reads for a SetValue followed by a GetValue
};

// Counts port reads instead of comparing values, because a needless read would return the right
// value too.
TEST(Caching, PortReadsPerCachingMode) {
  const ReadCase cases[] = {
      {"Through", 1, 0},   // written value is cached
      {"Around", 1, 1},    // written value is read back
      {"Uncached", 3, 1},  // every read goes to the device
      {"Width", 1, 0},     // through its WriteThrough register
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.node);
    // Every case starts with an empty cache and fresh counters.
    Device d(kRegisters);
    CIntegerPtr n = d.Node(c.node);
    for (int i = 0; i < 3; ++i) n->GetValue();
    EXPECT_EQ(d.port.reads, c.readsForThreeGets);
    // Cleared so that the second count holds only what the write and the following read cause. For
    // Around that is one read, because the write goes past the cache.
    d.port.reads = 0;
    n->SetValue(5);
    EXPECT_EQ(n->GetValue(), 5);
    EXPECT_EQ(d.port.reads, c.readsAfterWriteGet);
  }
}

// The read count at address 0 grows by one per step: 1 for the value 10, 2 after invalidating the
// register, 3 after invalidating the map, 4 after invalidating the port and 5 with IgnoreCache.
TEST(Caching, CachedRegisterIsReadOnceUntilInvalidated) {
  Device d(kRegisters);
  d.port.Put32(0, 10);
  CIntegerPtr width = d.Node("Width");
  EXPECT_EQ(width->GetValue(), 10);
  d.port.Put32(0, 20);  // the device changes behind the cache
  // Still the old value: changing the device's memory directly tells the node map nothing.
  EXPECT_EQ(width->GetValue(), 10);
  EXPECT_EQ(d.port.readsAt[0], 1);

  CNodePtr(d.Node("Through"))->InvalidateNode();  // the register, seen through Width
  EXPECT_EQ(width->GetValue(), 20);
  EXPECT_EQ(d.port.readsAt[0], 2);

  d.port.Put32(0, 30);
  d.map._InvalidateNodes();
  EXPECT_EQ(width->GetValue(), 30);
  d.port.Put32(0, 40);
  d.port.InvalidateNode();  // the application's port drops everything read through it
  EXPECT_EQ(width->GetValue(), 40);
  EXPECT_EQ(width->GetValue(true, true), 40);  // IgnoreCache reads the device
  EXPECT_EQ(d.port.readsAt[0], 5);
}

TEST(Caching, InvalidatorDropsTheCache) {
  Device d(kRegisters);
  CIntegerPtr reg = d.Node("Invalidated");
  d.port.Put32(0x0C, 1);
  EXPECT_EQ(reg->GetValue(), 1);
  d.port.Put32(0x0C, 2);
  // The device already holds 2, but the cache answers until the trigger is written.
  EXPECT_EQ(reg->GetValue(), 1);
  CIntegerPtr(d.Node("Trigger"))->SetValue(1);
  EXPECT_EQ(reg->GetValue(), 2);
}

TEST(Caching, AccessModeOfAnUncachedConditionIsEvaluatedEachTime) {
  Device d(kRegisters);
  CIntegerPtr guarded = d.Node("Guarded");
  // The condition register still holds 0, so the feature is not available although its value is a
  // plain constant.
  EXPECT_EQ(guarded->GetAccessMode(), NA);
  EXPECT_THROW(guarded->GetValue(), AccessException);
  d.port.Put32(0x10, 1);
  // Nothing was invalidated in between; the new mode appears because the NoCache condition is read
  // again.
  EXPECT_EQ(guarded->GetAccessMode(), RW);
  // An answer resting on an uncached register must not be kept, while Width depends on cached
  // registers alone.
  EXPECT_EQ(CNodePtr(d.Node("Guarded"))->IsAccessModeCacheable(), No);
  EXPECT_EQ(CNodePtr(d.Node("Width"))->IsAccessModeCacheable(), Yes);
}

TEST(Caching, RefusedWriteReachesTheCallerAndDropsTheCache) {
  Device d(kRegisters);
  CIntegerPtr through = d.Node("Through");
  d.port.Put32(0, 3);
  EXPECT_EQ(through->GetValue(), 3);
  d.port.refuseWrites = true;
  try {
    through->SetValue(4);
    // Leaves the test at once, as the checks below assume a refused write.
    FAIL() << "the refused write was reported as success";
  } catch (const GenericException& e) {
    EXPECT_STREQ(e.GetDescription(), "Value refused at 0x0");
  }
  d.port.refuseWrites = false;
  // Taken right before the read, so that exactly one port read is counted: the cached 3 from the
  // start must be gone too, not merely left in place.
  const int before = d.port.reads;
  EXPECT_EQ(through->GetValue(), 3);  // read again from the device, not the attempted value
  EXPECT_EQ(d.port.reads, before + 1);
}

// The address is 0x40 + 4 * Sel, so Sel 0 reads 0x40 and Sel 1 reads 0x44. A cache that ignored
// the change would give 100 again after the switch.
TEST(Caching, RegisterCacheFollowsItsSelectedAddress) {
  Device d(R"(<Integer Name="Sel"><Value>0</Value><Min>0</Min><Max>1</Max></Integer>
              <IntReg Name="R"><Address>0x40</Address><pIndex Offset="4">Sel</pIndex><Length>4</Length>
                <AccessMode>RO</AccessMode><pPort>Device</pPort></IntReg>)");
  d.port.Put32(0x40, 100);
  d.port.Put32(0x44, 200);
  CIntegerPtr r = d.Node("R"), sel = d.Node("Sel");
  EXPECT_EQ(r->GetValue(), 100);
  sel->SetValue(1);
  EXPECT_EQ(r->GetValue(), 200);
  sel->SetValue(0);
  EXPECT_EQ(r->GetValue(), 100);
  // The second visit to Sel 0 reads the device again: the value from the first visit was not kept.
  EXPECT_EQ(d.port.readsAt[0x40], 2);
}

TEST(Polling, ElapsedPollingTimeInvalidates) {
  Device d(R"(<IntReg Name="Temp"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>
                <pPort>Device</pPort><PollingTime>100</PollingTime></IntReg>)");
  CIntegerPtr temp = d.Node("Temp");
  EXPECT_EQ(CNodePtr(d.Node("Temp"))->GetPollingTime(), 100);
  d.port.Put32(0, 30);
  EXPECT_EQ(temp->GetValue(), 30);
  d.port.Put32(0, 31);
  // Elapsed time adds up over the calls: 60 is below the polling time of 100, and the second 60
  // makes 120, which drops the cache.
  d.map._Poll(60);
  EXPECT_EQ(temp->GetValue(), 30);
  d.map._Poll(60);
  EXPECT_EQ(temp->GetValue(), 31);
}

}  // namespace

namespace {

TEST(Replay, WritesTheRecordedAccessesAndDropsTheCache) {
  Device d(kRegisters);
  CIntegerPtr through = d.Node("Through");
  // Fills the cache first; without this read the last check would pass even if nothing were
  // dropped.
  EXPECT_EQ(through->GetValue(), 0);
  CPortWriteList recorded;
  const uint32_t value = 77;
  recorded.Write(&value, 0, 4);
  // The recorded bytes go straight to the port, past the node Through, so its cache has to be
  // dropped separately.
  d.port.Replay(&recorded);
  EXPECT_EQ(d.port.Get32(0), 77u);
  EXPECT_EQ(through->GetValue(), 77);  // the cached 0 was dropped
}

}  // namespace
