// Kernel services in user space: types, status codes, lists, IRQL, spin
// locks, pool, timers and DPCs, processes, memory descriptor lists and the
// I/O manager, under the names kernel-mode code calls them by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

// ---------------------------------------------------------------- types
using UCHAR = uint8_t;
using USHORT = uint16_t;
using ULONG = uint32_t;
using LONG = int32_t;
using ULONG64 = uint64_t;
using ULONGLONG = uint64_t;
using LONGLONG = int64_t;
using ULONG_PTR = uintptr_t;
using SIZE_T = size_t;
using BOOLEAN = uint8_t;
using CCHAR = int8_t;
using WCHAR = char16_t;
using PVOID = void*;
using HANDLE = void*;
using NTSTATUS = int32_t;
using KIRQL = UCHAR;
using KPROCESSOR_MODE = CCHAR;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

union LARGE_INTEGER {
  struct {
    ULONG LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;

struct UNICODE_STRING {
  USHORT Length;  // bytes, without terminator
  USHORT MaximumLength;
  WCHAR* Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;
using NDIS_STRING = UNICODE_STRING;

void RtlInitUnicodeString(UNICODE_STRING* dst, const WCHAR* src);

// ---------------------------------------------------------------- status
constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_PENDING = 0x103;
constexpr NTSTATUS STATUS_CANCELLED = static_cast<NTSTATUS>(0xC0000120);
constexpr NTSTATUS STATUS_IO_TIMEOUT = static_cast<NTSTATUS>(0xC00000B5);
constexpr NTSTATUS STATUS_UNSUCCESSFUL = static_cast<NTSTATUS>(0xC0000001);
constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = static_cast<NTSTATUS>(0xC0000002);
constexpr NTSTATUS STATUS_ACCESS_VIOLATION = static_cast<NTSTATUS>(0xC0000005);
constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000D);
constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = static_cast<NTSTATUS>(0xC0000010);
constexpr NTSTATUS STATUS_NO_MEMORY = static_cast<NTSTATUS>(0xC0000017);
constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS STATUS_OBJECT_NAME_COLLISION = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = static_cast<NTSTATUS>(0xC000009A);
constexpr NTSTATUS STATUS_DATATYPE_MISALIGNMENT = static_cast<NTSTATUS>(0x80000002);
constexpr bool NT_SUCCESS(NTSTATUS s) { return s >= 0; }

// An exception raised by kernel services (ExRaiseStatus, a failed probe);
// the code around such a call catches it where kernel code would use a
// structured exception handler.
struct NtException : std::runtime_error {
  explicit NtException(NTSTATUS s);
  NTSTATUS status;
};
[[noreturn]] void ExRaiseStatus(NTSTATUS status);

// ---------------------------------------------------------------- bug check
// A broken rule of the kernel ends the process with a message naming it.
constexpr ULONG IRQL_NOT_LESS_OR_EQUAL = 0x0A;
constexpr ULONG IRQL_NOT_GREATER_OR_EQUAL = 0x09;
constexpr ULONG SPIN_LOCK_ALREADY_OWNED = 0x0F;
constexpr ULONG SPIN_LOCK_NOT_OWNED = 0x10;
constexpr ULONG BAD_POOL_CALLER = 0xC2;
constexpr ULONG DRIVER_LEFT_LOCKED_PAGES_IN_PROCESS = 0xCB;
constexpr ULONG MULTIPLE_IRP_COMPLETE_REQUESTS = 0x44;
constexpr ULONG IRQL_GT_ZERO_AT_SYSTEM_SERVICE = 0x4A;
constexpr ULONG KERNEL_SECURITY_CHECK_FAILURE = 0x139;
constexpr ULONG DRIVER_VERIFIER_DETECTED_VIOLATION = 0xC4;
constexpr ULONG NDIS_INTERNAL_ERROR = 0x7C;
[[noreturn]] void KeBugCheckEx(ULONG code, ULONG_PTR p1, ULONG_PTR p2, ULONG_PTR p3,
                               ULONG_PTR p4);

// ---------------------------------------------------------------- lists
struct LIST_ENTRY {
  LIST_ENTRY* Flink;
  LIST_ENTRY* Blink;
};
using PLIST_ENTRY = LIST_ENTRY*;
struct SINGLE_LIST_ENTRY {
  SINGLE_LIST_ENTRY* Next;
};

#define CONTAINING_RECORD(address, type, field) \
  (reinterpret_cast<type*>(reinterpret_cast<char*>(address) - offsetof(type, field)))

inline void InitializeListHead(LIST_ENTRY* h) { h->Flink = h->Blink = h; }
inline bool IsListEmpty(const LIST_ENTRY* h) { return h->Flink == h; }
// Link checks fail fast on a damaged list, as the kernel's list routines do.
void InsertHeadList(LIST_ENTRY* head, LIST_ENTRY* entry);
void InsertTailList(LIST_ENTRY* head, LIST_ENTRY* entry);
BOOLEAN RemoveEntryList(LIST_ENTRY* entry);  // TRUE when the list became empty
LIST_ENTRY* RemoveHeadList(LIST_ENTRY* head);
LIST_ENTRY* RemoveTailList(LIST_ENTRY* head);

// ---------------------------------------------------------------- IRQL
constexpr KIRQL PASSIVE_LEVEL = 0;
constexpr KIRQL APC_LEVEL = 1;
constexpr KIRQL DISPATCH_LEVEL = 2;
KIRQL KeGetCurrentIrql();
void KeRaiseIrql(KIRQL newIrql, KIRQL* oldIrql);
void KeLowerIrql(KIRQL newIrql);
KIRQL KeRaiseIrqlToDpcLevel();
// Code that may page: bug check above APC_LEVEL.
void PagedCodeCheck(const char* where);
#define PAGED_CODE() PagedCodeCheck(__func__)

// ---------------------------------------------------------------- spin locks
struct KSPIN_LOCK {
  volatile ULONG_PTR owner;  // owning thread's tag, 0 when free
};
using PKSPIN_LOCK = KSPIN_LOCK*;
void KeInitializeSpinLock(KSPIN_LOCK* lock);
// IRQL <= DISPATCH_LEVEL; raises to DISPATCH_LEVEL.
void KeAcquireSpinLock(KSPIN_LOCK* lock, KIRQL* oldIrql);
KIRQL KeAcquireSpinLockRaiseToDpc(KSPIN_LOCK* lock);
void KeReleaseSpinLock(KSPIN_LOCK* lock, KIRQL newIrql);
// IRQL must already be DISPATCH_LEVEL.
void KeAcquireSpinLockAtDpcLevel(KSPIN_LOCK* lock);
void KeReleaseSpinLockFromDpcLevel(KSPIN_LOCK* lock);

// ---------------------------------------------------------------- time
// 100-nanosecond units; the counter runs at 10 MHz.
LARGE_INTEGER KeQueryPerformanceCounter(LARGE_INTEGER* frequency);
void KeQuerySystemTime(LARGE_INTEGER* time);
// PASSIVE_LEVEL or APC_LEVEL only; negative intervals are relative.
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE mode, BOOLEAN alertable,
                                LARGE_INTEGER* interval);
constexpr KPROCESSOR_MODE KernelMode = 0;
constexpr KPROCESSOR_MODE UserMode = 1;

// ---------------------------------------------------------------- pool
enum POOL_TYPE { NonPagedPool = 0, PagedPool = 1, NonPagedPoolNx = 512 };
// Tags are four characters read as a little-endian 32-bit number.
PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag);
void ExFreePoolWithTag(PVOID p, ULONG tag);
void ExFreePool(PVOID p);
constexpr ULONG PoolTag(const char (&t)[5]) {
  return static_cast<ULONG>(static_cast<UCHAR>(t[0])) |
         static_cast<ULONG>(static_cast<UCHAR>(t[1])) << 8 |
         static_cast<ULONG>(static_cast<UCHAR>(t[2])) << 16 |
         static_cast<ULONG>(static_cast<UCHAR>(t[3])) << 24;
}

