// NDIS 6 light-weight filter services in user space: packet lists and
// pools, filter registration and the module lifecycle, receive and send
// paths, timer objects, memory and the filter's control device.
#pragma once

#include "ndis/nt.h"

using NDIS_STATUS = NTSTATUS;
using NDIS_HANDLE = void*;
using NDIS_PORT_NUMBER = ULONG;

constexpr NDIS_STATUS NDIS_STATUS_SUCCESS = 0;
constexpr NDIS_STATUS NDIS_STATUS_PENDING = 0x103;
constexpr NDIS_STATUS NDIS_STATUS_FAILURE = static_cast<NDIS_STATUS>(0xC0000001);
constexpr NDIS_STATUS NDIS_STATUS_RESOURCES = static_cast<NDIS_STATUS>(0xC000009A);
constexpr NDIS_STATUS NDIS_STATUS_INVALID_PARAMETER = static_cast<NDIS_STATUS>(0xC000000D);
constexpr NDIS_STATUS NDIS_STATUS_PAUSED = static_cast<NDIS_STATUS>(0xC023002A);
constexpr NDIS_STATUS NDIS_STATUS_BAD_CHARACTERISTICS = static_cast<NDIS_STATUS>(0xC0010005);
constexpr NDIS_STATUS NDIS_STATUS_BAD_VERSION = static_cast<NDIS_STATUS>(0xC0010004);

struct NDIS_OBJECT_HEADER {
  UCHAR Type;
  UCHAR Revision;
  USHORT Size;
};
constexpr UCHAR NDIS_OBJECT_TYPE_DEFAULT = 0x80;
constexpr UCHAR NDIS_OBJECT_TYPE_DEVICE_OBJECT_ATTRIBUTES = 0x85;
constexpr UCHAR NDIS_OBJECT_TYPE_FILTER_DRIVER_CHARACTERISTICS = 0x8B;
constexpr UCHAR NDIS_OBJECT_TYPE_FILTER_ATTRIBUTES = 0x8D;
constexpr UCHAR NDIS_OBJECT_TYPE_TIMER_CHARACTERISTICS = 0x97;
constexpr UCHAR NDIS_OBJECT_TYPE_CONFIGURATION_OBJECT = 0xA9;

// ---------------------------------------------------------------- packets
struct NET_BUFFER {
  NET_BUFFER* Next;
  PMDL CurrentMdl;
  ULONG CurrentMdlOffset;
  ULONG DataLength;  // bytes from CurrentMdl + CurrentMdlOffset
  PMDL MdlChain;
  ULONG DataOffset;  // bytes from the start of MdlChain
  PVOID ProtocolReserved[4];
  PVOID MiniportReserved[4];
};
using PNET_BUFFER = NET_BUFFER*;

struct NET_BUFFER_LIST {
  NET_BUFFER_LIST* Next;
  NET_BUFFER* FirstNetBuffer;
  NDIS_HANDLE SourceHandle;
  NDIS_HANDLE NdisPoolHandle;
  NDIS_STATUS Status;
  ULONG Flags;
  PVOID ProtocolReserved[4];
  PVOID MiniportReserved[4];
  PVOID internal;
};
using PNET_BUFFER_LIST = NET_BUFFER_LIST*;

#define NET_BUFFER_LIST_NEXT_NBL(l) ((l)->Next)
#define NET_BUFFER_LIST_FIRST_NB(l) ((l)->FirstNetBuffer)
#define NET_BUFFER_LIST_STATUS(l) ((l)->Status)
#define NET_BUFFER_NEXT_NB(b) ((b)->Next)
#define NET_BUFFER_FIRST_MDL(b) ((b)->MdlChain)
#define NET_BUFFER_CURRENT_MDL(b) ((b)->CurrentMdl)
#define NET_BUFFER_CURRENT_MDL_OFFSET(b) ((b)->CurrentMdlOffset)
#define NET_BUFFER_DATA_LENGTH(b) ((b)->DataLength)
#define NET_BUFFER_DATA_OFFSET(b) ((b)->DataOffset)

struct NET_BUFFER_LIST_POOL_PARAMETERS {
  NDIS_OBJECT_HEADER Header;  // NDIS_OBJECT_TYPE_DEFAULT, revision 1, size 16
  UCHAR ProtocolId;
  BOOLEAN fAllocateNetBuffer;
  USHORT ContextSize;
  ULONG PoolTag;
  ULONG DataSize;
};

