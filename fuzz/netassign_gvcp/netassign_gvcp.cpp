// GVCP acknowledges as a camera sends them to netassign's own GVCP client.
// The client runs in a network namespace of this process, linked by a veth
// pair to a camera in another one; the camera is discovered once (a proper
// DISCOVERY_ACK), then answers every command with the input, its
// acknowledge code and request id made to answer the command (as any
// camera's would, so that the input is taken instead of timing out). The
// first byte picks the command:
//   0: READREG,
//   1: control privilege (WRITEREG), then a WRITEREG and giving the
//      privilege back, each answered with the input,
//   2: FORCEIP to the camera's own configuration (by broadcast).
// The camera's record is then read as the program's menu would.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gvcp_client.h"
#include "gvcp_protocol.h"
#include "netns/netns.h"

namespace {

namespace gvcp = ::gvcp;
constexpr uint32_t kCameraIp = 0xA9FE4D02;  // 169.254.77.2
constexpr uint32_t kMask = 0xFFFF0000;
constexpr uint64_t kCameraMac = 0x000F31B0FFEDull;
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
      gvcp::Put16(&ack[2], uint16_t(gvcp::Get16(command + 2) + 1));  // the command's acknowledge
      std::memcpy(&ack[6], command + 6, 2);                          // its request id
      ::sendto(m_socket, ack.data(), ack.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
  }
  int m_socket;
  std::mutex m_mutex;
  std::vector<uint8_t> m_reply;
  std::thread m_thread;
};

struct Rig {
  Rig() : host("fzh"), cam("fzc"), link(host, "169.254.77.1/16", cam, "169.254.77.2/16") {
    cam.Run([this] {
      const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
      const int on = 1;
      ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(gvcp::kPort);
      a.sin_addr.s_addr = htonl(INADDR_ANY);  // discovery and FORCEIP come by broadcast
      if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
      camera = std::make_unique<FakeCamera>(s);
    });
    std::vector<uint8_t> ack(gvcp::kDiscoveryAckSize, 0);
    gvcp::Put16(&ack[gvcp::AckHeader::kLength], uint16_t(gvcp::kDiscoveryAckSize - 8));
    gvcp::Put16(&ack[gvcp::DiscoveryAck::kMacHigh], uint16_t(kCameraMac >> 32));
    gvcp::Put32(&ack[gvcp::DiscoveryAck::kMacLow], uint32_t(kCameraMac));
    gvcp::Put32(&ack[gvcp::DiscoveryAck::kCurrentIp], kCameraIp);
    gvcp::Put32(&ack[gvcp::DiscoveryAck::kCurrentSubnetMask], kMask);
    camera->SetReply(ack);
    host.Run([this] {
      client = std::make_unique<netassign::GvcpClient>();
      client->Start(1000);
      client->Discover(gvcp::kDiscoveryFlags);
    });
    device = client->FindDeviceByMac(kCameraMac);
    if (!device) std::abort();
  }
  netns::Namespace host, cam;
  netns::Veth link;
  std::unique_ptr<FakeCamera> camera;
  std::unique_ptr<netassign::GvcpClient> client;
  netassign::GvcpDevice* device = nullptr;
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
  if (size < 1) return 0;
  rig->camera->SetReply(std::vector<uint8_t>(data + 1, data + size));
  netassign::GvcpClient& client = *rig->client;
  netassign::GvcpDevice* device = rig->device;
  int32_t status = 0;
  uint32_t value = 0;
  switch (data[0] % 3) {
    case 0:
      client.ReadRegister(device, 0x0938, value, &status, kWait, gvcp::kFlagAckRequired, true);
      break;
    case 1:
      if (client.Connect(device)) {
        client.WriteRegister(device, 0x0938, 1000, &status, kWait, gvcp::kFlagAckRequired);
        client.Disconnect(device);
      }
      break;
    case 2:
      client.ForceIp(device, kCameraIp, kMask, 0, 0);
      break;
  }
  (void)client.LastErrorText();
  for (netassign::GvcpDevice* d : client.GetDevices()) {
    (void)d->GetManufacturerName();
    (void)d->GetModelName();
    (void)d->GetSerialNumber();
    (void)d->GetUserDefinedName();
    (void)client.FindHostInterface(d, false);
  }
  return 0;
}