// ---------------------------------------------------------------- DPCs, timers
struct KDPC;
using PKDEFERRED_ROUTINE = void (*)(KDPC* dpc, PVOID context, PVOID arg1, PVOID arg2);
struct KDPC {
  PKDEFERRED_ROUTINE DeferredRoutine;
  PVOID DeferredContext;
  PVOID SystemArgument1;
  PVOID SystemArgument2;
  BOOLEAN queued;
};
using PKDPC = KDPC*;
void KeInitializeDpc(KDPC* dpc, PKDEFERRED_ROUTINE routine, PVOID context);
BOOLEAN KeInsertQueueDpc(KDPC* dpc, PVOID arg1, PVOID arg2);
BOOLEAN KeRemoveQueueDpc(KDPC* dpc);
// Waits until every DPC queued or running at the call has finished.
void KeFlushQueuedDpcs();

struct KTIMER {
  LONGLONG dueTime;  // absolute, performance-counter ticks
  LONG period;       // milliseconds, 0 for one shot
  KDPC* dpc;
  BOOLEAN inserted;
  ULONG generation;
  BOOLEAN initialised;
};
using PKTIMER = KTIMER*;
void KeInitializeTimer(KTIMER* timer);
// Negative due times are relative (100 ns units), positive ones absolute.
// TRUE when the timer was already set (it is set again).
BOOLEAN KeSetTimer(KTIMER* timer, LARGE_INTEGER dueTime, KDPC* dpc);
BOOLEAN KeSetTimerEx(KTIMER* timer, LARGE_INTEGER dueTime, LONG periodMs, KDPC* dpc);
// TRUE when the timer was set; its DPC may still be running.
BOOLEAN KeCancelTimer(KTIMER* timer);
BOOLEAN KeReadStateTimer(KTIMER* timer);