NDIS_HANDLE NdisAllocateNetBufferListPool(NDIS_HANDLE owner,
                                          const NET_BUFFER_LIST_POOL_PARAMETERS* params);
// Bug checks while lists of the pool are still allocated.
void NdisFreeNetBufferListPool(NDIS_HANDLE pool);
PNET_BUFFER_LIST NdisAllocateNetBufferAndNetBufferList(NDIS_HANDLE pool, USHORT contextSize,
                                                       USHORT backfill, PMDL mdlChain,
                                                       ULONG dataOffset, SIZE_T dataLength);
// Frees the list and the buffers allocated with it; MDLs stay with the caller.
void NdisFreeNetBufferList(PNET_BUFFER_LIST nbl);
// The pool a list came from.
NDIS_HANDLE NdisGetPoolFromNetBufferList(PNET_BUFFER_LIST nbl);

PMDL NdisAllocateMdl(NDIS_HANDLE owner, PVOID va, ULONG length);
void NdisFreeMdl(PMDL mdl);
inline PMDL NdisGetNextMdl(PMDL m) { return m->Next; }
void NdisQueryMdl(PMDL mdl, PVOID* va, ULONG* length, ULONG priority);
// The next bytes of the buffer: a pointer into the data when they lie in one
// MDL, else a copy in storage (when given), else NULL.
PVOID NdisGetDataBuffer(PNET_BUFFER nb, ULONG bytes, PVOID storage, ULONG alignMultiple,
                        ULONG alignOffset);

// ---------------------------------------------------------------- memory
PVOID NdisAllocateMemoryWithTagPriority(NDIS_HANDLE owner, ULONG length, ULONG tag,
                                        ULONG priority);
void NdisFreeMemory(PVOID va, ULONG length, ULONG flags);
void NdisZeroMemory(PVOID p, SIZE_T n);
void NdisMoveMemory(PVOID dst, const void* src, SIZE_T n);

// ---------------------------------------------------------------- spin locks
struct NDIS_SPIN_LOCK {
  KSPIN_LOCK SpinLock;
  KIRQL OldIrql;
};
void NdisAllocateSpinLock(NDIS_SPIN_LOCK* l);
void NdisFreeSpinLock(NDIS_SPIN_LOCK* l);
void NdisAcquireSpinLock(NDIS_SPIN_LOCK* l);
void NdisReleaseSpinLock(NDIS_SPIN_LOCK* l);
void NdisDprAcquireSpinLock(NDIS_SPIN_LOCK* l);
void NdisDprReleaseSpinLock(NDIS_SPIN_LOCK* l);

// ---------------------------------------------------------------- timer objects
using NDIS_TIMER_FUNCTION = void(PVOID systemSpecific1, PVOID functionContext,
                                 PVOID systemSpecific2, PVOID systemSpecific3);
struct NDIS_TIMER_CHARACTERISTICS {
  NDIS_OBJECT_HEADER Header;  // type 0x97, revision 1, size 24
  ULONG AllocationTag;
  NDIS_TIMER_FUNCTION* TimerFunction;
  PVOID FunctionContext;
};
NDIS_STATUS NdisAllocateTimerObject(NDIS_HANDLE owner, const NDIS_TIMER_CHARACTERISTICS* chars,
                                    NDIS_HANDLE* timer);
// Due time: negative relative or positive absolute, 100 ns units. The
// callback gets the context given here (or the characteristics' one when
// NULL). TRUE when the timer was already in the queue.
BOOLEAN NdisSetTimerObject(NDIS_HANDLE timer, LARGE_INTEGER dueTime, LONG periodMs,
                           PVOID functionContext);
BOOLEAN NdisCancelTimerObject(NDIS_HANDLE timer);
// Cancels the timer and waits for a callback that is running.
void NdisFreeTimerObject(NDIS_HANDLE timer);

// ---------------------------------------------------------------- filter
using NDIS_FILTER_HANDLE = NDIS_HANDLE;
enum NDIS_MEDIUM : ULONG { NdisMedium802_3 = 0, NdisMediumWan = 3, NdisMediumWirelessWan = 9,
                           NdisMediumNative802_11 = 16 };

