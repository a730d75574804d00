/*
 * Keeps the frames in which stream blocks are assembled, and the lists they move through. A frame
 * tracks the packets of one block and may own its buffer. The queues link frames through the
 * frames' own prev and next, so a frame can be in one queue at a time and its `list` must name
 * that queue. The pool owns the frames and also keeps a ring of recent blocks, used to recognise
 * them by number. No function here takes a lock.
 */
#include "stream/CStreamPool.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tsx {

CSocketFrame::CSocketFrame()
    : CFrameRecord{},
      leaderReceived(false),
      trailerReceived(false),
      payloadBeforeLeader(false),
      openedByRequest(false),
      previousBlockChecked(false),
      dataSizeKnown(false),
      bytesPerPacket(0),
      receivedCount(0),
      nextExpectedId(0),
      packet1Seen(false),
      leaderRequestNs(0),
      leaderRequests(0),
      trailerId(0),
      trailerLength(0),
      dataEnd(0),
      lastPacketNs(0),
      trailerRequested(false),
      capacity(0),
      list(FrameList::Free),
      prev(nullptr),
      next(nullptr) {}

// Resets what belongs to one block and leaves the buffer, its size and the list membership alone.
// Clearing payloadType makes ExpectedCount return 0 until the type is set again, and clearing
// dataEnd keeps Grow from copying bytes of the previous block.
void CSocketFrame::StartBlock(uint16_t block, uint64_t nowNs) {
  leaderReceived = trailerReceived = payloadBeforeLeader = previousBlockChecked = dataSizeKnown = false;
  bytesPerPacket = receivedCount = nextExpectedId = 0;
  missing.clear();  // keeps its capacity: no allocation once warmed up
  queued.clear();
  packet1Seen = false;
  openedByRequest = false;
  leaderRequestNs = 0;
  leaderRequests = 0;
  trailerId = trailerLength = dataEnd = 0;
  lastPacketNs = nowNs;
  trailerRequested = false;
  blockId = block;
  payloadType = 0;
  hostTimestamp = nowNs;
}

uint32_t CSocketFrame::ExpectedCount() const {
  if (payloadType == kPayloadTypeImage) {
    if (!dataSizeKnown || bytesPerPacket == 0 || size == 0) return 0;
    // Data packets rounded up, plus leader and trailer: 10000 bytes at 1440 per packet give 7 + 2
    // = 9. The sum is made in 64 bits so that a large size cannot wrap.
    return uint32_t((uint64_t(size) + bytesPerPacket - 1) / bytesPerPacket + 2);
  }
  // Here the count is known only from the trailer: ids start at 0, so trailer id 8 means 9
  // packets. An id below 2 would leave no room for data between leader and trailer. 0 stands for
  // unknown.
  if (payloadType == kPayloadTypeChunkData && trailerReceived && trailerId >= 2) return trailerId + 1;
  return 0;
}

uint32_t CSocketFrame::LostCount() const {
  if (leaderReceived && trailerReceived) return uint32_t(missing.size());
  const uint32_t expected = ExpectedCount();
  // Without a leader the whole block counts as lost, or 0 if its length is unknown.
  if (!leaderReceived || expected == 0) return expected;
  // The gaps found so far, and every id from the next expected one to the
  // trailer (whose entry, when it was asked for, is not counted twice).
  uint32_t lost = 0;
  // With 9 expected, 6 as the next id and 2 and 8 missing, only 2 is counted here; 6, 7 and 8
  // follow from the subtraction, 4 in all.
  for (const CMissingPacket& m : missing) lost += m.packetId < nextExpectedId;
  return lost + (expected > nextExpectedId ? expected - nextExpectedId : 0);
}

bool CSocketFrame::AllocateExactly(uint32_t bytes) {
  if (owned && capacity == bytes) {
    size = bytes;
    return true;
  }
  // The old buffer goes first, so the two never take up memory together. Its content is lost, and
  // after a failed allocation the frame has no buffer and size 0.
  FreeBuffer();
  if (bytes == 0) {
    size = 0;
    return true;
  }
  owned.reset(new (std::nothrow) uint8_t[bytes]);
  if (!owned) {
    size = 0;
    return false;
  }
  capacity = size = bytes;
  SetData(owned.get());
  return true;
}

bool CSocketFrame::Grow(uint32_t bytes, uint64_t maxSize) {
  if (owned && capacity >= bytes) return true;
  if (bytes > maxSize) return false;
  // At least doubling keeps repeated growth from copying at every step: capacity 4000, a need of
  // 5000 and a maximum of 6000 give min(8000, 6000) = 6000.
  const uint64_t want = std::min<uint64_t>(std::max<uint64_t>(bytes, uint64_t(capacity) * 2), maxSize);
  std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[want]);
  if (!grown) return false;
  // Bytes already received are carried over. The old buffer is replaced only after this, so a
  // failed allocation leaves the frame as it was.
  if (owned && dataEnd) std::memcpy(grown.get(), owned.get(), std::min(dataEnd, capacity));
  owned = std::move(grown);
  capacity = uint32_t(want);
  SetData(owned.get());
  return true;
}

