// The frame wait: a request left pending until a frame of its stream
// completes, and what cancels it.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "harness.h"
#include "internal.h"

namespace {

using namespace pst;
using namespace pktsieve;
using namespace std::chrono_literals;

struct Wait : Driver {
  void SetUp() override {
    Driver::SetUp();
    ASSERT_EQ(SetPort(kPort), STATUS_SUCCESS);
    ASSERT_EQ(Create(kCamera, 3), STATUS_SUCCESS);
  }
  struct Result {
    NTSTATUS status;
    uint32_t frames;
    ULONG returned;
  };
  Result WaitFor(int timeoutMs, int watchFd = -1, uint32_t key = kCamera, ndis::DeviceHandle* h = nullptr) {
    Result r{STATUS_UNSUCCESSFUL, 0xFFFFFFFF, 0};
    const KeyStreamIn in{key, 0};
    r.status = (h ? h : dev.get())->Control(kWaitFrameStream, &in, sizeof in, &r.frames, sizeof r.frames, &r.returned,
                                            timeoutMs, watchFd);
    return r;
  }
  std::future<Result> WaitInThread(int timeoutMs, int watchFd = -1) {
    return std::async(std::launch::async, [this, timeoutMs, watchFd] { return WaitFor(timeoutMs, watchFd); });
  }
  // The driver's pending waits.
  static size_t Pending() {
    KIRQL irql;
    KeAcquireSpinLock(&g.lock, &irql);
    size_t n = 0;
    for (LIST_ENTRY* e = g.waits.Flink; e != &g.waits; e = e->Flink) ++n;
    KeReleaseSpinLock(&g.lock, irql);
    return n;
  }
  static bool UntilPending(size_t n) {
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(1ms))
      if (Pending() == n) return true;
    return false;
  }
  Image img{1, 64, 16, 512};
};

TEST_F(Wait, AFrameAlreadyCompleteAnswersAtOnceWithTheCount) {
  SendImage(img);
  SendImage(Image(2, 64, 16, 512));
  const Result r = WaitFor(-1);  // no limit: it must not pend
  EXPECT_EQ(r.status, STATUS_SUCCESS);
  EXPECT_EQ(r.returned, 4u);
  EXPECT_EQ(r.frames, 2u);
  EXPECT_EQ(Pending(), 0u);
}

TEST_F(Wait, APendingWaitIsCompletedByTheNextWholeFrame) {
  auto waiting = WaitInThread(60'000);
  ASSERT_TRUE(UntilPending(1));
  // Packets of a frame that is not yet whole complete nothing.
  SendImage(img, {0, 1, 2});
  EXPECT_EQ(Pending(), 1u);
  SendImage(img, {3, 4});
  const Result r = waiting.get();
  EXPECT_EQ(r.status, STATUS_SUCCESS);
  EXPECT_EQ(r.returned, 4u);
  EXPECT_EQ(r.frames, 1u);
  FrameDescriptor d{};
  ASSERT_EQ(GetFrame(&d), STATUS_SUCCESS);
  EXPECT_EQ(d.blockId, 1u);
  EXPECT_EQ(Read(d), img.pixels);
  EXPECT_EQ(Pending(), 0u);
}

TEST_F(Wait, TheTimeLimitCancelsTheWaitAndLeavesNothingBehind) {
  const Result r = WaitFor(20);
  EXPECT_EQ(r.status, STATUS_IO_TIMEOUT);
  EXPECT_EQ(r.returned, 0u);
  EXPECT_EQ(r.frames, 0xFFFFFFFFu) << "no output with an error";
  EXPECT_EQ(Pending(), 0u);
  // The channel still works, and the next wait still pends.
  auto waiting = WaitInThread(60'000);
  ASSERT_TRUE(UntilPending(1));
  SendImage(img);
  EXPECT_EQ(waiting.get().status, STATUS_SUCCESS);
}

// What cancels a pending wait, each from another thread while it pends.
TEST_F(Wait, CloseChannelDeletionBufferFreeingAndTheWatchedDescriptorCancel) {
  struct Case {
    const char* what;
    std::function<void(Wait&, int pipeWrite)> cancel;
    bool closes;
  };
  const Case cases[] = {
      {"the handle's close", [](Wait& t, int) { t.dev->Close(); }, true},
      {"the channel's deletion",
       [](Wait& t, int) { EXPECT_EQ(t.Call(kDeleteChannel, KeyIn{kCamera}), STATUS_SUCCESS); }, false},
      {"the channel's buffers freed",
       [](Wait& t, int) { EXPECT_EQ(t.Call(kFreeStreamResources, KeyIn{kCamera}), STATUS_SUCCESS); }, false},
      {"the watched descriptor", [](Wait&, int w) { EXPECT_EQ(write(w, "x", 1), 1); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!dev) {
      dev = Open(proc);
      ASSERT_TRUE(dev);
    }
    Call(kDeleteChannel, KeyIn{kCamera});
    ASSERT_EQ(Create(kCamera, 3), STATUS_SUCCESS);
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    auto waiting = WaitInThread(60'000, p[0]);
    ASSERT_TRUE(UntilPending(1));
    c.cancel(*this, p[1]);
    const Result r = waiting.get();
    EXPECT_EQ(r.status, STATUS_CANCELLED);
    EXPECT_EQ(r.returned, 0u);
    EXPECT_EQ(Pending(), 0u);
    close(p[0]);
    close(p[1]);
    if (c.closes) dev.reset();
  }
}

TEST_F(Wait, AnUnknownOrForeignChannelIsRefusedWithoutPending) {
  EXPECT_EQ(WaitFor(-1, -1, kCamera + 1).status, STATUS_INVALID_PARAMETER);
  auto other = Open(proc);
  ASSERT_TRUE(other);
  EXPECT_EQ(WaitFor(-1, -1, kCamera, other.get()).status, STATUS_INVALID_PARAMETER);
  const KeyStreamIn secondStream{kCamera, 1};
  uint32_t frames = 0;
  ULONG returned = 0;
  EXPECT_EQ(dev->Control(kWaitFrameStream, &secondStream, sizeof secondStream, &frames, sizeof frames, &returned, -1, -1),
            STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Pending(), 0u);
}

// Many waits and frames racing with the limit: each wait ends exactly once,
// with a frame or by its limit, and the driver keeps none.
TEST_F(Wait, WaitsRacingFramesAndTheirLimitEachEndOnce) {
  std::atomic<bool> stop{false};
  std::thread camera([&] {
    for (uint16_t block = 1; !stop; ++block) {
      SendImage(Image(block ? block : 1, 64, 16, 512));
      FrameDescriptor d{};
      while (GetFrame(&d) == STATUS_SUCCESS) Call(kReleaseFrame, KeyIndexIn{kCamera, d.bufferIndex});
    }
  });
  int ready = 0, timedOut = 0;
  for (int i = 0; i < 300; ++i) {
    const NTSTATUS st = WaitFor(i % 3).status;
    ASSERT_TRUE(st == STATUS_SUCCESS || st == STATUS_IO_TIMEOUT) << std::hex << st;
    (st == STATUS_SUCCESS ? ready : timedOut)++;
  }
  stop = true;
  camera.join();
  EXPECT_GT(ready, 0);
  EXPECT_EQ(Pending(), 0u);
}

}  // namespace
