// The C interface: the process-wide camera API, the one C callback, and
// the per-thread result block that text and list results live in.
#include "tessaron/tessaron.h"

#include <array>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "api/CTessaronAPI.h"
#include "capi/ResultBlock.h"
#include "imgproc/CImageProcAPI.h"

namespace tsx {

namespace {

// Creating and ending the two process-wide objects is serialised, so two
// threads racing to create one never publish two objects.
std::mutex g_apiMutex;
CTessaronAPI* g_api = nullptr;
std::mutex g_imageProcMutex;
CImageProcAPI* g_imageProc = nullptr;

void DeviceList(int n, const std::vector<IDevice*>& list, TSX_DEVICE_HANDLE** out, uint32_t* count) {
  Results().deviceLists[std::size_t(n)].Fill(list, out, count);
}

CTessaronAPI* Api(TSX_API_HANDLE h) { return reinterpret_cast<CTessaronAPI*>(h); }
IDevice* Dev(TSX_DEVICE_HANDLE h) { return reinterpret_cast<IDevice*>(h); }
TSX_NODE_HANDLE Node(const INodeInterface& node) { return reinterpret_cast<TSX_NODE_HANDLE>(node.GetNode()); }

// The sink that hands the library's events to the one C callback.
class CCallbackEventHandler : public ICallbackEvent {
 public:
  void Set(TSX_EVENT_CALLBACK callback, TSX_API_HANDLE api) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callback = callback;
    m_api = api;
  }
  TSX_EVENT_CALLBACK Callback() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_callback;
  }
  void OnDeviceConnected(IDevice* device) override { Call(device, 1, TSX_EVENT_RECORD{}); }
  void OnDeviceDisconnected(IDevice* device) override { Call(device, 2, TSX_EVENT_RECORD{}); }
  void OnLog(IDevice* sender, CLogRecord record) override {
    Call(sender, 3, TSX_EVENT_RECORD{record.type, record.time, record.level, record.code, record.text.c_str()});
  }
  void OnMessage(IDevice* sender, std::string text) override {
    Call(sender, 4, TSX_EVENT_RECORD{0, int64_t(std::time(nullptr)), 0, 0, text.c_str()});
  }

 private:
  // A log without a device comes from the camera API itself.
  void Call(IDevice* device, uint32_t kind, const TSX_EVENT_RECORD& record) {
    TSX_EVENT_CALLBACK callback;
    TSX_API_HANDLE api;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      callback = m_callback;
      api = m_api;
    }
    if (!callback) return;
    void* object = device ? static_cast<void*>(device) : static_cast<void*>(api);
    callback(api, object, kind, &record);
  }
  std::mutex m_mutex;
  TSX_EVENT_CALLBACK m_callback = nullptr;
  TSX_API_HANDLE m_api = nullptr;
};
CCallbackEventHandler g_handler;

// Creates and starts the object; null when the start-up failed.
CTessaronAPI* Create() {
  auto api = std::make_unique<CTessaronAPI>();
  try {
    api->Start();
  } catch (const std::exception&) {
    return nullptr;  // the destructor shuts down what the start-up made
  }
  return api.release();
}

}  // namespace

}  // namespace tsx

using namespace tsx;

