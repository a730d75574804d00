// The test side of the driver: a camera that builds GVSP packets from the
// stream format, and a fixture that loads the driver under a feeder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "ndis/host.h"
#include "pktsieve/driver.h"
#include "pktsieve/interface.h"

namespace pst {

using Bytes = std::vector<uint8_t>;
using Packet = ndis::Feeder::Packet;

constexpr uint32_t kCamera = 0xA9FE0102;  // 169.254.1.2
constexpr uint32_t kHost = 0xA9FE0101;
constexpr uint16_t kPort = 50000;
constexpr uint32_t kMono8 = 0x01080001;

inline void Be(Bytes& b, size_t at, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

// One UDP datagram from the camera in an Ethernet frame.
struct Wire {
  uint32_t src = kCamera, dst = kHost;
  uint16_t srcPort = 20202, dstPort = kPort;
  uint8_t ihl = 5;
  bool vlan = false;
  uint16_t etherType = 0x0800;
  uint16_t fragment = 0;  // flags and offset word
  int udpLengthDelta = 0;

  Bytes Frame(const Bytes& payload) const {
    size_t l3 = vlan ? 18 : 14, ipLen = ihl * 4u;
    Bytes f(l3 + ipLen + 8 + payload.size());
    const uint8_t camMac[6] = {0x02, 0, 0, 0, 0, 0x02}, hostMac[6] = {0x02, 0, 0, 0, 0, 0x01};
    std::memcpy(&f[0], hostMac, 6);
    std::memcpy(&f[6], camMac, 6);
    if (vlan) {
      Be(f, 12, 0x8100, 2);
      Be(f, 14, 5, 2);
      Be(f, 16, etherType, 2);
    } else {
      Be(f, 12, etherType, 2);
    }
    f[l3] = static_cast<uint8_t>(0x40 | ihl);
    Be(f, l3 + 2, ipLen + 8 + payload.size(), 2);
    Be(f, l3 + 6, fragment, 2);
    f[l3 + 8] = 64;
    f[l3 + 9] = 17;
    Be(f, l3 + 12, src, 4);
    Be(f, l3 + 16, dst, 4);
    uint32_t sum = 0;
    for (size_t i = 0; i < ipLen; i += 2) sum += f[l3 + i] << 8 | f[l3 + i + 1];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    Be(f, l3 + 10, ~sum & 0xFFFF, 2);
    size_t u = l3 + ipLen;
    Be(f, u, srcPort, 2);
    Be(f, u + 2, dstPort, 2);
    Be(f, u + 4, static_cast<uint64_t>(8 + payload.size() + udpLengthDelta), 2);
    std::memcpy(&f[u + 8], payload.data(), payload.size());
    return f;
  }
};

// GVSP 1.x packets: 8-byte header (status, block id, format, packet id).
inline Bytes Gvsp(uint16_t status, uint16_t block, uint8_t format, uint32_t id, const Bytes& body) {
  Bytes b(8 + body.size());
  Be(b, 0, status, 2);
  Be(b, 2, block, 2);
  b[4] = format;
  Be(b, 5, id, 3);
  if (!body.empty()) std::memcpy(&b[8], body.data(), body.size());
  return b;
}
inline Bytes ImageLeader(uint16_t block, uint64_t ts, uint32_t pf, uint32_t w, uint32_t h,
                         uint16_t padX = 0, uint16_t padY = 0, uint16_t payloadType = 1,
                         uint16_t status = 0, uint32_t id = 0) {
  Bytes body(36);
  Be(body, 2, payloadType, 2);
  Be(body, 4, ts, 8);
  Be(body, 12, pf, 4);
  Be(body, 16, w, 4);
  Be(body, 20, h, 4);
  Be(body, 24, 3, 4);  // offset x
  Be(body, 28, 4, 4);  // offset y
  Be(body, 32, padX, 2);
  Be(body, 34, padY, 2);
  return Gvsp(status, block, 1, id, body);
}
inline Bytes Trailer(uint16_t block, uint32_t id, uint32_t lines) {
  Bytes body(8);
  Be(body, 2, 1, 2);
  Be(body, 4, lines, 4);
  return Gvsp(0, block, 2, id, body);
}

// An image cut into payload packets of a fixed size.
struct Image {
  uint16_t block;
  uint32_t width, height;
  size_t packet;
  uint64_t ts;
  Bytes pixels;
  Image(uint16_t b, uint32_t w, uint32_t h, size_t p, uint64_t t = 0) : block(b), width(w), height(h), packet(p), ts(t) {
    pixels.resize(size_t{w} * h);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 31 + b);
  }
  uint32_t payloads() const { return static_cast<uint32_t>((pixels.size() + packet - 1) / packet); }
  Bytes Leader() const { return ImageLeader(block, ts, kMono8, width, height); }
  Bytes Payload(uint32_t id) const {  // 1-based
    size_t from = (id - 1) * packet, n = std::min(packet, pixels.size() - from);
    return Gvsp(0, block, 3, id, Bytes(pixels.begin() + from, pixels.begin() + from + n));
  }
  Bytes Tail() const { return Trailer(block, payloads() + 1, height); }
  // Packet ids in order: 0 leader, 1..n payload, n+1 trailer.
  Bytes Get(uint32_t id) const { return id == 0 ? Leader() : id <= payloads() ? Payload(id) : Tail(); }
};

// A chunk-data block (payload type 4) cut into payload packets of a fixed
// size.
struct Chunk {
  uint16_t block;
  size_t packet;
  uint64_t ts;
  Bytes data;
  Chunk(uint16_t b, size_t bytes, size_t p, uint64_t t) : block(b), packet(p), ts(t), data(bytes) {
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(i * 7 + b);
  }
  uint32_t payloads() const { return static_cast<uint32_t>((data.size() + packet - 1) / packet); }
  Bytes Leader() const {
    Bytes l(12);
    Be(l, 2, 4, 2);
    Be(l, 4, ts, 8);
    return Gvsp(0, block, 1, 0, l);
  }
  Bytes Payload(uint32_t id) const {
    size_t from = (id - 1) * packet, n = std::min(packet, data.size() - from);
    return Gvsp(0, block, 3, id, Bytes(data.begin() + from, data.begin() + from + n));
  }
  Bytes Tail() const {
    Bytes t(8);
    Be(t, 2, 4, 2);
    return Gvsp(0, block, 2, payloads() + 1, t);
  }
  Bytes Get(uint32_t id) const { return id == 0 ? Leader() : id <= payloads() ? Payload(id) : Tail(); }
};

// The driver loaded, a feeder attached and running, one process with a
// handle on the control device.
struct Driver : ::testing::Test {
  std::unique_ptr<ndis::Driver> driver;
  std::unique_ptr<ndis::Feeder> feeder;
  ndis::Process proc{100};
  std::unique_ptr<ndis::DeviceHandle> dev;
  Wire wire;

