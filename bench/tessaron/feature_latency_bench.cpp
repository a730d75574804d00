// Feature read and write latency: through the C API (device features that
// GenApi caches and ones it reads from the camera every time, and features
// of a parameter set's node tree), against the same reads through the
// GenApi layer directly. The cameras are simulated on the loopback of a
// network namespace of its own (root).
//
//   build/<dir>/bench/tessaron/tessaron_feature_bench
#include <GenApi/GenApi.h>
#include <benchmark/benchmark.h>

#include <memory>

#include "device/CDevice.h"
#include "gigecam/Camera.h"
#include "loopback_camera.h"
#include "netns/netns.h"
#include "params/CParams.h"
#include "tessaron/TessaronAPI.h"
#include "tessaron/tessaron.h"

namespace {

constexpr uint32_t kCameraC = 0x7F000002;    // 127.0.0.2: the C API's camera
constexpr uint32_t kCameraCxx = 0x7F000003;  // 127.0.0.3: the C++ API's camera

struct Setup {
  Setup() : ns("featbench"), set("CSimpleGammaParams") {
    cameraC = StartLoopbackCamera(ns, "127.0.0.2");
    cameraCxx = StartLoopbackCamera(ns, "127.0.0.3");
    ns.Run([&] {
      TSX_API_HANDLE api = tsx_GetCameraAPI();
      if (api && tsx_ICameraAPI_FindGevDevice(api, kCameraC, 1.0)) {
        TSX_DEVICE_HANDLE* devices = nullptr;
        uint32_t count = 0;
        tsx_ICameraAPI_GetDeviceByIp(api, kCameraC, &devices, &count);
        if (count == 1 && tsx_IDevice_Connect(devices[0])) device = devices[0];
      }
      cxx = tsx::CreateTessaronAPI();
      if (cxx->FindGevDevice(kCameraCxx, 1.0)) {
        auto list = cxx->GetDeviceByIp(kCameraCxx);
        if (list.size() == 1 && list[0]->Connect()) cxxDevice = list[0];
      }
    });
    tsx_IParams_GetINodeTreeHandle(reinterpret_cast<TSX_PARAMS_HANDLE>(static_cast<tsx::IParams*>(&set)), &tree);
  }
  bool ok() const { return device && cxxDevice; }
  netns::Namespace ns;
  std::unique_ptr<gigecam::Camera> cameraC, cameraCxx;
  TSX_DEVICE_HANDLE device = nullptr;
  tsx::TessaronAPIPtr cxx;
  tsx::IDevice* cxxDevice = nullptr;
  tsx::CParameterSet set;
  TSX_NODETREE_HANDLE tree = nullptr;
};

Setup* Shared() {
  static Setup* s = netns::UnavailableReason().empty() ? new Setup : nullptr;
  return s && s->ok() ? s : nullptr;
}

#define TSX_BENCH_SETUP()                                                     \
  Setup* s = Shared();                                                        \
  if (!s) return state.SkipWithError("needs root and the simulated cameras")

// A feature GenApi caches after the first read (WriteThrough register).
void BM_CApi_DeviceRead_Cached(benchmark::State& state) {
  TSX_BENCH_SETUP();
  int64_t v = 0;
  for (auto _ : state) benchmark::DoNotOptimize(tsx_IDevice_GetIntegerNodeValue(s->device, "Width", &v));
}
BENCHMARK(BM_CApi_DeviceRead_Cached);

void BM_CApi_NodeRead_Cached(benchmark::State& state) {
  TSX_BENCH_SETUP();
  TSX_NODE_HANDLE node = tsx_IDevice_GetNode(s->device, "Width");
  int64_t v = 0;
  for (auto _ : state) benchmark::DoNotOptimize(tsx_INode_GetIntegerNodeValue(node, &v));
}
BENCHMARK(BM_CApi_NodeRead_Cached);

void BM_GenApi_DeviceRead_Cached(benchmark::State& state) {
  TSX_BENCH_SETUP();
  GenApi::CIntegerPtr width = s->cxxDevice->GetNode("Width").GetNode();
  for (auto _ : state) benchmark::DoNotOptimize(width->GetValue());
}
BENCHMARK(BM_GenApi_DeviceRead_Cached);

// A NoCache feature: every read is a READREG round trip to the camera.
void BM_CApi_DeviceRead_Uncached(benchmark::State& state) {
  TSX_BENCH_SETUP();
  double v = 0;
  for (auto _ : state)
    if (!tsx_IDevice_GetFloatNodeValue(s->device, "DeviceTemperature", &v)) return state.SkipWithError("read failed");
}
BENCHMARK(BM_CApi_DeviceRead_Uncached)->UseRealTime();

void BM_GenApi_DeviceRead_Uncached(benchmark::State& state) {
  TSX_BENCH_SETUP();
  GenApi::CFloatPtr temperature = s->cxxDevice->GetNode("DeviceTemperature").GetNode();
  for (auto _ : state) benchmark::DoNotOptimize(temperature->GetValue());
}
BENCHMARK(BM_GenApi_DeviceRead_Uncached)->UseRealTime();

// A write goes to the camera (WRITEREG) and refreshes the cache.
void BM_CApi_DeviceWrite(benchmark::State& state) {
  TSX_BENCH_SETUP();
  int64_t width = 320;
  for (auto _ : state) {
    width = width == 320 ? 336 : 320;
    if (!tsx_IDevice_SetIntegerNodeValue(s->device, "Width", width)) return state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_CApi_DeviceWrite)->UseRealTime();

void BM_GenApi_DeviceWrite(benchmark::State& state) {
  TSX_BENCH_SETUP();
  GenApi::CIntegerPtr width = s->cxxDevice->GetNode("Width").GetNode();
  int64_t value = 320;
  for (auto _ : state) {
    value = value == 320 ? 336 : 320;
    width->SetValue(value);
  }
}
BENCHMARK(BM_GenApi_DeviceWrite)->UseRealTime();

// A parameter set's feature: the register is the set's own field.
void BM_CApi_NodeTreeRead(benchmark::State& state) {
  TSX_BENCH_SETUP();
  double v = 0;
  for (auto _ : state) benchmark::DoNotOptimize(tsx_INodeTree_GetFloatNodeValue(s->tree, "RedGamma", &v));
}
BENCHMARK(BM_CApi_NodeTreeRead);

void BM_CApi_NodeTreeWrite(benchmark::State& state) {
  TSX_BENCH_SETUP();
  double g = 1.0;
  for (auto _ : state) {
    g = g == 1.0 ? 2.0 : 1.0;
    benchmark::DoNotOptimize(tsx_INodeTree_SetFloatNodeValue(s->tree, "RedGamma", g));
  }
}
BENCHMARK(BM_CApi_NodeTreeWrite);

void BM_NodeTree_Read(benchmark::State& state) {
  TSX_BENCH_SETUP();
  double v = 0;
  for (auto _ : state) benchmark::DoNotOptimize(s->set.GetFloatNodeValue("RedGamma", v));
}
BENCHMARK(BM_NodeTree_Read);

void BM_GenApi_NodeTreeRead(benchmark::State& state) {
  TSX_BENCH_SETUP();
  GenApi::CFloatPtr gamma = s->set.NodeMap()._GetNode("RedGamma");
  for (auto _ : state) benchmark::DoNotOptimize(gamma->GetValue());
}
BENCHMARK(BM_GenApi_NodeTreeRead);

}  // namespace
