/* The C interface of the library: one process-wide camera API object and
 * its devices, reached through handles. Text results point into a block of
 * the calling thread that keeps them until the same function runs again on
 * that thread; list results are an array and a count in the same block. */
#ifndef TESSARON_TESSARON_H
#define TESSARON_TESSARON_H

#include <stdbool.h>
#include <stdint.h>

/* Exported from libTessaron.so; everything else of the library is hidden. */
#if defined(_WIN32)
#define TSX_API __declspec(dllexport)
#define TSX_CALL __cdecl
#else
#define TSX_API __attribute__((visibility("default")))
#define TSX_CALL
#endif

#ifdef __cplusplus
static_assert(sizeof(bool) == 1, "bool crosses the interface as one byte");
extern "C" {
#else
_Static_assert(sizeof(bool) == 1, "bool crosses the interface as one byte");
#endif

typedef struct tsx_camera_api* TSX_API_HANDLE;
typedef struct tsx_device* TSX_DEVICE_HANDLE;
typedef struct tsx_node* TSX_NODE_HANDLE;

/* Events of the callback: 1 device connected, 2 device disconnected,
 * 3 log record, 4 message. */
typedef struct {
  int32_t type;
  int64_t time;
  int32_t level;
  int32_t code;
  const char* text;
} TSX_LOG_RECORD;
typedef void (*TSX_EVENT_CALLBACK)(int32_t event, TSX_DEVICE_HANDLE device, const TSX_LOG_RECORD* log,
                                   const char* message, void* userData);

/* Creates and starts the camera API when none exists; false when its
 * start-up failed (no object is left behind then). */
TSX_API bool TSX_CALL tsx_InitCameraAPI(void);
/* The camera API, created and started on first use; null when it cannot start. */
TSX_API TSX_API_HANDLE TSX_CALL tsx_GetCameraAPI(void);
/* Releases control of the connected devices and ends the camera API; false
 * when its shutdown did not finish in time (the object is then left alive
 * rather than freed under its running threads). */
TSX_API bool TSX_CALL tsx_ExitCameraAPI(void);

TSX_API bool TSX_CALL tsx_ICameraAPI_FindGevDevice(TSX_API_HANDLE api, uint32_t ip, double timeout);
TSX_API void TSX_CALL tsx_ICameraAPI_FindAllDevices(TSX_API_HANDLE api, double timeout, uint8_t flags, int32_t typeFilter);
TSX_API void TSX_CALL tsx_ICameraAPI_ClearSocketMap(TSX_API_HANDLE api);
TSX_API void TSX_CALL tsx_ICameraAPI_GetAllDevices(TSX_API_HANDLE api, TSX_DEVICE_HANDLE** devices, uint32_t* count);
TSX_API void TSX_CALL tsx_ICameraAPI_GetDeviceByIp(TSX_API_HANDLE api, uint32_t ip, TSX_DEVICE_HANDLE** devices, uint32_t* count);
TSX_API TSX_DEVICE_HANDLE TSX_CALL tsx_ICameraAPI_GetDeviceByMac(TSX_API_HANDLE api, uint64_t mac);
TSX_API TSX_DEVICE_HANDLE TSX_CALL tsx_ICameraAPI_GetDeviceBySerialNumber(TSX_API_HANDLE api, const char* serial);
TSX_API bool TSX_CALL tsx_ICameraAPI_SetHeartbeatTime(TSX_API_HANDLE api, double seconds);
TSX_API double TSX_CALL tsx_ICameraAPI_GetHeartbeatTime(TSX_API_HANDLE api);
TSX_API bool TSX_CALL tsx_ICameraAPI_SetCommandWaitTime(TSX_API_HANDLE api, double total, double perTry);
TSX_API void TSX_CALL tsx_ICameraAPI_GetCommandWaitTime(TSX_API_HANDLE api, double* total, double* perTry);
TSX_API bool TSX_CALL tsx_ICameraAPI_IsUsingKernelDriver(TSX_API_HANDLE api);
TSX_API uint16_t TSX_CALL tsx_ICameraAPI_GetLastError(TSX_API_HANDLE api, bool reset);
TSX_API const char* TSX_CALL tsx_ICameraAPI_GetAPIVersion(TSX_API_HANDLE api);
TSX_API uint32_t TSX_CALL tsx_ICameraAPI_GetFrameBufferCount(TSX_API_HANDLE api);
TSX_API const char* TSX_CALL tsx_ICameraAPI_GetGevDriverVersion(TSX_API_HANDLE api);
TSX_API const char* TSX_CALL tsx_ICameraAPI_GetU3VDriverVersion(TSX_API_HANDLE api);
TSX_API TSX_NODE_HANDLE TSX_CALL tsx_ICameraAPI_GetApiParametersNode(TSX_API_HANDLE api, const char* name);
TSX_API TSX_NODE_HANDLE TSX_CALL tsx_ICameraAPI_GetApiRootParametersNode(TSX_API_HANDLE api);
TSX_API void TSX_CALL tsx_ICameraAPI_DeleteU3VDevice(TSX_API_HANDLE api, TSX_DEVICE_HANDLE device);
/* One C callback at a time: false when one is registered already. */
TSX_API bool TSX_CALL tsx_ICameraAPI_RegisterCallback(TSX_API_HANDLE api, TSX_EVENT_CALLBACK callback, void* userData);
TSX_API bool TSX_CALL tsx_ICameraAPI_UnregisterCallback(TSX_API_HANDLE api, TSX_EVENT_CALLBACK callback);

TSX_API uint32_t TSX_CALL tsx_IDevice_GetDeviceType(TSX_DEVICE_HANDLE device);
TSX_API bool TSX_CALL tsx_IDevice_IsU3VDevice(TSX_DEVICE_HANDLE device);
TSX_API uint32_t TSX_CALL tsx_IDevice_GetIpAddress(TSX_DEVICE_HANDLE device);
TSX_API uint32_t TSX_CALL tsx_IDevice_GetSubnetMask(TSX_DEVICE_HANDLE device);
TSX_API uint32_t TSX_CALL tsx_IDevice_GetGateway(TSX_DEVICE_HANDLE device);
TSX_API uint64_t TSX_CALL tsx_IDevice_GetMacAddress(TSX_DEVICE_HANDLE device);
TSX_API uint32_t TSX_CALL tsx_IDevice_GetVersion(TSX_DEVICE_HANDLE device);
TSX_API bool TSX_CALL tsx_IDevice_IsBigEndianDevice(TSX_DEVICE_HANDLE device);
TSX_API uint32_t TSX_CALL tsx_IDevice_GetCharacterSet(TSX_DEVICE_HANDLE device);
TSX_API uint8_t TSX_CALL tsx_IDevice_GetSupportedIpConfiguration(TSX_DEVICE_HANDLE device);
TSX_API uint8_t TSX_CALL tsx_IDevice_GetEnabledIpConfiguration(TSX_DEVICE_HANDLE device);
TSX_API bool TSX_CALL tsx_IDevice_ForceIpAddress(TSX_DEVICE_HANDLE device, uint32_t ip, uint32_t mask, uint32_t gateway);
TSX_API uint8_t TSX_CALL tsx_IDevice_IsValidIpMaskGw(TSX_DEVICE_HANDLE device, uint32_t ip, uint32_t mask, uint32_t gateway,
                                    bool gatewayOnly);
TSX_API bool TSX_CALL tsx_IDevice_IsSameSubnet(TSX_DEVICE_HANDLE device);
TSX_API bool TSX_CALL tsx_IDevice_IsOnNetwork(TSX_DEVICE_HANDLE device);
TSX_API bool TSX_CALL tsx_IDevice_IsConnected(TSX_DEVICE_HANDLE device);
TSX_API const char* TSX_CALL tsx_IDevice_GetManufacturerName(TSX_DEVICE_HANDLE device);
TSX_API const char* TSX_CALL tsx_IDevice_GetModelName(TSX_DEVICE_HANDLE device);
TSX_API const char* TSX_CALL tsx_IDevice_GetDeviceVersion(TSX_DEVICE_HANDLE device);
TSX_API const char* TSX_CALL tsx_IDevice_GetManufacturerSpecificInfo(TSX_DEVICE_HANDLE device);
TSX_API const char* TSX_CALL tsx_IDevice_GetSerialNumber(TSX_DEVICE_HANDLE device);
TSX_API const char* TSX_CALL tsx_IDevice_GetUserDefinedName(TSX_DEVICE_HANDLE device);
TSX_API bool TSX_CALL tsx_IDevice_SetUserDefinedName(TSX_DEVICE_HANDLE device, const char* name);
TSX_API void TSX_CALL tsx_IDevice_SetIpConfiguration(TSX_DEVICE_HANDLE device, uint8_t configuration);
TSX_API bool TSX_CALL tsx_IDevice_Connect(TSX_DEVICE_HANDLE device);
TSX_API bool TSX_CALL tsx_IDevice_Disconnect(TSX_DEVICE_HANDLE device);

/* Registers and memory: `status` (may be null) receives the GVCP status of
 * the answer (0x8002: request too large or of a bad length, 0xFFFF: an
 * answer of the wrong size); timeout in seconds, 0: the command wait time;
 * `ack`: the command asks for an answer. */
TSX_API bool TSX_CALL tsx_IDevice_SetRegister(TSX_DEVICE_HANDLE device, uint32_t address, uint32_t value, int32_t* status,
                             double timeout, bool ack);
TSX_API bool TSX_CALL tsx_IDevice_GetRegister(TSX_DEVICE_HANDLE device, uint32_t address, uint32_t* value, int32_t* status,
                             double timeout, bool ack);
TSX_API bool TSX_CALL tsx_IDevice_SetRegisterMulti(TSX_DEVICE_HANDLE device, uint16_t count, const uint32_t* addresses,
                                  const uint32_t* values, uint16_t* written, int32_t* status, double timeout, bool ack);
TSX_API bool TSX_CALL tsx_IDevice_GetRegisterMulti(TSX_DEVICE_HANDLE device, uint16_t count, const uint32_t* addresses,
                                  uint32_t* values, int32_t* status, double timeout, bool ack);
TSX_API bool TSX_CALL tsx_IDevice_GetMemory(TSX_DEVICE_HANDLE device, uint32_t address, uint32_t length, void* buffer, int32_t* status,
                           double timeout, bool ack);
TSX_API bool TSX_CALL tsx_IDevice_SetMemory(TSX_DEVICE_HANDLE device, uint32_t address, uint32_t length, const void* data,
                           int32_t* status, double timeout, bool ack);
TSX_API bool TSX_CALL tsx_IDevice_SetImageBufferFrameCount(TSX_DEVICE_HANDLE device, uint32_t count);

/* Features of the device's GenICam description and its statistics, by name. */
TSX_API TSX_NODE_HANDLE TSX_CALL tsx_IDevice_GetNode(TSX_DEVICE_HANDLE device, const char* name);
TSX_API TSX_NODE_HANDLE TSX_CALL tsx_IDevice_GetRootNode(TSX_DEVICE_HANDLE device);
TSX_API TSX_NODE_HANDLE TSX_CALL tsx_IDevice_GetStatisticsNode(TSX_DEVICE_HANDLE device, const char* name);
TSX_API TSX_NODE_HANDLE TSX_CALL tsx_IDevice_GetRootStatisticsNode(TSX_DEVICE_HANDLE device);
TSX_API bool TSX_CALL tsx_IDevice_IsImplemented(TSX_DEVICE_HANDLE device, const char* name);
TSX_API bool TSX_CALL tsx_IDevice_IsAvailable(TSX_DEVICE_HANDLE device, const char* name);
TSX_API bool TSX_CALL tsx_IDevice_GetIntegerNodeValue(TSX_DEVICE_HANDLE device, const char* name, int64_t* value);
TSX_API bool TSX_CALL tsx_IDevice_SetIntegerNodeValue(TSX_DEVICE_HANDLE device, const char* name, int64_t value);
TSX_API bool TSX_CALL tsx_IDevice_GetIntegerNodeMin(TSX_DEVICE_HANDLE device, const char* name, int64_t* value);
TSX_API bool TSX_CALL tsx_IDevice_GetIntegerNodeMax(TSX_DEVICE_HANDLE device, const char* name, int64_t* value);
TSX_API bool TSX_CALL tsx_IDevice_GetIntegerNodeIncrement(TSX_DEVICE_HANDLE device, const char* name, int64_t* value);
TSX_API bool TSX_CALL tsx_IDevice_GetFloatNodeValue(TSX_DEVICE_HANDLE device, const char* name, double* value);
TSX_API bool TSX_CALL tsx_IDevice_SetFloatNodeValue(TSX_DEVICE_HANDLE device, const char* name, double value);
TSX_API bool TSX_CALL tsx_IDevice_GetFloatNodeMin(TSX_DEVICE_HANDLE device, const char* name, double* value);
TSX_API bool TSX_CALL tsx_IDevice_GetFloatNodeMax(TSX_DEVICE_HANDLE device, const char* name, double* value);
/* The unit and string values live in the calling thread's result block. */
TSX_API bool TSX_CALL tsx_IDevice_GetFloatNodeUnit(TSX_DEVICE_HANDLE device, const char* name, const char** unit);
TSX_API bool TSX_CALL tsx_IDevice_GetStringNodeValue(TSX_DEVICE_HANDLE device, const char* name, const char** value);
TSX_API bool TSX_CALL tsx_IDevice_SetStringNodeValue(TSX_DEVICE_HANDLE device, const char* name, const char* value);
TSX_API bool TSX_CALL tsx_IDevice_GetBooleanNodeValue(TSX_DEVICE_HANDLE device, const char* name, bool* value);
TSX_API bool TSX_CALL tsx_IDevice_SetBooleanNodeValue(TSX_DEVICE_HANDLE device, const char* name, bool value);
TSX_API bool TSX_CALL tsx_IDevice_CommandNodeExecute(TSX_DEVICE_HANDLE device, const char* name);
TSX_API bool TSX_CALL tsx_IDevice_CommandNodeIsDone(TSX_DEVICE_HANDLE device, const char* name, bool* done);

#ifdef __cplusplus
}
#endif

#endif
