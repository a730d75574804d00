// NDIS services: packet lists and pools, memory, locks, timer objects,
// filter registration and modules, the control device, and the feeder.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <set>

#include "internal.h"

using namespace ndis::detail;

namespace ndis::detail {
void SetDeviceDispatch(DEVICE_OBJECT* d, PDRIVER_DISPATCH* const table);
void WaitDpcDone(KDPC* dpc);
}  // namespace ndis::detail

namespace {
// Being noreturn, it lets a caller test a rule and carry on below as if the rule held, with no
// error path of its own. The two optional values go into the bug check parameters, usually a count
// or a pointer.
[[noreturn]] void NdisViolation(const char* what, ULONG_PTR a = 0, ULONG_PTR b = 0) {
  std::fprintf(stderr, "NDIS rule broken: %s\n", what);
  KeBugCheckEx(NDIS_INTERNAL_ERROR, a, b, 0, 0);
}

// The handle given out for a pool is a pointer to this struct. The outstanding count goes up on
// each list allocation and down on each free, under mu, so that freeing the pool can tell whether
// lists still point at it.
struct NblPool {
  ULONG tag;
  bool withNetBuffer;
  std::mutex mu;
  size_t outstanding = 0;
};
// The list has to stay the first member: callers see only &nbl, and NdisFreeNetBufferList casts
// that address straight back to the block it frees.
struct NblBlock {  // one allocation: the list, then its buffer
  NET_BUFFER_LIST nbl;
  NET_BUFFER nb;
};
}  // namespace

// ---------------------------------------------------------------- pools
NDIS_HANDLE NdisAllocateNetBufferListPool(NDIS_HANDLE, const NET_BUFFER_LIST_POOL_PARAMETERS* p) {
  // A wrong header type or a zero tag gives a null handle, so callers must test the result. The
  // owner handle in the first parameter is ignored.
  RequireIrqlAtMost(DISPATCH_LEVEL, "NdisAllocateNetBufferListPool");
  if (p->Header.Type != NDIS_OBJECT_TYPE_DEFAULT || p->PoolTag == 0) return nullptr;
  auto* pool = new NblPool;
  pool->tag = p->PoolTag;
  pool->withNetBuffer = p->fAllocateNetBuffer;
  return pool;
}

void NdisFreeNetBufferListPool(NDIS_HANDLE h) {
  // The inner scope matters: the guard must unlock pool->mu before delete destroys the mutex.
  // Lists still out are a bug check, since each keeps a pointer to the pool in NdisPoolHandle.
  auto* pool = static_cast<NblPool*>(h);
  {
    std::lock_guard<std::mutex> g(pool->mu);
    if (pool->outstanding) NdisViolation("pool freed with lists outstanding", pool->outstanding);
  }
  delete pool;
}

PNET_BUFFER_LIST NdisAllocateNetBufferAndNetBufferList(NDIS_HANDLE h, USHORT contextSize, USHORT,
                                                       PMDL mdlChain, ULONG dataOffset,
                                                       SIZE_T dataLength) {
  RequireIrqlAtMost(DISPATCH_LEVEL, "NdisAllocateNetBufferAndNetBufferList");
  // The block is cleared first, so the links, Status and reserved slots start out null or zero.
  // The MDL chain is only referenced: whoever built it frees it separately. The list counts as
  // outstanding only once the block is ready, so the failure returns need no undo.
  auto* pool = static_cast<NblPool*>(h);
  if (!pool->withNetBuffer) NdisViolation("pool allocates no NET_BUFFER");
  if (contextSize) return nullptr;  // list contexts are not kept by this layer
  auto* b = static_cast<NblBlock*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(NblBlock), pool->tag));
  if (!b) return nullptr;
  std::memset(b, 0, sizeof *b);
  b->nbl.FirstNetBuffer = &b->nb;
  b->nbl.NdisPoolHandle = pool;
  b->nb.MdlChain = mdlChain;
  b->nb.DataOffset = dataOffset;
  b->nb.DataLength = static_cast<ULONG>(dataLength);
  // The current MDL is the one holding the first data byte.
  PMDL m = mdlChain;
  // The walk takes dataOffset apart along the chain. With MDLs of 14 and 100 bytes, offset 20
  // skips the first and leaves 6 in the second, while offset 14 gives 0 in the second, because an
  // offset equal to ByteCount also moves on. The last MDL is never stepped past.
  ULONG off = dataOffset;
  while (m && off >= m->ByteCount && m->Next) {
    off -= m->ByteCount;
    m = m->Next;
  }
  b->nb.CurrentMdl = m;
  b->nb.CurrentMdlOffset = off;
  std::lock_guard<std::mutex> g(pool->mu);
  ++pool->outstanding;
  return &b->nbl;
}

void NdisFreeNetBufferList(PNET_BUFFER_LIST nbl) {
  RequireIrqlAtMost(DISPATCH_LEVEL, "NdisFreeNetBufferList");
  // The pool is read from the list itself, so no handle is needed. MDLs and data are left alone,
  // which is why FreeOwn releases those before it comes here.
  auto* pool = static_cast<NblPool*>(nbl->NdisPoolHandle);
  if (!pool) NdisViolation("list from no pool", reinterpret_cast<ULONG_PTR>(nbl));
  {
    std::lock_guard<std::mutex> g(pool->mu);
    --pool->outstanding;
  }
  ExFreePoolWithTag(reinterpret_cast<NblBlock*>(nbl), pool->tag);
}

NDIS_HANDLE NdisGetPoolFromNetBufferList(PNET_BUFFER_LIST nbl) { return nbl->NdisPoolHandle; }

// The MDL is built for nonpaged memory, so va must come from nonpaged pool. On failure the result
// is null and nothing has been built.
PMDL NdisAllocateMdl(NDIS_HANDLE, PVOID va, ULONG length) {
  PMDL m = IoAllocateMdl(va, length, FALSE, FALSE, nullptr);
  if (m) MmBuildMdlForNonPagedPool(m);
  return m;
}
void NdisFreeMdl(PMDL mdl) { IoFreeMdl(mdl); }
void NdisQueryMdl(PMDL mdl, PVOID* va, ULONG* length, ULONG priority) {
  *va = MmGetSystemAddressForMdlSafe(mdl, priority);
  *length = mdl->ByteCount;
}

// Gives a pointer to the first bytes of the buffer without moving its position. When they lie in
// one MDL the pointer goes into the packet itself and storage stays untouched; otherwise they are
// gathered in storage. A caller must therefore use the returned pointer and not assume that
// storage was filled.
PVOID NdisGetDataBuffer(PNET_BUFFER nb, ULONG bytes, PVOID storage, ULONG, ULONG) {
  if (bytes == 0 || bytes > nb->DataLength || !nb->CurrentMdl) return nullptr;
  PMDL m = nb->CurrentMdl;
  ULONG off = nb->CurrentMdlOffset;
  auto* va = static_cast<UCHAR*>(MmGetSystemAddressForMdlSafe(m, NormalPagePriority));
  if (!va) return nullptr;
  // With MDLs of 14 and 100 bytes and offset 0, a request for 10 bytes ends here. A request for 34
  // goes on to the copy loop, which takes 14 bytes and then 20.
  if (m->ByteCount - off >= bytes) return va + off;
  // Data that spans MDLs can't be given as one pointer without a place to gather it, so a caller
  // that passes no storage must be ready for null.
  if (!storage) return nullptr;
  auto* dst = static_cast<UCHAR*>(storage);
  ULONG left = bytes;
  while (left) {
    // The chain can end before DataLength is met. Null is returned then, and storage may already
    // hold part of the data.
    if (!m) return nullptr;
    va = static_cast<UCHAR*>(MmGetSystemAddressForMdlSafe(m, NormalPagePriority));
    if (!va) return nullptr;
    ULONG n = std::min(left, m->ByteCount - off);
    std::memcpy(dst, va + off, n);
    dst += n;
    left -= n;
    m = m->Next;
    // The offset applies to the first MDL only; each later one is read from its start.
    off = 0;
  }
  return storage;
}

// ---------------------------------------------------------------- memory, locks
PVOID NdisAllocateMemoryWithTagPriority(NDIS_HANDLE, ULONG length, ULONG tag, ULONG) {
  return ExAllocatePoolWithTag(NonPagedPoolNx, length, tag);
}
void NdisFreeMemory(PVOID va, ULONG, ULONG) { ExFreePool(va); }
void NdisZeroMemory(PVOID p, SIZE_T n) { std::memset(p, 0, n); }
void NdisMoveMemory(PVOID dst, const void* src, SIZE_T n) { std::memmove(dst, src, n); }

