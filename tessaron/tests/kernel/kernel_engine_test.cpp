// The kernel image engine against the packet filter driver: a test
// namespace's loopback is the driver's wire, a simulated camera's streamer
// sends to the engine's stream ports, the engine talks to the driver's
// control device over its socket.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "engine/CKernelImageEngine.h"
#include "gigecam/CameraConfig.h"
#include "gigecam/Streamer.h"
#include "kernel/DriverHost.h"
#include "kernel/StandInDriver.h"
#include "test_support/scoped_env.h"
#include <test_support/requires.h>
#include <test_support/scratch_folder.h>
#include <test_support/wait.h>

namespace tsx {
namespace {

using namespace std::chrono_literals;
using gigecam::Streamer;
using test_support::wait_for;

constexpr uint32_t kCamera = 0x7F000002, kHost = 0x7F000001;

struct KernelEngine : ::testing::Test {
  void SetUp() override {
    if (auto why = netns::UnavailableReason(); !why.empty()) TEST_SKIP_MISSING(why);
    ns = std::make_unique<netns::Namespace>("kern");
    host = std::make_unique<test::DriverHost>(*ns, "lo");
    ASSERT_TRUE(host->ready());
    ns->Run([&] { manager = std::make_shared<CUdpSocketManager>(); });
    NewEngine();
  }
  void TearDown() override {
    StopStreams();
    if (engine) engine->Shutdown();
    engine.reset();
    host.reset();
  }
  // An engine of its own in place of the one before, started in the
  // namespace.
  void NewEngine() {
    ns->Run([&] {
      engine.reset();
      engine = std::make_unique<CKernelImageEngine>(manager);
      ASSERT_TRUE(engine->Initialize());
    });
  }
  uint16_t Port(std::size_t i) { return manager->GetPorts(kPortKindStream).at(i); }
  // Streams `frames` frames of w x h Mono8 from `source` to stream port
  // `port`.
  void Stream(uint16_t port, uint64_t frames, uint32_t w = 320, uint32_t h = 40, uint32_t source = kCamera,
              uint16_t sourcePort = 20202) {
    gigecam::StreamSettings s;
    s.width = w;
    s.height = h;
    s.frameRate = 200;
    s.frameCount = frames;
    streamers.push_back(std::make_unique<Streamer>(s));
    ns->Run([&] { streamers.back()->start({source, sourcePort, kHost, port, 1500}); });
  }
  void StopStreams() {
    for (auto& s : streamers) s->stop();
    streamers.clear();
  }
  // Opens kCamera's channel, streams `frames` frames to stream 0 and holds
  // the first that comes.
  void HoldFirstFrame(uint64_t frames, CFrameRecord*& held) {
    ASSERT_TRUE(engine->CreateChannel(kCamera, kHost, 4, 1));
    Stream(Port(0), frames);
    held = Next();
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(engine->HoldImage(kCamera, held));
  }
  // The next frame of `stream`, or null when none came within 5 s.
  CFrameRecord* Next(uint32_t stream = 0, uint32_t key = kCamera) {
    CFrameRecord* r = nullptr;
    wait_for([&] { return engine->GetImage(key, &r, stream); }, 5s);
    return r;
  }