struct NDIS_FILTER_ATTACH_PARAMETERS {
  NDIS_OBJECT_HEADER Header;
  ULONG IfIndex;
  ULONG BaseMiniportIfIndex;
  NDIS_MEDIUM MiniportMediaType;
  PUNICODE_STRING FilterModuleGuidName;
  PUNICODE_STRING BaseMiniportInstanceName;
  PUNICODE_STRING BaseMiniportName;
  UCHAR CurrentMacAddress[6];
  ULONG MtuSize;
};
struct NDIS_RESTART_GENERAL_ATTRIBUTES {
  NDIS_OBJECT_HEADER Header;
  ULONG MtuSize;
  ULONG LookaheadSize;
};
struct NDIS_RESTART_ATTRIBUTES {
  NDIS_RESTART_ATTRIBUTES* Next;
  ULONG Oid;
  ULONG DataLength;
  UCHAR Data[sizeof(NDIS_RESTART_GENERAL_ATTRIBUTES)];
};
struct NDIS_FILTER_RESTART_PARAMETERS {
  NDIS_OBJECT_HEADER Header;
  NDIS_MEDIUM MiniportMediaType;
  NDIS_RESTART_ATTRIBUTES* RestartAttributes;
};
struct NDIS_FILTER_PAUSE_PARAMETERS {
  NDIS_OBJECT_HEADER Header;
  ULONG Flags;
  ULONG PauseReason;
};
struct NDIS_FILTER_ATTRIBUTES {
  NDIS_OBJECT_HEADER Header;  // type 0x8D, revision 1, size 8
  ULONG Flags;
};

using FILTER_SET_OPTIONS = NDIS_STATUS(NDIS_HANDLE driverHandle, NDIS_HANDLE driverContext);
using FILTER_SET_MODULE_OPTIONS = NDIS_STATUS(NDIS_HANDLE filterModuleContext);
using FILTER_ATTACH = NDIS_STATUS(NDIS_HANDLE ndisFilterHandle, NDIS_HANDLE driverContext,
                                  NDIS_FILTER_ATTACH_PARAMETERS* params);
using FILTER_DETACH = void(NDIS_HANDLE filterModuleContext);
using FILTER_RESTART = NDIS_STATUS(NDIS_HANDLE filterModuleContext,
                                   NDIS_FILTER_RESTART_PARAMETERS* params);
using FILTER_PAUSE = NDIS_STATUS(NDIS_HANDLE filterModuleContext,
                                 NDIS_FILTER_PAUSE_PARAMETERS* params);
using FILTER_SEND_NET_BUFFER_LISTS = void(NDIS_HANDLE filterModuleContext, PNET_BUFFER_LIST lists,
                                          NDIS_PORT_NUMBER port, ULONG sendFlags);
using FILTER_SEND_NET_BUFFER_LISTS_COMPLETE = void(NDIS_HANDLE filterModuleContext,
                                                   PNET_BUFFER_LIST lists, ULONG completeFlags);
using FILTER_CANCEL_SEND_NET_BUFFER_LISTS = void(NDIS_HANDLE filterModuleContext, PVOID cancelId);
using FILTER_RECEIVE_NET_BUFFER_LISTS = void(NDIS_HANDLE filterModuleContext,
                                             PNET_BUFFER_LIST lists, NDIS_PORT_NUMBER port,
                                             ULONG numberOfLists, ULONG receiveFlags);
using FILTER_RETURN_NET_BUFFER_LISTS = void(NDIS_HANDLE filterModuleContext,
                                            PNET_BUFFER_LIST lists, ULONG returnFlags);

// OID requests.
using NDIS_OID = ULONG;
constexpr UCHAR NDIS_OBJECT_TYPE_OID_REQUEST = 0x96;
enum NDIS_REQUEST_TYPE : ULONG { NdisRequestQueryInformation = 0, NdisRequestSetInformation = 1,
                                 NdisRequestQueryStatistics = 2, NdisRequestMethod = 12 };
constexpr NDIS_OID OID_GEN_CURRENT_LOOKAHEAD = 0x0001010F;
constexpr NDIS_OID OID_GEN_MAXIMUM_FRAME_SIZE = 0x00010106;
constexpr NDIS_STATUS NDIS_STATUS_NOT_SUPPORTED = static_cast<NDIS_STATUS>(0xC00000BB);
constexpr NDIS_STATUS NDIS_STATUS_INVALID_LENGTH = static_cast<NDIS_STATUS>(0xC0010014);
constexpr NDIS_STATUS NDIS_STATUS_REQUEST_ABORTED = static_cast<NDIS_STATUS>(0xC001000C);

