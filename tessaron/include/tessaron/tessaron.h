/* The C interface of the library: one process-wide camera API object and
 * its devices, reached through handles. Text results point into a block of
 * the calling thread that keeps them until the same function runs again on
 * that thread; list results are an array and a count in the same block.
 * A getter that returns false leaves its outputs empty: numbers 0, flags
 * false, texts "", lists a null array and a count of 0, handles null, the
 * bytes of a register or memory read 0. */
#ifndef TESSARON_TESSARON_H
#define TESSARON_TESSARON_H

#include <stdbool.h>
#include <stdint.h>

/* Exported from libTessaron.so; everything else of the library is hidden. */
#if defined(_WIN32)
#define TSX_API __declspec(dllexport)
/* Fixes the calling convention in the declaration itself, so a program built with another default,
   such as __stdcall on 32-bit Windows, still agrees with the library on who clears the stack. */
#define TSX_CALL __cdecl
#else
/* Puts the symbol into the dynamic symbol table even when the library is built with
   -fvisibility=hidden; a function declared without TSX_API would then fail to link from outside. */
#define TSX_API __attribute__((visibility("default")))
#define TSX_CALL
#endif

#ifdef __cplusplus
/* The size of bool is left to the implementation, and these functions return bools and write them
   through pointers. If the two sides disagreed, a write through a bool* would touch the wrong
   number of bytes, so such a build stops here. */