  std::unique_ptr<netns::Namespace> ns;
  std::unique_ptr<test::DriverHost> host;
  std::shared_ptr<CUdpSocketManager> manager;
  std::unique_ptr<CKernelImageEngine> engine;
  std::vector<std::unique_ptr<Streamer>> streamers;
};

TEST_F(KernelEngine, FramesComeMappedAndAreHeldAndGivenBack) {
  EXPECT_EQ(engine->GetDriverVersion(), "4.3.0.0");
  ASSERT_TRUE(engine->CreateChannel(kCamera, kHost, 4, 1));
  // The driver refuses a key twice: the engine sends nothing for it.
  EXPECT_TRUE(engine->CreateChannel(kCamera, kHost, 4, 1));
  Stream(Port(0), 3);
  CFrameRecord* first = Next();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->size, 320u * 40);
  EXPECT_TRUE(Streamer::IsIntact(first->Data(), first->size)) << "the driver's buffer, mapped into this process";
  EXPECT_EQ(first->handedOut, 1u);
  ASSERT_TRUE(engine->HoldImage(kCamera, first));
  CFrameRecord* second = Next();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first) << "a held frame keeps its record";
  ASSERT_TRUE(engine->HoldImage(kCamera, second));
  CFrameRecord* third = Next();
  ASSERT_NE(third, nullptr);
  EXPECT_NE(Streamer::FrameNumberOf(first->Data(), first->size), Streamer::FrameNumberOf(third->Data(), third->size));
  EXPECT_TRUE(Streamer::IsIntact(first->Data(), first->size)) << "a held frame is not refilled";
  // Popping the older held frame frees exactly its record.
  EXPECT_TRUE(engine->PopImage(kCamera, first));
  EXPECT_TRUE(Streamer::IsIntact(second->Data(), second->size));
  EXPECT_TRUE(engine->PopImage(kCamera, second));
  EXPECT_TRUE(engine->PopImage(kCamera, third));
  EXPECT_FALSE(engine->PopImage(kCamera, third)) << "given back already";
  EXPECT_TRUE(engine->IsBufferEmpty(kCamera, 0));
  EXPECT_EQ(engine->GetPendingImagesCount(kCamera, 0), 0u);
  EXPECT_EQ(engine->GetChannelParameter(kCamera, 0xD001), 4u);
}

// Each frame waited for in the driver is there to take at once.
TEST_F(KernelEngine, WaitForImageWaitsInTheDriverForEachFrame) {
  using Wait = CKernelImageEngine::FrameWait;
  EXPECT_EQ(engine->WaitForImage(kCamera, 0, 1000), Wait::kFailed) << "no such channel";
  ASSERT_TRUE(engine->CreateChannel(kCamera, kHost, 4, 1));
  EXPECT_EQ(engine->WaitForImage(kCamera, 0, 20), Wait::kTimedOut);
  Stream(Port(0), 3);
  std::vector<uint32_t> numbers;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(engine->WaitForImage(kCamera, 0, 10000), Wait::kReady);
    CFrameRecord* r = nullptr;
    ASSERT_TRUE(engine->GetImage(kCamera, &r, 0));
    ASSERT_EQ(r->size, 320u * 40);
    EXPECT_TRUE(Streamer::IsIntact(r->Data(), r->size));
    numbers.push_back(Streamer::FrameNumberOf(r->Data(), r->size));
    EXPECT_TRUE(engine->PopImage(kCamera, r));
  }
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()) && numbers.front() != numbers.back());
  EXPECT_EQ(engine->WaitForImage(kCamera, 0, 20), Wait::kTimedOut) << "every frame was taken";
}

// A channel deleted while a frame is out stays until that frame comes back.
TEST_F(KernelEngine, DeleteWhileAFrameIsOut) {
  ASSERT_TRUE(engine->CreateChannel(kCamera, kHost, 4, 1));
  Stream(Port(0), 2);
  CFrameRecord* r = Next();
  ASSERT_NE(r, nullptr);
  engine->DeleteChannel(kCamera);
  CFrameRecord* none = nullptr;
  EXPECT_FALSE(engine->GetImage(kCamera, &none, 0));
  EXPECT_EQ(none, nullptr);
  EXPECT_TRUE(engine->PopImage(kCamera, r)) << "frees the entry";
  EXPECT_FALSE(engine->PopImage(kCamera, r)) << "the entry is gone";
  // The driver's channel went with DeleteChannel: the key is free again.
  EXPECT_TRUE(engine->CreateChannel(kCamera, kHost, 2, 1));
}

