// Stream channels: streams, buffers and their queues, caller mappings, and
// the per-process stream port lists.
#include <cstring>

#include "internal.h"

namespace pktsieve {

// ---------------------------------------------------------------- id lists
// Grows an array by whole steps of kListStep to hold needed items, up to
// kListLimit.
static bool Reserve(void** items, ULONG* capacity, ULONG count, ULONG needed, SIZE_T itemSize, ULONG tag) {
  if (needed <= *capacity) return true;
  if (needed > kListLimit) return false;
  ULONG next = (needed + kListStep - 1) / kListStep * kListStep;
  void* p = Alloc(next * itemSize, tag);
  if (!p) return false;
  if (*items) {
    std::memcpy(p, *items, count * itemSize);
    Free(*items, tag);
  }
  g.listWork += count;
  *items = p;
  *capacity = next;
  return true;
}

// The first position whose id is not below id.
static ULONG LowerBound(const IdList* l, ULONG id) {
  ULONG lo = 0, hi = l->count;
  while (lo < hi) {
    ULONG mid = lo + (hi - lo) / 2;
    ++g.listWork;
    if (l->ids[mid] < id) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

bool IdInsert(IdList* l, ULONG id) {
  ULONG at = LowerBound(l, id);
  if (at < l->count && l->ids[at] == id) return true;
  if (!Reserve(reinterpret_cast<void**>(&l->ids), &l->capacity, l->count, l->count + 1, sizeof(ULONG), kTagVqDT))
    return false;
  g.listWork += l->count - at + 1;
  std::memmove(l->ids + at + 1, l->ids + at, (l->count - at) * sizeof(ULONG));
  l->ids[at] = id;
  ++l->count;
  return true;
}

bool IdAppendRange(IdList* l, ULONG first, ULONG last) {
  if (first > last) return true;
  ULONG64 needed = ULONG64{l->count} + (last - first) + 1;
  if (needed > kListLimit ||
      !Reserve(reinterpret_cast<void**>(&l->ids), &l->capacity, l->count, static_cast<ULONG>(needed), sizeof(ULONG),
               kTagVqDT))
    return false;
  g.listWork += last - first + 1;
  for (ULONG id = first;; ++id) {
    l->ids[l->count++] = id;
    if (id == last) break;
  }
  return true;
}

bool IdRemove(IdList* l, ULONG id) {
  ULONG at = LowerBound(l, id);
  if (at == l->count || l->ids[at] != id) return false;
  g.listWork += l->count - at;
  std::memmove(l->ids + at, l->ids + at + 1, (l->count - at - 1) * sizeof(ULONG));
  --l->count;
  return true;
}

void IdDropFrom(IdList* l, ULONG id) { l->count = LowerBound(l, id); }

void FreeStored(Slot* s) {
  for (ULONG i = 0; i < s->stored.count; ++i) Free(s->stored.items[i].data, kTagVqNA);
  s->stored.count = 0;
}

static void FreeSlotLists(Slot* s) {
  FreeStored(s);
  Free(s->stored.items, kTagVqDT);
  Free(s->missing.ids, kTagVqDT);
  Free(s->ahead.ids, kTagVqDT);
  s->stored = StoredVector{};
  s->missing = s->ahead = IdList{};
}

// ---------------------------------------------------------------- queues
void QueueAppend(Queue* q, ULONG index) { q->items[q->count++] = index; }
bool QueueContains(const Queue* q, ULONG index) {
  for (ULONG i = 0; i < q->count; ++i)
    if (q->items[i] == index) return true;
  return false;
}
bool QueueRemove(Queue* q, ULONG index) {
  for (ULONG i = 0; i < q->count; ++i) {
    if (q->items[i] == index) {
      std::memmove(q->items + i, q->items + i + 1, (q->count - i - 1) * sizeof(ULONG));
      --q->count;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- streams
static bool AllocateStreamResources(Stream* s) {
  ULONG n = s->bufferCount;
  s->freeQ.items = static_cast<ULONG*>(Alloc((n + 1) * sizeof(ULONG), kTagVqDL));
  s->completedQ.items = static_cast<ULONG*>(Alloc((n + 1) * sizeof(ULONG), kTagVqDL));
  s->heldQ.items = static_cast<ULONG*>(Alloc((n + 1) * sizeof(ULONG), kTagVqDL));
  s->buffers = static_cast<Buffer*>(Alloc((n ? n : 1) * sizeof(Buffer), kTagVqDT));
  if (!s->freeQ.items || !s->completedQ.items || !s->heldQ.items || !s->buffers) return false;
  std::memset(s->slots, 0, sizeof s->slots);
  std::memset(s->inUse, 0, sizeof s->inUse);
  s->finishedNext = s->finishedCount = 0;
  for (int i = 0; i < kSlots; ++i) {
    Slot& sl = s->slots[i];
    sl.buffer = -1;
    sl.missing.ids = static_cast<ULONG*>(Alloc(kListStep * sizeof(ULONG), kTagVqDT));
    sl.ahead.ids = static_cast<ULONG*>(Alloc(kListStep * sizeof(ULONG), kTagVqDT));
    sl.stored.items = static_cast<StoredPacket*>(Alloc(kListStep * sizeof(StoredPacket), kTagVqDT));
    if (!sl.missing.ids || !sl.ahead.ids || !sl.stored.items) return false;
    sl.missing.capacity = sl.ahead.capacity = sl.stored.capacity = kListStep;
  }
  for (ULONG i = 0; i < n; ++i) {
    s->buffers[i].d.bufferIndex = i;
    QueueAppend(&s->freeQ, i);
  }
  return true;
}

static ULONG64 PageRounded(ULONG64 n) { return (n + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE; }

void FreeFrameMemory(Channel* c, Buffer* b) {
  if (!b->memory) return;  // driver mode only
  if (c->owner) c->owner->frameBytes -= PageRounded(b->memorySize);
  Free(b->memory, kTagFilt);
  b->memory = nullptr;
  b->memorySize = 0;
  b->d.data = 0;
}

NTSTATUS SetFrameMemory(Channel* c, Buffer* b, ULONG size) {
  FreeFrameMemory(c, b);
  if (!size) return STATUS_SUCCESS;
  ULONG64 charge = PageRounded(size);
  if (c->owner && c->owner->frameBytes + charge > g.frameMemoryPerHandle) return kStatusQuotaExceeded;
  b->memory = AllocFrame(size);
  if (!b->memory) return STATUS_INSUFFICIENT_RESOURCES;
  b->memorySize = size;
  b->d.data = reinterpret_cast<ULONG64>(b->memory);
  if (c->owner) c->owner->frameBytes += charge;
  return STATUS_SUCCESS;
}

// Frees what AllocateStreamResources made; the timers and mappings are gone.
static void FreeStreamArrays(Stream* s) {
  if (s->buffers) {
    for (ULONG i = 0; i < s->bufferCount; ++i) FreeFrameMemory(s->channel, &s->buffers[i]);
  }
  for (int i = 0; i < kSlots; ++i) FreeSlotLists(&s->slots[i]);
  Free(s->buffers, kTagVqDT);
  Free(s->freeQ.items, kTagVqDL);
  Free(s->completedQ.items, kTagVqDL);
  Free(s->heldQ.items, kTagVqDL);
  s->buffers = nullptr;
  s->freeQ = s->completedQ = s->heldQ = Queue{};
  std::memset(s->inUse, 0, sizeof s->inUse);
}

Stream* FindStream(Channel* c, ULONG index) {
  for (Stream* s = c->streams; s; s = s->next)
    if (s->index == index) return s;
  return nullptr;
}

Channel* FindChannel(ULONG key) {
  for (LIST_ENTRY* e = g.channels.Flink; e != &g.channels; e = e->Flink) {
    auto* c = CONTAINING_RECORD(e, Channel, link);
    if (c->key == key) return c;
  }
  return nullptr;
}

bool AllocateChannelResources(Channel* c) {
  c->userLocked = c->userComplete = c->driverMode = c->accepting = c->resources = false;
  c->userCount = c->userLength = 0;
  c->lastBlock = 0;
  c->lastTimestamp = 0;
  c->request = static_cast<UCHAR*>(Alloc(kRequestBytes, kTagVqDT));
  bool ok = c->request != nullptr;
  for (Stream* s = c->streams; ok && s; s = s->next) ok = AllocateStreamResources(s);
  if (!ok) {
    for (Stream* s = c->streams; s; s = s->next) FreeStreamArrays(s);
    Free(c->request, kTagVqDT);
    c->request = nullptr;
    return false;
  }
  c->resources = true;
  return true;
}

void RemoveMapping(Buffer* b, KIRQL* irql) {
  if (!b->userAddress) return;
  void* va = reinterpret_cast<void*>(b->userAddress);
  PMDL mdl = b->mdl;
  b->userAddress = 0;
  b->mdl = nullptr;
  b->mappedKernel = nullptr;
  b->mappedSize = 0;
  KeReleaseSpinLock(&g.lock, *irql);
  MmUnmapLockedPages(va, mdl);
  IoFreeMdl(mdl);
  KeAcquireSpinLock(&g.lock, irql);
}

// Moves a buffer mapped into the owner to its detached buffers; false (the
// buffer unchanged) without memory for the record.
static bool Detach(Channel* c, Buffer* b) {
  if (!c->owner || !b->userAddress || !b->memory) return false;
  auto* d = static_cast<DetachedBuffer*>(Alloc(sizeof(DetachedBuffer), kTagFilt));
  if (!d) return false;
  *d = DetachedBuffer{c->owner->detached, b->memory, b->memorySize, b->userAddress, b->mdl};
  c->owner->detached = d;
  // The owner's frameBytes keep the charge until the buffer is freed.
  b->memory = nullptr;
  b->memorySize = 0;
  b->d.data = 0;
  b->userAddress = 0;
  b->mdl = nullptr;
  b->mappedKernel = nullptr;
  b->mappedSize = 0;
  return true;
}

bool FreeDetached(Handle* h, ULONG64 userAddress, KIRQL* irql) {
  bool found = false;
  for (DetachedBuffer** at = &h->detached; *at;) {
    DetachedBuffer* d = *at;
    if (userAddress && d->userAddress != userAddress) {
      at = &d->next;
      continue;
    }
    *at = d->next;
    found = true;
    h->frameBytes -= PageRounded(d->memorySize);
    KeReleaseSpinLock(&g.lock, *irql);
    MmUnmapLockedPages(reinterpret_cast<void*>(d->userAddress), d->mdl);
    IoFreeMdl(d->mdl);
    KeAcquireSpinLock(&g.lock, irql);
    Free(d->memory, kTagFilt);
    Free(d, kTagFilt);
    if (userAddress) break;
    at = &h->detached;  // the list may have changed while the lock was dropped
  }
  return found;
}

void FreeChannelResources(Channel* c, KIRQL* irql, bool keepMapped) {
  CompleteFrameWaits(c, nullptr, STATUS_CANCELLED);
  if (!c->resources) return;
  // Nothing may start on the streams while the lock is dropped below.
  c->resources = false;
  for (Stream* s = c->streams; s; s = s->next) {
    for (int i = 0; i < kSlots; ++i) s->slots[i].timerDisabled = true;
    NDIS_HANDLE timers[kSlots];
    std::memcpy(timers, s->timers, sizeof timers);
    std::memset(s->timers, 0, sizeof s->timers);
    // Freeing a timer waits for a callback that is running; callbacks take
    // the lock, so it is released meanwhile.
    KeReleaseSpinLock(&g.lock, *irql);
    for (NDIS_HANDLE t : timers)
      if (t) NdisFreeTimerObject(t);
    KeAcquireSpinLock(&g.lock, irql);
    for (ULONG i = 0; s->buffers && i < s->bufferCount; ++i) {
      Buffer* b = &s->buffers[i];
      if (c->driverMode) {
        if (!keepMapped || !Detach(c, b)) RemoveMapping(b, irql);
      } else if (b->mdl) {
        PMDL mdl = b->mdl;
        b->mdl = nullptr;
        KeReleaseSpinLock(&g.lock, *irql);
        MmUnlockPages(mdl);
        IoFreeMdl(mdl);
        KeAcquireSpinLock(&g.lock, irql);
      }
    }
    FreeStreamArrays(s);
  }
  Free(c->request, kTagVqDT);
  c->request = nullptr;
  c->userLocked = c->userComplete = c->driverMode = c->accepting = c->requestBuilt = false;
}

void DestroyChannel(Channel* c, KIRQL* irql, bool keepMapped) {
  FreeChannelResources(c, irql, keepMapped);
  if (c->owner) --c->owner->channels;
  while (Stream* s = c->streams) {
    c->streams = s->next;
    Free(s, kTagFilt);
  }
  Free(c, kTagFilt);
}

NTSTATUS CreateChannel(Handle* owner, ULONG key, ULONG buffers, ULONG streams) {
  if (owner->channels >= kMaxChannelsPerHandle) return kStatusQuotaExceeded;
  auto* c = static_cast<Channel*>(Alloc(sizeof(Channel), kTagFilt));
  if (!c) return STATUS_NO_MEMORY;
  c->key = key;
  for (ULONG i = streams; i-- > 0;) {
    auto* s = static_cast<Stream*>(Alloc(sizeof(Stream), kTagFilt));
    if (!s) {
      while (Stream* t = c->streams) {
        c->streams = t->next;
        Free(t, kTagFilt);
      }
      Free(c, kTagFilt);
      return STATUS_NO_MEMORY;
    }
    s->bufferCount = buffers;
    s->index = i;
    s->channel = c;
    s->next = c->streams;
    c->streams = s;
  }
  if (!AllocateChannelResources(c)) {
    while (Stream* t = c->streams) {
      c->streams = t->next;
      Free(t, kTagFilt);
    }
    Free(c, kTagFilt);
    return STATUS_NO_MEMORY;
  }
  c->driverMode = true;
  c->owner = owner;
  ++owner->channels;
  c->ownerPid = owner->pid;
  InsertTailList(&g.channels, &c->link);
  return STATUS_SUCCESS;
}

// ---------------------------------------------------------------- ports
static PortList* FindPortList(HANDLE pid) {
  for (LIST_ENTRY* e = g.portLists.Flink; e != &g.portLists; e = e->Flink) {
    auto* l = CONTAINING_RECORD(e, PortList, link);
    if (l->pid == pid) return l;
  }
  return nullptr;
}

void AddStreamPort(HANDLE pid, ULONG port) {
  PortList* l = FindPortList(pid);
  if (!l) {
    l = static_cast<PortList*>(Alloc(sizeof(PortList), kTagFilt));
    if (!l) return;
    l->pid = pid;
    InitializeListHead(&l->ports);
    InsertTailList(&g.portLists, &l->link);
  }
  auto* e = static_cast<PortEntry*>(Alloc(sizeof(PortEntry), kTagFilt));
  if (!e) return;
  e->port = port;
  InsertTailList(&l->ports, &e->link);
}

void RemoveProcessPorts(HANDLE pid) {
  PortList* l = FindPortList(pid);
  if (!l) return;
  while (!IsListEmpty(&l->ports)) Free(CONTAINING_RECORD(RemoveHeadList(&l->ports), PortEntry, link), kTagFilt);
  RemoveEntryList(&l->link);
  Free(l, kTagFilt);
}

bool LookupStreamPort(ULONG port, ULONG* index) {
  for (LIST_ENTRY* e = g.portLists.Flink; e != &g.portLists; e = e->Flink) {
    auto* l = CONTAINING_RECORD(e, PortList, link);
    ULONG i = 0;
    for (LIST_ENTRY* p = l->ports.Flink; p != &l->ports; p = p->Flink, ++i) {
      if (CONTAINING_RECORD(p, PortEntry, link)->port == port) {
        *index = i;
        return true;
      }
    }
  }
  return false;
}

}  // namespace pktsieve