struct NDIS_OID_REQUEST {
  NDIS_OBJECT_HEADER Header;  // type 0x96, revision 1
  NDIS_REQUEST_TYPE RequestType;
  NDIS_PORT_NUMBER PortNumber;
  ULONG Timeout;
  PVOID RequestId;
  NDIS_HANDLE RequestHandle;
  union {
    struct {
      NDIS_OID Oid;
      PVOID InformationBuffer;
      ULONG InformationBufferLength;
      ULONG BytesWritten;
      ULONG BytesNeeded;
    } QUERY_INFORMATION;
    struct {
      NDIS_OID Oid;
      PVOID InformationBuffer;
      ULONG InformationBufferLength;
      ULONG BytesRead;
      ULONG BytesNeeded;
    } SET_INFORMATION;
    struct {
      NDIS_OID Oid;
      PVOID InformationBuffer;
      ULONG InputBufferLength;
      ULONG OutputBufferLength;
      ULONG MethodId;
      ULONG BytesWritten;
      ULONG BytesRead;
      ULONG BytesNeeded;
    } METHOD_INFORMATION;
  } DATA;
  PVOID SourceReserved[4];  // for the request's issuer (a filter links its clone here)
  PVOID internal;
};
using PNDIS_OID_REQUEST = NDIS_OID_REQUEST*;

// A copy of the request for passing down, allocated with the tag.
NDIS_STATUS NdisAllocateCloneOidRequest(NDIS_HANDLE ndisFilterHandle, PNDIS_OID_REQUEST request,
                                        ULONG tag, PNDIS_OID_REQUEST* clone);
void NdisFreeCloneOidRequest(NDIS_HANDLE ndisFilterHandle, PNDIS_OID_REQUEST clone);
// Passes a request down; NDIS_STATUS_PENDING means the filter's
// OidRequestComplete handler gets the result later.
NDIS_STATUS NdisFOidRequest(NDIS_HANDLE ndisFilterHandle, PNDIS_OID_REQUEST request);
void NdisFOidRequestComplete(NDIS_HANDLE ndisFilterHandle, PNDIS_OID_REQUEST request,
                             NDIS_STATUS status);
void NdisFCancelOidRequest(NDIS_HANDLE ndisFilterHandle, PVOID requestId);

using FILTER_OID_REQUEST = NDIS_STATUS(NDIS_HANDLE filterModuleContext, PNDIS_OID_REQUEST request);
using FILTER_OID_REQUEST_COMPLETE = void(NDIS_HANDLE filterModuleContext, PNDIS_OID_REQUEST request,
                                         NDIS_STATUS status);
using FILTER_CANCEL_OID_REQUEST = void(NDIS_HANDLE filterModuleContext, PVOID requestId);

// Status indications from the adapter, network and device PnP events from
// above.
constexpr UCHAR NDIS_OBJECT_TYPE_STATUS_INDICATION = 0x98;
constexpr NDIS_STATUS NDIS_STATUS_MEDIA_CONNECT = 0x4001000B;
constexpr NDIS_STATUS NDIS_STATUS_MEDIA_DISCONNECT = 0x4001000C;
constexpr NDIS_STATUS NDIS_STATUS_LINK_STATE = 0x40010107;
struct NDIS_STATUS_INDICATION {
  NDIS_OBJECT_HEADER Header;  // type 0x98, revision 1
  NDIS_HANDLE SourceHandle;
  NDIS_PORT_NUMBER PortNumber;
  NDIS_STATUS StatusCode;
  ULONG Flags;
  NDIS_HANDLE DestinationHandle;
  PVOID RequestId;
  PVOID StatusBuffer;
  ULONG StatusBufferSize;
  PVOID NdisReserved[4];
};
using PNDIS_STATUS_INDICATION = NDIS_STATUS_INDICATION*;

enum NET_PNP_EVENT_CODE : ULONG { NetEventSetPower = 0, NetEventQueryPower, NetEventQueryRemoveDevice,
                                  NetEventCancelRemoveDevice, NetEventReconfigure, NetEventBindList,
                                  NetEventBindsComplete, NetEventPnPCapabilities, NetEventPause,
                                  NetEventRestart };
