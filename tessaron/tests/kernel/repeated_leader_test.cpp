// The socket image engine and the packet filter driver (the kernel engine's
// receive path) fed the same GVSP sequences: a leader again for a block the
// stream finished lately is a repeat or a new run of the camera by one rule
// in both, so both deliver the same frames and count the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "stream/StreamScript.h"

namespace tsx {
namespace {

constexpr uint32_t kLostImages = 0xB104, kIgnored = 0xB105, kResends = 0xB102, kFrameCount = 0xC01A;
constexpr uint64_t kMs = 1'000'000;

// One frame sent: its block, camera time stamp, which of its packets, and
// the status they carry.
struct Sent {
  uint16_t block;
  uint64_t ts;
  bool leaderOnly = false;
  uint16_t status = gvsp::kStatusSuccess;
};

// What an engine made of a sequence.
struct Outcome {
  std::vector<std::pair<uint32_t, uint64_t>> frames;  // block and camera time stamp, in order
  bool intact = true;                                 // every frame's bytes are those sent
  uint64_t lostImages = 0, ignored = 0, resends = 0, assembling = 0;
  bool operator==(const Outcome& o) const {
    return frames == o.frames && intact == o.intact && lostImages == o.lostImages && ignored == o.ignored &&
           resends == o.resends && assembling == o.assembling;
  }
};

std::string Describe(const Outcome& o) {
  std::string s = "frames";
  for (const auto& [block, ts] : o.frames) s += " " + std::to_string(block) + "@" + std::to_string(ts);
  return s + (o.intact ? "" : " (damaged)") + "; lost images " + std::to_string(o.lostImages) + ", ignored " +
         std::to_string(o.ignored) + ", resends " + std::to_string(o.resends) + ", assembling " +
         std::to_string(o.assembling);
}

// 16 x 4 Mono8 in packets of 20 bytes: leader, payloads 1..4, trailer 5.
constexpr uint32_t kWidth = 16, kHeight = 4, kPerPacket = 20, kPackets = 6;

Outcome RunSocketEngine(const std::vector<Sent>& sequence) {
  test::ScriptedEngine s(8);
  for (const Sent& f : sequence) {
    test::ScriptFrame frame;
    frame.block = f.block;
    frame.width = kWidth;
    frame.height = kHeight;
    frame.bytesPerPacket = kPerPacket;
    frame.timestamp = f.ts;
    frame.Make();
    for (uint32_t id = 0; id <= (f.leaderOnly ? 0 : frame.TrailerId()); ++id) s.Feed(frame.Packet(id, f.status));
    s.Advance(kMs);
  }
  // Packets kept for a leader that never came are counted once they are
  // given up, by the next packet that comes.
  s.Advance(1000 * kMs);
  s.Feed(test::ScriptFrame::Bytes(999, 40, 20).Leader());
  Outcome o;
  o.assembling = s.StreamStat(kFrameCount) - 1;  // less the frame just opened
  CFrameRecord* r = nullptr;
  while (s.engine.GetImage(test::ScriptedEngine::kDevice, &r, 0)) {
    test::ScriptFrame sent;
    sent.block = uint16_t(r->blockId);
    sent.width = kWidth;
    sent.height = kHeight;
    sent.Make();
    o.frames.emplace_back(r->blockId, r->cameraTimestamp);
    o.intact = o.intact && std::vector<uint8_t>(r->Data(), r->Data() + r->size) == sent.data;
    s.engine.PopImage(test::ScriptedEngine::kDevice, r);
  }
  o.lostImages = s.Param(kLostImages);
  o.ignored = s.Param(kIgnored);
  o.resends = s.Param(kResends);
  return o;
}

struct DriverRun : pst::Driver {
  void TestBody() override {}
  Outcome Run(const std::vector<Sent>& sequence) {
    Outcome o;
    EXPECT_EQ(SetPort(pst::kPort), STATUS_SUCCESS);
    EXPECT_EQ(Create(pst::kCamera, 8), STATUS_SUCCESS);
    EXPECT_EQ(SetChannelValue(pktsieve::kChannelPacketResend, 1), STATUS_SUCCESS);  // as the socket engine's
    for (const Sent& f : sequence) {
      pst::Image img(f.block, kWidth, kHeight, kPerPacket, f.ts);
      for (uint32_t id = 0; id < (f.leaderOnly ? 1 : kPackets); ++id) {
        pst::Bytes packet = img.Get(id);
        pst::Be(packet, 0, f.status, 2);
        Send(packet);
      }
    }
    o.assembling = ChannelValue(kFrameCount);
    pktsieve::FrameDescriptor d{};
    while (GetFrame(&d) == STATUS_SUCCESS) {
      o.frames.emplace_back(d.blockId, d.cameraTimestamp);
      o.intact = o.intact && Read(d) == pst::Image(uint16_t(d.blockId), kWidth, kHeight, kPerPacket).pixels;
      EXPECT_EQ(Call(pktsieve::kReleaseFrame, pktsieve::KeyIndexIn{pst::kCamera, d.bufferIndex}), STATUS_SUCCESS);
    }
    o.lostImages = Param(kLostImages);
    o.ignored = Param(kIgnored);
    o.resends = Param(kResends);
    return o;
  }
};

Outcome RunDriver(const std::vector<Sent>& sequence) {
  DriverRun d;
  d.SetUp();
  Outcome o = d.Run(sequence);
  d.TearDown();
  return o;
}

using Frames = std::vector<std::pair<uint32_t, uint64_t>>;

struct Case {
  const char* name;
  std::vector<Sent> sequence;
  Frames frames;
  uint64_t ignored;
};

// Blocks 1 to 3 with a running clock (or stamped 0 by a camera without
// one), then what is sent again, then the next frame: block 4, or the next
// block of a new run.
std::vector<Sent> Run(Sent again, Sent next = {4, 104}, uint64_t clock = 100) {
  std::vector<Sent> s;
  for (uint16_t b = 1; b <= 3; ++b) s.push_back({b, clock ? clock + b : 0});
  s.push_back(again);
  s.push_back(next);
  return s;
}
std::vector<Sent> Clockless(Sent again, Sent next = {4, 0}) { return Run(again, next, 0); }

const Frames kOnce = {{1, 101}, {2, 102}, {3, 103}, {4, 104}};
const Frames kOnceClockless = {{1, 0}, {2, 0}, {3, 0}, {4, 0}};
constexpr uint16_t kResent = gvsp::kStatusResent;

const Case kCases[] = {
    {"leader of the newest again, same time stamp", Run({3, 103, true}), kOnce, 1},
    {"leader of an older one again, same time stamp", Run({1, 101, true}), kOnce, 1},
    {"the newest frame again, same time stamp", Run({3, 103}), kOnce, kPackets},
    {"an older frame again, same time stamp", Run({2, 102}), kOnce, kPackets},
    {"the newest block, another time stamp: a new run", Run({3, 900}, {4, 901}),
     {{1, 101}, {2, 102}, {3, 103}, {3, 900}, {4, 901}}, 0},
    {"an older block, another time stamp: a new run", Run({1, 900}, {2, 901}),
     {{1, 101}, {2, 102}, {3, 103}, {1, 900}, {2, 901}}, 0},
    {"resent leader of an older one, same time stamp", Run({1, 101, true, kResent}), kOnce, 1},
    // A camera without a clock: only a leader of the newest frame is taken
    // for a copy; one of an older block is the camera counting anew.
    {"no clock: leader of the newest again", Clockless({3, 0, true}), kOnceClockless, 1},
    {"no clock: the newest frame again", Clockless({3, 0}), kOnceClockless, kPackets},
    {"no clock: an older block again is a new run", Clockless({1, 0}, {2, 0}),
     {{1, 0}, {2, 0}, {3, 0}, {1, 0}, {2, 0}}, 0},
    {"no clock: a resent leader of an older block", Clockless({1, 0, true, kResent}), kOnceClockless, 1},
};

TEST(RepeatedLeader, BothEnginesDeliverAndCountAlike) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Outcome expected;
    expected.frames = c.frames;
    expected.ignored = c.ignored;
    const Outcome socket = RunSocketEngine(c.sequence), driver = RunDriver(c.sequence);
    EXPECT_TRUE(socket == expected) << "socket engine: " << Describe(socket);
    EXPECT_TRUE(driver == expected) << "driver: " << Describe(driver);
  }
}

}  // namespace
}  // namespace tsx
