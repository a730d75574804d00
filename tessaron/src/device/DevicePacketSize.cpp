// Packet size detection: the largest stream packet size that reaches this
// host, found with GigE Vision test packets (the device sends one of the
// size written to its packet size register, with don't-fragment), and
// written to every stream channel.
#include <algorithm>
#include <atomic>
#include <condition_variable>

#include "api/CTessaronAPI.h"
#include "device/CDevice.h"
#include "tessaron/gvcp/BootstrapRegisters.h"

namespace tsx {

using namespace gvcp;

namespace {

constexpr uint32_t kFireTestPacket = 0x80000000;
constexpr uint32_t kDoNotFragment = 0x40000000;
constexpr auto kTestPacketWait = std::chrono::milliseconds(20);
constexpr auto kDetectionBudget = std::chrono::seconds(2);
constexpr std::size_t kMaxCandidates = 10000;
constexpr int64_t kStandardPacketSize = 1500;

}  // namespace

// The maximum; then from the last multiple of the increment at or below
// 7008 downwards in steps of at most 1000 while above 1500; then 1500.
// No size is tried twice.
std::vector<uint32_t> CDevice::PacketSizeCandidates(int64_t increment, int64_t maximum) {
  std::vector<uint32_t> list;
  auto add = [&](int64_t size) {
    if (size > 0 && size <= int64_t(UINT32_MAX) && std::find(list.begin(), list.end(), uint32_t(size)) == list.end())
      list.push_back(uint32_t(size));
  };
  add(maximum);
  const int64_t step = increment > 0 && increment <= 1000 ? (1000 / increment) * increment : 0;
  int64_t start = maximum;
  if (increment >= 1) {
    start = maximum - increment;
    while (start > 7008) start -= increment;
  }
  int64_t size = start;
  for (std::size_t n = 0; n < kMaxCandidates && size >= kStandardPacketSize + 1; ++n) {
    add(size);
    if (step == 0) return list;  // every further candidate would be the same
    size -= step;
  }
  add(kStandardPacketSize);
  return list;
}

uint32_t CDevice::DetectPacketSize(uint32_t channel) {
  int64_t increment = 0, minimum = 0, maximum = 0;
  if (!GetIntegerNodeIncrement("GevSCPSPacketSize", increment)) increment = 0;
  if (!GetIntegerNodeMin("GevSCPSPacketSize", minimum)) minimum = 0;
  if (!GetIntegerNodeMax("GevSCPSPacketSize", maximum)) maximum = 0;
  const uint32_t result0 = uint32_t(std::clamp<int64_t>(minimum, 0, UINT32_MAX));
  const std::vector<uint32_t> candidates = PacketSizeCandidates(increment, maximum);

  const uint32_t host = m_api->GetHostAddressForDevice(this);
  auto socket = std::make_shared<CUdpSocket>(m_socketManager->GetUseRange(), m_socketManager->GetLowestPort(),
                                             m_socketManager->GetHighestPort());
  m_socketManager->Register(socket, kPortKindNone);
  if (!socket->Bind(0, CAddress::FromIpv4(host), false)) {
    m_socketManager->Unregister(socket);
    return result0;
  }
  // The notification sets the flag and wakes the waiter.
  struct Arrival {
    std::mutex mutex;
    std::condition_variable wake;
    std::atomic<bool> flag{false};
  };
  auto arrival = std::make_shared<Arrival>();
  socket->AddCallback([arrival] {
    arrival->flag = true;
    arrival->wake.notify_all();
  });
  socket->Start();

  const uint32_t destinationRegister = reg::StreamChannelRegister(channel, reg::kStreamChannelDestination);
  const uint32_t portRegister = reg::StreamChannelRegister(channel, reg::kStreamChannelPort);
  const uint32_t sizeRegister = reg::StreamChannelRegister(channel, reg::kStreamChannelPacketSize);
  uint32_t savedDestination = 0, savedPort = 0;
  GetRegister(destinationRegister, &savedDestination);
  GetRegister(portRegister, &savedPort);
  SetRegister(destinationRegister, host);
  SetRegister(portRegister, socket->GetLocalPort());

  CChannelRecord record;
  {
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    if (channel < m_channels.size()) {
      record.sourcePortKnown = m_channels[channel].sourcePortKnown;
      record.devicePort = m_channels[channel].devicePort;
    }
  }
  try {
    if (record.sourcePortKnown && record.devicePort)
      socket->SendTo(kFirewallPacket, sizeof kFirewallPacket, CAddress::FromIpv4(GetIpAddress()), record.devicePort);
    else
      socket->SendTo(kFirewallPacket, sizeof kFirewallPacket, CAddress::FromIpv4(kLimitedBroadcast), 50000);
  } catch (const std::system_error&) {
  }

  uint32_t result = result0;
  std::vector<uint8_t> buffer(65536);
  const auto giveUp = std::chrono::steady_clock::now() + kDetectionBudget;
  bool found = false;
  for (uint32_t size : candidates) {
    for (int attempt = 0; attempt < 2 && !found && std::chrono::steady_clock::now() < giveUp; ++attempt) {
      arrival->flag = false;
      SetRegister(sizeRegister, size | kFireTestPacket | kDoNotFragment);
      {
        std::unique_lock<std::mutex> lock(arrival->mutex);
        arrival->wake.wait_for(lock, kTestPacketWait, [&] { return arrival->flag.load(); });
      }
      // Every datagram queued is looked at: an earlier size's test packet
      // may come late.
      while (socket->HasData()) {
        CAddress sender;
        uint16_t port = 0;
        const std::size_t n = socket->Receive(buffer.data(), buffer.size(), sender, port);
        if (n >= 4 && LoadBe16(buffer.data() + 2) == 0 && n + 28 == size) found = true;
      }
      if (found) result = size;
    }
    if (found || std::chrono::steady_clock::now() >= giveUp) break;
  }

  SetRegister(destinationRegister, savedDestination);
  SetRegister(portRegister, savedPort);
  socket->Stop();
  m_socketManager->Unregister(socket);
  return result;
}

// The stream channel selector is an Integer: every channel from its
// minimum to its maximum gets the size, then the selection is restored.
bool CDevice::ApplyPacketSizeToAllChannels() {
  int64_t selected = 0, first = 0, last = -1;
  if (!GetIntegerNodeValue("GevStreamChannelSelector", selected) ||
      !GetIntegerNodeMin("GevStreamChannelSelector", first) || !GetIntegerNodeMax("GevStreamChannelSelector", last) ||
      last < first)
    return false;
  const uint32_t size = DetectPacketSize(0);
  // More channels than the bootstrap map holds are no channels.
  last = std::min<int64_t>(last, first + 511);
  for (int64_t channel = first; channel <= last; ++channel) {
    SetIntegerNodeValue("GevStreamChannelSelector", channel);
    SetIntegerNodeValue("GevSCPSPacketSize", size);
  }
  SetIntegerNodeValue("GevStreamChannelSelector", selected);
  return true;
}

}  // namespace tsx