// The lock is embedded in the caller's structure and nothing is allocated for it, so
// NdisFreeSpinLock has nothing to release.
void NdisAllocateSpinLock(NDIS_SPIN_LOCK* l) { KeInitializeSpinLock(&l->SpinLock); }
void NdisFreeSpinLock(NDIS_SPIN_LOCK*) {}
// The previous IRQL is kept in the lock object itself and the matching release reads it back. An
// acquire here must be paired with NdisReleaseSpinLock and not with the Dpr form, which would
// leave the IRQL raised.
void NdisAcquireSpinLock(NDIS_SPIN_LOCK* l) { KeAcquireSpinLock(&l->SpinLock, &l->OldIrql); }
void NdisReleaseSpinLock(NDIS_SPIN_LOCK* l) { KeReleaseSpinLock(&l->SpinLock, l->OldIrql); }
// The Dpr pair neither saves nor restores an IRQL, so the caller must already be at
// DISPATCH_LEVEL.
void NdisDprAcquireSpinLock(NDIS_SPIN_LOCK* l) { KeAcquireSpinLockAtDpcLevel(&l->SpinLock); }
void NdisDprReleaseSpinLock(NDIS_SPIN_LOCK* l) { KeReleaseSpinLockFromDpcLevel(&l->SpinLock); }

// ---------------------------------------------------------------- timer objects
namespace {
// Timer, DPC and callback data share one pool block, whose address is the handle. The tag is kept
// because the free call gets only the handle and must pass the same tag back.
struct NdisTimer {
  KTIMER timer;
  KDPC dpc;
  NDIS_TIMER_FUNCTION* fn;
  PVOID context;
  ULONG tag;
};
// Runs when the timer expires. The acquire load pairs with the release store in
// NdisSetTimerObject, so a callback that sees a new context also sees what was written to it
// beforehand.
void TimerDpc(KDPC*, PVOID ctx, PVOID, PVOID) {
  auto* t = static_cast<NdisTimer*>(ctx);
  t->fn(nullptr, __atomic_load_n(&t->context, __ATOMIC_ACQUIRE), nullptr, nullptr);
}
}  // namespace

NDIS_STATUS NdisAllocateTimerObject(NDIS_HANDLE, const NDIS_TIMER_CHARACTERISTICS* c,
                                    NDIS_HANDLE* timer) {
  RequireIrqlAtMost(DISPATCH_LEVEL, "NdisAllocateTimerObject");
  // A zero tag is refused along with a missing callback, as the tag is needed both to allocate the
  // block and to free it.
  if (c->Header.Type != NDIS_OBJECT_TYPE_TIMER_CHARACTERISTICS || !c->TimerFunction ||
      c->AllocationTag == 0)
    return NDIS_STATUS_INVALID_PARAMETER;
  auto* t = static_cast<NdisTimer*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(NdisTimer),
                                                          c->AllocationTag));
  if (!t) return NDIS_STATUS_RESOURCES;
  KeInitializeTimer(&t->timer);
  // The DPC gets the whole block as its context, which is how TimerDpc finds the function to call.
  KeInitializeDpc(&t->dpc, TimerDpc, t);
  t->fn = c->TimerFunction;
  t->context = c->FunctionContext;
  t->tag = c->AllocationTag;
  *timer = t;
  return NDIS_STATUS_SUCCESS;
}
BOOLEAN NdisSetTimerObject(NDIS_HANDLE timer, LARGE_INTEGER dueTime, LONG periodMs,
                           PVOID functionContext) {
  // A null functionContext keeps the context already in place, either the one from allocation or
  // the one from an earlier set. It can't be used to clear the context.
  auto* t = static_cast<NdisTimer*>(timer);
  // The callback may be running on the timer thread meanwhile.
  if (functionContext) __atomic_store_n(&t->context, functionContext, __ATOMIC_RELEASE);
  return KeSetTimerEx(&t->timer, dueTime, periodMs, &t->dpc);
}
BOOLEAN NdisCancelTimerObject(NDIS_HANDLE timer) {
  auto* t = static_cast<NdisTimer*>(timer);
  // Both calls must be made: a timer that has expired is no longer in the timer queue, yet its DPC
  // may still be waiting to run. TRUE means that at least one of the two was caught. A callback
  // already running is not waited for.
  BOOLEAN a = KeCancelTimer(&t->timer);
  BOOLEAN b = KeRemoveQueueDpc(&t->dpc);
  return (a || b) ? TRUE : FALSE;
}
void NdisFreeTimerObject(NDIS_HANDLE timer) {
  auto* t = static_cast<NdisTimer*>(timer);
  // The order is cancel, wait, free. Cancelling first stops new expirations, a periodic timer's
  // included; the wait covers a callback that had already started; only then can the block holding
  // the KTIMER and KDPC go.
  NdisCancelTimerObject(timer);
  WaitDpcDone(&t->dpc);
  ExFreePoolWithTag(t, t->tag);
}

// ---------------------------------------------------------------- filter
namespace {
// The usual round is Detached, Attaching, Paused, Restarting, Running, Pausing, Paused, Detached.
// A failed attach falls back to Detached and a failed restart to Paused.
enum class ModuleState { Attaching, Paused, Restarting, Running, Pausing, Detached };

// Its address is the handle the filter gets from registration. The characteristics are held by
// value, so the caller's structure need not outlive the register call.
struct FilterDriver {
  PDRIVER_OBJECT driver;
  NDIS_HANDLE context;
  NDIS_FILTER_DRIVER_CHARACTERISTICS chars;
  std::set<ndis::Feeder::Impl*> modules;  // attached, under gFilterMu
};
// At most one filter driver is registered at a time, and null means none. gFilterMu guards both
// this pointer and the driver's module set.
FilterDriver* gFilter = nullptr;
std::mutex gFilterMu;
}  // namespace

// One filter module together with the two sides around it: the adapter below and the protocols
// above. Its address doubles as the NDIS filter handle given to AttachHandler, and the NdisF
// functions cast it back through Module().
struct ndis::Feeder::Impl {
  Options opt;
  // The filter's own context, supplied through NdisFSetAttributes during attach and passed to the
  // module's handlers until detach clears it.
  NDIS_HANDLE moduleContext = nullptr;
  bool attributesSet = false;
  // Read by sends from timer callbacks while the test thread moves it on.
  std::atomic<ModuleState> state{ModuleState::Detached};
  NDIS_HANDLE pool = nullptr;
  UCHAR mac[6] = {2, 0, 0, 0, 0, 1};

  // Guards the lists, records and counters below, apart from the atomic. Filter handlers are
  // called with it released, because they call back into NdisF functions that lock it, and a
  // std::mutex can't be locked twice by one thread.
  mutable std::mutex mu;
  // Every list built by Receive is entered before the filter sees it and erased when it comes
  // back, so a double return or a foreign list shows up as a failed erase.
  std::set<PNET_BUFFER_LIST> withFilter;  // received lists the filter owns
  // The same bookkeeping for Send: a list stays here until the filter completes it through
  // NdisFSendNetBufferListsComplete.
  std::set<PNET_BUFFER_LIST> sentByProtocol;
  std::vector<PNET_BUFFER_LIST> heldByProtocols;
  std::vector<PNET_BUFFER_LIST> pendingSends;  // on the wire, not completed
  std::vector<std::vector<uint8_t>> up, wire;
  std::vector<NDIS_STATUS> completed;
  // Counts lists given back through NdisFReturnNetBufferLists. Batch lists take the owner path
  // there and are not included.
  size_t returned = 0;
  // Lists the filter has sent down and not yet been handed back, those in pendingSends included.
  // It must be zero when a pause completes.
  size_t downOutstanding = 0;
  bool hold = false;
  bool pendOids = false;
  ULONG lookaheadValue = 128;
  // An entry leaves either when the filter's handler answers at once or when
  // NdisFOidRequestComplete is called, but never both ways.
  std::set<PNDIS_OID_REQUEST> protocolOids;  // issued by protocols, not completed
  std::vector<PNDIS_OID_REQUEST> pendingOids;  // pended by the adapter
  std::vector<std::pair<PNDIS_OID_REQUEST, NDIS_STATUS>> completedOids;
  NDIS_STATUS Answer(PNDIS_OID_REQUEST r);
  std::vector<NDIS_STATUS> statuses;
  std::vector<NET_PNP_EVENT_CODE> netEvents;
  std::vector<NDIS_DEVICE_PNP_EVENT> deviceEvents;
  // The answer NdisFNetPnPEvent gives to the filter; tests change it with setPnPStatus.
  NDIS_STATUS pnpStatus = NDIS_STATUS_SUCCESS;
  std::atomic<size_t> passedUpCount{0};
  // Indications of lists that an adapter built itself (IndicateOwn) in
  // progress; a pause waits for them.
  int indicating = 0;
  std::condition_variable indicatingDone;

