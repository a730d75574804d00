// GVCP command round trips per second between the camera API and one
// simulated camera on loopback. Runs in a network namespace of its own
// (root), so that the API's adapter sockets see no real adapter.
//
//   build/<dir>/bench/tessaron/tessaron_bench
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "api/CTessaronAPI.h"
#include "gigecam/Camera.h"
#include "loopback_camera.h"
#include "netns/netns.h"
#include "tessaron/gvcp/BootstrapRegisters.h"

namespace {

constexpr uint32_t kCamera = 0x7F000002;  // 127.0.0.2

struct Setup {
  Setup() : ns("bench") {
    camera = StartLoopbackCamera(ns);
    ns.Run([&] {
      api = std::make_unique<tsx::CTessaronAPI>();
      api->Start();
    });
  }
  netns::Namespace ns;
  std::unique_ptr<gigecam::Camera> camera;
  std::unique_ptr<tsx::CTessaronAPI> api;
};

Setup* Shared() {
  static Setup* s = netns::UnavailableReason().empty() ? new Setup : nullptr;
  return s;
}

// One unicast DISCOVERY_CMD and its DISCOVERY_ACK through the whole command
// procedure: send task, timeout arming, acknowledge dispatch, completion.
void BM_UnicastDiscovery(benchmark::State& state) {
  Setup* s = Shared();
  if (!s) return state.SkipWithError("network namespaces need root");
  for (auto _ : state)
    if (!s->api->FindGevDevice(kCamera, 1.0)) return state.SkipWithError("no answer");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnicastDiscovery)->UseRealTime();

// Taking and giving up control: two WRITEREG round trips.
void BM_ConnectDisconnect(benchmark::State& state) {
  Setup* s = Shared();
  if (!s) return state.SkipWithError("network namespaces need root");
  if (!s->api->FindGevDevice(kCamera, 1.0)) return state.SkipWithError("no answer");
  auto* device = static_cast<tsx::CDevice*>(s->api->GetDeviceByIp(kCamera).front());
  for (auto _ : state) {
    if (!s->api->ConnectDevice(device)) return state.SkipWithError("connect failed");
    s->api->DisconnectDevice(device);
  }
  state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_ConnectDisconnect)->UseRealTime();

// The simulated camera alone: READREG round trips from a bare socket.
void BM_CameraReadRegister(benchmark::State& state) {
  Setup* s = Shared();
  if (!s) return state.SkipWithError("network namespaces need root");
  int fd = -1;
  s->ns.Run([&] { fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); });
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(kCamera);
  to.sin_port = htons(tsx::gvcp::kGvcpPort);
  uint8_t cmd[12], ack[64];
  uint16_t id = 0;
  for (auto _ : state) {
    if (++id == 0) id = 1;
    tsx::gvcp::StoreMessage(cmd, tsx::gvcp::MakeCommandHeader(tsx::gvcp::kFlagAckRequired, tsx::gvcp::Command::ReadReg, 4, id));
    tsx::gvcp::StoreBe32(cmd + 8, tsx::gvcp::reg::kVersion);
    ::sendto(fd, cmd, sizeof cmd, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0 || ::recv(fd, ack, sizeof ack, 0) != 12) {
      state.SkipWithError("no answer");
      break;
    }
  }
  ::close(fd);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CameraReadRegister)->UseRealTime();

}  // namespace
