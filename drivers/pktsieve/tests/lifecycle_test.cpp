// Registration and the module lifecycle, sends through the filter, caller
// buffers, and teardown of a handle with everything still in use.
#include "harness.h"

namespace {

using namespace pst;
using namespace pktsieve;

TEST(Load, OnlyEthernetAndWanAttach) {
  NTSTATUS st;
  auto driver = ndis::Driver::Load(DriverEntry, &st);
  ASSERT_EQ(st, STATUS_SUCCESS);
  struct Case {
    NDIS_MEDIUM medium;
    NDIS_STATUS status;
  } cases[] = {{NdisMedium802_3, NDIS_STATUS_SUCCESS}, {NdisMediumWan, NDIS_STATUS_SUCCESS},
               {NdisMediumWirelessWan, NDIS_STATUS_SUCCESS}, {NdisMediumNative802_11, STATUS_INVALID_PARAMETER}};
  for (const Case& c : cases) {
    ndis::Feeder::Options o;
    o.medium = c.medium;
    ndis::Feeder f(o);
    EXPECT_EQ(f.Attach(), c.status) << c.medium;
    if (f.attached()) f.Detach();
  }
  EXPECT_EQ(driver->Unload(), "");
}

TEST(Load, AttachFailsCleanlyWithoutPool) {
  NTSTATUS st;
  auto driver = ndis::Driver::Load(DriverEntry, &st);
  ASSERT_EQ(st, STATUS_SUCCESS);
  ndis::FailPoolAllocations(PoolTag("VqNA"), 0, 1);
  ndis::Feeder f;
  EXPECT_EQ(f.Attach(), STATUS_INSUFFICIENT_RESOURCES);
  ndis::ClearPoolFailures();
  EXPECT_EQ(driver->Unload(), "");
}

// The driver on a manual clock: its resend timers run only when the test
// advances the clock.
struct ManualClock : Driver {
  void SetUp() override {
    ndis::UseManualClock();
    Driver::SetUp();
  }
  void TearDown() override {
    Driver::TearDown();
    ndis::UseRealClock();
  }
};

// Protocol sends and the driver's own requests complete in one chain.
TEST_F(ManualClock, SendCompletionSeparatesOwnRequests) {
  feeder->Pause();
  feeder->Detach();
  ndis::Feeder::Options o;
  o.completeSendsAtOnce = false;
  feeder = std::make_unique<ndis::Feeder>(o);
  ASSERT_EQ(feeder->Attach(), NDIS_STATUS_SUCCESS);
  ASSERT_EQ(feeder->Restart(), NDIS_STATUS_SUCCESS);
  ASSERT_EQ(SetPort(kPort), STATUS_SUCCESS);
  ASSERT_EQ(Create(kCamera, 2), STATUS_SUCCESS);
  ASSERT_EQ(SetChannelValue(kChannelPacketResend, 1), STATUS_SUCCESS);
  feeder->Send({Packet{Bytes(60, 1)}});
  Image img(1, 16, 4, 16, 1);
  Send(img.Payload(2));  // asks for the leader
  feeder->Send({Packet{Bytes(60, 2)}});
  EXPECT_EQ(feeder->sent().size(), 3u);
  feeder->CompleteSends();
  EXPECT_EQ(feeder->completedSends(), (std::vector<NDIS_STATUS>{NDIS_STATUS_SUCCESS, NDIS_STATUS_SUCCESS}));
}

TEST_F(Driver, OidRequestsPassThrough) {
  ULONG value = 0;
  NDIS_OID_REQUEST r{};
  r.Header = {NDIS_OBJECT_TYPE_OID_REQUEST, 1, sizeof r};
  r.RequestType = NdisRequestQueryInformation;
  r.DATA.QUERY_INFORMATION.Oid = OID_GEN_CURRENT_LOOKAHEAD;
  r.DATA.QUERY_INFORMATION.InformationBuffer = &value;
  r.DATA.QUERY_INFORMATION.InformationBufferLength = 4;
  feeder->setPendOids(true);
  EXPECT_EQ(feeder->Request(&r), NDIS_STATUS_PENDING);
  feeder->CompleteOids();
  auto done = feeder->completedOids();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].second, NDIS_STATUS_SUCCESS);
  EXPECT_EQ(r.DATA.QUERY_INFORMATION.BytesWritten, 4u);
  EXPECT_EQ(value, feeder->lookahead());
}