// Frames out on two streams when the channel goes: whatever comes first
// (a give-back on either stream, a refused hold or buffer), the other
// frame's record stays the caller's until it comes back too.
TEST_F(KernelEngine, DeleteWhileFramesAreOutOnTwoStreams) {
  ASSERT_TRUE(engine->OpenStreamPorts(2));
  enum Step { kPopStream0, kPopStream1, kHoldStream0, kAddUserBuffer };
  std::vector<uint8_t> heap(64);
  for (Step step : {kPopStream0, kPopStream1, kHoldStream0, kAddUserBuffer}) {
    SCOPED_TRACE(step);
    ASSERT_TRUE(engine->CreateChannel(kCamera, kHost, 3, 2));
    // Both streams number their blocks from 1; the driver may take stream
    // 1's first ones for repeats of stream 0's, so stream 1 sends more.
    Stream(Port(0), 2);
    CFrameRecord* out[2] = {Next(0), nullptr};
    Stream(Port(1), 6, 320, 40, kCamera, 20203);
    out[1] = Next(1);
    ASSERT_NE(out[0], nullptr);
    ASSERT_NE(out[1], nullptr);
    ASSERT_TRUE(engine->HoldImage(kCamera, out[1])) << "a held frame is out as well";
    engine->DeleteChannel(kCamera);
    std::vector<CFrameRecord*> still;
    if (step == kPopStream0) {
      EXPECT_TRUE(engine->PopImage(kCamera, out[0])) << "comes back to the deleted channel's entry";
      still = {out[1]};
    } else if (step == kPopStream1) {
      EXPECT_TRUE(engine->PopImage(kCamera, out[1]));
      still = {out[0]};
    } else if (step == kHoldStream0) {
      EXPECT_FALSE(engine->HoldImage(kCamera, out[0])) << "the channel is gone";
      still = {out[0], out[1]};
    } else {
      EXPECT_FALSE(engine->AddToUserImageQueue(kCamera, heap.data(), uint32_t(heap.size()), 0));
      still = {out[0], out[1]};
    }
    for (CFrameRecord* r : still) {
      EXPECT_EQ(r->handedOut, 1u) << "the record is still the caller's";
      EXPECT_TRUE(engine->PopImage(kCamera, r)) << "comes back to the deleted channel's entry";
    }
    EXPECT_FALSE(engine->PopImage(kCamera, still.back())) << "the entry is gone";
    StopStreams();
  }
}

// Whether [p, p + n) lies in one mapping of this process.
bool Mapped(const void* p, std::size_t n) {
  std::ifstream maps("/proc/self/maps");
  const auto at = reinterpret_cast<uintptr_t>(p);
  std::string line;
  while (std::getline(maps, line)) {
    uintptr_t from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) == 2 && at >= from && at + n <= to) return true;
  }
  return false;
}

// The channel goes (heartbeat lost, disconnect) while the application has
// frames out, one held and one taken: every pixel of both stays readable
// until each is given back, and the driver lets go of each then.
TEST_F(KernelEngine, FramesOutWhenTheChannelGoesStayReadableUntilGivenBack) {
  CFrameRecord* held = nullptr;
  ASSERT_NO_FATAL_FAILURE(HoldFirstFrame(3, held));
  CFrameRecord* taken = Next();
  ASSERT_NE(taken, nullptr);
  engine->DeleteChannel(kCamera);
  StopStreams();
  for (CFrameRecord* r : {held, taken}) {
    ASSERT_TRUE(Mapped(r->Data(), r->size)) << "frame " << r->blockId << " unmapped under the caller";
    EXPECT_TRUE(Streamer::IsIntact(r->Data(), r->size)) << r->blockId;
  }
  EXPECT_NE(Streamer::FrameNumberOf(held->Data(), held->size), Streamer::FrameNumberOf(taken->Data(), taken->size));
  const void* heldData = held->Data();
  EXPECT_TRUE(engine->PopImage(kCamera, held));
  EXPECT_FALSE(Mapped(heldData, 1)) << "the driver let go of the frame given back";
  ASSERT_TRUE(Mapped(taken->Data(), taken->size));
  EXPECT_TRUE(Streamer::IsIntact(taken->Data(), taken->size)) << "the other frame is still the caller's";
  const void* takenData = taken->Data();
  EXPECT_TRUE(engine->PopImage(kCamera, taken));
  EXPECT_FALSE(Mapped(takenData, 1));
}