static_assert(sizeof(bool) == 1, "bool crosses the interface as one byte");
extern "C" {
#else
/* The same check in its C11 spelling, because static_assert is no keyword in C before C23. */
_Static_assert(sizeof(bool) == 1, "bool crosses the interface as one byte");
#endif

/* The handles point to structs that are only named here, so a caller can neither look inside one
   nor take its size. Each has its own type, which lets the compiler object when, say, a node is
   passed where a device is expected; a void* would lose that. */
typedef struct tsx_camera_api* TSX_API_HANDLE;
typedef struct tsx_device* TSX_DEVICE_HANDLE;
typedef struct tsx_node* TSX_NODE_HANDLE;
typedef struct tsx_node_tree* TSX_NODETREE_HANDLE;
typedef struct tsx_image* TSX_IMAGE_HANDLE;
/* A separate type from TSX_IMAGE_HANDLE, so passing an image to a bitmap function needs either a
   cast or the handle from tsx_IImageInfo_GetImageBitmapHandle. */
typedef struct tsx_bitmap* TSX_BITMAP_HANDLE;
typedef struct tsx_imageproc_api* TSX_IMAGEPROC_HANDLE;
typedef struct tsx_algorithm* TSX_ALGORITHM_HANDLE;
typedef struct tsx_params* TSX_PARAMS_HANDLE;
typedef struct tsx_results* TSX_RESULTS_HANDLE;
/* A device's GVCP event datagrams. */
typedef void (*TSX_DEVICE_EVENT_CALLBACK)(const uint8_t* datagram, uint32_t length, void* userData);

/* The record of an event; it lives for the callback's call only.
 * Kind 1: a device was connected; 2: a device was disconnected or lost;
 * 3: a log record (type, time, level 0 to 2, code, and as text its
 * category, ": " and message); 4: a notice of a device (time and text). */
typedef struct {
  /* The order and widths of these fields are part of the binary interface. On the usual 64-bit
     ABIs four bytes of padding follow type, which puts time at 8, level at 16, code at 20 and text
     at 24, 32 bytes in all; a binding in another language has to reproduce that. */
  int32_t type;
  /* Whole seconds only, so events of the same second carry equal times and cannot be put in order
     by this field. */
  int64_t time; /* seconds since 1970-01-01 UTC */
  int32_t level;
  int32_t code;
  /* A callback that wants the text later has to copy the characters, not the pointer, since the
     record is gone once the callback returns. */
  const char* text;
} TSX_EVENT_RECORD;
/* api: the handle given at registration; object: the device (kinds 1, 2,
 * 4) or the object that logged (kind 3: the camera API or a device). */
typedef void (*TSX_EVENT_CALLBACK)(TSX_API_HANDLE api, void* object, uint32_t kind, const TSX_EVENT_RECORD* record);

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
/* Returns nothing, so the outcome of a search has to be fetched afterwards, for example with
   tsx_ICameraAPI_GetAllDevices. */
TSX_API void TSX_CALL tsx_ICameraAPI_FindAllDevices(TSX_API_HANDLE api, double timeout, uint8_t flags, int32_t typeFilter);
TSX_API void TSX_CALL tsx_ICameraAPI_ClearSocketMap(TSX_API_HANDLE api);
/* The caller passes the address of its own array pointer, which is then aimed at the thread's
   result block; the array is not the caller's to free. Calling this function again inside a loop
   over its result replaces the array being walked, while calling tsx_ICameraAPI_GetDeviceByIp
   there does not, as each function keeps its own result. */
TSX_API void TSX_CALL tsx_ICameraAPI_GetAllDevices(TSX_API_HANDLE api, TSX_DEVICE_HANDLE** devices, uint32_t* count);
/* Gives a list where the lookups by MAC address and serial number give one handle, so the caller
   has to be ready for a count of 0 or of more than 1. */
TSX_API void TSX_CALL tsx_ICameraAPI_GetDeviceByIp(TSX_API_HANDLE api, uint32_t ip, TSX_DEVICE_HANDLE** devices, uint32_t* count);
/* A MAC address has 48 bits, so it fits the 64-bit argument with 16 bits to spare. */
TSX_API TSX_DEVICE_HANDLE TSX_CALL tsx_ICameraAPI_GetDeviceByMac(TSX_API_HANDLE api, uint64_t mac);
TSX_API TSX_DEVICE_HANDLE TSX_CALL tsx_ICameraAPI_GetDeviceBySerialNumber(TSX_API_HANDLE api, const char* serial);
TSX_API bool TSX_CALL tsx_ICameraAPI_SetHeartbeatTime(TSX_API_HANDLE api, double seconds);
TSX_API double TSX_CALL tsx_ICameraAPI_GetHeartbeatTime(TSX_API_HANDLE api);
/* This is the wait that register and memory calls fall back on when their own timeout is 0. Both
   arguments are doubles, so swapping them compiles without a word: the total comes first, the time
   per try second. */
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
/* The handle is passed by value, so the caller's own variable still holds the old pointer
   afterwards and has to be dropped by hand. */
TSX_API void TSX_CALL tsx_ICameraAPI_DeleteU3VDevice(TSX_API_HANDLE api, TSX_DEVICE_HANDLE device);
/* One C callback at a time, whichever camera API handle is passed: false
 * when one is held already. Unregistering takes the held callback only. */
TSX_API bool TSX_CALL tsx_ICameraAPI_RegisterCallback(TSX_API_HANDLE api, TSX_EVENT_CALLBACK callback);
/* The function pointer alone names the registration, as no user data goes with it. To change from
   callback A to callback B, unregister A first; registering B while A is held returns false and
   leaves A in place. */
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
/* Address, mask and gateway share one type, so a wrong order goes unnoticed by the compiler. */
TSX_API bool TSX_CALL tsx_IDevice_ForceIpAddress(TSX_DEVICE_HANDLE device, uint32_t ip, uint32_t mask, uint32_t gateway);
/* Returns a byte and not a bool, unlike the Is functions around it, so its result should not be
   compared with true. */
TSX_API uint8_t TSX_CALL tsx_IDevice_IsValidIpMaskGw(TSX_DEVICE_HANDLE device, uint32_t ip, uint32_t mask, uint32_t gateway,
                                    bool gatewayOnly);
TSX_API bool TSX_CALL tsx_IDevice_IsSameSubnet(TSX_DEVICE_HANDLE device);
TSX_API bool TSX_CALL tsx_IDevice_IsOnNetwork(TSX_DEVICE_HANDLE device);
/* A snapshot: the device can be lost right after the answer. Code that has to learn of a loss
   should also handle event kind 2, and still expect later calls to fail. */
TSX_API bool TSX_CALL tsx_IDevice_IsConnected(TSX_DEVICE_HANDLE device);
TSX_API const char* TSX_CALL tsx_IDevice_GetManufacturerName(TSX_DEVICE_HANDLE device);
/* Two results of the same text function cannot be used together: in a printf that calls this for
   device A and device B, the second call ends the life of the first pointer. The model name and
   the serial number of one device can be combined, since they come from different functions. */
TSX_API const char* TSX_CALL tsx_IDevice_GetModelName(TSX_DEVICE_HANDLE device);
TSX_API const char* TSX_CALL tsx_IDevice_GetDeviceVersion(TSX_DEVICE_HANDLE device);
TSX_API const char* TSX_CALL tsx_IDevice_GetManufacturerSpecificInfo(TSX_DEVICE_HANDLE device);
TSX_API const char* TSX_CALL tsx_IDevice_GetSerialNumber(TSX_DEVICE_HANDLE device);
TSX_API const char* TSX_CALL tsx_IDevice_GetUserDefinedName(TSX_DEVICE_HANDLE device);
TSX_API bool TSX_CALL tsx_IDevice_SetUserDefinedName(TSX_DEVICE_HANDLE device, const char* name);
/* Returns nothing, so a caller that needs the outcome has to read it back;
   tsx_IDevice_GetEnabledIpConfiguration has the matching one-byte type. */
TSX_API void TSX_CALL tsx_IDevice_SetIpConfiguration(TSX_DEVICE_HANDLE device, uint8_t configuration);
TSX_API bool TSX_CALL tsx_IDevice_Connect(TSX_DEVICE_HANDLE device);
TSX_API bool TSX_CALL tsx_IDevice_Disconnect(TSX_DEVICE_HANDLE device);

/* Registers and memory: `status` (may be null) receives the GVCP status of
 * the answer (0x8002: request too large or of a bad length, 0xFFFF: a read
 * answered without the values asked for, a failed memory read, a write of
 * several registers that stopped short); timeout in seconds, 0: the command
 * wait time;
 * `ack`: the command asks for an answer. */
TSX_API bool TSX_CALL tsx_IDevice_SetRegister(TSX_DEVICE_HANDLE device, uint32_t address, uint32_t value, int32_t* status,
                             double timeout, bool ack);
/* A register can really hold 0, and a failed read gives 0 too, so only the return value tells them
   apart. GVCP carries the value in the acknowledge, so a read needs ack to be true. Keep status in
   32 bits: 0x8002 is 32770 here, but becomes -32766 in an int16_t and no longer compares equal. */
TSX_API bool TSX_CALL tsx_IDevice_GetRegister(TSX_DEVICE_HANDLE device, uint32_t address, uint32_t* value, int32_t* status,
                             double timeout, bool ack);
/* addresses[i] goes with values[i], and both arrays need count entries. The call is not all or
   nothing: if a write of four registers stops after two, status is 0xFFFF, and written is there to
   tell how far it got. */
TSX_API bool TSX_CALL tsx_IDevice_SetRegisterMulti(TSX_DEVICE_HANDLE device, uint16_t count, const uint32_t* addresses,
                                  const uint32_t* values, uint16_t* written, int32_t* status, double timeout, bool ack);
/* values needs room for count 32-bit numbers, so 12 bytes for a count of 3. */
TSX_API bool TSX_CALL tsx_IDevice_GetRegisterMulti(TSX_DEVICE_HANDLE device, uint16_t count, const uint32_t* addresses,
                                  uint32_t* values, int32_t* status, double timeout, bool ack);
/* length is in bytes and buffer must hold that many. The buffer does not keep its earlier content
   on failure, so defaults placed in it beforehand are lost; set them after a false return instead. */
TSX_API bool TSX_CALL tsx_IDevice_GetMemory(TSX_DEVICE_HANDLE device, uint32_t address, uint32_t length, void* buffer, int32_t* status,
                           double timeout, bool ack);
/* With ack false the device is not asked to answer, so the result cannot say whether it accepted
   the data. Use ack true where a later step depends on the write. */
TSX_API bool TSX_CALL tsx_IDevice_SetMemory(TSX_DEVICE_HANDLE device, uint32_t address, uint32_t length, const void* data,
                           int32_t* status, double timeout, bool ack);
TSX_API bool TSX_CALL tsx_IDevice_SetImageBufferFrameCount(TSX_DEVICE_HANDLE device, uint32_t count);

/* Features of the device's GenICam description and its statistics, by name. */
TSX_API TSX_NODE_HANDLE TSX_CALL tsx_IDevice_GetNode(TSX_DEVICE_HANDLE device, const char* name);
TSX_API TSX_NODE_HANDLE TSX_CALL tsx_IDevice_GetRootNode(TSX_DEVICE_HANDLE device);
TSX_API TSX_NODE_HANDLE TSX_CALL tsx_IDevice_GetStatisticsNode(TSX_DEVICE_HANDLE device, const char* name);
TSX_API TSX_NODE_HANDLE TSX_CALL tsx_IDevice_GetRootStatisticsNode(TSX_DEVICE_HANDLE device);
TSX_API bool TSX_CALL tsx_IDevice_IsImplemented(TSX_DEVICE_HANDLE device, const char* name);
/* In GenICam, implemented means that the device has the feature at all, while available can change
   with the state of other features. Ask for this one again before use rather than storing the
   answer. */
TSX_API bool TSX_CALL tsx_IDevice_IsAvailable(TSX_DEVICE_HANDLE device, const char* name);
TSX_API bool TSX_CALL tsx_IDevice_GetIntegerNodeValue(TSX_DEVICE_HANDLE device, const char* name, int64_t* value);
TSX_API bool TSX_CALL tsx_IDevice_SetIntegerNodeValue(TSX_DEVICE_HANDLE device, const char* name, int64_t value);
TSX_API bool TSX_CALL tsx_IDevice_GetIntegerNodeMin(TSX_DEVICE_HANDLE device, const char* name, int64_t* value);
TSX_API bool TSX_CALL tsx_IDevice_GetIntegerNodeMax(TSX_DEVICE_HANDLE device, const char* name, int64_t* value);
/* In GenICam a valid integer is the minimum plus a whole number of increments, up to the maximum.
   With minimum 16 and increment 16, 96 is valid (16 + 5 x 16) but 100 is not. The limits can move
   when other features change, so read them just before setting a value. */
TSX_API bool TSX_CALL tsx_IDevice_GetIntegerNodeIncrement(TSX_DEVICE_HANDLE device, const char* name, int64_t* value);
TSX_API bool TSX_CALL tsx_IDevice_GetFloatNodeValue(TSX_DEVICE_HANDLE device, const char* name, double* value);
TSX_API bool TSX_CALL tsx_IDevice_SetFloatNodeValue(TSX_DEVICE_HANDLE device, const char* name, double value);
TSX_API bool TSX_CALL tsx_IDevice_GetFloatNodeMin(TSX_DEVICE_HANDLE device, const char* name, double* value);
TSX_API bool TSX_CALL tsx_IDevice_GetFloatNodeMax(TSX_DEVICE_HANDLE device, const char* name, double* value);
/* The unit and string values live in the calling thread's result block. */
TSX_API bool TSX_CALL tsx_IDevice_GetFloatNodeUnit(TSX_DEVICE_HANDLE device, const char* name, const char** unit);
/* On failure value points to an empty text and not to null, so it can be printed as it is; but a
   feature whose text is empty looks the same, and only the return value separates the two. */
TSX_API bool TSX_CALL tsx_IDevice_GetStringNodeValue(TSX_DEVICE_HANDLE device, const char* name, const char** value);
TSX_API bool TSX_CALL tsx_IDevice_SetStringNodeValue(TSX_DEVICE_HANDLE device, const char* name, const char* value);
TSX_API bool TSX_CALL tsx_IDevice_GetBooleanNodeValue(TSX_DEVICE_HANDLE device, const char* name, bool* value);
TSX_API bool TSX_CALL tsx_IDevice_SetBooleanNodeValue(TSX_DEVICE_HANDLE device, const char* name, bool value);
TSX_API bool TSX_CALL tsx_IDevice_CommandNodeExecute(TSX_DEVICE_HANDLE device, const char* name);
/* There are two answers here: the return value says whether the question could be answered, done
   says whether the command has finished. A loop that waits for done must also leave on a false
   return, because done is false then too and the loop might never end. */
TSX_API bool TSX_CALL tsx_IDevice_CommandNodeIsDone(TSX_DEVICE_HANDLE device, const char* name, bool* done);

/* In GenICam the representation is a hint for showing the number, such as linear or logarithmic,
   and does not change the value itself. */
TSX_API bool TSX_CALL tsx_IDevice_GetIntegerNodeRepresentation(TSX_DEVICE_HANDLE device, const char* name, int32_t* value);
TSX_API bool TSX_CALL tsx_IDevice_GetFloatNodeRepresentation(TSX_DEVICE_HANDLE device, const char* name, int32_t* value);
/* A GenICam float feature need not have an increment. Check the return value before stepping by
   the result or dividing by it, as it is 0 after a failure. */
TSX_API bool TSX_CALL tsx_IDevice_GetFloatNodeIncrement(TSX_DEVICE_HANDLE device, const char* name, double* value);
TSX_API bool TSX_CALL tsx_IDevice_GetStringNodeMaxLength(TSX_DEVICE_HANDLE device, const char* name, int64_t* value);
/* The texts and the array live in the calling thread's result block. */
TSX_API bool TSX_CALL tsx_IDevice_GetEnumNodeValuesList(TSX_DEVICE_HANDLE device, const char* name, const char*** values,
                                                        uint32_t* count);
/* Gives the entries as nodes rather than as texts. The count is a uint32_t here, but an int32_t in
   the node tree and node functions of the same purpose, so one count variable cannot serve both
   without a conversion. */
TSX_API bool TSX_CALL tsx_IDevice_GetEnumNodeEntriesList(TSX_DEVICE_HANDLE device, const char* name,
                                                         TSX_NODE_HANDLE** entries, uint32_t* count);
/* Takes a 64-bit address where tsx_IDevice_GetMemory takes 32 bits. Passing a larger address to
   that one would cut it silently: 0x100000010 would arrive as 0x10. */
TSX_API bool TSX_CALL tsx_IDevice_GetMemoryU3V(TSX_DEVICE_HANDLE device, uint64_t address, uint32_t length, void* buffer,
                                               int32_t* status, double timeout, bool ack);
TSX_API bool TSX_CALL tsx_IDevice_SetMemoryU3V(TSX_DEVICE_HANDLE device, uint64_t address, uint32_t length,
                                               const void* data, int32_t* status, double timeout, bool ack);
TSX_API bool TSX_CALL tsx_IDevice_RegisterEventCallback(TSX_DEVICE_HANDLE device, TSX_DEVICE_EVENT_CALLBACK callback,
                                                        void* userData);
/* Takes the callback together with its userData, so pass the same pair as at registration. What
   userData points to has to stay alive while the callback is registered. */
TSX_API bool TSX_CALL tsx_IDevice_UnregisterEventCallback(TSX_DEVICE_HANDLE device, TSX_DEVICE_EVENT_CALLBACK callback,
                                                          void* userData);

/* Images. The plain functions use stream channel 0; timeout 0: 3 s. */
TSX_API bool TSX_CALL tsx_IDevice_WaitForImage(TSX_DEVICE_HANDLE device, double timeout);
/* A timeout of 0 does not poll but waits up to 3 s. To look without waiting, use the buffer-empty
   or pending-count functions. */
TSX_API bool TSX_CALL tsx_IDevice_WaitForImageOnChannel(TSX_DEVICE_HANDLE device, double timeout, uint32_t channel);
/* A frame is a slot of the engine's pool, and its record stays marked as handed out until the
   frame is given back. A caller that keeps taking images without returning them ties up slot after
   slot. */
TSX_API bool TSX_CALL tsx_IDevice_GetImageInfo(TSX_DEVICE_HANDLE device, TSX_IMAGE_HANDLE* image);
TSX_API bool TSX_CALL tsx_IDevice_GetImageInfoFromChannel(TSX_DEVICE_HANDLE device, TSX_IMAGE_HANDLE* image,
                                                          uint32_t channel);
TSX_API bool TSX_CALL tsx_IDevice_IsBufferEmpty(TSX_DEVICE_HANDLE device);
/* The answer can be out of date at once, since images arrive while the caller runs and another
   thread may take one. */
TSX_API bool TSX_CALL tsx_IDevice_IsBufferEmptyOnChannel(TSX_DEVICE_HANDLE device, uint32_t channel);
TSX_API bool TSX_CALL tsx_IDevice_IsBufferFull(TSX_DEVICE_HANDLE device);
TSX_API bool TSX_CALL tsx_IDevice_IsBufferFullOnChannel(TSX_DEVICE_HANDLE device, uint32_t channel);
TSX_API uint32_t TSX_CALL tsx_IDevice_GetPendingImagesCount(TSX_DEVICE_HANDLE device);
TSX_API uint32_t TSX_CALL tsx_IDevice_GetPendingImagesCountOnChannel(TSX_DEVICE_HANDLE device, uint32_t channel);
/* The memory belongs to the caller and has to stay allocated while the library may fill it. Its
   size should cover a whole image by the rule of ImageSize: 1920 x 1080 pixels without padding
   need 2073600 bytes in Mono8 and 3110400 in Mono12Packed. */
TSX_API bool TSX_CALL tsx_IDevice_AddToUserImageQueue(TSX_DEVICE_HANDLE device, void* buffer, uint32_t size);
TSX_API bool TSX_CALL tsx_IDevice_AddToUserImageQueueOnChannel(TSX_DEVICE_HANDLE device, void* buffer, uint32_t size,
                                                               uint32_t channel);
/* Needs no channel, and so has no OnChannel twin: the frame record carries the stream index
   written when the image was fetched. */
TSX_API bool TSX_CALL tsx_IDevice_PopImage(TSX_DEVICE_HANDLE device, TSX_IMAGE_HANDLE image);
/* The frame record keeps held apart from handedOut, so holding a frame is a state of its own
   beside having received it. */
TSX_API bool TSX_CALL tsx_IDevice_HoldImage(TSX_DEVICE_HANDLE device, TSX_IMAGE_HANDLE image);
TSX_API bool TSX_CALL tsx_IDevice_ClearImageBuffer(TSX_DEVICE_HANDLE device);
TSX_API bool TSX_CALL tsx_IDevice_ResetImageQueue(TSX_DEVICE_HANDLE device);
TSX_API bool TSX_CALL tsx_IDevice_InitKernelImageQueue(TSX_DEVICE_HANDLE device, uint32_t count);
TSX_API bool TSX_CALL tsx_IDevice_InitUserImageQueue(TSX_DEVICE_HANDLE device, uint32_t count);

/* Bitmaps (an image handle serves too). */
TSX_API uint8_t* TSX_CALL tsx_IImageBitmap_GetRawData(TSX_BITMAP_HANDLE bitmap, uint32_t line);
TSX_API uint32_t TSX_CALL tsx_IImageBitmap_GetRawDataSize(TSX_BITMAP_HANDLE bitmap);
TSX_API uint32_t TSX_CALL tsx_IImageBitmap_GetLineSize(TSX_BITMAP_HANDLE bitmap);
TSX_API bool TSX_CALL tsx_IImageBitmap_GetSize(TSX_BITMAP_HANDLE bitmap, uint32_t* width, uint32_t* height);
/* The two paddings count differently: x is in bytes at the end of each line, y is in bytes once
   after the last line. With 4 lines, x = 2 and y = 8 they add 4 x 2 + 8 = 16 bytes. */
TSX_API bool TSX_CALL tsx_IImageBitmap_GetPadding(TSX_BITMAP_HANDLE bitmap, uint32_t* x, uint32_t* y);
/* The bits per pixel can be read from the code: 0x010C0006 shifted right by 16 and masked with
   0xFF gives 12. */
TSX_API bool TSX_CALL tsx_IImageBitmap_GetPixelType(TSX_BITMAP_HANDLE bitmap, uint32_t* type);
/* The geometry sets the amount of data: Mono12Packed at 3 x 2 pixels without padding takes 72
   bits, so 9 bytes. Fetch raw data pointers again after a resize, as those taken before may no
   longer fit the bitmap. */
TSX_API bool TSX_CALL tsx_IImageBitmap_Resize(TSX_BITMAP_HANDLE bitmap, uint32_t type, uint32_t width, uint32_t height,
                                              uint32_t paddingX, uint32_t paddingY);
TSX_API void TSX_CALL tsx_IImageBitmap_Reset(TSX_BITMAP_HANDLE bitmap);

/* Received images. */
TSX_API uint8_t* TSX_CALL tsx_IImageInfo_GetRawData(TSX_IMAGE_HANDLE image, uint32_t line);
TSX_API uint32_t TSX_CALL tsx_IImageInfo_GetRawDataSize(TSX_IMAGE_HANDLE image);
TSX_API uint32_t TSX_CALL tsx_IImageInfo_GetLineSize(TSX_IMAGE_HANDLE image);
TSX_API bool TSX_CALL tsx_IImageInfo_GetSize(TSX_IMAGE_HANDLE image, uint32_t* width, uint32_t* height);
TSX_API bool TSX_CALL tsx_IImageInfo_GetPadding(TSX_IMAGE_HANDLE image, uint32_t* x, uint32_t* y);
TSX_API bool TSX_CALL tsx_IImageInfo_GetPixelType(TSX_IMAGE_HANDLE image, uint32_t* type);
/* Where the image's first pixel lies in the camera's full picture; add it to a pixel position to
   compare images taken with different regions. */
TSX_API bool TSX_CALL tsx_IImageInfo_GetOffset(TSX_IMAGE_HANDLE image, uint32_t* x, uint32_t* y);
/* The frame record's host time is in monotonic nanoseconds, so only differences mean something:
   33333333 between two images is about 30 per second. It has no common zero with the camera's own
   timestamp or with the UTC seconds of an event record. */
TSX_API uint64_t TSX_CALL tsx_IImageInfo_GetTimestamp(TSX_IMAGE_HANDLE image);
TSX_API uint64_t TSX_CALL tsx_IImageInfo_GetCameraTimestamp(TSX_IMAGE_HANDLE image);
/* Useful for finding lost frames: 10 followed by 13 means that 11 and 12 did not come through.
   With the 16-bit block ids of GVSP 1 the count goes from 65535 to 1, so a test for gaps has to
   allow for that step. */
TSX_API uint32_t TSX_CALL tsx_IImageInfo_GetImageID(TSX_IMAGE_HANDLE image);
/* The record counts over the whole stream, not for one frame. Subtract the previous image's count
   to get the recent loss: 5 and then 8 means 3 more packets. */
TSX_API uint32_t TSX_CALL tsx_IImageInfo_GetMissingPackets(TSX_IMAGE_HANDLE image);
/* Frames of payload type 4 carry chunk data, plain images of type 1 do not. A null result may be
   passed on to the tsx_INode functions, which then report failure. */
TSX_API TSX_NODE_HANDLE TSX_CALL tsx_IImageInfo_GetChunkNode(TSX_IMAGE_HANDLE image, const char* name);
TSX_API TSX_NODE_HANDLE TSX_CALL tsx_IImageInfo_GetChunkRootNode(TSX_IMAGE_HANDLE image);
TSX_API bool TSX_CALL tsx_IImageInfo_IsReadable(TSX_IMAGE_HANDLE image, const char* name);
/* Gives the typed way to feed a received image to an algorithm. The handle does not come from
   tsx_IImageProcAPI_CreateBitmap, so it is not one to pass to tsx_IImageProcAPI_DestroyBitmap. */
TSX_API void TSX_CALL tsx_IImageInfo_GetImageBitmapHandle(TSX_IMAGE_HANDLE image, TSX_BITMAP_HANDLE* bitmap);

/* The image-processing API: one per process, created on first use. */
TSX_API void TSX_CALL tsx_InitImageProcAPI(void);
TSX_API TSX_IMAGEPROC_HANDLE TSX_CALL tsx_GetImageProcAPI(void);
/* Destroy bitmaps before this call, because tsx_IImageProcAPI_DestroyBitmap needs the API handle. */
TSX_API void TSX_CALL tsx_ExitImageProcAPI(void);
/* The new bitmap is offered both as the return value and through the pointer; it is one object and
   must be destroyed once. */
TSX_API TSX_BITMAP_HANDLE TSX_CALL tsx_IImageProcAPI_CreateBitmap(TSX_IMAGEPROC_HANDLE api, TSX_BITMAP_HANDLE* bitmap);
TSX_API void TSX_CALL tsx_IImageProcAPI_DestroyBitmap(TSX_IMAGEPROC_HANDLE api, TSX_BITMAP_HANDLE bitmap);
TSX_API void TSX_CALL tsx_IImageProcAPI_GetAllAlgorithms(TSX_IMAGEPROC_HANDLE api, TSX_ALGORITHM_HANDLE** algorithms,
                                                         uint32_t* count);
TSX_API uint32_t TSX_CALL tsx_IImageProcAPI_GetAlgorithmCount(TSX_IMAGEPROC_HANDLE api);
/* Indices run from 0 to one less than the count, so 0 to 4 for a count of 5. */
TSX_API TSX_ALGORITHM_HANDLE TSX_CALL tsx_IImageProcAPI_GetAlgorithmByIndex(TSX_IMAGEPROC_HANDLE api, uint32_t index);
TSX_API TSX_ALGORITHM_HANDLE TSX_CALL tsx_IImageProcAPI_GetAlgorithmByName(TSX_IMAGEPROC_HANDLE api, const char* name);
/* The usual order is to create params and results from this same algorithm, set the parameters
   through their node tree, execute, read the results through theirs, and then destroy both sets. */
TSX_API bool TSX_CALL tsx_IImageProcAPI_ExecuteAlgorithm(TSX_IMAGEPROC_HANDLE api, TSX_ALGORITHM_HANDLE algorithm,
                                                         TSX_BITMAP_HANDLE source, TSX_BITMAP_HANDLE destination,
                                                         TSX_PARAMS_HANDLE params, TSX_RESULTS_HANDLE results);
TSX_API bool TSX_CALL tsx_IImageProcAPI_IsUsingSSE(TSX_IMAGEPROC_HANDLE api);
TSX_API void TSX_CALL tsx_IImageProcAPI_SetUsingSSE(TSX_IMAGEPROC_HANDLE api, bool use);

/* Algorithms; params and results made here go back to the same algorithm. */
TSX_API const char* TSX_CALL tsx_IAlgorithm_GetName(TSX_ALGORITHM_HANDLE algorithm);
TSX_API const char* TSX_CALL tsx_IAlgorithm_GetDescription(TSX_ALGORITHM_HANDLE algorithm);
TSX_API int32_t TSX_CALL tsx_IAlgorithm_GetClass(TSX_ALGORITHM_HANDLE algorithm);
TSX_API bool TSX_CALL tsx_IAlgorithm_CreateParams(TSX_ALGORITHM_HANDLE algorithm, TSX_PARAMS_HANDLE* params);
TSX_API bool TSX_CALL tsx_IAlgorithm_DestroyParams(TSX_ALGORITHM_HANDLE algorithm, TSX_PARAMS_HANDLE params);
TSX_API bool TSX_CALL tsx_IAlgorithm_CreateResults(TSX_ALGORITHM_HANDLE algorithm, TSX_RESULTS_HANDLE* results);
TSX_API bool TSX_CALL tsx_IAlgorithm_DestroyResults(TSX_ALGORITHM_HANDLE algorithm, TSX_RESULTS_HANDLE results);
TSX_API bool TSX_CALL tsx_IAlgorithm_IsUsingSSE(TSX_ALGORITHM_HANDLE algorithm);
TSX_API void TSX_CALL tsx_IAlgorithm_SetUsingSSE(TSX_ALGORITHM_HANDLE algorithm, bool use);

/* The node tree of a parameter or result set; a null set gives null. */
TSX_API void TSX_CALL tsx_IParams_GetINodeTreeHandle(TSX_PARAMS_HANDLE params, TSX_NODETREE_HANDLE* tree);
/* The tree is part of the result set, so stop using it and its nodes before the set is destroyed. */
TSX_API void TSX_CALL tsx_IResults_GetINodeTreeHandle(TSX_RESULTS_HANDLE results, TSX_NODETREE_HANDLE* tree);

/* Features of a node tree by name. Out texts and lists live in the calling
 * thread's result block; the out text is set also when the call fails. */
TSX_API TSX_NODE_HANDLE TSX_CALL tsx_INodeTree_GetNode(TSX_NODETREE_HANDLE tree, const char* name);
TSX_API TSX_NODE_HANDLE TSX_CALL tsx_INodeTree_GetRootNode(TSX_NODETREE_HANDLE tree);
TSX_API bool TSX_CALL tsx_INodeTree_IsImplemented(TSX_NODETREE_HANDLE tree, const char* name);
TSX_API bool TSX_CALL tsx_INodeTree_IsAvailable(TSX_NODETREE_HANDLE tree, const char* name);
TSX_API bool TSX_CALL tsx_INodeTree_GetIntegerNodeValue(TSX_NODETREE_HANDLE tree, const char* name, int64_t* value);
TSX_API bool TSX_CALL tsx_INodeTree_SetIntegerNodeValue(TSX_NODETREE_HANDLE tree, const char* name, int64_t value);
TSX_API bool TSX_CALL tsx_INodeTree_GetIntegerNodeMin(TSX_NODETREE_HANDLE tree, const char* name, int64_t* value);
TSX_API bool TSX_CALL tsx_INodeTree_GetIntegerNodeMax(TSX_NODETREE_HANDLE tree, const char* name, int64_t* value);
TSX_API bool TSX_CALL tsx_INodeTree_GetIntegerNodeIncrement(TSX_NODETREE_HANDLE tree, const char* name, int64_t* value);
TSX_API bool TSX_CALL tsx_INodeTree_GetIntegerNodeRepresentation(TSX_NODETREE_HANDLE tree, const char* name,
                                                                  int32_t* value);
TSX_API bool TSX_CALL tsx_INodeTree_GetFloatNodeValue(TSX_NODETREE_HANDLE tree, const char* name, double* value);
TSX_API bool TSX_CALL tsx_INodeTree_SetFloatNodeValue(TSX_NODETREE_HANDLE tree, const char* name, double value);
TSX_API bool TSX_CALL tsx_INodeTree_GetFloatNodeMin(TSX_NODETREE_HANDLE tree, const char* name, double* value);
TSX_API bool TSX_CALL tsx_INodeTree_GetFloatNodeMax(TSX_NODETREE_HANDLE tree, const char* name, double* value);
TSX_API bool TSX_CALL tsx_INodeTree_GetFloatNodeIncrement(TSX_NODETREE_HANDLE tree, const char* name, double* value);
TSX_API bool TSX_CALL tsx_INodeTree_GetFloatNodeUnit(TSX_NODETREE_HANDLE tree, const char* name, const char** unit);
TSX_API bool TSX_CALL tsx_INodeTree_GetFloatNodeRepresentation(TSX_NODETREE_HANDLE tree, const char* name,
                                                                int32_t* value);
/* values receives an array of text pointers and count its length, as a signed number here. To keep
   an entry, copy its characters, since both the array and the texts are replaced by the next call. */
TSX_API bool TSX_CALL tsx_INodeTree_GetEnumNodeValuesList(TSX_NODETREE_HANDLE tree, const char* name,
                                                          const char*** values, int32_t* count);
TSX_API bool TSX_CALL tsx_INodeTree_GetEnumNodeEntriesList(TSX_NODETREE_HANDLE tree, const char* name,
                                                           TSX_NODE_HANDLE** entries, int32_t* count);
TSX_API bool TSX_CALL tsx_INodeTree_GetStringNodeValue(TSX_NODETREE_HANDLE tree, const char* name, const char** value);
TSX_API bool TSX_CALL tsx_INodeTree_SetStringNodeValue(TSX_NODETREE_HANDLE tree, const char* name, const char* value);
TSX_API bool TSX_CALL tsx_INodeTree_GetStringNodeMaxLength(TSX_NODETREE_HANDLE tree, const char* name, int64_t* value);
TSX_API bool TSX_CALL tsx_INodeTree_GetBooleanNodeValue(TSX_NODETREE_HANDLE tree, const char* name, bool* value);
TSX_API bool TSX_CALL tsx_INodeTree_SetBooleanNodeValue(TSX_NODETREE_HANDLE tree, const char* name, bool value);
TSX_API bool TSX_CALL tsx_INodeTree_CommandNodeExecute(TSX_NODETREE_HANDLE tree, const char* name);
/* As with the device function, check the return value as well as done when waiting in a loop. */
TSX_API bool TSX_CALL tsx_INodeTree_CommandNodeIsDone(TSX_NODETREE_HANDLE tree, const char* name, bool* done);

/* One node; a null node handle gives each function's failure result. Type
 * codes: 0 none, 1 other, 2 category, 3 integer, 4 enumeration, 5 entry,
 * 7 register, 9 float, 15 port, 20 boolean, 21 command, 24 chunk port,
 * 30 string. */
TSX_API bool TSX_CALL tsx_INode_CommandNodeExecute(TSX_NODE_HANDLE node);
TSX_API bool TSX_CALL tsx_INode_CommandNodeIsDone(TSX_NODE_HANDLE node, bool* done);
TSX_API int32_t TSX_CALL tsx_INode_GetAccessMode(TSX_NODE_HANDLE node);
TSX_API TSX_NODE_HANDLE TSX_CALL tsx_INode_GetAlias(TSX_NODE_HANDLE node);
TSX_API bool TSX_CALL tsx_INode_GetBooleanNodeValue(TSX_NODE_HANDLE node, bool* value);
TSX_API int32_t TSX_CALL tsx_INode_GetCachingMode(TSX_NODE_HANDLE node);
TSX_API const char* TSX_CALL tsx_INode_GetDescription(TSX_NODE_HANDLE node);
TSX_API const char* TSX_CALL tsx_INode_GetDisplayName(TSX_NODE_HANDLE node);
TSX_API bool TSX_CALL tsx_INode_GetEnumNodeEntriesList(TSX_NODE_HANDLE node, TSX_NODE_HANDLE** entries, int32_t* count);
TSX_API bool TSX_CALL tsx_INode_GetEnumNodeValuesList(TSX_NODE_HANDLE node, const char*** values, int32_t* count);
TSX_API const char* TSX_CALL tsx_INode_GetEventID(TSX_NODE_HANDLE node);
TSX_API bool TSX_CALL tsx_INode_GetFloatNodeIncrement(TSX_NODE_HANDLE node, double* value);
TSX_API bool TSX_CALL tsx_INode_GetFloatNodeMax(TSX_NODE_HANDLE node, double* value);
TSX_API bool TSX_CALL tsx_INode_GetFloatNodeMin(TSX_NODE_HANDLE node, double* value);
TSX_API bool TSX_CALL tsx_INode_GetFloatNodeRepresentation(TSX_NODE_HANDLE node, int32_t* value);
TSX_API bool TSX_CALL tsx_INode_GetFloatNodeUnit(TSX_NODE_HANDLE node, const char** unit);
TSX_API bool TSX_CALL tsx_INode_GetFloatNodeValue(TSX_NODE_HANDLE node, double* value);
TSX_API bool TSX_CALL tsx_INode_GetIntegerNodeIncrement(TSX_NODE_HANDLE node, int64_t* value);
TSX_API bool TSX_CALL tsx_INode_GetIntegerNodeMax(TSX_NODE_HANDLE node, int64_t* value);
TSX_API bool TSX_CALL tsx_INode_GetIntegerNodeMin(TSX_NODE_HANDLE node, int64_t* value);
TSX_API bool TSX_CALL tsx_INode_GetIntegerNodeRepresentation(TSX_NODE_HANDLE node, int32_t* value);
TSX_API bool TSX_CALL tsx_INode_GetIntegerNodeValue(TSX_NODE_HANDLE node, int64_t* value);
/* In GenICam a full name carries the name space in front, as in Std::Gain, where the short one is
   Gain. */
TSX_API const char* TSX_CALL tsx_INode_GetName(TSX_NODE_HANDLE node, bool fullName);
TSX_API int32_t TSX_CALL tsx_INode_GetNameSpace(TSX_NODE_HANDLE node);
/* The code decides which value functions fit the node, for example the integer ones for 3 and the
   float ones for 9. The codes have gaps, so use a switch and not a table indexed by position. */
TSX_API int32_t TSX_CALL tsx_INode_GetNodeType(TSX_NODE_HANDLE node);
TSX_API int64_t TSX_CALL tsx_INode_GetPollingTime(TSX_NODE_HANDLE node);
/* value and attribute belong to the same call, so the next property read on this thread replaces
   both. */
TSX_API bool TSX_CALL tsx_INode_GetProperty(TSX_NODE_HANDLE node, const char* property, const char** value,
                                            const char** attribute);
/* The names can be passed to tsx_INode_GetProperty one by one while walking the array, because
   that is another function and leaves this list alone. */
TSX_API uint32_t TSX_CALL tsx_INode_GetPropertyNames(TSX_NODE_HANDLE node, const char*** names, uint32_t* count);
TSX_API bool TSX_CALL tsx_INode_GetRegisterNodeAddress(TSX_NODE_HANDLE node, int64_t* value);
TSX_API bool TSX_CALL tsx_INode_GetRegisterNodeLength(TSX_NODE_HANDLE node, int64_t* value);
/* Ask tsx_INode_GetRegisterNodeLength first, allocate that many bytes, and pass the same number as
   length. */
TSX_API bool TSX_CALL tsx_INode_GetRegisterNodeValue(TSX_NODE_HANDLE node, uint8_t* buffer, int64_t length);
TSX_API void TSX_CALL tsx_INode_GetSelectedFeatures(TSX_NODE_HANDLE node, TSX_NODE_HANDLE** features, int32_t* count);
/* The reverse of tsx_INode_GetSelectedFeatures: if GainSelector selects Gain, Gain is among the
   selected features of GainSelector, and GainSelector among the selecting features of Gain. */
TSX_API void TSX_CALL tsx_INode_GetSelectingFeatures(TSX_NODE_HANDLE node, TSX_NODE_HANDLE** features, int32_t* count);
TSX_API bool TSX_CALL tsx_INode_GetStringNodeMaxLength(TSX_NODE_HANDLE node, int64_t* value);
TSX_API bool TSX_CALL tsx_INode_GetStringNodeValue(TSX_NODE_HANDLE node, const char** value);
/* A recursive walk has to copy the handles out before it goes down a level. The call for the first
   child replaces the parent's array on this thread, so the loop over the parent would go on with
   the wrong nodes. */
TSX_API void TSX_CALL tsx_INode_GetSubFeatures(TSX_NODE_HANDLE node, TSX_NODE_HANDLE** features, int32_t* count);
TSX_API const char* TSX_CALL tsx_INode_GetToolTip(TSX_NODE_HANDLE node);
TSX_API int32_t TSX_CALL tsx_INode_GetVisibility(TSX_NODE_HANDLE node);
TSX_API void TSX_CALL tsx_INode_ImposeAccessMode(TSX_NODE_HANDLE node, int32_t mode);
TSX_API void TSX_CALL tsx_INode_ImposeVisibility(TSX_NODE_HANDLE node, int32_t visibility);
/* In GenICam this drops the cached value, so the next read fetches it from the device again;
   needed when a register changed without the node being told. */
TSX_API void TSX_CALL tsx_INode_InvalidateNode(TSX_NODE_HANDLE node);
TSX_API bool TSX_CALL tsx_INode_IsCachable(TSX_NODE_HANDLE node);
TSX_API bool TSX_CALL tsx_INode_IsSelector(TSX_NODE_HANDLE node);
/* In GenICam, streamable marks the features that belong in a saved set of camera settings. */
TSX_API bool TSX_CALL tsx_INode_IsStreamable(TSX_NODE_HANDLE node);
TSX_API bool TSX_CALL tsx_INode_SetBooleanNodeValue(TSX_NODE_HANDLE node, bool value);
TSX_API bool TSX_CALL tsx_INode_SetFloatNodeValue(TSX_NODE_HANDLE node, double value);
/* The value has to meet the node's minimum, maximum and increment, so read those first and check
   the return value. */
TSX_API bool TSX_CALL tsx_INode_SetIntegerNodeValue(TSX_NODE_HANDLE node, int64_t value);
/* The buffer is only read, and length must not exceed the bytes it holds. */
TSX_API bool TSX_CALL tsx_INode_SetRegisterNodeValue(TSX_NODE_HANDLE node, const uint8_t* buffer, int64_t length);
TSX_API bool TSX_CALL tsx_INode_SetStringNodeValue(TSX_NODE_HANDLE node, const char* value);

#ifdef __cplusplus
}
#endif

#endif