  NDIS_STATUS PauseModule();
  void DetachModule();
  bool IndicateOwn(PNET_BUFFER_LIST lists, ULONG n);

  PNET_BUFFER_LIST Build(const std::vector<Packet>& packets);
  void FreeOwn(PNET_BUFFER_LIST l);
  static std::vector<uint8_t> Bytes(PNET_BUFFER nb);
  void ProtocolsReceive(PNET_BUFFER_LIST lists, ULONG flags);
  void CompleteDown(std::vector<PNET_BUFFER_LIST> lists, NDIS_STATUS status);
};

namespace {
constexpr ULONG kFeedTag = PoolTag("Feed");
// No check is possible here: the handle must be the Impl pointer that was passed to AttachHandler.
ndis::Feeder::Impl* Module(NDIS_HANDLE h) { return static_cast<ndis::Feeder::Impl*>(h); }
FilterDriver* Filter() {
  // The lock covers only the read of the pointer. What is returned stays valid just as long as the
  // driver remains registered, so callers must not race with deregistration.
  std::lock_guard<std::mutex> g(gFilterMu);
  return gFilter;
}
void CheckDispatchFlag(bool flag, const char* what) {
  // A dispatch-level flag must be true, and is required at DISPATCH_LEVEL.
  if (flag != (KeGetCurrentIrql() == DISPATCH_LEVEL)) {
    std::fprintf(stderr, "%s: dispatch-level flag %d at IRQL %d\n", what, flag, KeGetCurrentIrql());
    KeBugCheckEx(IRQL_NOT_LESS_OR_EQUAL, KeGetCurrentIrql(), flag, 0, 0);
  }
}
}  // namespace

NDIS_STATUS NdisFRegisterFilterDriver(PDRIVER_OBJECT driver, NDIS_HANDLE context,
                                      const NDIS_FILTER_DRIVER_CHARACTERISTICS* c,
                                      NDIS_HANDLE* handle) {
  PAGED_CODE();
  if (c->Header.Type != NDIS_OBJECT_TYPE_FILTER_DRIVER_CHARACTERISTICS ||
      c->Header.Size < sizeof(NDIS_FILTER_DRIVER_CHARACTERISTICS) - 1)
    return NDIS_STATUS_BAD_CHARACTERISTICS;
  if (c->MajorNdisVersion != 6) return NDIS_STATUS_BAD_VERSION;
  // Attach, detach, restart and pause are called without a null test later on, so they are
  // required here. The status, OID and PnP handlers may be null, and the feeder goes around the
  // filter for those.
  if (!c->AttachHandler || !c->DetachHandler || !c->RestartHandler || !c->PauseHandler)
    return NDIS_STATUS_BAD_CHARACTERISTICS;
  auto* f = new FilterDriver{driver, context, *c, {}};
  {
    std::lock_guard<std::mutex> g(gFilterMu);
    // A second registration fails and leaves the first in place. The new object was never
    // published, so it can be deleted on the spot.
    if (gFilter) {
      delete f;
      return NDIS_STATUS_FAILURE;
    }
    gFilter = f;
  }
  *handle = f;
  // The driver is already published when this handler runs, so calls made from it that compare a
  // handle with Filter(), such as NdisRegisterDeviceEx, accept it. On failure the registration is
  // withdrawn again.
  if (c->SetOptionsHandler) {
    NDIS_STATUS st = c->SetOptionsHandler(f, context);
    if (st != NDIS_STATUS_SUCCESS) {
      std::lock_guard<std::mutex> g(gFilterMu);
      gFilter = nullptr;
      delete f;
      return st;
    }
  }
  return NDIS_STATUS_SUCCESS;
}

void NdisFDeregisterFilterDriver(NDIS_HANDLE h) {
  PAGED_CODE();
  std::set<ndis::Feeder::Impl*> modules;
  {
    std::lock_guard<std::mutex> g(gFilterMu);
    if (h != gFilter) NdisViolation("deregistering an unknown filter driver");
    // A copy is walked because DetachModule erases each module from the driver's own set, which
    // would invalidate an iterator into it.
    modules = gFilter->modules;
  }
  // The filter's handlers run without the registry lock: they call back
  // into this layer.
  for (ndis::Feeder::Impl* m : modules) {
    // A running module takes both steps: the pause leaves it Paused, so the next test then
    // detaches it. One that is already paused is only detached.
    if (m->state == ModuleState::Running) m->PauseModule();
    if (m->state == ModuleState::Paused) m->DetachModule();
  }
  std::lock_guard<std::mutex> g(gFilterMu);
  delete gFilter;
  gFilter = nullptr;
}

NDIS_STATUS NdisFSetAttributes(NDIS_HANDLE ndisFilterHandle, NDIS_HANDLE moduleContext,
                               const NDIS_FILTER_ATTRIBUTES* a) {
  ndis::Feeder::Impl* m = Module(ndisFilterHandle);
  // Accepted only while Attach is inside the filter's AttachHandler. Attach checks attributesSet
  // afterwards, so a filter that reports success must have come through here.
  if (m->state != ModuleState::Attaching) NdisViolation("attributes set outside attach");
  if (a->Header.Type != NDIS_OBJECT_TYPE_FILTER_ATTRIBUTES || !moduleContext)
    return NDIS_STATUS_INVALID_PARAMETER;
  m->moduleContext = moduleContext;
  m->attributesSet = true;
  return NDIS_STATUS_SUCCESS;
}

// The handle is just a small tagged pool block with no settings behind it. NdisCloseConfiguration
// frees it with the same tag, so an open without a close leaves an allocation behind.
NDIS_STATUS NdisOpenConfigurationEx(const NDIS_CONFIGURATION_OBJECT* c, NDIS_HANDLE* h) {
  PAGED_CODE();
  if (c->Header.Type != NDIS_OBJECT_TYPE_CONFIGURATION_OBJECT || !c->NdisHandle)
    return NDIS_STATUS_INVALID_PARAMETER;
  *h = ExAllocatePoolWithTag(PagedPool, 8, PoolTag("Cfg "));
  return *h ? NDIS_STATUS_SUCCESS : NDIS_STATUS_RESOURCES;
}
void NdisCloseConfiguration(NDIS_HANDLE h) { ExFreePoolWithTag(h, PoolTag("Cfg ")); }

// Receive path: the filter passes lists up to the protocols, or gives the
// adapter's lists back.
void NdisFIndicateReceiveNetBufferLists(NDIS_HANDLE h, PNET_BUFFER_LIST lists, NDIS_PORT_NUMBER,
                                        ULONG n, ULONG flags) {
  ndis::Feeder::Impl* m = Module(h);
  CheckDispatchFlag(NDIS_TEST_RECEIVE_AT_DISPATCH_LEVEL(flags), "NdisFIndicateReceiveNetBufferLists");
  // A module in the Pausing state may still indicate, which lets the filter drain lists it had
  // queued before its pause completes.
  if (m->state == ModuleState::Paused || m->state == ModuleState::Detached)
    NdisViolation("receive indicated by a paused module");
  ULONG count = 0;
  // The chain is counted in full and compared with the number the filter gave: three linked lists
  // announced as two is a violation.
  for (PNET_BUFFER_LIST l = lists; l; l = l->Next) ++count;
  if (count != n) NdisViolation("list count does not match the chain", count, n);
  m->ProtocolsReceive(lists, flags);
}

void NdisFReturnNetBufferLists(NDIS_HANDLE h, PNET_BUFFER_LIST lists, ULONG flags) {
  ndis::Feeder::Impl* m = Module(h);
  CheckDispatchFlag(flags & NDIS_RETURN_FLAGS_DISPATCH_LEVEL, "NdisFReturnNetBufferLists");
  while (lists) {
    // The link is read first because FreeOwn releases the list. The owner branch doesn't use it:
    // TakeBack is given the chain pointer itself and moves it past the lists it took.
    PNET_BUFFER_LIST next = lists->Next;
    if (ListOwner* owner = OwnerOf(lists)) {
      if (!owner->TakeBack(&lists))
        NdisViolation("returned a list the filter does not own", reinterpret_cast<ULONG_PTR>(lists));
      continue;
    }
    {
      // The lock ends with this block, before FreeOwn runs. Erasing first also means that a list
      // returned twice is caught here instead of being freed twice.
      std::lock_guard<std::mutex> g(m->mu);
      if (!m->withFilter.erase(lists))
        NdisViolation("returned a list the filter does not own", reinterpret_cast<ULONG_PTR>(lists));
      ++m->returned;
    }
    m->FreeOwn(lists);
    lists = next;
  }
}

