#pragma once
// The image engine without the filter driver: GVSP received on ordinary UDP
// sockets (one stream socket set per stream index, shared by every device),
// frames assembled in user memory, lost packets asked for again with
// PACKETRESEND, and per device and stream a pool of frame records that the
// device layer hands to the caller. Serves the registers of
// ApiParametersSock.xml (global parameters and counters) and of
// DeviceStatisticsGEV.xml (per channel).
//
// Threads: every stream socket set's receive thread reads datagrams in
// batches and runs the receive routine once per batch; the housekeeping
// (frame time-outs, resend checks) runs every millisecond on a thread of
// its own while frames are being assembled and sleeps while none are. While
// no frame misses packets, waits for a leader or packet 1 asked for, or
// can time out, the only thing that can come due is a quiet frame's
// trailer request, and the housekeeping sleeps until then; the receive
// routine wakes it when a frame starts to miss packets. Both
// take the receive lock, then the channel lock (once per batch, not per
// packet). Interface operations take the channel lock only. Each payload is
// copied once: by the kernel straight into the frame when the engine placed
// it (PlacePayloads), otherwise from the socket's receive buffer. A handed-out
// or held record is not touched by the engine until it is given back.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/CU3VKernelImageEngine.h"
#include "engine/IImageEngine.h"
#include "net/CSocket.h"
#include "net/CUdpSocketManager.h"
#include "stream/CStreamPool.h"

namespace tsx {

class CSocketImageEngine : public CImageEngineBase {
 public:
  // Monotonic nanoseconds.
  using Clock = std::function<uint64_t()>;
  // Sends one PACKETRESEND request for stream `stream` to the device; true
  // when it left.
  using ResendSender = std::function<bool(uint32_t stream, uint32_t deviceAddress, const uint8_t* bytes, std::size_t length)>;

  static constexpr std::size_t kReceiveBufferSize = 65535;
  static constexpr uint32_t kStreamSetsAtStart = 3;
  static constexpr std::size_t kMaxStreamSets = 64;
  static constexpr std::size_t kMaxQueuedPackets = 300;
  // Payload packets of remembered blocks held for a leader: at most this
  // many, until the next leader (theirs takes them, another means that the
  // stream went on), and at most this long while the stream is idle. A
  // leader overtaken on the wire comes right after those packets, but a
  // busy machine can handle it much later: time alone would lose them.
  static constexpr std::size_t kMaxParkedPackets = 32;
  static constexpr uint64_t kParkedNs = 1'000'000'000;
  // Largest frame a leader may announce unless told otherwise (1 GiB).
  static constexpr uint64_t kDefaultMaxFrameSize = uint64_t(1) << 30;
  // Most missing-packet entries one frame keeps.
  static constexpr std::size_t kMaxMissingEntries = 1 << 16;
  // Kernel receive buffer of every stream socket: room for bursts.
  static constexpr int kStreamReceiveBuffer = 32 << 20;
  // A frame without its trailer that got no packet for this long (or the
  // resend time-out, when longer) has its trailer asked for.
  static constexpr uint64_t kQuietNs = 5'000'000;
  // Longest a stream socket lets the rest of a frame gather in the kernel
  // before reading it (and at most an eighth of the resend time-out).
  static constexpr uint64_t kGatherLimitNs = 200'000;
  // Payloads are placed (PlacePayloads) from this many bytes a packet on:
  // for smaller ones the kernel's copy straight into the frame, in three
  // pieces a datagram, cost more than its copy into the socket's ring and
  // the engine's copy from there.
  static constexpr uint32_t kPlaceFromBytes = 4096;
  // Whole blocks missed between two that came are asked for (leader and
  // packet 1) when the gap is at most this long.
  static constexpr uint16_t kMaxMissedBlocks = 4;

  explicit CSocketImageEngine(std::shared_ptr<CUdpSocketManager> manager);
  ~CSocketImageEngine() override;

