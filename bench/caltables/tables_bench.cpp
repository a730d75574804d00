// The tables tool's table traffic through the library's C API: all three
// calibration tables read (command, reply, each chunk written and read
// back) and all three written into the active set, against one simulated
// camera on loopback. Runs in a network namespace of its own (root), so
// that the library's adapter sockets see no real adapter.
//
//   build/<dir>/bench/caltables/caltables_bench
#include <benchmark/benchmark.h>

#include <memory>

#include "calibration_tables.h"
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
  netns::Namespace ns;
  std::unique_ptr<gigecam::Camera> camera;
  tsx::IDeviceInterface device;
  CCalibrationTables tool;
  std::vector<std::vector<uint8_t>> tables;
};

Setup* Shared() {
  static Setup* s = netns::UnavailableReason().empty() ? new Setup : nullptr;
  return s;
}

void BM_ReadAllTables(benchmark::State& state) {
  Setup* s = Shared();
  if (!s) return state.SkipWithError("network namespaces need root");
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
  if (!s) return state.SkipWithError("network namespaces need root");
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

}  // namespace
