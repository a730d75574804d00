// The socket image engine's hand-out, queue, parameter and statistics
// operations on channels filled with scripted frames.
#include <gtest/gtest.h>

#include <cstring>

#include "stream/StreamScript.h"

namespace tsx {
namespace {

using namespace test;

constexpr uint32_t kKey = ScriptedEngine::kDevice;

// An engine with `frames` completed frames (blocks 1, 2, ...) on stream 0.
struct Filled : ScriptedEngine {
  explicit Filled(uint32_t completed, uint32_t pool = 4, uint32_t streams = 1) : ScriptedEngine(pool, streams) {
    for (uint32_t i = 1; i <= completed; ++i) FeedAll(ScriptFrame::Bytes(uint16_t(i), 40, 20));
  }
  CFrameRecord* Get(uint32_t stream = 0) {
    CFrameRecord* r = nullptr;
    engine.GetImage(kKey, &r, stream);
    return r;
  }
};

TEST(StreamEngine, GetImageHandsOutTheOldestUntilItIsPoppedOrHeld) {
  Filled s(3);
  CFrameRecord* a = s.Get();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->blockId, 1u);
  EXPECT_EQ(a->handedOut, 1u);
  EXPECT_EQ(s.Get(), a) << "the same record until it is given back";
  ASSERT_TRUE(s.engine.HoldImage(kKey, a));
  EXPECT_EQ(a->held, 1u);
  CFrameRecord* b = s.Get();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->blockId, 2u);
  EXPECT_EQ(s.engine.GetPendingImagesCount(kKey, 0), 2u);
  ASSERT_TRUE(s.engine.PopImage(kKey, b));
  ASSERT_TRUE(s.engine.PopImage(kKey, a)) << "a held record goes back too";
  EXPECT_FALSE(s.engine.PopImage(kKey, a)) << "only once";
  EXPECT_EQ(a->held, 0u);
  EXPECT_EQ(s.engine.GetPendingImagesCount(kKey, 0), 1u);
  // The records given back carry new frames later.
  s.FeedAll(ScriptFrame::Bytes(4, 40, 20));
  s.FeedAll(ScriptFrame::Bytes(5, 40, 20));
  std::vector<uint32_t> blocks;
  while (s.Take([&](const CFrameRecord& r) { blocks.push_back(r.blockId); })) {
  }
  EXPECT_EQ(blocks, (std::vector<uint32_t>{3, 4, 5}));
}

TEST(StreamEngine, GivingBackRefusesForeignAndUnknownRecords) {
  Filled s(1);
  CFrameRecord stranger{};
  EXPECT_FALSE(s.engine.PopImage(kKey, &stranger));
  EXPECT_FALSE(s.engine.HoldImage(kKey, &stranger));
  CFrameRecord* r = s.Get();
  EXPECT_FALSE(s.engine.PopImage(kKey + 1, r));
  EXPECT_FALSE(s.engine.GetImage(kKey, &r, 5)) << "stream beyond the channel";
  EXPECT_EQ(r, nullptr);
}

TEST(StreamEngine, DeletedChannelGoesWhenItsLastFrameIsBack) {
  Filled s(3);
  CFrameRecord* a = s.Get();
  ASSERT_TRUE(s.engine.HoldImage(kKey, a));
  CFrameRecord* b = s.Get();
  s.engine.DeleteChannel(kKey);
  CFrameRecord* none = nullptr;
  EXPECT_FALSE(s.engine.GetImage(kKey, &none, 0));
  EXPECT_FALSE(s.engine.HasChannel(kKey));
  ASSERT_TRUE(s.engine.PopImage(kKey, b));
  // The held frame is still the caller's: its buffer lives on.
  EXPECT_EQ(a->blockId, 1u);
  EXPECT_EQ(a->Data()[0], ScriptFrame::Bytes(1, 40, 20).data[0]);
  ASSERT_TRUE(s.engine.PopImage(kKey, a));
  EXPECT_FALSE(s.engine.PopImage(kKey, a)) << "the channel is gone";
  // A connect after that makes a fresh channel.
  EXPECT_TRUE(s.engine.CreateChannel(kKey, 0, 2, 1));
  EXPECT_TRUE(s.engine.IsBufferEmpty(kKey, 0));
}

