// Packet resend on a manual clock: the cursor, the slot timers, retries,
// and the request frames as a decoder of the wire sees them.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "harness.h"

namespace {

using namespace pst;
using namespace pktsieve;

constexpr LONGLONG kTicksPerUs = ndis::kTicksPerSecond / 1000000;

uint32_t Get(const Bytes& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | b[at + i];
  return v;
}

struct Request {
  uint16_t block, stream;
  uint32_t first, last;
};
// A resend request read from the frame the way a camera reads it.
Request Decode(const Bytes& f) {
  EXPECT_EQ(f.size(), 62u);
  EXPECT_EQ(Get(f, 12, 2), 0x0800u);
  EXPECT_EQ(Get(f, 16, 2), 48u);         // IPv4 total length
  EXPECT_EQ(f[22], 68);                  // time to live
  EXPECT_EQ(Get(f, 26, 4), kHost);
  EXPECT_EQ(Get(f, 30, 4), kCamera);
  EXPECT_EQ(Get(f, 34, 2), kPort);
  EXPECT_EQ(Get(f, 36, 2), 3956u);
  EXPECT_EQ(Get(f, 38, 2), 28u);
  EXPECT_EQ(f[42], 0x42);
  EXPECT_EQ(Get(f, 44, 2), 0x0040u);
  EXPECT_EQ(Get(f, 46, 2), 12u);
  uint32_t sum = 0;
  for (size_t i = 14; i < 34; i += 2) sum += Get(f, i, 2);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  EXPECT_EQ(sum, 0xFFFFu) << "IPv4 header checksum";
  return Request{static_cast<uint16_t>(Get(f, 52, 2)), static_cast<uint16_t>(Get(f, 50, 2)), Get(f, 55, 3),
                 Get(f, 59, 3)};
}

struct Resend : Driver {
  Image img{5, 64, 16, 64, 77};  // 16 payload packets
  void SetUp() override {
    ndis::UseManualClock();
    Driver::SetUp();
    ASSERT_EQ(SetPort(kPort), STATUS_SUCCESS);
    ASSERT_EQ(Create(kCamera, 3), STATUS_SUCCESS);
    ASSERT_EQ(SetChannelValue(kChannelPacketResend, 1), STATUS_SUCCESS);
  }
  void TearDown() override {
    Driver::TearDown();
    ndis::UseRealClock();
  }
  void Us(LONGLONG us) { ndis::AdvanceClock(us * kTicksPerUs); }
  uint32_t Pending() {
    uint32_t v = 99;
    EXPECT_EQ(Call(kPendingCount, KeyIn{kCamera}, &v, 4), STATUS_SUCCESS);
    return v;
  }
};

TEST_F(Resend, LateInOrderPacketSendsNothing) {
  SendImage(img, {0, 1, 2, 4, 5});
  EXPECT_EQ(ChannelValue(kChannelConsumedBuffer), 2u);  // 4 and 5 wait ahead of the cursor
  SendImage(img, {3});
  EXPECT_EQ(ChannelValue(kChannelConsumedBuffer), 0u);
  Us(15000);
  for (uint32_t id = 6; id <= img.payloads() + 1; ++id) Send(img.Get(id));
  EXPECT_TRUE(feeder->sent().empty());
  EXPECT_EQ(Pending(), 1u);
  FrameDescriptor d;
  ASSERT_EQ(GetFrame(&d), STATUS_SUCCESS);
  EXPECT_EQ(Read(d), img.pixels);
  Us(100000);
  EXPECT_TRUE(feeder->sent().empty());  // a finished frame arms nothing
}

// A resend that comes after its frame and the next one have finished
// starts no frame again: no buffer is taken, nothing is asked for.
TEST_F(Resend, LateResendOfAFinishedFrameStartsNothing) {
  Image next(6, 64, 16, 64, 78);
  SendImage(img);
  SendImage(next);
  EXPECT_EQ(Pending(), 2u);
  Send(img.Get(3));
  Us(100000);
  EXPECT_TRUE(feeder->sent().empty());
  EXPECT_EQ(ChannelValue(kChannelFrameCount), 0u);  // no slot in use
  EXPECT_EQ(Pending(), 2u);
}

// A chunk-data frame that lost a packet asks for it as an image frame does
// and completes with the resent packet.
TEST_F(Resend, LostChunkPacketIsAskedForAndRepaired) {
  ASSERT_EQ(Call(kSetBufferSize, KeySizeIn{kCamera, 256}), STATUS_SUCCESS);
  Chunk chunk(9, 256, 64, 40);
  SendImage(chunk, {0, 1, 2, 4, 5});
  EXPECT_EQ(Pending(), 0u);
  Us(16200);
  auto sent = feeder->sent();
  ASSERT_EQ(sent.size(), 1u);
  Request r = Decode(sent[0]);
  EXPECT_EQ(r.block, 9);
  EXPECT_EQ(r.first, 3u);
  EXPECT_EQ(r.last, 3u);
  Bytes resent = chunk.Payload(3);
  resent[1] = 0x00;
  resent[0] = 0x01;  // status 0x0100: resent
  Send(resent);
  ASSERT_EQ(Pending(), 1u);
  FrameDescriptor d;
  ASSERT_EQ(GetFrame(&d), STATUS_SUCCESS);
  EXPECT_EQ(d.payloadType, 4);
  EXPECT_EQ(Read(d), chunk.data);
  EXPECT_EQ(Param(kLostPackets), 0u);
  Us(100000);
  EXPECT_EQ(feeder->sent().size(), 1u);
}

// A frame opened by payload packets and given up before its leader came:
// the leader that comes late is the answer to the request, not a new run.
TEST_F(Resend, LeaderOfAFrameGivenUpStartsNothing) {
  SendImage(img, {1, 2});
  for (int i = 0; i < 8; ++i) Us(6200);  // the leader is asked for until the retries run out
  EXPECT_EQ(Param(kResendRetriesExceeded), 1u);
  EXPECT_EQ(Param(kLostImages), 1u);
  size_t requests = feeder->sent().size();
  Send(img.Leader());
  EXPECT_EQ(ChannelValue(kChannelFrameCount), 0u);
  Us(100000);
  EXPECT_EQ(feeder->sent().size(), requests);
  Image next(6, 64, 16, 64, 78);
  SendImage(next);
  FrameDescriptor d;
  ASSERT_EQ(GetFrame(&d), STATUS_SUCCESS);
  EXPECT_EQ(d.blockId, 6u);
  EXPECT_EQ(Pending(), 1u);
}

struct GapCase {
  uint32_t groupSize, last;
};
class Gap : public Resend, public ::testing::WithParamInterface<GapCase> {};
TEST_P(Gap, OneRequestAfterTheFirstWait) {
  ASSERT_EQ(SetParameter(kPacketResendGroupSize, GetParam().groupSize), STATUS_SUCCESS);
  SendImage(img, {0, 1, 2, 4});
  Us(16000);
  EXPECT_TRUE(feeder->sent().empty());
  Us(200);  // past the first due time of 16100 us
  auto sent = feeder->sent();
  ASSERT_EQ(sent.size(), 1u);
  Request r = Decode(sent[0]);
  EXPECT_EQ(r.block, 5);
  EXPECT_EQ(r.stream, 0);
  EXPECT_EQ(r.first, 3u);
  EXPECT_EQ(r.last, GetParam().last);
  EXPECT_EQ(Param(kPacketResendsAmount), 1u);
  EXPECT_EQ(ChannelValue(kChannelPacketResendsAmount), 1u);
  // The camera answers; the frame completes and nothing more is asked.
  for (uint32_t id = 3; id <= img.payloads() + 1; ++id)
    if (id != 4) Send(img.Get(id));
  Us(100000);
  EXPECT_EQ(feeder->sent().size(), 1u);
  FrameDescriptor d;
  ASSERT_EQ(GetFrame(&d), STATUS_SUCCESS);
  EXPECT_EQ(Read(d), img.pixels);
}
INSTANTIATE_TEST_SUITE_P(GroupSize, Gap, ::testing::Values(GapCase{1, 3}, GapCase{4, 6}));

// The first wait follows PacketResendTimeout + 1100 us, at least 2000 us.
struct DueCase {
  uint32_t timeout;
  LONGLONG quietUs, sentByUs;
};
class FirstDue : public Resend, public ::testing::WithParamInterface<DueCase> {};
TEST_P(FirstDue, RequestWaitsForTheDerivedDueTime) {
  ASSERT_EQ(SetParameter(kPacketResendTimeout, GetParam().timeout), STATUS_SUCCESS);
  SendImage(img, {0, 1, 2, 4});
  Us(GetParam().quietUs);
  EXPECT_TRUE(feeder->sent().empty());
  Us(GetParam().sentByUs - GetParam().quietUs);
  EXPECT_EQ(feeder->sent().size(), 1u);
}
INSTANTIATE_TEST_SUITE_P(Timeouts, FirstDue,
                         ::testing::Values(DueCase{100, 1900, 2100}, DueCase{5000, 6000, 6200},
                                           DueCase{15000, 16000, 16200}));

// Each in-order packet moves the first wait on: the request follows the
// last of them by the due time, however long the packets took to come
// (here longer than one due time, so the timer fires early and again).
TEST_F(Resend, FirstWaitRunsFromTheLastInOrderPacket) {
  ASSERT_EQ(SetParameter(kPacketResendTimeout, 5000), STATUS_SUCCESS);  // due 6100 us
  for (uint32_t id = 0; id <= 3; ++id) {
    Send(img.Get(id));
    Us(4000);
    EXPECT_TRUE(feeder->sent().empty()) << "after packet " << id;
  }
  Send(img.Get(5));  // 4 is lost; an id ahead does not move the wait
  Us(6100 - 4000 - 100);
  EXPECT_TRUE(feeder->sent().empty());
  Us(200);
  auto sent = feeder->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Decode(sent[0]).first, 4u);
  Us(5000);  // the next wait is the response time-out's (6100 us), not yet over
  EXPECT_EQ(feeder->sent().size(), 1u);
}