  bool Initialize() override;
  void Shutdown() override;
  bool OpenStreamPorts(uint32_t count) override;
  bool CreateChannel(uint32_t key, uint32_t hostAddress, uint32_t framesPerStream, uint32_t streamCount) override;
  void DeleteChannel(uint32_t key) override;
  bool GetImage(uint32_t key, CFrameRecord** record, uint32_t stream) override;
  bool PopImage(uint32_t key, CFrameRecord* record) override;
  bool HoldImage(uint32_t key, CFrameRecord* record) override;
  void ClearImageBuffer(uint32_t key) override;
  bool IsBufferEmpty(uint32_t key, uint32_t stream) override;
  bool IsBufferFull(uint32_t key, uint32_t stream) override;
  uint32_t GetPendingImagesCount(uint32_t key, uint32_t stream) override;
  bool SetDriverParameter(uint32_t id, uint32_t value) override;
  uint64_t GetDriverParameter(uint32_t id) override;
  uint64_t GetChannelParameter(uint32_t key, uint32_t id) override;
  bool SetChannelParameter(uint32_t key, uint32_t id, uint32_t value) override;
  std::string GetDriverVersion() override { return "4.10.4.0"; }
  bool SetChannelInfo(uint32_t, const uint8_t (&)[24]) override { return false; }
  void ResetImageQueue(uint32_t key) override;
  bool InitImageQueue(uint32_t key, uint32_t frames, bool engineAllocates) override;
  bool AddToUserImageQueue(uint32_t key, void* buffer, uint32_t length, uint32_t stream) override;
  bool SetBufferSize(uint32_t key, uint32_t size, uint32_t stream) override;
  void SendFirewallPacket(uint32_t deviceAddress, uint16_t devicePort, uint16_t localPort) override;

  void SetHostAddress(uint32_t address);
  bool HasChannel(uint32_t key) const;

  // Local ports of the stream socket sets, by stream index.
  std::vector<uint16_t> GetStreamPorts() const;

  // One datagram from `sender` on stream socket set `stream`, as the
  // receive routine passes it on (counting, channel look-up, packet
  // handler). Tests feed scripted sequences through it.
  void ProcessDatagram(uint32_t sender, uint32_t stream, const uint8_t* data, std::size_t length);
  // What a stream socket's receive thread runs with each batch read on
  // stream socket set `stream`: the datagrams processed in order under one
  // lock; returns how many datagrams of the frame of the last one are still
  // to come (none after a trailer) and how long they may gather unread.
  CBatchHint ReceiveBatch(uint32_t stream, const CReceivedDatagram* datagrams, std::size_t count);
  // What a stream socket's receive thread runs before it reads the
  // datagrams it let gather: where the payloads of the next packets of the
  // frame of the last batch go in that frame's buffer (the ids after the
  // highest one that came, which no packet has filled yet). When it gives
  // any, it holds the channel lock until the next ReceiveBatch of this
  // thread, so that the frame keeps its buffer meanwhile.
  std::size_t PlacePayloads(uint32_t stream, CPlacement* placements, std::size_t max);
  // One run of the housekeeping.
  void RunHousekeeping();
  // Whether the housekeeping thread sleeps until a frame is started.
  bool HousekeepingIdle() const { return m_housekeepingIdle.load(); }

  // Longest sleep of the housekeeping while nothing can come due sooner.
  static constexpr uint64_t kLongestNapNs = 20'000'000;

  // Set before Initialize (or before any datagram arrives).
  void SetClock(Clock clock) { m_clock = std::move(clock); }
  void SetResendSender(ResendSender sender) { m_resendSender = std::move(sender); }
  void SetMaxFrameSize(uint64_t bytes);
  // Without the housekeeping thread (tests run RunHousekeeping themselves).
  void SetHousekeepingTimer(bool on) { m_useTimer = on; }

 private:
  struct Channel {
    std::vector<std::unique_ptr<CStreamPool>> pools;
    uint32_t key = 0;
    uint32_t userBufferSize = 0;
    uint32_t selectedStream = 0;
    uint32_t streamCount = 0;
    bool enabled = true;
    bool imageOut = false;
    bool engineOwned = true;
    bool userBufferSeen = false;
    bool waiting = false;
    bool packetResend = false;
  };
  enum class Result { Ignore, Accept, Done, CopyNow };