extern "C" {

bool tsx_InitCameraAPI(void) {
  std::lock_guard<std::mutex> lock(g_apiMutex);
  if (!g_api) g_api = Create();
  return g_api != nullptr;
}

TSX_API_HANDLE tsx_GetCameraAPI(void) {
  std::lock_guard<std::mutex> lock(g_apiMutex);
  if (!g_api) g_api = Create();
  return reinterpret_cast<TSX_API_HANDLE>(g_api);
}

bool tsx_ExitCameraAPI(void) {
  std::lock_guard<std::mutex> lock(g_apiMutex);
  if (!g_api) return true;
  CTessaronAPI* api = g_api;
  g_api = nullptr;
  api->Stop();
  if (!api->Shutdown(std::chrono::milliseconds(500))) return false;
  delete static_cast<CUSB3VisionAPI*>(api);
  return true;
}

void tsx_InitImageProcAPI(void) {
  std::lock_guard<std::mutex> lock(g_imageProcMutex);
  if (!g_imageProc) g_imageProc = new CImageProcAPI();
}

TSX_IMAGEPROC_HANDLE tsx_GetImageProcAPI(void) {
  std::lock_guard<std::mutex> lock(g_imageProcMutex);
  if (!g_imageProc) g_imageProc = new CImageProcAPI();
  return reinterpret_cast<TSX_IMAGEPROC_HANDLE>(static_cast<IImageProcAPI*>(g_imageProc));
}

void tsx_ExitImageProcAPI(void) {
  std::lock_guard<std::mutex> lock(g_imageProcMutex);
  CImageProcAPI* api = g_imageProc;
  g_imageProc = nullptr;
  delete api;
}

bool tsx_ICameraAPI_FindGevDevice(TSX_API_HANDLE api, uint32_t ip, double timeout) {
  return Api(api)->FindGevDevice(ip, timeout);
}
void tsx_ICameraAPI_FindAllDevices(TSX_API_HANDLE api, double timeout, uint8_t flags, int32_t typeFilter) {
  Api(api)->FindAllDevices(timeout, flags, typeFilter);
}
void tsx_ICameraAPI_ClearSocketMap(TSX_API_HANDLE api) { Api(api)->ClearSocketMap(); }
void tsx_ICameraAPI_GetAllDevices(TSX_API_HANDLE api, TSX_DEVICE_HANDLE** devices, uint32_t* count) {
  DeviceList(0, Api(api)->GetAllDevices(), devices, count);
}
void tsx_ICameraAPI_GetDeviceByIp(TSX_API_HANDLE api, uint32_t ip, TSX_DEVICE_HANDLE** devices, uint32_t* count) {
  DeviceList(1, Api(api)->GetDeviceByIp(ip), devices, count);
}
TSX_DEVICE_HANDLE tsx_ICameraAPI_GetDeviceByMac(TSX_API_HANDLE api, uint64_t mac) {
  return reinterpret_cast<TSX_DEVICE_HANDLE>(Api(api)->GetDeviceByMac(mac));
}
TSX_DEVICE_HANDLE tsx_ICameraAPI_GetDeviceBySerialNumber(TSX_API_HANDLE api, const char* serial) {
  return reinterpret_cast<TSX_DEVICE_HANDLE>(Api(api)->GetDeviceBySerialNumber(serial ? serial : ""));
}
bool tsx_ICameraAPI_SetHeartbeatTime(TSX_API_HANDLE api, double seconds) { return Api(api)->SetHeartbeatTime(seconds); }
double tsx_ICameraAPI_GetHeartbeatTime(TSX_API_HANDLE api) { return Api(api)->GetHeartbeatTime(); }
bool tsx_ICameraAPI_SetCommandWaitTime(TSX_API_HANDLE api, double total, double perTry) {
  return Api(api)->SetCommandWaitTime(total, perTry);
}
void tsx_ICameraAPI_GetCommandWaitTime(TSX_API_HANDLE api, double* total, double* perTry) {
  Api(api)->GetCommandWaitTime(total, perTry);
}
bool tsx_ICameraAPI_IsUsingKernelDriver(TSX_API_HANDLE api) { return Api(api)->IsUsingKernelDriver(); }
uint16_t tsx_ICameraAPI_GetLastError(TSX_API_HANDLE api, bool reset) { return Api(api)->GetLastError(reset); }
const char* tsx_ICameraAPI_GetAPIVersion(TSX_API_HANDLE api) { return Slot(21, Api(api)->GetAPIVersion()); }
uint32_t tsx_ICameraAPI_GetFrameBufferCount(TSX_API_HANDLE api) { return Api(api)->GetFrameBufferCount(); }
const char* tsx_ICameraAPI_GetGevDriverVersion(TSX_API_HANDLE api) { return Slot(22, Api(api)->GetGevDriverVersion()); }
const char* tsx_ICameraAPI_GetU3VDriverVersion(TSX_API_HANDLE api) { return Slot(22, Api(api)->GetU3VDriverVersion()); }
TSX_NODE_HANDLE tsx_ICameraAPI_GetApiParametersNode(TSX_API_HANDLE api, const char* name) {
  return reinterpret_cast<TSX_NODE_HANDLE>(Api(api)->GetApiParametersNode(name ? name : "").GetNode());
}
TSX_NODE_HANDLE tsx_ICameraAPI_GetApiRootParametersNode(TSX_API_HANDLE api) {
  return reinterpret_cast<TSX_NODE_HANDLE>(Api(api)->GetApiRootParametersNode().GetNode());
}
void tsx_ICameraAPI_DeleteU3VDevice(TSX_API_HANDLE api, TSX_DEVICE_HANDLE device) { Api(api)->DeleteU3VDevice(Dev(device)); }

bool tsx_ICameraAPI_RegisterCallback(TSX_API_HANDLE api, TSX_EVENT_CALLBACK callback) {
  if (g_handler.Callback() || !Api(api)->RegisterCallback(&g_handler)) return false;
  g_handler.Set(callback, api);
  return true;
}
bool tsx_ICameraAPI_UnregisterCallback(TSX_API_HANDLE api, TSX_EVENT_CALLBACK callback) {
  if (callback != g_handler.Callback() || !Api(api)->UnregisterCallback()) return false;
  g_handler.Set(nullptr, nullptr);
  return true;
}

uint32_t tsx_IDevice_GetDeviceType(TSX_DEVICE_HANDLE d) { return Dev(d)->GetDeviceType(); }
bool tsx_IDevice_IsU3VDevice(TSX_DEVICE_HANDLE d) { return Dev(d)->IsU3VDevice(); }
uint32_t tsx_IDevice_GetIpAddress(TSX_DEVICE_HANDLE d) { return Dev(d)->GetIpAddress(); }
uint32_t tsx_IDevice_GetSubnetMask(TSX_DEVICE_HANDLE d) { return Dev(d)->GetSubnetMask(); }
uint32_t tsx_IDevice_GetGateway(TSX_DEVICE_HANDLE d) { return Dev(d)->GetGateway(); }
uint64_t tsx_IDevice_GetMacAddress(TSX_DEVICE_HANDLE d) { return Dev(d)->GetMacAddress(); }
uint32_t tsx_IDevice_GetVersion(TSX_DEVICE_HANDLE d) { return Dev(d)->GetVersion(); }
bool tsx_IDevice_IsBigEndianDevice(TSX_DEVICE_HANDLE d) { return Dev(d)->IsBigEndianDevice(); }
uint32_t tsx_IDevice_GetCharacterSet(TSX_DEVICE_HANDLE d) { return Dev(d)->GetCharacterSet(); }
uint8_t tsx_IDevice_GetSupportedIpConfiguration(TSX_DEVICE_HANDLE d) { return Dev(d)->GetSupportedIpConfiguration(); }
uint8_t tsx_IDevice_GetEnabledIpConfiguration(TSX_DEVICE_HANDLE d) { return Dev(d)->GetEnabledIpConfiguration(); }
bool tsx_IDevice_ForceIpAddress(TSX_DEVICE_HANDLE d, uint32_t ip, uint32_t mask, uint32_t gateway) {
  return Dev(d)->ForceIpAddress(ip, mask, gateway);
}
uint8_t tsx_IDevice_IsValidIpMaskGw(TSX_DEVICE_HANDLE d, uint32_t ip, uint32_t mask, uint32_t gateway, bool gatewayOnly) {
  return Dev(d)->IsValidIpMaskGw(ip, mask, gateway, gatewayOnly);
}
bool tsx_IDevice_IsSameSubnet(TSX_DEVICE_HANDLE d) { return Dev(d)->IsSameSubnet(); }
bool tsx_IDevice_IsOnNetwork(TSX_DEVICE_HANDLE d) { return Dev(d)->IsOnNetwork(); }
bool tsx_IDevice_IsConnected(TSX_DEVICE_HANDLE d) { return Dev(d)->IsConnected(); }
const char* tsx_IDevice_GetManufacturerName(TSX_DEVICE_HANDLE d) { return Slot(13, Dev(d)->GetManufacturerName()); }
const char* tsx_IDevice_GetModelName(TSX_DEVICE_HANDLE d) { return Slot(14, Dev(d)->GetModelName()); }
const char* tsx_IDevice_GetDeviceVersion(TSX_DEVICE_HANDLE d) { return Slot(15, Dev(d)->GetDeviceVersion()); }
const char* tsx_IDevice_GetManufacturerSpecificInfo(TSX_DEVICE_HANDLE d) {
  return Slot(16, Dev(d)->GetManufacturerSpecificInfo());
}
const char* tsx_IDevice_GetSerialNumber(TSX_DEVICE_HANDLE d) { return Slot(17, Dev(d)->GetSerialNumber()); }
const char* tsx_IDevice_GetUserDefinedName(TSX_DEVICE_HANDLE d) { return Slot(18, Dev(d)->GetUserDefinedName()); }
bool tsx_IDevice_SetUserDefinedName(TSX_DEVICE_HANDLE d, const char* name) {
  return Dev(d)->SetUserDefinedName(name ? name : "");
}
void tsx_IDevice_SetIpConfiguration(TSX_DEVICE_HANDLE d, uint8_t configuration) {
  Dev(d)->SetIpConfiguration(configuration);
}
bool tsx_IDevice_Connect(TSX_DEVICE_HANDLE d) { return Dev(d)->Connect(); }
bool tsx_IDevice_Disconnect(TSX_DEVICE_HANDLE d) { return Dev(d)->Disconnect(); }

bool tsx_IDevice_SetRegister(TSX_DEVICE_HANDLE d, uint32_t address, uint32_t value, int32_t* status, double timeout,
                             bool ack) {
  return Dev(d)->SetRegister(address, value, status, timeout, ack);
}
bool tsx_IDevice_GetRegister(TSX_DEVICE_HANDLE d, uint32_t address, uint32_t* value, int32_t* status, double timeout,
                             bool ack) {
  const bool ok = Dev(d)->GetRegister(address, value, status, timeout, ack);
  if (!ok && value) *value = 0;
  return ok;
}
bool tsx_IDevice_SetRegisterMulti(TSX_DEVICE_HANDLE d, uint16_t count, const uint32_t* addresses,
                                  const uint32_t* values, uint16_t* written, int32_t* status, double timeout, bool ack) {
  return Dev(d)->SetRegisterMulti(count, addresses, values, written, status, timeout, ack);
}
bool tsx_IDevice_GetRegisterMulti(TSX_DEVICE_HANDLE d, uint16_t count, const uint32_t* addresses, uint32_t* values,
                                  int32_t* status, double timeout, bool ack) {
  const bool ok = Dev(d)->GetRegisterMulti(count, addresses, values, status, timeout, ack);
  if (!ok && values) std::memset(values, 0, sizeof *values * count);
  return ok;
}
bool tsx_IDevice_GetMemory(TSX_DEVICE_HANDLE d, uint32_t address, uint32_t length, void* buffer, int32_t* status,
                           double timeout, bool ack) {
  const bool ok = Dev(d)->GetMemory(address, length, buffer, status, timeout, ack);
  if (!ok && buffer) std::memset(buffer, 0, length);
  return ok;
}
bool tsx_IDevice_SetMemory(TSX_DEVICE_HANDLE d, uint32_t address, uint32_t length, const void* data, int32_t* status,
                           double timeout, bool ack) {
  return Dev(d)->SetMemory(address, length, data, status, timeout, ack);
}
bool tsx_IDevice_SetImageBufferFrameCount(TSX_DEVICE_HANDLE d, uint32_t count) {
  return Dev(d)->SetImageBufferFrameCount(count);
}

TSX_NODE_HANDLE tsx_IDevice_GetNode(TSX_DEVICE_HANDLE d, const char* name) {
  return Node(Dev(d)->GetNode(name ? name : ""));
}
TSX_NODE_HANDLE tsx_IDevice_GetRootNode(TSX_DEVICE_HANDLE d) { return Node(Dev(d)->GetRootNode()); }
TSX_NODE_HANDLE tsx_IDevice_GetStatisticsNode(TSX_DEVICE_HANDLE d, const char* name) {
  return Node(Dev(d)->GetStatisticsNode(name ? name : ""));
}
TSX_NODE_HANDLE tsx_IDevice_GetRootStatisticsNode(TSX_DEVICE_HANDLE d) { return Node(Dev(d)->GetRootStatisticsNode()); }
bool tsx_IDevice_IsImplemented(TSX_DEVICE_HANDLE d, const char* name) { return name && Dev(d)->IsImplemented(name); }
bool tsx_IDevice_IsAvailable(TSX_DEVICE_HANDLE d, const char* name) { return name && Dev(d)->IsAvailable(name); }
bool tsx_IDevice_GetIntegerNodeValue(TSX_DEVICE_HANDLE d, const char* name, int64_t* value) {
  return ValueOut(value, [&](int64_t& v) { return name && Dev(d)->GetIntegerNodeValue(name, v); });
}
bool tsx_IDevice_SetIntegerNodeValue(TSX_DEVICE_HANDLE d, const char* name, int64_t value) {
  return name && Dev(d)->SetIntegerNodeValue(name, value);
}
bool tsx_IDevice_GetIntegerNodeMin(TSX_DEVICE_HANDLE d, const char* name, int64_t* value) {
  return ValueOut(value, [&](int64_t& v) { return name && Dev(d)->GetIntegerNodeMin(name, v); });
}
bool tsx_IDevice_GetIntegerNodeMax(TSX_DEVICE_HANDLE d, const char* name, int64_t* value) {
  return ValueOut(value, [&](int64_t& v) { return name && Dev(d)->GetIntegerNodeMax(name, v); });
}
bool tsx_IDevice_GetIntegerNodeIncrement(TSX_DEVICE_HANDLE d, const char* name, int64_t* value) {
  return ValueOut(value, [&](int64_t& v) { return name && Dev(d)->GetIntegerNodeIncrement(name, v); });
}
bool tsx_IDevice_GetFloatNodeValue(TSX_DEVICE_HANDLE d, const char* name, double* value) {
  return ValueOut(value, [&](double& v) { return name && Dev(d)->GetFloatNodeValue(name, v); });
}
bool tsx_IDevice_SetFloatNodeValue(TSX_DEVICE_HANDLE d, const char* name, double value) {
  return name && Dev(d)->SetFloatNodeValue(name, value);
}
bool tsx_IDevice_GetFloatNodeMin(TSX_DEVICE_HANDLE d, const char* name, double* value) {
  return ValueOut(value, [&](double& v) { return name && Dev(d)->GetFloatNodeMin(name, v); });
}
bool tsx_IDevice_GetFloatNodeMax(TSX_DEVICE_HANDLE d, const char* name, double* value) {
  return ValueOut(value, [&](double& v) { return name && Dev(d)->GetFloatNodeMax(name, v); });
}
bool tsx_IDevice_GetFloatNodeUnit(TSX_DEVICE_HANDLE d, const char* name, const char** unit) {
  return TextOut(19, unit, [&](std::string& s) { return name && Dev(d)->GetFloatNodeUnit(name, s); });
}
bool tsx_IDevice_GetStringNodeValue(TSX_DEVICE_HANDLE d, const char* name, const char** value) {
  return TextOut(20, value, [&](std::string& s) { return name && Dev(d)->GetStringNodeValue(name, s); });
}
bool tsx_IDevice_SetStringNodeValue(TSX_DEVICE_HANDLE d, const char* name, const char* value) {
  return name && value && Dev(d)->SetStringNodeValue(name, value);
}
bool tsx_IDevice_GetBooleanNodeValue(TSX_DEVICE_HANDLE d, const char* name, bool* value) {
  return ValueOut(value, [&](bool& v) { return name && Dev(d)->GetBooleanNodeValue(name, v); });
}
bool tsx_IDevice_SetBooleanNodeValue(TSX_DEVICE_HANDLE d, const char* name, bool value) {
  return name && Dev(d)->SetBooleanNodeValue(name, value);
}
bool tsx_IDevice_CommandNodeExecute(TSX_DEVICE_HANDLE d, const char* name) {
  return name && Dev(d)->CommandNodeExecute(name);
}
bool tsx_IDevice_CommandNodeIsDone(TSX_DEVICE_HANDLE d, const char* name, bool* done) {
  return ValueOut(done, [&](bool& v) { return name && Dev(d)->CommandNodeIsDone(name, v); });
}

bool tsx_IDevice_GetIntegerNodeRepresentation(TSX_DEVICE_HANDLE d, const char* name, int32_t* value) {
  return ValueOut(value, [&](int32_t& v) { return name && Dev(d)->GetIntegerNodeRepresentation(name, v); });
}
bool tsx_IDevice_GetFloatNodeRepresentation(TSX_DEVICE_HANDLE d, const char* name, int32_t* value) {
  return ValueOut(value, [&](int32_t& v) { return name && Dev(d)->GetFloatNodeRepresentation(name, v); });
}
bool tsx_IDevice_GetFloatNodeIncrement(TSX_DEVICE_HANDLE d, const char* name, double* value) {
  return ValueOut(value, [&](double& v) { return name && Dev(d)->GetFloatNodeIncrement(name, v); });
}
bool tsx_IDevice_GetStringNodeMaxLength(TSX_DEVICE_HANDLE d, const char* name, int64_t* value) {
  return ValueOut(value, [&](int64_t& v) { return name && Dev(d)->GetStringNodeMaxLength(name, v); });
}
bool tsx_IDevice_GetEnumNodeValuesList(TSX_DEVICE_HANDLE d, const char* name, const char*** values, uint32_t* count) {
  return TextListOut(3, values, count,
                     [&](std::vector<std::string>& v) { return name && Dev(d)->GetEnumNodeValuesList(name, v); });
}
bool tsx_IDevice_GetEnumNodeEntriesList(TSX_DEVICE_HANDLE d, const char* name, TSX_NODE_HANDLE** entries,
                                        uint32_t* count) {
  std::vector<INodeInterface> nodes;
  const bool ok = name && Dev(d)->GetEnumNodeEntriesList(name, nodes);
  std::vector<GenApi::INode*> handles;
  if (ok)
    for (const INodeInterface& n : nodes) handles.push_back(n.GetNode());
  Results().nodeLists[5].Fill(handles, entries, count);
  return ok;
}
bool tsx_IDevice_GetMemoryU3V(TSX_DEVICE_HANDLE d, uint64_t address, uint32_t length, void* buffer, int32_t* status,
                              double timeout, bool ack) {
  const bool ok = Dev(d)->GetMemoryU3V(address, length, buffer, status, timeout, ack);
  if (!ok && buffer) std::memset(buffer, 0, length);
  return ok;
}
bool tsx_IDevice_SetMemoryU3V(TSX_DEVICE_HANDLE d, uint64_t address, uint32_t length, const void* data,
                              int32_t* status, double timeout, bool ack) {
  return Dev(d)->SetMemoryU3V(address, length, data, status, timeout, ack);
}
bool tsx_IDevice_RegisterEventCallback(TSX_DEVICE_HANDLE d, TSX_DEVICE_EVENT_CALLBACK callback, void* userData) {
  return Dev(d)->RegisterEventCallback(callback, userData);
}
bool tsx_IDevice_UnregisterEventCallback(TSX_DEVICE_HANDLE d, TSX_DEVICE_EVENT_CALLBACK callback, void* userData) {
  return Dev(d)->UnregisterEventCallback(callback, userData);
}

bool tsx_IDevice_WaitForImage(TSX_DEVICE_HANDLE d, double timeout) { return Dev(d)->WaitForImage(timeout, 0); }
bool tsx_IDevice_WaitForImageOnChannel(TSX_DEVICE_HANDLE d, double timeout, uint32_t channel) {
  return Dev(d)->WaitForImage(timeout, channel);
}
bool tsx_IDevice_GetImageInfo(TSX_DEVICE_HANDLE d, TSX_IMAGE_HANDLE* image) {
  return tsx_IDevice_GetImageInfoFromChannel(d, image, 0);
}
bool tsx_IDevice_GetImageInfoFromChannel(TSX_DEVICE_HANDLE d, TSX_IMAGE_HANDLE* image, uint32_t channel) {
  IImageInfo* info = nullptr;
  const bool ok = Dev(d)->GetImageInfo(&info, channel);
  if (image) *image = ok ? reinterpret_cast<TSX_IMAGE_HANDLE>(info) : nullptr;
  return ok;
}
bool tsx_IDevice_IsBufferEmpty(TSX_DEVICE_HANDLE d) { return Dev(d)->IsBufferEmpty(0); }
bool tsx_IDevice_IsBufferEmptyOnChannel(TSX_DEVICE_HANDLE d, uint32_t channel) { return Dev(d)->IsBufferEmpty(channel); }
bool tsx_IDevice_IsBufferFull(TSX_DEVICE_HANDLE d) { return Dev(d)->IsBufferFull(0); }
bool tsx_IDevice_IsBufferFullOnChannel(TSX_DEVICE_HANDLE d, uint32_t channel) { return Dev(d)->IsBufferFull(channel); }
uint32_t tsx_IDevice_GetPendingImagesCount(TSX_DEVICE_HANDLE d) { return Dev(d)->GetPendingImagesCount(0); }
uint32_t tsx_IDevice_GetPendingImagesCountOnChannel(TSX_DEVICE_HANDLE d, uint32_t channel) {
  return Dev(d)->GetPendingImagesCount(channel);
}
bool tsx_IDevice_AddToUserImageQueue(TSX_DEVICE_HANDLE d, void* buffer, uint32_t size) {
  return Dev(d)->AddToUserImageQueue(buffer, size, 0);
}
bool tsx_IDevice_AddToUserImageQueueOnChannel(TSX_DEVICE_HANDLE d, void* buffer, uint32_t size, uint32_t channel) {
  return Dev(d)->AddToUserImageQueue(buffer, size, channel);
}
bool tsx_IDevice_PopImage(TSX_DEVICE_HANDLE d, TSX_IMAGE_HANDLE image) {
  return Dev(d)->PopImage(reinterpret_cast<IImageInfo*>(image));
}
bool tsx_IDevice_HoldImage(TSX_DEVICE_HANDLE d, TSX_IMAGE_HANDLE image) {
  return Dev(d)->HoldImage(reinterpret_cast<IImageInfo*>(image));
}
bool tsx_IDevice_ClearImageBuffer(TSX_DEVICE_HANDLE d) { return Dev(d)->ClearImageBuffer(); }
bool tsx_IDevice_ResetImageQueue(TSX_DEVICE_HANDLE d) { return Dev(d)->ResetImageQueue(); }
bool tsx_IDevice_InitKernelImageQueue(TSX_DEVICE_HANDLE d, uint32_t count) { return Dev(d)->InitKernelImageQueue(count); }
bool tsx_IDevice_InitUserImageQueue(TSX_DEVICE_HANDLE d, uint32_t count) { return Dev(d)->InitUserImageQueue(count); }

}  // extern "C"
