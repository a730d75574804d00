// Frame assembly of the socket image engine from scripted GVSP sequences:
// complete and clipped frames, packets out of order and before their leader,
// refused datagrams, pool exhaustion, frame time-outs and incomplete frames.
#include <gtest/gtest.h>

#include "stream/StreamScript.h"

namespace tsx {
namespace {

using namespace test;

constexpr uint32_t kLeaderPackets = 0xB183, kPayloadPackets = 0xB184, kTrailerPackets = 0xB185;
constexpr uint32_t kIgnored = 0xB105, kLostImages = 0xB104, kLostPackets = 0xB103, kIncomplete = 0xB106;
constexpr uint32_t kAllPackets = 0xB181;
constexpr uint64_t kMs = 1'000'000;

TEST(StreamAssembly, CompleteFramesIncludingAClippedLastPacket) {
  struct Case {
    uint32_t size, perPacket, expectedPayloads;
  } cases[] = {
      {60, 20, 3},  // 3p: the trailer is packet 4
      {61, 20, 4},  // 3p + 1: the last packet carries 1 byte
      {5, 20, 1},   // smaller than one packet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ScriptedEngine s;
    ScriptFrame f = ScriptFrame::Bytes(7, c.size, c.perPacket);
    ASSERT_EQ(f.PayloadCount(), c.expectedPayloads);
    for (uint32_t id = 0; id < f.TrailerId(); ++id) s.Feed(f.Packet(id));
    EXPECT_TRUE(s.engine.IsBufferEmpty(ScriptedEngine::kDevice, 0)) << "complete only with the trailer";
    s.Feed(f.Trailer());
    EXPECT_TRUE(s.Take([&](const CFrameRecord& r) {
      EXPECT_EQ(r.blockId, 7u);
      EXPECT_EQ(r.size, c.size);
      EXPECT_EQ(r.width, c.size);
      EXPECT_EQ(r.lineSize, c.size);
      EXPECT_EQ(r.payloadType, kPayloadTypeImage);
      EXPECT_EQ(r.missingPackets, 0u);
      EXPECT_EQ(std::vector<uint8_t>(r.Data(), r.Data() + r.size), f.data);
    }));
    EXPECT_EQ(s.Param(kLeaderPackets), 1u);
    EXPECT_EQ(s.Param(kPayloadPackets), c.expectedPayloads);
    EXPECT_EQ(s.Param(kTrailerPackets), 1u);
    EXPECT_EQ(s.Param(kIgnored), 0u);
    EXPECT_TRUE(s.requests.empty());
  }
}

TEST(StreamAssembly, GeometryAndTimestampsComeFromTheLeader) {
  ScriptedEngine s;
  ScriptFrame f;
  f.width = 3;
  f.height = 2;
  f.pixelType = pixel::kMono12Packed;
  f.paddingX = 1;
  f.paddingY = 2;
  f.timestamp = 0x1122334455667788;
  f.bytesPerPacket = 4;
  f.Make();
  ASSERT_EQ(f.Size(), 2 * 1 + 9 + 2u);
  s.FeedAll(f);
  EXPECT_TRUE(s.Take([&](const CFrameRecord& r) {
    EXPECT_EQ(r.pixelType, pixel::kMono12Packed);
    EXPECT_EQ(r.lineSize, 6u);  // 36 bits + 8 bits of padding
    EXPECT_EQ(r.paddingX, 1u);
    EXPECT_EQ(r.paddingY, 2u);
    EXPECT_EQ(r.cameraTimestamp, 0x1122334455667788u);
    EXPECT_EQ(r.hostTimestamp, s.now);
    EXPECT_EQ(std::vector<uint8_t>(r.Data(), r.Data() + r.size), f.data);
  }));
}

TEST(StreamAssembly, OutOfOrderPacketsAndDuplicatesGiveTheSameFrame) {
  ScriptedEngine s;
  ScriptFrame f = ScriptFrame::Bytes(3, 100, 20);  // payloads 1..5, trailer 6
  s.Feed(f, {0, 2, 1, 4, 4, 3, 5, 2, 6});
  const std::vector<uint8_t> got = s.TakeBytes();
  EXPECT_EQ(got, f.data);
  // The gap seen when 2 came before 1, and 4 before 3, was asked for at once.
  ASSERT_EQ(s.requests.size(), 2u);
  EXPECT_EQ(s.requests[0].first, 1u);
  EXPECT_EQ(s.requests[1].first, 3u);
}

TEST(StreamAssembly, PayloadBeforeItsLeaderIsQueuedAndTheLeaderAskedFor) {
  struct Case {
    const char* name;
    std::vector<uint32_t> first;  // before the leader
    uint32_t requestFirst, requestLast;
  } cases[] = {
      {"packet 2 first: leader and packet 1 asked for", {2, 3}, 0, 1},
      {"packet 1 first: only the leader asked for", {1, 2}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedEngine s;
    ScriptFrame f = ScriptFrame::Bytes(5, 100, 20);
    for (uint32_t id : c.first) s.Feed(f.Payload(id));
    ASSERT_EQ(s.requests.size(), 1u);
    EXPECT_EQ(s.requests[0].block, 5u);
    EXPECT_EQ(s.requests[0].first, c.requestFirst);
    EXPECT_EQ(s.requests[0].last, c.requestLast);
    // The resent leader (and packet 1) arrive; the queue is copied in order.
    s.Feed(f.Leader(gvsp::kStatusResent));
    s.Feed(f.Payload(1, gvsp::kStatusResent));
    for (uint32_t id = 1; id <= f.TrailerId(); ++id)
      if (std::find(c.first.begin(), c.first.end(), id) == c.first.end() && id != 1) s.Feed(f.Packet(id));
    EXPECT_EQ(s.TakeBytes(), f.data);
  }
}

TEST(StreamAssembly, LeaderOnlyFramingIgnoresPayloadWithoutLeader) {
  ScriptedEngine s;
  s.engine.SetDriverParameter(0xB013, 1);  // FrameStartOnlyOnLeader
  ScriptFrame f = ScriptFrame::Bytes(5, 40, 20);
  s.Feed(f, {1, 2});
  EXPECT_EQ(s.Param(kIgnored), 2u);
  EXPECT_TRUE(s.requests.empty());
}

TEST(StreamAssembly, PacketsOfTheLastCompletedBlockOpenNoFrame) {
  ScriptedEngine s;
  ScriptFrame f = ScriptFrame::Bytes(9, 40, 20);
  s.FeedAll(f);
  s.Feed(f.Payload(2, gvsp::kStatusResent));  // a late answer to an old request
  EXPECT_EQ(s.Param(kIgnored), 1u);
  EXPECT_EQ(s.engine.GetPendingImagesCount(ScriptedEngine::kDevice, 0), 1u);
  EXPECT_TRUE(s.requests.empty());
}

TEST(StreamAssembly, AnswersToRequestsMadeTwiceOpenNoFrameAgain) {
  ScriptedEngine s;
  ScriptFrame f = ScriptFrame::Bytes(9, 40, 20);
  s.Feed(f, {2});  // leader and packet 1 lost: both asked for
  s.Feed(f, {0, 1}, gvsp::kStatusResent);
  s.Feed(f, {3});
  ASSERT_EQ(s.engine.GetPendingImagesCount(ScriptedEngine::kDevice, 0), 1u);
  s.Feed(f, {0, 1}, gvsp::kStatusResent);  // the second answer
  EXPECT_EQ(s.Param(kIgnored), 2u);
  EXPECT_FALSE(s.engine.IsBufferFull(ScriptedEngine::kDevice, 0));
  EXPECT_EQ(s.engine.GetPendingImagesCount(ScriptedEngine::kDevice, 0), 1u);
  // The whole frame again with its time stamp is a copy; with another one,
  // a camera counting anew, it is a new frame.
  s.FeedAll(f);
  EXPECT_EQ(s.engine.GetPendingImagesCount(ScriptedEngine::kDevice, 0), 1u);
  EXPECT_EQ(s.StreamStat(0xC01A), 0u) << "no frame opened for the copy";
  f.timestamp = 777;
  s.FeedAll(f);
  EXPECT_EQ(s.engine.GetPendingImagesCount(ScriptedEngine::kDevice, 0), 2u);
}

// A camera that restarts acquisition numbers its blocks from 1 again while
// the engine still remembers the blocks of its last run. A payload packet
// that overtakes the new run's leader must not be taken for a late copy.
TEST(StreamAssembly, ARestartedRunLosesNoPacketThatOvertakesItsLeader) {
  struct Case {
    const char* name;
    bool resend;
    uint16_t oldRun;  // frames of the first run
    std::vector<uint32_t> order;
    uint64_t leaderLateNs = 0;  // from the first packet of the new run to its leader
  } cases[] = {
      {"packet 2 ahead, resend on", true, 3, {2, 0, 1, 3, 4}},
      {"packet 2 ahead, resend off", false, 3, {2, 0, 1, 3, 4}},
      {"packet 1 ahead, resend off", false, 3, {1, 0, 2, 3, 4}},
      {"two ahead, resend on", true, 3, {3, 2, 0, 1, 4}},
      {"two ahead with a gap, resend off", false, 3, {3, 1, 0, 2, 4}},
      {"a run of one frame, told by its time stamp", false, 1, {2, 0, 1, 3, 4}},
      {"a run of one frame, resend on", true, 1, {2, 1, 0, 3, 4}},
      // A busy machine: the receiving thread gets to the leader long after
      // the packet ahead of it.
      {"packet 1 ahead, its leader handled 400 ms later, resend off", false, 3, {1, 0, 2, 3, 4}, 400 * kMs},
      {"two ahead, their leader handled 400 ms later, resend on", true, 3, {3, 2, 0, 1, 4}, 400 * kMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedEngine s(8);
    s.engine.SetDriverParameter(0xB001, c.resend);  // EnablePacketResend
    for (uint16_t b = 1; b <= c.oldRun; ++b) {
      ScriptFrame f = ScriptFrame::Bytes(b, 60, 20);  // payloads 1..3, trailer 4
      f.timestamp = 1000 * b;
      s.FeedAll(f);
      ASSERT_EQ(s.TakeBytes(), f.data);
      s.Advance(kMs);
    }
    for (uint16_t b = 1; b <= 2; ++b) {
      SCOPED_TRACE(b);
      ScriptFrame f = ScriptFrame::Bytes(b, 60, 20);
      f.timestamp = 900'000 + b;
      for (uint8_t& byte : f.data) byte ^= 0xA5;  // other pixels than the first run's
      if (b == 1) {
        for (uint32_t id : c.order) {
          if (id == 0) s.Advance(c.leaderLateNs);
          s.Feed(f.Packet(id));
        }
      } else {
        s.FeedAll(f);
      }
      EXPECT_EQ(s.TakeBytes(), f.data);
      s.Advance(kMs);
    }
    EXPECT_TRUE(s.requests.empty());
    EXPECT_EQ(s.Param(kLostImages), 0u);
    EXPECT_EQ(s.Param(kIgnored), 0u);
  }
}

// Late copies of a finished frame's packets still open nothing, and a late
// copy of its leader (same block, same time stamp) does not take them.
TEST(StreamAssembly, LateCopiesOfAFinishedFrameStayOut) {
  ScriptedEngine s(8);
  ScriptFrame f = ScriptFrame::Bytes(4, 60, 20);
  f.timestamp = 5000;
  s.FeedAll(f);
  s.Feed(f, {2, 3});  // sent twice, late
  EXPECT_EQ(s.engine.GetPendingImagesCount(ScriptedEngine::kDevice, 0), 1u);
  EXPECT_TRUE(s.requests.empty());
  ScriptFrame next = ScriptFrame::Bytes(5, 60, 20);
  s.FeedAll(next);
  EXPECT_EQ(s.engine.GetPendingImagesCount(ScriptedEngine::kDevice, 0), 2u);
  s.Feed(f, {0});  // the leader's late copy is ignored and drops them
  EXPECT_EQ(s.Param(kIgnored), 3u);
  EXPECT_EQ(s.StreamStat(0xC01A), 0u) << "no frame opened for the copy";
  EXPECT_EQ(s.Param(kLostImages), 0u);
}

// A late copy of a finished frame's packet waits for a leader of its own
// block no longer than the stream takes to go on: a camera that restarts
// soon after counts up to that block again with other pixels, and when that
// frame's own packet is lost, the old copy must not take its place.
TEST(StreamAssembly, ALateCopyDoesNotFillTheNextRunsFrameOfItsBlock) {
  for (uint32_t copied : {1u, 2u}) {
    SCOPED_TRACE(copied);
    ScriptedEngine s(8);
    s.engine.SetDriverParameter(0xB001, 0);  // EnablePacketResend off
    for (uint16_t b = 1; b <= 3; ++b) {
      ScriptFrame f = ScriptFrame::Bytes(b, 60, 20);
      f.timestamp = 1000 * b;
      s.FeedAll(f);
      ASSERT_EQ(s.TakeBytes(), f.data);
      if (b == 3) s.Feed(ScriptFrame::Bytes(2, 60, 20).Payload(copied));  // block 2's, late
      s.Advance(kMs);
    }
    std::vector<uint32_t> delivered;
    for (uint16_t b = 1; b <= 3; ++b) {
      SCOPED_TRACE(b);
      ScriptFrame f = ScriptFrame::Bytes(b, 60, 20);
      f.timestamp = 900'000 + b;
      for (uint8_t& byte : f.data) byte ^= 0x5A;
      for (uint32_t id = 0; id <= f.TrailerId(); ++id)
        if (b != 2 || id != copied) s.Feed(f.Packet(id));  // block 2 loses the packet
      s.Advance(kMs);
      while (s.Take([&](const CFrameRecord& r) {
        delivered.push_back(r.blockId);
        if (r.blockId != 2) EXPECT_TRUE(std::equal(f.data.begin(), f.data.end(), r.Data()));
        if (r.blockId == 2) EXPECT_GT(r.missingPackets, 0u) << "completed with the old run's packet";
      })) {
      }
    }
    EXPECT_EQ(delivered, (std::vector<uint32_t>{1, 3})) << "block 2 lost its packet";
  }
}

TEST(StreamAssembly, RefusedDatagramsAreCountedAndChangeNothing) {
  ScriptFrame f = ScriptFrame::Bytes(4, 40, 20);
  Datagram badStatus = f.Payload(1);
  badStatus[0] = 0x80;
  Datagram badFormat = f.Payload(1);
  badFormat[4] = 7;
  Datagram shortLeader = f.Leader();
  shortLeader.resize(43);
  Datagram shortChunkLeader = f.Leader();
  shortChunkLeader[11] = uint8_t(gvsp::kPayloadChunkData);
  shortChunkLeader.resize(19);
  Datagram otherPayloadType = f.Leader();
  otherPayloadType[11] = 2;
  Datagram leaderNotId0 = f.Leader();
  leaderNotId0[7] = 1;
  Datagram block0 = f.Leader();
  block0[2] = block0[3] = 0;
  Datagram noData = f.Payload(1);
  noData.resize(gvsp::kHeaderSize);
  Datagram trailerId1 = f.Trailer();
  trailerId1[5] = trailerId1[6] = 0;
  trailerId1[7] = 1;
  Datagram hugeLeader = f.Leader();
  gvcp::StoreBe32(hugeLeader.data() + 24, 0xFFFFFFFF);  // size x
  gvcp::StoreBe32(hugeLeader.data() + 28, 0xFFFFFFFF);  // size y
  const struct Case {
    const char* name;
    Datagram d;
    uint32_t stream;
  } cases[] = {
      {"shorter than a header", Datagram(7, 0), 0},
      {"status neither success nor resent", badStatus, 0},
      {"unknown packet format", badFormat, 0},
      {"image leader under 44 bytes", shortLeader, 0},
      {"chunk leader under 20 bytes", shortChunkLeader, 0},
      {"unknown payload type", otherPayloadType, 0},
      {"leader with packet id 1", leaderNotId0, 0},
      {"block 0", block0, 0},
      {"payload without data", noData, 0},
      {"trailer with packet id 1", trailerId1, 0},
      {"leader larger than any frame may be", hugeLeader, 0},
      {"stream beyond the channel's", f.Leader(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedEngine s;
    s.Feed(c.d, c.stream);
    EXPECT_EQ(s.Param(kAllPackets), 1u);
    EXPECT_EQ(s.Param(kIgnored), 1u);
    EXPECT_EQ(s.Param(kLeaderPackets) + s.Param(kPayloadPackets) + s.Param(kTrailerPackets), 0u);
    EXPECT_FALSE(s.engine.IsBufferFull(ScriptedEngine::kDevice, 0)) << "no record taken";
    // A whole frame after it still assembles.
    s.FeedAll(f);
    EXPECT_EQ(s.TakeBytes(), f.data);
  }
}

TEST(StreamAssembly, PacketsOfUnknownSendersAndBeyondTheFrameAreIgnored) {
  ScriptedEngine s;
  ScriptFrame f = ScriptFrame::Bytes(4, 40, 20);  // payloads 1, 2; trailer 3
  s.Feed(f.Leader(), 0, 0x7F000001);
  EXPECT_EQ(s.Param(kIgnored), 1u);
  s.Feed(f, {0, 1});
  Datagram beyond = f.Payload(2);
  beyond[7] = 9;  // payload id 9 of a frame of two payload packets
  s.Feed(beyond);
  Datagram wrongTrailer = f.Trailer();
  wrongTrailer[7] = 5;
  s.Feed(wrongTrailer);
  EXPECT_EQ(s.Param(kIgnored), 3u);
  s.Feed(f, {2, 3});
  EXPECT_EQ(s.TakeBytes(), f.data);
  EXPECT_TRUE(s.requests.empty()) << "no gap entries for refused ids";
}

TEST(StreamAssembly, RepeatedLeaderIsIgnored) {
  ScriptedEngine s;
  ScriptFrame f = ScriptFrame::Bytes(4, 40, 20);
  s.Feed(f, {0, 1, 0, 2, 3});
  EXPECT_EQ(s.Param(kIgnored), 1u);
  EXPECT_EQ(s.TakeBytes(), f.data);
}

TEST(StreamAssembly, FullPoolAbandonsTheOldestFrameBeingAssembled) {
  ScriptedEngine s(2);
  ScriptFrame a = ScriptFrame::Bytes(1, 40, 20), b = ScriptFrame::Bytes(2, 40, 20), c = ScriptFrame::Bytes(3, 40, 20);
  s.Feed(a, {0, 1});  // trailer and packet 2 never come
  s.Feed(b, {0, 1, 2});
  EXPECT_TRUE(s.engine.IsBufferFull(ScriptedEngine::kDevice, 0));
  s.FeedAll(c);
  EXPECT_EQ(s.Param(kLostImages), 1u);
  EXPECT_EQ(s.Param(kLostPackets), 2u) << "packet 2 and the trailer of block 1";
  EXPECT_EQ(s.StreamStat(0xC004), 1u);
  b.Make();
  s.Feed(b.Trailer());
  std::vector<uint32_t> order;
  while (s.Take([&](const CFrameRecord& r) { order.push_back(r.blockId); })) {
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{3, 2}));
}

TEST(StreamAssembly, WhileEveryRecordIsCompletedNewFramesAreIgnored) {
  ScriptedEngine s(1);
  ScriptFrame a = ScriptFrame::Bytes(1, 40, 20), b = ScriptFrame::Bytes(2, 40, 20);
  s.FeedAll(a);
  s.FeedAll(b);
  EXPECT_EQ(s.Param(kIgnored), 4u);
  EXPECT_EQ(s.Param(kLostImages), 0u);
  EXPECT_EQ(s.TakeBytes(), a.data);
}

TEST(StreamAssembly, FrameAbandonedAfterItsMaximumTime) {
  ScriptedEngine s;
  s.engine.SetDriverParameter(0xB014, 5);  // MaxFrameTime, ms
  ScriptFrame f = ScriptFrame::Bytes(6, 100, 20);
  s.Feed(f, {0, 1, 2});
  s.Advance(5 * kMs);
  s.Housekeeping();
  EXPECT_EQ(s.Param(kLostImages), 0u) << "not more than 5 ms old yet";
  s.Advance(1);
  s.Housekeeping();
  EXPECT_EQ(s.Param(kLostImages), 1u);
  EXPECT_EQ(s.Param(kLostPackets), 4u);  // payloads 3 to 5 and the trailer
  s.Feed(f, {3, 4, 5, 6});
  EXPECT_TRUE(s.engine.IsBufferEmpty(ScriptedEngine::kDevice, 0));
}

TEST(StreamAssembly, AnAbandonedFrameCountsOnlyThePacketsThatNeverCame) {
  struct Case {
    const char* name;
    std::vector<uint32_t> ids;  // of a frame of payloads 1..5, trailer 6
    uint64_t lost;
  } cases[] = {
      {"only the trailer lost", {0, 1, 2, 3, 4, 5}, 1},
      {"a gap and the trailer lost", {0, 1, 3, 4, 5}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedEngine s;
    s.engine.SetDriverParameter(0xB014, 5);  // MaxFrameTime, ms
    ScriptFrame f = ScriptFrame::Bytes(6, 100, 20);
    for (uint32_t id : c.ids) s.Feed(f.Packet(id));
    s.Advance(5 * kMs + 1);
    s.Housekeeping();
    EXPECT_EQ(s.Param(kLostImages), 1u);
    EXPECT_EQ(s.Param(kLostPackets), c.lost);
  }
}

TEST(StreamAssembly, IncompleteFramesAcceptedWithinTheAllowedMissingCount) {
  struct Case {
    uint32_t allowed;
    std::vector<uint32_t> lost;
    bool completes;
  } cases[] = {
      {1, {3}, true},
      {1, {2, 4}, false},
      {2, {2, 4}, true},
      {7, {2, 3, 4, 5}, true},  // as many as the frame's 7 packets
      {8, {2, 4}, false},       // more than them: no frame is accepted
      {100, {2, 4}, false},
      {100, {2, 3, 4, 5}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.allowed << " allowed, " << c.lost.size() << " lost");
    ScriptedEngine s;
    s.engine.SetDriverParameter(0xB002, 1);  // AcceptIncompleteImage
    s.engine.SetDriverParameter(0xB008, c.allowed);  // MaxMissingPacketsCount
    ScriptFrame f = ScriptFrame::Bytes(2, 100, 20);
    for (uint32_t id = 0; id <= f.TrailerId(); ++id)
      if (std::find(c.lost.begin(), c.lost.end(), id) == c.lost.end()) s.Feed(f.Packet(id));
    const uint64_t lost = c.completes ? c.lost.size() : 0;
    EXPECT_EQ(s.engine.GetPendingImagesCount(ScriptedEngine::kDevice, 0), c.completes ? 1u : 0u);
    EXPECT_EQ(s.Param(kIncomplete), c.completes ? 1u : 0u);
    EXPECT_EQ(s.Param(kLostPackets), lost);
    if (c.completes) {
      EXPECT_TRUE(s.Take([&](const CFrameRecord& r) { EXPECT_EQ(r.missingPackets, lost); }));
    }
  }
}

TEST(StreamAssembly, MissingPacketsIsTheStreamsRunningTotal) {
  ScriptedEngine s;
  s.engine.SetDriverParameter(0xB002, 1);
  ScriptFrame a = ScriptFrame::Bytes(1, 60, 20), b = ScriptFrame::Bytes(2, 60, 20);
  s.Feed(a, {0, 1, 3, 4});
  s.Feed(b, {0, 1, 3, 4});
  std::vector<uint64_t> totals;
  while (s.Take([&](const CFrameRecord& r) { totals.push_back(r.missingPackets); })) {
  }
  EXPECT_EQ(totals, (std::vector<uint64_t>{1, 2}));
}

TEST(StreamAssembly, FrameWithTrailerCompletesWhenItsGapIsFilledLate) {
  ScriptedEngine s;
  ScriptFrame f = ScriptFrame::Bytes(8, 80, 20);
  s.Feed(f, {0, 1, 2, 4, 5});  // 3 missing; the trailer is 5
  EXPECT_TRUE(s.engine.IsBufferEmpty(ScriptedEngine::kDevice, 0));
  s.Feed(f.Payload(3, gvsp::kStatusResent));
  EXPECT_EQ(s.TakeBytes(), f.data) << "no later block needed to complete it";
}

TEST(StreamAssembly, ChunkDataFramesComplete) {
  ScriptedEngine s;
  std::vector<uint8_t> chunk(70);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = uint8_t(i * 3);
  gvsp::ChunkLeaderWithFormat leader{};
  leader.leader.header = gvsp::MakeHeader(0, 11, gvsp::kFormatLeader, 0);
  leader.leader.payloadType.set(gvsp::kPayloadChunkData);
  leader.pixelFormat.set(pixel::kMono8);
  Datagram l(sizeof leader);
  gvsp::Store(l.data(), leader);
  s.Feed(l);
  for (uint32_t id = 1; id <= 4; ++id) {
    const std::size_t from = (id - 1) * 20, n = std::min<std::size_t>(20, chunk.size() - from);
    Datagram p(8 + n);
    gvsp::Store(p.data(), gvsp::MakeHeader(0, 11, gvsp::kFormatPayload, id));
    std::memcpy(p.data() + 8, chunk.data() + from, n);
    s.Feed(p);
  }
  gvsp::Trailer t{};
  t.header = gvsp::MakeHeader(0, 11, gvsp::kFormatTrailer, 5);
  t.payloadType.set(gvsp::kPayloadChunkData);
  t.sizeYOrLength.set(70);
  Datagram td(sizeof t);
  gvsp::Store(td.data(), t);
  s.Feed(td);
  EXPECT_TRUE(s.Take([&](const CFrameRecord& r) {
    EXPECT_EQ(r.payloadType, kPayloadTypeChunkData);
    EXPECT_EQ(r.pixelType, pixel::kMono8);
    EXPECT_EQ(std::vector<uint8_t>(r.Data(), r.Data() + r.size), chunk);
  }));
}

}  // namespace
}  // namespace tsx