// Caller buffers: locked and mapped, then filled by the receive path.
TEST_F(Driver, CallerBuffersReceiveFrames) {
  ASSERT_EQ(SetPort(kPort), STATUS_SUCCESS);
  ASSERT_EQ(Create(kCamera, 2), STATUS_SUCCESS);
  InitImageQueueIn init{kCamera, 2, 0, {}};
  EXPECT_EQ(Call(kInitImageQueue, init), STATUS_INVALID_PARAMETER);  // resources are allocated
  ASSERT_EQ(Call(kFreeStreamResources, KeyIn{kCamera}), STATUS_SUCCESS);
  ASSERT_EQ(Call(kInitImageQueue, init), STATUS_SUCCESS);
  EXPECT_EQ(Call(kInitImageQueue, init), STATUS_INVALID_PARAMETER);  // accepting already
  ULONG r;
  // A range the process does not own fails the probe.
  uint8_t local[64];
  EXPECT_EQ(dev->Control(kAddUserBuffer, local, sizeof local, nullptr, 0, &r), STATUS_ACCESS_VIOLATION);
  auto* a = static_cast<uint8_t*>(proc.Allocate(8192));
  auto* b = static_cast<uint8_t*>(proc.Allocate(8192));
  ASSERT_EQ(dev->Control(kAddUserBuffer, a, 8192, nullptr, 0, &r), STATUS_SUCCESS);
  ASSERT_EQ(Call(kAddUserBufferStream, AddUserBufferStreamIn{kCamera, 0, reinterpret_cast<uint64_t>(b), 8192}),
            STATUS_SUCCESS);
  EXPECT_EQ(Call(kAddUserBufferStream, AddUserBufferStreamIn{kCamera, 1, reinterpret_cast<uint64_t>(b), 8192}),
            STATUS_INVALID_PARAMETER);
  Image img(1, 64, 64, 1024, 5);
  SendImage(img);
  FrameDescriptor d;
  ASSERT_EQ(GetFrame(&d), STATUS_SUCCESS);
  EXPECT_TRUE(d.data == reinterpret_cast<uint64_t>(a) || d.data == reinterpret_cast<uint64_t>(b));
  EXPECT_EQ(Read(d), img.pixels);
  ASSERT_EQ(Call(kReleaseFrame, KeyIndexIn{kCamera, d.bufferIndex}), STATUS_SUCCESS);
  // A frame larger than the caller's buffers is refused and counted.
  SendImage(Image(2, 128, 128, 1024, 6));
  EXPECT_EQ(GetFrame(&d), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(Call(kDeleteChannel, KeyIn{kCamera}), STATUS_SUCCESS);
  proc.Free(a);
  proc.Free(b);
}

// Closing the handle frees what it owns, mapped frames included, in the
// owner's context.
TEST_F(Driver, CloseWithMappedAndHeldFrames) {
  ASSERT_EQ(SetPort(kPort), STATUS_SUCCESS);
  ASSERT_EQ(Create(kCamera, 3, 2), STATUS_SUCCESS);
  SendImage(Image(1, 64, 64, 1024, 1));
  SendImage(Image(2, 64, 64, 1024, 2));
  FrameDescriptor d;
  ASSERT_EQ(GetFrame(&d), STATUS_SUCCESS);
  ASSERT_EQ(Call(kHoldFrame, KeyIndexIn{kCamera, d.bufferIndex}), STATUS_SUCCESS);
  ASSERT_EQ(GetFrame(&d), STATUS_SUCCESS);
  EXPECT_EQ(dev->Close(), STATUS_SUCCESS);
  dev.reset();
  // TearDown's unload reports any pool left.
}

// A channel deleted (the device lost) while the caller has frames out, one
// held and one taken: both stay mapped and readable until each is given
// back, then are unmapped; one never given back goes with the handle.
TEST_F(Driver, FramesOutOfADeletedChannelStayMappedUntilGivenBack) {
  ASSERT_EQ(SetPort(kPort), STATUS_SUCCESS);
  ASSERT_EQ(Create(kCamera, 3), STATUS_SUCCESS);
  const Image images[] = {Image(1, 64, 64, 1024, 1), Image(2, 64, 64, 1024, 2), Image(3, 64, 64, 1024, 3)};
  for (const Image& img : images) SendImage(img);
  FrameDescriptor held, out;
  ASSERT_EQ(GetFrame(&held), STATUS_SUCCESS);
  ASSERT_EQ(Call(kHoldFrame, KeyIndexIn{kCamera, held.bufferIndex}), STATUS_SUCCESS);
  ASSERT_EQ(GetFrame(&out), STATUS_SUCCESS);
  ASSERT_EQ(Call(kDeleteChannel, KeyIn{kCamera}), STATUS_SUCCESS);

  for (const FrameDescriptor* d : {&held, &out}) {
    ASSERT_TRUE(proc.Contains(reinterpret_cast<const void*>(d->data), d->dataSize)) << d->blockId;
    EXPECT_EQ(Read(*d), images[d->blockId - 1].pixels);
  }
  // The key is free again; the new channel's frames are its own.
  ASSERT_EQ(Create(kCamera, 2), STATUS_SUCCESS);
  SendImage(Image(7, 64, 64, 1024, 70));
  FrameDescriptor fresh;
  ASSERT_EQ(GetFrame(&fresh), STATUS_SUCCESS);
  EXPECT_EQ(Read(fresh), Image(7, 64, 64, 1024, 70).pixels);

  EXPECT_EQ(Call(kReleaseDetachedFrame, DetachedFrameIn{held.data}), STATUS_SUCCESS);
  EXPECT_FALSE(proc.Contains(reinterpret_cast<const void*>(held.data), 1)) << "unmapped when given back";
  EXPECT_EQ(Call(kReleaseDetachedFrame, DetachedFrameIn{held.data}), STATUS_INVALID_PARAMETER) << "given back already";
  EXPECT_EQ(Call(kReleaseDetachedFrame, DetachedFrameIn{fresh.data}), STATUS_INVALID_PARAMETER)
      << "a frame of a channel that lives";
  EXPECT_EQ(Call(kReleaseDetachedFrame, DetachedFrameIn{0}), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Read(out), images[out.blockId - 1].pixels) << "the other frame is still there";
  EXPECT_EQ(Read(fresh), Image(7, 64, 64, 1024, 70).pixels);
  // `out` is never given back: closing the handle frees it (TearDown's
  // unload reports any pool left).
}

}  // namespace