TEST(StreamEngine, ChannelDeletedWithoutFramesOutGoesAtOnce) {
  Filled s(2);
  s.engine.DeleteChannel(kKey);
  EXPECT_FALSE(s.engine.HasChannel(kKey));
  EXPECT_EQ(s.engine.GetChannelParameter(kKey, 0xC017), 0u);
}

TEST(StreamEngine, ClearImageBufferKeepsWhatTheCallerHas) {
  Filled s(4);
  CFrameRecord* held = s.Get();
  ASSERT_TRUE(s.engine.HoldImage(kKey, held));
  CFrameRecord* out = s.Get();
  s.engine.ClearImageBuffer(kKey);
  EXPECT_EQ(s.engine.GetPendingImagesCount(kKey, 0), 1u) << "only the handed-out frame stays";
  EXPECT_EQ(s.Get(), out);
  EXPECT_TRUE(s.engine.PopImage(kKey, out));
  EXPECT_TRUE(s.engine.PopImage(kKey, held));
  EXPECT_TRUE(s.engine.IsBufferEmpty(kKey, 0));
}

TEST(StreamEngine, BufferStateQueries) {
  Filled s(2, 2);
  EXPECT_TRUE(s.engine.IsBufferFull(kKey, 0));
  EXPECT_FALSE(s.engine.IsBufferEmpty(kKey, 0));
  EXPECT_EQ(s.engine.GetPendingImagesCount(kKey, 0), 2u);
  for (uint32_t unknown : {kKey + 1, kKey}) {
    const uint32_t stream = unknown == kKey ? 3 : 0;
    EXPECT_TRUE(s.engine.IsBufferEmpty(unknown, stream));
    EXPECT_FALSE(s.engine.IsBufferFull(unknown, stream));
    EXPECT_EQ(s.engine.GetPendingImagesCount(unknown, stream), 0u);
  }
}

TEST(StreamEngine, DriverParametersDefaultsAndCounters) {
  Filled s(1);
  const std::pair<uint32_t, uint32_t> writes[] = {{0xB001, 0}, {0xB002, 7}, {0xB004, 5000}, {0xB005, 9},
                                                  {0xB008, 3}, {0xB013, 1}, {0xB014, 40},   {0xB015, 20},
                                                  {0xB016, 0}};
  const uint64_t readBack[] = {0, 1, 5000, 9, 3, 1, 40, 20, 1};
  for (std::size_t i = 0; i < std::size(writes); ++i) {
    EXPECT_TRUE(s.engine.SetDriverParameter(writes[i].first, writes[i].second));
    EXPECT_EQ(s.Param(writes[i].first), readBack[i]) << std::hex << writes[i].first;
  }
  EXPECT_FALSE(s.engine.SetDriverParameter(0xB999, 1));
  EXPECT_EQ(s.Param(0xB999), 0u);
  EXPECT_TRUE(s.engine.SetDriverParameter(0xB777, 1));
  const std::pair<uint32_t, uint64_t> defaults[] = {{0xB001, 1}, {0xB002, 0},  {0xB004, 2000}, {0xB005, 5},
                                                    {0xB008, 1}, {0xB013, 0},  {0xB015, 10},   {0xB016, 10},
                                                    {0xB014, 40}};  // MaxFrameTime keeps its value
  for (const auto& [id, value] : defaults) EXPECT_EQ(s.Param(id), value) << std::hex << id;

  EXPECT_EQ(s.Param(0xB181), 4u);
  EXPECT_EQ(s.Param(0xB183) + s.Param(0xB184) + s.Param(0xB185), 4u);
  EXPECT_TRUE(s.engine.SetDriverParameter(0xB666, 1));
  for (uint32_t id : {0xB102, 0xB103, 0xB104, 0xB105, 0xB106, 0xB181, 0xB183, 0xB184, 0xB185})
    EXPECT_EQ(s.Param(id), 0u) << std::hex << id;
}

