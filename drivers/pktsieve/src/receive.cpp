// The receive path: classification, GVSP frame assembly, frame completion,
// and the packet resend requests with their slot timers.
#include <cstring>

#include "internal.h"

namespace pktsieve {
namespace {

ULONG Be16(const UCHAR* p) { return ULONG{p[0]} << 8 | p[1]; }
ULONG Be24(const UCHAR* p) { return ULONG{p[0]} << 16 | ULONG{p[1]} << 8 | p[2]; }
ULONG Be32(const UCHAR* p) { return Be16(p) << 16 | Be16(p + 2); }
ULONG64 Be64(const UCHAR* p) { return ULONG64{Be32(p)} << 32 | Be32(p + 4); }
void PutBe16(UCHAR* p, ULONG v) {
  p[0] = static_cast<UCHAR>(v >> 8);
  p[1] = static_cast<UCHAR>(v);
}
void PutBe24(UCHAR* p, ULONG v) {
  p[0] = static_cast<UCHAR>(v >> 16);
  PutBe16(p + 1, v);
}

// A packet: a NET_BUFFER, or a stored copy; flat, when set, holds its bytes
// contiguously (a stored copy, or a datagram whole in the buffer's current
// MDL). end is where its UDP datagram ends, counted from the start of the
// frame.
struct Packet {
  PNET_BUFFER nb;
  const UCHAR* flat;
  ULONG end;
};

bool Copy(const Packet& p, ULONG offset, void* dst, ULONG n) {
  if (offset > p.end || n > p.end - offset) return false;
  if (p.flat) {
    std::memcpy(dst, p.flat + offset, n);
    return true;
  }
  auto* out = static_cast<UCHAR*>(dst);
  ULONG skip = p.nb->CurrentMdlOffset + offset;
  for (PMDL m = p.nb->CurrentMdl; m && n; m = m->Next) {
    ULONG bytes = m->ByteCount;
    if (skip >= bytes) {
      skip -= bytes;
      continue;
    }
    auto* va = static_cast<const UCHAR*>(MmGetSystemAddressForMdlSafe(m, NormalPagePriority));
    if (!va) return false;
    ULONG take = bytes - skip < n ? bytes - skip : n;
    std::memcpy(out, va + skip, take);
    out += take;
    n -= take;
    skip = 0;
  }
  return n == 0;
}

bool ResendOn(const Channel* c) { return c->packetResend && g.params.enableResend; }
ULONG MaxRetry() { return g.params.maxRetry < kMaxRetryCount ? g.params.maxRetry : kMaxRetryCount; }

void Ignore(Stream* s) {
  ++g.counters.ignored;
  ++s->stats[kStreamIgnored];
}

int FindSlot(Stream* s, ULONG block) {
  for (int i = 0; i < kSlots; ++i)
    if (s->inUse[i] && s->slots[i].blockId == block) return i;
  return -1;
}

void CancelTimer(Stream* s, int i) {
  if (s->timers[i]) NdisCancelTimerObject(s->timers[i]);
  Slot& sl = s->slots[i];
  sl.armed = false;
  sl.timerAt = sl.deadline = 0;
}

int CreateSlot(Channel* c, Stream* s, ULONG block) {
  if (!s->freeQ.count) return -1;
  int i = 0;
  while (i < kSlots && s->inUse[i]) ++i;
  if (i == kSlots) return -1;
  Slot& sl = s->slots[i];
  s->inUse[i] = true;
  sl.missing.count = sl.ahead.count = 0;
  sl.highest = sl.cursor = sl.trailerId = sl.payloadSize = sl.received = sl.expected = sl.givenUpPackets = 0;
  sl.retry = 0;
  sl.timerDisabled = sl.leader = sl.trailer = sl.gaveUp = sl.armed = sl.replaying = false;
  sl.blockId = static_cast<USHORT>(block);
  sl.stream = s->index;
  sl.buffer = static_cast<LONG>(s->freeQ.items[--s->freeQ.count]);
  sl.created = sl.lastArm = Now();
  sl.deadline = sl.timerAt = 0;
  sl.active = true;
  sl.resendOn = ResendOn(c);
  FrameDescriptor& d = s->buffers[sl.buffer].d;
  d.blockId = block;
  d.cameraTimestamp = 0;
  d.payloadType = 0;
  return i;
}

}  // namespace

void ReleaseSlot(Stream* s, int i) {
  Slot& sl = s->slots[i];
  s->inUse[i] = false;
  CancelTimer(s, i);
  FreeStored(&sl);
  sl.missing.count = sl.ahead.count = 0;
  sl.buffer = -1;
  sl.active = sl.leader = sl.trailer = sl.gaveUp = false;
}

namespace {

void FinishFrame(Stream* s, int i, bool completed) {
  Slot& sl = s->slots[i];
  g.counters.ignored += sl.stored.count;
  s->stats[kStreamIgnored] += sl.stored.count;
  QueueAppend(completed ? &s->completedQ : &s->freeQ, static_cast<ULONG>(sl.buffer));
  ReleaseSlot(s, i);
  if (completed) CompleteFrameWaits(s->channel, s, STATUS_SUCCESS);
}

// Missing ids between the highest received and id, all above the listed
// ones; a gap the list cannot hold gives the frame up.
void NoteGap(Channel* c, Slot& sl, ULONG id) {
  if (id <= sl.highest + 1) return;
  if (!IdAppendRange(&sl.missing, sl.highest + 1, id - 1)) {
    sl.gaveUp = true;
    c->checkPending = true;
  }
}

// The largest payload packet id of a frame of this many bytes in packets of
// size bytes, with a margin for cameras that send a little more than their
// leader describes; without a packet size nothing bounds it.
constexpr ULONG kPacketIdMargin = 16;
ULONG LastPayloadId(ULONG64 bytes, ULONG size) {
  if (!size) return 0xFFFFFF;
  ULONG64 last = (bytes + size - 1) / size + kPacketIdMargin;
  return last < 0xFFFFFF ? static_cast<ULONG>(last) : 0xFFFFFF;
}
ULONG64 FrameBytes(const Buffer& b) { return b.d.payloadType == 1 ? b.d.dataSize : b.memorySize; }

// ---------------------------------------------------------------- resend
void BuildRequest(Channel* c, const UCHAR* h, ULONG l3, ULONG port) {
  UCHAR* t = c->request;
  std::memset(t, 0, kRequestBytes);
  std::memcpy(t, h + 6, 6);
  std::memcpy(t + 6, h, 6);
  PutBe16(t + 12, 0x0800);
  t[14] = 0x45;
  PutBe16(t + 16, 48);
  PutBe16(t + 18, static_cast<ULONG>(g.counters.leaders));
  t[22] = 68;
  t[23] = 17;
  std::memcpy(t + 26, h + l3 + 16, 4);
  std::memcpy(t + 30, h + l3 + 12, 4);
  PutBe16(t + 34, port);
  PutBe16(t + 36, 3956);
  PutBe16(t + 38, 28);
  t[42] = 0x42;
  t[43] = 0x01;
  PutBe16(t + 44, 0x0040);
  PutBe16(t + 46, 12);
  PutBe16(t + 48, static_cast<ULONG>(g.counters.trailers));
  c->requestBuilt = true;
}

bool SendRequest(Channel* c, Stream* s, ULONG block, ULONG first) {
  SendResources* r = FindSendResources(c->module);
  if (!r || !r->ready || !c->requestBuilt) return false;
  UCHAR* t = c->request;
  PutBe16(t + 50, s->index);
  PutBe16(t + 52, block);
  t[54] = 0;
  PutBe24(t + 55, first);
  t[58] = 0;
  PutBe24(t + 59, first + g.params.groupSize - 1);
  t[24] = t[25] = 0;
  ULONG sum = 0;
  for (int i = 14; i < 34; i += 2) sum += Be16(t + i);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  PutBe16(t + 24, ~sum & 0xFFFF);
  // Each request has its own frame; the send completion frees it.
  auto* frame = static_cast<UCHAR*>(Alloc(kRequestBytes, kTagVqNA));
  if (!frame) return false;
  std::memcpy(frame, t, kRequestBytes);
  NDIS_HANDLE h = r->module->handle;
  PMDL mdl = NdisAllocateMdl(h, frame, kRequestBytes);
  PNET_BUFFER_LIST l = mdl ? NdisAllocateNetBufferAndNetBufferList(r->pool, 0, 0, mdl, 0, kRequestBytes) : nullptr;
  if (!l) {
    if (mdl) NdisFreeMdl(mdl);
    Free(frame, kTagVqNA);
    return false;
  }
  l->SourceHandle = h;
  ++g.counters.resends;
  ++s->stats[kStreamResends];
  NdisFSendNetBufferLists(h, l, 0, NDIS_SEND_FLAGS_DISPATCH_LEVEL);
  return true;
}

LONGLONG TicksOfUs(LONGLONG us) { return us * g.frequency / 1000000; }

void SetTimer(Stream* s, int i, LONGLONG ticks) {
  Slot& sl = s->slots[i];
  LONGLONG us = ticks * 1000000 / g.frequency;
  if (us < 1) us = 1;
  LARGE_INTEGER t;
  t.QuadPart = -us * 10;
  sl.timerAt = Now() + TicksOfUs(us);
  NdisSetTimerObject(s->timers[i], t, 0, &sl);
}

// A timer still pending from an earlier arming that fires no later than
// the new end is left as it is (setting a timer is a lock and a wake-up of
// the timer thread): on firing early it is set for the rest.
void ArmTimer(Stream* s, int i) {
  Slot& sl = s->slots[i];
  if (sl.timerDisabled || !s->timers[i]) return;
  sl.armed = true;
  sl.lastArm = Now();
  ULONG due = 0;
  if (sl.retry == 0) {
    if (g.params.resendTimeout) due = g.params.firstDueUs;
  } else if (g.params.responseTimeoutUs) {
    due = g.params.repeatDueUs;
  }
  sl.deadline = 0;
  if (!due) return;
  sl.deadline = sl.lastArm + TicksOfUs(due);
  if (sl.timerAt && sl.timerAt <= sl.deadline) return;
  SetTimer(s, i, sl.deadline - sl.lastArm);
}

void Advance(Slot& sl) {
  while (sl.ahead.count && sl.ahead.ids[0] == sl.cursor) {
    ++sl.cursor;
    IdRemove(&sl.ahead, sl.ahead.ids[0]);
  }
  while (sl.ahead.count && sl.ahead.ids[0] < sl.cursor) IdRemove(&sl.ahead, sl.ahead.ids[0]);
}

void GiveUpPacket(Channel* c, Stream* s, int i) {
  Slot& sl = s->slots[i];
  CancelTimer(s, i);
  c->checkPending = true;
  ++sl.givenUpPackets;
  const Parameters& p = g.params;
  if (p.acceptIncomplete && (p.acceptIncomplete != 1 || sl.givenUpPackets <= p.maxMissing) && sl.cursor) {
    ++sl.cursor;
    Advance(sl);
    UCHAR type = static_cast<UCHAR>(s->buffers[sl.buffer].d.payloadType);
    if ((sl.expected == 0 && type == 4) || sl.cursor < sl.expected) {
      sl.retry = 0;
      ArmTimer(s, i);
    }
    return;
  }
  sl.gaveUp = true;
}

void ResendOrGiveUp(Channel* c, Stream* s, int i) {
  Slot& sl = s->slots[i];
  ++sl.retry;
  if (sl.retry > MaxRetry()) {
    ++g.counters.retriesExceeded;
    GiveUpPacket(c, s, i);
    return;
  }
  SendRequest(c, s, sl.blockId, sl.cursor);
  CancelTimer(s, i);
  ArmTimer(s, i);
}

bool TimedOut(const Slot& sl) {
  LONGLONG elapsed = (Now() - sl.lastArm) * 1000000 / g.frequency;
  ULONG threshold = sl.retry ? g.params.responseTimeoutUs : g.params.resendTimeout;
  return elapsed > static_cast<LONGLONG>(threshold);
}

// ---------------------------------------------------------------- assembly
void HandleGvsp(Channel* c, Stream* s, const Packet& p, ULONG offset);

bool StorePacket(Channel* c, Slot& sl, const Packet& p, ULONG offset) {
  SendResources* r = FindSendResources(c->module);
  if (!r || !r->ready) return false;
  StoredVector& v = sl.stored;
  if (v.count == v.capacity) {
    if (v.capacity >= kListLimit) return false;
    auto* items = static_cast<StoredPacket*>(Alloc((v.capacity + kListStep) * sizeof(StoredPacket), kTagVqDT));
    if (!items) return false;
    std::memcpy(items, v.items, v.count * sizeof(StoredPacket));
    Free(v.items, kTagVqDT);
    v.items = items;
    v.capacity += kListStep;
  }
  auto* data = static_cast<UCHAR*>(Alloc(p.end, kTagVqNA));
  if (!data) return false;
  if (!Copy(p, 0, data, p.end)) {
    Free(data, kTagVqNA);
    return false;
  }
  v.items[v.count++] = StoredPacket{data, p.end, offset, p.end};
  return true;
}

void Replay(Channel* c, Stream* s, int i) {
  Slot& sl = s->slots[i];
  if (sl.replaying || !sl.stored.count) return;
  sl.replaying = true;
  USHORT block = sl.blockId;
  for (ULONG k = 0; k < sl.stored.count && s->inUse[i] && sl.blockId == block; ++k) {
    const StoredPacket& sp = sl.stored.items[k];
    HandleGvsp(c, s, Packet{nullptr, sp.data, sp.end}, sp.gvspOffset);
  }
  FreeStored(&sl);
  sl.replaying = false;
}

// The cursor bookkeeping after an accepted packet id of a frame whose
// leader was seen.
void FollowCursor(Channel* c, Stream* s, int i, ULONG id) {
  Slot& sl = s->slots[i];
  if (id > sl.cursor) {
    if (!IdInsert(&sl.ahead, id)) {
      sl.gaveUp = true;
      c->checkPending = true;
    }
    return;
  }
  if (id < sl.cursor) return;
  sl.armed = false;  // armed again below; a pending timer may serve
  ++sl.cursor;
  sl.retry = 0;
  Replay(c, s, i);
  if (!s->inUse[i]) return;
  Advance(sl);
  if (sl.leader && sl.trailer && !sl.missing.count) {
    c->checkPending = true;
    return;
  }
  if (sl.ahead.count) {
    SendRequest(c, s, sl.blockId, sl.cursor);
    sl.retry = 1;
  }
  ArmTimer(s, i);
}

// i: the frame's slot, as the packet's handler found or made it.
void AccountPacket(Channel* c, Stream* s, int i, ULONG id, UCHAR format) {
  Slot& sl = s->slots[i];
  if (format != 1 && !sl.leader) return;
  if (format == 1) {
    ++g.counters.leaders;
    sl.leader = true;
    c->checkPending = true;
  } else if (format == 2) {
    ++g.counters.trailers;
    sl.trailer = true;
    sl.trailerId = id;
    c->checkPending = true;
    NoteGap(c, sl, id);
    IdDropFrom(&sl.missing, id);  // nothing of the frame lies behind its trailer
    if (id > sl.highest) sl.highest = id;
  } else {
    ++g.counters.payloads;
  }
  ++sl.received;
  if (ResendOn(c)) FollowCursor(c, s, i, id);
}

bool OneByteFormat(ULONG pf) {
  static const ULONG kSingle[] = {0x01080001, 0x01080002, 0x010C0004, 0x010C0006, 0x01100003, 0x01100005,
                                  0x02180014, 0x02180015, 0x02180021, 0x02200016, 0x02200017, 0x0220001C,
                                  0x0220001D, 0x02300022, 0x02300023};
  for (ULONG f : kSingle)
    if (f == pf) return true;
  return (pf >= 0x01080008 && pf <= 0x0108000B) || (pf >= 0x010C0026 && pf <= 0x010C002D) ||
         (pf >= 0x0110000C && pf <= 0x01100013) || (pf >= 0x02300018 && pf <= 0x0230001B);
}

ULONG ExpectedPacketCount(const FrameDescriptor& d, ULONG packetSize) {
  if (d.payloadType != 1 || !packetSize) return 0;
  ULONG64 pixels = ULONG64{d.sizeX} * d.sizeY, bytes;
  if (((d.pixelFormat >> 16) & 0xF) == 0xC) bytes = pixels / 2 + pixels;
  else bytes = OneByteFormat(d.pixelFormat) ? pixels : 2 * pixels;
  return static_cast<ULONG>((packetSize + bytes - 1) / packetSize + 2);
}

// The newest frame finished lately on the stream with this block id.
const Finished* FindFinished(const Stream* s, ULONG block) {
  for (ULONG k = 1; k <= s->finishedCount; ++k) {
    const Finished& f = s->finished[(s->finishedNext - k) % kFinishedBlocks];
    if (f.block == block) return &f;
  }
  return nullptr;
}

// A payload or trailer of a frame finished lately (a resend that came late,
// or twice) must not start the frame again and take a buffer and a slot
// from the frames to come.
bool Repeats(const Stream* s, ULONG block) { return FindFinished(s, block) != nullptr; }

// A leader of a block finished lately (the newest frame of that block)
// repeats that frame when it was resent (an answer to a request made
// twice), when the frame finished without its leader (the late answer to a
// request for it), or when it carries the frame's timestamp; but timestamp
// 0 repeats only the newest frame finished: a camera without a clock (or
// whose clock starts again) that counts its blocks anew sends 0 for an
// older block. Any other leader of such a block starts a new run of the
// camera, whose block ids begin again at an acquisition start: the blocks
// of the old run are forgotten.
bool LeaderRepeats(Stream* s, ULONG block, ULONG64 ts, bool resent) {
  const Finished* f = FindFinished(s, block);
  if (!f) return false;
  const bool newest = f == &s->finished[(s->finishedNext - 1) % kFinishedBlocks];
  if (resent || !f->leader || (f->timestamp == ts && (ts != 0 || newest))) return true;
  s->finishedCount = 0;
  return false;
}

bool HandleImageLeader(Channel* c, Stream* s, const Packet& p, ULONG off, ULONG block, ULONG64 ts, bool resent,
                       int* slot) {
  UCHAR im[24];
  if (!Copy(p, off, im, sizeof im)) return false;
  ULONG pf = Be32(im), sx = Be32(im + 4), sy = Be32(im + 8), ox = Be32(im + 12), oy = Be32(im + 16);
  ULONG px = Be16(im + 20), py = Be16(im + 22);
  int i = FindSlot(s, block);
  bool created = false;
  if (i < 0) {
    i = CreateSlot(c, s, block);
    created = i >= 0;
  }
  if (i < 0) {
    c->checkPending = true;
    return false;
  }
  Slot& sl = s->slots[i];
  Buffer* b = &s->buffers[sl.buffer];
  ULONG64 bits = (pf >> 16) & 0xFF;
  ULONG64 size = (ULONG64{sx} * bits * sy + 7) / 8 + ULONG64{px} * sy + py;
  bool ok = size != 0 && size <= kMaxFrameSize;
  if (ok && c->driverMode) {
    if (!b->memory || b->memorySize != size) ok = SetFrameMemory(c, b, static_cast<ULONG>(size)) == STATUS_SUCCESS;
  } else if (ok && (!b->d.data || size > b->memorySize)) {
    b->d.dataSize = 0;
    ++s->stats[kStreamBufferTooSmall];
    ok = false;
  }
  if (!ok) {
    if (created) FinishFrame(s, i, false);
    return false;
  }
  FrameDescriptor& d = b->d;
  d.hostTimestamp = static_cast<ULONG64>(Now());
  d.blockId = block;
  d.pixelFormat = pf;
  d.dataSize = static_cast<ULONG>(size);
  d.sizeX = sx;
  d.sizeY = sy;
  d.offsetX = ox;
  d.offsetY = oy;
  d.paddingX = px;
  d.paddingY = py;
  d.lineSize = static_cast<ULONG>((bits * sx + 8 * ULONG64{px} + 7) / 8);
  d.payloadType = 1;
  d.cameraTimestamp = ts;
  if (LeaderRepeats(s, block, ts, resent)) {
    FinishFrame(s, i, false);
    return false;
  }
  *slot = i;
  return true;
}

bool HandleChunkLeader(Channel* c, Stream* s, ULONG block, ULONG64 ts, bool resent, int* slot) {
  int i = FindSlot(s, block);
  bool created = false;
  if (i < 0) {
    i = CreateSlot(c, s, block);
    created = i >= 0;
  }
  if (i < 0) return false;
  Buffer* b = &s->buffers[s->slots[i].buffer];
  bool ok = true;
  if (!c->driverMode) {
    if (b->d.dataSize > b->memorySize) {
      b->d.dataSize = 0;
      ++s->stats[kStreamBufferTooSmall];
      ok = false;
    }
  } else if (!c->chunkSize) {
    ok = false;  // no size has been set for chunk buffers
  } else if (b->memorySize != c->chunkSize || !b->memory) {
    ok = SetFrameMemory(c, b, c->chunkSize) == STATUS_SUCCESS;
    b->d.dataSize = b->memorySize;
  }
  if (!ok) {
    if (created) FinishFrame(s, i, false);
    return false;
  }
  FrameDescriptor& d = b->d;
  d.hostTimestamp = static_cast<ULONG64>(Now());
  d.blockId = block;
  d.payloadType = 4;
  d.cameraTimestamp = ts;
  d.lineSize = static_cast<ULONG>((((d.pixelFormat >> 16) & 0xFF) * ULONG64{d.sizeX} + 8 * ULONG64{d.paddingX} + 7) / 8);
  if (LeaderRepeats(s, block, ts, resent)) {
    FinishFrame(s, i, false);
    return false;
  }
  *slot = i;
  return true;
}

bool HandleLeader(Channel* c, Stream* s, const Packet& p, ULONG off, ULONG block, ULONG id, bool resent, int* slot) {
  UCHAR l[12];
  if (!Copy(p, off, l, sizeof l) || id != 0 || block == 0) return false;
  ULONG type = Be16(l + 2);
  ULONG64 ts = Be64(l + 4);
  if (type == 1) return HandleImageLeader(c, s, p, off + 12, block, ts, resent, slot);
  if (type == 4) return HandleChunkLeader(c, s, block, ts, resent, slot);
  return false;
}

// The slot rules shared by payload and trailer packets. Returns -1 when
// the packet is done with (*accepted says how; *slot is the slot that
// stored an accepted one), else the slot to fill.
int SlotForData(Channel* c, Stream* s, const Packet& p, ULONG gvsp, ULONG block, ULONG id, bool* accepted,
                int* slot) {
  *accepted = false;
  int i = FindSlot(s, block);
  *slot = i;
  if (ResendOn(c)) {
    if (i < 0) {
      if (g.params.frameStartOnlyOnLeader == 1 || Repeats(s, block)) return -1;
      i = CreateSlot(c, s, block);
      if (i < 0) return -1;
      *slot = i;
      Slot& sl = s->slots[i];
      sl.cursor = 0;
      sl.retry = 1;
      SendRequest(c, s, block, 0);
      ArmTimer(s, i);
      *accepted = StorePacket(c, sl, p, gvsp);
      return -1;
    }
    Slot& sl = s->slots[i];
    if (id < sl.cursor) return -1;
    if (id > sl.cursor && !sl.leader) {
      *accepted = StorePacket(c, sl, p, gvsp);
      return -1;
    }
  }
  if (i < 0 || !s->slots[i].leader) return -1;
  return i;
}

bool HandlePayload(Channel* c, Stream* s, const Packet& p, ULONG gvsp, ULONG block, ULONG id, int* slot) {
  if (id == 0 || block == 0) return false;
  bool accepted;
  int i = SlotForData(c, s, p, gvsp, block, id, &accepted, slot);
  if (i < 0) return accepted;
  Slot& sl = s->slots[i];
  Buffer* b = &s->buffers[sl.buffer];
  ULONG type = b->d.payloadType;
  if (type != 1 && type != 4) return false;
  ULONG off = gvsp + 8, length = p.end - off;
  ULONG size = sl.payloadSize > length ? sl.payloadSize : length;
  if (id > LastPayloadId(FrameBytes(*b), size) || (sl.trailer && id >= sl.trailerId)) return false;  // not of this frame
  bool missing = IdRemove(&sl.missing, id);
  if (!missing && id <= sl.highest) return false;  // a repeat
  if (size != sl.payloadSize) {
    sl.payloadSize = size;
    if (type == 1) sl.expected = ExpectedPacketCount(b->d, size);
  }
  ULONG64 at = ULONG64{sl.payloadSize} * (id - 1);
  ULONG64 dst = at < b->memorySize ? at : b->memorySize;
  ULONG n = static_cast<ULONG>(length < b->memorySize - dst ? length : b->memorySize - dst);
  if (n && !Copy(p, off, reinterpret_cast<UCHAR*>(b->d.data) + dst, n)) {
    if (missing) IdInsert(&sl.missing, id);
    return false;
  }
  if (!missing) NoteGap(c, sl, id);
  if (id > sl.highest) sl.highest = id;
  return true;
}

bool HandleTrailer(Channel* c, Stream* s, const Packet& p, ULONG gvsp, ULONG block, ULONG id, int* slot) {
  UCHAR t[8];
  if (!Copy(p, gvsp + 8, t, 4) || id == 0 || block == 0) return false;
  bool accepted;
  int i = SlotForData(c, s, p, gvsp, block, id, &accepted, slot);
  if (i < 0) return accepted;
  Slot& sl = s->slots[i];
  if (sl.trailer) return false;  // a repeat
  if (sl.payloadSize && id > LastPayloadId(FrameBytes(s->buffers[sl.buffer]), sl.payloadSize) + 1) return false;
  ULONG type = s->buffers[sl.buffer].d.payloadType;
  if (type == 1) return Copy(p, gvsp + 12, t + 4, 4);
  if (type == 4) {
    sl.expected = id + 1;
    return true;
  }
  return false;
}

bool StatusAccepted(ULONG st) {
  return st == 0 || st == 0x0100 || (st >= 0x8001 && st <= 0x800E) || st == 0x8011 || st == 0x8012 ||
         st == 0xFFFF;
}

void HandleGvsp(Channel* c, Stream* s, const Packet& p, ULONG offset) {
  UCHAR h[8];
  if (!Copy(p, offset, h, sizeof h)) return;
  ULONG status = Be16(h), block = Be16(h + 2), id = Be24(h + 5);
  UCHAR format = h[4];
  if (!StatusAccepted(status)) {
    Ignore(s);
    return;
  }
  if (status != 0 && status != 0x0100) {
    if ((status == 0x8011 || status == 0x8012) && ResendOn(c)) {
      int i = FindSlot(s, block);
      if (i >= 0) {
        s->slots[i].gaveUp = true;
        c->checkPending = true;
      }
    }
    return;
  }
  bool accepted = false;
  int i = -1;
  if (format == 1) accepted = HandleLeader(c, s, p, offset + 8, block, id, status == 0x0100, &i);
  else if (format == 2) accepted = HandleTrailer(c, s, p, offset, block, id, &i);
  else if (format == 3) accepted = HandlePayload(c, s, p, offset, block, id, &i);
  if (!accepted) Ignore(s);
  else if (i >= 0) AccountPacket(c, s, i, id, format);
}

void CheckTimeouts(Channel* c, Stream* s, int i) {
  Slot& sl = s->slots[i];
  if (ResendOn(c)) {
    if (sl.gaveUp) return;
    if (!sl.resendOn) {
      sl.gaveUp = true;
      return;
    }
    LONGLONG age = (Now() - sl.created) * 1000000 / g.frequency;
    if (g.params.maxFrameTime && age > static_cast<LONGLONG>(g.params.maxFrameTime) * 1000) {
      sl.gaveUp = true;
      ++g.counters.frameTimeExceeded;
      return;
    }
    if (sl.armed && TimedOut(sl)) ResendOrGiveUp(c, s, i);
    return;
  }
  int used = 0;
  for (int k = 0; k < kSlots; ++k) used += s->inUse[k];
  if (used >= 2) sl.gaveUp = true;
}

void AllocateTimers(Channel* c, FilterModule* m) {
  SendResources* r = FindSendResources(m->handle);
  if (!r || !r->ready) return;
  for (Stream* s = c->streams; s; s = s->next)
    for (int i = 0; i < kSlots; ++i)
      if (!s->timers[i] && NdisAllocateTimerObject(m->handle, &r->timerChars, &s->timers[i]) != NDIS_STATUS_SUCCESS)
        s->timers[i] = nullptr;
}

}  // namespace

SendResources* FindSendResources(NDIS_HANDLE module) {
  for (SendResources* r = g.sendResources; r; r = r->next)
    if (r->module->handle == module) return r;
  return nullptr;
}

namespace {
bool JudgeOldest(Channel* c, Stream* s);
}

// Judges the oldest frame; once that one is finished, the next oldest, so
// that a newer frame completed behind it is delivered without waiting for
// another packet.
void CheckFrameCompletion(Channel* c, Stream* s) {
  while (JudgeOldest(c, s)) {
  }
}

namespace {
bool JudgeOldest(Channel* c, Stream* s) {
  int i = -1;
  for (int k = 0; k < kSlots; ++k) {
    if (!s->inUse[k]) continue;
    if (i < 0) {
      i = k;
      continue;
    }
    const FrameDescriptor& a = s->buffers[s->slots[k].buffer].d;
    const FrameDescriptor& b = s->buffers[s->slots[i].buffer].d;
    // Oldest by camera timestamp; timestamps may all be 0, so ties go by age.
    if (a.cameraTimestamp < b.cameraTimestamp ||
        (a.cameraTimestamp == b.cameraTimestamp && s->slots[k].created < s->slots[i].created))
      i = k;
  }
  if (i < 0) return false;
  Slot& sl = s->slots[i];
  bool complete = sl.leader && sl.trailer && !sl.missing.count && !sl.gaveUp;
  if (!complete) {
    CheckTimeouts(c, s, i);
    if (!sl.gaveUp) return false;
  }
  CancelTimer(s, i);
  const Parameters& p = g.params;
  bool deliver = complete;
  if (!complete && p.acceptIncomplete == 1 && sl.leader && sl.received >= sl.expected - p.maxMissing) {
    deliver = true;
    ++g.counters.incomplete;
    ++s->stats[kStreamIncomplete];
  }
  LONGLONG lost = sl.trailer ? LONGLONG{sl.trailerId} + 1 - sl.received : LONGLONG{sl.expected} - sl.received;
  if (lost > 0) {
    s->stats[kStreamLost] += static_cast<ULONG64>(lost);
    g.counters.lost += static_cast<ULONG64>(lost);
  }
  FrameDescriptor& d = s->buffers[sl.buffer].d;
  c->lastTimestamp = d.cameraTimestamp;
  c->lastBlock = sl.blockId;
  s->finished[s->finishedNext++ % kFinishedBlocks] = Finished{d.cameraTimestamp, sl.blockId, sl.leader};
  if (s->finishedCount < kFinishedBlocks) ++s->finishedCount;
  if (deliver) {
    s->stats[kStreamAllPackets] = g.counters.all;
    s->stats[kStreamLeaders] = g.counters.leaders;
    s->stats[kStreamPayloads] = g.counters.payloads;
    s->stats[kStreamTrailers] = g.counters.trailers;
    s->stats[kStreamCleared] = 0;
    std::memcpy(d.stats, s->stats, sizeof d.stats);
  } else {
    ++g.counters.lostImages;
    ++s->stats[kStreamLostImages];
  }
  FinishFrame(s, i, deliver);
  return true;
}
}  // namespace

bool ClassifyPacket(FilterModule* m, PNET_BUFFER nb, bool atDispatch, bool locked) {
  auto* h = static_cast<const UCHAR*>(NdisGetDataBuffer(nb, 42, nullptr, 1, 0));
  if (!h) return false;
  ULONG l3 = 14, type = Be16(h + 12);
  if (type == 0x8100) {
    h = static_cast<const UCHAR*>(NdisGetDataBuffer(nb, 46, nullptr, 1, 0));
    if (!h) return false;
    type = Be16(h + 16);
    l3 = 18;
  }
  const UCHAR* ip = h + l3;
  if (type != 0x0800 || ip[0] != 0x45 || ip[9] != 17 || (Be16(ip + 6) & 0x3FFF) != 0) return false;
  ULONG udpLength = Be16(ip + 24);
  if (udpLength < 16 || 20 + udpLength > Be16(ip + 2) || l3 + 20 + udpLength > nb->DataLength) return false;
  ULONG port = Be16(ip + 22), key = Be32(ip + 12);

  KIRQL irql = DISPATCH_LEVEL;
  if (locked) atDispatch = true;
  else if (atDispatch) KeAcquireSpinLockAtDpcLevel(&g.lock);
  else irql = KeAcquireSpinLockRaiseToDpc(&g.lock);
  ULONG index;
  Channel* c = LookupStreamPort(port, &index) ? FindChannel(key) : nullptr;
  // Below DISPATCH_LEVEL an IOCTL that holds the channel is waited for.
  while (c && !atDispatch && c->busy) {
    KeReleaseSpinLock(&g.lock, irql);
    LARGE_INTEGER d;
    d.QuadPart = -100;
    KeDelayExecutionThread(KernelMode, FALSE, &d);
    irql = KeAcquireSpinLockRaiseToDpc(&g.lock);
    c = LookupStreamPort(port, &index) ? FindChannel(key) : nullptr;
  }
  if (!c) {
    if (locked) return false;
    if (atDispatch) KeReleaseSpinLockFromDpcLevel(&g.lock);
    else KeReleaseSpinLock(&g.lock, irql);
    return false;
  }
  ++g.counters.all;
  Stream* s = FindStream(c, index);
  if (!s) {
    ++g.counters.lost;
  } else if (c->resources && s->buffers && (c->driverMode || c->userComplete)) {
    ++s->stats[kStreamPackets];
    if (!c->requestBuilt) {
      c->module = m->handle;
      BuildRequest(c, h, l3, port);
      AllocateTimers(c, m);
    }
    // A datagram that lies whole in the current MDL (h points into it) is
    // read in place, without walking the chain for each field.
    const ULONG end = l3 + 20 + udpLength;
    const bool contiguous = nb->CurrentMdl->ByteCount - nb->CurrentMdlOffset >= end;
    HandleGvsp(c, s, Packet{nb, contiguous ? h : nullptr, end}, l3 + 28);
    if (c->checkPending) {
      CheckFrameCompletion(c, s);
      c->checkPending = false;
    }
  }
  if (locked) return true;
  if (atDispatch) KeReleaseSpinLockFromDpcLevel(&g.lock);
  else KeReleaseSpinLock(&g.lock, irql);
  return true;
}

void ResendTimer(PVOID, PVOID context, PVOID, PVOID) {
  auto* slot = static_cast<Slot*>(context);
  KeAcquireSpinLockAtDpcLevel(&g.lock);
  const LONGLONG now = Now();
  for (LIST_ENTRY* e = g.channels.Flink; e != &g.channels; e = e->Flink) {
    auto* c = CONTAINING_RECORD(e, Channel, link);
    if (!c->resources) continue;
    for (Stream* s = c->streams; s; s = s->next) {
      if (slot < s->slots || slot >= s->slots + kSlots) continue;
      int i = static_cast<int>(slot - s->slots);
      slot->timerAt = 0;
      if (s->inUse[i] && !slot->gaveUp && slot->armed && slot->active && !slot->timerDisabled && slot->deadline) {
        if (now < slot->deadline) {
          // Armed again since this timer was set: it waits for the rest.
          SetTimer(s, i, slot->deadline - now);
          KeReleaseSpinLockFromDpcLevel(&g.lock);
          return;
        }
        if (TimedOut(*slot)) ResendOrGiveUp(c, s, i);
        // A frame given up here finishes without waiting for another packet.
        if (c->checkPending) {
          CheckFrameCompletion(c, s);
          c->checkPending = false;
        }
      }
      KeReleaseSpinLockFromDpcLevel(&g.lock);
      return;
    }
  }
  KeReleaseSpinLockFromDpcLevel(&g.lock);
}

}  // namespace pktsieve
