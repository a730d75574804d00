#pragma once
// A network namespace whose loopback holds simulated cameras (127.0.0.2,
// .3, ...) and a socket image engine receiving their GVSP: the cameras are
// set streaming over GVCP (control, stream channel registers, acquisition
// start), the engine asks them for lost packets with PACKETRESEND.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/CSocketImageEngine.h"
#include "gigecam/Camera.h"
#include "netns/netns.h"
#include "tessaron/gvcp/BootstrapRegisters.h"
#include "tessaron/gvcp/GvcpMessages.h"
#include <test_support/requires.h>

namespace tsx::test {

#define TSX_STREAM_REQUIRE_NETNS()                                                 \
  do {                                                                             \
    if (auto why = netns::UnavailableReason(); !why.empty()) TEST_SKIP_MISSING(why); \
  } while (0)

class StreamNetwork {
 public:
  static constexpr uint32_t kHost = 0x7F000001;
  static uint32_t CameraAddress(int i) { return 0x7F000002 + uint32_t(i); }

  explicit StreamNetwork(int cameras, const std::function<void(int, gigecam::CameraConfig&)>& configure = {})
      : m_ns(std::make_unique<netns::Namespace>("strm")) {
    for (int i = 0; i < cameras; ++i) {
      gigecam::CameraConfig c;
      c.placement.netns = m_ns->name();
      c.placement.bindAddress = gigecam::FormatIpv4(CameraAddress(i));
      c.identity.mac = 0x000F31C00000ull + uint64_t(i + 1);
      c.heartbeatTimeoutMs = 600000;  // the tests send no heartbeat
      c.stream.frameRate = 0;
      if (configure) configure(i, c);
      m_cameras.push_back(std::make_unique<gigecam::Camera>(c));
      m_cameras.back()->start();
    }
    m_ns->Run([&] {
      m_engine = std::make_unique<CSocketImageEngine>(std::make_shared<CUdpSocketManager>());
      m_engine->Initialize();
      m_gvcp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    });
  }
  ~StreamNetwork() {
    m_engine->Shutdown();
    for (auto& c : m_cameras) c->stop();
    ::close(m_gvcp);
  }

  CSocketImageEngine& engine() { return *m_engine; }
  // The engine's counters, for failure messages.
  std::string Counters() {
    std::string out;
    const std::pair<const char*, uint32_t> ids[] = {
        {"all", 0xB181},  {"leaders", 0xB183}, {"payloads", 0xB184},   {"trailers", 0xB185},   {"ignored", 0xB105},
        {"resends", 0xB102}, {"lost packets", 0xB103}, {"lost images", 0xB104}, {"incomplete", 0xB106}};
    for (const auto& [name, id] : ids) out += std::string(name) + " " + std::to_string(m_engine->GetDriverParameter(id)) + ", ";
    return out;
  }
  gigecam::Camera& camera(int i) { return *m_cameras[std::size_t(i)]; }
  const netns::Namespace& ns() const { return *m_ns; }

  // Resend settings for a loopback shared with a busy machine: answers may
  // take longer than on a camera's own link.
  void PatientResend(uint32_t timeoutUs = 10000, uint32_t retries = 20) {
    m_engine->SetDriverParameter(0xB004, timeoutUs);
    m_engine->SetDriverParameter(0xB005, retries);
  }
  // The engine's channel for camera i, the device supporting PACKETRESEND.
  void Connect(int i, uint32_t frames = 10) {
    m_engine->CreateChannel(CameraAddress(i), kHost, frames, 1);
    m_engine->SetChannelParameter(CameraAddress(i), 0xC017, 1);
  }
  // Control, geometry, the stream channel pointed at the engine, start.
  void StartStreaming(int i, uint32_t width, uint32_t height, uint32_t packetSize = 1500) {
    using namespace gvcp::reg;
    WriteRegister(i, kControlChannelPrivilege, 2);
    WriteRegister(i, 0xA000, width);
    WriteRegister(i, 0xA004, height);
    WriteRegister(i, StreamChannelRegister(0, kStreamChannelPacketSize), packetSize);
    WriteRegister(i, StreamChannelRegister(0, kStreamChannelDestination), kHost);
    WriteRegister(i, StreamChannelRegister(0, kStreamChannelPort), m_engine->GetStreamPorts().at(0));
    WriteRegister(i, 0xA014, 1);  // AcquisitionStart
  }
  void StopStreaming(int i) { WriteRegister(i, 0xA018, 1); }

  void WriteRegister(int i, uint32_t address, uint32_t value) {
    uint8_t m[sizeof(gvcp::CommandHeader) + sizeof(gvcp::RegisterWrite)];
    gvcp::StoreMessage(m, gvcp::MakeCommandHeader(gvcp::kFlagAckRequired, gvcp::Command::WriteReg, 8, ++m_reqId));
    gvcp::StoreBe32(m + 8, address);
    gvcp::StoreBe32(m + 12, value);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(CameraAddress(i));
    to.sin_port = htons(gvcp::kGvcpPort);
    for (int attempt = 0; attempt < 5; ++attempt) {
      ::sendto(m_gvcp, m, sizeof m, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      pollfd p{m_gvcp, POLLIN, 0};
      while (::poll(&p, 1, 500) > 0) {
        uint8_t ack[64];
        const ssize_t n = ::recv(m_gvcp, ack, sizeof ack, 0);
        const auto h = gvcp::LoadMessage<gvcp::AckHeader>(ack);
        if (n >= 12 && h.ackId.get() == m_reqId) {
          if (h.status.get() != gvcp::status::kSuccess) throw std::runtime_error("WRITEREG refused");
          return;
        }
      }
    }
    throw std::runtime_error("WRITEREG unanswered");
  }

  // Frames of camera i as they complete, each looked at by `check` and given
  // back; stops after `count` frames or when none came for `quiet`.
  template <class F>
  std::size_t Collect(int i, std::size_t count, F&& check,
                      std::chrono::milliseconds quiet = std::chrono::milliseconds(3000)) {
    std::size_t got = 0;
    auto last = std::chrono::steady_clock::now();
    while (got < count && std::chrono::steady_clock::now() - last < quiet) {
      CFrameRecord* r = nullptr;
      if (!m_engine->GetImage(CameraAddress(i), &r, 0)) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      check(*r);
      m_engine->PopImage(CameraAddress(i), r);
      ++got;
      last = std::chrono::steady_clock::now();
    }
    return got;
  }

 private:
  std::unique_ptr<netns::Namespace> m_ns;
  std::vector<std::unique_ptr<gigecam::Camera>> m_cameras;
  std::unique_ptr<CSocketImageEngine> m_engine;
  int m_gvcp = -1;
  uint16_t m_reqId = 0;
};

}  // namespace tsx::test