// ---------------------------------------------------------------- processes
struct KPROCESS;
using PEPROCESS = KPROCESS*;
PEPROCESS PsGetCurrentProcess();
HANDLE PsGetCurrentProcessId();

// ---------------------------------------------------------------- MDLs
constexpr ULONG PAGE_SIZE = 4096;
struct MDL {
  MDL* Next;
  USHORT Size;
  USHORT MdlFlags;
  PEPROCESS Process;
  PVOID MappedSystemVa;
  PVOID StartVa;  // page-aligned start of the described range
  ULONG ByteCount;
  ULONG ByteOffset;
  PVOID internal;  // the layer's record of locked pages and mappings
};
using PMDL = MDL*;
constexpr USHORT MDL_MAPPED_TO_SYSTEM_VA = 0x0001;
constexpr USHORT MDL_PAGES_LOCKED = 0x0002;
constexpr USHORT MDL_SOURCE_IS_NONPAGED_POOL = 0x0004;
constexpr USHORT MDL_ALLOCATED_FIXED_SIZE = 0x0008;

enum LOCK_OPERATION { IoReadAccess = 0, IoWriteAccess = 1, IoModifyAccess = 2 };
enum MEMORY_CACHING_TYPE { MmNonCached = 0, MmCached = 1, MmWriteCombined = 2 };
enum MM_PAGE_PRIORITY { LowPagePriority = 0, NormalPagePriority = 16, HighPagePriority = 32 };
constexpr ULONG MdlMappingNoExecute = 0x40000000;

struct IRP;
PMDL IoAllocateMdl(PVOID va, ULONG length, BOOLEAN secondary, BOOLEAN chargeQuota, IRP* irp);
void IoFreeMdl(PMDL mdl);
void MmBuildMdlForNonPagedPool(PMDL mdl);
// Raises STATUS_ACCESS_VIOLATION when the range is not the current
// process's memory (user mode) or not pool memory (kernel mode).
void MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE mode, LOCK_OPERATION op);
void MmUnlockPages(PMDL mdl);
// Maps the pages in system space (KernelMode) or in the current process
// (UserMode); NULL when they cannot be mapped.
PVOID MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE mode, MEMORY_CACHING_TYPE cache,
                                   PVOID requested, ULONG bugCheckOnFailure, ULONG priority);
void MmUnmapLockedPages(PVOID base, PMDL mdl);
PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, ULONG priority);
inline PVOID MmGetMdlVirtualAddress(const MDL* m) {
  return static_cast<char*>(m->StartVa) + m->ByteOffset;
}
inline ULONG MmGetMdlByteCount(const MDL* m) { return m->ByteCount; }
// Probes a user range of the current process; raises STATUS_ACCESS_VIOLATION.
void ProbeForRead(const volatile void* address, SIZE_T length, ULONG alignment);
void ProbeForWrite(volatile void* address, SIZE_T length, ULONG alignment);

// ---------------------------------------------------------------- I/O manager
struct DRIVER_OBJECT;
struct DEVICE_OBJECT;
using PDRIVER_OBJECT = DRIVER_OBJECT*;
using PDEVICE_OBJECT = DEVICE_OBJECT*;
using PIRP = IRP*;
using DRIVER_DISPATCH = NTSTATUS(DEVICE_OBJECT* device, IRP* irp);
using PDRIVER_DISPATCH = DRIVER_DISPATCH*;
using PDRIVER_UNLOAD = void (*)(DRIVER_OBJECT* driver);

constexpr UCHAR IRP_MJ_CREATE = 0x00;
constexpr UCHAR IRP_MJ_CLOSE = 0x02;
constexpr UCHAR IRP_MJ_DEVICE_CONTROL = 0x0e;
constexpr UCHAR IRP_MJ_CLEANUP = 0x12;
constexpr UCHAR IRP_MJ_MAXIMUM_FUNCTION = 0x1b;
constexpr CCHAR IO_NO_INCREMENT = 0;

