// The packet path of the socket image engine: GVSP datagrams checked,
// frames opened on leaders (or on early payload packets), payload copied
// into the frame buffers at their offsets, and frames declared completed,
// completed with missing packets, or lost.
#include <algorithm>
#include <cstring>

#include "engine/CSocketImageEngine.h"
#include "tessaron/gvsp/GvspPackets.h"
#include "tessaron/image/PixelType.h"

namespace tsx {

using namespace gvsp;

namespace {

// The block before `b`: block ids run 1..65535 and skip 0.
uint16_t Previous(uint16_t b) { return b == 1 ? 0xFFFF : uint16_t(b - 1); }

}  // namespace

void CSocketImageEngine::CountIgnored(CStreamPool& pool) {
  ++m_ignoredPackets;
  ++pool.ignoredPackets;
}

void CSocketImageEngine::ProcessLocked(uint32_t sender, uint32_t stream, const uint8_t* data, std::size_t length,
                                       const uint8_t* payload) {
  ++m_allPackets;
  Channel* c = FindChannel(sender);
  if (!c || !c->enabled || stream >= c->pools.size()) {
    ++m_ignoredPackets;
    return;
  }
  CStreamPool& pool = *c->pools[stream];
  if (!Receives(pool)) {
    ++m_ignoredPackets;
    return;
  }
  if (!HandlePacket(*c, pool, stream, data, length, payload)) CountIgnored(pool);
}

bool CSocketImageEngine::HandlePacket(Channel& ch, CStreamPool& pool, uint32_t stream, const uint8_t* data,
                                      std::size_t length, const uint8_t* payload) {
  ++pool.packetCounter;
  if (length < kHeaderSize) return false;
  const PacketHeader h = Load<PacketHeader>(data);
  const uint16_t status = h.status.get();
  if (status != kStatusSuccess && status != kStatusResent) return false;
  const uint16_t b = h.blockId.get();
  const uint8_t format = h.format;
  const uint32_t n = h.packetId.get();

  if (status == kStatusSuccess && b != 0) RequestMissedBlocks(ch, pool, stream, b);

  Result r = Result::Ignore;
  switch (format) {
    case kFormatLeader: r = HandleLeader(pool, status, b, n, data, length); break;
    case kFormatTrailer: r = HandleTrailer(pool, b, n, data, length); break;
    case kFormatPayload:
      r = HandlePayload(ch, pool, stream, status, b, n, data, length, payload);
      if (r == Result::CopyNow) r = CopyPayload(pool, b, n, data, length, payload);
      break;
    default: break;
  }
  if (r == Result::Ignore) CountIgnored(pool);
  if (r == Result::Accept) MarkPacket(ch, pool, stream, format, b, n);

  CheckCompletion(pool, Previous(b));
  ProcessQueued(ch, pool, stream, b);
  // A frame whose gaps were filled after its trailer completes now.
  if (const CSocketFrame* f = pool.FindAssembling(b); f && f->trailerReceived) CheckCompletion(pool, b);

  if (pool.packetCounter % std::max<uint32_t>(m_resendCheckPacketsCount, 1) == 0) {
    ResendCheck(ch, pool, stream, b);
    ResendCheck(ch, pool, stream, Previous(b));
    ResendCheck(ch, pool, stream, Previous(Previous(b)));
  }
  return true;
}

// A block of which not one packet came leaves a gap in the block ids that
// no later packet can reveal as a gap of a frame: its leader and packet 1
// are asked for, and the frame is then filled like any other.
void CSocketImageEngine::RequestMissedBlocks(Channel& ch, CStreamPool& pool, uint32_t stream, uint16_t block) {
  const uint16_t newest = pool.newestBlock;
  pool.newestBlock = block;
  if (newest == 0 || newest == block) return;
  const int16_t ahead = int16_t(uint16_t(block - newest));
  if (ahead < 0 && ahead > -64) {
    pool.newestBlock = newest;  // a late packet of an older block
    return;
  }
  if (ahead < 2 || ahead > kMaxMissedBlocks + 1) return;  // none missed, or a camera counting anew
  if (!m_enablePacketResend || !ch.packetResend) return;
  for (uint16_t b = uint16_t(newest + 1); b != block; ++b) {
    if (b == 0 || pool.FindAssembling(b) || pool.IsRecentBlock(b)) continue;
    CSocketFrame* f = StartFrame(pool, b);
    if (!f) return;
    f->payloadBeforeLeader = true;
    f->openedByRequest = true;
    HousekeepingNeeded();
    RequestPackets(ch, pool, stream, b, 0, 1);
    f->leaderRequests = 1;
    f->leaderRequestNs = Now();
  }
}

CSocketFrame* CSocketImageEngine::StartFrame(CStreamPool& pool, uint16_t block) {
  CSocketFrame* f = pool.List(FrameList::Free).Head();
  if (!f) return nullptr;
  f->StartBlock(block, Now());
  pool.MoveTo(f, FrameList::Assembling);
  return f;
}

CSocketImageEngine::Result CSocketImageEngine::HandleLeader(CStreamPool& pool, uint16_t status, uint16_t block,
                                                             uint32_t packetId, const uint8_t* data,
                                                             std::size_t length) {
  if (packetId != 0 || block == 0 || length < kChunkLeaderSize) return Result::Ignore;
  ++pool.leadersHandled;
  const ChunkLeader leader = Load<ChunkLeader>(data);
  if (!pool.FindAssembling(block) && (block == pool.lastCompletedBlock || pool.IsRecentBlock(block))) {
    // A leader sent again for a frame that is done with answers a request
    // made twice; it starts nothing.
    if (status == kStatusResent) return Result::Ignore;
    if (!StartsNewRun(pool, block, leader.timestamp.get())) {
      // A copy of a frame done with, with the late copies of its packets.
      DropParked(pool, block);
      return Result::Ignore;
    }
    pool.ForgetBlocks();
    pool.newestBlock = block;
  }
  const uint16_t type = leader.payloadType.get();
  if (type == kPayloadImage ? length < kImageLeaderSize : type != kPayloadChunkData) return Result::Ignore;
  // Without a free record the oldest frame being assembled makes room,
  // unless this block already has its record.
  if (pool.Full() && !pool.FindAssembling(block)) {
    CSocketFrame* oldest = pool.List(FrameList::Assembling).Head();
    if (!oldest) return Result::Ignore;
    Abandon(pool, oldest);
  }
  const Result r =
      type == kPayloadImage ? HandleImageLeader(pool, block, data) : HandleChunkLeader(pool, block, data, length);
  if (r == Result::Accept) AdoptParked(pool, *pool.FindAssembling(block));
  return r;
}

// A leader repeats a frame done with when that frame was given up without
// its leader (the leader answers a request for it), or when it carries that
// frame's camera time stamp. A camera without a clock stamps every frame 0
// (and one whose clock starts again stamps its first frame 0): then only a
// leader of the newest frame done with is taken for a copy. The packet
// filter driver follows the same rule.
bool CSocketImageEngine::StartsNewRun(const CStreamPool& pool, uint16_t block, uint64_t ts) {
  const CRememberedBlock* r = pool.FindRemembered(block);
  if (!r || !r->leader) return false;
  if (r->cameraTimestamp != ts) return true;
  return ts == 0 && r != &pool.NewestRemembered();
}

void CSocketImageEngine::ParkPacket(CStreamPool& pool, uint16_t block, uint32_t packetId, const uint8_t* data,
                                    std::size_t length, const uint8_t* payload) {
  DropParked(pool, 0);
  if (pool.parked.size() >= kMaxParkedPackets) {
    pool.parked.pop_front();
    CountIgnored(pool);
  }
  pool.parked.push_back(
      {CopyPacket(block, packetId, kFormatPayload, data, length, payload), Now(), pool.leadersHandled});
}

// Parked packets wait for the next leader: when it is theirs (and it opens
// a frame) they are taken; any other goes.
void CSocketImageEngine::AdoptParked(CStreamPool& pool, CSocketFrame& f) {
  const uint64_t now = Now();
  for (auto it = pool.parked.begin(); it != pool.parked.end();) {
    if (it->packet.blockId != f.blockId || it->leadersBefore + 1 != pool.leadersHandled ||
        now - it->arrivedNs > kParkedNs) {
      ++it;
      continue;
    }
    if (it->packet.packetId == 1) f.packet1Seen = true;
    if (f.queued.size() < kMaxQueuedPackets) {
      // In packet order: the packets that overtook the leader show no gap
      // among themselves.
      const auto at = std::find_if(f.queued.begin(), f.queued.end(), [&](const CQueuedPacket& q) {
        return q.packetId > it->packet.packetId;
      });
      f.queued.insert(at, std::move(it->packet));
    } else {
      CountIgnored(pool);
    }
    it = pool.parked.erase(it);
  }
  DropParked(pool, 0);
}

void CSocketImageEngine::DropParked(CStreamPool& pool, uint16_t block) {
  const uint64_t now = Now();
  for (auto it = pool.parked.begin(); it != pool.parked.end();) {
    // A leader came after it that did not take it: the stream went on.
    if (it->packet.blockId == block || it->leadersBefore < pool.leadersHandled || now - it->arrivedNs > kParkedNs) {
      it = pool.parked.erase(it);
      CountIgnored(pool);
    } else {
      ++it;
    }
  }
}

CSocketImageEngine::Result CSocketImageEngine::HandleImageLeader(CStreamPool& pool, uint16_t block,
                                                                  const uint8_t* data) {
  CSocketFrame* f = pool.FindAssembling(block);
  const bool started = !f;
  if (!f) f = StartFrame(pool, block);
  if (!f) return Result::Ignore;
  if (f->leaderReceived) return Result::Ignore;
  auto refuse = [&] {
    if (started) pool.MoveTo(f, FrameList::Free);
    return Result::Ignore;
  };

  const ImageLeader m = Load<ImageLeader>(data);
  const uint32_t pixelType = m.pixelFormat.get(), width = m.sizeX.get(), height = m.sizeY.get();
  const uint32_t paddingX = m.paddingX.get(), paddingY = m.paddingY.get();
  // Sizes from the wire are taken in 64 bits and bounded.
  const uint64_t size = ImageSize(pixelType, width, height, paddingX, paddingY);
  const uint64_t lineSize = LineSize(pixelType, width, paddingX);
  if (size == 0 || size > m_maxFrameSize || lineSize > UINT32_MAX) return refuse();
  if (!pool.userOwned) {
    if (!f->AllocateExactly(uint32_t(size))) return refuse();
  } else {
    if (!f->data || size > f->capacity) {
      f->size = 0;
      return refuse();
    }
    f->size = uint32_t(size);
  }
  f->width = width;
  f->height = height;
  f->offsetX = m.offsetX.get();
  f->offsetY = m.offsetY.get();
  f->paddingX = paddingX;
  f->paddingY = paddingY;
  f->pixelType = pixelType;
  f->hostTimestamp = Now();
  f->payloadType = kPayloadTypeImage;
  f->cameraTimestamp = m.timestamp.get();
  f->lineSize = uint32_t(lineSize);
  return Result::Accept;
}

// A chunk leader tells no size: the frame takes the buffer it has and (with
// engine buffers) grows it as the payload arrives.
CSocketImageEngine::Result CSocketImageEngine::HandleChunkLeader(CStreamPool& pool, uint16_t block,
                                                                  const uint8_t* data, std::size_t length) {
  CSocketFrame* f = pool.FindAssembling(block);
  const bool started = !f;
  if (!f) f = StartFrame(pool, block);
  if (!f) return Result::Ignore;
  if (f->leaderReceived) return Result::Ignore;
  if (pool.userOwned && !f->data) {
    f->size = 0;
    if (started) pool.MoveTo(f, FrameList::Free);
    return Result::Ignore;
  }
  const ChunkLeader m = Load<ChunkLeader>(data);
  f->size = f->capacity;
  f->pixelType = length >= sizeof(ChunkLeaderWithFormat) ? Load<ChunkLeaderWithFormat>(data).pixelFormat.get() : 0;
  f->width = f->height = f->offsetX = f->offsetY = f->paddingX = f->paddingY = f->lineSize = 0;
  f->payloadType = kPayloadTypeChunkData;
  f->hostTimestamp = Now();
  f->cameraTimestamp = m.timestamp.get();
  return Result::Accept;
}

bool CSocketImageEngine::GapTooLarge(const CSocketFrame& f, uint32_t packetId) const {
  return packetId > f.nextExpectedId && packetId - f.nextExpectedId + f.missing.size() > kMaxMissingEntries;
}

CSocketImageEngine::Result CSocketImageEngine::HandleTrailer(CStreamPool& pool, uint16_t block, uint32_t packetId,
                                                              const uint8_t* data, std::size_t length) {
  if (packetId < 2 || block == 0) return Result::Ignore;
  CSocketFrame* f = pool.FindAssembling(block);
  if (!f) return Result::Ignore;
  // Once the packet count is known the trailer's id is too.
  const uint32_t expected = f->ExpectedCount();
  if (f->payloadType == kPayloadTypeImage && expected != 0 && packetId != expected - 1) return Result::Ignore;
  if (f->payloadType == kPayloadTypeChunkData && f->trailerReceived && packetId != f->trailerId)
    return Result::Ignore;
  if (GapTooLarge(*f, packetId)) return Result::Ignore;
  if (!f->trailerReceived) {
    f->trailerId = packetId;
    f->trailerLength = length >= kTrailerSize ? Load<Trailer>(data).sizeYOrLength.get() : 0;
  }
  return Result::Accept;
}

void CSocketImageEngine::RequestLeaderOrPacket1(Channel& ch, CStreamPool& pool, uint32_t stream, CSocketFrame& f,
                                                bool onlyPacket1) {
  const uint64_t now = Now();
  if (now - f.leaderRequestNs <= uint64_t(m_packetResendResponseTimeoutUs) * 1000 ||
      f.leaderRequests >= m_maxResendPacketRetry)
    return;
  if (onlyPacket1) {
    RequestPackets(ch, pool, stream, uint16_t(f.blockId), 1, 1);
  } else if (!f.leaderReceived && !f.packet1Seen) {
    RequestPackets(ch, pool, stream, uint16_t(f.blockId), 0, 1);
  } else if (!f.packet1Seen) {
    RequestPackets(ch, pool, stream, uint16_t(f.blockId), 1, 1);
  } else if (!f.leaderReceived) {
    RequestPackets(ch, pool, stream, uint16_t(f.blockId), 0, 0);
  } else {
    return;
  }
  ++f.leaderRequests;
  f.leaderRequestNs = now;
}

CSocketImageEngine::Result CSocketImageEngine::HandlePayload(Channel& ch, CStreamPool& pool, uint32_t stream,
                                                              uint16_t status, uint16_t block, uint32_t packetId,
                                                              const uint8_t* data, std::size_t length,
                                                              const uint8_t* payload) {
  if (packetId == 0 || block == 0 || length <= kHeaderSize) return Result::Ignore;
  CSocketFrame* f = pool.FindAssembling(block);
  if (!f) {
    // A payload packet before its leader opens the frame and asks for the
    // leader (and packet 1), unless the block is done with.
    if (m_frameStartOnlyOnLeader) return Result::Ignore;
    if (block == pool.lastCompletedBlock || pool.IsRecentBlock(block)) {
      // A resent one answers an old request. Another may be a late copy or
      // the first packet of a camera counting anew, ahead of its leader:
      // the leader tells.
      if (status == kStatusResent) return Result::Ignore;
      ParkPacket(pool, block, packetId, data, length, payload);
      return Result::Done;
    }
    f = StartFrame(pool, block);
    if (!f) return Result::Ignore;
    f->payloadBeforeLeader = true;
    QueuePacket(*f, block, packetId, kFormatPayload, data, length, payload);
    if (packetId == 1) f->packet1Seen = true;
    if (packetId == 1)
      RequestPackets(ch, pool, stream, block, 0, 0);
    else
      RequestPackets(ch, pool, stream, block, 0, 1);
    f->leaderRequests = 1;
    f->leaderRequestNs = Now();
    return Result::Done;
  }
  if (f->payloadBeforeLeader && (!f->leaderReceived || !f->packet1Seen)) {
    QueuePacket(*f, block, packetId, kFormatPayload, data, length, payload);
    if (packetId == 1) f->packet1Seen = true;
    RequestLeaderOrPacket1(ch, pool, stream, *f, false);
    return Result::Done;
  }
  if (f->dataSizeKnown || packetId == 1) return Result::CopyNow;
  QueuePacket(*f, block, packetId, kFormatPayload, data, length, payload);
  RequestLeaderOrPacket1(ch, pool, stream, *f, true);
  return Result::Done;
}

CSocketImageEngine::Result CSocketImageEngine::CopyPayload(CStreamPool& pool, uint16_t block, uint32_t packetId,
                                                            const uint8_t* data, std::size_t length,
                                                            const uint8_t* payload) {
  CSocketFrame* f = pool.FindAssembling(block);
  if (!f || length <= kHeaderSize) return Result::Ignore;
  const uint8_t* from = payload ? payload : data + kHeaderSize;
  const bool chunk = f->payloadType == kPayloadTypeChunkData;
  if (!chunk && (f->payloadType != kPayloadTypeImage || f->size == 0)) return Result::Ignore;
  const uint32_t bytes = uint32_t(length - kHeaderSize);
  if (packetId == 1 && !f->dataSizeKnown) {
    f->bytesPerPacket = bytes;
    f->dataSizeKnown = true;
  }
  if (!f->dataSizeKnown) return Result::Ignore;
  // No packet beyond the frame's last one.
  const uint32_t expected = f->ExpectedCount();
  if (expected != 0 && packetId >= expected - 1) return Result::Ignore;
  if (GapTooLarge(*f, packetId)) return Result::Ignore;

  const uint64_t offset = uint64_t(packetId - 1) * f->bytesPerPacket;
  if (!chunk) {
    if (!f->data) return Result::Ignore;
    const uint64_t at = std::min<uint64_t>(f->size, offset);
    const uint64_t count = std::min<uint64_t>(f->size - at, bytes);
    // A placed payload is where it belongs already.
    if (f->Data() + at != from) std::memmove(f->Data() + at, from, std::size_t(count));
    return Result::Accept;
  }
  const uint64_t end = offset + bytes;
  if (end > m_maxFrameSize) return Result::Ignore;
  if (!pool.userOwned && !f->Grow(uint32_t(end), m_maxFrameSize)) return Result::Ignore;
  if (!f->data || offset >= f->capacity) return Result::Ignore;
  const uint64_t count = std::min<uint64_t>(f->capacity - offset, bytes);
  if (f->Data() + offset != from) std::memmove(f->Data() + offset, from, std::size_t(count));
  f->dataEnd = std::max<uint32_t>(f->dataEnd, uint32_t(offset + count));
  f->size = f->capacity;
  return Result::Accept;
}

CQueuedPacket CSocketImageEngine::CopyPacket(uint16_t block, uint32_t packetId, uint8_t format, const uint8_t* data,
                                             std::size_t length, const uint8_t* payload) {
  std::vector<uint8_t> bytes(data, data + (payload ? kHeaderSize : length));
  if (payload) bytes.insert(bytes.end(), payload, payload + (length - kHeaderSize));
  return {block, packetId, format, std::move(bytes)};
}

void CSocketImageEngine::QueuePacket(CSocketFrame& f, uint16_t block, uint32_t packetId, uint8_t format,
                                     const uint8_t* data, std::size_t length, const uint8_t* payload) {
  if (f.queued.size() >= kMaxQueuedPackets) return;
  f.queued.push_back(CopyPacket(block, packetId, format, data, length, payload));
}

void CSocketImageEngine::ProcessQueued(Channel& ch, CStreamPool& pool, uint32_t stream, uint16_t block) {
  for (CSocketFrame* f = pool.FindAssembling(block);
       f && !f->queued.empty() && f->leaderReceived && (f->packet1Seen || f->dataSizeKnown);
       f = pool.FindAssembling(block)) {
    // Packet 1 tells the packet length that places every other packet.
    if (!f->dataSizeKnown) {
      auto first = std::find_if(f->queued.begin(), f->queued.end(),
                                [](const CQueuedPacket& q) { return q.packetId == 1 && q.format == kFormatPayload; });
      if (first != f->queued.end()) std::rotate(f->queued.begin(), first, first + 1);
    }
    CQueuedPacket q = std::move(f->queued.front());
    f->queued.pop_front();
    if (q.format == kFormatPayload &&
        CopyPayload(pool, q.blockId, q.packetId, q.bytes.data(), q.bytes.size()) == Result::Accept)
      MarkPacket(ch, pool, stream, q.format, q.blockId, q.packetId);
    else
      CountIgnored(pool);
  }
}

void CSocketImageEngine::MarkPacket(Channel& ch, CStreamPool& pool, uint32_t stream, uint8_t format, uint16_t block,
                                    uint32_t packetId) {
  CSocketFrame* f = pool.FindAssembling(block);
  if (!f) return;
  TrackSequence(ch, pool, stream, *f, format, packetId);
  ++f->receivedCount;
  f->lastPacketNs = Now();
  switch (format) {
    case kFormatLeader:
      f->leaderReceived = true;
      ++m_leaderPackets;
      break;
    case kFormatTrailer:
      f->trailerReceived = true;
      ++m_trailerPackets;
      CheckCompletion(pool, block);
      break;
    default:
      ++m_payloadPackets;
      break;
  }
}

bool CSocketImageEngine::CheckCompletion(CStreamPool& pool, uint16_t block) {
  CSocketFrame* f = pool.FindAssembling(block);
  if (!f || !f->leaderReceived || !f->trailerReceived) return false;
  const uint32_t expected = f->ExpectedCount();
  if (expected == 0) return false;
  const bool complete = f->missing.empty() && f->receivedCount >= expected;
  if (!complete) {
    // An allowance above the frame's packet count accepts no frame.
    const uint32_t allowed = m_maxMissingPacketsCount;
    const bool acceptable = m_acceptIncompleteImage && allowed <= expected && f->missing.size() <= allowed &&
                            f->receivedCount >= expected - allowed;
    if (!acceptable) return false;
    ++m_incompleteImages;
    ++pool.incompleteImages;
    m_lostPackets += f->missing.size();
    pool.lostPackets += f->missing.size();
  }
  if (f->payloadType == kPayloadTypeChunkData)
    f->size = f->trailerLength ? std::min(f->trailerLength, f->dataEnd) : f->dataEnd;
  f->missingPackets = pool.lostPackets;
  f->queued.clear();
  pool.MoveTo(f, FrameList::Completed);
  pool.lastCompletedBlock = block;
  pool.RememberBlock(*f);
  return true;
}

void CSocketImageEngine::Abandon(CStreamPool& pool, CSocketFrame* f) {
  const uint32_t lost = f->LostCount();
  pool.MoveTo(f, FrameList::Free);
  pool.RememberBlock(*f);
  f->queued.clear();
  ++m_lostImages;
  ++pool.lostImages;
  m_lostPackets += lost;
  pool.lostPackets += lost;
}

bool CSocketImageEngine::Housekeeping() {
  if (m_stopping) return false;
  std::lock_guard<std::mutex> lock(m_channelMutex);
  if (m_stopping) return false;
  const uint64_t now = Now();
  const uint64_t maxAge = uint64_t(m_maxFrameTimeMs) * 1000000;
  const uint64_t quiet = std::max<uint64_t>(uint64_t(m_packetResendResponseTimeoutUs) * 1000, kQuietNs);
  // Napping is safe while every frame being assembled can only come due for
  // its trailer request: the earliest of those is when to look again.
  bool nap = maxAge == 0;
  uint64_t due = UINT64_MAX;
  m_housekeepingNeeded = false;
  for (auto& ch : m_channels) {
    if (!ch->enabled) continue;
    for (uint32_t i = 0; i < ch->pools.size(); ++i) {
      CStreamPool& pool = *ch->pools[i];
      for (CSocketFrame* f = pool.List(FrameList::Assembling).Head(); f;) {
        CSocketFrame* next = f->next;
        if (maxAge && now > f->hostTimestamp && now - f->hostTimestamp > maxAge) {
          Abandon(pool, f);
        } else if (f->openedByRequest && (!f->leaderReceived || !f->packet1Seen)) {
          RequestLeaderOrPacket1(*ch, pool, i, *f, false);  // nothing else would ask again
          nap = false;
        } else {
          RequestUnaskedTrailer(*ch, pool, i, *f, now);
          if (!f->missing.empty()) nap = false;
          else if (!f->trailerReceived && !f->trailerRequested) due = std::min(due, f->lastPacketNs + quiet + 1);
        }
        f = next;
      }
      if (const CSocketFrame* newest = pool.List(FrameList::Assembling).Tail()) {
        const uint16_t b = uint16_t(newest->blockId);
        ResendCheck(*ch, pool, i, b);
        ResendCheck(*ch, pool, i, Previous(b));
        ResendCheck(*ch, pool, i, Previous(Previous(b)));
      }
    }
  }
  // With nothing left to assemble the thread sleeps until a frame starts
  // (set under the channel lock, so no start is missed).
  const bool busy = AnyAssembling();
  if (!busy) m_housekeepingIdle = true;
  m_housekeepingNapping = busy && nap;
  m_housekeepingDueNs = due;
  return busy;
}

// The packets of the frame of the batch's last datagram still to come
// (a whole batch's worth while its size is unknown). After its trailer, or
// a resent packet, nothing is expected soon: the next frame comes after the
// camera's gap, resent packets in small groups.
CBatchHint CSocketImageEngine::FollowingHint(uint32_t stream, const CReceivedDatagram& last) const {
  if (last.length < kHeaderSize) return {};
  const PacketHeader h = Load<PacketHeader>(last.data);
  if (h.status.get() != kStatusSuccess || (h.format != kFormatLeader && h.format != kFormatPayload)) return {};
  const Channel* c = FindChannel(last.sender);
  if (!c || !c->enabled || stream >= c->pools.size()) return {};
  const CSocketFrame* f = c->pools[stream]->FindAssembling(h.blockId.get());
  if (!f) return {};
  const uint32_t expected = f->ExpectedCount(), id = h.packetId.get();
  CBatchHint hint;
  hint.following = expected == 0 ? CBatchGather::kTarget : expected > id + 1 ? expected - id - 1 : 0;
  hint.maxWaitNs = std::min<uint64_t>(kGatherLimitNs, uint64_t(m_packetResendResponseTimeoutUs) * 1000 / 8);
  return hint;
}

}  // namespace tsx
