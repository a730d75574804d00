// The driver's records and the functions its parts share. Everything below
// the global lock comment is guarded by gLock.
#pragma once

#include "ndis/ndis.h"
#include "pktsieve/interface.h"

namespace pktsieve {

constexpr ULONG kTagFilt = PoolTag("Filt");
constexpr ULONG kTagVqDT = PoolTag("VqDT");
constexpr ULONG kTagVqDL = PoolTag("VqDL");
constexpr ULONG kTagVqNA = PoolTag("VqNA");
constexpr ULONG kTagFTnd = PoolTag("FTnd");
constexpr int kSlots = 7;
constexpr ULONG kListStep = 50;
constexpr ULONG kListLimit = 10000;
constexpr ULONG kRequestBytes = 62;
constexpr ULONG kMaxRetryCount = 254;
// Frames finished last on a stream: packets of these (late resends above
// all) start no frame.
constexpr ULONG kFinishedBlocks = 32;

void* Alloc(SIZE_T bytes, ULONG tag);  // zeroed non-paged pool
void Free(void* p, ULONG tag);
// Frame memory: whole pages, so that it can be mapped into a caller.
UCHAR* AllocFrame(ULONG64 bytes);

struct FilterModule {
  LIST_ENTRY link;
  NDIS_HANDLE handle;
  NDIS_SPIN_LOCK lock;
  int state;  // 2 pausing, 3 paused, 4 running
  ULONG outstandingSends, outstandingOids, outstandingReceives;
  bool trackSends, trackReceives;
  PNDIS_OID_REQUEST pendingOid;
  ULONG ifIndex;
  NDIS_HANDLE resendPool;  // the pool of the module's resend requests
};

struct SendResources {
  SendResources* next;
  NDIS_TIMER_CHARACTERISTICS timerChars;
  FilterModule* module;
  NDIS_HANDLE pool;
  bool ready;
};

struct IdList {
  ULONG* ids;
  ULONG capacity, count;
};
struct StoredPacket {
  UCHAR* data;
  ULONG length;
  ULONG gvspOffset;
  ULONG end;  // end of the UDP datagram in data
};
struct StoredVector {
  StoredPacket* items;
  ULONG capacity, count;
};

struct Buffer {
  FrameDescriptor d;  // d.data: the kernel address of the frame memory
  UCHAR* memory;      // driver allocation (driver mode)
  ULONG memorySize;
  // The caller's mapping: of a driver allocation (kernel, size) or of the
  // caller's own locked pages.
  UCHAR* mappedKernel;
  ULONG mappedSize;
  ULONG64 userAddress;
  PMDL mdl;
};

struct Queue {
  ULONG* items;  // buffer indices in order
  ULONG count;
};

struct Slot {
  IdList missing, ahead;
  StoredVector stored;
  ULONG highest;
  LONG buffer;  // index, -1 none
  LONGLONG lastArm, created;
  // The armed wait's end (0: no timer wanted), and when the timer set last
  // fires (0: none known to be pending). An in-order packet moves the end
  // on without setting the timer again; the timer, firing before the end,
  // is set for the rest.
  LONGLONG deadline, timerAt;
  ULONG cursor, trailerId, payloadSize, received, expected, givenUpPackets;
  USHORT blockId;
  UCHAR retry;
  bool timerDisabled, leader, trailer, gaveUp, armed, replaying, active, resendOn;
  ULONG stream;
};

struct Finished {
  ULONG64 timestamp;  // the leader's camera timestamp
  USHORT block;
  bool leader;  // the frame had its leader
};

struct Channel;
struct Stream {
  Slot slots[kSlots];
  NDIS_HANDLE timers[kSlots];
  bool inUse[kSlots];
  Buffer* buffers;
  Queue freeQ, completedQ, heldQ;
  ULONG bufferCount;
  ULONG64 stats[kStreamCounters];
  Finished finished[kFinishedBlocks];  // ring, the newest at finishedNext - 1
  ULONG finishedNext, finishedCount;
  Stream* next;
  ULONG index;
  Channel* channel;
};

struct Handle;
struct Channel {
  ULONG selected;
  Stream* streams;
  UCHAR* request;  // the resend request template
  NDIS_HANDLE module;
  ULONG64 lastTimestamp;
  ULONG key;
  ULONG chunkSize;
  ULONG userCount, userLength;
  USHORT lastBlock;
  bool busy, userLocked, userComplete, driverMode, accepting, resources, packetResend, requestBuilt,
      checkPending;
  ULONG info;
  Handle* owner;
  HANDLE ownerPid;
  LIST_ENTRY link;
};

// A frame buffer of a deleted channel that stays mapped into its owner's
// process (handed out or held there) until the owner gives it back or the
// handle closes.
struct DetachedBuffer {
  DetachedBuffer* next;
  UCHAR* memory;
  ULONG memorySize;
  ULONG64 userAddress;
  PMDL mdl;
};

// Per open handle of the control device (the file object's context).
struct Handle {
  ULONG lastKey;
  bool haveLastKey;
  HANDLE pid;
  ULONG channels;     // its channels (guarded by the lock)
  ULONG64 frameBytes;  // frame memory allocated for them, in whole pages (likewise)
  bool closing;        // its cleanup has begun: no new channel or port (likewise)
  DetachedBuffer* detached;  // of its deleted channels (likewise); charged to frameBytes
};

struct PortEntry {
  LIST_ENTRY link;
  ULONG port;
};
struct PortList {
  LIST_ENTRY link;
  HANDLE pid;
  LIST_ENTRY ports;
};

struct Parameters {
  UCHAR enableResend, acceptIncomplete, frameStartOnlyOnLeader, forwarding;
  ULONG responseTimeoutUs, maxRetry, maxMissing, resendTimeout, maxMissingTime, groupSize,
      maxFrameTime;
  ULONG firstDueUs, repeatDueUs;
};
struct Counters {
  ULONG64 resends, lost, lostImages, ignored, incomplete, all, frameTimeExceeded, leaders, payloads,
      trailers, resendTimeExceeded, retriesExceeded;
};

struct Globals {
  DRIVER_OBJECT* driver;
  LONGLONG frequency;
  NDIS_HANDLE filterHandle;
  NDIS_HANDLE deviceHandle;
  DEVICE_OBJECT* device;
  // ---- guarded by lock
  KSPIN_LOCK lock;
  LIST_ENTRY modules;
  SendResources* sendResources;
  USHORT sendResourceCount;
  LIST_ENTRY channels;
  LIST_ENTRY portLists;
  LIST_ENTRY waits;  // pending kWaitFrameStream requests (IRP Tail.Overlay.ListEntry)
  ULONG openHandles;
  Parameters params;
  Counters counters;
  // Packet-id list entries read, written or moved: the list work done under
  // the lock.
  ULONG64 listWork;
  ULONG64 frameMemoryPerHandle;  // kMaxFrameMemoryPerHandle
};
extern Globals g;

void SetDefaultParameters(Parameters* p, bool atLoad);
ULONG DeriveTimerDue(ULONG timeoutUs);
LONGLONG Now();

// Control device (control.cpp).
NTSTATUS RegisterControlDevice();
void DeregisterControlDevice();
// Completes the pending frame waits of a stream of c (every stream for
// null) with st: STATUS_SUCCESS reports the stream's completed frames.
// Lock held.
void CompleteFrameWaits(Channel* c, Stream* s, NTSTATUS st);

// Channels (channel.cpp); all with the lock held unless said.
Channel* FindChannel(ULONG key);
NTSTATUS CreateChannel(Handle* owner, ULONG key, ULONG buffers, ULONG streams);
bool AllocateChannelResources(Channel* c);
// Lock held on entry and exit; released around unmapping and timer frees.
// keepMapped: the frames mapped into the owner go to its detached buffers
// instead of being unmapped and freed.
void FreeChannelResources(Channel* c, KIRQL* irql, bool keepMapped = false);
void DestroyChannel(Channel* c, KIRQL* irql, bool keepMapped = false);  // c already unlinked
// Unmaps and frees the owner's detached buffer at that caller address (every
// one for 0); false when there is none. In the owner's context.
bool FreeDetached(Handle* h, ULONG64 userAddress, KIRQL* irql);
Stream* FindStream(Channel* c, ULONG index);
// Driver-allocated frame memory, charged to the channel's owner: replaces
// the buffer's memory by size bytes (none for 0). Fails, leaving the buffer
// without memory, with kStatusQuotaExceeded when the owner would hold more
// than it may, or STATUS_INSUFFICIENT_RESOURCES.
NTSTATUS SetFrameMemory(Channel* c, Buffer* b, ULONG size);
void FreeFrameMemory(Channel* c, Buffer* b);
void RemoveMapping(Buffer* b, KIRQL* irql);
bool QueueRemove(Queue* q, ULONG index);
void QueueAppend(Queue* q, ULONG index);
bool QueueContains(const Queue* q, ULONG index);
bool LookupStreamPort(ULONG port, ULONG* index);
void AddStreamPort(HANDLE pid, ULONG port);
void RemoveProcessPorts(HANDLE pid);
// Packet-id lists, sorted, without duplicates; false when full.
bool IdInsert(IdList* l, ULONG id);
// Appends first to last, all above every listed id; nothing when they do
// not all fit.
bool IdAppendRange(IdList* l, ULONG first, ULONG last);
bool IdRemove(IdList* l, ULONG id);
void IdDropFrom(IdList* l, ULONG id);  // drops id and every id above it
void FreeStored(Slot* s);

// Receive path and resend (receive.cpp).
// locked: at DISPATCH_LEVEL with the lock already held (kept).
bool ClassifyPacket(FilterModule* m, PNET_BUFFER nb, bool atDispatch, bool locked = false);
void CheckFrameCompletion(Channel* c, Stream* s);
void ReleaseSlot(Stream* s, int slot);
void ResendTimer(PVOID, PVOID context, PVOID, PVOID);
SendResources* FindSendResources(NDIS_HANDLE module);

}  // namespace pktsieve
