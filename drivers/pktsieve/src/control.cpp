// The control device: create, cleanup and close, and the I/O control codes.
#include <cstring>

#include "internal.h"

namespace pktsieve {
namespace {

UNICODE_STRING gDeviceName, gLinkName;
PDRIVER_DISPATCH gDispatch[IRP_MJ_MAXIMUM_FUNCTION + 1];

void Wait10us() {
  LARGE_INTEGER d;
  d.QuadPart = -100;
  KeDelayExecutionThread(KernelMode, FALSE, &d);
}

// Takes the lock and the channel of this handle with that key, marked
// busy; null (lock still held) when the key is unknown or another
// handle's.
Channel* LockChannel(Handle* h, ULONG key, KIRQL* irql) {
  KeAcquireSpinLock(&g.lock, irql);
  for (;;) {
    Channel* c = FindChannel(key);
    if (!c || c->owner != h) return nullptr;
    if (!c->busy) {
      c->busy = true;
      return c;
    }
    KeReleaseSpinLock(&g.lock, *irql);
    Wait10us();
    KeAcquireSpinLock(&g.lock, irql);
  }
}
void UnlockChannel(Channel* c, KIRQL irql) {
  if (c) c->busy = false;
  KeReleaseSpinLock(&g.lock, irql);
}

template <class T>
T Read(const void* buf) {
  T v;
  std::memcpy(&v, buf, sizeof v);
  return v;
}
ULONG U32(const UCHAR* b, int at) { return Read<ULONG>(b + at); }

bool ValidCounts(ULONG buffers, ULONG streams) {
  return streams >= 1 && streams <= kMaxStreams && buffers <= kMaxBuffersPerStream &&
         ULONG64{buffers} * streams <= kMaxBuffersPerChannel;
}

// Destroys the handle's channels; waits for an IOCTL that holds one. A
// request already past the I/O manager may still come: it creates nothing.
void TeardownHandle(Handle* h) {
  KIRQL irql;
  KeAcquireSpinLock(&g.lock, &irql);
  h->closing = true;
  for (;;) {
    Channel* victim = nullptr;
    bool waiting = false;
    for (LIST_ENTRY* e = g.channels.Flink; e != &g.channels; e = e->Flink) {
      auto* c = CONTAINING_RECORD(e, Channel, link);
      if (c->owner != h) continue;
      if (c->busy) {
        waiting = true;
        continue;
      }
      victim = c;
      break;
    }
    if (victim) {
      RemoveEntryList(&victim->link);
      DestroyChannel(victim, &irql);
      continue;
    }
    if (!waiting) break;
    KeReleaseSpinLock(&g.lock, irql);
    Wait10us();
    KeAcquireSpinLock(&g.lock, &irql);
  }
  FreeDetached(h, 0, &irql);
  RemoveProcessPorts(h->pid);
  KeReleaseSpinLock(&g.lock, irql);
}

NTSTATUS CreateCloseDispatch(DEVICE_OBJECT*, IRP* irp) {
  IO_STACK_LOCATION* s = IoGetCurrentIrpStackLocation(irp);
  NTSTATUS st = STATUS_SUCCESS;
  FILE_OBJECT* f = s->FileObject;
  if (s->MajorFunction == IRP_MJ_CREATE) {
    auto* h = static_cast<Handle*>(Alloc(sizeof(Handle), kTagFilt));
    if (h) {
      h->pid = PsGetCurrentProcessId();
      KIRQL irql;
      KeAcquireSpinLock(&g.lock, &irql);
      ++g.openHandles;
      KeReleaseSpinLock(&g.lock, irql);
    } else {
      st = STATUS_INSUFFICIENT_RESOURCES;
    }
    f->FsContext = h;
    f->FsContext2 = nullptr;
  } else if (s->MajorFunction == IRP_MJ_CLEANUP) {
    // In the owner's context: its mappings can be removed here.
    if (f && f->FsContext) TeardownHandle(static_cast<Handle*>(f->FsContext));
  } else if (s->MajorFunction == IRP_MJ_CLOSE) {
    if (f && f->FsContext) {
      KIRQL irql;
      KeAcquireSpinLock(&g.lock, &irql);
      --g.openHandles;
      KeReleaseSpinLock(&g.lock, irql);
      Free(f->FsContext, kTagFilt);
      f->FsContext = f->FsContext2 = nullptr;
    }
  }
  irp->IoStatus.Status = st;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return st;
}

// ---------------------------------------------------------------- frames
NTSTATUS GetFrame(Handle* h, ULONG key, ULONG stream, UCHAR* out) {
  KIRQL irql;
  Channel* c = LockChannel(h, key, &irql);
  if (!c) {
    UnlockChannel(c, irql);
    return STATUS_INVALID_PARAMETER;
  }
  NTSTATUS st = STATUS_SUCCESS;
  Stream* s = c->resources ? FindStream(c, stream) : nullptr;
  if (!s || !s->completedQ.count) {
    UnlockChannel(c, irql);
    return STATUS_UNSUCCESSFUL;
  }
  Buffer* b = &s->buffers[s->completedQ.items[0]];
  if (c->driverMode) {
    if (b->userAddress && (b->mappedKernel != b->memory || b->mappedSize != b->memorySize))
      RemoveMapping(b, &irql);
    if (!b->userAddress) {
      PMDL mdl = IoAllocateMdl(b->memory, b->memorySize, FALSE, FALSE, nullptr);
      void* va = nullptr;
      if (mdl) {
        MmBuildMdlForNonPagedPool(mdl);
        KeReleaseSpinLock(&g.lock, irql);
        va = MmMapLockedPagesSpecifyCache(mdl, UserMode, MmCached, nullptr, FALSE,
                                          NormalPagePriority | MdlMappingNoExecute);
        KeAcquireSpinLock(&g.lock, &irql);
      }
      if (!va) {
        if (mdl) IoFreeMdl(mdl);
        UnlockChannel(c, irql);
        return STATUS_NO_MEMORY;
      }
      b->mdl = mdl;
      b->mappedKernel = b->memory;
      b->mappedSize = b->memorySize;
      b->userAddress = reinterpret_cast<ULONG64>(va);
    }
  }
  FrameDescriptor d = b->d;
  d.data = b->userAddress;
  std::memcpy(out, &d, sizeof d);
  UnlockChannel(c, irql);
  return st;
}

NTSTATUS HoldFrame(Handle* h, ULONG key, ULONG index, ULONG stream) {
  KIRQL irql;
  Channel* c = LockChannel(h, key, &irql);
  Stream* s = c && c->resources ? FindStream(c, stream) : nullptr;
  NTSTATUS st = STATUS_INVALID_PARAMETER;
  if (s && s->completedQ.count) {
    if (index >= s->bufferCount) {
      st = STATUS_SUCCESS;
    } else if (QueueRemove(&s->completedQ, index)) {
      QueueAppend(&s->heldQ, index);
      s->buffers[index].d.held = 1;
      st = STATUS_SUCCESS;
    }
  }
  UnlockChannel(c, irql);
  return st;
}

NTSTATUS ReturnFrame(Handle* h, ULONG key, ULONG index, ULONG stream) {
  KIRQL irql;
  Channel* c = LockChannel(h, key, &irql);
  Stream* s = c && c->resources ? FindStream(c, stream) : nullptr;
  NTSTATUS st = STATUS_INVALID_PARAMETER;
  if (s && (s->completedQ.count || s->heldQ.count) && index < s->bufferCount) {
    Buffer* b = &s->buffers[index];
    bool held = b->d.held != 0;
    if (held ? QueueContains(&s->heldQ, index) : QueueContains(&s->completedQ, index)) {
      if (c->driverMode) RemoveMapping(b, &irql);
      QueueRemove(held ? &s->heldQ : &s->completedQ, index);
      b->d.held = 0;
      QueueAppend(&s->freeQ, index);
      st = STATUS_SUCCESS;
    }
  }
  UnlockChannel(c, irql);
  return st;
}

bool InSlot(Stream* s, ULONG index) {
  for (int i = 0; i < kSlots; ++i)
    if (s->inUse[i] && s->slots[i].buffer == static_cast<LONG>(index)) return true;
  return false;
}

NTSTATUS SetBufferSize(Handle* h, ULONG key, ULONG stream, ULONG size) {
  if (size > kMaxFrameSize) return STATUS_INVALID_PARAMETER;
  KIRQL irql;
  Channel* c = LockChannel(h, key, &irql);
  Stream* s = c && c->resources ? FindStream(c, stream) : nullptr;
  NTSTATUS st = STATUS_INVALID_PARAMETER;
  if (s && c->driverMode) {
    st = STATUS_SUCCESS;
    c->chunkSize = size;
    for (ULONG i = 0; i < s->bufferCount; ++i) {
      Buffer* b = &s->buffers[i];
      // A frame completed, held or filling keeps its memory.
      auto keep = [&] {
        return b->d.held || InSlot(s, i) || QueueContains(&s->completedQ, i) || (b->memory && b->memorySize == size);
      };
      if (keep()) continue;
      RemoveMapping(b, &irql);
      // A frame may have taken the buffer while the lock was dropped.
      if (keep()) continue;
      NTSTATUS one = SetFrameMemory(c, b, size);
      b->d.dataSize = b->memorySize;
      // Every buffer is tried; a refusal by the handle's limit is the one reported.
      if (one != STATUS_SUCCESS && st != kStatusQuotaExceeded) st = one;
    }
  } else if (s && c->userComplete) {
    st = STATUS_SUCCESS;
    for (ULONG i = 0; i < s->bufferCount; ++i) s->buffers[i].d.dataSize = size;
  }
  UnlockChannel(c, irql);
  return st;
}

NTSTATUS AddUserBuffer(Handle* h, ULONG key, ULONG stream, void* va, ULONG length) {
  // The pages are locked and mapped before the spin lock is taken.
  PMDL mdl = length ? IoAllocateMdl(va, length, FALSE, TRUE, nullptr) : nullptr;
  void* sys = nullptr;
  if (mdl) {
    try {
      MmProbeAndLockPages(mdl, UserMode, IoWriteAccess);
      sys = MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority | MdlMappingNoExecute);
      if (!sys) MmUnlockPages(mdl);
    } catch (const NtException&) {
      sys = nullptr;
    }
    if (!sys) {
      IoFreeMdl(mdl);
      mdl = nullptr;
    }
  }
  KIRQL irql;
  Channel* c = LockChannel(h, key, &irql);
  Stream* s = c ? FindStream(c, stream) : nullptr;
  NTSTATUS st = s ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
  if (s && mdl && c->accepting && s->buffers) {
    ULONG n = 0;
    while (n < s->bufferCount && s->buffers[n].mdl) ++n;
    if (n < s->bufferCount) {
      Buffer* b = &s->buffers[n];
      b->mdl = mdl;
      b->userAddress = reinterpret_cast<ULONG64>(va);
      b->memorySize = length;
      b->d.data = reinterpret_cast<ULONG64>(sys);
      mdl = nullptr;
      ++c->userCount;
      c->userLength = length;
      c->userLocked = true;
      bool complete = true;
      for (Stream* t = c->streams; t; t = t->next)
        for (ULONG i = 0; i < t->bufferCount; ++i)
          if (!t->buffers[i].mdl) complete = false;
      if (complete) {
        c->userComplete = true;
        c->accepting = false;
      }
    }
  }
  UnlockChannel(c, irql);
  if (mdl) {
    MmUnlockPages(mdl);
    IoFreeMdl(mdl);
  }
  return st;
}

// ---------------------------------------------------------------- parameters
void SetDriverParameter(ULONG id, ULONG v) {
  Parameters& p = g.params;
  switch (id) {
    case kEnablePacketResend: p.enableResend = static_cast<UCHAR>(v); break;
    case kAcceptIncompleteImage: p.acceptIncomplete = static_cast<UCHAR>(v); break;
    case kPacketResendResponseTimeoutUs:
      p.responseTimeoutUs = v;
      p.repeatDueUs = DeriveTimerDue(v);
      break;
    case kMaxResendPacketRetry: p.maxRetry = v; break;
    case kMaxMissingPacketsCount: p.maxMissing = v; break;
    case kPacketResendTimeout:
      p.resendTimeout = v;
      p.firstDueUs = DeriveTimerDue(v);
      break;
    case kMaxMissingPacketTime: p.maxMissingTime = v; break;
    case kPacketResendGroupSize: p.groupSize = v; break;
    case kFrameStartOnlyOnLeader: p.frameStartOnlyOnLeader = static_cast<UCHAR>(v); break;
    case kMaxFrameTime: p.maxFrameTime = v; break;
    case kGvspPacketForwarding: p.forwarding = static_cast<UCHAR>(v); break;
    case kResetAll: g.counters = Counters{}; break;
    case kSetParametersToDefault: SetDefaultParameters(&p, false); break;
    default: break;
  }
}

ULONG64 GetDriverParameter(ULONG id) {
  const Parameters& p = g.params;
  const Counters& n = g.counters;
  switch (id) {
    case kEnablePacketResend: return p.enableResend;
    case kAcceptIncompleteImage: return p.acceptIncomplete;
    case kPacketResendResponseTimeoutUs: return p.responseTimeoutUs;
    case kMaxResendPacketRetry: return p.maxRetry;
    case kMaxMissingPacketsCount: return p.maxMissing;
    case kPacketResendTimeout: return p.resendTimeout;
    case kMaxMissingPacketTime: return p.maxMissingTime;
    case kPacketResendGroupSize: return p.groupSize;
    case kFrameStartOnlyOnLeader: return p.frameStartOnlyOnLeader;
    case kMaxFrameTime: return p.maxFrameTime;
    case kGvspPacketForwarding: return p.forwarding;
    case kPacketResendsAmount: return n.resends;
    case kLostPackets: return n.lost;
    case kLostImages: return n.lostImages;
    case kIgnoredPackets: return n.ignored;
    case kIncompleteImages: return n.incomplete;
    case kAllPackets: return n.all;
    case kFrameTimeExceeded: return n.frameTimeExceeded;
    case kLeaderPackets: return n.leaders;
    case kPayloadPackets: return n.payloads;
    case kTrailerPackets: return n.trailers;
    case kResendTimeExceeded: return n.resendTimeExceeded;
    case kResendRetriesExceeded: return n.retriesExceeded;
    default: return 0;
  }
}

ULONG64 GetChannelValue(Channel* c, ULONG id) {
  ULONG64 sum = 0;
  switch (id) {
    case kChannelPacketResend: return c->packetResend;
    case kChannelSelector: return c->selected;
    case kChannelBufferFrameCount:
      for (Stream* s = c->streams; s; s = s->next) sum += s->bufferCount;
      return sum;
    case kChannelConsumedBuffer:
    case kChannelStoredBuffer:
    case kChannelFrameCount:
      for (Stream* s = c->streams; c->resources && s; s = s->next)
        for (int i = 0; i < kSlots; ++i) {
          if (id == kChannelFrameCount) sum += s->inUse[i];
          else if (id == kChannelConsumedBuffer) sum += s->slots[i].ahead.count;
          else sum += s->slots[i].stored.count;
        }
      return sum;
    default: break;
  }
  Stream* s = FindStream(c, c->selected);
  if (!s) return 0;
  switch (id) {
    case kChannelPacketResendsAmount: return s->stats[kStreamResends];
    case kChannelLostPackets: return s->stats[kStreamLost];
    case kChannelLostImages: return s->stats[kStreamLostImages];
    case kChannelIgnoredPackets: return s->stats[kStreamIgnored];
    case kChannelIncompleteImages: return s->stats[kStreamIncomplete];
    default: return 0;
  }
}

void SetChannelValue(Channel* c, ULONG id, ULONG v) {
  if (id == kChannelPacketResend) c->packetResend = static_cast<UCHAR>(v) != 0;
  else if (id == kChannelSelector) c->selected = v;
  else if (id == kChannelResetAll)
    if (Stream* s = FindStream(c, c->selected))
      for (unsigned n = kStreamResends; n <= kStreamIncomplete; ++n) s->stats[n] = 0;
}

// ---------------------------------------------------------------- waits
IRP* WaitOf(LIST_ENTRY* e) { return CONTAINING_RECORD(e, IRP, Tail.Overlay.ListEntry); }

// Unlinks a wait; the entry is left linked to itself, so that a cancel
// routine that runs later unlinks nothing.
void Unlink(IRP* irp) {
  RemoveEntryList(&irp->Tail.Overlay.ListEntry);
  InitializeListHead(&irp->Tail.Overlay.ListEntry);
}

void FinishWait(IRP* irp, NTSTATUS st, ULONG frames) {
  irp->IoStatus.Status = st;
  irp->IoStatus.Information = 0;
  if (NT_SUCCESS(st)) {
    std::memcpy(irp->AssociatedIrp.SystemBuffer, &frames, sizeof frames);
    irp->IoStatus.Information = sizeof frames;
  }
  IoCompleteRequest(irp, IO_NO_INCREMENT);
}

void WaitCancelled(DEVICE_OBJECT*, IRP* irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  KIRQL irql;
  KeAcquireSpinLock(&g.lock, &irql);
  Unlink(irp);
  KeReleaseSpinLock(&g.lock, irql);
  FinishWait(irp, STATUS_CANCELLED, 0);
}

// Completes at once when the stream has a frame; else the request waits in
// g.waits, for CompleteFrameWaits or its cancel routine.
NTSTATUS WaitFrame(Handle* h, IRP* irp, ULONG key, ULONG stream) {
  KIRQL irql;
  Channel* c = LockChannel(h, key, &irql);
  Stream* s = c && c->resources ? FindStream(c, stream) : nullptr;
  if (!s) {
    UnlockChannel(c, irql);
    FinishWait(irp, STATUS_INVALID_PARAMETER, 0);
    return STATUS_INVALID_PARAMETER;
  }
  if (s->completedQ.count) {
    const ULONG frames = s->completedQ.count;
    UnlockChannel(c, irql);
    FinishWait(irp, STATUS_SUCCESS, frames);
    return STATUS_SUCCESS;
  }
  IoMarkIrpPending(irp);
  irp->Tail.Overlay.DriverContext[0] = c;
  irp->Tail.Overlay.DriverContext[1] = s;
  InsertTailList(&g.waits, &irp->Tail.Overlay.ListEntry);
  IoSetCancelRoutine(irp, WaitCancelled);
  const bool cancelNow = __atomic_load_n(&irp->Cancel, __ATOMIC_ACQUIRE) && IoSetCancelRoutine(irp, nullptr);
  if (cancelNow) Unlink(irp);
  UnlockChannel(c, irql);
  if (cancelNow) FinishWait(irp, STATUS_CANCELLED, 0);
  return STATUS_PENDING;
}

// ---------------------------------------------------------------- dispatch
struct Lengths {
  ULONG code;
  ULONG in;   // required input length
  LONG out;   // required output length, -1 any
};
constexpr ULONG kAny = 0xFFFFFFFF;
constexpr Lengths kLengths[] = {
    {kCreateChannel, 12, -1},       {kDeleteChannel, 4, -1},        {kGetFrame, 4, 272},
    {kReleaseFrame, 8, 0},          {kFlush, 4, 0},                 {kIsEmpty, 4, 4},
    {kIsFull, 4, 4},                {kSetPort, 4, 0},               {kPendingCount, 4, 4},
    {kSetDriverParameter, 8, 0},    {kGetDriverParameter, 4, 8},    {kGetChannelParameter, 16, 8},
    {kSetChannelParameter, 16, 0},  {kGetVersion, kAny, 8},         {kSetChannelInfo, 28, -1},
    {kFreeStreamResources, 4, 0},   {kInitImageQueue, 12, -1},      {kHoldFrame, 8, 0},
    {kAddUserBuffer, kAny, -1},     {kSetBufferSize, 8, -1},        {kAddPort, 4, 0},
    {kCreateChannelStreams, 16, -1}, {kGetFrameStream, 280, 280},   {kReleaseFrameStream, 12, 0},
    {kQueueState, 16, 16},          {kSetBufferSizeStream, 12, -1}, {kHoldFrameStream, 12, 0},
    {kAddUserBufferStream, 20, -1}, {kWaitFrameStream, 8, 4},      {kReleaseDetachedFrame, 8, 0},
};

NTSTATUS DeviceIoDispatch(DEVICE_OBJECT*, IRP* irp) {
  IO_STACK_LOCATION* sl = IoGetCurrentIrpStackLocation(irp);
  if (!sl->FileObject || !sl->FileObject->FsContext) {
    irp->IoStatus.Status = STATUS_UNSUCCESSFUL;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_UNSUCCESSFUL;
  }
  auto* h = static_cast<Handle*>(sl->FileObject->FsContext);
  auto& p = sl->Parameters.DeviceIoControl;
  auto* buf = static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
  irp->IoStatus.Information = 0;
  NTSTATUS st = STATUS_SUCCESS;
  const Lengths* rule = nullptr;
  for (const Lengths& l : kLengths)
    if (l.code == p.IoControlCode) rule = &l;
  if (!rule) {
    irp->IoStatus.Status = STATUS_SUCCESS;  // unknown codes: success, no data
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
  }
  // Codes with a fixed result length report it on failure too.
  ULONG fixed = 0;
  switch (p.IoControlCode) {
    case kGetFrame: fixed = 272; break;
    case kGetFrameStream: fixed = 280; break;
    case kGetDriverParameter:
    case kGetChannelParameter:
    case kGetVersion: fixed = 8; break;
    default: break;
  }
  if ((rule->in != kAny && p.InputBufferLength != rule->in) ||
      (rule->out >= 0 && p.OutputBufferLength != static_cast<ULONG>(rule->out))) {
    st = STATUS_INVALID_PARAMETER;
    irp->IoStatus.Information = fixed;
    irp->IoStatus.Status = st;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return st;
  }
  KIRQL irql;
  Channel* c;
  switch (p.IoControlCode) {
    case kCreateChannel:
    case kCreateChannelStreams: {
      ULONG key = U32(buf, 0), buffers = U32(buf, 8);
      ULONG streams = p.IoControlCode == kCreateChannel ? 1 : U32(buf, 12);
      if (!ValidCounts(buffers, streams)) {
        st = STATUS_INVALID_PARAMETER;
        break;
      }
      KeAcquireSpinLock(&g.lock, &irql);
      st = h->closing || FindChannel(key) ? STATUS_INVALID_PARAMETER : CreateChannel(h, key, buffers, streams);
      KeReleaseSpinLock(&g.lock, irql);
      break;
    }
    case kDeleteChannel:
      c = LockChannel(h, U32(buf, 0), &irql);
      if (c) {
        RemoveEntryList(&c->link);
        // The caller may still read the frames it has out.
        DestroyChannel(c, &irql, true);
      }
      KeReleaseSpinLock(&g.lock, irql);
      break;
    case kReleaseDetachedFrame: {
      const ULONG64 address = Read<DetachedFrameIn>(buf).address;
      KeAcquireSpinLock(&g.lock, &irql);
      if (!address || !FreeDetached(h, address, &irql)) st = STATUS_INVALID_PARAMETER;
      KeReleaseSpinLock(&g.lock, irql);
      break;
    }
    case kSetChannelInfo:
      c = LockChannel(h, U32(buf, 0), &irql);
      if (c) c->info = U32(buf, 20);
      else st = STATUS_INVALID_PARAMETER;
      UnlockChannel(c, irql);
      break;
    case kFreeStreamResources:
      c = LockChannel(h, U32(buf, 0), &irql);
      if (c) FreeChannelResources(c, &irql);
      else st = STATUS_INVALID_PARAMETER;
      UnlockChannel(c, irql);
      break;
    case kInitImageQueue: {
      ULONG key = U32(buf, 0), buffers = U32(buf, 4);
      bool driverBuffers = buf[8] != 0;
      c = LockChannel(h, key, &irql);
      st = STATUS_INVALID_PARAMETER;
      if (c) {
        h->lastKey = key;
        h->haveLastKey = true;
        ULONG streams = 0;
        for (Stream* s = c->streams; s; s = s->next) ++streams;
        if (!c->accepting && !c->resources && ValidCounts(buffers, streams)) {
          for (Stream* s = c->streams; s; s = s->next) s->bufferCount = buffers;
          if (!AllocateChannelResources(c)) {
            st = STATUS_NO_MEMORY;
          } else {
            c->driverMode = driverBuffers;
            c->accepting = !driverBuffers;
            st = STATUS_SUCCESS;
          }
        }
      }
      UnlockChannel(c, irql);
      break;
    }
    case kAddUserBuffer: {
      void* va = p.Type3InputBuffer;
      try {
        ProbeForRead(va, p.InputBufferLength, 1);
        ProbeForWrite(va, p.InputBufferLength, 1);
      } catch (const NtException& e) {
        st = e.status;
        break;
      }
      st = h->haveLastKey ? AddUserBuffer(h, h->lastKey, 0, va, p.InputBufferLength)
                          : STATUS_INVALID_PARAMETER;
      break;
    }
    case kAddUserBufferStream: {
      auto r = Read<AddUserBufferStreamIn>(buf);
      void* va = reinterpret_cast<void*>(r.address);
      try {
        ProbeForRead(va, r.length, 1);
        ProbeForWrite(va, r.length, 1);
      } catch (const NtException& e) {
        st = e.status;
        break;
      }
      st = AddUserBuffer(h, r.key, r.stream, va, r.length);
      break;
    }
    case kSetBufferSize: st = SetBufferSize(h, U32(buf, 0), 0, U32(buf, 4)); break;
    case kSetBufferSizeStream: st = SetBufferSize(h, U32(buf, 0), U32(buf, 4), U32(buf, 8)); break;
    case kGetFrame:
      st = GetFrame(h, U32(buf, 0), 0, buf);
      irp->IoStatus.Information = 272;
      break;
    case kGetFrameStream:
      st = GetFrame(h, U32(buf, 0), U32(buf, 4), buf + 8);
      irp->IoStatus.Information = 280;
      break;
    case kWaitFrameStream:
      return WaitFrame(h, irp, U32(buf, 0), U32(buf, 4));  // completes the request itself
    case kHoldFrame: st = HoldFrame(h, U32(buf, 0), U32(buf, 4), 0); break;
    case kHoldFrameStream: st = HoldFrame(h, U32(buf, 0), U32(buf, 4), U32(buf, 8)); break;
    case kReleaseFrame: st = ReturnFrame(h, U32(buf, 0), U32(buf, 4), 0); break;
    case kReleaseFrameStream: st = ReturnFrame(h, U32(buf, 0), U32(buf, 4), U32(buf, 8)); break;
    case kFlush:
      c = LockChannel(h, U32(buf, 0), &irql);
      for (Stream* s = c && c->resources ? c->streams : nullptr; s; s = s->next)
        while (s->completedQ.count) {
          ULONG i = s->completedQ.items[0];
          if (c->driverMode) RemoveMapping(&s->buffers[i], &irql);
          QueueRemove(&s->completedQ, i);
          QueueAppend(&s->freeQ, i);
        }
      UnlockChannel(c, irql);
      break;
    case kIsEmpty:
    case kIsFull:
    case kPendingCount: {
      c = LockChannel(h, U32(buf, 0), &irql);
      Stream* s = c && c->resources ? FindStream(c, 0) : nullptr;
      ULONG v = p.IoControlCode == kPendingCount ? 0 : p.IoControlCode == kIsEmpty ? 1 : 0;
      if (s) {
        if (p.IoControlCode == kIsEmpty) v = s->completedQ.count == 0;
        else if (p.IoControlCode == kIsFull) v = s->freeQ.count == 0;
        else v = s->completedQ.count;
      } else {
        st = STATUS_INVALID_PARAMETER;
      }
      UnlockChannel(c, irql);
      std::memcpy(buf, &v, 4);
      irp->IoStatus.Information = 4;
      break;
    }
    case kQueueState: {
      auto q = Read<QueueStateIo>(buf);
      c = LockChannel(h, q.key, &irql);
      Stream* s = c && c->resources ? FindStream(c, q.stream) : nullptr;
      if (s) {
        q.count = s->completedQ.count;
        q.empty = s->completedQ.count == 0;
        q.full = s->freeQ.count == 0;
      } else {
        q.count = 0;
        q.empty = 1;
        q.full = 0;
        st = STATUS_INVALID_PARAMETER;
      }
      UnlockChannel(c, irql);
      std::memcpy(buf, &q, sizeof q);
      irp->IoStatus.Information = sizeof q;
      break;
    }
    case kSetPort:
    case kAddPort:
      KeAcquireSpinLock(&g.lock, &irql);
      if (h->closing) {
        st = STATUS_INVALID_PARAMETER;
      } else {
        if (p.IoControlCode == kSetPort) RemoveProcessPorts(h->pid);
        AddStreamPort(h->pid, U32(buf, 0));
      }
      KeReleaseSpinLock(&g.lock, irql);
      break;
    case kSetDriverParameter:
      KeAcquireSpinLock(&g.lock, &irql);
      SetDriverParameter(U32(buf, 0), U32(buf, 4));
      KeReleaseSpinLock(&g.lock, irql);
      break;
    case kGetDriverParameter: {
      KeAcquireSpinLock(&g.lock, &irql);
      ULONG64 v = GetDriverParameter(U32(buf, 0));
      KeReleaseSpinLock(&g.lock, irql);
      std::memcpy(buf, &v, 8);
      irp->IoStatus.Information = 8;
      break;
    }
    case kGetChannelParameter: {
      ULONG64 v = 0;
      c = LockChannel(h, U32(buf, 0), &irql);
      if (c) v = GetChannelValue(c, U32(buf, 4));
      else st = STATUS_INVALID_PARAMETER;
      UnlockChannel(c, irql);
      std::memcpy(buf, &v, 8);
      irp->IoStatus.Information = 8;
      break;
    }
    case kSetChannelParameter:
      c = LockChannel(h, U32(buf, 0), &irql);
      if (c) SetChannelValue(c, U32(buf, 4), U32(buf, 8));
      else st = STATUS_INVALID_PARAMETER;
      UnlockChannel(c, irql);
      break;
    case kGetVersion:
      std::memcpy(buf, kVersionText, 8);
      irp->IoStatus.Information = 8;
      break;
    default:
      break;
  }
  irp->IoStatus.Status = st;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return st;
}

}  // namespace

