// The control device: lengths, unknown codes and keys, channels and their
// queues, hold and return, buffer sizes, ownership and close.
#include <thread>

#include "harness.h"

namespace {

using namespace pst;
using namespace pktsieve;

struct LengthCase {
  ULONG code;
  ULONG in, out;
};
class Lengths : public Driver, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(Lengths, WrongLengthsAreInvalidParameter) {
  ASSERT_EQ(Create(kCamera, 2), STATUS_SUCCESS);
  const LengthCase& c = GetParam();
  std::vector<uint8_t> in(c.in + 8), out(c.out + 8);
  std::memcpy(in.data(), &kCamera, 4);
  ULONG r = 0;
  EXPECT_EQ(dev->Control(c.code, in.data(), c.in + 1, out.data(), c.out, &r), STATUS_INVALID_PARAMETER);
  if (c.in) {
    EXPECT_EQ(dev->Control(c.code, in.data(), c.in - 1, out.data(), c.out, &r), STATUS_INVALID_PARAMETER);
  }
  if (c.out) {
    EXPECT_EQ(dev->Control(c.code, in.data(), c.in, out.data(), c.out + 1, &r), STATUS_INVALID_PARAMETER);
  }
}
INSTANTIATE_TEST_SUITE_P(
    Codes, Lengths,
    ::testing::Values(LengthCase{kGetFrame, 4, 272}, LengthCase{kReleaseFrame, 8, 0}, LengthCase{kFlush, 4, 0},
                      LengthCase{kIsEmpty, 4, 4}, LengthCase{kSetPort, 4, 0},
                      LengthCase{kSetDriverParameter, 8, 0}, LengthCase{kGetDriverParameter, 4, 8},
                      LengthCase{kGetChannelParameter, 16, 8}, LengthCase{kSetChannelParameter, 16, 0},
                      LengthCase{kHoldFrameStream, 12, 0}, LengthCase{kGetFrameStream, 280, 280},
                      LengthCase{kQueueState, 16, 16}, LengthCase{kSetBufferSize, 8, 0},
                      LengthCase{kCreateChannelStreams, 16, 0}, LengthCase{kAddUserBufferStream, 20, 0},
                      LengthCase{kWaitFrameStream, 8, 4}));

TEST_F(Driver, UnknownCodeSucceedsWithoutData) {
  uint8_t out[8] = {};
  ULONG r = 99;
  uint32_t key = kCamera;
  EXPECT_EQ(dev->Control(CTL_CODE(0x12, 0x300, METHOD_BUFFERED, FILE_ANY_ACCESS), &key, 4, out, 8, &r),
            STATUS_SUCCESS);
  EXPECT_EQ(r, 0u);
}

TEST_F(Driver, VersionIsEightBytes) {
  char v[8] = {1};
  ULONG r = 0;
  EXPECT_EQ(dev->Control(kGetVersion, nullptr, 0, v, 8, &r), STATUS_SUCCESS);
  EXPECT_EQ(r, 8u);
  EXPECT_STREQ(v, "4.3.0.0");
}

TEST_F(Driver, KeysAndCounts) {
  EXPECT_EQ(Create(kCamera, 3), STATUS_SUCCESS);
  EXPECT_EQ(Create(kCamera, 5), STATUS_INVALID_PARAMETER);  // duplicate
  EXPECT_EQ(ChannelValue(kChannelBufferFrameCount), 3u);   // unchanged
  EXPECT_EQ(Call(kDeleteChannel, KeyIn{0x01020304}), STATUS_SUCCESS);  // unknown key
  uint64_t v;
  EXPECT_EQ(Call(kGetChannelParameter, ChannelGetIn{0x01020304, kChannelSelector, 0}, &v, 8), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Call(kSetChannelInfo, ChannelInfoIn{0x01020304, {}}), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Call(kSetChannelInfo, ChannelInfoIn{kCamera, {}}), STATUS_SUCCESS);
  // Counts are capped and their product checked.
  EXPECT_EQ(Create(1, kMaxBuffersPerStream + 1), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Create(2, 4, kMaxStreams + 1), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Create(3, kMaxBuffersPerStream, kMaxStreams), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Create(4, 0x80000000u, 2), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Create(5, 4, 0), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Create(6, kMaxBuffersPerStream, kMaxBuffersPerChannel / kMaxBuffersPerStream), STATUS_SUCCESS);
}

// A handle holds a limited number of channels; another handle counts its
// own, and a deleted channel frees its place.
TEST_F(Driver, ChannelsPerHandleAreCapped) {
  for (uint32_t k = 0; k < kMaxChannelsPerHandle; ++k) ASSERT_EQ(Create(0x0A000000 + k, 1, 2), STATUS_SUCCESS) << k;
  EXPECT_EQ(Create(0x0B000000, 1), kStatusQuotaExceeded);
  EXPECT_EQ(Create(0x0B000000, 1, 2), kStatusQuotaExceeded);
  ndis::Process other(200);
  auto h2 = Open(other);
  EXPECT_EQ(Create(0x0B000000, 1, 1, h2.get()), STATUS_SUCCESS);
  EXPECT_EQ(Call(kDeleteChannel, KeyIn{0x0A000000}), STATUS_SUCCESS);
  EXPECT_EQ(Create(0x0B000001, 1), STATUS_SUCCESS);
  EXPECT_EQ(Create(0x0B000002, 1), kStatusQuotaExceeded);
  EXPECT_EQ(h2->Close(), STATUS_SUCCESS);
}

TEST_F(Driver, AllocationFailureIsReported) {
  ndis::FailPoolAllocations(PoolTag("VqDL"), 1, 1);
  EXPECT_EQ(Create(kCamera, 3), STATUS_NO_MEMORY);
  ndis::ClearPoolFailures();
  EXPECT_EQ(Create(kCamera, 3), STATUS_SUCCESS);  // nothing was left behind
}

TEST_F(Driver, FreshChannelQueueState) {
  ASSERT_EQ(Create(kCamera, 3, 2), STATUS_SUCCESS);
  uint32_t v = 7;
  ULONG r;
  EXPECT_EQ(Call(kIsEmpty, KeyIn{kCamera}, &v, 4, &r), STATUS_SUCCESS);
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(r, 4u);
  EXPECT_EQ(Call(kIsFull, KeyIn{kCamera}, &v, 4), STATUS_SUCCESS);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(Call(kPendingCount, KeyIn{kCamera}, &v, 4), STATUS_SUCCESS);
  EXPECT_EQ(v, 0u);
  QueueStateIo q{9, kCamera, 1, 0, 1, {}};
  EXPECT_EQ(Call(kQueueState, q, &q, sizeof q), STATUS_SUCCESS);
  EXPECT_EQ(q.count, 0u);
  EXPECT_EQ(q.empty, 1);
  EXPECT_EQ(q.full, 0);
  q = QueueStateIo{9, kCamera, 2, 0, 1, {}};  // no stream 2
  EXPECT_EQ(Call(kQueueState, q, &q, sizeof q), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Call(kIsEmpty, KeyIn{0x0A000001}, &v, 4), STATUS_INVALID_PARAMETER);
  FrameDescriptor d;
  EXPECT_EQ(GetFrame(&d), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(ChannelValue(kChannelBufferFrameCount), 6u);
}

TEST_F(Driver, ParametersReadBackAndDerive) {
  struct Case {
    uint32_t id, set;
    uint64_t read;
  } cases[] = {
      {kEnablePacketResend, 0x1200, 0},     {kAcceptIncompleteImage, 0x101, 1}, {kMaxResendPacketRetry, 9, 9},
      {kPacketResendGroupSize, 4, 4},       {kMaxMissingPacketTime, 77, 77},   {kGvspPacketForwarding, 0x301, 1},
      {kFrameStartOnlyOnLeader, 1, 1},      {kMaxFrameTime, 30, 30},           {0x1234, 5, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetParameter(c.id, c.set), STATUS_SUCCESS) << std::hex << c.id;
    EXPECT_EQ(Param(c.id), c.read) << std::hex << c.id;
  }
  EXPECT_EQ(Param(kResendTimeExceeded), 0u);
  ASSERT_EQ(SetParameter(kSetParametersToDefault, 0), STATUS_SUCCESS);
  EXPECT_EQ(Param(kGvspPacketForwarding), 0u);
  EXPECT_EQ(Param(kAcceptIncompleteImage), 1u);  // kept
  EXPECT_EQ(Param(kEnablePacketResend), 1u);
  EXPECT_EQ(Param(kMaxResendPacketRetry), 5u);
  EXPECT_EQ(Param(kPacketResendTimeout), 15000u);
}

TEST_F(Driver, ChannelValues) {
  ASSERT_EQ(Create(kCamera, 4, 2), STATUS_SUCCESS);
  EXPECT_EQ(ChannelValue(kChannelPacketResend), 0u);
  EXPECT_EQ(SetChannelValue(kChannelPacketResend, 0x101), STATUS_SUCCESS);
  EXPECT_EQ(ChannelValue(kChannelPacketResend), 1u);
  EXPECT_EQ(SetChannelValue(kChannelSelector, 7), STATUS_SUCCESS);
  EXPECT_EQ(ChannelValue(kChannelSelector), 7u);
  EXPECT_EQ(ChannelValue(kChannelLostPackets), 0u);  // no stream 7: reads 0
  EXPECT_EQ(SetChannelValue(kChannelResetAll, 0), STATUS_SUCCESS);
  EXPECT_EQ(ChannelValue(0x1234), 0u);
  EXPECT_EQ(SetChannelValue(0x1234, 1), STATUS_SUCCESS);
  EXPECT_EQ(SetChannelValue(kChannelPacketResend, 1, 0x0A000001), STATUS_INVALID_PARAMETER);
}

// Channels belong to the handle that created them.
TEST_F(Driver, AnotherHandlesKeyIsRefused) {
  ndis::Process other(200);
  auto h2 = Open(other);
  ASSERT_TRUE(h2);
  ASSERT_EQ(Create(kCamera, 2), STATUS_SUCCESS);
  FrameDescriptor d;
  EXPECT_EQ(GetFrame(&d, kCamera, h2.get()), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Call(kReleaseFrame, KeyIndexIn{kCamera, 0}, nullptr, 0, nullptr, h2.get()), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Call(kFreeStreamResources, KeyIn{kCamera}, nullptr, 0, nullptr, h2.get()), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Create(kCamera, 2, 1, h2.get()), STATUS_INVALID_PARAMETER);
  // The last key given to the queue set-up is the handle's own.
  EXPECT_EQ(Call(kInitImageQueue, InitImageQueueIn{kCamera, 2, 0, {}}), STATUS_INVALID_PARAMETER);
  void* mem = other.Allocate(4096);
  ULONG r;
  EXPECT_EQ(h2->Control(kAddUserBuffer, mem, 4096, nullptr, 0, &r), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Call(kDeleteChannel, KeyIn{kCamera}, nullptr, 0, nullptr, h2.get()), STATUS_SUCCESS);
  EXPECT_EQ(ChannelValue(kChannelBufferFrameCount), 2u);  // still there
  EXPECT_EQ(h2->Close(), STATUS_SUCCESS);
  EXPECT_EQ(ChannelValue(kChannelBufferFrameCount), 2u);  // closing the other handle leaves it
}

TEST_F(Driver, CloseFreesEveryChannelOfTheHandle) {
  ASSERT_EQ(Create(kCamera, 3, 2), STATUS_SUCCESS);
  ASSERT_EQ(Create(kCamera + 1, 2), STATUS_SUCCESS);
  ASSERT_EQ(SetPort(kPort), STATUS_SUCCESS);
  EXPECT_EQ(dev->Close(), STATUS_SUCCESS);
  dev.reset();
  // The tags of channels, streams, queues and ports are all given back.
  for (const ndis::PoolUse& u : ndis::PoolOutstanding())
    EXPECT_NE(u.tag, PoolTag("VqDL")) << ndis::TagText(u.tag);
  dev = Open(proc);
  EXPECT_EQ(Create(kCamera, 3), STATUS_SUCCESS);  // the key is free again
}

}  // namespace