  void SetUp() override {
    NTSTATUS st;
    driver = ndis::Driver::Load(pktsieve::DriverEntry, &st);
    ASSERT_EQ(st, STATUS_SUCCESS);
    feeder = std::make_unique<ndis::Feeder>();
    ASSERT_EQ(feeder->Attach(), NDIS_STATUS_SUCCESS);
    ASSERT_EQ(feeder->Restart(), NDIS_STATUS_SUCCESS);
    dev = Open(proc);
    ASSERT_TRUE(dev);
  }
  void TearDown() override {
    if (dev) dev->Close();
    dev.reset();
    if (feeder) {
      feeder->Pause();
      feeder->Detach();
    }
    feeder.reset();
    if (driver) { EXPECT_EQ(driver->Unload(), ""); }
  }
  std::unique_ptr<ndis::DeviceHandle> Open(ndis::Process& p) {
    NTSTATUS st;
    auto h = ndis::DeviceHandle::Open(p, pktsieve::kDevicePath, &st);
    EXPECT_EQ(st, STATUS_SUCCESS);
    return h;
  }

  template <class In>
  NTSTATUS Call(ULONG code, const In& in, void* out = nullptr, ULONG outLen = 0, ULONG* returned = nullptr,
                ndis::DeviceHandle* h = nullptr) {
    ULONG r = 0;
    NTSTATUS st = (h ? h : dev.get())->Control(code, &in, sizeof in, out, outLen, &r);
    if (returned) *returned = r;
    return st;
  }
  NTSTATUS SetPort(uint32_t port, ndis::DeviceHandle* h = nullptr) {
    return Call(pktsieve::kSetPort, pktsieve::PortIn{port}, nullptr, 0, nullptr, h);
  }
  NTSTATUS Create(uint32_t key, uint32_t buffers, uint32_t streams = 1, ndis::DeviceHandle* h = nullptr) {
    if (streams == 1) {
      return Call(pktsieve::kCreateChannel, pktsieve::CreateChannelIn{key, 0, buffers}, nullptr, 0, nullptr, h);
    }
    return Call(pktsieve::kCreateChannelStreams, pktsieve::CreateChannelStreamsIn{key, 0, buffers, streams}, nullptr, 0,
                nullptr, h);
  }
  NTSTATUS GetFrame(pktsieve::FrameDescriptor* d, uint32_t key = kCamera, ndis::DeviceHandle* h = nullptr) {
    return Call(pktsieve::kGetFrame, pktsieve::KeyIn{key}, d, sizeof *d, nullptr, h);
  }
  uint64_t Param(uint32_t id) {
    uint64_t v = ~0ull;
    EXPECT_EQ(Call(pktsieve::kGetDriverParameter, id, &v, 8), STATUS_SUCCESS);
    return v;
  }
  NTSTATUS SetParameter(uint32_t id, uint32_t v) { return Call(pktsieve::kSetDriverParameter, pktsieve::DriverParameterIn{id, v}); }
  uint64_t ChannelValue(uint32_t id, uint32_t key = kCamera) {
    uint64_t v = ~0ull;
    EXPECT_EQ(Call(pktsieve::kGetChannelParameter, pktsieve::ChannelGetIn{key, id, 0}, &v, 8), STATUS_SUCCESS);
    return v;
  }
  NTSTATUS SetChannelValue(uint32_t id, uint32_t v, uint32_t key = kCamera) {
    return Call(pktsieve::kSetChannelParameter, pktsieve::ChannelSetIn{key, id, v, 0});
  }
  void Send(const Bytes& gvsp, std::vector<size_t> cuts = {}) { SendFrame(wire.Frame(gvsp), std::move(cuts)); }
  void SendFrame(const Bytes& f, std::vector<size_t> cuts = {}) {
    Packet p;
    size_t from = 0;
    cuts.push_back(f.size());
    for (size_t c : cuts) {
      if (c <= from || c > f.size()) continue;
      p.emplace_back(f.begin() + from, f.begin() + c);
      from = c;
    }
    feeder->ReceiveOne(p);
  }
  // Packets of an Image or a Chunk by id.
  template <class Frame>
  void SendImage(const Frame& img, const std::vector<uint32_t>& ids) {
    for (uint32_t id : ids) Send(img.Get(id));
  }
  template <class Frame>
  void SendImage(const Frame& img) {
    for (uint32_t id = 0; id <= img.payloads() + 1; ++id) Send(img.Get(id));
  }
  // The frame's bytes as the calling process sees them.
  Bytes Read(const pktsieve::FrameDescriptor& d) {
    const auto* p = reinterpret_cast<const uint8_t*>(d.data);
    return Bytes(p, p + d.dataSize);
  }
};

}  // namespace pst