TEST(StreamEngine, ChannelStatisticsFollowTheSelectedStream) {
  ScriptedEngine s(4, 2);
  ScriptFrame f = ScriptFrame::Bytes(1, 100, 20);
  s.Feed(f.Leader(), 1);
  s.Feed(f.Payload(1), 1);
  s.Feed(f.Payload(3), 1);  // a gap on stream 1: one request
  Datagram junk(7, 0);
  s.Feed(junk, 1);
  ASSERT_EQ(s.requests.size(), 1u);
  EXPECT_EQ(s.requests[0].stream, 1u);
  EXPECT_EQ(s.StreamStat(0xC002), 0u) << "stream 0 is selected";
  EXPECT_TRUE(s.engine.SetChannelParameter(kKey, 0xC101, 1));
  EXPECT_EQ(s.StreamStat(0xC101), 1u);
  EXPECT_EQ(s.StreamStat(0xC002), 1u);
  EXPECT_EQ(s.StreamStat(0xC005), 1u);
  EXPECT_FALSE(s.engine.SetChannelParameter(kKey, 0xC101, 2)) << "no stream 2";
  EXPECT_TRUE(s.engine.SetChannelParameter(kKey, 0xC666, 1));
  EXPECT_EQ(s.StreamStat(0xC002), 0u);
  EXPECT_EQ(s.StreamStat(0xC005), 0u);
  EXPECT_EQ(s.Param(0xB102), 1u) << "the engine's counters stay";
  EXPECT_EQ(s.StreamStat(0xC017), 1u);
  EXPECT_TRUE(s.engine.SetChannelParameter(kKey, 0xC017, 0));
  EXPECT_EQ(s.StreamStat(0xC017), 0u);
  EXPECT_FALSE(s.engine.SetChannelParameter(kKey, 0xC999, 1));
  EXPECT_FALSE(s.engine.SetChannelParameter(kKey + 1, 0xC017, 1));
}

TEST(StreamEngine, BufferStatisticsSumTheChannelsStreams) {
  Filled s(3, 4, 2);
  ASSERT_TRUE(s.engine.HoldImage(kKey, s.Get()));
  s.Feed(ScriptFrame::Bytes(9, 100, 20).Payload(2), 1);  // before its leader: kept
  s.Feed(ScriptFrame::Bytes(9, 100, 20).Payload(4), 1);
  s.Feed(ScriptFrame::Bytes(4, 100, 20).Leader(), 0);
  EXPECT_EQ(s.StreamStat(0xD001), 8u);  // BufferFrameCount
  EXPECT_EQ(s.StreamStat(0xC018), 3u);  // ConsumedBuffer: two completed, one held
  EXPECT_EQ(s.StreamStat(0xC019), 2u);  // StoredBuffer
  EXPECT_EQ(s.StreamStat(0xC01A), 2u);  // FrameCount: one frame assembling on each stream
  ASSERT_TRUE(s.engine.SetChannelParameter(kKey, 0xC101, 1));
  EXPECT_EQ(s.StreamStat(0xC018), 3u) << "not per selected stream";
  EXPECT_EQ(s.engine.GetChannelParameter(kKey + 1, 0xD001), 0u);
}

TEST(StreamEngine, UserBuffersReceiveFramesAfterTheQueueIsSetUpAnew) {
  ScriptedEngine s(2);
  std::vector<uint8_t> a(64), b(64);
  s.engine.ResetImageQueue(kKey);
  s.FeedAll(ScriptFrame::Bytes(1, 40, 20));
  EXPECT_TRUE(s.engine.IsBufferEmpty(kKey, 0)) << "no pool set up";
  ASSERT_TRUE(s.engine.InitImageQueue(kKey, 2, false));
  EXPECT_FALSE(s.engine.InitImageQueue(kKey, 2, false)) << "waiting for user buffers";
  EXPECT_TRUE(s.engine.AddToUserImageQueue(kKey, a.data(), uint32_t(a.size()), 0));
  s.FeedAll(ScriptFrame::Bytes(2, 40, 20));
  EXPECT_TRUE(s.engine.IsBufferEmpty(kKey, 0)) << "the queue is not complete yet";
  EXPECT_TRUE(s.engine.AddToUserImageQueue(kKey, b.data(), uint32_t(b.size()), 0));
  const ScriptFrame f = ScriptFrame::Bytes(3, 40, 20);
  s.FeedAll(f);
  EXPECT_TRUE(s.Take([&](const CFrameRecord& r) {
    EXPECT_EQ(r.Data(), a.data());
    EXPECT_EQ(std::vector<uint8_t>(a.begin(), a.begin() + 40), f.data);
  }));
  // A frame larger than the user buffers is refused.
  s.FeedAll(ScriptFrame::Bytes(4, 100, 20));
  EXPECT_TRUE(s.engine.IsBufferEmpty(kKey, 0));
  EXPECT_TRUE(s.engine.AddToUserImageQueue(kKey, a.data(), 64, 0)) << "ignored once complete";
}

