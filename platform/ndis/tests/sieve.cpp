#include "sieve.h"

#include <cstring>

namespace sieve {

Stats gStats;
bool gReplies = false;
static NDIS_HANDLE gHandle;
static DRIVER_OBJECT* gDriver;
static KSPIN_LOCK gGlobal;

static ULONG ReadBe16(const UCHAR* p) { return ULONG{p[0]} << 8 | p[1]; }

static NDIS_STATUS Attach(NDIS_HANDLE ndisHandle, NDIS_HANDLE ctx, NDIS_FILTER_ATTACH_PARAMETERS* p) {
  if (ctx != gDriver || (p->MiniportMediaType != NdisMedium802_3 && p->MiniportMediaType != NdisMediumWan &&
                         p->MiniportMediaType != NdisMediumWirelessWan))
    return STATUS_INVALID_PARAMETER;
  auto* m = static_cast<Module*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(Module), kModuleTag));
  if (!m) return STATUS_INSUFFICIENT_RESOURCES;
  std::memset(m, 0, sizeof *m);
  m->handle = ndisHandle;
  NdisAllocateSpinLock(&m->lock);
  NDIS_FILTER_ATTRIBUTES a{};
  a.Header = {NDIS_OBJECT_TYPE_FILTER_ATTRIBUTES, 1, sizeof a};
  NDIS_STATUS st = NdisFSetAttributes(ndisHandle, m, &a);
  NET_BUFFER_LIST_POOL_PARAMETERS pp{};
  pp.Header = {NDIS_OBJECT_TYPE_DEFAULT, 1, sizeof pp};
  pp.fAllocateNetBuffer = TRUE;
  pp.PoolTag = kSendTag;
  if (st == NDIS_STATUS_SUCCESS) m->pool = NdisAllocateNetBufferListPool(ndisHandle, &pp);
  if (st != NDIS_STATUS_SUCCESS || !m->pool) {
    ExFreePoolWithTag(m, kModuleTag);
    return st != NDIS_STATUS_SUCCESS ? st : STATUS_INSUFFICIENT_RESOURCES;
  }
  m->state = 3;
  return NDIS_STATUS_SUCCESS;
}

static void Detach(NDIS_HANDLE ctx) {
  auto* m = static_cast<Module*>(ctx);
  NdisFreeNetBufferListPool(m->pool);
  ExFreePoolWithTag(m, kModuleTag);
}

static NDIS_STATUS Restart(NDIS_HANDLE ctx, NDIS_FILTER_RESTART_PARAMETERS*) {
  auto* m = static_cast<Module*>(ctx);
  NDIS_CONFIGURATION_OBJECT c{};
  c.Header = {NDIS_OBJECT_TYPE_CONFIGURATION_OBJECT, 1, sizeof c};
  c.NdisHandle = gHandle;
  NDIS_HANDLE cfg;
  if (NdisOpenConfigurationEx(&c, &cfg) == NDIS_STATUS_SUCCESS) NdisCloseConfiguration(cfg);
  NdisAcquireSpinLock(&m->lock);
  m->state = 4;
  NdisReleaseSpinLock(&m->lock);
  return NDIS_STATUS_SUCCESS;
}

static NDIS_STATUS Pause(NDIS_HANDLE ctx, NDIS_FILTER_PAUSE_PARAMETERS*) {
  auto* m = static_cast<Module*>(ctx);
  NdisAcquireSpinLock(&m->lock);
  m->state = 3;
  NdisReleaseSpinLock(&m->lock);
  return NDIS_STATUS_SUCCESS;
}

static void SendReply(Module* m, ULONG port) {
  auto* frame = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPoolNx, 62, kSendTag));
  std::memset(frame, 0, 62);
  frame[36] = static_cast<UCHAR>(port >> 8);
  frame[37] = static_cast<UCHAR>(port);
  PMDL mdl = NdisAllocateMdl(m->handle, frame, 62);
  PNET_BUFFER_LIST l = NdisAllocateNetBufferAndNetBufferList(m->pool, 0, 0, mdl, 0, 62);
  l->SourceHandle = m->handle;
  NdisFSendNetBufferLists(m->handle, l, 0, NDIS_SEND_FLAGS_DISPATCH_LEVEL);
}