struct RetryCase {
  uint32_t maxRetry, requests;
};
class Retries : public Resend, public ::testing::WithParamInterface<RetryCase> {};
TEST_P(Retries, ExceededRetriesGiveThePacketUp) {
  ASSERT_EQ(SetParameter(kMaxResendPacketRetry, GetParam().maxRetry), STATUS_SUCCESS);
  SendImage(img, {0, 1, 2, 4});
  Us(16200);
  for (uint32_t i = 0; i < GetParam().requests + 3; ++i) Us(6200);
  EXPECT_EQ(feeder->sent().size(), GetParam().requests);
  EXPECT_EQ(Param(kResendRetriesExceeded), 1u);
  EXPECT_EQ(Param(kResendTimeExceeded), 0u);
  // Without AcceptIncompleteImage the frame is given up and dropped.
  EXPECT_EQ(Param(kLostImages), 1u);
  EXPECT_EQ(Pending(), 0u);
  EXPECT_EQ(ChannelValue(kChannelFrameCount), 0u);
}
// The retry count stops at 254 whatever the parameter says.
INSTANTIATE_TEST_SUITE_P(Max, Retries, ::testing::Values(RetryCase{5, 5}, RetryCase{1000, 254}));

TEST_F(Resend, OffSendsNothing) {
  struct Case {
    uint32_t enable, channel;
  } cases[] = {{0, 1}, {1, 0}};
  uint16_t block = 1;
  for (const Case& c : cases) {
    ASSERT_EQ(SetParameter(kEnablePacketResend, c.enable), STATUS_SUCCESS);
    ASSERT_EQ(SetChannelValue(kChannelPacketResend, c.channel), STATUS_SUCCESS);
    Image frame(block, 64, 16, 64, block);
    ++block;
    SendImage(frame, {1, 2});  // before the leader: not stored
    SendImage(frame, {0, 3, 5});
    Us(200000);
    EXPECT_TRUE(feeder->sent().empty());
    EXPECT_EQ(ChannelValue(kChannelStoredBuffer), 0u);
  }
}

