#include "engine/CSocketImageEngine.h"

#include <fcntl.h>

namespace tsx {

namespace {
constexpr uint32_t kStreamSetsAtStart = 3;
}

CSocketImageEngine::CSocketImageEngine(std::shared_ptr<CUdpSocketManager> manager) : m_manager(std::move(manager)) {}

CSocketImageEngine::~CSocketImageEngine() { Shutdown(); }

bool CSocketImageEngine::AddStreamSocketSet() {
  m_streamSockets.push_back(std::make_unique<CSocket>(m_manager, kPortKindStream));
  return true;
}

bool CSocketImageEngine::Initialize() {
  while (m_streamSockets.size() < kStreamSetsAtStart) AddStreamSocketSet();
  return true;
}

void CSocketImageEngine::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(m_channelMutex);
    m_channels.clear();
  }
  for (auto& s : m_streamSockets) s->StopReceive();
  m_streamSockets.clear();
}

bool CSocketImageEngine::OpenStreamPorts(uint32_t count) {
  while (m_streamSockets.size() < count) AddStreamSocketSet();
  return true;
}

void CSocketImageEngine::SetHostAddress(uint32_t address) {
  std::lock_guard<std::mutex> lock(m_channelMutex);
  m_hostAddress = address;
}

bool CSocketImageEngine::CreateChannel(uint32_t key, uint32_t, uint32_t framesPerStream, uint32_t streamCount) {
  std::lock_guard<std::mutex> lock(m_channelMutex);
  if (m_channels.count(key)) return true;
  Channel c;
  c.streamCount = streamCount ? streamCount : 1;
  c.framesPerStream = framesPerStream;
  c.streams.resize(c.streamCount);
  m_channels.emplace(key, std::move(c));
  return true;
}

void CSocketImageEngine::DeleteChannel(uint32_t key) {
  std::lock_guard<std::mutex> lock(m_channelMutex);
  m_channels.erase(key);
}

bool CSocketImageEngine::HasChannel(uint32_t key) const {
  std::lock_guard<std::mutex> lock(m_channelMutex);
  return m_channels.count(key) != 0;
}

// No frame is assembled yet, so no frame waits and none is handed out.
bool CSocketImageEngine::GetImage(uint32_t, CFrameRecord** record, uint32_t) {
  if (record) *record = nullptr;
  return false;
}
bool CSocketImageEngine::PopImage(uint32_t, CFrameRecord*) { return false; }
bool CSocketImageEngine::HoldImage(uint32_t, CFrameRecord*) { return false; }
void CSocketImageEngine::ClearImageBuffer(uint32_t) {}
bool CSocketImageEngine::IsBufferEmpty(uint32_t, uint32_t) { return true; }
bool CSocketImageEngine::IsBufferFull(uint32_t, uint32_t) { return false; }
uint32_t CSocketImageEngine::GetPendingImagesCount(uint32_t, uint32_t) { return 0; }
void CSocketImageEngine::ResetImageQueue(uint32_t) {}
bool CSocketImageEngine::InitImageQueue(uint32_t key, uint32_t, bool) { return HasChannel(key); }
bool CSocketImageEngine::AddToUserImageQueue(uint32_t, void*, uint32_t, uint32_t) { return true; }
bool CSocketImageEngine::SetBufferSize(uint32_t, uint32_t, uint32_t) { return false; }

void CSocketImageEngine::SetDefaults() {
  m_acceptIncompleteImage = 0;
  m_enablePacketResend = 1;
  m_maxMissingPacketsCount = 1;
  m_maxPacketResendGroupSize = 10;
  m_resendCheckPacketsCount = 10;
  m_maxResendPacketRetry = 5;
  m_packetResendResponseTimeoutUs = 2000;
  m_frameStartOnlyOnLeader = 0;
}

bool CSocketImageEngine::SetDriverParameter(uint32_t id, uint32_t value) {
  std::lock_guard<std::mutex> lock(m_channelMutex);
  switch (id) {
    case 0xB001: m_enablePacketResend = value != 0; return true;
    case 0xB002: m_acceptIncompleteImage = value != 0; return true;
    case 0xB004: m_packetResendResponseTimeoutUs = value; return true;
    case 0xB005: m_maxResendPacketRetry = value; return true;
    case 0xB008: m_maxMissingPacketsCount = value; return true;
    case 0xB013: m_frameStartOnlyOnLeader = value != 0; return true;
    case 0xB014: m_maxFrameTimeMs = value; return true;
    case 0xB015: m_maxPacketResendGroupSize = value; return true;
    case 0xB016: m_resendCheckPacketsCount = value ? value : 1; return true;
    case 0xB666:
      m_lostPackets = m_lostImages = m_ignoredPackets = m_incompleteImages = m_allPackets = m_leaderPackets =
          m_payloadPackets = m_trailerPackets = m_packetResends = 0;
      return true;
    case 0xB777: SetDefaults(); return true;
    default: return false;
  }
}

