// The stream and message channels of a connection: one record per stream
// channel, the image engine's channels, and the device's channel registers
// pointed at this host.
#include "api/CTessaronAPI.h"
#include "device/CDevice.h"
#include "tessaron/gvcp/BootstrapRegisters.h"

namespace tsx {

using namespace gvcp;

void CDevice::CreateChannels() {
  ReadStreamChannelCount();
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  while (m_channels.size() < m_channelCount) m_channels.emplace_back();
}

bool CDevice::InitEngineChannels() { return m_api->InitEngineChannels(GetStreamChannelCount()); }

bool CDevice::SetUpChannels() {
  const uint32_t host = m_api->GetHostAddressForDevice(this);
  const uint32_t ip = GetIpAddress();
  const std::vector<uint16_t> ports = m_api->GetStreamPorts();
  const uint32_t count = GetStreamChannelCount();
  std::vector<CStreamSource> sources;
  for (uint32_t i = 0; i < count; ++i) {
    if (i >= ports.size()) return false;
    const uint16_t hostPort = ports[i];
    if (!SetRegister(reg::StreamChannelRegister(i, reg::kStreamChannelPort), hostPort) ||
        !SetRegister(reg::StreamChannelRegister(i, reg::kStreamChannelDestination), host))
      return false;
    uint32_t value = 0;
    int32_t status = status::kError;
    GetRegister(reg::StreamChannelRegister(i, reg::kStreamChannelSourcePort), &value, &status);
    const uint16_t devicePort = status != 0 || value == 0 ? uint16_t(0xC001 + i) : uint16_t(value);
    {
      std::lock_guard<std::mutex> lock(m_deviceMutex);
      if (i < m_channels.size()) {
        m_channels[i].hostPort = hostPort;
        m_channels[i].devicePort = devicePort;
        m_channels[i].sourcePortKnown = true;
      }
    }
    sources.push_back({devicePort, hostPort});
    m_api->RegisterStreamSource(ip, devicePort, hostPort);
  }
  {
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    m_streamSources = sources;
  }
  if (!IsMessageChannelSupported()) return true;
  if (!SetRegister(reg::kMessageChannelDestination, host) ||
      !SetRegister(reg::kMessageChannelPort, m_api->GetMessagePort()))
    return false;
  uint32_t sourcePort = 0;
  if (!GetRegister(reg::kMessageChannelSourcePort, &sourcePort)) sourcePort = 0;
  {
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    m_messagePort = uint16_t(sourcePort);
  }
  m_api->SendFirewallPacket(ip, uint16_t(sourcePort));
  return true;
}

}  // namespace tsx