// Consumes a UDP packet to kPort; the payload is copied out of the MDLs.
static bool Classify(Module* m, PNET_BUFFER nb, bool atDispatch) {
  auto* h = static_cast<UCHAR*>(NdisGetDataBuffer(nb, 42, nullptr, 1, 0));
  if (!h || (h[14] & 0x0F) != 5 || h[23] != 17 || ReadBe16(h + 36) != kPort) return false;
  KIRQL old = PASSIVE_LEVEL;
  if (atDispatch) KeAcquireSpinLockAtDpcLevel(&gGlobal);
  else KeAcquireSpinLock(&gGlobal, &old);
  std::vector<UCHAR> payload(nb->DataLength - 42);
  ULONG skip = nb->CurrentMdlOffset + 42, at = 0;
  for (PMDL mdl = nb->CurrentMdl; mdl && at < payload.size(); mdl = mdl->Next) {
    auto* va = static_cast<UCHAR*>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority));
    ULONG n = mdl->ByteCount;
    if (skip >= n) {
      skip -= n;
      continue;
    }
    ULONG take = n - skip;
    if (take > payload.size() - at) take = static_cast<ULONG>(payload.size() - at);
    std::memcpy(payload.data() + at, va + skip, take);
    at += take;
    skip = 0;
  }
  gStats.payloads.push_back(payload);
  ++gStats.consumed;
  if (gReplies) SendReply(m, ReadBe16(h + 34));
  if (atDispatch) KeReleaseSpinLockFromDpcLevel(&gGlobal);
  else KeReleaseSpinLock(&gGlobal, old);
  return true;
}

static void Receive(NDIS_HANDLE ctx, PNET_BUFFER_LIST lists, NDIS_PORT_NUMBER port, ULONG,
                    ULONG flags) {
  auto* m = static_cast<Module*>(ctx);
  bool atDispatch = NDIS_TEST_RECEIVE_AT_DISPATCH_LEVEL(flags);
  ULONG returnFlags = atDispatch ? NDIS_RETURN_FLAGS_DISPATCH_LEVEL : 0;
  if (atDispatch) NdisDprAcquireSpinLock(&m->lock);
  else NdisAcquireSpinLock(&m->lock);
  int state = m->state;
  if (atDispatch) NdisDprReleaseSpinLock(&m->lock);
  else NdisReleaseSpinLock(&m->lock);
  if (state != 4) {
    if (!NDIS_TEST_RECEIVE_CANNOT_PEND(flags)) NdisFReturnNetBufferLists(m->handle, lists, returnFlags);
    return;
  }
  while (lists) {
    PNET_BUFFER_LIST l = lists;
    lists = l->Next;
    l->Next = nullptr;
    bool up = false;
    for (PNET_BUFFER nb = l->FirstNetBuffer; nb; nb = nb->Next)
      if (!Classify(m, nb, atDispatch)) up = true;
    if (up) NdisFIndicateReceiveNetBufferLists(m->handle, l, port, 1, flags);
    else if (!NDIS_TEST_RECEIVE_CANNOT_PEND(flags)) NdisFReturnNetBufferLists(m->handle, l, returnFlags);
  }
}

static void Return(NDIS_HANDLE ctx, PNET_BUFFER_LIST lists, ULONG flags) {
  NdisFReturnNetBufferLists(static_cast<Module*>(ctx)->handle, lists, flags);
}

static void Send(NDIS_HANDLE ctx, PNET_BUFFER_LIST lists, NDIS_PORT_NUMBER port, ULONG flags) {
  auto* m = static_cast<Module*>(ctx);
  NdisAcquireSpinLock(&m->lock);
  for (PNET_BUFFER_LIST l = lists; l; l = l->Next) ++m->outstandingSends;
  NdisReleaseSpinLock(&m->lock);
  NdisFSendNetBufferLists(m->handle, lists, port, flags);
}