namespace {

using namespace pst;

// Status indications go up, network and device PnP events go down, all
// unchanged, and the adapter's answer to a network event comes back.
TEST_F(Driver, StatusAndPnPEventsPassThrough) {
  const NDIS_STATUS statuses[] = {NDIS_STATUS_MEDIA_CONNECT, NDIS_STATUS_LINK_STATE, NDIS_STATUS_MEDIA_DISCONNECT};
  for (NDIS_STATUS s : statuses) feeder->IndicateStatus(s);
  EXPECT_EQ(feeder->statusesUp(), std::vector<NDIS_STATUS>(std::begin(statuses), std::end(statuses)));

  struct Case {
    NET_PNP_EVENT_CODE event;
    NDIS_STATUS answer;
  } cases[] = {{NetEventSetPower, NDIS_STATUS_SUCCESS},
               {NetEventQueryRemoveDevice, NDIS_STATUS_FAILURE},
               {NetEventReconfigure, NDIS_STATUS_NOT_SUPPORTED}};
  std::vector<NET_PNP_EVENT_CODE> down;
  for (const Case& c : cases) {
    feeder->setPnPStatus(c.answer);
    EXPECT_EQ(feeder->NetPnPEvent(c.event), c.answer) << c.event;
    down.push_back(c.event);
  }
  EXPECT_EQ(feeder->netEventsDown(), down);

  feeder->DevicePnPEvent(NdisDevicePnPEventSurpriseRemoved);
  feeder->DevicePnPEvent(NdisDevicePnPEventPowerProfileChanged);
  EXPECT_EQ(feeder->deviceEventsDown(), (std::vector<NDIS_DEVICE_PNP_EVENT>{NdisDevicePnPEventSurpriseRemoved,
                                                                            NdisDevicePnPEventPowerProfileChanged}));
}

// Unloading with a module still running pauses and detaches it first.
TEST(Load, UnloadDetachesARunningModule) {
  NTSTATUS st;
  auto driver = ndis::Driver::Load(pktsieve::DriverEntry, &st);
  ASSERT_EQ(st, STATUS_SUCCESS);
  ndis::Feeder f;
  ASSERT_EQ(f.Attach(), NDIS_STATUS_SUCCESS);
  ASSERT_EQ(f.Restart(), NDIS_STATUS_SUCCESS);
  EXPECT_EQ(driver->Unload(), "");  // the module record and its send resources are freed
  EXPECT_FALSE(f.attached());
}

}  // namespace
