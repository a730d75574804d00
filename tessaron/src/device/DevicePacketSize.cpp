// Packet size detection: the largest stream packet size that reaches this
// host, found with GigE Vision test packets (the device sends one of the
// size written to its packet size register, with don't-fragment), and
// written to every stream channel.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <string>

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

namespace {

constexpr const char* kSelector = "GevStreamChannelSelector";
constexpr const char* kPacketSize = "GevSCPSPacketSize";
// More channels than the bootstrap map holds are no channels.
constexpr std::size_t kMaxChannels = 512;
constexpr uint32_t kPacketSizeBits = 0xFFFF;

INodeInterface NodeOf(GenApi::INodeMap* map, const char* name) {
  return INodeInterface(map ? map->GetNode(name) : nullptr);
}

}  // namespace

CDevice::PacketSizeChannels CDevice::FindPacketSizeChannels(GenApi::INodeMap* map) {
  PacketSizeChannels channels;
  if (!map) {
    channels.failure = "no GenICam description is loaded";
    return channels;
  }
  const INodeInterface selector = NodeOf(map, kSelector);
  if (selector.IsNull()) return channels;  // channel 0 alone
  const int type = selector.GetNodeType();
  if (type == kNodeInteger) {
    channels.shape = PacketSizeChannels::Shape::Integer;
    int64_t first = 0, last = 0, increment = 1;
    if (!selector.GetIntegerNodeMin(first) || !selector.GetIntegerNodeMax(last)) {
      channels.failure = std::string(kSelector) + " has no range that can be read";
      return channels;
    }
    if (last < first) {
      channels.failure = std::string(kSelector) + " has an empty range (" + std::to_string(first) + " to " +
                         std::to_string(last) + ")";
      return channels;
    }
    if (!selector.GetIntegerNodeIncrement(increment) || increment < 1) increment = 1;
    for (int64_t index = first; index <= last && channels.indices.size() < kMaxChannels; index += increment) {
      channels.indices.push_back(index);
      if (last - index < increment) break;  // the next step would pass the maximum (or overflow)
    }
    if (!selector.GetIntegerNodeValue(channels.selectedIndex)) channels.selectedIndex = first;
    return channels;
  }
  if (type == kNodeEnumeration) {
    channels.shape = PacketSizeChannels::Shape::Enumeration;
    if (!selector.GetEnumNodeValuesList(channels.entries) || channels.entries.empty()) {
      channels.failure = std::string(kSelector) + " has no entries";
      return channels;
    }
    if (channels.entries.size() > kMaxChannels) channels.entries.resize(kMaxChannels);
    if (!selector.GetStringNodeValue(channels.selectedEntry) || channels.selectedEntry.empty())
      channels.selectedEntry = channels.entries.front();
    return channels;
  }
  channels.failure = std::string(kSelector) + " is neither an Integer nor an Enumeration";
  return channels;
}

std::vector<std::string> CDevice::WritePacketSize(GenApi::INodeMap* map, const PacketSizeChannels& channels,
                                                  uint32_t size) {
  std::vector<std::string> failures;
  const INodeInterface selector = NodeOf(map, kSelector);
  const INodeInterface packetSize = NodeOf(map, kPacketSize);
  if (packetSize.IsNull()) {
    failures.push_back(std::string("the description has no ") + kPacketSize);
    return failures;
  }
  auto write = [&](const std::string& channel) {
    if (!packetSize.SetIntegerNodeValue(size))
      failures.push_back(std::string(kPacketSize) + " of " + channel + " refused " + std::to_string(size));
  };
  switch (channels.shape) {
    case PacketSizeChannels::Shape::NoSelector:
      write("channel 0");
      break;
    case PacketSizeChannels::Shape::Integer:
      for (int64_t index : channels.indices) {
        if (!selector.SetIntegerNodeValue(index)) {
          failures.push_back(std::string(kSelector) + " could not select channel " + std::to_string(index));
          continue;
        }
        write("channel " + std::to_string(index));
      }
      if (!selector.SetIntegerNodeValue(channels.selectedIndex))
        failures.push_back(std::string(kSelector) + " could not be put back to " + std::to_string(channels.selectedIndex));
      break;
    case PacketSizeChannels::Shape::Enumeration:
      for (const std::string& entry : channels.entries) {
        if (!selector.SetStringNodeValue(entry)) {
          failures.push_back(std::string(kSelector) + " could not select " + entry);
          continue;
        }
        write(entry);
      }
      if (!selector.SetStringNodeValue(channels.selectedEntry))
        failures.push_back(std::string(kSelector) + " could not be put back to " + channels.selectedEntry);
      break;
  }
  return failures;
}

// The size found on channel 0, written to every channel the description
// reaches; without a selector and without the packet size node, channel 0's
// register is written directly (its flags kept, the test packet bit clear).
bool CDevice::ApplyPacketSizeToAllChannels() {
  const std::shared_ptr<GenApi::CNodeMapRef> ref = GetNodeMap();
  GenApi::INodeMap* map = ref ? ref->_Ptr : nullptr;
  auto warn = [&](const std::string& why) {
    m_api->Log(this, kLogTypeApi, kLogWarning, 0, "Packet size not applied: " + why);
    return false;
  };
  const PacketSizeChannels channels = FindPacketSizeChannels(map);
  if (!channels.failure.empty()) return warn(channels.failure);
  const uint32_t size = DetectPacketSize(0);
  if (size == 0) return warn("no packet size reaches this host");
  if (channels.shape == PacketSizeChannels::Shape::NoSelector && NodeOf(map, kPacketSize).IsNull()) {
    const uint32_t address = reg::StreamChannelRegister(0, reg::kStreamChannelPacketSize);
    uint32_t value = 0;
    if (!GetRegister(address, &value) ||
        !SetRegister(address, (value & ~(kPacketSizeBits | kFireTestPacket)) | (size & kPacketSizeBits))) {
      char text[96];
      std::snprintf(text, sizeof text, "the description has no %s and register 0x%04X could not be written",
                    kPacketSize, address);
      return warn(text);
    }
    return true;
  }
  const std::vector<std::string> failures = WritePacketSize(map, channels, size);
  if (failures.empty()) return true;
  std::string why;
  for (const std::string& f : failures) why += (why.empty() ? "" : "; ") + f;
  return warn(why);
}

}  // namespace tsx