void CompleteFrameWaits(Channel* c, Stream* s, NTSTATUS st) {
  for (LIST_ENTRY* e = g.waits.Flink; e != &g.waits;) {
    IRP* irp = WaitOf(e);
    e = e->Flink;
    if (irp->Tail.Overlay.DriverContext[0] != c || (s && irp->Tail.Overlay.DriverContext[1] != s)) continue;
    Unlink(irp);
    // A request whose cancel routine is on its way is completed there.
    if (!IoSetCancelRoutine(irp, nullptr)) continue;
    auto* stream = static_cast<Stream*>(irp->Tail.Overlay.DriverContext[1]);
    FinishWait(irp, st, NT_SUCCESS(st) ? stream->completedQ.count : 0);
  }
}

NTSTATUS RegisterControlDevice() {
  RtlInitUnicodeString(&gDeviceName, u"\\Device\\pktsieveOlvara");
  RtlInitUnicodeString(&gLinkName, u"\\DosDevices\\pktsieveOlvara");
  for (auto& d : gDispatch) d = nullptr;
  gDispatch[IRP_MJ_CREATE] = gDispatch[IRP_MJ_CLOSE] = gDispatch[IRP_MJ_CLEANUP] = CreateCloseDispatch;
  gDispatch[IRP_MJ_DEVICE_CONTROL] = DeviceIoDispatch;
  NDIS_DEVICE_OBJECT_ATTRIBUTES a{};
  a.Header = {NDIS_OBJECT_TYPE_DEVICE_OBJECT_ATTRIBUTES, 1, sizeof a};
  a.DeviceName = &gDeviceName;
  a.SymbolicName = &gLinkName;
  a.MajorFunctions = gDispatch;
  a.ExtensionSize = 16;
  NDIS_STATUS st = NdisRegisterDeviceEx(g.filterHandle, &a, &g.device, &g.deviceHandle);
  if (st == NDIS_STATUS_SUCCESS) {
    auto* ext = static_cast<UCHAR*>(NdisGetDeviceReservedExtension(g.device));
    std::memcpy(ext, "RDTF", 4);
    std::memcpy(ext + 8, &g.filterHandle, sizeof(NDIS_HANDLE));
  }
  return st;
}

void DeregisterControlDevice() {
  if (g.deviceHandle) NdisDeregisterDeviceEx(g.deviceHandle);
  g.deviceHandle = nullptr;
  g.device = nullptr;
}

}  // namespace pktsieve