  bool AddStreamSocketSet();
  void HousekeepingLoop();
  // Under the channel lock: whether any enabled channel assembles a frame.
  bool AnyAssembling() const;
  void WakeHousekeeping();
  // Under the channel lock: something the housekeeping must look at within
  // a millisecond appeared (missing packets, a frame opened by request).
  void HousekeepingNeeded() { m_housekeepingNeeded = true; }
  // Under the channel lock, at the end of a receive routine: whether the
  // housekeeping must be woken (a frame started while it slept, or it
  // naps while something needs it).
  bool ShouldWakeHousekeeping();
  // Under the channel lock, after a batch: the hint for what follows it.
  CBatchHint FollowingHint(uint32_t stream, const CReceivedDatagram& last) const;
  void SetDefaults();
  // The time a batch was read stands for all of its packets.
  uint64_t Now() const { return m_batchNs ? m_batchNs : m_clock(); }

  // Under the channel lock.
  Channel* FindChannel(uint32_t key) const;
  void DeleteIfIdle(Channel* channel);
  void UpdateImageOut(Channel& channel);
  static bool Receives(const CStreamPool& pool);

  // The packet path, under both locks (StreamPacket.cpp).
  // `payload`: where the datagram's bytes after its header are, when not
  // right behind it (a placed datagram, CPlacement).
  void ProcessLocked(uint32_t sender, uint32_t stream, const uint8_t* data, std::size_t length,
                     const uint8_t* payload = nullptr);
  bool HandlePacket(Channel& ch, CStreamPool& pool, uint32_t stream, const uint8_t* data, std::size_t length,
                    const uint8_t* payload);
  Result HandleLeader(CStreamPool& pool, uint16_t status, uint16_t block, uint32_t packetId, const uint8_t* data,
                      std::size_t length);
  Result HandleImageLeader(CStreamPool& pool, uint16_t block, const uint8_t* data);
  Result HandleChunkLeader(CStreamPool& pool, uint16_t block, const uint8_t* data, std::size_t length);
  Result HandleTrailer(CStreamPool& pool, uint16_t block, uint32_t packetId, const uint8_t* data,
                       std::size_t length);
  Result HandlePayload(Channel& ch, CStreamPool& pool, uint32_t stream, uint16_t status, uint16_t block,
                       uint32_t packetId, const uint8_t* data, std::size_t length, const uint8_t* payload);
  // A leader of remembered block `block` with camera time stamp `ts` comes
  // from a camera counting its blocks anew, not a copy of a frame done with.
  static bool StartsNewRun(const CStreamPool& pool, uint16_t block, uint64_t ts);
  void ParkPacket(CStreamPool& pool, uint16_t block, uint32_t packetId, const uint8_t* data, std::size_t length,
                  const uint8_t* payload);
  // Moves the parked packets of the frame's block into its queue.
  void AdoptParked(CStreamPool& pool, CSocketFrame& frame);
  // Drops the parked packets of `block` (0: none of a block), those parked
  // before the last leader handled, and those held too long.
  void DropParked(CStreamPool& pool, uint16_t block);
  Result CopyPayload(CStreamPool& pool, uint16_t block, uint32_t packetId, const uint8_t* data, std::size_t length,
                     const uint8_t* payload = nullptr);
  void RequestLeaderOrPacket1(Channel& ch, CStreamPool& pool, uint32_t stream, CSocketFrame& frame,
                              bool onlyPacket1);
  CSocketFrame* StartFrame(CStreamPool& pool, uint16_t block);
  static CQueuedPacket CopyPacket(uint16_t block, uint32_t packetId, uint8_t format, const uint8_t* data,
                                  std::size_t length, const uint8_t* payload);
  void QueuePacket(CSocketFrame& frame, uint16_t block, uint32_t packetId, uint8_t format, const uint8_t* data,
                   std::size_t length, const uint8_t* payload = nullptr);
  void ProcessQueued(Channel& ch, CStreamPool& pool, uint32_t stream, uint16_t block);
  void MarkPacket(Channel& ch, CStreamPool& pool, uint32_t stream, uint8_t format, uint16_t block,
                  uint32_t packetId);
  bool CheckCompletion(CStreamPool& pool, uint16_t block);
  void Abandon(CStreamPool& pool, CSocketFrame* frame);
  bool GapTooLarge(const CSocketFrame& frame, uint32_t packetId) const;
  void CountIgnored(CStreamPool& pool);
  void RequestMissedBlocks(Channel& ch, CStreamPool& pool, uint32_t stream, uint16_t block);