// Send path: the filter puts lists on the wire, or completes the protocols'.
void NdisFSendNetBufferLists(NDIS_HANDLE h, PNET_BUFFER_LIST lists, NDIS_PORT_NUMBER, ULONG flags) {
  ndis::Feeder::Impl* m = Module(h);
  CheckDispatchFlag(NDIS_TEST_SEND_AT_DISPATCH_LEVEL(flags), "NdisFSendNetBufferLists");
  // The chain is copied into a vector because the lists may wait in pendingSends, and CompleteDown
  // rebuilds the links from such a vector.
  std::vector<PNET_BUFFER_LIST> all;
  for (PNET_BUFFER_LIST l = lists; l; l = l->Next) all.push_back(l);
  ModuleState now = m->state;
  // Lists sent during a pause still go out. In the other states apart from Running they are not
  // recorded or transmitted and come straight back with NDIS_STATUS_PAUSED.
  bool paused = now != ModuleState::Running && now != ModuleState::Pausing;
  {
    std::lock_guard<std::mutex> g(m->mu);
    // Refused lists are counted as well, since CompleteDown subtracts every list it completes
    // whatever the status.
    m->downOutstanding += all.size();
    if (!paused && (m->opt.record || m->opt.transmit))
      for (PNET_BUFFER_LIST l : all)
        for (PNET_BUFFER nb = l->FirstNetBuffer; nb; nb = nb->Next) {
          std::vector<uint8_t> frame = m->Bytes(nb);
          // The transmit callback runs with mu held, so it must not call feeder methods that lock
          // it, such as sent() or CompleteSends().
          if (m->opt.transmit) m->opt.transmit(frame.data(), frame.size());
          if (m->opt.record) m->wire.push_back(std::move(frame));
        }
    // Without completeSendsAtOnce the lists stay with the adapter until CompleteSends, and the
    // filter can't finish a pause before then.
    if (!paused && !m->opt.completeSendsAtOnce) {
      m->pendingSends.insert(m->pendingSends.end(), all.begin(), all.end());
      return;
    }
  }
  // The filter's completion handler runs inside its own send call here. A filter that holds a lock
  // across the send and takes the same lock in that handler would deadlock.
  m->CompleteDown(all, paused ? NDIS_STATUS_PAUSED : NDIS_STATUS_SUCCESS);
}

void NdisFSendNetBufferListsComplete(NDIS_HANDLE h, PNET_BUFFER_LIST lists, ULONG flags) {
  ndis::Feeder::Impl* m = Module(h);
  CheckDispatchFlag(NDIS_TEST_SEND_COMPLETE_AT_DISPATCH_LEVEL(flags),
                    "NdisFSendNetBufferListsComplete");
  // The final status is whatever the filter left in each list's Status field, and it is recorded
  // before the list is freed. A list completed twice, or never sent by the protocols, fails the
  // erase.
  while (lists) {
    PNET_BUFFER_LIST next = lists->Next;
    {
      std::lock_guard<std::mutex> g(m->mu);
      if (!m->sentByProtocol.erase(lists))
        NdisViolation("completed a send the protocols did not make",
                      reinterpret_cast<ULONG_PTR>(lists));
      m->completed.push_back(lists->Status);
    }
    m->FreeOwn(lists);
    lists = next;
  }
}

// Lists carry no cancel ids in this layer, so a cancel finds nothing to cancel.
void NdisFCancelSendNetBufferLists(NDIS_HANDLE, PVOID) {}

void ndis::Feeder::Impl::CompleteDown(std::vector<PNET_BUFFER_LIST> lists, NDIS_STATUS status) {
  // An empty set must stop here, because the handler call below uses lists[0]. It also lets
  // CompleteSends be called with nothing pending, even when no filter is registered.
  if (lists.empty()) return;
  for (size_t i = 0; i < lists.size(); ++i) {
    // Each list gets the status and the links are rebuilt, so the whole set goes back to the
    // filter in one call as a single chain.
    lists[i]->Status = status;
    lists[i]->Next = i + 1 < lists.size() ? lists[i + 1] : nullptr;
  }
  FilterDriver* f = Filter();
  {
    // The count drops before the handler is called: from that point the lists belong to the filter
    // again and no longer hold up a pause.
    std::lock_guard<std::mutex> g(mu);
    downOutstanding -= lists.size();
  }
  // The flag passed below states DISPATCH_LEVEL, so the handler has to be called at that level. A
  // filter that forwards the flag would otherwise fail CheckDispatchFlag.
  IrqlScope at(DISPATCH_LEVEL);
  f->chars.SendNetBufferListsCompleteHandler(moduleContext, lists[0],
                                             NDIS_SEND_COMPLETE_FLAGS_DISPATCH_LEVEL);
}

// ---------------------------------------------------------------- control device
namespace {
// link points into linkText, so both live in one heap object that isn't copied or moved while the
// device exists.
struct NdisDevice {
  DEVICE_OBJECT* device;
  UNICODE_STRING link;
  std::u16string linkText;
};
}  // namespace

NDIS_STATUS NdisRegisterDeviceEx(NDIS_HANDLE driverHandle, const NDIS_DEVICE_OBJECT_ATTRIBUTES* a,
                                 PDEVICE_OBJECT* device, NDIS_HANDLE* deviceHandle) {
  PAGED_CODE();
  auto* f = static_cast<FilterDriver*>(driverHandle);
  // Only the handle of the currently registered filter driver is accepted.
  if (f != Filter()) return NDIS_STATUS_INVALID_PARAMETER;
  if (a->Header.Type != NDIS_OBJECT_TYPE_DEVICE_OBJECT_ATTRIBUTES || !a->DeviceName ||
      !a->MajorFunctions)
    return NDIS_STATUS_INVALID_PARAMETER;
  DEVICE_OBJECT* d;
  NTSTATUS st = IoCreateDevice(f->driver, a->ExtensionSize, a->DeviceName, FILE_DEVICE_UNKNOWN,
                               FILE_DEVICE_SECURE_OPEN, FALSE, &d);
  if (!NT_SUCCESS(st)) return st;
  // The dispatch table is attached to this one device, so its requests are kept apart from the
  // driver object's own table.
  SetDeviceDispatch(d, a->MajorFunctions);
  auto* nd = new NdisDevice{d, {}, {}};
  if (a->SymbolicName) {
    // UNICODE_STRING lengths are in bytes while the string counts 16-bit units, hence the division
    // here and the doubling below: 20 bytes of text become 10 units, and then 20 again.
    nd->linkText.assign(a->SymbolicName->Buffer, a->SymbolicName->Length / sizeof(WCHAR));
    nd->link = {static_cast<USHORT>(nd->linkText.size() * 2), static_cast<USHORT>(nd->linkText.size() * 2),
                nd->linkText.data()};
    st = IoCreateSymbolicLink(&nd->link, a->DeviceName);
    if (!NT_SUCCESS(st)) {
      // Without its link the device is taken down again, so a failed call leaves nothing
      // registered and the output parameters unset.
      IoDeleteDevice(d);
      delete nd;
      return st;
    }
  }
  // Cleared as the last step, once the dispatch table and the link are in place, because the
  // device can't be opened while this flag is set.
  d->Flags &= ~DO_DEVICE_INITIALIZING;
  *device = d;
  *deviceHandle = nd;
  return NDIS_STATUS_SUCCESS;
}

void NdisDeregisterDeviceEx(NDIS_HANDLE h) {
  PAGED_CODE();
  auto* nd = static_cast<NdisDevice*>(h);
  // An empty linkText means that no symbolic link was made. The link goes before the device so
  // that the name never leads to a deleted object.
  if (!nd->linkText.empty()) IoDeleteSymbolicLink(&nd->link);
  IoDeleteDevice(nd->device);
  delete nd;
}
PVOID NdisGetDeviceReservedExtension(PDEVICE_OBJECT d) { return d->DeviceExtension; }

// ---------------------------------------------------------------- feeder
std::vector<uint8_t> ndis::Feeder::Impl::Bytes(PNET_BUFFER nb) {
  // The vector doubles as gathering storage. If the data lies in one MDL, NdisGetDataBuffer
  // returns a pointer into the packet and the bytes still have to be copied; otherwise they are
  // already in place. Zero length skips the call, which would return null.
  std::vector<uint8_t> out(nb->DataLength);
  if (nb->DataLength) {
    void* p = NdisGetDataBuffer(nb, nb->DataLength, out.data(), 1, 0);
    if (!p) NdisViolation("buffer shorter than its data length");
    if (p != out.data()) std::memcpy(out.data(), p, nb->DataLength);
  }
  return out;
}