struct NET_PNP_EVENT {
  NET_PNP_EVENT_CODE NetEvent;
  PVOID Buffer;
  ULONG BufferLength;
};
struct NET_PNP_EVENT_NOTIFICATION {
  NDIS_OBJECT_HEADER Header;
  NDIS_PORT_NUMBER PortNumber;
  NET_PNP_EVENT NetPnPEvent;
};
using PNET_PNP_EVENT_NOTIFICATION = NET_PNP_EVENT_NOTIFICATION*;

enum NDIS_DEVICE_PNP_EVENT : ULONG { NdisDevicePnPEventQueryRemoved = 0, NdisDevicePnPEventRemoved,
                                     NdisDevicePnPEventSurpriseRemoved, NdisDevicePnPEventQueryStopped,
                                     NdisDevicePnPEventStopped, NdisDevicePnPEventPowerProfileChanged };
struct NET_DEVICE_PNP_EVENT {
  NDIS_OBJECT_HEADER Header;
  NDIS_PORT_NUMBER PortNumber;
  NDIS_DEVICE_PNP_EVENT DevicePnPEvent;
  PVOID InformationBuffer;
  ULONG InformationBufferLength;
};
using PNET_DEVICE_PNP_EVENT = NET_DEVICE_PNP_EVENT*;

using FILTER_STATUS = void(NDIS_HANDLE filterModuleContext, PNDIS_STATUS_INDICATION indication);
using FILTER_NET_PNP_EVENT = NDIS_STATUS(NDIS_HANDLE filterModuleContext,
                                         PNET_PNP_EVENT_NOTIFICATION notification);
using FILTER_DEVICE_PNP_EVENT_NOTIFY = void(NDIS_HANDLE filterModuleContext,
                                            PNET_DEVICE_PNP_EVENT event);
// Passes a status indication up to the protocols.
void NdisFIndicateStatus(NDIS_HANDLE ndisFilterHandle, PNDIS_STATUS_INDICATION indication);
// Passes a network PnP event down; the adapter's status comes back.
NDIS_STATUS NdisFNetPnPEvent(NDIS_HANDLE ndisFilterHandle, PNET_PNP_EVENT_NOTIFICATION notification);
void NdisFDevicePnPEventNotify(NDIS_HANDLE ndisFilterHandle, PNET_DEVICE_PNP_EVENT event);

struct NDIS_FILTER_DRIVER_CHARACTERISTICS {
  NDIS_OBJECT_HEADER Header;  // type 0x8B, revision 1
  UCHAR MajorNdisVersion;
  UCHAR MinorNdisVersion;
  UCHAR MajorDriverVersion;
  UCHAR MinorDriverVersion;
  ULONG Flags;
  NDIS_STRING FriendlyName;
  NDIS_STRING UniqueName;
  NDIS_STRING ServiceName;
  FILTER_SET_OPTIONS* SetOptionsHandler;
  FILTER_SET_MODULE_OPTIONS* SetFilterModuleOptionsHandler;
  FILTER_ATTACH* AttachHandler;
  FILTER_DETACH* DetachHandler;
  FILTER_RESTART* RestartHandler;
  FILTER_PAUSE* PauseHandler;
  FILTER_SEND_NET_BUFFER_LISTS* SendNetBufferListsHandler;
  FILTER_SEND_NET_BUFFER_LISTS_COMPLETE* SendNetBufferListsCompleteHandler;
  FILTER_CANCEL_SEND_NET_BUFFER_LISTS* CancelSendNetBufferListsHandler;
  FILTER_RECEIVE_NET_BUFFER_LISTS* ReceiveNetBufferListsHandler;
  FILTER_RETURN_NET_BUFFER_LISTS* ReturnNetBufferListsHandler;
  FILTER_OID_REQUEST* OidRequestHandler;
  FILTER_OID_REQUEST_COMPLETE* OidRequestCompleteHandler;
  FILTER_CANCEL_OID_REQUEST* CancelOidRequestHandler;
  FILTER_DEVICE_PNP_EVENT_NOTIFY* DevicePnPEventNotifyHandler;
  FILTER_NET_PNP_EVENT* NetPnPEventHandler;
  FILTER_STATUS* StatusHandler;
};