constexpr ULONG METHOD_BUFFERED = 0;
constexpr ULONG METHOD_IN_DIRECT = 1;
constexpr ULONG METHOD_OUT_DIRECT = 2;
constexpr ULONG METHOD_NEITHER = 3;
constexpr ULONG FILE_ANY_ACCESS = 0;
constexpr ULONG CTL_CODE(ULONG type, ULONG function, ULONG method, ULONG access) {
  return type << 16 | access << 14 | function << 2 | method;
}
constexpr ULONG FILE_DEVICE_UNKNOWN = 0x22;
constexpr ULONG FILE_DEVICE_SECURE_OPEN = 0x100;

struct DRIVER_OBJECT {
  PDEVICE_OBJECT DeviceObject;
  PDRIVER_UNLOAD DriverUnload;
  PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
  PVOID DriverExtension;
};

struct DEVICE_OBJECT {
  PDRIVER_OBJECT DriverObject;
  DEVICE_OBJECT* NextDevice;
  PVOID DeviceExtension;
  ULONG DeviceType;
  ULONG Flags;
  PVOID internal;
};
constexpr ULONG DO_BUFFERED_IO = 0x4;
constexpr ULONG DO_DEVICE_INITIALIZING = 0x80;

struct FILE_OBJECT {
  PDEVICE_OBJECT DeviceObject;
  PVOID FsContext;
  PVOID FsContext2;
};
using PFILE_OBJECT = FILE_OBJECT*;

struct IO_STATUS_BLOCK {
  NTSTATUS Status;
  ULONG_PTR Information;
};

struct IO_STACK_LOCATION {
  UCHAR MajorFunction;
  UCHAR MinorFunction;
  PFILE_OBJECT FileObject;
  PDEVICE_OBJECT DeviceObject;
  union {
    struct {
      ULONG OutputBufferLength;
      ULONG InputBufferLength;
      ULONG IoControlCode;
      PVOID Type3InputBuffer;
    } DeviceIoControl;
  } Parameters;
};
using PIO_STACK_LOCATION = IO_STACK_LOCATION*;

using DRIVER_CANCEL = void(DEVICE_OBJECT* device, IRP* irp);
using PDRIVER_CANCEL = DRIVER_CANCEL*;

struct IRP {
  IO_STATUS_BLOCK IoStatus;
  KPROCESSOR_MODE RequestorMode;
  BOOLEAN Cancel;  // set by IoCancelIrp
  KIRQL CancelIrql;
  PDRIVER_CANCEL CancelRoutine;  // swapped with IoSetCancelRoutine only
  PMDL MdlAddress;
  PVOID UserBuffer;
  struct {
    PVOID SystemBuffer;
  } AssociatedIrp;
  struct {
    struct {
      PVOID DriverContext[4];
      LIST_ENTRY ListEntry;  // the driver's while it holds the request
    } Overlay;
  } Tail;
  IO_STACK_LOCATION stack;  // one location: no lower drivers in this layer
  ULONG completions;
  bool pending;      // marked by IoMarkIrpPending
  PVOID completion;  // the I/O manager's wait for a pending request
};
inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp) { return &irp->stack; }
// Completes the request once; a second completion bug checks. A pending
// request may be completed at DISPATCH_LEVEL from any thread.
void IoCompleteRequest(PIRP irp, CCHAR priorityBoost);
// A dispatch routine that marks its request pending returns STATUS_PENDING
// and completes the request later.
inline void IoMarkIrpPending(PIRP irp) { irp->pending = true; }
// Sets the routine that cancels a pending request; returns the previous
// one. Whoever swaps a routine out for null owns the request.
PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL routine);
// Marks the request cancelled and calls its cancel routine, if it has one,
// with the cancel spin lock held (the routine releases it with
// IoReleaseCancelSpinLock(irp->CancelIrql)). TRUE when a routine ran.
BOOLEAN IoCancelIrp(PIRP irp);
void IoAcquireCancelSpinLock(KIRQL* irql);
void IoReleaseCancelSpinLock(KIRQL irql);

NTSTATUS IoCreateDevice(PDRIVER_OBJECT driver, ULONG extensionSize, PUNICODE_STRING name,
                        ULONG type, ULONG characteristics, BOOLEAN exclusive,
                        PDEVICE_OBJECT* device);
void IoDeleteDevice(PDEVICE_OBJECT device);
NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING link, PUNICODE_STRING device);
NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING link);
