// The USB3 Vision engine over the simulated driver: each device's records
// and flags are its own, a stop while a frame is out keeps the records
// until the pop, a record the engine does not list is refused without a
// driver request, failed queue requests read as empty, and the driver
// file's version.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "engine/CU3VKernelImageEngine.h"
#include "gigecam/Streamer.h"
#include "usbsieve/camera.h"
#include "usbsieve/driver.h"
#include "usbsieve/host.h"

namespace tsx {
namespace {

using namespace u3v;
using namespace std::chrono_literals;
using gigecam::Streamer;

// A simulated camera plugged into the test's driver host, its handle, and
// the driver requests that make it stream (the device's own business, done
// here directly).
struct Camera {
  Camera(usbsieve::Host& host, const std::string& serial, double frameRate = 400) : sim([&] {
    usbsieve::CameraConfig c;
    c.camera.identity.serialNumber = serial;
    c.camera.stream.frameRate = frameRate;
    return c;
  }()) {
    handle = OpenDeviceFile(sim.plug(host));
  }
  ~Camera() { CloseHandle(handle); }
  bool Write(int32_t space, uint64_t address, uint32_t value, bool bigEndian) {
    auto r = std::make_unique<U3VTransferRequest>();
    r->direction = 1;
    r->registerSpace = space;
    r->address = address;
    r->length = 4;
    for (int i = 0; i < 4; ++i) r->data[i] = uint8_t(value >> (bigEndian ? 24 - 8 * i : 8 * i));
    return DriverIoControlInOut(handle, kIoControlTransfer, r.get(), sizeof *r);
  }
  // Opens the stream the engine prepared and starts a 16 x 4 image.
  bool Stream() {
    uint8_t open[12] = {kStreamOpen};
    return DriverIoControlIn(handle, kIoStreamControl, open, sizeof open) && Write(kSpaceDeviceMemory, 0xA000, 16, true) &&
           Write(kSpaceDeviceMemory, 0xA004, 4, true) && Write(kSpaceStreamInterface, kStreamControlRegister, 1, false) &&
           Write(kSpaceDeviceMemory, 0xA014, 1, true);
  }
  // The stream interface disabled: no further frames.
  bool Pause() { return Write(kSpaceStreamInterface, kStreamControlRegister, 0, false); }
  bool WaitFrames(uint64_t n) { return sim.waitForFrames(n, 5s); }
  // The engine's stream of `buffers` buffers, streaming until `frames` came.
  bool Start(CU3VKernelImageEngine& engine, uint32_t buffers, uint64_t frames) {
    return engine.StartStream(handle, buffers) && Stream() && WaitFrames(frames);
  }
  usbsieve::Camera sim;
  U3VHandle handle;
};

bool Intact(const U3VFrameRecord& r) {
  const auto* data = reinterpret_cast<const uint8_t*>(uintptr_t(r.data));
  return Streamer::IsIntact(data, r.dataSize) && Streamer::FrameNumberOf(data, r.dataSize) + 1 == r.blockId;
}

TEST(U3VEngine, TwoDevicesStreamAtOnceAndOneStopLeavesTheOtherAlone) {
  usbsieve::LocalHost host;
  CU3VKernelImageEngine engine;
  ASSERT_TRUE(engine.Initialize());
  Camera a(host, "U3V-A"), b(host, "U3V-B");
  for (Camera* c : {&a, &b}) {
    ASSERT_TRUE(engine.StartStream(c->handle, 4));
    ASSERT_TRUE(c->Stream());
  }
  // Each thread takes, checks and gives back frames of its own device.
  const auto consume = [&engine](Camera& c, int frames, std::atomic<int>& bad) {
    uint32_t last = 0;
    for (int n = 0; n < frames;) {
      U3VFrameRecord r{};
      if (!engine.GetImage(c.handle, &r)) {
        c.sim.waitFor([&](const usbsieve::Counters& k) { return k.frames > last; }, 100ms);
        continue;
      }
      if (!Intact(r) || r.blockId <= last || r.sizeX != 16 || r.sizeY != 4) ++bad;
      last = r.blockId;
      U3VFrameRecord give{};
      give.bufferIndex = r.bufferIndex;
      if (!engine.PopImage(c.handle, &give)) ++bad;
      ++n;
    }
  };
  std::atomic<int> bad{0};
  std::thread ta(consume, std::ref(a), 30, std::ref(bad)), tb(consume, std::ref(b), 30, std::ref(bad));
  ta.join();
  tb.join();
  EXPECT_EQ(bad, 0);

  // B holds a frame; A stops; B's held and current records stay. (All 30
  // taken frames went back: a 31st is queued.)
  ASSERT_TRUE(b.WaitFrames(31));
  U3VFrameRecord held{};
  ASSERT_TRUE(engine.GetImage(b.handle, &held));
  U3VFrameRecord hold{};
  hold.bufferIndex = held.bufferIndex;
  ASSERT_TRUE(engine.HoldImage(b.handle, &hold));
  EXPECT_EQ(uint32_t{hold.held}, 1u);
  EXPECT_EQ(engine.RecordCount(b.handle), 2u);
  ASSERT_TRUE(engine.StopStream(a.handle));
  EXPECT_EQ(engine.RecordCount(a.handle), 0u);
  EXPECT_EQ(engine.RecordCount(b.handle), 2u);
  EXPECT_TRUE(Intact(held));
  EXPECT_FALSE(engine.GetImage(a.handle, &held));

  // The held frame goes back as held and leaves the list.
  ASSERT_TRUE(engine.PopImage(b.handle, &hold));
  EXPECT_EQ(engine.RecordCount(b.handle), 1u);
  ASSERT_TRUE(engine.StopStream(b.handle));
}

TEST(U3VEngine, StopWhileAFrameIsOutKeepsTheRecordsUntilThePop) {
  usbsieve::LocalHost host;
  CU3VKernelImageEngine engine;
  Camera c(host, "U3V-STOP");
  ASSERT_TRUE(c.Start(engine, 4, 2));
  U3VFrameRecord out{};
  ASSERT_TRUE(engine.GetImage(c.handle, &out));
  ASSERT_TRUE(engine.StopStream(c.handle));
  EXPECT_EQ(engine.RecordCount(c.handle), 1u);
  EXPECT_TRUE(Intact(out)) << "the buffer stays mapped";
  U3VFrameRecord give{};
  give.bufferIndex = out.bufferIndex;
  EXPECT_TRUE(engine.PopImage(c.handle, &give)) << "not streaming: the records are freed";
  EXPECT_EQ(engine.RecordCount(c.handle), 0u);
  EXPECT_FALSE(engine.HoldImage(c.handle, &give));
  EXPECT_FALSE(engine.StopStream(c.handle)) << "the driver has no stream left to stop";
}

TEST(U3VEngine, APopOfAnUnlistedRecordAsksTheDriverNothing) {
  usbsieve::LocalHost host;
  CU3VKernelImageEngine engine;
  Camera c(host, "U3V-POP");
  ASSERT_TRUE(c.Start(engine, 4, 2));
  ASSERT_TRUE(c.Pause());
  U3VFrameRecord current{};
  ASSERT_TRUE(engine.GetImage(c.handle, &current));
  const uint32_t queued = engine.GetPendingImagesCount(c.handle);
  ASSERT_GE(queued, 2u);
  // The driver holds another completed frame; the engine lists only the
  // current one, so the other is not given back.
  U3VFrameRecord other{};
  other.bufferIndex = current.bufferIndex == 0 ? 1 : 0;
  EXPECT_FALSE(engine.PopImage(c.handle, &other));
  EXPECT_EQ(engine.GetPendingImagesCount(c.handle), queued);
  EXPECT_FALSE(engine.PopImage(c.handle, nullptr));
  U3VFrameRecord give{};
  give.bufferIndex = current.bufferIndex;
  EXPECT_TRUE(engine.PopImage(c.handle, &give));
  engine.StopStream(c.handle);
}

TEST(U3VEngine, FailedQueueRequestsReadAsAnEmptyQueue) {
  usbsieve::LocalHost host;
  CU3VKernelImageEngine engine;
  Camera c(host, "U3V-Q", 0);
  ASSERT_TRUE(engine.StartStream(c.handle, 1));
  uint8_t stats[32];
  ASSERT_TRUE(engine.GetStatistics(c.handle, stats));
  EXPECT_TRUE(engine.IsBufferEmpty(c.handle));
  EXPECT_FALSE(engine.IsBufferFull(c.handle));
  ASSERT_TRUE(c.Stream());
  ASSERT_TRUE(c.WaitFrames(1));
  EXPECT_FALSE(engine.IsBufferEmpty(c.handle));
  EXPECT_TRUE(engine.IsBufferFull(c.handle)) << "one buffer, filled";
  EXPECT_EQ(engine.GetPendingImagesCount(c.handle), 1u);

  c.sim.unplug();  // every request fails from now on
  EXPECT_TRUE(engine.IsBufferEmpty(c.handle));
  EXPECT_FALSE(engine.IsBufferFull(c.handle));
  EXPECT_EQ(engine.GetPendingImagesCount(c.handle), 0u);
  EXPECT_FALSE(engine.GetStatistics(c.handle, stats));
  EXPECT_FALSE(engine.ResetImageQueue(c.handle));
}

TEST(U3VEngine, StatisticsCountFramesAndResetWithValueTwo) {
  usbsieve::LocalHost host;
  CU3VKernelImageEngine engine;
  Camera c(host, "U3V-STAT");
  ASSERT_TRUE(engine.StartStream(c.handle, 2));
  ASSERT_TRUE(c.Stream());
  ASSERT_TRUE(c.sim.waitFor([](const usbsieve::Counters& k) { return k.lost > 0; }, 5s));
  uint8_t stats[32];
  ASSERT_TRUE(engine.GetStatistics(c.handle, stats));
  uint64_t words[4];
  std::memcpy(words, stats, sizeof words);
  EXPECT_GT(words[0], 0u);   // lost images: two buffers, nobody taking
  EXPECT_EQ(words[1], 2u);   // leaders
  EXPECT_EQ(words[2], 2u);   // one payload transfer each
  EXPECT_EQ(words[3], 2u);   // trailers
  EXPECT_FALSE(engine.SetStatisticsControl(c.handle, 7));
  ASSERT_TRUE(engine.SetStatisticsControl(c.handle, kStatisticsReset));
  ASSERT_TRUE(engine.GetStatistics(c.handle, stats));
  std::memcpy(words, stats, sizeof words);
  EXPECT_EQ(words[1], 0u);
  engine.StopStream(c.handle);
}

TEST(U3VEngine, DriverVersionIsTheDriverFilesOrZero) {
  usbsieve::LocalHost host;
  CU3VKernelImageEngine engine;
  const uint16_t version[4] = {2, 10, 0, 301};
  host.setDriverFileVersion(version);
  EXPECT_EQ(engine.GetDriverVersion(), "2.10.0.301");
  host.setDriverFileVersion(nullptr);
  EXPECT_EQ(engine.GetDriverVersion(), "0");
}

}  // namespace
}  // namespace tsx