void CSocketFrame::FreeBuffer() {
  // For a user's buffer `owned` is empty, so only the pointer to it is dropped below.
  owned.reset();
  capacity = 0;
  size = 0;
  data = 0;
}

void CFrameQueue::PushBack(CSocketFrame* f) {
  f->prev = m_tail;
  f->next = nullptr;
  if (m_tail)
    m_tail->next = f;
  else
    m_head = f;
  m_tail = f;
  ++m_count;
}

// The frame must be in this very queue: a missing neighbour is taken to mean that it is the head
// or tail here, and the count drops regardless.
void CFrameQueue::Remove(CSocketFrame* f) {
  if (f->prev)
    f->prev->next = f->next;
  else
    m_head = f->next;
  if (f->next)
    f->next->prev = f->prev;
  else
    m_tail = f->prev;
  f->prev = f->next = nullptr;
  --m_count;
}

void CStreamPool::MoveTo(CSocketFrame* f, FrameList to) {
  // Must come before `list` changes, as that field tells which queue to unlink from. Moving a
  // frame to the list it is in puts it at the tail.
  List(f->list).Remove(f);
  f->list = to;
  List(to).PushBack(f);
}

void CStreamPool::Release() {
  // The queues hold bare pointers to the frames, so they are emptied before the frames are
  // destroyed.
  for (auto& l : lists) l.Clear();
  parked.clear();
  frames.clear();  // frees engine-owned buffers; user buffers are only pointed at
  initialised = false;
  userOwned = false;
  userBuffersAdded = 0;
}

bool CStreamPool::Initialise(uint32_t n, bool userOwnedBuffers) {
  Release();
  try {
    frames.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
      frames.push_back(std::make_unique<CSocketFrame>());
      CSocketFrame* f = frames.back().get();
      // Equals the position in `frames`, which Own relies on to find the frame again.
      f->index = i;
      f->list = FrameList::Free;
      List(FrameList::Free).PushBack(f);
    }
  } catch (const std::bad_alloc&) {
    // Running out of memory midway undoes everything, so no partly filled pool remains.
    Release();
    return false;
  }
  initialised = List(FrameList::Free).Count() == n;
  userOwned = initialised && userOwnedBuffers;
  return initialised;
}

CSocketFrame* CStreamPool::FindAssembling(uint16_t block) const {
  for (CSocketFrame* f = List(FrameList::Assembling).Head(); f; f = f->next)
    if (f->blockId == block) return f;
  return nullptr;
}

CSocketFrame* CStreamPool::Own(const CFrameRecord* f) const {
  if (!f || f->index >= frames.size()) return nullptr;
  CSocketFrame* mine = frames[f->index].get();
  // The address decides, not the index: a copy of a record has a valid index but is refused. The
  // index is read first, so f must point to a readable record.
  return static_cast<const CFrameRecord*>(mine) == f ? mine : nullptr;
}

bool CStreamPool::AnyOut() const {
  if (!List(FrameList::Held).Empty()) return true;
  // A completed frame can be handed out without leaving this list, so an empty Held list alone
  // does not settle it.
  for (CSocketFrame* f = List(FrameList::Completed).Head(); f; f = f->next)
    if (f->handedOut) return true;
  return false;
}

void CStreamPool::RememberBlock(const CSocketFrame& f) {
  // Overwrites the oldest entry once the ring is full. Without a leader the timestamp is stored as
  // 0.
  recentBlocks[recentNext] = {uint16_t(f.blockId), f.leaderReceived, f.leaderReceived ? f.cameraTimestamp : 0};
  recentNext = (recentNext + 1) % kRecentBlocks;
}

bool CStreamPool::IsRecentBlock(uint16_t block) const { return block != 0 && FindRemembered(block); }

const CRememberedBlock* CStreamPool::FindRemembered(uint16_t block) const {
  for (std::size_t k = 1; k <= kRecentBlocks; ++k) {
    // Goes from newest to oldest, so a number used again finds its latest entry. Adding
    // kRecentBlocks keeps the index from falling below zero: in a ring of 8 with recentNext 0, k =
    // 1 gives slot 7.
    const CRememberedBlock& r = recentBlocks[(recentNext + kRecentBlocks - k) % kRecentBlocks];
    if (r.block == block && block != 0) return &r;
  }
  return nullptr;
}

// Release does not do this, so the remembered blocks outlast the frames until this is called.
void CStreamPool::ForgetBlocks() {
  std::fill(std::begin(recentBlocks), std::end(recentBlocks), CRememberedBlock{});
  recentNext = 0;
  lastCompletedBlock = 0;
}

}  // namespace tsx