// Every segment gets its own pool block and MDL, so tests decide exactly where a packet is split.
// Three packets give one list with three buffers, plus two spare blocks noted in extra. No packets
// give null.
PNET_BUFFER_LIST ndis::Feeder::Impl::Build(const std::vector<Packet>& packets) {
  // One list; further packets become further NET_BUFFERs of it, each from
  // a block of its own whose list part stays unused.
  PNET_BUFFER_LIST head = nullptr;
  NET_BUFFER** tail = nullptr;
  std::vector<PNET_BUFFER_LIST> extra;
  for (const Packet& p : packets) {
    PMDL chain = nullptr, *link = &chain;
    size_t len = 0;
    for (const auto& seg : p) {
      // An empty segment still needs a real address, so one byte is allocated and mapped, and
      // ByteCount is then set back to 0. The chain thus contains a true zero-length MDL, which
      // readers must step over.
      void* data = ExAllocatePoolWithTag(NonPagedPoolNx, std::max<size_t>(seg.size(), 1), kFeedTag);
      if (!seg.empty()) std::memcpy(data, seg.data(), seg.size());
      PMDL m = NdisAllocateMdl(nullptr, data, static_cast<ULONG>(std::max<size_t>(seg.size(), 1)));
      m->ByteCount = static_cast<ULONG>(seg.size());
      *link = m;
      link = &m->Next;
      len += seg.size();
    }
    PNET_BUFFER_LIST l = NdisAllocateNetBufferAndNetBufferList(pool, 0, 0, chain, 0, len);
    if (!head) {
      head = l;
      tail = &l->FirstNetBuffer->Next;
    } else {
      *tail = l->FirstNetBuffer;
      tail = &l->FirstNetBuffer->Next;
      extra.push_back(l);
    }
  }
  // The spare blocks can't be found from their buffers, so their addresses travel with the head
  // list in this reserved slot until FreeOwn collects them. The filter must leave the slot alone.
  if (head) head->MiniportReserved[0] = new std::vector<PNET_BUFFER_LIST>(std::move(extra));
  return head;
}

void ndis::Feeder::Impl::FreeOwn(PNET_BUFFER_LIST l) {
  // Reverses Build. The buffers live inside the list blocks, so all MDLs and data are released
  // first and the blocks, head included, only afterwards.
  auto* extra = static_cast<std::vector<PNET_BUFFER_LIST>*>(l->MiniportReserved[0]);
  for (PNET_BUFFER nb = l->FirstNetBuffer; nb;) {
    PNET_BUFFER next = nb->Next;
    for (PMDL m = nb->MdlChain; m;) {
      PMDL mn = m->Next;
      // The address has to be read before the MDL is freed. It is the start of the pool block,
      // because Build maps each segment from its first byte, so the filter must give the MDL chain
      // back as it got it.
      void* data = MmGetMdlVirtualAddress(m);
      NdisFreeMdl(m);
      ExFreePoolWithTag(data, kFeedTag);
      m = mn;
    }
    nb = next;
  }
  if (extra)
    for (PNET_BUFFER_LIST e : *extra) NdisFreeNetBufferList(e);
  delete extra;
  NdisFreeNetBufferList(l);
}

// Plays the protocols above the filter: counts and records the packets, then returns the lists at
// once or keeps them, depending on hold.
void ndis::Feeder::Impl::ProtocolsReceive(PNET_BUFFER_LIST lists, ULONG flags) {
  std::vector<PNET_BUFFER_LIST> keep;
  for (PNET_BUFFER_LIST l = lists; l; l = l->Next) {
    // Packets are counted, not lists: a list with three buffers adds three. The counter is atomic
    // and is kept even when recording is off.
    for (PNET_BUFFER nb = l->FirstNetBuffer; nb; nb = nb->Next) ++passedUpCount;
    std::lock_guard<std::mutex> g(mu);
    if (opt.record)
      for (PNET_BUFFER nb = l->FirstNetBuffer; nb; nb = nb->Next) up.push_back(Bytes(nb));
    // Lists marked as not to be kept are only read here. Whoever indicated them takes them back
    // when the call returns, so returning them as well would give them back twice.
    if (!NDIS_TEST_RECEIVE_CANNOT_PEND(flags)) keep.push_back(l);
  }
  if (keep.empty()) return;
  // Relinked before the hold test, so either way the lists no longer depend on links the filter
  // had set up.
  for (size_t i = 0; i < keep.size(); ++i) keep[i]->Next = i + 1 < keep.size() ? keep[i + 1] : nullptr;
  {
    std::lock_guard<std::mutex> g(mu);
    if (hold) {
      heldByProtocols.insert(heldByProtocols.end(), keep.begin(), keep.end());
      return;
    }
  }
  // With hold off, the filter's return handler runs before its own
  // NdisFIndicateReceiveNetBufferLists call has come back. The flag is taken from the current IRQL
  // so that the two agree.
  FilterDriver* f = Filter();
  f->chars.ReturnNetBufferListsHandler(
      moduleContext, keep[0], KeGetCurrentIrql() == DISPATCH_LEVEL ? NDIS_RETURN_FLAGS_DISPATCH_LEVEL : 0);
}

ndis::Feeder::Feeder() : Feeder(Options{}) {}
ndis::Feeder::Feeder(Options options) : impl_(new Impl) {
  impl_->opt = std::move(options);
  NET_BUFFER_LIST_POOL_PARAMETERS p{};
  p.Header = {NDIS_OBJECT_TYPE_DEFAULT, 1, sizeof p};
  // Needed because Build uses NdisAllocateNetBufferAndNetBufferList, which rejects a pool made
  // without it.
  p.fAllocateNetBuffer = TRUE;
  p.PoolTag = kFeedTag;
  impl_->pool = NdisAllocateNetBufferListPool(nullptr, &p);
}

ndis::Feeder::~Feeder() {
  // Everything still outstanding is settled first: a pause with lists outstanding is a violation,
  // and so is freeing the pool while lists from it exist. The filter also needs its module context
  // for these completions, and Detach clears it.
  CompleteOids();
  CompleteSends(NDIS_STATUS_FAILURE);
  ReturnHeld();
  if (impl_->state == ModuleState::Running) Pause();
  if (impl_->state == ModuleState::Paused) Detach();
  NdisFreeNetBufferListPool(impl_->pool);
}

NDIS_STATUS ndis::Feeder::Attach() {
  FilterDriver* f = Filter();
  if (!f) return NDIS_STATUS_FAILURE;
  if (impl_->state != ModuleState::Detached) NdisViolation("attach of an attached module");
  // These strings are locals and the UNICODE_STRINGs below only point into them, so the names are
  // valid for the length of the AttachHandler call. Lengths are in bytes: the 8 characters of the
  // GUID text give 16.
  std::u16string guid = u"{feeder}", inst(impl_->opt.name.begin(), impl_->opt.name.end()),
                 name = u"\\DEVICE\\" + inst;
  UNICODE_STRING g{static_cast<USHORT>(guid.size() * 2), static_cast<USHORT>(guid.size() * 2), guid.data()};
  UNICODE_STRING i{static_cast<USHORT>(inst.size() * 2), static_cast<USHORT>(inst.size() * 2), inst.data()};
  UNICODE_STRING n{static_cast<USHORT>(name.size() * 2), static_cast<USHORT>(name.size() * 2), name.data()};
  NDIS_FILTER_ATTACH_PARAMETERS ap{};
  ap.IfIndex = ap.BaseMiniportIfIndex = impl_->opt.ifIndex;
  ap.MiniportMediaType = impl_->opt.medium;
  ap.FilterModuleGuidName = &g;
  ap.BaseMiniportInstanceName = &i;
  ap.BaseMiniportName = &n;
  std::memcpy(ap.CurrentMacAddress, impl_->mac, 6);
  ap.MtuSize = 1500;
  // Set before the handler runs, since NdisFSetAttributes accepts a call only in this state. The
  // flag is reset too, so that an earlier attach can't satisfy the check below.
  impl_->state = ModuleState::Attaching;
  impl_->attributesSet = false;
  NDIS_STATUS st = f->chars.AttachHandler(impl_.get(), f->context, &ap);
  if (st != NDIS_STATUS_SUCCESS) {
    impl_->state = ModuleState::Detached;
    return st;
  }
  if (!impl_->attributesSet) NdisViolation("attach succeeded without NdisFSetAttributes");
  impl_->state = ModuleState::Paused;
  // The module joins the driver's set only after a successful attach, so deregistration never
  // tries to detach one that failed.
  std::lock_guard<std::mutex> registry(gFilterMu);
  f->modules.insert(impl_.get());
  return st;
}