static void SendComplete(NDIS_HANDLE ctx, PNET_BUFFER_LIST lists, ULONG flags) {
  auto* m = static_cast<Module*>(ctx);
  PNET_BUFFER_LIST theirs = nullptr, *tail = &theirs;
  while (lists) {
    PNET_BUFFER_LIST l = lists;
    lists = l->Next;
    l->Next = nullptr;
    if (NdisGetPoolFromNetBufferList(l) == m->pool) {
      PMDL mdl = l->FirstNetBuffer->MdlChain;
      void* frame = MmGetMdlVirtualAddress(mdl);
      NdisFreeMdl(mdl);
      ExFreePoolWithTag(frame, kSendTag);
      NdisFreeNetBufferList(l);
      ++gStats.ownCompleted;
    } else {
      NdisDprAcquireSpinLock(&m->lock);
      --m->outstandingSends;
      NdisDprReleaseSpinLock(&m->lock);
      *tail = l;
      tail = &l->Next;
    }
  }
  if (theirs) NdisFSendNetBufferListsComplete(m->handle, theirs, flags);
}

// OID requests: cloned, passed down, completed back with the byte counts.
static void OidComplete(NDIS_HANDLE ctx, PNDIS_OID_REQUEST clone, NDIS_STATUS status) {
  auto* m = static_cast<Module*>(ctx);
  auto* original = static_cast<PNDIS_OID_REQUEST>(clone->SourceReserved[0]);
  if (original->RequestType == NdisRequestSetInformation) {
    original->DATA.SET_INFORMATION.BytesRead = clone->DATA.SET_INFORMATION.BytesRead;
    original->DATA.SET_INFORMATION.BytesNeeded = clone->DATA.SET_INFORMATION.BytesNeeded;
  } else {
    original->DATA.QUERY_INFORMATION.BytesWritten = clone->DATA.QUERY_INFORMATION.BytesWritten;
    original->DATA.QUERY_INFORMATION.BytesNeeded = clone->DATA.QUERY_INFORMATION.BytesNeeded;
  }
  NdisFreeCloneOidRequest(m->handle, clone);
  NdisFOidRequestComplete(m->handle, original, status);
}

static NDIS_STATUS OidRequest(NDIS_HANDLE ctx, PNDIS_OID_REQUEST request) {
  auto* m = static_cast<Module*>(ctx);
  PNDIS_OID_REQUEST clone;
  NDIS_STATUS st = NdisAllocateCloneOidRequest(m->handle, request, PoolTag("FTnd"), &clone);
  if (st != NDIS_STATUS_SUCCESS) return st;
  clone->SourceReserved[0] = request;
  st = NdisFOidRequest(m->handle, clone);
  if (st != NDIS_STATUS_PENDING) OidComplete(ctx, clone, st);
  return NDIS_STATUS_PENDING;
}

static void Unload(DRIVER_OBJECT*) { NdisFDeregisterFilterDriver(gHandle); }

NTSTATUS DriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING*) {
  gDriver = driver;
  gStats = Stats{};
  KeInitializeSpinLock(&gGlobal);
  driver->DriverUnload = Unload;
  NDIS_FILTER_DRIVER_CHARACTERISTICS c{};
  c.Header = {NDIS_OBJECT_TYPE_FILTER_DRIVER_CHARACTERISTICS, 1, sizeof c};
  c.MajorNdisVersion = 6;
  c.AttachHandler = Attach;
  c.DetachHandler = Detach;
  c.RestartHandler = Restart;
  c.PauseHandler = Pause;
  c.ReceiveNetBufferListsHandler = Receive;
  c.ReturnNetBufferListsHandler = Return;
  c.SendNetBufferListsHandler = Send;
  c.SendNetBufferListsCompleteHandler = SendComplete;
  c.OidRequestHandler = OidRequest;
  c.OidRequestCompleteHandler = OidComplete;
  return NdisFRegisterFilterDriver(driver, driver, &c, &gHandle);
}

}  // namespace sieve
