// The tables tool's table traffic through the library's C API: all three
// calibration tables read (command, reply, each chunk written and read
// back) and all three written into the active set, against one simulated
// camera on loopback. Runs in a network namespace of its own (root), so
// that the library's adapter sockets see no real adapter; the namespace is
// removed on every way out, a SIGINT, SIGTERM, SIGHUP or SIGQUIT included.
//
//   build/<dir>/bench/caltables/caltables_bench
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "calibration_tables.h"
#include "console_select/interrupt_release.h"
#include "gigecam/Camera.h"
#include "hw_monitor_packet.h"
#include "loopback_camera.h"
#include "netns/netns.h"

namespace {

constexpr uint32_t kCamera = 0x7F000002;  // 127.0.0.2
constexpr uint32_t kTypes[] = {25, 31, 32};

struct Setup {
  Setup() : ns("bench") {
    camera = StartLoopbackCamera(ns);
    ns.Run([&] {
      tsx::InitCameraAPI();
      tsx::ICameraAPIInterface api;
      api.GetCameraAPI();
      if (!tsx_ICameraAPI_FindGevDevice(static_cast<TSX_API_HANDLE>(api.GetHandle()), kCamera, 1.0)) return;
      TSX_DEVICE_HANDLE* devices = nullptr;
      uint32_t count = 0;
      tsx_ICameraAPI_GetDeviceByIp(static_cast<TSX_API_HANDLE>(api.GetHandle()), kCamera, &devices, &count);
      if (count == 0) return;
      device = tsx::IDeviceInterface(devices[0]);
      if (!device.Connect()) device = tsx::IDeviceInterface();
    });
    for (uint32_t type : kTypes) tables.push_back(camera->firmware()->Table(uint16_t(type)));
  }
  ~Setup() {
    if (!device.IsNull()) device.Disconnect();
    tsx::ExitCameraAPI();
    camera->stop();
  }
  netns::Namespace ns;
  std::unique_ptr<gigecam::Camera> camera;
  tsx::IDeviceInterface device;
  CCalibrationTables tool;
  std::vector<std::vector<uint8_t>> tables;
};

// The one setup of the run, made by the first benchmark and ended by main.
std::unique_ptr<Setup> g_setup;
std::string g_setupError;
// The namespace's mount, for the signal path; set once the setup stands.
std::atomic<const std::string*> g_namespaceName{nullptr};

Setup* Shared() {
  static bool tried = false;
  if (!tried) {
    tried = true;
    g_setupError = netns::UnavailableReason();
    if (g_setupError.empty()) {
      try {
        g_setup = std::make_unique<Setup>();
        g_namespaceName = &g_setup->ns.name();
      } catch (const std::exception& e) {
        g_setupError = e.what();  // what was made is undone while unwinding
      }
    }
  }
  return g_setup.get();
}

void BM_ReadAllTables(benchmark::State& state) {
  Setup* s = Shared();
  if (!s) return state.SkipWithError(g_setupError.c_str());
  if (s->device.IsNull()) return state.SkipWithError("camera not connected");
  std::vector<uint8_t> reply;
  for (auto _ : state) {
    for (uint32_t type : kTypes) {
      reply.clear();
      if (!s->tool.SendHwMonitorCommand(s->device, hwm::ReadTablePacket(type), true) ||
          !s->tool.ReceiveHwMonitorReply(s->device, reply) || reply.size() < 4 + 256)
        return state.SkipWithError("read failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * 3);
  state.SetBytesProcessed(state.iterations() * (512 + 256 + 256));
}
BENCHMARK(BM_ReadAllTables)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_WriteAllTables(benchmark::State& state) {
  Setup* s = Shared();
  if (!s) return state.SkipWithError(g_setupError.c_str());
  if (s->device.IsNull()) return state.SkipWithError("camera not connected");
  std::vector<std::vector<uint8_t>> packets;
  for (std::size_t i = 0; i < 3; ++i) packets.push_back(hwm::WriteTablePacket(kTypes[i], hwm::kTargetActive, s->tables[i]));
  std::vector<uint8_t> reply;
  for (auto _ : state) {
    for (const auto& packet : packets) {
      reply.clear();
      if (!s->tool.SendHwMonitorCommand(s->device, packet, true) || !s->tool.ReceiveHwMonitorReply(s->device, reply) ||
          !hwm::IsEcho(reply, hwm::kOpWriteTable))
        return state.SkipWithError("write failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * 3);
  state.SetBytesProcessed(state.iterations() * (512 + 256 + 256));
}
BENCHMARK(BM_WriteAllTables)->UseRealTime()->Unit(benchmark::kMillisecond);

// A stop signal: the namespace's mount goes (the namespace itself ends with
// the process), then the signal ends the process as it would have.
void WaitForStop(sigset_t stops) {
  int signal = 0;
  if (sigwait(&stops, &signal) != 0) return;
  if (const std::string* name = g_namespaceName.load()) {
    const std::string path = "/run/netns/" + *name;
    ::umount2(path.c_str(), MNT_DETACH);
    ::unlink(path.c_str());
  }
  std::fprintf(stderr, "caltables_bench: stopped by signal %d, namespace removed\n", signal);
  EndBySignal(signal);
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts: every thread leaves the stop signals to one.
  sigset_t stops;
  sigemptyset(&stops);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stops, s);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  std::thread(WaitForStop, stops).detach();

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_namespaceName = nullptr;
  g_setup.reset();  // the library, the camera and the namespace
  return 0;
}