uint64_t CSocketImageEngine::GetDriverParameter(uint32_t id) {
  std::lock_guard<std::mutex> lock(m_channelMutex);
  switch (id) {
    case 0xB001: return m_enablePacketResend;
    case 0xB002: return m_acceptIncompleteImage;
    case 0xB004: return m_packetResendResponseTimeoutUs;
    case 0xB005: return m_maxResendPacketRetry;
    case 0xB008: return m_maxMissingPacketsCount;
    case 0xB013: return m_frameStartOnlyOnLeader;
    case 0xB014: return m_maxFrameTimeMs;
    case 0xB015: return m_maxPacketResendGroupSize;
    case 0xB016: return m_resendCheckPacketsCount;
    case 0xB102: return m_packetResends;
    case 0xB103: return m_lostPackets;
    case 0xB104: return m_lostImages;
    case 0xB105: return m_ignoredPackets;
    case 0xB106: return m_incompleteImages;
    case 0xB181: return m_allPackets;
    case 0xB183: return m_leaderPackets;
    case 0xB184: return m_payloadPackets;
    case 0xB185: return m_trailerPackets;
    default: return 0;
  }
}

uint64_t CSocketImageEngine::GetChannelParameter(uint32_t key, uint32_t id) {
  std::lock_guard<std::mutex> lock(m_channelMutex);
  auto it = m_channels.find(key);
  if (it == m_channels.end()) return 0;
  const Channel& c = it->second;
  const StreamStatistics& s = c.streams[std::min<std::size_t>(c.selectedStream, c.streams.size() - 1)];
  switch (id) {
    case 0xC101: return c.selectedStream;
    case 0xC002: return s.packetResends;
    case 0xC003: return s.lostPackets;
    case 0xC004: return s.lostImages;
    case 0xC005: return s.ignoredPackets;
    case 0xC006: return s.incompleteImages;
    case 0xC017: return c.packetResend;
    default: return 0;
  }
}

bool CSocketImageEngine::SetChannelParameter(uint32_t key, uint32_t id, uint32_t value) {
  std::lock_guard<std::mutex> lock(m_channelMutex);
  auto it = m_channels.find(key);
  if (it == m_channels.end()) return false;
  Channel& c = it->second;
  switch (id) {
    case 0xC101:
      if (value < c.streamCount) c.selectedStream = value;
      break;
    case 0xC017: c.packetResend = value != 0; break;
    case 0xC666: c.streams[c.selectedStream] = StreamStatistics{}; break;
    default: break;
  }
  return false;
}

void CSocketImageEngine::SendFirewallPacket(uint32_t deviceAddress, uint16_t devicePort, uint16_t localPort) {
  for (auto& s : m_streamSockets) {
    if (s->GetDefaultPort() != localPort) continue;
    try {
      s->SendTo(kFirewallPacket, sizeof kFirewallPacket, CAddress::FromIpv4(deviceAddress), devicePort, false);
    } catch (const std::system_error&) {
    }
  }
}

bool CU3VKernelImageEngine::Start() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_started = true;
  return true;
}

void CU3VKernelImageEngine::Stop() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_started = false;
  m_devices.clear();
}

// A device opens when its driver handle is an open device file.
bool CU3VKernelImageEngine::OpenDevice(int64_t handle, uint32_t frameCount) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_started || handle < 0 || ::fcntl(int(handle), F_GETFD) < 0) return false;
  m_devices[handle] = frameCount;
  return true;
}

void CU3VKernelImageEngine::CloseDevice(int64_t handle) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_devices.erase(handle);
}

// Without the USB3 Vision driver there is no version to tell.
std::string CU3VKernelImageEngine::GetDriverVersion() { return {}; }

// The filter driver is a Windows kernel component; this platform has none.
bool IsFilterDriverAvailable() { return false; }

}  // namespace tsx