TEST_F(Resend, PacketsBeforeTheLeaderAreKeptAndReplayed) {
  SendImage(img, {1, 2});
  auto sent = feeder->sent();
  ASSERT_EQ(sent.size(), 1u);  // the leader is asked for at once
  EXPECT_EQ(Decode(sent[0]).first, 0u);
  EXPECT_EQ(ChannelValue(kChannelStoredBuffer), 2u);
  SendImage(img, {0});
  EXPECT_EQ(ChannelValue(kChannelStoredBuffer), 0u);
  for (uint32_t id = 3; id <= img.payloads() + 1; ++id) Send(img.Get(id));
  FrameDescriptor d;
  ASSERT_EQ(GetFrame(&d), STATUS_SUCCESS);
  EXPECT_EQ(Read(d), img.pixels);
  EXPECT_EQ(Param(kPayloadPackets), img.payloads());
}

// After a detach the channel finds no send resources: its timers run out
// without sending, and the channel is freed with them.
TEST_F(Resend, DetachedAdapterSendsNothing) {
  SendImage(img, {0, 1, 2, 4});
  ASSERT_EQ(feeder->Pause(), NDIS_STATUS_SUCCESS);
  feeder->Detach();
  for (int i = 0; i < 10; ++i) Us(16200);
  EXPECT_TRUE(feeder->sent().empty());
  EXPECT_EQ(Param(kPacketResendsAmount), 0u);
  EXPECT_EQ(dev->Close(), STATUS_SUCCESS);
  dev.reset();
  feeder.reset();
}

