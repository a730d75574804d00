// End to end through the packet filter driver: the simulated camera behind
// a veth link streams GVSP to the camera API, whose start-up found the
// driver and chose the kernel image engine; the driver takes the packets
// off the AF_PACKET wire, sends real PACKETRESEND datagrams for the lost
// ones and assembles the frames that the application takes.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "api/ApiFixture.h"
#include "gigecam/Streamer.h"
#include "kernel/DriverHost.h"

extern char** environ;

namespace tsx {
namespace {

using namespace test;
using gigecam::Streamer;

constexpr char kPeerSocket[] = "TSX_KERNEL_PEER_SOCKET";

// Another process, started by the test below: it opens the driver and
// tries the first process's channel (the camera's key).
TEST(ChannelPeer, OtherProcess) {
  const char* path = std::getenv(kPeerSocket);
  if (!path) GTEST_SKIP() << "runs only as the peer process of the end-to-end test";
  NTSTATUS st;
  auto c = ndis::ControlSocketClient::Connect(path, &st);
  ASSERT_EQ(st, STATUS_SUCCESS);
  const uint32_t key = CameraNetwork::CameraAddress(0);
  auto call = [&](uint32_t code, const auto& in, void* out = nullptr, ULONG outLen = 0) {
    ULONG got;
    return c->Control(code, &in, sizeof in, out, outLen, &got);
  };
  pktsieve::FrameDescriptor d;
  uint64_t value;
  struct Case {
    const char* what;
    NTSTATUS status;
  } cases[] = {
      {"get frame", call(pktsieve::kGetFrame, pktsieve::KeyIn{key}, &d, sizeof d)},
      {"give back", call(pktsieve::kReleaseFrame, pktsieve::KeyIndexIn{key, 0})},
      {"hold", call(pktsieve::kHoldFrame, pktsieve::KeyIndexIn{key, 0})},
      {"free resources", call(pktsieve::kFreeStreamResources, pktsieve::KeyIn{key})},
      {"init queue", call(pktsieve::kInitImageQueue, pktsieve::InitImageQueueIn{key, 2, 1, {}})},
      {"read value", call(pktsieve::kGetChannelParameter, pktsieve::ChannelGetIn{key, 0xD001, 0}, &value, 8)},
      {"resend off", call(pktsieve::kSetChannelParameter, pktsieve::ChannelSetIn{key, 0xC017, 0, 0})},
      {"create again", call(pktsieve::kCreateChannel, pktsieve::CreateChannelIn{key, 0, 2})},
  };
  for (const Case& k : cases) EXPECT_EQ(k.status, STATUS_INVALID_PARAMETER) << k.what;
  // Deleting another process's channel succeeds as for an unknown key, and
  // leaves it.
  EXPECT_EQ(call(pktsieve::kDeleteChannel, pktsieve::KeyIn{key}), STATUS_SUCCESS);
}

// Runs the peer above as a process of its own; its exit status.
int RunPeer(const std::string& socketPath) {
  std::vector<std::string> envs = {std::string(kPeerSocket) + "=" + socketPath};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, kPeerSocket, std::strlen(kPeerSocket)) != 0) envs.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=ChannelPeer.OtherProcess";
  char exe[] = "/proc/self/exe";
  char* argv[] = {exe, filter.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(ThroughTheDriver, ThousandFramesAtOnePercentLossArriveCompleteAndByteEqual) {
  TSX_REQUIRE_NETNS();
  constexpr uint64_t kFrames = 1000;
  CameraNetwork net(1, [](int, gigecam::CameraConfig& c) {
    // The driver holds at most seven frames in progress: at 60 frames a
    // second they cover a stall of about 110 ms of a loaded machine.
    c.stream.frameRate = 60;
    c.stream.frameCount = kFrames;
    c.stream.faults.loss = 0.01;
    c.stream.faults.seed = 7;
  });
  DriverHost host(net.host(), net.hostLink(0));
  ASSERT_TRUE(host.ready());
  auto api = StartApi(net.host());
  ASSERT_TRUE(api->IsUsingKernelDriver()) << "the driver answered at start-up";
  EXPECT_EQ(api->GetGevDriverVersion(), "4.3.0.0");
  net.InHost([&] { api->FindAllDevices(0.3, kFlagAckRequiredAndBroadcast, 0); });
  CDevice* device = FindByMac(*api, CameraNetwork::CameraMac(0));
  ASSERT_NE(device, nullptr);
  // Room for the frames that complete while a loaded machine keeps the
  // application from taking them.
  ASSERT_TRUE(device->SetImageBufferFrameCount(32));
  net.InHost([&] { ASSERT_TRUE(device->Connect()); });
  ASSERT_TRUE(device->SetIntegerNodeValue("Width", 320));
  ASSERT_TRUE(device->SetIntegerNodeValue("Height", 240));

  // The channel is this process's: another one can neither read nor change
  // nor delete it.
  EXPECT_EQ(RunPeer(host.socketPath()), 0);

  // A lost trailer is only noticed when the first resend wait ends: a short
  // first wait keeps frames from piling up in the driver's slots, and
  // retries every 5 ms for 150 ms ride out a camera thread held up by load.
  ASSERT_TRUE(api->GetImageEngine()->SetDriverParameter(pktsieve::kPacketResendTimeout, 2000));
  ASSERT_TRUE(api->GetImageEngine()->SetDriverParameter(pktsieve::kMaxResendPacketRetry, 30));
  ASSERT_TRUE(device->CommandNodeExecute("AcquisitionStart"));
  std::set<uint64_t> numbers;
  int broken = 0;
  while (numbers.size() < kFrames && device->WaitForImage(3.0, 0)) {
    IImageInfo* info = nullptr;
    ASSERT_TRUE(device->GetImageInfo(&info, 0));
    const uint8_t* data = info->GetRawData(0);
    const uint32_t size = info->GetRawDataSize();
    if (size != 320u * 240 || !Streamer::IsIntact(data, size)) ++broken;
    else numbers.insert(Streamer::FrameNumberOf(data, size));
    ASSERT_TRUE(device->PopImage(info));
  }
  IImageEngine* engine = api->GetImageEngine();
  const std::string counters = "resends " + std::to_string(engine->GetDriverParameter(0xB102)) + ", lost images " +
                               std::to_string(engine->GetDriverParameter(0xB104)) + ", lost packets " +
                               std::to_string(engine->GetDriverParameter(0xB103)) + ", ignored " +
                               std::to_string(engine->GetDriverParameter(0xB105)) + ", frame time exceeded " +
                               std::to_string(engine->GetDriverParameter(0xB182)) + ", resend time exceeded " +
                               std::to_string(engine->GetDriverParameter(0xB186)) + ", retries exceeded " +
                               std::to_string(engine->GetDriverParameter(0xB187)) + ", ring drops " +
                               std::to_string(host.wire().counters().ringDrops) + ", full " +
                               std::to_string(device->IsBufferFull(0));
  std::string missing;
  for (uint64_t n = *numbers.begin(); n <= *numbers.rbegin(); ++n)
    if (!numbers.count(n)) missing += std::to_string(n) + " ";
  EXPECT_EQ(numbers.size(), kFrames) << counters << "; missing " << missing << " first " << *numbers.begin();
  EXPECT_EQ(broken, 0);
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(*numbers.rbegin() - *numbers.begin() + 1, kFrames) << "one run of frames, none missing";
  const gigecam::StreamCounters sent = net.camera(0).streamer(0).counters();
  EXPECT_GT(sent.dropped, 0u);
  EXPECT_GT(sent.resendRequests, 0u) << "PACKETRESEND reached the camera over the wire";
  EXPECT_GT(sent.resentPackets, 0u);
  EXPECT_EQ(engine->GetDriverParameter(0xB104), 0u) << counters;
  EXPECT_GT(host.wire().counters().received, kFrames * 50);
  net.InHost([&] { device->Disconnect(); });
  api->Shutdown(std::chrono::milliseconds::max());
}

}  // namespace
}  // namespace tsx