  // Packet resend, under both locks (PacketResend.cpp).
  void TrackSequence(Channel& ch, CStreamPool& pool, uint32_t stream, CSocketFrame& frame, uint8_t format,
                     uint32_t packetId);
  void ResendCheck(Channel& ch, CStreamPool& pool, uint32_t stream, uint16_t block);
  // Requests first..last, split into groups of at most the group size.
  void RequestRun(Channel& ch, CStreamPool& pool, uint32_t stream, uint16_t block, uint32_t first, uint32_t last);
  bool RequestPackets(Channel& ch, CStreamPool& pool, uint32_t stream, uint16_t block, uint32_t first,
                      uint32_t last);
  // True while frames are being assembled.
  bool Housekeeping();
  void RequestUnaskedTrailer(Channel& ch, CStreamPool& pool, uint32_t stream, CSocketFrame& frame, uint64_t now);

  std::shared_ptr<CUdpSocketManager> m_manager;
  // Stream socket sets: appended under m_socketsMutex, read without a lock
  // (the count is published after the slot); emptied only once every
  // thread that reads them has stopped.
  std::array<std::shared_ptr<CSocket>, kMaxStreamSets> m_streamSockets;
  std::atomic<std::size_t> m_streamSocketCount{0};
  std::mutex m_socketsMutex;

  std::vector<std::unique_ptr<Channel>> m_channels;
  // Channels, pools, parameters, counters; held by the receive routine and
  // the housekeeping throughout.
  mutable std::mutex m_channelMutex;
  uint32_t m_hostAddress = 0;

  uint64_t m_lostPackets = 0, m_lostImages = 0, m_ignoredPackets = 0, m_incompleteImages = 0, m_allPackets = 0,
           m_leaderPackets = 0, m_payloadPackets = 0, m_trailerPackets = 0, m_packetResends = 0;
  uint32_t m_maxMissingPacketsCount = 1, m_maxPacketResendGroupSize = 10, m_resendCheckPacketsCount = 10,
           m_maxResendPacketRetry = 5, m_packetResendResponseTimeoutUs = 2000, m_maxFrameTimeMs = 0;
  uint8_t m_acceptIncompleteImage = 0, m_enablePacketResend = 1, m_frameStartOnlyOnLeader = 0;
  uint64_t m_maxFrameSize = kDefaultMaxFrameSize;

  std::thread m_housekeeping;
  std::mutex m_housekeepingMutex;
  std::condition_variable m_housekeepingWake;
  // Set by the housekeeping under the channel lock when no frame was being
  // assembled; cleared (under its own mutex) by the receive routine that
  // starts one.
  std::atomic<bool> m_housekeepingIdle{false};
  // Under the channel lock: set by the receive routine (HousekeepingNeeded),
  // cleared by the housekeeping's run.
  bool m_housekeepingNeeded = false;
  // Under the channel lock: what the last housekeeping run found. Napping:
  // it sleeps until m_housekeepingDueNs (clock of m_clock), not for a tick.
  bool m_housekeepingNapping = false;
  uint64_t m_housekeepingDueNs = 0;
  bool m_housekeepingKicked = false;  // under m_housekeepingMutex
  bool m_housekeepingStop = false;
  bool m_useTimer = true;
  std::atomic<bool> m_stopping{false};
  Clock m_clock;
  uint64_t m_batchNs = 0;  // under the receive lock
  // Under the channel lock: the sender and block of the last datagram of
  // each stream socket set's last batch.
  struct LastFrame {
    uint32_t sender = 0;
    uint16_t block = 0;
  };
  std::array<LastFrame, kMaxStreamSets> m_lastFrame{};
  ResendSender m_resendSender;
};

}  // namespace tsx