TEST(StreamEngine, SetBufferSizeSkipsFramesOutAndBeingAssembled) {
  Filled s(1, 3);
  CFrameRecord* out = s.Get();
  const uint8_t* outData = out->Data();
  ScriptFrame partial = ScriptFrame::Bytes(2, 40, 20);
  s.Feed(partial, {0, 1});
  EXPECT_TRUE(s.engine.SetBufferSize(kKey, 1000, 0));
  EXPECT_EQ(out->Data(), outData);
  EXPECT_EQ(out->size, 40u);
  s.Feed(partial, {2, 3});
  EXPECT_EQ(s.engine.GetPendingImagesCount(kKey, 0), 2u);
  EXPECT_FALSE(s.engine.SetBufferSize(kKey, 100, 1)) << "no stream 1";
  EXPECT_FALSE(s.engine.SetBufferSize(kKey + 1, 100, 0));
}

// What a batch tells its stream socket of the datagrams after it: the rest
// of the frame of its last datagram (a batch's worth while the packet size
// is unknown), nothing after the trailer, a resent packet or a stranger's
// datagram; they may gather for the bound, or an eighth of the resend
// time-out when that is shorter, so a frame's end is never held longer.
TEST(StreamEngine, BatchHintCountsWhatIsLeftOfTheFrame) {
  ScriptedEngine s;
  const ScriptFrame f = ScriptFrame::Bytes(1, 200, 20);  // leader, payload 1..10, trailer 11
  auto batch = [&](const ScriptFrame& frame, std::initializer_list<uint32_t> ids,
                   uint16_t status = gvsp::kStatusSuccess, uint32_t from = ScriptedEngine::kDevice) {
    std::vector<Datagram> held;
    std::vector<CReceivedDatagram> d;
    for (uint32_t id : ids) held.push_back(frame.Packet(id, status));
    for (const Datagram& h : held) d.push_back({h.data(), h.size(), from, 20202});
    return s.engine.ReceiveBatch(0, d.data(), d.size());
  };
  const struct {
    std::initializer_list<uint32_t> ids;
    uint32_t following;
  } steps[] = {{{0}, CBatchGather::kTarget}, {{1, 2, 3}, 8}, {{4, 5, 6, 7, 8, 9, 10}, 1}, {{11}, 0}};
  for (const auto& step : steps) {
    const CBatchHint h = batch(f, step.ids);
    EXPECT_EQ(h.following, step.following) << "after packet " << *(step.ids.end() - 1);
    if (h.following) { EXPECT_EQ(h.maxWaitNs, CSocketImageEngine::kGatherLimitNs); }
  }
  EXPECT_EQ(s.TakeBytes(), f.data);

  const ScriptFrame g = ScriptFrame::Bytes(2, 200, 20);
  EXPECT_EQ(batch(g, {0, 1, 2}).following, 9u);
  EXPECT_EQ(batch(g, {4}, gvsp::kStatusResent).following, 0u);
  EXPECT_EQ(batch(g, {5}, gvsp::kStatusSuccess, ScriptedEngine::kDevice + 1).following, 0u);
  ASSERT_TRUE(s.engine.SetDriverParameter(0xB004, 800));  // resend time-out 800 us
  const CBatchHint h = batch(g, {6});
  EXPECT_EQ(h.following, 5u);
  EXPECT_EQ(h.maxWaitNs, 100'000u);
}

// Before the socket reads datagrams that gathered, the engine says where
// the payloads of the next packets of the frame go: the ids after the
// highest one that came, at their places in the frame, each with the header
// it must have. Datagrams read that way (only their header in the batch,
// their payload already in place) count and complete the frame like copied
// ones; nothing is placed for a frame that is not placing its packets yet
// or any more, or for small packets.
TEST(StreamEngine, PlacedPayloadsFillTheFrameLikeCopiedOnes) {
  ScriptedEngine s;
  constexpr uint32_t kPer = CSocketImageEngine::kPlaceFromBytes;
  const ScriptFrame f = ScriptFrame::Bytes(1, 10 * kPer, kPer);  // leader, payload 1..10, trailer 11
  std::vector<Datagram> held;
  std::vector<CReceivedDatagram> batch;
  auto whole = [&](const ScriptFrame& frame, uint32_t id, uint32_t from = ScriptedEngine::kDevice) {
    held.push_back(frame.Packet(id));
    batch.push_back({held.back().data(), held.back().size(), from, 20202});
  };
  auto receive = [&] {
    const CBatchHint h = s.engine.ReceiveBatch(0, batch.data(), batch.size());
    batch.clear();
    return h;
  };
  CPlacement p[64];
  whole(f, 0), whole(f, 1), whole(f, 2), whole(f, 4);  // 3 missed
  receive();
  ASSERT_EQ(s.requests.size(), 1u);
  const std::size_t n = s.engine.PlacePayloads(0, p, 64);
  ASSERT_EQ(n, 6u) << "ids 5..10";
  for (std::size_t j = 0; j < n; ++j) {
    const uint32_t id = uint32_t(5 + j);
    const Datagram d = f.Payload(id);
    EXPECT_EQ(std::vector<uint8_t>(p[j].header, p[j].header + kPlacedHeader),
              std::vector<uint8_t>(d.begin(), d.begin() + kPlacedHeader))
        << id;
    EXPECT_EQ(p[j].sender, ScriptedEngine::kDevice);
    EXPECT_EQ(p[j].length, d.size() - gvsp::kHeaderSize);
    if (j) {
      EXPECT_EQ(p[j].payload, p[j - 1].payload + kPer);
    }
  }
  // What the socket does: 5..8 placed, then 3 (not as placed) whole.
  for (uint32_t id = 5; id <= 8; ++id) {
    const Datagram d = f.Payload(id);
    std::memcpy(p[id - 5].payload, d.data() + gvsp::kHeaderSize, d.size() - gvsp::kHeaderSize);
    held.push_back(Datagram(d.begin(), d.begin() + kPlacedHeader));
    batch.push_back({held.back().data(), d.size(), ScriptedEngine::kDevice, 20202, p[id - 5].payload});
  }
  whole(f, 3);
  receive();
  EXPECT_EQ(s.requests.size(), 1u) << "nothing missed among the placed ones";
  EXPECT_EQ(s.engine.PlacePayloads(0, p, 1), 1u) << "at most as many as asked for";
  EXPECT_EQ(s.engine.ReceiveBatch(0, nullptr, 0).following, 0u) << "the placement ends with the next batch";
  whole(f, 9), whole(f, 10), whole(f, 11);
  EXPECT_EQ(receive().following, 0u);
  EXPECT_EQ(s.TakeBytes(), f.data);
  EXPECT_EQ(s.Param(0xB184), 10u) << "payload packets";
  EXPECT_EQ(s.Param(0xB105), 0u) << "ignored packets";
  EXPECT_EQ(s.engine.PlacePayloads(0, p, 64), 0u) << "the frame is done";

  // Nothing to place: before packet 1 tells the packet length, while packets
  // wait for their leader, or after a stranger's datagram.
  const ScriptFrame g = ScriptFrame::Bytes(2, 10 * kPer, kPer), h = ScriptFrame::Bytes(3, 10 * kPer, kPer);
  whole(g, 0);
  receive();
  EXPECT_EQ(s.engine.PlacePayloads(0, p, 64), 0u) << "no packet 1 yet";
  whole(g, 1), whole(g, 2);
  receive();
  whole(h, 2);
  receive();
  EXPECT_EQ(s.engine.PlacePayloads(0, p, 64), 0u) << "block 3 waits for its leader";
  whole(g, 3, ScriptedEngine::kDevice + 1);
  receive();
  EXPECT_EQ(s.engine.PlacePayloads(0, p, 64), 0u) << "no channel of that sender";
  const ScriptFrame small = ScriptFrame::Bytes(4, 10 * (kPer - 1), kPer - 1);
  whole(small, 0), whole(small, 1), whole(small, 2);
  receive();
  EXPECT_EQ(s.engine.PlacePayloads(0, p, 64), 0u) << "packets smaller than worth placing";
  // The engine's lock is free again: the interface answers on this thread.
  EXPECT_EQ(s.engine.GetPendingImagesCount(ScriptedEngine::kDevice, 0), 0u);
}

}  // namespace
}  // namespace tsx