// An engine destroyed without Shutdown lets go of the driver: its channel's
// key is free for the next engine of the process.
TEST_F(KernelEngine, DestroyedWithoutShutdownItLetsGoOfTheDriver) {
  CFrameRecord* held = nullptr;
  ASSERT_NO_FATAL_FAILURE(HoldFirstFrame(2, held));
  StopStreams();
  ASSERT_NO_FATAL_FAILURE(NewEngine());
  ASSERT_TRUE(engine->CreateChannel(kCamera, kHost, 4, 1)) << "the key is still the old connection's";
  Stream(Port(0), 2);
  CFrameRecord* fresh = Next();
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(Streamer::IsIntact(fresh->Data(), fresh->size));
  EXPECT_TRUE(engine->PopImage(kCamera, fresh));
}

// The simulated camera started again numbers its blocks from 1 and its
// time stamps from 0 once more: the new run is delivered, not taken for
// copies of the frames before.
TEST_F(KernelEngine, ARestartedAcquisitionIsDeliveredAgain) {
  ASSERT_TRUE(engine->CreateChannel(kCamera, kHost, 4, 1));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    Stream(Port(0), 3);
    for (uint32_t block = 1; block <= 3; ++block) {
      CFrameRecord* r = Next();
      ASSERT_NE(r, nullptr) << "block " << block;
      EXPECT_EQ(r->blockId, block);
      EXPECT_EQ(r->cameraTimestamp, block - 1);
      EXPECT_TRUE(Streamer::IsIntact(r->Data(), r->size));
      EXPECT_TRUE(engine->PopImage(kCamera, r));
    }
    StopStreams();
  }
  EXPECT_EQ(engine->GetDriverParameter(0xB104), 0u) << "lost images";
}

// A device reconnects (a new channel of the same key) while the application
// still holds a frame of the deleted one: the new channel streams, and the
// old frame comes back on its own, without reaching the new channel.
TEST_F(KernelEngine, AReconnectWithAFrameOfTheDeletedChannelOutStreamsAgain) {
  CFrameRecord* old = nullptr;
  ASSERT_NO_FATAL_FAILURE(HoldFirstFrame(2, old));
  engine->DeleteChannel(kCamera);
  StopStreams();

  ASSERT_TRUE(engine->CreateChannel(kCamera, kHost, 4, 1));
  EXPECT_EQ(engine->GetChannelParameter(kCamera, 0xD001), 4u) << "the driver has the channel";
  Stream(Port(0), 3);
  CFrameRecord* fresh = Next();
  ASSERT_NE(fresh, nullptr) << "the new channel streams";
  EXPECT_NE(fresh, old);
  EXPECT_TRUE(Streamer::IsIntact(fresh->Data(), fresh->size));
  EXPECT_EQ(old->handedOut, 1u);
  EXPECT_TRUE(engine->PopImage(kCamera, old));
  // The old frame's buffer index was not given back to the new channel:
  // the frame out there is still out.
  EXPECT_TRUE(Streamer::IsIntact(fresh->Data(), fresh->size));
  EXPECT_TRUE(engine->PopImage(kCamera, fresh));
  EXPECT_FALSE(engine->PopImage(kCamera, fresh)) << "given back already";
}

// A thread that calls `wait` and is seen blocked receiving the driver's
// reply: its request is out.
struct Waiter {
  std::atomic<pid_t> tid{0};
  std::thread thread;
  explicit Waiter(std::function<void()> wait)
      : thread([this, wait] {
          tid = static_cast<pid_t>(syscall(SYS_gettid));
          wait();
        }) {}
  ~Waiter() {
    if (thread.joinable()) thread.join();
  }
  bool Pending() const {
    std::ifstream f("/proc/self/task/" + std::to_string(tid.load()) + "/syscall");
    long call = -1;
    return tid && (f >> call) && call == SYS_recvmsg;
  }
  void AwaitPending() const { ASSERT_TRUE(wait_for([&] { return Pending(); }, 10s)) << "the wait never went out"; }
};

