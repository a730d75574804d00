// The socket image engine receiving the simulated camera's GVSP over the
// loopback of a test network namespace: whole frames at 30 fps and at the
// highest rate, lost packets asked for again, and the assembly cases of the
// scripted tests played by the camera's fault injection.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "gigecam/Camera.h"
#include "gigecam/Streamer.h"
#include "tessaron/gvcp/GvcpMessages.h"
#include "stream/StreamNetwork.h"
#include "stream/StreamScript.h"

namespace tsx {
namespace {

using namespace test;
using namespace std::chrono_literals;
using gigecam::Streamer;

// Checks frames: every byte as sent, numbers without gaps or repeats.
struct FrameCheck {
  explicit FrameCheck(uint32_t width, uint32_t height) : size(std::size_t(width) * height) {}
  void operator()(const CFrameRecord& r) {
    if (r.size != size || !Streamer::IsIntact(r.Data(), r.size)) ++damaged;
    const uint64_t n = Streamer::FrameNumberOf(r.Data(), r.size);
    if (!numbers.insert(n).second) ++repeated;
    if (r.blockId != Streamer::BlockIdOf(n)) ++damaged;
  }
  bool Contiguous(std::size_t count) const {
    return numbers.size() == count && (numbers.empty() || (*numbers.begin() == 0 && *numbers.rbegin() == count - 1));
  }
  std::size_t size;
  std::set<uint64_t> numbers;
  int damaged = 0, repeated = 0;
};

TEST(StreamLoopback, Mono8At30FramesPerSecond) {
  TSX_STREAM_REQUIRE_NETNS();
  StreamNetwork net(1, [](int, gigecam::CameraConfig& c) {
    c.stream.frameRate = 30;
    c.stream.frameCount = 30;
  });
  net.PatientResend();
  net.Connect(0);
  net.StartStreaming(0, 640, 480);
  FrameCheck check(640, 480);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(net.Collect(0, 30, std::ref(check)), 30u) << net.Counters();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(check.damaged, 0);
  EXPECT_EQ(check.repeated, 0);
  EXPECT_TRUE(check.Contiguous(30));
  EXPECT_EQ(net.engine().GetDriverParameter(0xB104), 0u) << "no lost image";
  EXPECT_GT(seconds, 0.9) << "29 frame intervals of 33 ms";
}

// The camera sends as fast as loopback takes its datagrams (no bandwidth
// limit); what the receiving socket could not hold in the burst is asked
// for again once the burst is over. A frame lost whole is noticed by the
// frame after it, so the camera sends a few more than are checked.
TEST(StreamLoopback, FullHdAtTheHighestRate) {
  TSX_STREAM_REQUIRE_NETNS();
  constexpr uint32_t kFrames = 20, kSent = kFrames + 4;
  StreamNetwork net(1, [](int, gigecam::CameraConfig& c) {
    c.stream.frameCount = kSent;
    c.stream.bandwidth = 0;
    c.stream.historyFrames = kSent;
  });
  net.PatientResend(20000, 50);
  net.Connect(0, kSent);
  net.StartStreaming(0, 1920, 1080, 8000);
  FrameCheck check(1920, 1080);
  const auto start = std::chrono::steady_clock::now();
  net.Collect(0, kSent, std::ref(check), 1500ms);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(check.damaged, 0);
  EXPECT_EQ(check.repeated, 0);
  for (uint64_t n = 0; n < kFrames; ++n) EXPECT_TRUE(check.numbers.count(n)) << "frame " << n << "; " << net.Counters();
  ::testing::Test::RecordProperty("frames_per_second", std::to_string(kFrames / seconds));
  std::printf("1920x1080 Mono8, 8000-byte packets: %.1f frames/s delivered, %llu resend requests\n", kFrames / seconds,
              static_cast<unsigned long long>(net.engine().GetDriverParameter(0xB102)));
}

TEST(StreamLoopback, OnePercentLossWithResendLosesNoFrame) {
  TSX_STREAM_REQUIRE_NETNS();
  constexpr uint32_t kFrames = 1000;
  StreamNetwork net(1, [](int, gigecam::CameraConfig& c) {
    c.stream.frameCount = kFrames;
    c.stream.bandwidth = 12'000'000;
    c.stream.faults.loss = 0.01;
    c.stream.faults.seed = 11;
    c.stream.historyFrames = 256;
  });
  net.PatientResend();
  net.Connect(0, 32);
  net.StartStreaming(0, 320, 240);
  FrameCheck check(320, 240);
  EXPECT_EQ(net.Collect(0, kFrames, std::ref(check)), kFrames) << net.Counters();
  EXPECT_EQ(check.damaged, 0);
  EXPECT_EQ(check.repeated, 0);
  EXPECT_TRUE(check.Contiguous(kFrames));
  const gigecam::StreamCounters sent = net.camera(0).streamer().counters();
  EXPECT_GT(sent.dropped, 300u) << "about 1% of 55000 packets";
  EXPECT_GT(sent.resentPackets, 0u);
  EXPECT_EQ(net.engine().GetDriverParameter(0xB104), 0u);
  EXPECT_EQ(net.engine().GetDriverParameter(0xB106), 0u);
  EXPECT_GE(net.engine().GetDriverParameter(0xB102), 1u);
}

// Scripted faults of the camera, as the scripted packet tests have them.
TEST(StreamLoopback, AssemblyCasesFromTheCamera) {
  TSX_STREAM_REQUIRE_NETNS();
  struct Case {
    const char* name;
    std::function<bool(uint16_t, uint32_t)> drop;
    double reorder = 0;
    bool answerResend = true;
    std::vector<std::pair<uint32_t, uint32_t>> parameters;
    uint32_t frames = 4, pool = 10;
    std::size_t delivered;
    uint64_t lostImages = 0, incomplete = 0;
  };
  const Case cases[] = {
      {"complete frames, last packet clipped (307200 = 209 x 1464 + 1224)", {}, 0, true, {}, 4, 10, 4},
      {"lost leader asked for again", [](uint16_t b, uint32_t id) { return b == 2 && id == 0; }, 0, true, {}, 4, 10, 4},
      {"lost packet 1 asked for again", [](uint16_t b, uint32_t id) { return b == 2 && id == 1; }, 0, true, {}, 4, 10,
       4},
      {"resends fill gaps", [](uint16_t b, uint32_t id) { return b == 3 && id >= 5 && id <= 40; }, 0, true, {}, 4, 10,
       4},
      {"lost trailer asked for by the next frame", [](uint16_t b, uint32_t id) { return b == 1 && id == 211; }, 0,
       true, {}, 4, 10, 4},
      {"out of order", {}, 0.05, true, {}, 4, 10, 4},
      {"pool exhausted by frames that cannot complete: the oldest go",
       [](uint16_t, uint32_t id) { return id == 211; }, 0, false, {}, 5, 3, 0, 2},
      {"abandoned after its maximum time", [](uint16_t b, uint32_t id) { return b == 2 && id == 7; }, 0, false,
       {{0xB014, 100}}, 4, 10, 3, 1},
      {"incomplete accepted within the allowed missing count",
       [](uint16_t b, uint32_t id) { return b == 2 && id == 7; }, 0, false, {{0xB002, 1}, {0xB008, 1}}, 4, 10, 4, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamNetwork net(1, [&](int, gigecam::CameraConfig& config) {
      config.stream.frameCount = c.frames;
      config.stream.frameRate = 100;
      config.stream.faults.drop = c.drop;
      config.stream.faults.reorder = c.reorder;
      config.stream.faults.answerResend = c.answerResend;
    });
    for (const auto& [id, value] : c.parameters) net.engine().SetDriverParameter(id, value);
    net.Connect(0, c.pool);
    net.StartStreaming(0, 640, 480);
    ASSERT_TRUE(net.camera(0).streamer().waitForFrames(c.frames, 5s));
    std::this_thread::sleep_for(300ms);  // resends, time-outs
    // A frame's missing packets are the stream's running total: a frame
    // that raised it was completed without some of its packets.
    std::size_t incompleteSeen = 0;
    uint64_t missingSoFar = 0;
    const std::size_t got = net.Collect(
        0, c.frames,
        [&](const CFrameRecord& r) {
          if (r.missingPackets == missingSoFar) {
            EXPECT_TRUE(Streamer::IsIntact(r.Data(), r.size));
          } else {
            ++incompleteSeen;
            missingSoFar = r.missingPackets;
          }
        },
        500ms);
    EXPECT_EQ(got, c.delivered) << net.Counters();
    EXPECT_EQ(net.engine().GetDriverParameter(0xB104), c.lostImages);
    EXPECT_EQ(net.engine().GetDriverParameter(0xB106), c.incomplete);
    EXPECT_EQ(incompleteSeen, c.incomplete);
  }
}

// The camera's acquisition is started again: its block ids begin at 1 once
// more, and the new run's first leader comes after its packet 1. Neither is
// asked for again: packet 1 waited for its leader. (On a busy machine the
// camera, a thread of this process, can pause inside a frame; a trailer
// asked for after such a pause is no fault of the restart.)
TEST(StreamLoopback, ARestartedAcquisitionWithItsLeaderOvertakenLosesNoFrame) {
  TSX_STREAM_REQUIRE_NETNS();
  for (uint32_t resend : {1u, 0u}) {
    SCOPED_TRACE(resend ? "resend on" : "resend off");
    int leadersOfBlock1 = 0;
    StreamNetwork net(1, [&](int, gigecam::CameraConfig& config) {
      config.stream.frameCount = 3;
      config.stream.frameRate = 100;
      config.stream.faults.late = [&](uint16_t block, uint32_t id) {
        return block == 1 && id == 0 && ++leadersOfBlock1 == 2;
      };
    });
    net.engine().SetDriverParameter(0xB001, resend);  // EnablePacketResend
    net.Connect(0);
    std::vector<uint32_t> blocks;
    auto check = [&](const CFrameRecord& r) {
      EXPECT_TRUE(r.size == 320u * 240 && Streamer::IsIntact(r.Data(), r.size)) << r.blockId;
      blocks.push_back(r.blockId);
    };
    net.StartStreaming(0, 320, 240);
    EXPECT_EQ(net.Collect(0, 3, check), 3u) << net.Counters();
    net.StopStreaming(0);
    net.WriteRegister(0, 0xA014, 1);  // AcquisitionStart
    EXPECT_EQ(net.Collect(0, 3, check), 3u) << net.Counters();
    EXPECT_EQ(leadersOfBlock1, 2);
    EXPECT_EQ(blocks, (std::vector<uint32_t>{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(net.engine().GetDriverParameter(0xB104), 0u) << "lost images";
    for (const gigecam::CommandRecord& c : net.camera(0).history()) {
      if (c.command != uint16_t(gvcp::Command::PacketResend) || c.bytes.size() < sizeof(gvcp::PacketResendCommand))
        continue;
      const auto m = gvcp::LoadMessage<gvcp::PacketResendCommand>(c.bytes.data());
      EXPECT_FALSE(m.blockId.get() == 1 && m.firstPacketId.get() <= 1)
          << "block 1, packets " << m.firstPacketId.get() << " to " << m.lastPacketId.get() << " asked for again";
    }
  }
}

// Two cameras stream to one engine at once, each collected on its own
// thread (run under ThreadSanitizer too).
// The housekeeping sleeps while no frame is being assembled and is woken by
// the packet that starts one: the frame's time-out still ends it.
TEST(StreamLoopback, HousekeepingSleepsWhileNothingIsAssembled) {
  TSX_STREAM_REQUIRE_NETNS();
  StreamNetwork net(1, [](int, gigecam::CameraConfig& c) { c.stream.frameCount = 3; });
  net.Connect(0);
  auto waitFor = [](const std::function<bool()>& condition) {
    for (int i = 0; i < 500 && !condition(); ++i) std::this_thread::sleep_for(10ms);
    return condition();
  };
  CSocketImageEngine& engine = net.engine();
  EXPECT_TRUE(waitFor([&] { return engine.HousekeepingIdle(); }));
  net.StartStreaming(0, 320, 240);
  FrameCheck check(320, 240);
  EXPECT_EQ(net.Collect(0, 3, std::ref(check)), 3u) << net.Counters();
  EXPECT_TRUE(waitFor([&] { return engine.HousekeepingIdle(); })) << "asleep again once the frames are complete";

  engine.SetDriverParameter(0xB014, 20);  // MaxFrameTime, ms
  test::ScriptFrame f = test::ScriptFrame::Bytes(100, 400, 20);
  const std::vector<uint8_t> leader = f.Leader();
  engine.ProcessDatagram(StreamNetwork::CameraAddress(0), 0, leader.data(), leader.size());
  EXPECT_FALSE(engine.HousekeepingIdle()) << "woken by the frame's first packet";
  EXPECT_TRUE(waitFor([&] { return engine.GetDriverParameter(0xB104) == 1; })) << "the frame's time-out ended it";
  EXPECT_TRUE(waitFor([&] { return engine.HousekeepingIdle(); }));
}

TEST(StreamLoopback, TwoDevicesStreamAtOnce) {
  TSX_STREAM_REQUIRE_NETNS();
  constexpr uint32_t kFrames = 60;
  StreamNetwork net(2, [](int i, gigecam::CameraConfig& c) {
    c.stream.frameCount = kFrames;
    c.stream.frameRate = 60;
    c.stream.faults.loss = 0.01;
    c.stream.faults.seed = 3 + uint32_t(i);
    c.stream.historyFrames = kFrames;
  });
  net.PatientResend();
  for (int i = 0; i < 2; ++i) net.Connect(i, 32);
  for (int i = 0; i < 2; ++i) net.StartStreaming(i, 320, 240);
  FrameCheck checks[2] = {FrameCheck(320, 240), FrameCheck(320, 240)};
  std::thread second([&] { net.Collect(1, kFrames, std::ref(checks[1])); });
  net.Collect(0, kFrames, std::ref(checks[0]));
  second.join();
  for (const FrameCheck& c : checks) {
    EXPECT_EQ(c.damaged, 0);
    EXPECT_EQ(c.repeated, 0);
    EXPECT_TRUE(c.Contiguous(kFrames)) << c.numbers.size() << " frames; " << net.Counters();
  }
}

}  // namespace
}  // namespace tsx