NDIS_STATUS ndis::Feeder::Restart() {
  if (impl_->state != ModuleState::Paused) NdisViolation("restart of a module that is not paused");
  FilterDriver* f = Filter();
  NDIS_RESTART_ATTRIBUTES ra{};
  ra.DataLength = sizeof(NDIS_RESTART_GENERAL_ATTRIBUTES);
  NDIS_RESTART_GENERAL_ATTRIBUTES ga{};
  ga.MtuSize = 1500;
  ga.LookaheadSize = 0;
  // The general attributes are copied into the Data area behind the restart attributes header.
  // Both are locals and last only for the RestartHandler call.
  std::memcpy(ra.Data, &ga, sizeof ga);
  NDIS_FILTER_RESTART_PARAMETERS rp{};
  rp.MiniportMediaType = impl_->opt.medium;
  rp.RestartAttributes = &ra;
  impl_->state = ModuleState::Restarting;
  NDIS_STATUS st = f->chars.RestartHandler(impl_->moduleContext, &rp);
  // A refused restart leaves the module Paused, so it can be restarted again or detached.
  impl_->state = st == NDIS_STATUS_SUCCESS ? ModuleState::Running : ModuleState::Paused;
  return st;
}

NDIS_STATUS ndis::Feeder::Pause() { return impl_->PauseModule(); }
void ndis::Feeder::Detach() { impl_->DetachModule(); }

NDIS_STATUS ndis::Feeder::Impl::PauseModule() {
  if (state != ModuleState::Running) NdisViolation("pause of a module that is not running");
  FilterDriver* f = Filter();
  NDIS_FILTER_PAUSE_PARAMETERS pp{};
  {
    // The state changes under the lock that IndicateOwn uses for its test and count. An indication
    // has thus either been counted, and is waited for, or sees Pausing and is refused.
    std::unique_lock<std::mutex> g(mu);
    state = ModuleState::Pausing;
    indicatingDone.wait(g, [this] { return indicating == 0; });
  }
  NDIS_STATUS st = f->chars.PauseHandler(moduleContext, &pp);
  {
    // Checked after the handler has returned, so the filter may use the handler itself to return
    // its queued lists. Lists held through setHoldReceives or sends not yet completed also count,
    // so tests must release those before pausing.
    std::lock_guard<std::mutex> g(mu);
    // A pause completes only once the module holds nothing of the stack's.
    if (!heldByProtocols.empty() || !withFilter.empty() || downOutstanding)
      NdisViolation("pause completed with lists outstanding", heldByProtocols.size() + withFilter.size(),
                    downOutstanding);
  }
  state = ModuleState::Paused;
  return st;
}

void ndis::Feeder::Impl::DetachModule() {
  if (state != ModuleState::Paused) NdisViolation("detach of a module that is not paused");
  FilterDriver* f = Filter();
  // The handler still needs the context, so it is cleared only afterwards. Taking gFilterMu below
  // is why the caller must not hold it.
  f->chars.DetachHandler(moduleContext);
  state = ModuleState::Detached;
  moduleContext = nullptr;
  std::lock_guard<std::mutex> g(gFilterMu);
  f->modules.erase(this);
}

// Indicates lists that the caller keeps track of, so they are not entered in withFilter. False
// means the module isn't running and the filter has not seen the lists.
bool ndis::Feeder::Impl::IndicateOwn(PNET_BUFFER_LIST lists, ULONG n) {
  {
    std::lock_guard<std::mutex> g(mu);
    if (state != ModuleState::Running) return false;
    ++indicating;
  }
  {
    IrqlScope at(DISPATCH_LEVEL);
    Filter()->chars.ReceiveNetBufferListsHandler(moduleContext, lists, 0, n, NDIS_RECEIVE_FLAGS_DISPATCH_LEVEL);
    // The handler must come back at the IRQL it was called with and with no spin lock held;
    // anything else stops the run right at the faulty call.
    if (KeGetCurrentIrql() != DISPATCH_LEVEL || HeldSpinLocks())
      KeBugCheckEx(IRQL_NOT_LESS_OR_EQUAL, KeGetCurrentIrql(), HeldSpinLocks(), 0x4EC, 1);
  }
  std::lock_guard<std::mutex> g(mu);
  // Wakes a PauseModule that is waiting for the last indication in progress.
  if (--indicating == 0) indicatingDone.notify_all();
  return true;
}
bool ndis::Feeder::attached() const { return impl_->state != ModuleState::Detached; }

// Plays the adapter: each inner vector becomes one list, and all lists go up in a single chained
// call. Paused modules are also accepted, so tests can see how the filter treats traffic in that
// state.
void ndis::Feeder::Receive(const std::vector<std::vector<Packet>>& lists, ULONG flags,
                           bool atDispatch) {
  if (impl_->state == ModuleState::Detached || impl_->state == ModuleState::Attaching)
    NdisViolation("receive on a module that is not attached");
  std::vector<PNET_BUFFER_LIST> built;
  for (const auto& l : lists) built.push_back(impl_->Build(l));
  for (size_t i = 0; i < built.size(); ++i) built[i]->Next = i + 1 < built.size() ? built[i + 1] : nullptr;
  if (built.empty()) return;
  {
    // Entered before the handler is called, because the filter may return the lists from inside
    // it.
    std::lock_guard<std::mutex> g(impl_->mu);
    for (PNET_BUFFER_LIST l : built) impl_->withFilter.insert(l);
  }
  // atDispatch alone decides the level bit; one passed in flags is dropped, so the flag and the
  // real IRQL can't disagree.
  flags &= ~NDIS_RECEIVE_FLAGS_DISPATCH_LEVEL;
  if (atDispatch) flags |= NDIS_RECEIVE_FLAGS_DISPATCH_LEVEL;
  {
    IrqlScope at(atDispatch ? DISPATCH_LEVEL : PASSIVE_LEVEL);
    Filter()->chars.ReceiveNetBufferListsHandler(impl_->moduleContext, built[0], 0,
                                                 static_cast<ULONG>(built.size()), flags);
    if (KeGetCurrentIrql() != (atDispatch ? DISPATCH_LEVEL : PASSIVE_LEVEL) || HeldSpinLocks())
      KeBugCheckEx(IRQL_NOT_LESS_OR_EQUAL, KeGetCurrentIrql(), HeldSpinLocks(), 0x4EC, 0);
  }
  if (NDIS_TEST_RECEIVE_CANNOT_PEND(flags)) {
    // The lists are the adapter's again as soon as the call returns.
    for (PNET_BUFFER_LIST l : built) {
      {
        std::lock_guard<std::mutex> g(impl_->mu);
        // A failed erase means that the filter has already returned the list, which it must not do
        // for lists it was only lent.
        if (!impl_->withFilter.erase(l)) NdisViolation("list returned under the resources flag");
      }
      impl_->FreeOwn(l);
    }
  }
}
void ndis::Feeder::ReceiveOne(const Packet& packet, ULONG flags) { Receive({{packet}}, flags); }

namespace {
PVOID const kBatchWithFilter = reinterpret_cast<PVOID>(1);
}
// Owner of lists that are built once and indicated many times. NdisFReturnNetBufferLists finds it
// through OwnerOf and hands the lists back to it instead of freeing them.
struct ndis::Feeder::Batch::Impl final : ListOwner {
  ndis::Feeder::Impl* module = nullptr;
  std::vector<PNET_BUFFER_LIST> lists;
  std::vector<uint8_t*> first;
  // Lists currently with the filter: raised by Indicate before each call and lowered by TakeBack
  // as they return.
  std::atomic<size_t> out{0};
  bool TakeBack(PNET_BUFFER_LIST* chain) override {
    bool ok;
    out -= TakeRun(this, kBatchWithFilter, chain, &ok);
    return ok;
  }
};
ndis::Feeder::Batch::~Batch() {
  for (PNET_BUFFER_LIST l : impl->lists) {
    // The owner mark is cleared before the list is freed. The module must still exist at this
    // point, so a batch has to be destroyed before its Feeder.
    l->MiniportReserved[1] = nullptr;
    impl->module->FreeOwn(l);
  }
}
size_t ndis::Feeder::Batch::size() const { return impl->lists.size(); }
uint8_t* ndis::Feeder::Batch::bytes(size_t packet) { return impl->first.at(packet); }