// Shutdown while another thread waits in the driver: the wait ends at
// once (not by its limit), and the handle goes only after it.
TEST_F(KernelEngine, ShutdownEndsAPendingWaitAndClosesTheHandleAfterIt) {
  using Wait = CKernelImageEngine::FrameWait;
  ASSERT_TRUE(engine->CreateChannel(kCamera, kHost, 4, 1));
  Wait result = Wait::kReady;
  Waiter waiter([&] { result = engine->WaitForImage(kCamera, 0, 60'000); });
  ASSERT_NO_FATAL_FAILURE(waiter.AwaitPending());
  engine->Shutdown();
  waiter.thread.join();
  EXPECT_NE(result, Wait::kTimedOut);
  EXPECT_NE(result, Wait::kReady);
  EXPECT_EQ(engine->WaitForImage(kCamera, 0, 10), Wait::kFailed) << "no driver any more";
}

// Shutdown racing other threads' requests, each round a fresh engine: no
// request made without the engine lock uses the handle that Shutdown
// closes, and none calls back an engine that is gone (run under the
// sanitizers). Each case repeats one request on three threads of the
// test's namespace, so that requests queue on the handle while Shutdown
// takes it away, until Shutdown is over.
struct RacingRequest {
  const char* name;
  std::function<void(CKernelImageEngine&, CUdpSocketManager&)> request;
};
const RacingRequest kRacingRequests[] = {
    {"WaitForImage", [](CKernelImageEngine& e, CUdpSocketManager&) { e.WaitForImage(kCamera, 0, 0); }},
    {"GetImage",
     [](CKernelImageEngine& e, CUdpSocketManager&) {
       CFrameRecord* r = nullptr;
       if (e.GetImage(kCamera, &r, 0)) e.PopImage(kCamera, r);
     }},
    {"GetDriverParameter", [](CKernelImageEngine& e, CUdpSocketManager&) { e.GetDriverParameter(0); }},
    {"SetDriverParameter", [](CKernelImageEngine& e, CUdpSocketManager&) { e.SetDriverParameter(0, 0); }},
    {"GetChannelParameter", [](CKernelImageEngine& e, CUdpSocketManager&) { e.GetChannelParameter(kCamera, 0); }},
    {"SetChannelParameter", [](CKernelImageEngine& e, CUdpSocketManager&) { e.SetChannelParameter(kCamera, 0, 0); }},
    {"GetDriverVersion", [](CKernelImageEngine& e, CUdpSocketManager&) { e.GetDriverVersion(); }},
    {"ClearImageBuffer", [](CKernelImageEngine& e, CUdpSocketManager&) { e.ClearImageBuffer(kCamera); }},
    {"SetChannelInfo",
     [](CKernelImageEngine& e, CUdpSocketManager&) {
       const uint8_t info[24] = {};
       e.SetChannelInfo(kCamera, info);
     }},
    {"ResetImageQueue", [](CKernelImageEngine& e, CUdpSocketManager&) { e.ResetImageQueue(kCamera); }},
    // The engine's port callbacks, on the thread that rebinds its sockets.
    {"RebindAll", [](CKernelImageEngine&, CUdpSocketManager& m) { m.RebindAll(kPortKindStream); }},
    {"DeleteAndCreateChannel",
     [](CKernelImageEngine& e, CUdpSocketManager&) {
       e.DeleteChannel(kCamera);
       e.CreateChannel(kCamera, kHost, 2, 1);
     }},
};

struct ShutdownRacing : KernelEngine, ::testing::WithParamInterface<RacingRequest> {};

TEST_P(ShutdownRacing, RequestsOfOtherThreads) {
  using Wait = CKernelImageEngine::FrameWait;
  engine->Shutdown();  // each round has an engine of its own
  for (int round = 0; round < 60; ++round) {
    ASSERT_NO_FATAL_FAILURE(NewEngine());
    ASSERT_TRUE(engine->CreateChannel(kCamera, kHost, 2, 1));
    std::atomic<int> made{0};
    std::atomic<bool> over{false};
    std::vector<std::thread> others;
    for (int k = 0; k < 3; ++k)
      others.emplace_back([&] {
        ns->Run([&] {
          while (!over) {
            GetParam().request(*engine, *manager);
            ++made;
          }
        });
      });
    while (made < 3 + round % 8) std::this_thread::yield();
    engine->Shutdown();
    over = true;
    for (auto& t : others) t.join();
    EXPECT_EQ(engine->WaitForImage(kCamera, 0, 0), Wait::kFailed) << "no driver any more";
  }
}
INSTANTIATE_TEST_SUITE_P(KernelEngine, ShutdownRacing, ::testing::ValuesIn(kRacingRequests),
                         [](const auto& info) { return std::string(info.param.name); });

// A wait pending on one thread does not hold back another thread's
// requests: DeleteChannel is served at once and ends the wait.
TEST_F(KernelEngine, DeleteChannelEndsAPendingWaitOfAnotherThread) {
  using Wait = CKernelImageEngine::FrameWait;
  ASSERT_TRUE(engine->CreateChannel(kCamera, kHost, 4, 1));
  // The wait pends: nothing streams.
  ASSERT_EQ(engine->WaitForImage(kCamera, 0, 20), Wait::kTimedOut);
  Wait result = Wait::kReady;
  Waiter waiter([&] { result = engine->WaitForImage(kCamera, 0, 60'000); });
  ASSERT_NO_FATAL_FAILURE(waiter.AwaitPending());
  engine->DeleteChannel(kCamera);
  waiter.thread.join();
  EXPECT_EQ(result, Wait::kCancelled);
  EXPECT_TRUE(engine->CreateChannel(kCamera, kHost, 2, 1)) << "the key is free";
}

// Two devices' queues of application buffers, the second initialised last:
// the first device's buffers still go to its own channel, and each device's
// frames land only in its own buffers.
TEST_F(KernelEngine, UserBuffersReceiveOnlyTheirOwnDevicesFrames) {
  constexpr uint32_t kHeight = 40, kBuffers = 2;
  struct Device {
    uint32_t key, width;
    std::vector<uint8_t*> buffers;
  } devices[] = {{kCamera, 320, {}}, {0x7F000003, 160, {}}};
  for (Device& d : devices) {
    ASSERT_TRUE(engine->CreateChannel(d.key, kHost, kBuffers, 1));
    engine->ResetImageQueue(d.key);
    ASSERT_TRUE(engine->InitImageQueue(d.key, kBuffers, false));
  }
  std::vector<uint8_t> heap(320 * kHeight);
  EXPECT_FALSE(engine->AddToUserImageQueue(kCamera, heap.data(), uint32_t(heap.size()), 0))
      << "heap memory is not shared with the driver";
  for (Device& d : devices)
    for (uint32_t i = 0; i < kBuffers; ++i) {
      auto* b = static_cast<uint8_t*>(engine->AllocateUserBuffer(d.width * kHeight));
      ASSERT_NE(b, nullptr);
      ASSERT_TRUE(engine->AddToUserImageQueue(d.key, b, d.width * kHeight, 0));
      d.buffers.push_back(b);
    }
  for (const Device& d : devices) Stream(Port(0), 4, d.width, kHeight, d.key);
  for (const Device& d : devices) {
    SCOPED_TRACE(d.key);
    for (uint32_t i = 0; i < kBuffers; ++i) {
      CFrameRecord* r = Next(0, d.key);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->size, d.width * kHeight);
      EXPECT_NE(std::find(d.buffers.begin(), d.buffers.end(), r->Data()), d.buffers.end())
          << "the frame is in one of the device's own buffers";
      EXPECT_TRUE(Streamer::IsIntact(r->Data(), r->size));
      EXPECT_TRUE(engine->PopImage(d.key, r));
    }
  }
}

// Requests the driver refuses read as the presets: empty, not full, none.
TEST_F(KernelEngine, RefusedQueueRequestsReadAsThePresets) {
  for (uint32_t stream : {0u, 1u}) {
    EXPECT_TRUE(engine->IsBufferEmpty(kCamera, stream)) << stream;
    EXPECT_FALSE(engine->IsBufferFull(kCamera, stream)) << stream;
    EXPECT_EQ(engine->GetPendingImagesCount(kCamera, stream), 0u) << stream;
  }
  EXPECT_EQ(engine->GetChannelParameter(kCamera, 0xD001), 0u);
  EXPECT_FALSE(engine->SetChannelParameter(kCamera, 0xC017, 1));
}

// Every socket's port is registered, and the port's position is the stream
// it feeds; streams beyond the registered ports are refused.
TEST_F(KernelEngine, EveryStreamPortFeedsItsStream) {
  ASSERT_TRUE(engine->OpenStreamPorts(1));
  ASSERT_TRUE(engine->CreateChannel(kCamera, kHost, 3, 4));
  Stream(Port(2), 1);
  CFrameRecord* r = Next(2);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->stream, 2u);
  EXPECT_TRUE(Streamer::IsIntact(r->Data(), r->size));
  EXPECT_TRUE(engine->PopImage(kCamera, r));
  CFrameRecord* none = nullptr;
  EXPECT_FALSE(engine->GetImage(kCamera, &none, 3)) << "only three ports are registered";
  EXPECT_TRUE(engine->IsBufferEmpty(kCamera, 2));
}

// Only when the local name does not open is the global one tried.
TEST(FilterDriverClient, TheGlobalNameIsTriedSecond) {
  const test_support::scratch_folder dir("pktsieve");
  const test_support::scoped_env deviceDir("NDIS_DEVICE_DIR", dir.path());
  const std::string globals = dir.file("Globals");
  ASSERT_EQ(mkdir(globals.c_str(), 0700), 0);
  EXPECT_FALSE(IsFilterDriverAvailable());
  NTSTATUS st;
  auto driver = ndis::Driver::Load(pktsieve::DriverEntry, &st);
  ASSERT_EQ(st, STATUS_SUCCESS);
  {
    auto server = ndis::ControlSocketServer::Start(ndis::DeviceSocketPath("\\\\.\\Globals\\pktsieveOlvara"),
                                                   pktsieve::kDevicePath);
    ASSERT_NE(server, nullptr);
    DriverHandle h = OpenFilterDriver();
    ASSERT_TRUE(IsValidHandle(h));
    char version[8] = {};
    EXPECT_TRUE(DriverIoControlOut(h, IOCTL_GET_VERSION, version, sizeof version));
    EXPECT_STREQ(version, "4.3.0.0");
    CloseDriverHandle(h);
    CloseDriverHandle(GetInvalidHandle());  // nothing to close
  }
  EXPECT_EQ(driver->Unload(), "");
}

// A driver that completes every request with success and no data, as a
// driver without the frame wait completes a code it does not know.
NTSTATUS CompleteAll(DEVICE_OBJECT*, IRP* irp) {
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

TEST(KernelEngineWithAnOlderDriver, WaitForImageSaysTheDriverCannotWait) {
  test::StandInDriverHost host(test::StandInDriverEntry<CompleteAll>);
  ASSERT_TRUE(host.ready());
  CKernelImageEngine engine(std::make_shared<CUdpSocketManager>());
  ASSERT_TRUE(engine.Initialize());
  ASSERT_TRUE(engine.CreateChannel(kCamera, kHost, 2, 1));
  EXPECT_EQ(engine.WaitForImage(kCamera, 0, 1000), CKernelImageEngine::FrameWait::kUnsupported);
  EXPECT_EQ(engine.WaitForImage(kCamera, 0, 1000), CKernelImageEngine::FrameWait::kUnsupported);
  engine.Shutdown();
}

TEST(KernelEngineWithoutDriver, VersionIsZerosAndStartupFails) {
  const test_support::scoped_env deviceDir("NDIS_DEVICE_DIR", "/nonexistent");
  EXPECT_FALSE(IsFilterDriverAvailable());
  CKernelImageEngine engine(std::make_shared<CUdpSocketManager>());
  EXPECT_FALSE(engine.Initialize());
  EXPECT_EQ(engine.GetDriverVersion(), "0.0.0.0");
  EXPECT_FALSE(engine.CreateChannel(kCamera, kHost, 2, 1));
  engine.Shutdown();
}

}  // namespace
}  // namespace tsx
