// Packet resend of the socket image engine: missing packets found by
// sequence gaps as packets arrive and by time-outs checked every few packets
// and every millisecond, and asked for again with PACKETRESEND in groups of
// consecutive ids.
#include <algorithm>

#include "engine/CSocketImageEngine.h"
#include "tessaron/gvcp/GvcpMessages.h"
#include "tessaron/gvsp/GvspPackets.h"

namespace tsx {

namespace {

uint16_t Previous(uint16_t b) { return b == 1 ? 0xFFFF : uint16_t(b - 1); }

void RemoveEntries(std::vector<CMissingPacket>& missing, uint32_t packetId) {
  missing.erase(std::remove_if(missing.begin(), missing.end(),
                               [&](const CMissingPacket& m) { return m.packetId == packetId; }),
                missing.end());
}

}  // namespace

void CSocketImageEngine::TrackSequence(Channel& ch, CStreamPool& pool, uint32_t stream, CSocketFrame& f,
                                       uint8_t format, uint32_t n) {
  const uint32_t x = f.nextExpectedId;
  if (n == x) {
    if (format != gvsp::kFormatTrailer)
      f.nextExpectedId = n + 1;
    else if (!f.trailerReceived)
      RemoveEntries(f.missing, n);
  } else if (n < x) {
    RemoveEntries(f.missing, n);  // a late or resent packet
  } else {
    const uint64_t now = Now();
    for (uint32_t id = x; id < n; ++id) f.missing.push_back({id, 1, now});
    HousekeepingNeeded();
    // The packet itself may have been asked for (a trailer requested for
    // the frame before).
    RemoveEntries(f.missing, n);
    RequestRun(ch, pool, stream, uint16_t(f.blockId), x, n - 1);
    f.nextExpectedId = n + 1;
  }

  if (!f.previousBlockChecked) {
    f.previousBlockChecked = true;
    CSocketFrame* previous = pool.FindAssembling(Previous(uint16_t(f.blockId)));
    if (previous && !previous->trailerReceived) {
      const uint32_t expected = previous->ExpectedCount();
      if (expected != 0) {
        const uint32_t trailer = expected - 1;
        if (std::none_of(previous->missing.begin(), previous->missing.end(),
                         [&](const CMissingPacket& m) { return m.packetId == trailer; }))
          previous->missing.push_back({trailer, 1, Now()});
        HousekeepingNeeded();
        RequestPackets(ch, pool, stream, uint16_t(previous->blockId), trailer, trailer);
      }
    }
  }
}

void CSocketImageEngine::ResendCheck(Channel& ch, CStreamPool& pool, uint32_t stream, uint16_t block) {
  CSocketFrame* f = pool.FindAssembling(block);
  if (!f || !m_enablePacketResend || !ch.packetResend || f->missing.empty()) return;
  const uint64_t now = Now();
  const uint64_t timeout = uint64_t(m_packetResendResponseTimeoutUs) * 1000;
  // Due entries, in list order, gathered into runs of consecutive ids.
  bool open = false;
  uint32_t first = 0, last = 0;
  for (CMissingPacket& m : f->missing) {
    if (!(now > m.lastRequestNs && now - m.lastRequestNs > timeout) || m.requests >= m_maxResendPacketRetry) continue;
    ++m.requests;
    m.lastRequestNs = now;
    if (open && m.packetId == last + 1) {
      last = m.packetId;
      continue;
    }
    if (open) RequestRun(ch, pool, stream, block, first, last);
    open = true;
    first = last = m.packetId;
  }
  if (open) RequestRun(ch, pool, stream, block, first, last);
}

// A frame whose trailer neither came nor was asked for by the next block's
// first packet (the last frame before the stream paused, or the next block
// was lost whole) has its trailer asked for once the stream has been quiet
// for a while; the missing entry is then repeated like any other, and the
// trailer's arrival reveals the rest of a lost tail.
void CSocketImageEngine::RequestUnaskedTrailer(Channel& ch, CStreamPool& pool, uint32_t stream, CSocketFrame& f,
                                               uint64_t now) {
  if (!m_enablePacketResend || !ch.packetResend || !f.leaderReceived || f.trailerReceived || f.trailerRequested) return;
  const uint32_t expected = f.ExpectedCount();
  if (expected == 0) return;
  const uint64_t quiet = std::max<uint64_t>(uint64_t(m_packetResendResponseTimeoutUs) * 1000, kQuietNs);
  if (now <= f.lastPacketNs || now - f.lastPacketNs <= quiet) return;
  f.trailerRequested = true;
  const uint32_t trailer = expected - 1;
  if (std::any_of(f.missing.begin(), f.missing.end(), [&](const CMissingPacket& m) { return m.packetId == trailer; }))
    return;  // asked for already
  f.missing.push_back({trailer, 1, now});
  RequestPackets(ch, pool, stream, uint16_t(f.blockId), trailer, trailer);
}

void CSocketImageEngine::RequestRun(Channel& ch, CStreamPool& pool, uint32_t stream, uint16_t block, uint32_t first,
                                    uint32_t last) {
  const uint64_t group = std::max<uint32_t>(m_maxPacketResendGroupSize, 1);
  for (uint64_t from = first; from <= last; from += group)
    RequestPackets(ch, pool, stream, block, uint32_t(from), uint32_t(std::min<uint64_t>(last, from + group - 1)));
}

bool CSocketImageEngine::RequestPackets(Channel& ch, CStreamPool& pool, uint32_t stream, uint16_t block,
                                        uint32_t first, uint32_t last) {
  if (!m_enablePacketResend || !ch.packetResend || last < first ||
      uint64_t(last) - first + 1 > m_maxPacketResendGroupSize)
    return false;
  gvcp::PacketResendCommand m{};
  m.header = gvcp::MakeCommandHeader(gvcp::kFlagAckRequired, gvcp::Command::PacketResend,
                                     sizeof m - sizeof(gvcp::CommandHeader), uint16_t(m_trailerPackets));
  m.streamChannel.set(uint16_t(stream));
  m.blockId.set(block);
  m.firstPacketId.set(first & gvsp::kMaxPacketId);
  m.lastPacketId.set(last & gvsp::kMaxPacketId);
  uint8_t bytes[sizeof m];
  gvcp::StoreMessage(bytes, m);

  bool sent = false;
  if (m_resendSender) {
    sent = m_resendSender(stream, ch.key, bytes, sizeof bytes);
  } else if (stream < m_streamSocketCount.load(std::memory_order_acquire)) {
    try {
      sent = m_streamSockets[stream]->SendTo(bytes, sizeof bytes, CAddress::FromIpv4(ch.key), gvcp::kGvcpPort,
                                             false) == sizeof bytes;
    } catch (const std::system_error&) {
      sent = false;  // that one request is lost; the next check asks again
    }
  }
  if (!sent) return false;
  ++m_packetResends;
  ++pool.packetResends;
  return true;
}

}  // namespace tsx