// Building happens here once, so that Indicate doesn't allocate packets while it runs. Each packet
// gets a list of its own and needs at least one segment, since first points at the data of its
// first MDL.
std::unique_ptr<ndis::Feeder::Batch> ndis::Feeder::Prepare(const std::vector<Packet>& packets) {
  auto b = std::make_unique<Batch>();
  b->impl = std::make_unique<Batch::Impl>();
  b->impl->module = impl_.get();
  for (const Packet& p : packets) {
    PNET_BUFFER_LIST l = impl_->Build({p});
    // The slot is an untyped pointer, so the conversion to ListOwner* is spelled out: the address
    // stored must be that of the base class through which it is read back.
    l->MiniportReserved[1] = static_cast<ListOwner*>(b->impl.get());
    b->impl->lists.push_back(l);
    b->impl->first.push_back(static_cast<uint8_t*>(MmGetMdlVirtualAddress(l->FirstNetBuffer->MdlChain)));
  }
  return b;
}

void ndis::Feeder::Indicate(Batch& batch, size_t listsPerCall) {
  std::vector<PNET_BUFFER_LIST>& all = batch.impl->lists;
  // Ten lists with listsPerCall 4 go up as 4, 4 and 2. The step must be at least 1 for the loop to
  // advance.
  for (size_t at = 0; at < all.size(); at += listsPerCall) {
    size_t n = std::min(listsPerCall, all.size() - at);
    for (size_t i = 0; i < n; ++i) {
      // Links and marks are set anew for each call, since the same lists are used again and the
      // previous round may have changed them.
      all[at + i]->Next = i + 1 < n ? all[at + i + 1] : nullptr;
      all[at + i]->MiniportReserved[2] = kBatchWithFilter;
    }
    // Raised before the call because the filter returns the lists from inside it. It must be back
    // at zero when the call ends: batch lists may not be queued for later.
    batch.impl->out += n;
    if (!impl_->IndicateOwn(all[at], static_cast<ULONG>(n))) NdisViolation("batch indicated on a module not running");
    if (batch.impl->out) NdisViolation("the filter kept lists of a batch", batch.impl->out);
  }
}

void ndis::Feeder::Send(const std::vector<Packet>& packets) {
  if (impl_->state != ModuleState::Running) NdisViolation("protocol send on a module that is not running");
  std::vector<PNET_BUFFER_LIST> built;
  // Each packet is a list of its own here, unlike in Receive, where the caller does the grouping.
  for (const Packet& p : packets) built.push_back(impl_->Build({p}));
  if (built.empty()) return;
  for (size_t i = 0; i < built.size(); ++i) built[i]->Next = i + 1 < built.size() ? built[i + 1] : nullptr;
  {
    std::lock_guard<std::mutex> g(impl_->mu);
    // Registered before the handler runs, as the filter may complete a list before its send
    // handler returns.
    for (PNET_BUFFER_LIST l : built) impl_->sentByProtocol.insert(l);
  }
  Filter()->chars.SendNetBufferListsHandler(impl_->moduleContext, built[0], 0, 0);
}

void ndis::Feeder::CompleteSends(NDIS_STATUS status) {
  std::vector<PNET_BUFFER_LIST> p;
  {
    std::lock_guard<std::mutex> g(impl_->mu);
    // The pending set is swapped out under the lock and completed after it is released. Lists the
    // filter sends from its completion handler go into the now empty vector and wait for the next
    // call.
    p.swap(impl_->pendingSends);
  }
  impl_->CompleteDown(p, status);
}

std::vector<std::vector<uint8_t>> ndis::Feeder::passedUp() const {
  std::lock_guard<std::mutex> g(impl_->mu);
  return impl_->up;
}
std::vector<std::vector<uint8_t>> ndis::Feeder::sent() const {
  std::lock_guard<std::mutex> g(impl_->mu);
  return impl_->wire;
}
size_t ndis::Feeder::returnedLists() const {
  std::lock_guard<std::mutex> g(impl_->mu);
  return impl_->returned;
}
std::vector<NDIS_STATUS> ndis::Feeder::completedSends() const {
  std::lock_guard<std::mutex> g(impl_->mu);
  return impl_->completed;
}
size_t ndis::Feeder::heldByProtocols() const {
  std::lock_guard<std::mutex> g(impl_->mu);
  return impl_->heldByProtocols.size();
}
void ndis::Feeder::setHoldReceives(bool hold) {
  std::lock_guard<std::mutex> g(impl_->mu);
  impl_->hold = hold;
}
void ndis::Feeder::ReturnHeld() {
  std::vector<PNET_BUFFER_LIST> h;
  {
    std::lock_guard<std::mutex> g(impl_->mu);
    // Emptied before the handler call, so that the lists are no longer counted as held once the
    // filter has them.
    h.swap(impl_->heldByProtocols);
  }
  if (h.empty()) return;
  for (size_t i = 0; i < h.size(); ++i) h[i]->Next = i + 1 < h.size() ? h[i + 1] : nullptr;
  IrqlScope at(DISPATCH_LEVEL);
  Filter()->chars.ReturnNetBufferListsHandler(impl_->moduleContext, h[0],
                                              NDIS_RETURN_FLAGS_DISPATCH_LEVEL);
}
// Clears only the packet, send status and return records. Lists and requests in flight stay
// tracked, so this can be called in the middle of a test.
void ndis::Feeder::clearRecords() {
  std::lock_guard<std::mutex> g(impl_->mu);
  impl_->up.clear();
  impl_->wire.clear();
  impl_->completed.clear();
  impl_->returned = 0;
}
// The address is read during Attach, so a change has no effect on a module that is already
// attached.
void ndis::Feeder::setMac(const uint8_t mac[6]) { std::memcpy(impl_->mac, mac, 6); }

// ---------------------------------------------------------------- OID requests
namespace {
constexpr ULONG kCloneMark = PoolTag("Clon");
}

NDIS_STATUS NdisAllocateCloneOidRequest(NDIS_HANDLE, PNDIS_OID_REQUEST request, ULONG tag,
                                        PNDIS_OID_REQUEST* clone) {
  auto* c = static_cast<PNDIS_OID_REQUEST>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(NDIS_OID_REQUEST), tag));
  if (!c) return NDIS_STATUS_RESOURCES;
  *c = *request;
  std::memset(c->SourceReserved, 0, sizeof c->SourceReserved);
  c->internal = reinterpret_cast<PVOID>(static_cast<uintptr_t>(kCloneMark));
  *clone = c;
  return NDIS_STATUS_SUCCESS;
}
void NdisFreeCloneOidRequest(NDIS_HANDLE, PNDIS_OID_REQUEST clone) {
  // The mark set at cloning tells clones from the protocols' own requests. The caller's tag isn't
  // known here, hence the free without a tag.
  if (clone->internal != reinterpret_cast<PVOID>(static_cast<uintptr_t>(kCloneMark)))
    NdisViolation("freeing a request that is not a clone");
  ExFreePool(clone);
}

// Plays the adapter's reply to the few requests it knows; anything else is not supported. Both
// union members are bound up front, but only the one that matches RequestType is used.
NDIS_STATUS ndis::Feeder::Impl::Answer(PNDIS_OID_REQUEST r) {
  auto& q = r->DATA.QUERY_INFORMATION;
  auto& st = r->DATA.SET_INFORMATION;
  if (r->RequestType == NdisRequestQueryInformation &&
      (q.Oid == OID_GEN_CURRENT_LOOKAHEAD || q.Oid == OID_GEN_MAXIMUM_FRAME_SIZE)) {
    // A query accepts any buffer of 4 bytes or more, while the set below wants exactly 4. An
    // 8-byte buffer thus works for a query and fails for a set. In both cases BytesNeeded tells
    // the caller the right size.
    if (q.InformationBufferLength < 4) {
      q.BytesNeeded = 4;
      return NDIS_STATUS_INVALID_LENGTH;
    }
    ULONG v = q.Oid == OID_GEN_CURRENT_LOOKAHEAD ? lookaheadValue : 1500;
    std::memcpy(q.InformationBuffer, &v, 4);
    q.BytesWritten = 4;
    return NDIS_STATUS_SUCCESS;
  }
  if (r->RequestType == NdisRequestSetInformation && st.Oid == OID_GEN_CURRENT_LOOKAHEAD) {
    if (st.InformationBufferLength != 4) {
      st.BytesNeeded = 4;
      return NDIS_STATUS_INVALID_LENGTH;
    }
    std::memcpy(&lookaheadValue, st.InformationBuffer, 4);
    st.BytesRead = 4;
    return NDIS_STATUS_SUCCESS;
  }
  return NDIS_STATUS_NOT_SUPPORTED;
}

