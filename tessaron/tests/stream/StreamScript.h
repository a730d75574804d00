#pragma once
// Scripted GVSP: the datagrams of one frame, built from the shared packet
// layouts, and a socket image engine that is fed them straight (no
// sockets), with a clock the test drives and its PACKETRESEND requests
// recorded.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/CSocketImageEngine.h"
#include "tessaron/gvcp/GvcpMessages.h"
#include "tessaron/gvsp/GvspPackets.h"
#include "tessaron/image/PixelType.h"

namespace tsx::test {

using Datagram = std::vector<uint8_t>;

struct ScriptFrame {
  uint16_t block = 1;
  uint32_t width = 16, height = 4, pixelType = pixel::kMono8;
  uint32_t paddingX = 0, paddingY = 0;
  uint32_t bytesPerPacket = 20;  // data bytes of every payload packet but the last
  uint64_t timestamp = 0;
  std::vector<uint8_t> data;     // filled by Make()

  uint32_t Size() const { return uint32_t(ImageSize(pixelType, width, height, paddingX, paddingY)); }
  uint32_t PayloadCount() const { return (Size() + bytesPerPacket - 1) / bytesPerPacket; }
  uint32_t TrailerId() const { return PayloadCount() + 1; }

  // A frame of `size` bytes of Mono8 (one line), `perPacket` bytes a packet.
  static ScriptFrame Bytes(uint16_t block, uint32_t size, uint32_t perPacket) {
    ScriptFrame f;
    f.block = block;
    f.width = size;
    f.height = 1;
    f.bytesPerPacket = perPacket;
    f.Make();
    return f;
  }
  ScriptFrame& Make() {
    data.resize(Size());
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(block * 31 + i * 7 + 1);
    return *this;
  }

  Datagram Leader(uint16_t status = gvsp::kStatusSuccess) const {
    gvsp::ImageLeader m{};
    m.header = gvsp::MakeHeader(status, block, gvsp::kFormatLeader, 0);
    m.payloadType.set(gvsp::kPayloadImage);
    m.timestamp.set(timestamp);
    m.pixelFormat.set(pixelType);
    m.sizeX.set(width);
    m.sizeY.set(height);
    m.paddingX.set(uint16_t(paddingX));
    m.paddingY.set(uint16_t(paddingY));
    Datagram d(sizeof m);
    gvsp::Store(d.data(), m);
    return d;
  }
  Datagram Payload(uint32_t id, uint16_t status = gvsp::kStatusSuccess) const {
    const std::size_t from = std::size_t(id - 1) * bytesPerPacket;
    const std::size_t n = std::min<std::size_t>(bytesPerPacket, data.size() - from);
    Datagram d(gvsp::kHeaderSize + n);
    gvsp::Store(d.data(), gvsp::MakeHeader(status, block, gvsp::kFormatPayload, id));
    std::memcpy(d.data() + gvsp::kHeaderSize, data.data() + from, n);
    return d;
  }
  Datagram Trailer(uint16_t status = gvsp::kStatusSuccess) const {
    gvsp::Trailer m{};
    m.header = gvsp::MakeHeader(status, block, gvsp::kFormatTrailer, TrailerId());
    m.payloadType.set(gvsp::kPayloadImage);
    m.sizeYOrLength.set(height);
    Datagram d(sizeof m);
    gvsp::Store(d.data(), m);
    return d;
  }
  // Packet `id` of the frame: 0 leader, 1..N payload, N + 1 trailer.
  Datagram Packet(uint32_t id, uint16_t status = gvsp::kStatusSuccess) const {
    if (id == 0) return Leader(status);
    if (id == TrailerId()) return Trailer(status);
    return Payload(id, status);
  }
};

struct ResendRequest {
  uint32_t stream, device;
  uint16_t requestId, block;
  uint32_t first, last;
  std::vector<uint8_t> bytes;
};

// An engine without sockets or timer, fed by the test.
class ScriptedEngine {
 public:
  static constexpr uint32_t kDevice = 0xA9FE010A;  // 169.254.1.10

  explicit ScriptedEngine(uint32_t frames = 4, uint32_t streams = 1) : engine(nullptr) {
    engine.SetHousekeepingTimer(false);
    engine.SetClock([this] { return now; });
    engine.SetResendSender([this](uint32_t stream, uint32_t device, const uint8_t* bytes, std::size_t length) {
      const auto m = gvcp::LoadMessage<gvcp::PacketResendCommand>(bytes);
      requests.push_back({stream, device, m.header.reqId.get(), m.blockId.get(), m.firstPacketId.get(),
                          m.lastPacketId.get(), std::vector<uint8_t>(bytes, bytes + length)});
      return sendResult;
    });
    engine.CreateChannel(kDevice, 0, frames, streams);
    engine.SetChannelParameter(kDevice, 0xC017, 1);  // the device supports PACKETRESEND
  }

  void Feed(const Datagram& d, uint32_t stream = 0, uint32_t from = kDevice) {
    engine.ProcessDatagram(from, stream, d.data(), d.size());
  }
  // Packets of `frame` by id, in the order given.
  void Feed(const ScriptFrame& frame, std::initializer_list<uint32_t> ids, uint16_t status = gvsp::kStatusSuccess) {
    for (uint32_t id : ids) Feed(frame.Packet(id, status));
  }
  void FeedAll(const ScriptFrame& frame) {
    for (uint32_t id = 0; id <= frame.TrailerId(); ++id) Feed(frame.Packet(id));
  }
  void Advance(uint64_t ns) { now += ns; }
  void Housekeeping() { engine.RunHousekeeping(); }

  uint64_t Param(uint32_t id) { return engine.GetDriverParameter(id); }
  uint64_t StreamStat(uint32_t id) { return engine.GetChannelParameter(kDevice, id); }

  // The oldest completed frame, given back after `check` looked at it.
  template <class F>
  bool Take(F&& check, uint32_t stream = 0) {
    CFrameRecord* r = nullptr;
    if (!engine.GetImage(kDevice, &r, stream)) return false;
    check(*r);
    return engine.PopImage(kDevice, r);
  }
  std::vector<uint8_t> TakeBytes(uint32_t stream = 0) {
    std::vector<uint8_t> bytes;
    Take([&](const CFrameRecord& r) { bytes.assign(r.Data(), r.Data() + r.size); }, stream);
    return bytes;
  }

  uint64_t now = 1'000'000'000;
  bool sendResult = true;
  std::vector<ResendRequest> requests;
  CSocketImageEngine engine;
};

}  // namespace tsx::test
