// Driver entry, filter registration, the module lifecycle and the
// pass-through callbacks.
#include <cstring>

#include "internal.h"
#include "pktsieve/driver.h"

namespace pktsieve {

Globals g;

void* Alloc(SIZE_T bytes, ULONG tag) {
  void* p = ExAllocatePoolWithTag(NonPagedPoolNx, bytes, tag);
  if (p) std::memset(p, 0, bytes);
  return p;
}
void Free(void* p, ULONG tag) {
  if (p) ExFreePoolWithTag(p, tag);
}

UCHAR* AllocFrame(ULONG64 bytes) {
  ULONG64 rounded = (bytes + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE;
  return static_cast<UCHAR*>(Alloc(static_cast<SIZE_T>(rounded), kTagFilt));
}

LONGLONG Now() { return KeQueryPerformanceCounter(nullptr).QuadPart; }

ULONG DeriveTimerDue(ULONG timeoutUs) {
  ULONG sum = timeoutUs + 1100;
  return sum > 1999 ? sum : 2000;
}

void SetDefaultParameters(Parameters* p, bool atLoad) {
  if (atLoad) {
    p->acceptIncomplete = 0;
    p->maxMissing = 1;
  }
  p->maxRetry = 5;
  p->enableResend = 1;
  p->maxMissingTime = 0;
  p->resendTimeout = 15000;
  p->responseTimeoutUs = 5000;
  p->firstDueUs = DeriveTimerDue(p->resendTimeout);
  p->repeatDueUs = DeriveTimerDue(p->responseTimeoutUs);
  p->frameStartOnlyOnLeader = 0;
  p->groupSize = 1;
  p->maxFrameTime = 0;
  p->forwarding = 0;
}

namespace {

const WCHAR kFriendlyName[] = u"GigEVision Filter Driver";
const WCHAR kUniqueName[] = u"{4a125989-317d-47f6-a969-24caa7402725}";
const WCHAR kServiceName[] = u"pktsieveOlvara";

void LockModule(FilterModule* m, bool atDispatch) {
  if (atDispatch) NdisDprAcquireSpinLock(&m->lock);
  else NdisAcquireSpinLock(&m->lock);
}
void UnlockModule(FilterModule* m, bool atDispatch) {
  if (atDispatch) NdisDprReleaseSpinLock(&m->lock);
  else NdisReleaseSpinLock(&m->lock);
}

void FreeSendResources(SendResources* r) {
  if (r->pool) NdisFreeNetBufferListPool(r->pool);
  Free(r, kTagVqNA);
}

NDIS_STATUS SetOptions(NDIS_HANDLE driverHandle, NDIS_HANDLE context) {
  return driverHandle == g.filterHandle && context == g.driver ? NDIS_STATUS_SUCCESS
                                                               : STATUS_INVALID_PARAMETER;
}
NDIS_STATUS SetModuleOptions(NDIS_HANDLE) { return NDIS_STATUS_SUCCESS; }

NDIS_STATUS Attach(NDIS_HANDLE ndisHandle, NDIS_HANDLE context, NDIS_FILTER_ATTACH_PARAMETERS* p) {
  if (context != g.driver ||
      (p->MiniportMediaType != NdisMedium802_3 && p->MiniportMediaType != NdisMediumWan &&
       p->MiniportMediaType != NdisMediumWirelessWan))
    return STATUS_INVALID_PARAMETER;
  auto* m = static_cast<FilterModule*>(Alloc(sizeof(FilterModule), kTagFilt));
  if (!m) return STATUS_INSUFFICIENT_RESOURCES;
  m->handle = ndisHandle;
  m->ifIndex = p->BaseMiniportIfIndex;
  m->trackSends = m->trackReceives = true;
  NdisAllocateSpinLock(&m->lock);
  NDIS_FILTER_ATTRIBUTES a{};
  a.Header = {NDIS_OBJECT_TYPE_FILTER_ATTRIBUTES, 1, sizeof a};
  NDIS_STATUS st = NdisFSetAttributes(ndisHandle, m, &a);
  if (st != NDIS_STATUS_SUCCESS) {
    Free(m, kTagFilt);
    return st;
  }
  m->state = 3;

  // The resend pool is made before the lock is taken; it is linked with the
  // module under the lock.
  auto* r = static_cast<SendResources*>(
      NdisAllocateMemoryWithTagPriority(ndisHandle, sizeof(SendResources), kTagVqNA, NormalPagePriority));
  if (r) {
    std::memset(r, 0, sizeof *r);
    r->module = m;
    r->timerChars.Header = {NDIS_OBJECT_TYPE_TIMER_CHARACTERISTICS, 1, sizeof(NDIS_TIMER_CHARACTERISTICS)};
    r->timerChars.AllocationTag = kTagVqNA;
    r->timerChars.TimerFunction = ResendTimer;
    r->timerChars.FunctionContext = g.driver;
    NET_BUFFER_LIST_POOL_PARAMETERS pp{};
    pp.Header = {NDIS_OBJECT_TYPE_DEFAULT, 1, sizeof pp};
    pp.fAllocateNetBuffer = TRUE;
    pp.PoolTag = kTagVqNA;
    r->pool = NdisAllocateNetBufferListPool(ndisHandle, &pp);
    r->ready = r->pool != nullptr;
  }
  if (!r || !r->ready) {
    if (r) FreeSendResources(r);
    Free(m, kTagFilt);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  m->resendPool = r->pool;
  KIRQL old;
  KeAcquireSpinLock(&g.lock, &old);
  InsertHeadList(&g.modules, &m->link);
  SendResources** tail = &g.sendResources;
  while (*tail) tail = &(*tail)->next;
  *tail = r;
  ++g.sendResourceCount;
  KeReleaseSpinLock(&g.lock, old);
  return NDIS_STATUS_SUCCESS;
}

void Detach(NDIS_HANDLE context) {
  auto* m = static_cast<FilterModule*>(context);
  SendResources* found = nullptr;
  KIRQL old;
  KeAcquireSpinLock(&g.lock, &old);
  for (SendResources** r = &g.sendResources; *r; r = &(*r)->next) {
    if ((*r)->module == m) {
      found = *r;
      *r = found->next;
      --g.sendResourceCount;
      break;
    }
  }
  RemoveEntryList(&m->link);
  KeReleaseSpinLock(&g.lock, old);
  if (found) FreeSendResources(found);
  NdisFreeSpinLock(&m->lock);
  Free(m, kTagFilt);
}

NDIS_STATUS Restart(NDIS_HANDLE context, NDIS_FILTER_RESTART_PARAMETERS* p) {
  auto* m = static_cast<FilterModule*>(context);
  NDIS_CONFIGURATION_OBJECT c{};
  c.Header = {NDIS_OBJECT_TYPE_CONFIGURATION_OBJECT, 1, sizeof c};
  c.NdisHandle = g.filterHandle;
  NDIS_HANDLE cfg;
  if (NdisOpenConfigurationEx(&c, &cfg) == NDIS_STATUS_SUCCESS) NdisCloseConfiguration(cfg);
  if (p && p->RestartAttributes) {
    auto* general = reinterpret_cast<NDIS_RESTART_GENERAL_ATTRIBUTES*>(p->RestartAttributes->Data);
    general->LookaheadSize = 128;
  }
  NdisAcquireSpinLock(&m->lock);
  m->state = 4;
  NdisReleaseSpinLock(&m->lock);
  return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS Pause(NDIS_HANDLE context, NDIS_FILTER_PAUSE_PARAMETERS*) {
  auto* m = static_cast<FilterModule*>(context);
  NdisAcquireSpinLock(&m->lock);
  m->state = 2;
  NdisReleaseSpinLock(&m->lock);
  NdisAcquireSpinLock(&m->lock);
  m->state = 3;
  NdisReleaseSpinLock(&m->lock);
  return NDIS_STATUS_SUCCESS;
}

void Send(NDIS_HANDLE context, PNET_BUFFER_LIST lists, NDIS_PORT_NUMBER port, ULONG flags) {
  auto* m = static_cast<FilterModule*>(context);
  if (m->trackSends) {
    bool atDispatch = NDIS_TEST_SEND_AT_DISPATCH_LEVEL(flags);
    ULONG n = 0;
    for (PNET_BUFFER_LIST l = lists; l; l = l->Next) ++n;
    LockModule(m, atDispatch);
    m->outstandingSends += n;
    UnlockModule(m, atDispatch);
  }
  NdisFSendNetBufferLists(m->handle, lists, port, flags);
}

void SendComplete(NDIS_HANDLE context, PNET_BUFFER_LIST lists, ULONG flags) {
  auto* m = static_cast<FilterModule*>(context);
  bool atDispatch = NDIS_TEST_SEND_COMPLETE_AT_DISPATCH_LEVEL(flags);
  PNET_BUFFER_LIST theirs = nullptr, *tail = &theirs;
  ULONG theirCount = 0;
  // Resend requests are sent with the global lock held and may complete
  // inside the send, so they are told apart by their pool alone.
  while (lists) {
    PNET_BUFFER_LIST l = lists;
    lists = l->Next;
    l->Next = nullptr;
    if (m->resendPool && NdisGetPoolFromNetBufferList(l) == m->resendPool) {
      for (PNET_BUFFER nb = l->FirstNetBuffer; nb; nb = nb->Next) {
        PMDL mdl = nb->MdlChain;
        while (mdl) {
          PMDL next = mdl->Next;
          void* frame = MmGetMdlVirtualAddress(mdl);
          NdisFreeMdl(mdl);
          Free(frame, kTagVqNA);
          mdl = next;
        }
      }
      NdisFreeNetBufferList(l);
    } else {
      ++theirCount;
      *tail = l;
      tail = &l->Next;
    }
  }
  if (m->trackSends && theirCount) {
    LockModule(m, atDispatch);
    m->outstandingSends -= theirCount;
    UnlockModule(m, atDispatch);
  }
  if (theirs) NdisFSendNetBufferListsComplete(m->handle, theirs, flags);
}

void CancelSend(NDIS_HANDLE context, PVOID id) {
  NdisFCancelSendNetBufferLists(static_cast<FilterModule*>(context)->handle, id);
}

void Receive(NDIS_HANDLE context, PNET_BUFFER_LIST lists, NDIS_PORT_NUMBER port, ULONG, ULONG flags) {
  auto* m = static_cast<FilterModule*>(context);
  bool atDispatch = NDIS_TEST_RECEIVE_AT_DISPATCH_LEVEL(flags);
  bool cannotPend = NDIS_TEST_RECEIVE_CANNOT_PEND(flags);
  ULONG returnFlags = atDispatch ? NDIS_RETURN_FLAGS_DISPATCH_LEVEL : 0;
  LockModule(m, atDispatch);
  int state = m->state;
  UnlockModule(m, atDispatch);
  if (state != 4) {
    if (!cannotPend) NdisFReturnNetBufferLists(m->handle, lists, returnFlags);
    return;
  }
  // The forwarding switch is read once for the indication, and the lists
  // taken here go back together at its end. At DISPATCH_LEVEL the whole
  // chain is classified under one hold of the lock; the lists that go up
  // are passed on after it.
  KIRQL old = DISPATCH_LEVEL;
  if (atDispatch) KeAcquireSpinLockAtDpcLevel(&g.lock);
  else old = KeAcquireSpinLockRaiseToDpc(&g.lock);
  const bool forwarding = g.params.forwarding != 0;
  if (!atDispatch) KeReleaseSpinLock(&g.lock, old);
  PNET_BUFFER_LIST taken = nullptr, *takenTail = &taken, ups = nullptr, *upsTail = &ups;
  while (lists) {
    PNET_BUFFER_LIST l = lists;
    lists = l->Next;
    l->Next = nullptr;
    bool up = forwarding;
    for (PNET_BUFFER nb = l->FirstNetBuffer; nb; nb = nb->Next)
      if (!ClassifyPacket(m, nb, atDispatch, atDispatch)) up = true;
    if (up) {
      *upsTail = l;
      upsTail = &l->Next;
    } else if (!cannotPend) {
      *takenTail = l;
      takenTail = &l->Next;
    }
  }
  if (atDispatch) KeReleaseSpinLockFromDpcLevel(&g.lock);
  while (ups) {
    PNET_BUFFER_LIST l = ups;
    ups = l->Next;
    l->Next = nullptr;
    if (m->trackReceives) {
      LockModule(m, atDispatch);
      ++m->outstandingReceives;
      UnlockModule(m, atDispatch);
    }
    NdisFIndicateReceiveNetBufferLists(m->handle, l, port, 1, flags);
    if (cannotPend && m->trackReceives) {
      LockModule(m, atDispatch);
      --m->outstandingReceives;
      UnlockModule(m, atDispatch);
    }
  }
  if (taken) NdisFReturnNetBufferLists(m->handle, taken, returnFlags);
}

void Return(NDIS_HANDLE context, PNET_BUFFER_LIST lists, ULONG flags) {
  auto* m = static_cast<FilterModule*>(context);
  ULONG n = 0;
  for (PNET_BUFFER_LIST l = lists; l; l = l->Next) ++n;
  NdisFReturnNetBufferLists(m->handle, lists, flags);
  if (m->trackReceives) {
    bool atDispatch = (flags & NDIS_RETURN_FLAGS_DISPATCH_LEVEL) != 0;
    LockModule(m, atDispatch);
    m->outstandingReceives -= n;
    UnlockModule(m, atDispatch);
  }
}

void CopyCounts(PNDIS_OID_REQUEST to, const NDIS_OID_REQUEST* from) {
  switch (to->RequestType) {
    case NdisRequestSetInformation:
      to->DATA.SET_INFORMATION.BytesRead = from->DATA.SET_INFORMATION.BytesRead;
      to->DATA.SET_INFORMATION.BytesNeeded = from->DATA.SET_INFORMATION.BytesNeeded;
      break;
    case NdisRequestMethod:
      to->DATA.METHOD_INFORMATION.BytesWritten = from->DATA.METHOD_INFORMATION.BytesWritten;
      to->DATA.METHOD_INFORMATION.BytesRead = from->DATA.METHOD_INFORMATION.BytesRead;
      to->DATA.METHOD_INFORMATION.BytesNeeded = from->DATA.METHOD_INFORMATION.BytesNeeded;
      break;
    default:
      to->DATA.QUERY_INFORMATION.BytesWritten = from->DATA.QUERY_INFORMATION.BytesWritten;
      to->DATA.QUERY_INFORMATION.BytesNeeded = from->DATA.QUERY_INFORMATION.BytesNeeded;
      break;
  }
}

void OidComplete(NDIS_HANDLE context, PNDIS_OID_REQUEST clone, NDIS_STATUS status) {
  auto* m = static_cast<FilterModule*>(context);
  auto* original = static_cast<PNDIS_OID_REQUEST>(clone->SourceReserved[0]);
  NdisAcquireSpinLock(&m->lock);
  if (m->pendingOid == clone) m->pendingOid = nullptr;
  --m->outstandingOids;
  NdisReleaseSpinLock(&m->lock);
  CopyCounts(original, clone);
  NdisFreeCloneOidRequest(m->handle, clone);
  NdisFOidRequestComplete(m->handle, original, status);
}

NDIS_STATUS OidRequest(NDIS_HANDLE context, PNDIS_OID_REQUEST request) {
  auto* m = static_cast<FilterModule*>(context);
  PNDIS_OID_REQUEST clone;
  NDIS_STATUS st = NdisAllocateCloneOidRequest(m->handle, request, kTagFTnd, &clone);
  if (st != NDIS_STATUS_SUCCESS) {
    NDIS_OID_REQUEST zero{};
    zero.RequestType = request->RequestType;
    CopyCounts(request, &zero);
    return st;
  }
  clone->SourceReserved[0] = request;
  NdisAcquireSpinLock(&m->lock);
  m->pendingOid = clone;
  ++m->outstandingOids;
  NdisReleaseSpinLock(&m->lock);
  st = NdisFOidRequest(m->handle, clone);
  if (st != NDIS_STATUS_PENDING) OidComplete(context, clone, st);
  return NDIS_STATUS_PENDING;
}

void CancelOid(NDIS_HANDLE context, PVOID requestId) {
  auto* m = static_cast<FilterModule*>(context);
  NdisAcquireSpinLock(&m->lock);
  bool ours = m->pendingOid && m->pendingOid->RequestId == requestId;
  NdisReleaseSpinLock(&m->lock);
  if (ours) NdisFCancelOidRequest(m->handle, requestId);
}

// Status indications and PnP events pass on unchanged.
void Status(NDIS_HANDLE context, PNDIS_STATUS_INDICATION indication) {
  NdisFIndicateStatus(static_cast<FilterModule*>(context)->handle, indication);
}
NDIS_STATUS NetPnPEvent(NDIS_HANDLE context, PNET_PNP_EVENT_NOTIFICATION notification) {
  return NdisFNetPnPEvent(static_cast<FilterModule*>(context)->handle, notification);
}
void DevicePnPEvent(NDIS_HANDLE context, PNET_DEVICE_PNP_EVENT event) {
  NdisFDevicePnPEventNotify(static_cast<FilterModule*>(context)->handle, event);
}

void Unload(DRIVER_OBJECT*) {
  DeregisterControlDevice();
  // Deregistering detaches every module, which frees its send resources.
  NdisFDeregisterFilterDriver(g.filterHandle);
  KIRQL old;
  KeAcquireSpinLock(&g.lock, &old);
  SendResources* left = g.sendResources;
  g.sendResources = nullptr;
  g.sendResourceCount = 0;
  KeReleaseSpinLock(&g.lock, old);
  while (left) {
    SendResources* next = left->next;
    FreeSendResources(left);
    left = next;
  }
  g.filterHandle = nullptr;
}

}  // namespace

NTSTATUS DriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING*) {
  LARGE_INTEGER f;
  KeQueryPerformanceCounter(&f);
  g = Globals{};
  g.frequency = f.QuadPart;
  g.driver = driver;
  driver->DriverUnload = Unload;
  KeInitializeSpinLock(&g.lock);
  InitializeListHead(&g.modules);
  InitializeListHead(&g.channels);
  InitializeListHead(&g.portLists);
  InitializeListHead(&g.waits);
  SetDefaultParameters(&g.params, true);
  g.frameMemoryPerHandle = kMaxFrameMemoryPerHandle;

  NDIS_FILTER_DRIVER_CHARACTERISTICS c{};
  c.Header = {NDIS_OBJECT_TYPE_FILTER_DRIVER_CHARACTERISTICS, 1, sizeof c};
  c.MajorNdisVersion = 6;
  c.MinorNdisVersion = 0;
  c.MajorDriverVersion = 1;
  c.MinorDriverVersion = 0;
  RtlInitUnicodeString(&c.FriendlyName, kFriendlyName);
  RtlInitUnicodeString(&c.UniqueName, kUniqueName);
  RtlInitUnicodeString(&c.ServiceName, kServiceName);
  c.SetOptionsHandler = SetOptions;
  c.SetFilterModuleOptionsHandler = SetModuleOptions;
  c.AttachHandler = Attach;
  c.DetachHandler = Detach;
  c.RestartHandler = Restart;
  c.PauseHandler = Pause;
  c.SendNetBufferListsHandler = Send;
  c.SendNetBufferListsCompleteHandler = SendComplete;
  c.CancelSendNetBufferListsHandler = CancelSend;
  c.ReceiveNetBufferListsHandler = Receive;
  c.ReturnNetBufferListsHandler = Return;
  c.OidRequestHandler = OidRequest;
  c.OidRequestCompleteHandler = OidComplete;
  c.CancelOidRequestHandler = CancelOid;
  c.DevicePnPEventNotifyHandler = DevicePnPEvent;
  c.NetPnPEventHandler = NetPnPEvent;
  c.StatusHandler = Status;
  NDIS_STATUS st = NdisFRegisterFilterDriver(driver, driver, &c, &g.filterHandle);
  if (st == NDIS_STATUS_SUCCESS) {
    st = RegisterControlDevice();
    if (st != NDIS_STATUS_SUCCESS) {
      NdisFDeregisterFilterDriver(g.filterHandle);
      g.filterHandle = nullptr;
    }
  }
  return st;
}

}  // namespace pktsieve