NDIS_STATUS NdisFOidRequest(NDIS_HANDLE h, PNDIS_OID_REQUEST request) {
  ndis::Feeder::Impl* m = Module(h);
  RequireIrqlAtMost(DISPATCH_LEVEL, "NdisFOidRequest");
  {
    std::lock_guard<std::mutex> g(m->mu);
    // With pendOids on, the request is kept by pointer, so the filter must leave it allocated
    // until its completion handler gets it from CompleteOids or NdisFCancelOidRequest.
    if (m->pendOids) {
      m->pendingOids.push_back(request);
      return NDIS_STATUS_PENDING;
    }
  }
  return m->Answer(request);
}

void NdisFOidRequestComplete(NDIS_HANDLE h, PNDIS_OID_REQUEST request, NDIS_STATUS status) {
  ndis::Feeder::Impl* m = Module(h);
  std::lock_guard<std::mutex> g(m->mu);
  // The erase is the check: a request can be completed only while it is registered, so a second
  // completion finds nothing.
  if (!m->protocolOids.erase(request))
    NdisViolation("completed a request the protocols did not make (or completed it twice)");
  m->completedOids.emplace_back(request, status);
}

void NdisFCancelOidRequest(NDIS_HANDLE h, PVOID requestId) {
  ndis::Feeder::Impl* m = Module(h);
  PNDIS_OID_REQUEST found = nullptr;
  {
    std::lock_guard<std::mutex> g(m->mu);
    // Cancels the first pended request with this id and takes it off the list, so CompleteOids
    // can't complete it again. Without a match nothing happens.
    for (auto it = m->pendingOids.begin(); it != m->pendingOids.end(); ++it)
      if ((*it)->RequestId == requestId) {
        found = *it;
        m->pendingOids.erase(it);
        break;
      }
  }
  if (found) Filter()->chars.OidRequestCompleteHandler(m->moduleContext, found, NDIS_STATUS_REQUEST_ABORTED);
}

NDIS_STATUS ndis::Feeder::Request(NDIS_OID_REQUEST* request) {
  FilterDriver* f = Filter();
  if (impl_->state == ModuleState::Detached || impl_->state == ModuleState::Attaching)
    NdisViolation("request on a module that is not attached");
  {
    // Registered before the handler runs, since the filter may complete the request before it
    // returns NDIS_STATUS_PENDING.
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->protocolOids.insert(request);
  }
  if (!f->chars.OidRequestHandler) {  // no handler: the request bypasses the filter
    NDIS_STATUS st = impl_->Answer(request);
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->protocolOids.erase(request);
    return st;
  }
  NDIS_STATUS st = f->chars.OidRequestHandler(impl_->moduleContext, request);
  std::lock_guard<std::mutex> g(impl_->mu);
  // A pended request stays registered until NdisFOidRequestComplete, and its storage must last
  // until then.
  if (st != NDIS_STATUS_PENDING) {
    // Answered at once: it must not also have been completed.
    if (!impl_->protocolOids.erase(request)) NdisViolation("request both returned and completed");
  }
  return st;
}
void ndis::Feeder::setPendOids(bool pend) {
  std::lock_guard<std::mutex> g(impl_->mu);
  impl_->pendOids = pend;
}
void ndis::Feeder::CompleteOids() {
  std::vector<PNDIS_OID_REQUEST> p;
  {
    std::lock_guard<std::mutex> g(impl_->mu);
    // Swapped out so that the handlers run without the lock. A request the filter issues from its
    // completion handler is queued for the next call.
    p.swap(impl_->pendingOids);
  }
  for (PNDIS_OID_REQUEST r : p)
    Filter()->chars.OidRequestCompleteHandler(impl_->moduleContext, r, impl_->Answer(r));
}
std::vector<std::pair<NDIS_OID_REQUEST*, NDIS_STATUS>> ndis::Feeder::completedOids() const {
  std::lock_guard<std::mutex> g(impl_->mu);
  return impl_->completedOids;
}
ULONG ndis::Feeder::lookahead() const {
  std::lock_guard<std::mutex> g(impl_->mu);
  return impl_->lookaheadValue;
}

bool ndis::detail::IndicateOwn(ndis::Feeder::Impl* module, PNET_BUFFER_LIST lists, ULONG n) {
  return module->IndicateOwn(lists, n);
}
size_t ndis::detail::PassedUpCount(ndis::Feeder::Impl* module) { return module->passedUpCount; }

// ---------------------------------------------------------------- status, PnP
void NdisFIndicateStatus(NDIS_HANDLE h, PNDIS_STATUS_INDICATION indication) {
  ndis::Feeder::Impl* m = Module(h);
  if (indication->Header.Type != NDIS_OBJECT_TYPE_STATUS_INDICATION)
    NdisViolation("status indication with a bad header");
  // The end of the path for status indications, reached from the filter or directly from the
  // feeder when there is no handler. Only the code is kept, so the caller's structure may go away
  // afterwards.
  std::lock_guard<std::mutex> g(m->mu);
  m->statuses.push_back(indication->StatusCode);
}
NDIS_STATUS NdisFNetPnPEvent(NDIS_HANDLE h, PNET_PNP_EVENT_NOTIFICATION n) {
  ndis::Feeder::Impl* m = Module(h);
  std::lock_guard<std::mutex> g(m->mu);
  m->netEvents.push_back(n->NetPnPEvent.NetEvent);
  return m->pnpStatus;
}
void NdisFDevicePnPEventNotify(NDIS_HANDLE h, PNET_DEVICE_PNP_EVENT e) {
  ndis::Feeder::Impl* m = Module(h);
  std::lock_guard<std::mutex> g(m->mu);
  m->deviceEvents.push_back(e->DevicePnPEvent);
}

void ndis::Feeder::IndicateStatus(NDIS_STATUS code) {
  if (impl_->state == ModuleState::Detached || impl_->state == ModuleState::Attaching)
    NdisViolation("status on a module that is not attached");
  NDIS_STATUS_INDICATION s{};
  s.Header = {NDIS_OBJECT_TYPE_STATUS_INDICATION, 1, sizeof s};
  // The handle given to the filter as the source is the same one it received at attach.
  s.SourceHandle = impl_.get();
  s.StatusCode = code;
  FilterDriver* f = Filter();
  if (f->chars.StatusHandler) f->chars.StatusHandler(impl_->moduleContext, &s);
  else NdisFIndicateStatus(impl_.get(), &s);  // no handler: the indication bypasses the filter
}
std::vector<NDIS_STATUS> ndis::Feeder::statusesUp() const {
  std::lock_guard<std::mutex> g(impl_->mu);
  return impl_->statuses;
}
// Returns the filter's answer. A filter that passes the event on through NdisFNetPnPEvent gets the
// value from setPnPStatus there and may return that or another.
NDIS_STATUS ndis::Feeder::NetPnPEvent(NET_PNP_EVENT_CODE code) {
  if (impl_->state == ModuleState::Detached || impl_->state == ModuleState::Attaching)
    NdisViolation("PnP event on a module that is not attached");
  NET_PNP_EVENT_NOTIFICATION n{};
  n.Header = {NDIS_OBJECT_TYPE_DEFAULT, 1, sizeof n};
  n.NetPnPEvent.NetEvent = code;
  FilterDriver* f = Filter();
  // Without a handler the event is recorded as if the filter had passed it on unchanged, so
  // netEventsDown shows it either way.
  return f->chars.NetPnPEventHandler ? f->chars.NetPnPEventHandler(impl_->moduleContext, &n)
                                     : NdisFNetPnPEvent(impl_.get(), &n);
}
void ndis::Feeder::setPnPStatus(NDIS_STATUS status) {
  std::lock_guard<std::mutex> g(impl_->mu);
  impl_->pnpStatus = status;
}
void ndis::Feeder::DevicePnPEvent(NDIS_DEVICE_PNP_EVENT event) {
  if (impl_->state == ModuleState::Detached || impl_->state == ModuleState::Attaching)
    NdisViolation("PnP event on a module that is not attached");
  NET_DEVICE_PNP_EVENT e{};
  e.Header = {NDIS_OBJECT_TYPE_DEFAULT, 1, sizeof e};
  e.DevicePnPEvent = event;
  FilterDriver* f = Filter();
  if (f->chars.DevicePnPEventNotifyHandler) f->chars.DevicePnPEventNotifyHandler(impl_->moduleContext, &e);
  else NdisFDevicePnPEventNotify(impl_.get(), &e);
}
std::vector<NET_PNP_EVENT_CODE> ndis::Feeder::netEventsDown() const {
  std::lock_guard<std::mutex> g(impl_->mu);
  return impl_->netEvents;
}
std::vector<NDIS_DEVICE_PNP_EVENT> ndis::Feeder::deviceEventsDown() const {
  std::lock_guard<std::mutex> g(impl_->mu);
  return impl_->deviceEvents;
}
