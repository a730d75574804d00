// Packet resend of the socket image engine: gaps asked for at once, again
// after the response time-out up to the retry limit (on a clock the test
// drives), groups of consecutive ids, the previous block's trailer, the
// switches, and the request's bytes as tshark decodes them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "stream/StreamScript.h"
#include <test_support/requires.h>

namespace tsx {
namespace {

using namespace test;

constexpr uint64_t kUs = 1000;
constexpr uint32_t kPacketResends = 0xB102;

std::vector<std::pair<uint32_t, uint32_t>> Ranges(const std::vector<ResendRequest>& requests, std::size_t from = 0) {
  std::vector<std::pair<uint32_t, uint32_t>> r;
  for (std::size_t i = from; i < requests.size(); ++i) r.emplace_back(requests[i].first, requests[i].last);
  return r;
}

using RangeList = std::vector<std::pair<uint32_t, uint32_t>>;

TEST(StreamResend, GapIsAskedForWhenALaterPacketArrives) {
  ScriptedEngine s;
  ScriptFrame f = ScriptFrame::Bytes(3, 200, 20);  // payloads 1..10
  s.Feed(f, {0, 1, 2, 5});
  ASSERT_EQ(Ranges(s.requests), (RangeList{{3, 4}}));
  EXPECT_EQ(s.requests[0].block, 3u);
  EXPECT_EQ(s.requests[0].device, ScriptedEngine::kDevice);
  EXPECT_EQ(s.Param(kPacketResends), 1u);
  EXPECT_EQ(s.StreamStat(0xC002), 1u);
  // 3 arrives: only 4 is due again after the time-out.
  s.Feed(f.Payload(3, gvsp::kStatusResent));
  s.Advance(2001 * kUs);
  s.Housekeeping();
  EXPECT_EQ(Ranges(s.requests, 1), (RangeList{{4, 4}}));
  // The resent packets fill the gap exactly like first-time ones.
  s.Feed(f.Payload(4, gvsp::kStatusResent));
  for (uint32_t id = 6; id <= f.TrailerId(); ++id) s.Feed(f.Packet(id));
  EXPECT_EQ(s.TakeBytes(), f.data);
}

TEST(StreamResend, RequestsRepeatAfterTheTimeoutUpToTheRetryLimit) {
  struct Case {
    uint32_t timeoutUs, retries;
  } cases[] = {{2000, 5}, {500, 2}, {0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeoutUs);
    ScriptedEngine s;
    s.engine.SetDriverParameter(0xB004, c.timeoutUs);
    s.engine.SetDriverParameter(0xB005, c.retries);
    ScriptFrame f = ScriptFrame::Bytes(3, 100, 20);
    s.Feed(f, {0, 1, 3, 4, 5, 6});  // 2 missing: asked for once at once
    ASSERT_EQ(s.requests.size(), 1u);
    s.Advance(c.timeoutUs * kUs);
    s.Housekeeping();
    EXPECT_EQ(s.requests.size(), c.timeoutUs ? 1u : std::size_t(std::min(c.retries, 2u)))
        << "not strictly more than the time-out yet";
    for (int i = 0; i < 20; ++i) {
      s.Advance(c.timeoutUs * kUs + 1);
      s.Housekeeping();
    }
    EXPECT_EQ(s.requests.size(), c.retries);
    for (const ResendRequest& r : s.requests) EXPECT_EQ(std::make_pair(r.first, r.last), std::make_pair(2u, 2u));
  }
}

TEST(StreamResend, PacketCountTriggersTheCheckWithoutTheTimer) {
  ScriptedEngine s;
  s.engine.SetDriverParameter(0xB016, 3);  // ResendCheckPacketsCount
  ScriptFrame f = ScriptFrame::Bytes(3, 400, 20);  // payloads 1..20
  s.Feed(f, {0, 1, 3});  // packet 3 of the stream: the check finds nothing due
  ASSERT_EQ(s.requests.size(), 1u);
  s.Advance(3000 * kUs);
  s.Feed(f, {4, 5});
  EXPECT_EQ(s.requests.size(), 1u);
  s.Feed(f, {6});  // the sixth packet runs the check
  EXPECT_EQ(Ranges(s.requests, 1), (RangeList{{2, 2}}));
}

TEST(StreamResend, LongRunsAreSplitIntoGroups) {
  struct Case {
    uint32_t group, gap;
    RangeList expected;
  } cases[] = {
      {10, 11, {{2, 11}, {12, 12}}},
      {10, 25, {{2, 11}, {12, 21}, {22, 26}}},
      {4, 4, {{2, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    ScriptedEngine s;
    s.engine.SetDriverParameter(0xB015, c.group);
    ScriptFrame f = ScriptFrame::Bytes(3, 1000, 20);
    s.Feed(f, {0, 1});
    s.Feed(f.Payload(2 + c.gap));
    EXPECT_EQ(Ranges(s.requests), c.expected);
    EXPECT_EQ(s.Param(kPacketResends), c.expected.size());
    // The time-out check asks again in the same groups.
    s.Advance(2001 * kUs);
    s.Housekeeping();
    EXPECT_EQ(Ranges(s.requests, c.expected.size()), c.expected);
  }
}

TEST(StreamResend, TheNextBlockAsksForAMissingTrailer) {
  ScriptedEngine s;
  ScriptFrame a = ScriptFrame::Bytes(7, 60, 20), b = ScriptFrame::Bytes(8, 60, 20);
  s.Feed(a, {0, 1, 2, 3});  // trailer 4 lost
  EXPECT_TRUE(s.requests.empty());
  s.Feed(b, {0, 1});
  ASSERT_EQ(s.requests.size(), 1u);
  EXPECT_EQ(s.requests[0].block, 7u);
  EXPECT_EQ(std::make_pair(s.requests[0].first, s.requests[0].last), std::make_pair(4u, 4u));
  s.Feed(a.Trailer(gvsp::kStatusResent));
  EXPECT_EQ(s.TakeBytes(), a.data);
  // Trailer and last payload lost: the trailer is asked for, and when it
  // comes the payload packet too.
  ScriptFrame c = ScriptFrame::Bytes(9, 60, 20), d = ScriptFrame::Bytes(10, 60, 20);
  s.requests.clear();
  s.Feed(b, {2, 3, 4});
  s.Feed(c, {0, 1, 2});
  s.Feed(d, {0});
  ASSERT_EQ(Ranges(s.requests), (RangeList{{4, 4}}));
  s.Feed(c.Trailer(gvsp::kStatusResent));
  EXPECT_EQ(Ranges(s.requests), (RangeList{{4, 4}, {3, 3}}));
  s.Feed(c.Payload(3, gvsp::kStatusResent));
  EXPECT_EQ(s.TakeBytes(), b.data);
  EXPECT_EQ(s.TakeBytes(), c.data);
}

TEST(StreamResend, AQuietStreamHasAnUnaskedTrailerAskedFor) {
  ScriptedEngine s;
  ScriptFrame f = ScriptFrame::Bytes(3, 100, 20);  // payloads 1..5, trailer 6
  s.Feed(f, {0, 1, 2, 3});                          // 4, 5 and the trailer lost; no frame follows
  s.Advance(5'000 * kUs);
  s.Housekeeping();
  EXPECT_TRUE(s.requests.empty()) << "quiet for 5 ms only";
  s.Advance(1);
  s.Housekeeping();
  EXPECT_EQ(Ranges(s.requests), (RangeList{{6, 6}}));
  s.Advance(10'000 * kUs);
  s.Housekeeping();
  EXPECT_EQ(Ranges(s.requests, 1), (RangeList{{6, 6}})) << "asked again like any missing packet";
  // The trailer reveals the rest of the tail.
  s.Feed(f.Trailer(gvsp::kStatusResent));
  EXPECT_EQ(Ranges(s.requests, 2), (RangeList{{4, 5}}));
  s.Feed(f, {5, 4}, gvsp::kStatusResent);
  EXPECT_EQ(s.TakeBytes(), f.data);

  // A frame opened by a payload packet whose leader request went unanswered
  // is asked for again only by its own later packets.
  ScriptFrame g = ScriptFrame::Bytes(4, 100, 20);
  s.requests.clear();
  s.Feed(g, {3});
  for (int i = 0; i < 5; ++i) {
    s.Advance(5'001 * kUs);
    s.Housekeeping();
  }
  EXPECT_EQ(Ranges(s.requests), (RangeList{{0, 1}}));
}

TEST(StreamResend, AWholeMissedBlockIsAskedFor) {
  ScriptedEngine s;
  ScriptFrame a = ScriptFrame::Bytes(0xFFFE, 40, 20), b = ScriptFrame::Bytes(0xFFFF, 40, 20);
  ScriptFrame c = ScriptFrame::Bytes(2, 40, 20), d = ScriptFrame::Bytes(8, 40, 20);
  s.FeedAll(a);
  s.FeedAll(c);  // 0xFFFF and 1 never came (block ids skip 0)
  EXPECT_EQ(s.requests.size(), 2u);
  for (const ResendRequest& r : s.requests) EXPECT_EQ(std::make_pair(r.first, r.last), std::make_pair(0u, 1u));
  EXPECT_EQ(s.requests[0].block, 0xFFFFu);
  EXPECT_EQ(s.requests[1].block, 1u);
  s.Feed(b, {0, 1, 2, 3}, gvsp::kStatusResent);
  EXPECT_EQ(s.engine.GetPendingImagesCount(ScriptedEngine::kDevice, 0), 3u);
  // Block 1 is asked for again while it does not come, up to the retry limit.
  for (int i = 0; i < 10; ++i) {
    s.Advance(2'001 * kUs);
    s.Housekeeping();
  }
  EXPECT_EQ(s.requests.size(), 2u + 4u);
  EXPECT_EQ(s.requests.back().block, 1u);
  // A late packet of an older block, a gap too long, a camera counting anew: nothing.
  s.requests.clear();
  s.Feed(a.Payload(1));
  s.FeedAll(d);
  s.FeedAll(ScriptFrame::Bytes(1, 40, 20));
  EXPECT_TRUE(s.requests.empty());
}

TEST(StreamResend, ATrailerLostBeforeAWholeMissedBlockIsAskedForWhenQuiet) {
  ScriptedEngine s;
  ScriptFrame d = ScriptFrame::Bytes(3, 40, 20), e = ScriptFrame::Bytes(5, 40, 20);
  s.Feed(d, {0, 1, 2});
  s.FeedAll(e);  // block 4 lost whole: no frame before block 5 to ask for block 3's trailer
  ASSERT_EQ(Ranges(s.requests), (RangeList{{0, 1}}));
  EXPECT_EQ(s.requests[0].block, 4u);
  s.Advance(5'001 * kUs);
  s.Housekeeping();
  std::vector<uint32_t> askedOfBlock3;
  for (const ResendRequest& r : s.requests)
    if (r.block == 3) askedOfBlock3.push_back(r.first);
  EXPECT_EQ(askedOfBlock3, (std::vector<uint32_t>{3}));
  s.Feed(d.Trailer(gvsp::kStatusResent));
  EXPECT_EQ(s.TakeBytes(), e.data);
  EXPECT_EQ(s.TakeBytes(), d.data);
}

TEST(StreamResend, LostLeaderIsAskedForAtMostTheRetryLimit) {
  ScriptedEngine s;
  s.engine.SetDriverParameter(0xB005, 3);
  ScriptFrame f = ScriptFrame::Bytes(3, 400, 20);
  for (uint32_t id = 2; id <= 12; ++id) {
    s.Feed(f.Payload(id));
    s.Advance(2001 * kUs);
  }
  ASSERT_EQ(s.requests.size(), 3u);
  for (const ResendRequest& r : s.requests) EXPECT_EQ(std::make_pair(r.first, r.last), std::make_pair(0u, 1u));
  s.Feed(f.Leader(gvsp::kStatusResent));
  s.Feed(f.Payload(1, gvsp::kStatusResent));
  for (uint32_t id = 13; id <= f.TrailerId(); ++id) s.Feed(f.Packet(id));
  EXPECT_EQ(s.TakeBytes(), f.data);
}

TEST(StreamResend, NothingIsAskedForWithoutBothSwitches) {
  for (const auto& [enable, supported] : {std::pair{1u, 0u}, std::pair{0u, 1u}}) {
    ScriptedEngine s;
    s.engine.SetDriverParameter(0xB001, enable);
    s.engine.SetChannelParameter(ScriptedEngine::kDevice, 0xC017, supported);
    ScriptFrame f = ScriptFrame::Bytes(3, 100, 20);
    s.Feed(f, {2, 1, 3});  // payload before the leader, then a gap
    s.Feed(f, {5});
    s.Advance(10'000 * kUs);
    s.Housekeeping();
    EXPECT_TRUE(s.requests.empty());
    EXPECT_EQ(s.Param(kPacketResends), 0u);
  }
}

TEST(StreamResend, AFailedSendIsNotCounted) {
  ScriptedEngine s;
  s.sendResult = false;
  ScriptFrame f = ScriptFrame::Bytes(3, 100, 20);
  s.Feed(f, {0, 1, 3});
  EXPECT_EQ(s.requests.size(), 1u);
  EXPECT_EQ(s.Param(kPacketResends), 0u);
  EXPECT_EQ(s.StreamStat(0xC002), 0u);
}

// A classic pcap file of one Ethernet/IPv4/UDP datagram to port 3956.
void WritePcap(const std::string& path, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> frame(14 + 20 + 8);
  frame[12] = 0x08;  // IPv4
  uint8_t* ip = frame.data() + 14;
  ip[0] = 0x45;
  const uint16_t ipLength = uint16_t(20 + 8 + payload.size());
  gvcp::StoreBe16(ip + 2, ipLength);
  ip[8] = 64;
  ip[9] = 17;  // UDP
  gvcp::StoreBe32(ip + 12, 0xA9FE0001);
  gvcp::StoreBe32(ip + 16, 0xA9FE010A);
  uint32_t sum = 0;
  for (int i = 0; i < 20; i += 2) sum += gvcp::LoadBe16(ip + i);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  gvcp::StoreBe16(ip + 10, uint16_t(~sum));
  uint8_t* udp = ip + 20;
  gvcp::StoreBe16(udp, 50000);
  gvcp::StoreBe16(udp + 2, gvcp::kGvcpPort);
  gvcp::StoreBe16(udp + 4, uint16_t(8 + payload.size()));
  frame.insert(frame.end(), payload.begin(), payload.end());

  std::ofstream out(path, std::ios::binary);
  const uint32_t header[] = {0xA1B2C3D4, 0x00040002, 0, 0, 65535, 1};  // v2.4, Ethernet
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  const uint32_t record[] = {0, 0, uint32_t(frame.size()), uint32_t(frame.size())};
  out.write(reinterpret_cast<const char*>(record), sizeof record);
  out.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
}

std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf;
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
  ::pclose(p);
  return out;
}

TEST(StreamResend, RequestBytesAndTheirDecoding) {
  ScriptedEngine s(2);
  // 0x10002 trailers counted: the request id is their low 16 bits.
  for (uint32_t i = 0; i < 0x10002; ++i) {
    ScriptFrame f = ScriptFrame::Bytes(uint16_t(i % 0xFFFF + 1), 1, 20);
    s.FeedAll(f);
    s.engine.ClearImageBuffer(ScriptedEngine::kDevice);
  }
  ASSERT_EQ(s.Param(0xB185), 0x10002u);
  ScriptFrame g = ScriptFrame::Bytes(0x1234, 400, 20);
  s.Feed(g, {0, 1, 2, 3, 4, 8});
  ASSERT_EQ(s.requests.size(), 1u);
  const std::vector<uint8_t> expected = {0x42, 0x01, 0x00, 0x40, 0x00, 0x0C, 0x00, 0x02, 0x00, 0x00,
                                         0x12, 0x34, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x07};
  EXPECT_EQ(s.requests[0].bytes, expected);

  if (!test_support::have_program("tshark")) TEST_SKIP_MISSING("tshark");
  char dir[] = "/tmp/tsxresendXXXXXX";
  ASSERT_TRUE(::mkdtemp(dir));
  const std::string file = std::string(dir) + "/resend.pcap";
  WritePcap(file, expected);
  const std::string fields = Shell("tshark -r " + file +
                                   " -T fields -E separator=, -e gvcp.cmd.command -e gvcp.cmd.req_id"
                                   " -e gvcp.cmd.resend.streamchannelindex -e gvcp.cmd.resend.blockid"
                                   " -e gvcp.cmd.resend.firstpacketid -e gvcp.cmd.resend.lastpacketid 2>/dev/null");
  EXPECT_EQ(fields, "0x0040,0x0002,0x0000,0x1234,0x000005,0x000007\n");
  EXPECT_EQ(Shell("tshark -r " + file + " -Y _ws.malformed 2>/dev/null"), "");
  std::system((std::string("rm -rf ") + dir).c_str());
}

}  // namespace
}  // namespace tsx