// Receive flags.
constexpr ULONG NDIS_RECEIVE_FLAGS_DISPATCH_LEVEL = 0x1;
constexpr ULONG NDIS_RECEIVE_FLAGS_RESOURCES = 0x2;
constexpr ULONG NDIS_RETURN_FLAGS_DISPATCH_LEVEL = 0x1;
// Send flags.
constexpr ULONG NDIS_SEND_FLAGS_DISPATCH_LEVEL = 0x1;
constexpr ULONG NDIS_SEND_COMPLETE_FLAGS_DISPATCH_LEVEL = 0x1;
#define NDIS_TEST_RECEIVE_AT_DISPATCH_LEVEL(f) (((f) & NDIS_RECEIVE_FLAGS_DISPATCH_LEVEL) != 0)
#define NDIS_TEST_RECEIVE_CANNOT_PEND(f) (((f) & NDIS_RECEIVE_FLAGS_RESOURCES) != 0)
#define NDIS_TEST_SEND_AT_DISPATCH_LEVEL(f) (((f) & NDIS_SEND_FLAGS_DISPATCH_LEVEL) != 0)
#define NDIS_TEST_SEND_COMPLETE_AT_DISPATCH_LEVEL(f) \
  (((f) & NDIS_SEND_COMPLETE_FLAGS_DISPATCH_LEVEL) != 0)

NDIS_STATUS NdisFRegisterFilterDriver(PDRIVER_OBJECT driver, NDIS_HANDLE driverContext,
                                      const NDIS_FILTER_DRIVER_CHARACTERISTICS* chars,
                                      NDIS_HANDLE* driverHandle);
// Pauses and detaches every module first.
void NdisFDeregisterFilterDriver(NDIS_HANDLE driverHandle);
NDIS_STATUS NdisFSetAttributes(NDIS_HANDLE ndisFilterHandle, NDIS_HANDLE moduleContext,
                               const NDIS_FILTER_ATTRIBUTES* attributes);

void NdisFIndicateReceiveNetBufferLists(NDIS_HANDLE ndisFilterHandle, PNET_BUFFER_LIST lists,
                                        NDIS_PORT_NUMBER port, ULONG numberOfLists,
                                        ULONG receiveFlags);
void NdisFReturnNetBufferLists(NDIS_HANDLE ndisFilterHandle, PNET_BUFFER_LIST lists,
                               ULONG returnFlags);
void NdisFSendNetBufferLists(NDIS_HANDLE ndisFilterHandle, PNET_BUFFER_LIST lists,
                             NDIS_PORT_NUMBER port, ULONG sendFlags);
void NdisFSendNetBufferListsComplete(NDIS_HANDLE ndisFilterHandle, PNET_BUFFER_LIST lists,
                                     ULONG completeFlags);
void NdisFCancelSendNetBufferLists(NDIS_HANDLE ndisFilterHandle, PVOID cancelId);

// Configuration: opened and closed; this layer keeps no values.
struct NDIS_CONFIGURATION_OBJECT {
  NDIS_OBJECT_HEADER Header;  // type 0xA9, revision 1, size 24
  NDIS_HANDLE NdisHandle;
  ULONG Flags;
};
NDIS_STATUS NdisOpenConfigurationEx(const NDIS_CONFIGURATION_OBJECT* config,
                                    NDIS_HANDLE* configHandle);
void NdisCloseConfiguration(NDIS_HANDLE configHandle);

// ---------------------------------------------------------------- control device
struct NDIS_DEVICE_OBJECT_ATTRIBUTES {
  NDIS_OBJECT_HEADER Header;  // type 0x85, revision 1, size 56
  PUNICODE_STRING DeviceName;
  PUNICODE_STRING SymbolicName;
  PDRIVER_DISPATCH* MajorFunctions;  // IRP_MJ_MAXIMUM_FUNCTION + 1 entries
  ULONG ExtensionSize;
  PVOID DefaultSDDLString;
  PVOID DeviceClassGuid;
};
NDIS_STATUS NdisRegisterDeviceEx(NDIS_HANDLE driverHandle,
                                 const NDIS_DEVICE_OBJECT_ATTRIBUTES* attributes,
                                 PDEVICE_OBJECT* device, NDIS_HANDLE* deviceHandle);
void NdisDeregisterDeviceEx(NDIS_HANDLE deviceHandle);
PVOID NdisGetDeviceReservedExtension(PDEVICE_OBJECT device);
