// GVCP discovery acknowledges as a camera sends them to Tessaron: a camera
// on the loopback of a network namespace of this process answers the camera
// API's unicast discovery with the input, padded to a DISCOVERY_ACK's size.
// Its acknowledge code and request id are made to answer the command, and
// MAC and address stay the camera's (so that one device record takes every
// answer), as any camera's would; the rest is the input's. The device's
// identity is then read as a caller of the camera API would.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "api/CTessaronAPI.h"
#include "netns/netns.h"
#include "tessaron/gvcp/BigEndian.h"
#include "tessaron/gvcp/GvcpMessages.h"

namespace {

using namespace tsx;
constexpr uint32_t kCameraIp = 0x7F000002;  // 127.0.0.2
constexpr uint64_t kCameraMac = 0x000F31B0FFEEull;
constexpr double kWait = 0.05;

class FakeCamera {
 public:
  explicit FakeCamera(int socket) : m_socket(socket), m_thread([this] { Serve(); }) {}
  void SetReply(std::vector<uint8_t> reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reply = std::move(reply);
  }

 private:
  void Serve() {
    uint8_t command[1500];
    for (;;) {
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t n = ::recvfrom(m_socket, command, sizeof command, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n < 8) continue;
      std::vector<uint8_t> ack;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        ack = m_reply;
      }
      if (ack.size() < 8) ack.resize(8);
      gvcp::StoreBe16(&ack[2], uint16_t(gvcp::LoadBe16(command + 2) + 1));  // the command's acknowledge
      std::memcpy(&ack[6], command + 6, 2);                                 // its request id
      ::sendto(m_socket, ack.data(), ack.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
  }
  int m_socket;
  std::mutex m_mutex;
  std::vector<uint8_t> m_reply;
  std::thread m_thread;
};

// A DISCOVERY_ACK of the camera at kCameraIp, over the bytes given.
std::vector<uint8_t> DiscoveryAck(const uint8_t* data, std::size_t size) {
  std::vector<uint8_t> ack(data, data + size);
  if (ack.size() < sizeof(gvcp::DiscoveryAck)) ack.resize(sizeof(gvcp::DiscoveryAck));
  const std::size_t info = offsetof(gvcp::DiscoveryAck, info);
  gvcp::StoreBe16(&ack[info + offsetof(gvcp::DeviceInfo, macHigh)], uint16_t(kCameraMac >> 32));
  gvcp::StoreBe32(&ack[info + offsetof(gvcp::DeviceInfo, macLow)], uint32_t(kCameraMac));
  gvcp::StoreBe32(&ack[info + offsetof(gvcp::DeviceInfo, currentIp)], kCameraIp);
  return ack;
}

struct Rig {
  Rig() : ns("fz") {
    ns.Run([this] {
      const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(gvcp::kGvcpPort);
      a.sin_addr.s_addr = htonl(kCameraIp);
      if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
      camera = std::make_unique<FakeCamera>(s);
      api = std::make_unique<CTessaronAPI>();
      api->Start();
    });
    api->SetCommandWaitTime(kWait, kWait);
    // The camera as an ordinary discovery finds it.
    std::vector<uint8_t> ack = DiscoveryAck(nullptr, 0);
    gvcp::StoreBe16(&ack[offsetof(gvcp::AckHeader, length)], uint16_t(sizeof(gvcp::DeviceInfo)));
    camera->SetReply(ack);
    if (!api->FindGevDevice(kCameraIp, 1.0)) std::abort();
  }
  netns::Namespace ns;
  std::unique_ptr<FakeCamera> camera;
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
  if (!unavailable.empty()) return 0;
  static Rig* rig = new Rig;  // lives to the end: its threads do
  rig->camera->SetReply(DiscoveryAck(data, size));
  rig->api->FindGevDevice(kCameraIp, kWait);
  for (IDevice* device : rig->api->GetDeviceByIp(kCameraIp)) {
    (void)device->GetManufacturerName();
    (void)device->GetModelName();
    (void)device->GetDeviceVersion();
    (void)device->GetManufacturerSpecificInfo();
    (void)device->GetSerialNumber();
    (void)device->GetUserDefinedName();
    (void)device->GetSubnetMask();
    (void)device->IsSameSubnet();
    (void)device->IsValidIpMaskGw(device->GetIpAddress(), device->GetSubnetMask(), device->GetGateway(), false);
  }
  return 0;
}