TEST_F(Resend, RemovedPacketStatusGivesTheFrameUp) {
  SendImage(img, {0, 1, 2});
  Send(Gvsp(0x8011, img.block, 3, 3, {}));
  EXPECT_EQ(Param(kLostImages), 1u);
  EXPECT_EQ(ChannelValue(kChannelFrameCount), 0u);
  EXPECT_EQ(Param(kIgnoredPackets), 0u);
}

TEST_F(Resend, MaxFrameTimeGivesASlowFrameUp) {
  ASSERT_EQ(SetParameter(kMaxFrameTime, 10), STATUS_SUCCESS);
  SendImage(img, {0, 1, 2, 4});
  Us(11000);
  Send(img.Tail());
  EXPECT_EQ(Param(kFrameTimeExceeded), 1u);
  EXPECT_EQ(Param(kLostImages), 1u);
  EXPECT_EQ(Pending(), 0u);
}

TEST_F(Resend, FrameStartOnlyOnLeader) {
  ASSERT_EQ(SetParameter(kFrameStartOnlyOnLeader, 1), STATUS_SUCCESS);
  SendImage(img, {1, 2});
  EXPECT_TRUE(feeder->sent().empty());
  EXPECT_EQ(Param(kIgnoredPackets), 2u);
}

// Every request the driver sends decodes as a GVCP PACKETRESEND with good
// checksums.
TEST_F(Resend, RequestsDecodeInTshark) {
  ASSERT_EQ(SetParameter(kPacketResendGroupSize, 2), STATUS_SUCCESS);
  SendImage(img, {1});                // asks for the leader
  SendImage(img, {0, 2, 3, 6, 9});    // gap at 4 after 3 arrived
  Us(16200);
  Us(6200);
  auto sent = feeder->sent();
  ASSERT_GE(sent.size(), 3u);
  char path[] = "/tmp/pktsieve-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    std::ofstream out(path, std::ios::binary);
    auto put = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    put(0xA1B2C3D4);
    put(0x00040002);  // version 2.4
    put(0);
    put(0);
    put(65535);
    put(1);  // Ethernet
    for (const Bytes& f : sent) {
      put(0);
      put(0);
      put(static_cast<uint32_t>(f.size()));
      put(static_cast<uint32_t>(f.size()));
      out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    }
  }
  std::string cmd = std::string("tshark -n -r ") + path +
                    " -o ip.check_checksum:TRUE -o udp.check_checksum:TRUE -d udp.port==3956,gvcp"
                    " -T fields -E separator=, -e ip.checksum.status -e udp.checksum.status -e gvcp.cmd.command"
                    " -e gvcp.cmd.resend.blockid -e gvcp.cmd.resend.firstpacketid -e gvcp.cmd.resend.lastpacketid"
                    " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string text;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) text += buf;
  pclose(p);
  unlink(path);
  std::istringstream lines(text);
  std::string line;
  size_t n = 0;
  while (std::getline(lines, line)) {
    Request r = Decode(sent[n]);
    // IPv4 checksum good (1); UDP checksum not present (3).
    char want[96];
    std::snprintf(want, sizeof want, "1,3,0x0040,0x%04x,0x%06x,0x%06x", r.block, r.first, r.last);
    EXPECT_EQ(line, want) << "frame " << n;
    ++n;
  }
  EXPECT_EQ(n, sent.size());
}

}  // namespace
