#pragma once
// The frame records of one stream of a socket engine channel, and the four
// lists they move between: free, assembling (oldest first), completed
// (oldest first) and held. Every record is in exactly one list. The lists
// are intrusive, so moving a record never allocates.
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "tessaron/image/FrameRecord.h"

namespace tsx {

// A packet id that was missed, and how it has been asked for again.
struct CMissingPacket {
  uint32_t packetId;
  uint32_t requests;
  uint64_t lastRequestNs;
};

// A packet that came before what it needs (the leader or packet 1).
struct CQueuedPacket {
  uint16_t blockId;
  uint32_t packetId;
  uint8_t format;
  std::vector<uint8_t> bytes;  // the whole datagram
};

enum class FrameList : uint8_t { Free, Assembling, Completed, Held };

// A block completed or abandoned lately, and the camera time stamp of its
// leader (when it had one).
struct CRememberedBlock {
  uint16_t block;
  bool leader;
  uint64_t cameraTimestamp;
};

// A payload packet of a remembered block without a record, held until a
// leader of that block tells whether the camera began a new run.
struct CParkedPacket {
  CQueuedPacket packet;
  uint64_t arrivedNs;
  uint64_t leadersBefore;  // the stream's leaders handled when it came
};

// A frame record with the socket engine's assembly state behind it.
struct CSocketFrame : CFrameRecord {
  bool leaderReceived;
  bool trailerReceived;
  bool payloadBeforeLeader;
  bool openedByRequest;  // a block missed whole, its leader and packet 1 asked for
  bool previousBlockChecked;
  bool dataSizeKnown;
  uint32_t bytesPerPacket;  // data bytes of payload packet 1
  uint32_t receivedCount;
  uint32_t nextExpectedId;
  std::vector<CMissingPacket> missing;
  std::deque<CQueuedPacket> queued;
  bool packet1Seen;
  uint64_t leaderRequestNs;  // time of the last leader or packet-1 request
  uint32_t leaderRequests;
  // Chunk data: the trailer's packet id and the chunk data length it gave
  // (0: none), and the end of the data copied so far.
  uint32_t trailerId;
  uint32_t trailerLength;
  uint32_t dataEnd;
  // When the frame's last packet arrived, and whether its trailer was asked
  // for after the stream went quiet.
  uint64_t lastPacketNs;
  bool trailerRequested;

  // The buffer: engine-owned (owned != null) or the caller's.
  std::unique_ptr<uint8_t[]> owned;
  uint32_t capacity;

  // Intrusive list links.
  FrameList list;
  CSocketFrame* prev;
  CSocketFrame* next;

  CSocketFrame();
  // Clears the assembly state for a new block (buffer and size stay).
  void StartBlock(uint16_t block, uint64_t nowNs);
  // Packets of the frame from leader to trailer; 0 while unknown.
  uint32_t ExpectedCount() const;
  // Packets that never came: the missing entries when leader and trailer
  // came; with the leader only, the gaps and the ids still to come up to
  // the trailer; without the leader, the expected count.
  uint32_t LostCount() const;
  // Engine-owned buffer of exactly `size` bytes (contents not kept); false
  // when it cannot be allocated (the size becomes 0).
  bool AllocateExactly(uint32_t size);
  // Engine-owned buffer of at least `size` bytes, contents kept.
  bool Grow(uint32_t size, uint64_t maxSize);
  void FreeBuffer();
};

class CFrameQueue {
 public:
  void PushBack(CSocketFrame* f);
  void Remove(CSocketFrame* f);
  CSocketFrame* Head() const { return m_head; }
  CSocketFrame* Tail() const { return m_tail; }
  uint32_t Count() const { return m_count; }
  bool Empty() const { return m_count == 0; }
  void Clear() {
    m_head = m_tail = nullptr;
    m_count = 0;
  }

 private:
  CSocketFrame* m_head = nullptr;
  CSocketFrame* m_tail = nullptr;
  uint32_t m_count = 0;
};

struct CStreamPool {
  // Per-stream counters.
  uint64_t packetResends = 0;
  uint64_t lostPackets = 0;
  uint64_t lostImages = 0;
  uint64_t ignoredPackets = 0;
  uint64_t incompleteImages = 0;
  uint64_t packetCounter = 0;  // every packet handled on this stream
  uint16_t lastCompletedBlock = 0;
  uint16_t newestBlock = 0;  // of the packets sent once (not resent), 0: none yet
  // Blocks completed or abandoned lately (block 0: an empty place):
  // payload packets and resent leaders of these open no new frame (late
  // duplicates and answers to requests made twice).
  static constexpr std::size_t kRecentBlocks = 32;
  CRememberedBlock recentBlocks[kRecentBlocks] = {};
  std::size_t recentNext = 0;
  std::deque<CParkedPacket> parked;  // oldest first
  uint64_t leadersHandled = 0;       // leaders of the stream, up to the one being handled

  std::vector<std::unique_ptr<CSocketFrame>> frames;
  CFrameQueue lists[4];
  bool initialised = false;
  bool userOwned = false;
  uint32_t userBuffersAdded = 0;

  CFrameQueue& List(FrameList l) { return lists[int(l)]; }
  const CFrameQueue& List(FrameList l) const { return lists[int(l)]; }
  void MoveTo(CSocketFrame* f, FrameList to);

  // Drops every record (freeing engine-owned buffers) and makes n new ones
  // in the free list; initialised afterwards.
  bool Initialise(uint32_t n, bool userOwnedBuffers);
  // No records, not initialised.
  void Release();

  CSocketFrame* FindAssembling(uint16_t block) const;
  // The record of that index when it is `f` itself (a record given back).
  CSocketFrame* Own(const CFrameRecord* f) const;
  bool Full() const { return initialised && List(FrameList::Free).Empty(); }
  bool AnyOut() const;  // a record handed out or held
  bool UserQueueComplete() const { return userOwned && !frames.empty() && userBuffersAdded >= frames.size(); }
  void RememberBlock(const CSocketFrame& f);
  bool IsRecentBlock(uint16_t block) const;
  // The newest remembered entry of the block; null when there is none.
  const CRememberedBlock* FindRemembered(uint16_t block) const;
  const CRememberedBlock& NewestRemembered() const { return recentBlocks[(recentNext + kRecentBlocks - 1) % kRecentBlocks]; }
  // A camera counting its blocks anew: the blocks of its last run are
  // forgotten (parked packets stay for the leader that comes next).
  void ForgetBlocks();
};

}  // namespace tsx
