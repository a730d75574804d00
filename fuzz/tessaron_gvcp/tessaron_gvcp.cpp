// GVCP acknowledges as a camera sends them to Tessaron. In a network
// namespace of this process, the simulated camera (gigecam, on 127.0.0.3,
// saying it is 127.0.0.2) stands behind a relay on 127.0.0.2: the camera
// API discovers and connects to the camera through it, and from then on
// the relay answers the commands of the input's kind with the input itself
// (its acknowledge code and request id made to answer the command, as any
// camera's would, so that the input is taken instead of timing out); the
// heartbeat still reaches the camera. The first byte picks the command:
//   0: unicast discovery (the rest a DISCOVERY_ACK, padded to its size; MAC
//      and address stay the camera's, so that its device record takes it),
//   1: READREG of one register, 2: of three, 3: READMEM of 4 * (second
//      byte % 140) bytes, 4: WRITEREG, 5: WRITEMEM of 16 bytes.
// The device's identity is then read as a caller of the camera API would.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/CTessaronAPI.h"
#include "gigecam/Camera.h"
#include "netns/netns.h"
#include "tessaron/gvcp/BigEndian.h"
#include "tessaron/gvcp/BootstrapRegisters.h"
#include "tessaron/gvcp/GvcpMessages.h"

namespace {

using namespace tsx;
constexpr uint32_t kRelayIp = 0x7F000002;   // 127.0.0.2: where the camera API sees the camera
constexpr uint32_t kCameraIp = 0x7F000003;  // 127.0.0.3: where the camera listens
constexpr uint64_t kCameraMac = 0x000F31B0FFEEull;
constexpr double kWait = 0.05;

int UdpSocket(uint32_t ip, uint16_t port) {
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(ip);
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
  return s;
}

class Relay {
 public:
  Relay() : m_socket(UdpSocket(kRelayIp, gvcp::kGvcpPort)), m_upstream(UdpSocket(kRelayIp, 0)) {
    timeval t{0, 500'000};
    ::setsockopt(m_upstream, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    m_thread = std::thread([this] { Serve(); });
  }
  // The commands of `code` are answered with `reply` from now on; 0: none.
  void Answer(uint16_t code, std::vector<uint8_t> reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_code = code;
    m_reply = std::move(reply);
  }

 private:
  void Serve() {
    uint8_t command[1500], ack[1500];
    for (;;) {
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t n = ::recvfrom(m_socket, command, sizeof command, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n < 8) continue;
      const uint16_t code = gvcp::LoadBe16(command + 2);
      const bool heartbeat = code == uint16_t(gvcp::Command::ReadReg) && n >= 12 &&
                             gvcp::LoadBe32(command + 8) == gvcp::reg::kControlChannelPrivilege;
      std::vector<uint8_t> reply;
      bool answer;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        answer = m_code != 0 && code == m_code && !heartbeat;
        if (answer) reply = m_reply;
      }
      if (answer) {
        if (reply.size() < 8) reply.resize(8);
        gvcp::StoreBe16(&reply[2], uint16_t(code + 1));  // the command's acknowledge
        std::memcpy(&reply[6], command + 6, 2);          // its request id
        ::sendto(m_socket, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        continue;
      }
      // Everything else goes to the camera and its answer back.
      sockaddr_in camera{};
      camera.sin_family = AF_INET;
      camera.sin_port = htons(gvcp::kGvcpPort);
      camera.sin_addr.s_addr = htonl(kCameraIp);
      ::sendto(m_upstream, command, std::size_t(n), 0, reinterpret_cast<sockaddr*>(&camera), sizeof camera);
      const ssize_t m = ::recv(m_upstream, ack, sizeof ack, 0);
      if (m > 0) ::sendto(m_socket, ack, std::size_t(m), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
  }
  int m_socket, m_upstream;
  std::mutex m_mutex;
  uint16_t m_code = 0;
  std::vector<uint8_t> m_reply;
  std::thread m_thread;
};

// A DISCOVERY_ACK of the camera, over the bytes given.
std::vector<uint8_t> DiscoveryAck(const uint8_t* data, std::size_t size) {
  std::vector<uint8_t> ack(data, data + size);
  if (ack.size() < sizeof(gvcp::DiscoveryAck)) ack.resize(sizeof(gvcp::DiscoveryAck));
  const std::size_t info = offsetof(gvcp::DiscoveryAck, info);
  gvcp::StoreBe16(&ack[info + offsetof(gvcp::DeviceInfo, macHigh)], uint16_t(kCameraMac >> 32));
  gvcp::StoreBe32(&ack[info + offsetof(gvcp::DeviceInfo, macLow)], uint32_t(kCameraMac));
  gvcp::StoreBe32(&ack[info + offsetof(gvcp::DeviceInfo, currentIp)], kRelayIp);
  return ack;
}

struct Rig {
  Rig() : ns("fz") {
    gigecam::CameraConfig c;
    c.placement.netns = ns.name();
    c.placement.bindAddress = "127.0.0.3";
    c.identity.ip = kRelayIp;
    c.identity.mac = kCameraMac;
    camera = std::make_unique<gigecam::Camera>(c);
    camera->start();
    ns.Run([this] {
      relay = std::make_unique<Relay>();
      api = std::make_unique<CTessaronAPI>();
      api->Start();
    });
    if (!api->FindGevDevice(kRelayIp, 1.0)) std::abort();
    api->SetCommandWaitTime(kWait, kWait);
  }
  // The camera's device record, connected through the relay.
  IDevice* Device() {
    const auto devices = api->GetDeviceByIp(kRelayIp);
    if (devices.size() != 1) return nullptr;
    IDevice* device = devices[0];
    if (!device->IsConnected()) {
      // The camera's own answers from here on: its identity (an input may
      // have changed the record's) and the connection.
      relay->Answer(0, {});
      api->SetCommandWaitTime(1.0, 0.5);
      api->FindGevDevice(kRelayIp, 1.0);
      ns.Run([&] { device->Connect(); });
      api->SetCommandWaitTime(kWait, kWait);
    }
    return device->IsConnected() ? device : nullptr;
  }
  netns::Namespace ns;
  std::unique_ptr<gigecam::Camera> camera;
  std::unique_ptr<Relay> relay;
  std::unique_ptr<CTessaronAPI> api;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // Network namespaces need root; without them there is nothing to run.
  static const std::string unavailable = [] {
    std::string why = netns::UnavailableReason();
    if (!why.empty()) std::fprintf(stderr, "GVCP target not run: %s\n", why.c_str());
    return why;
  }();
  if (!unavailable.empty() || size < 1) return 0;
  static Rig* rig = new Rig;  // lives to the end: its threads do
  IDevice* device = rig->Device();
  if (!device) {
    std::fprintf(stderr, "the simulated camera cannot be reached through the relay\n");
    std::abort();
  }

  const uint8_t kind = data[0] % 6;
  const uint8_t* ack = data + 1;
  const std::size_t ackSize = size - 1;
  int32_t status = 0;
  uint32_t values[3] = {};
  const uint32_t addresses[3] = {0x0000, 0x0934, 0x0938};
  std::vector<uint8_t> memory(600);
  switch (kind) {
    case 0:
      rig->relay->Answer(uint16_t(gvcp::Command::Discovery), DiscoveryAck(ack, ackSize));
      rig->api->FindGevDevice(kRelayIp, kWait);
      break;
    case 1:
      rig->relay->Answer(uint16_t(gvcp::Command::ReadReg), std::vector<uint8_t>(ack, ack + ackSize));
      device->GetRegister(0x0938, values, &status, kWait);
      break;
    case 2:
      rig->relay->Answer(uint16_t(gvcp::Command::ReadReg), std::vector<uint8_t>(ack, ack + ackSize));
      device->GetRegisterMulti(3, addresses, values, &status, kWait);
      break;
    case 3:
      rig->relay->Answer(uint16_t(gvcp::Command::ReadMem), std::vector<uint8_t>(ack, ack + ackSize));
      device->GetMemory(0x0048, 4u * ((ackSize ? ack[0] : 0) % 140u), memory.data(), &status, kWait);
      break;
    case 4:
      rig->relay->Answer(uint16_t(gvcp::Command::WriteReg), std::vector<uint8_t>(ack, ack + ackSize));
      device->SetRegister(0x0938, 3000, &status, kWait);
      break;
    case 5:
      rig->relay->Answer(uint16_t(gvcp::Command::WriteMem), std::vector<uint8_t>(ack, ack + ackSize));
      device->SetMemory(0x00E8, 16, memory.data(), &status, kWait);
      break;
  }
  rig->relay->Answer(0, {});
  (void)device->GetManufacturerName();
  (void)device->GetModelName();
  (void)device->GetDeviceVersion();
  (void)device->GetManufacturerSpecificInfo();
  (void)device->GetSerialNumber();
  (void)device->GetUserDefinedName();
  (void)device->IsSameSubnet();
  return 0;
}
