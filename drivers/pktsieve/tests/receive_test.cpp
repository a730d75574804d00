// The receive path on the feeder: which packets are taken, how frames are
// assembled into buffers and how they reach the caller.
#include <functional>

#include "harness.h"
#include "internal.h"

namespace {

using namespace pst;
using namespace pktsieve;

struct Receive : Driver {
  void SetUp() override {
    Driver::SetUp();
    ASSERT_EQ(SetPort(kPort), STATUS_SUCCESS);
    ASSERT_EQ(Create(kCamera, 3), STATUS_SUCCESS);
  }
  FrameDescriptor Frame() {
    FrameDescriptor d{};
    EXPECT_EQ(GetFrame(&d), STATUS_SUCCESS);
    return d;
  }
  uint32_t Pending() {
    uint32_t v = 99;
    EXPECT_EQ(Call(kPendingCount, KeyIn{kCamera}, &v, 4), STATUS_SUCCESS);
    return v;
  }
};

TEST_F(Receive, Mono8FrameIn1440BytePackets) {
  Image img(1, 640, 480, 1440, 0);  // timestamp 0 is a valid timestamp
  SendImage(img);
  EXPECT_TRUE(feeder->passedUp().empty());
  ASSERT_EQ(Pending(), 1u);
  FrameDescriptor d = Frame();
  EXPECT_EQ(d.bufferIndex, 2u);  // the buffer put into the free queue last
  EXPECT_EQ(d.blockId, 1u);
  EXPECT_EQ(d.pixelFormat, kMono8);
  EXPECT_EQ(d.dataSize, 640u * 480);
  EXPECT_EQ(d.lineSize, 640u);
  EXPECT_EQ(d.sizeX, 640u);
  EXPECT_EQ(d.sizeY, 480u);
  EXPECT_EQ(d.offsetX, 3u);
  EXPECT_EQ(d.offsetY, 4u);
  EXPECT_EQ(d.payloadType, 1);
  EXPECT_EQ(d.held, 0u);
  EXPECT_EQ(d.stats[kStreamPackets], 216u);
  EXPECT_EQ(d.stats[kStreamLeaders], 1u);
  EXPECT_EQ(d.stats[kStreamPayloads], 214u);
  EXPECT_EQ(d.stats[kStreamTrailers], 1u);
  EXPECT_EQ(Read(d), img.pixels);
  EXPECT_EQ(Param(kLostPackets), 0u);
  EXPECT_EQ(Param(kAllPackets), 216u);

  // Reading again without hold or return yields the same frame and address.
  FrameDescriptor again = Frame();
  EXPECT_EQ(std::memcmp(&again, &d, sizeof d), 0);

  // The next frame, timestamp 0 again, is a new frame by its block id.
  Image next(2, 640, 480, 1440, 0);
  SendImage(next);
  EXPECT_EQ(Pending(), 2u);
  EXPECT_EQ(Call(kHoldFrame, KeyIndexIn{kCamera, d.bufferIndex}), STATUS_SUCCESS);
  FrameDescriptor second = Frame();
  EXPECT_EQ(second.blockId, 2u);
  EXPECT_EQ(Read(second), next.pixels);
  EXPECT_EQ(Read(d), img.pixels);  // a held buffer is not refilled
  EXPECT_EQ(Call(kReleaseFrame, KeyIndexIn{kCamera, second.bufferIndex}), STATUS_SUCCESS);
  EXPECT_EQ(Call(kReleaseFrame, KeyIndexIn{kCamera, d.bufferIndex}), STATUS_SUCCESS);
  EXPECT_EQ(Pending(), 0u);
  EXPECT_EQ(Call(kReleaseFrame, KeyIndexIn{kCamera, d.bufferIndex}), STATUS_INVALID_PARAMETER);
}

TEST_F(Receive, BelowDispatchLevelAssemblesToo) {
  Image img(1, 64, 8, 256, 10);
  for (uint32_t id = 0; id <= img.payloads() + 1; ++id) feeder->Receive({{Packet{wire.Frame(img.Get(id))}}}, 0, false);
  ASSERT_EQ(Pending(), 1u);
  EXPECT_EQ(Read(Frame()), img.pixels);
}

TEST_F(Receive, HoldAndReturnRules) {
  SendImage(Image(1, 64, 8, 256, 10));
  FrameDescriptor d = Frame();
  uint32_t other = (d.bufferIndex + 1) % 3;
  EXPECT_EQ(Call(kHoldFrame, KeyIndexIn{kCamera, other}), STATUS_INVALID_PARAMETER);  // not completed
  EXPECT_EQ(Call(kHoldFrame, KeyIndexIn{kCamera, 3}), STATUS_SUCCESS);               // out of range: no effect
  EXPECT_EQ(Pending(), 1u);
  EXPECT_EQ(Call(kHoldFrame, KeyIndexIn{kCamera, d.bufferIndex}), STATUS_SUCCESS);
  EXPECT_EQ(Pending(), 0u);
  EXPECT_EQ(Call(kHoldFrame, KeyIndexIn{kCamera, d.bufferIndex}), STATUS_INVALID_PARAMETER);  // queue empty
  EXPECT_EQ(Call(kReleaseFrame, KeyIndexIn{kCamera, 3}), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Call(kHoldFrameStream, KeyIndexStreamIn{kCamera, d.bufferIndex, 1}), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Call(kReleaseFrameStream, KeyIndexStreamIn{kCamera, d.bufferIndex, 0}), STATUS_SUCCESS);
  // The returned buffer is at the end of the free queue: the next frame takes it.
  SendImage(Image(2, 64, 8, 256, 20));
  EXPECT_EQ(Frame().bufferIndex, d.bufferIndex);
  EXPECT_EQ(Call(kFlush, KeyIn{kCamera}), STATUS_SUCCESS);
  EXPECT_EQ(Pending(), 0u);
}

// A frame completed before a buffer resize stays readable, whatever the
// new size; the buffers without a frame take it.
TEST_F(Receive, CompletedFrameOutlivesABufferResize) {
  Image img(1, 64, 8, 256, 10);
  SendImage(img);
  FrameDescriptor d = Frame();
  for (uint32_t size : {0u, 4096u}) {
    ASSERT_EQ(Call(kSetBufferSize, KeySizeIn{kCamera, size}), STATUS_SUCCESS);
    ASSERT_EQ(Pending(), 1u) << size;
    FrameDescriptor after{};
    ASSERT_EQ(GetFrame(&after), STATUS_SUCCESS) << size;
    EXPECT_EQ(after.bufferIndex, d.bufferIndex);
    EXPECT_EQ(after.dataSize, 512u);
    EXPECT_EQ(Read(after), img.pixels);
  }
  // Chunk frames fill the other buffers at the new size.
  Chunk chunk(2, 4096, 1024, 11);
  SendImage(chunk);
  ASSERT_EQ(Call(kReleaseFrame, KeyIndexIn{kCamera, d.bufferIndex}), STATUS_SUCCESS);
  FrameDescriptor c = Frame();
  EXPECT_EQ(c.blockId, 2u);
  EXPECT_EQ(Read(c), chunk.data);
  EXPECT_EQ(Call(kSetBufferSizeStream, KeyStreamSizeIn{kCamera, 1, 4096}), STATUS_INVALID_PARAMETER);
  ndis::FailPoolAllocations(PoolTag("Filt"), 0, 1);
  EXPECT_EQ(Call(kSetBufferSize, KeySizeIn{kCamera, 8192}), STATUS_INSUFFICIENT_RESOURCES);
  ndis::ClearPoolFailures();
}

// The frame memory a handle's channels hold is capped: leaders and buffer
// sizes beyond it are refused, and what a channel held is given back with it.
TEST_F(Receive, FrameMemoryPerHandleIsCapped) {
  g.frameMemoryPerHandle = 64 * 1024;
  std::vector<FrameDescriptor> held;
  for (uint16_t block = 1; block <= 2; ++block) {  // 32 KiB each: both fit
    SendImage(Image(block, 128, 256, 1024, block));
    held.push_back(Frame());
    ASSERT_EQ(Call(kHoldFrame, KeyIndexIn{kCamera, held.back().bufferIndex}), STATUS_SUCCESS);
  }
  Image third(3, 128, 256, 1024, 3);
  SendImage(third);
  EXPECT_EQ(Pending(), 0u);
  EXPECT_EQ(Param(kIgnoredPackets), third.payloads() + 2u);  // the leader refused, so its packets too
  EXPECT_EQ(Call(kSetBufferSize, KeySizeIn{kCamera, 4096}), kStatusQuotaExceeded);
  // A returned buffer keeps its memory for the next frame of its size.
  ASSERT_EQ(Call(kReleaseFrame, KeyIndexIn{kCamera, held[0].bufferIndex}), STATUS_SUCCESS);
  Image fourth(4, 128, 256, 1024, 4);
  SendImage(fourth);
  ASSERT_EQ(Pending(), 1u);
  const FrameDescriptor out = Frame();
  EXPECT_EQ(Read(out), fourth.pixels);
  // Another handle has its own share; the channel's share goes with it,
  // but for the frames still out, until they come back.
  ndis::Process other(200);
  auto h2 = Open(other);
  ASSERT_EQ(Create(kCamera + 1, 2, 1, h2.get()), STATUS_SUCCESS);
  EXPECT_EQ(Call(kSetBufferSize, KeySizeIn{kCamera + 1, 32768}, nullptr, 0, nullptr, h2.get()), STATUS_SUCCESS);
  ASSERT_EQ(Call(kDeleteChannel, KeyIn{kCamera}), STATUS_SUCCESS);
  ASSERT_EQ(Create(kCamera, 2), STATUS_SUCCESS);
  EXPECT_EQ(Call(kSetBufferSize, KeySizeIn{kCamera, 32768}), kStatusQuotaExceeded);
  ASSERT_EQ(Call(kReleaseDetachedFrame, DetachedFrameIn{held[1].data}), STATUS_SUCCESS);
  ASSERT_EQ(Call(kReleaseDetachedFrame, DetachedFrameIn{out.data}), STATUS_SUCCESS);
  EXPECT_EQ(Call(kSetBufferSize, KeySizeIn{kCamera, 32768}), STATUS_SUCCESS);
  h2->Close();
}

// Packets split over MDLs anywhere, the GVSP header included.
class Split : public Receive, public ::testing::WithParamInterface<std::vector<size_t>> {};
TEST_P(Split, FrameAssemblesFromAnySplit) {
  Image img(1, 64, 8, 256, 10);
  for (uint32_t id = 0; id <= img.payloads() + 1; ++id) SendFrame(wire.Frame(img.Get(id)), GetParam());
  ASSERT_EQ(Pending(), 1u);
  EXPECT_EQ(Read(Frame()), img.pixels);
}
INSTANTIATE_TEST_SUITE_P(Cuts, Split,
                         ::testing::Values(std::vector<size_t>{43}, std::vector<size_t>{46, 50},
                                           std::vector<size_t>{42, 44, 47, 49, 60}, std::vector<size_t>{55, 56, 57}));

// Headers: what is taken and what goes up the stack.
struct HeaderCase {
  const char* name;
  void (*edit)(Wire&);
  bool consumed;
};
class Headers : public Receive, public ::testing::WithParamInterface<HeaderCase> {};
TEST_P(Headers, OnlyPlainIpv4UdpOfAChannelIsTaken) {
  GetParam().edit(wire);
  Image img(1, 64, 8, 256, 10);
  SendImage(img);
  bool consumed = GetParam().consumed;
  EXPECT_EQ(feeder->passedUp().size(), consumed ? 0u : img.payloads() + 2);
  EXPECT_EQ(Param(kAllPackets), consumed ? img.payloads() + 2 : 0u);
  EXPECT_EQ(Pending(), consumed ? 1u : 0u);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, Headers,
    ::testing::Values(HeaderCase{"plain", [](Wire&) {}, true},
                      HeaderCase{"vlan", [](Wire& w) { w.vlan = true; }, true},
                      HeaderCase{"ip_options", [](Wire& w) { w.ihl = 6; }, false},
                      HeaderCase{"not_ipv4", [](Wire& w) { w.etherType = 0x86DD; }, false},
                      HeaderCase{"vlan_not_ipv4", [](Wire& w) { w.vlan = true; w.etherType = 0x0806; }, false},
                      HeaderCase{"fragment", [](Wire& w) { w.fragment = 0x2000; }, false},
                      HeaderCase{"fragment_offset", [](Wire& w) { w.fragment = 0x0001; }, false},
                      HeaderCase{"udp_length_too_long", [](Wire& w) { w.udpLengthDelta = 1; }, false},
                      HeaderCase{"unknown_source", [](Wire& w) { w.src = 0xA9FE0109; }, false},
                      HeaderCase{"other_port", [](Wire& w) { w.dstPort = 50001; }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Receive, StatusesIgnoredOrPassedOver) {
  struct Case {
    uint16_t status;
    uint64_t ignored;
  } cases[] = {{0x800F, 1}, {0x8010, 1}, {0x8013, 1}, {0x8001, 0}, {0x800E, 0}, {0xFFFF, 0}, {0x8011, 0}};
  for (const Case& c : cases) {
    uint64_t before = Param(kIgnoredPackets);
    Send(ImageLeader(7, 1, kMono8, 8, 8, 0, 0, 1, c.status));
    EXPECT_EQ(Param(kIgnoredPackets) - before, c.ignored) << std::hex << c.status;
  }
  EXPECT_EQ(Param(kLeaderPackets), 0u);
  EXPECT_EQ(ChannelValue(kChannelIgnoredPackets), 3u);
}

TEST_F(Receive, BadLeadersAreIgnored) {
  Send(ImageLeader(1, 5, kMono8, 8, 8, 0, 0, 1, 0, /*id=*/1));
  Send(ImageLeader(0, 5, kMono8, 8, 8));
  Send(ImageLeader(1, 5, kMono8, 8, 8, 0, 0, /*payloadType=*/3));
  Send(ImageLeader(1, 5, kMono8, 0, 8));                          // no size
  Send(ImageLeader(1, 5, 0x01400001, 0x40000000, 0x40000000));    // size beyond any frame, no wrap
  Send(Gvsp(0, 1, 1, 0, Bytes(6)));                               // leader cut short
  Send(Gvsp(0, 1, 9, 0, Bytes(36)));                              // unknown format
  EXPECT_EQ(Param(kIgnoredPackets), 7u);
  EXPECT_EQ(Param(kLeaderPackets), 0u);
  EXPECT_EQ(ChannelValue(kChannelFrameCount), 0u);  // no slot kept
  // The leader of the frame finished last, repeated, is dropped at once.
  SendImage(Image(4, 16, 4, 64, 3));
  EXPECT_EQ(Pending(), 1u);
  Send(Image(4, 16, 4, 64, 3).Leader());
  EXPECT_EQ(Param(kIgnoredPackets), 8u);
  EXPECT_EQ(ChannelValue(kChannelFrameCount), 0u);
  EXPECT_EQ(Pending(), 1u);
}

// A camera started again numbers its blocks from 1 again: the new run's
// frames are frames, not repeats of the old run's, when their timestamps
// tell them apart, or when the first one is stamped 0 for a block older than
// the newest finished (a camera whose clock starts again too, or that has
// none). Otherwise they cannot be told from duplicates of the frames the
// stream remembers.
struct RestartCase {
  const char* name;
  uint16_t frames;   // in each run
  uint64_t firstTs;  // of the first frame of the first run; one more each frame
  uint64_t tsStep;   // timestamps of the second run: the first run's plus this
  bool delivered;    // the second run
};
class Restart : public Receive, public ::testing::WithParamInterface<RestartCase> {};
TEST_P(Restart, SecondRunIsDeliveredWhenItsTimestampsTellIt) {
  const RestartCase& c = GetParam();
  for (uint64_t run = 0; run < 2; ++run) {
    const bool delivered = run == 0 || c.delivered;
    for (uint16_t block = 1; block <= c.frames; ++block) {
      Image img(block, 16, 4, 64, c.firstTs + block - 1 + run * c.tsStep);
      img.pixels[0] = static_cast<uint8_t>(run);
      SendImage(img);
      ASSERT_EQ(Pending(), delivered ? 1u : 0u) << "run " << run << " block " << block;
      if (!delivered) continue;
      FrameDescriptor d = Frame();
      EXPECT_EQ(d.blockId, block);
      EXPECT_EQ(Read(d), img.pixels);
      ASSERT_EQ(Call(kReleaseFrame, KeyIndexIn{kCamera, d.bufferIndex}), STATUS_SUCCESS);
    }
  }
  if (c.delivered) EXPECT_EQ(Param(kIgnoredPackets), 0u);
  EXPECT_EQ(Param(kLostImages), 0u);
}
INSTANTIATE_TEST_SUITE_P(
    Runs, Restart,
    ::testing::Values(RestartCase{"two_frames_clock_again_from_0", 2, 0, 0, true},
                      RestartCase{"ten_frames_clock_again_from_0", 10, 0, 0, true},
                      RestartCase{"ring_of_frames_clock_again_from_0", 32, 0, 0, true},
                      RestartCase{"same_timestamps_not_from_0", 3, 50, 0, false},
                      RestartCase{"single_frame_runs_stamped_0", 1, 0, 0, false},
                      RestartCase{"single_frames_clock_running", 1, 0, 1000, true},
                      RestartCase{"three_frames_clock_running", 3, 0, 1000, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A leader of a block the stream finished lately: a duplicate (same
// timestamp) of any of those frames starts nothing and loses nothing; only
// another timestamp starts a new run.
struct LeaderAgainCase {
  const char* name;
  uint16_t block;
  uint64_t ts;
  bool newRun;
};
class LeaderAgain : public Receive, public ::testing::WithParamInterface<LeaderAgainCase> {};
TEST_P(LeaderAgain, OnlyAnotherTimestampStartsAFrame) {
  const LeaderAgainCase& c = GetParam();
  for (uint16_t block = 1; block <= 3; ++block) {
    SendImage(Image(block, 16, 4, 64, 10 + block));
    FrameDescriptor d = Frame();
    ASSERT_EQ(Call(kReleaseFrame, KeyIndexIn{kCamera, d.bufferIndex}), STATUS_SUCCESS);
  }
  Image again(c.block, 16, 4, 64, c.ts);
  if (c.newRun) SendImage(again);
  else Send(again.Leader());
  EXPECT_EQ(ChannelValue(kChannelFrameCount), 0u) << "no frame is filling";
  SendImage(Image(4, 16, 4, 64, 14));
  EXPECT_EQ(Pending(), c.newRun ? 2u : 1u);
  EXPECT_EQ(Param(kLostImages), 0u);
  // A duplicate leaves the stream's memory of its frames: a late packet of
  // one of them starts nothing either.
  if (!c.newRun) {
    Send(Image(2, 16, 4, 64, 12).Get(1));
    EXPECT_EQ(ChannelValue(kChannelFrameCount), 0u);
    EXPECT_EQ(Pending(), 1u);
  }
}
INSTANTIATE_TEST_SUITE_P(
    Leaders, LeaderAgain,
    ::testing::Values(LeaderAgainCase{"duplicate_of_the_oldest", 1, 11, false},
                      LeaderAgainCase{"duplicate_of_the_last", 3, 13, false},
                      LeaderAgainCase{"new_run", 1, 50, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Streams of one device may number their blocks in lockstep: a block
// finished on one stream is no repeat on another.
TEST_F(Receive, StreamsNumberingBlocksInLockstep) {
  ASSERT_EQ(Create(kCamera + 1, 3, 2), STATUS_SUCCESS);
  ASSERT_EQ(Call(kAddPort, PortIn{kPort + 1}), STATUS_SUCCESS);
  wire.src = kCamera + 1;
  for (uint16_t block = 1; block <= 3; ++block) {
    for (uint32_t stream = 0; stream < 2; ++stream) {
      wire.dstPort = static_cast<uint16_t>(kPort + stream);
      Image img(block, 16, 4, 64, block);
      img.pixels[0] = static_cast<uint8_t>(stream);
      SendImage(img);
      GetFrameStreamIo io{kCamera + 1, stream, {}};
      ASSERT_EQ(Call(kGetFrameStream, io, &io, sizeof io), STATUS_SUCCESS) << "stream " << stream << " block " << block;
      EXPECT_EQ(io.frame.blockId, block);
      EXPECT_EQ(Read(io.frame), img.pixels);
      ASSERT_EQ(Call(kReleaseFrameStream, KeyIndexStreamIn{kCamera + 1, io.frame.bufferIndex, stream}), STATUS_SUCCESS);
    }
  }
  EXPECT_EQ(Param(kIgnoredPackets), 0u);
}

TEST_F(Receive, ForwardingPassesConsumedPacketsUp) {
  ASSERT_EQ(SetParameter(kGvspPacketForwarding, 1), STATUS_SUCCESS);
  Image img(1, 16, 4, 64, 3);
  SendImage(img);
  EXPECT_EQ(feeder->passedUp().size(), img.payloads() + 2u);
  EXPECT_EQ(Pending(), 1u);  // used all the same
  ASSERT_EQ(SetParameter(kGvspPacketForwarding, 0), STATUS_SUCCESS);
  feeder->clearRecords();
  SendImage(Image(2, 16, 4, 64, 4));
  EXPECT_TRUE(feeder->passedUp().empty());
  EXPECT_EQ(Pending(), 2u);
}

TEST_F(Receive, ListWithOneForeignBufferGoesUpWhole) {
  Image img(1, 16, 4, 64, 3);
  Wire other = wire;
  other.dstPort = 9;
  auto packet = [](const Bytes& f) { return Packet{f}; };
  feeder->Receive({{packet(wire.Frame(img.Leader())), packet(other.Frame(Bytes(20, 1)))}});
  EXPECT_EQ(feeder->passedUp().size(), 2u);
  EXPECT_EQ(Param(kLeaderPackets), 1u);
}

// A whole frame in one chain at DISPATCH_LEVEL with foreign lists among its
// packets: the frame's lists are taken, the foreign ones go up in their
// order, as the chain may or may not pend.
TEST_F(Receive, AChainAtDispatchTakesItsFrameAndPassesTheRestUpInOrder) {
  for (ULONG flags : {ULONG{0}, NDIS_RECEIVE_FLAGS_RESOURCES}) {
    SCOPED_TRACE(flags);
    feeder->clearRecords();
    Image img(flags ? 2 : 1, 16, 4, 64, 3);
    Wire other = wire;
    other.dstPort = 9;
    std::vector<std::vector<Packet>> chain;
    std::vector<Bytes> foreign;
    for (uint32_t id = 0; id <= img.payloads() + 1; ++id) {
      chain.push_back({Packet{wire.Frame(img.Get(id))}});
      foreign.push_back(other.Frame(Bytes(20, static_cast<uint8_t>(id))));
      chain.push_back({Packet{foreign.back()}});
    }
    feeder->Receive(chain, flags, true);
    EXPECT_EQ(feeder->passedUp(), foreign);
    FrameDescriptor d = Frame();
    EXPECT_EQ(d.blockId, img.block);
    EXPECT_EQ(Read(d), img.pixels);
    EXPECT_EQ(Call(kReleaseFrame, KeyIndexIn{kCamera, d.bufferIndex}), STATUS_SUCCESS);
  }
}

TEST_F(Receive, PausedModuleSeesNothing) {
  ASSERT_EQ(feeder->Pause(), NDIS_STATUS_SUCCESS);
  Image img(1, 16, 4, 64, 3);
  SendImage(img);
  EXPECT_EQ(feeder->returnedLists(), img.payloads() + 2u);
  EXPECT_EQ(Param(kAllPackets), 0u);
  ASSERT_EQ(feeder->Restart(), NDIS_STATUS_SUCCESS);
  SendImage(img);
  EXPECT_EQ(Pending(), 1u);
}

struct IncompleteCase {
  bool chunk;
  uint32_t accept;
  uint64_t lostImages, incomplete;
  uint32_t pending;
};
class Incomplete : public Receive, public ::testing::WithParamInterface<IncompleteCase> {};
TEST_P(Incomplete, FrameMissingAPacketDroppedOrAccepted) {
  const IncompleteCase& c = GetParam();
  ASSERT_EQ(SetParameter(kAcceptIncompleteImage, c.accept), STATUS_SUCCESS);
  ASSERT_EQ(Call(kSetBufferSize, KeySizeIn{kCamera, 512}), STATUS_SUCCESS);  // chunk buffers
  std::vector<uint32_t> ids;
  for (uint32_t id = 0; id <= 9; ++id)  // 8 payload packets either way
    if (id != 3) ids.push_back(id);
  if (c.chunk) SendImage(Chunk(1, 512, 64, 1), ids);
  else SendImage(Image(1, 64, 8, 64, 1), ids);
  EXPECT_EQ(Pending(), 0u);  // waits while it is the only frame
  if (c.chunk) Send(Chunk(2, 512, 64, 2).Leader());
  else Send(Image(2, 64, 8, 64, 2).Leader());
  EXPECT_EQ(Param(kLostImages), c.lostImages);
  EXPECT_EQ(Param(kIncompleteImages), c.incomplete);
  EXPECT_EQ(Param(kLostPackets), 1u);
  EXPECT_EQ(ChannelValue(kChannelLostPackets), 1u);
  EXPECT_EQ(Pending(), c.pending);
  if (c.pending) {
    FrameDescriptor d = Frame();
    EXPECT_EQ(d.blockId, 1u);
    EXPECT_EQ(d.stats[kStreamIncomplete], 1u);
  }
}
INSTANTIATE_TEST_SUITE_P(Accept, Incomplete,
                         ::testing::Values(IncompleteCase{false, 0, 1, 0, 0}, IncompleteCase{false, 1, 0, 1, 1},
                                           IncompleteCase{true, 0, 1, 0, 0}, IncompleteCase{true, 1, 0, 1, 1}),
                         [](const auto& info) {
                           return std::string(info.param.chunk ? "chunk" : "image") +
                                  (info.param.accept ? "_accepted" : "_dropped");
                         });

// Chunk-data frames fill buffers of the size last set for the stream.
TEST_F(Receive, ChunkDataFrame) {
  Bytes leader(12);
  Be(leader, 2, 4, 2);  // payload type 4
  Be(leader, 4, 99, 8);
  Send(Gvsp(0, 1, 1, 0, leader));
  EXPECT_EQ(Param(kIgnoredPackets), 1u);  // no chunk buffer size yet
  ASSERT_EQ(Call(kSetBufferSize, KeySizeIn{kCamera, 300}), STATUS_SUCCESS);
  Bytes a(128, 0xAB), b(100, 0xCD), tail(8);
  Be(tail, 2, 4, 2);
  Send(Gvsp(0, 2, 1, 0, leader));
  Send(Gvsp(0, 2, 3, 1, a));
  Send(Gvsp(0, 2, 3, 2, b));
  Send(Gvsp(0, 2, 2, 3, tail));
  ASSERT_EQ(Pending(), 1u);
  FrameDescriptor d = Frame();
  EXPECT_EQ(d.payloadType, 4);
  EXPECT_EQ(d.cameraTimestamp, 99u);
  Bytes got = Read(d), want = a;
  want.insert(want.end(), b.begin(), b.end());
  want.resize(300);
  EXPECT_EQ(got, want);
}

// A chunk packet that comes late fills its hole; a repeat is refused.
TEST_F(Receive, ChunkPacketOutOfOrderCompletesTheFrame) {
  ASSERT_EQ(Call(kSetBufferSize, KeySizeIn{kCamera, 256}), STATUS_SUCCESS);
  Chunk chunk(1, 256, 64, 5);
  SendImage(chunk, {0, 1, 2, 4});
  Send(chunk.Payload(2));  // a repeat
  EXPECT_EQ(Param(kIgnoredPackets), 1u);
  SendImage(chunk, {3, 5});
  EXPECT_EQ(Param(kIgnoredPackets), 1u);
  ASSERT_EQ(Pending(), 1u);
  FrameDescriptor d = Frame();
  EXPECT_EQ(d.payloadType, 4);
  EXPECT_EQ(d.stats[kStreamIncomplete], 0u);
  EXPECT_EQ(Read(d), chunk.data);
  EXPECT_EQ(Param(kLostPackets), 0u);
}

// The packet-id list work one datagram causes under the lock.
uint64_t ListWork(const std::function<void()>& send) {
  uint64_t before = g.listWork;
  send();
  return g.listWork - before;
}

TEST_F(Receive, FullMissingListGivesTheFrameUp) {
  Image img(1, 1024, 1024, 64, 1);  // 16384 payload packets
  Send(img.Leader());
  // 11999 ids missing, more than the list holds: given up without listing them.
  EXPECT_LE(ListWork([&] { Send(img.Payload(12000)); }), 64u);
  EXPECT_EQ(Param(kLostImages), 1u);
  EXPECT_EQ(ChannelValue(kChannelFrameCount), 0u);
  EXPECT_EQ(Pending(), 0u);
}

// Packet ids beyond what the frame can hold are refused at the cost of a
// few list entries, and the frame completes without them.
TEST_F(Receive, PacketIdBeyondTheFrameIsRefused) {
  Image img(1, 64, 16, 64, 1);  // payload packets 1 to 16, trailer 17
  SendImage(img, {0, 1});
  struct Case {
    uint8_t format;
    uint32_t id;
  } cases[] = {{3, 0xFFFFFF}, {3, 20000}, {3, 200}, {2, 0xFFFFFF}};
  for (const Case& c : cases) {
    Bytes body(c.format == 2 ? 8 : 64, 9);
    EXPECT_LE(ListWork([&] { Send(Gvsp(0, 1, c.format, c.id, body)); }), 64u) << c.id;
  }
  EXPECT_EQ(Param(kIgnoredPackets), 4u);
  for (uint32_t id = 2; id <= img.payloads() + 1; ++id) Send(img.Get(id));
  ASSERT_EQ(Pending(), 1u);
  EXPECT_EQ(Read(Frame()), img.pixels);
  EXPECT_EQ(Param(kLostPackets), 0u);
}

// A gap that the list holds costs what it lists, once.
TEST_F(Receive, GapIsListedOnce) {
  Image img(1, 512, 256, 64, 1);  // 2048 payload packets
  SendImage(img, {0, 1});
  uint64_t work = ListWork([&] { Send(img.Payload(2001)); });  // 1999 missing
  EXPECT_GE(work, 1999u);
  EXPECT_LE(work, 2u * 1999);
  for (uint32_t id = 2; id <= img.payloads() + 1; ++id)
    if (id != 2001) Send(img.Get(id));
  ASSERT_EQ(Pending(), 1u);
  EXPECT_EQ(Read(Frame()), img.pixels);
}

TEST_F(Receive, StreamBeyondTheChannelCountsLost) {
  ASSERT_EQ(Call(kAddPort, PortIn{kPort + 1}), STATUS_SUCCESS);
  wire.dstPort = kPort + 1;  // stream 1 of a one-stream channel
  Send(Image(1, 16, 4, 64, 3).Leader());
  EXPECT_TRUE(feeder->passedUp().empty());
  EXPECT_EQ(Param(kLostPackets), 1u);
}

TEST_F(Receive, TwoProcessesPortLists) {
  ndis::Process other(200);
  auto h2 = Open(other);
  ASSERT_EQ(Call(kSetPort, PortIn{7000}, nullptr, 0, nullptr, h2.get()), STATUS_SUCCESS);
  ASSERT_EQ(Call(kAddPort, PortIn{7001}, nullptr, 0, nullptr, h2.get()), STATUS_SUCCESS);
  ASSERT_EQ(Create(kCamera + 1, 2, 2, h2.get()), STATUS_SUCCESS);
  // The second process's first port is stream 0 of the channel the source selects.
  wire.dstPort = 7000;
  SendImage(Image(1, 16, 4, 64, 3));
  EXPECT_EQ(Pending(), 1u);
  wire.src = kCamera + 1;
  wire.dstPort = 7001;
  Image img(2, 16, 4, 64, 3);
  SendImage(img);
  GetFrameStreamIo io{kCamera + 1, 1, {}};
  ASSERT_EQ(Call(kGetFrameStream, io, &io, sizeof io, nullptr, h2.get()), STATUS_SUCCESS);
  EXPECT_EQ(io.key, kCamera + 1);
  EXPECT_EQ(io.frame.blockId, 2u);
  EXPECT_EQ(Read(io.frame), img.pixels);
  // Replacing the first process's ports keeps the other's.
  ASSERT_EQ(SetPort(kPort), STATUS_SUCCESS);
  SendImage(Image(3, 16, 4, 64, 4));
  QueueStateIo q{0, kCamera + 1, 1, 0, 0, {}};
  ASSERT_EQ(Call(kQueueState, q, &q, sizeof q, nullptr, h2.get()), STATUS_SUCCESS);
  EXPECT_EQ(q.count, 2u);
  h2->Close();
}

}  // namespace
