// Connecting and disconnecting a device, its control channel and heartbeat
// state, and what a connection reads of the device: capabilities, stream
// channel count and the schema version of its description.
#include <cstdlib>
#include <cstring>
#include <exception>

#include "api/CTessaronAPI.h"
#include "device/CDevice.h"
#include "resources/EmbeddedResources.h"
#include "tessaron/gvcp/BootstrapRegisters.h"
#include "util/SystemUtilities.h"

namespace tsx {

using namespace gvcp;

namespace {

// More stream channels than the bootstrap map has room for is no count.
constexpr uint32_t kMaxStreamChannels = 512;

// The part of a version text before its first dot, and the part between
// the first and the second.
void SplitVersion(const std::string& v, std::string& major, std::string& minor) {
  const std::size_t first = v.find('.');
  major = v.substr(0, first);
  if (first == std::string::npos) {
    minor.clear();
    return;
  }
  const std::size_t second = v.find('.', first + 1);
  minor = v.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

long Number(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::strtol(text.c_str(), nullptr, 10);
}

}  // namespace

void CDevice::CreateControlChannel() {
  auto channel = std::make_unique<CControlChannel>(m_api, this);
  std::unique_ptr<CControlChannel> previous;
  {
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    previous = std::move(m_controlChannel);
    m_controlChannel = std::move(channel);
  }
}

CControlChannel* CDevice::GetControlChannel() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return m_controlChannel.get();
}

void CDevice::StopControlChannel() {
  if (CControlChannel* channel = GetControlChannel()) channel->Stop();
}

CDevice::HeartbeatStep CDevice::TakeHeartbeatStep(uint32_t periodMs) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  const auto elapsedMs = std::chrono::duration_cast<std::chrono::nanoseconds>(now - m_lastActivity).count() / 1000000;
  if (!m_heartbeatDue && elapsedMs <= int64_t(periodMs / 2)) return HeartbeatStep::None;
  m_heartbeatDue = false;
  m_lastActivity = now;
  if (!m_connected || m_deviceType != kDeviceTypeGev) return HeartbeatStep::None;
  if (m_heartbeatBudget > 0) {
    --m_heartbeatBudget;
    return HeartbeatStep::Send;
  }
  if (m_heartbeatBudget == 0) {
    m_heartbeatBudget = -1;  // reported once; a successful answer or a new connection refills it
    return HeartbeatStep::Lost;
  }
  return HeartbeatStep::None;
}

// After a refused take-over: says so when the privilege register shows
// that another host holds control (under exclusive access it cannot even
// be read).
void CDevice::LogControlHolder() {
  uint32_t privilege = 0;
  int32_t status = -1;  // stays when no answer came
  {
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    m_readOverride = true;  // a read without control
  }
  const bool read = GetRegister(reg::kControlChannelPrivilege, &privilege, &status);
  {
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    m_readOverride = false;
  }
  // Refused, the read reports no device status of its own: the answer's is
  // asked for.
  if (!read && status == status::kError && m_controlChannel &&
      m_controlChannel->LastDeviceStatus() == status::kAccessDenied) {
    m_api->Log(this, kLogTypeApi, kLogError, 0,
               "Failed to take control: another host has exclusive access to the device.");
  } else if (read && (privilege & (bits::kCcpExclusiveAccess | bits::kCcpControlAccess))) {
    m_api->Log(this, kLogTypeApi, kLogError, 0, "Failed to take control: another host controls the device.");
  }
}

bool CDevice::ReadCapability(uint32_t bit) {
  uint32_t capability = 0;
  return GetRegister(reg::kGvcpCapability, &capability) && (capability & bit);
}

bool CDevice::Connect() {
  if (const uint32_t preset = GetPresetError()) {
    m_api->SetLastError(uint16_t(preset));
    return false;
  }
  bool result = false;
  if (GetDeviceType() == kDeviceTypeU3V) {
    if (!IsOnNetwork()) {
      m_api->DisconnectDevice(this);
      m_api->SetLastError(kErrorDeviceNotFound);
      return false;
    }
    m_api->Log(this, kLogTypeApi, kLogInformation, 0, "Connected to device.");
    result = m_api->ConnectDevice(this) && LoadGenICamDescription();
    if (!result) m_api->DisconnectDevice(this);
  } else {
    if (!m_api->FindGevDevice(GetIpAddress(), 1.0)) {
      m_api->SetLastError(kErrorDeviceNotFound);
      return false;
    }
    const uint32_t host = m_api->GetHostAddressForDevice(this);
    if (host == 0) {
      // No stream could reach this host: nothing is taken or built.
      m_api->SetLastError(kErrorNoHostAddress);
      m_api->Log(this, kLogTypeApi, kLogError, 0, "No local address on the subnet of the device.");
      return false;
    }
    m_api->SetEngineHostAddress(host);
    CreateChannels();
    if (!m_api->ConnectDevice(this)) {
      m_api->SetLastError(kErrorTakeControl);
      LogControlHolder();
      m_api->DisconnectDevice(this);
    } else {
      const auto heartbeatMs = uint32_t(m_api->GetHeartbeatTime() * 1000);
      bool ok = SetRegister(reg::kHeartbeatTimeout, heartbeatMs * 4);
      if (ok) {
        ReadStreamChannelCount();
        ok = InitEngineChannels();
      }
      {
        const bool messageChannel = ReadCapability(bits::kCapabilityMessageChannel);
        std::lock_guard<std::mutex> lock(m_deviceMutex);
        m_messageChannelSupported = messageChannel;
      }
      if (ok) ok = SetUpChannels();
      m_api->Log(this, kLogTypeApi, kLogInformation, 0, "Connected to device.");
      const bool writeMem = ReadCapability(bits::kCapabilityWriteMem);
      const bool packetResend = ReadCapability(bits::kCapabilityPacketResend);
      {
        std::lock_guard<std::mutex> lock(m_deviceMutex);
        m_writeMemSupported = writeMem;
        m_packetResendSupported = packetResend;
      }
      m_api->SetDeviceStatistic(this, kStatisticPacketResend, packetResend ? 1 : 0);
      result = ok && LoadGenICamDescription();
      const uint16_t schema = ReadSchemaVersion();
      {
        std::lock_guard<std::mutex> lock(m_deviceMutex);
        m_schemaVersion = schema;
      }
      if (!result) m_api->DisconnectDevice(this);
    }
  }

  BuildStatisticsNodeMap();
  if (!result) return false;
  // Images: every channel's image info reads chunk features from the
  // description; the stream packet size is the largest that gets here.
  AttachImageNodeMaps();
  if (GetDeviceType() == kDeviceTypeGev && GetDetectOptimalPacketSize()) ApplyPacketSizeToAllChannels();

  try {
    if (!m_timeoutAdjuster->IsDepthCamera() || m_callbacksRegistered) return true;
    RegisterNodeCallbacks();
  } catch (const std::exception&) {
    m_api->Log(this, kLogTypeApi, kLogWarning, 0,
               "Failed to detect if the connected camera is part of the Ulvor series, proceeding with the assumption "
               "that it is not a Ulvor camera. If this is a Ulvor camera, premature packet resend requests may occur "
               "during RGB stream with lower resolutions and fps.");
  }
  return true;
}

bool CDevice::Disconnect() {
  if (m_customDescription) {
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    m_xmlText.clear();
  }
  if (GetDeviceType() == kDeviceTypeU3V) {
    CommandNodeExecute("AcquisitionStop");
    m_api->SetU3VStreamEnable(this, false);
  }
  m_customDescription = false;
  m_api->DisconnectDevice(this);
  DetachImageNodeMaps();
  m_api->Log(this, kLogTypeApi, kLogInformation, 0, "Disconnected from device.");
  return !IsConnected();
}

void CDevice::BuildStatisticsNodeMap() {
  if (m_statisticsCreated) {
    m_statisticsNodeMap->_InvalidateNodes();
    return;
  }
  const bool u3v = GetDeviceType() == kDeviceTypeU3V;
  std::string text(OpenEmbeddedFile(u3v ? "resources/DeviceStatisticsU3V.xml" : "resources/DeviceStatisticsGEV.xml"));
  ReadStreamChannelCount();
  AddChannelEnumEntries(text, GetStreamChannelCount());
  try {
    m_statisticsNodeMap->_LoadXMLFromString(text.c_str());
    m_statisticsNodeMap->_Connect(&m_statisticsPort);
    m_statisticsCreated = true;
  } catch (const GenICam::GenericException& e) {
    m_statisticsNodeMap = std::make_unique<GenApi::CNodeMapRef>("Device");
    m_api->Log(this, kLogTypeApi, kLogError, 0, std::string("Failed to build the statistics node map: ") + e.what());
  }
}

bool CDevice::IsDriverNewEnough(const std::string& version) {
  std::string major, minor;
  SplitVersion(version, major, minor);
  const long ma = Number(major), mi = Number(minor);
  return ma > 4 || (ma == 4 && mi >= 3);
}

bool CDevice::EnableExtendedStatusCodes() {
  if (!IsConnected()) return false;
  if (!ReadCapability(bits::kCapabilityConcatenation)) return false;
  if (m_api->IsUsingKernelDriver() && !IsDriverNewEnough(m_api->GetGevDriverVersion())) return false;
  if (SetRegister(reg::kGvcpConfiguration, bits::kConfigExtendedStatusCodes)) return true;
  m_api->Log(this, kLogTypeApi, kLogWarning, 0, "Failed to enable GEV Extended Status Codes.");
  return false;
}

bool CDevice::ReadStreamChannelCount() {
  {
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    if (m_channelCountKnown) return true;
    if (m_deviceType == kDeviceTypeU3V) {
      // One image stream, and no GigE Vision registers to ask.
      m_channelCount = 1;
      m_channelCountKnown = true;
      return true;
    }
    m_channelCount = m_defaultChannelCount;
    m_readOverride = true;
  }
  uint32_t count = 0;
  bool ok = false;
  try {
    ok = GetRegister(reg::kStreamChannelCount, &count) && count <= kMaxStreamChannels;
  } catch (const std::exception&) {
    {
      std::lock_guard<std::mutex> lock(m_deviceMutex);
      m_readOverride = false;
      m_channelCountKnown = true;
      m_channelCount = 3;
    }
    m_api->Log(this, kLogTypeApi, kLogWarning, 0,
               "Failed to get the channel number from the Ulvor series camera. Using default channel count value of 3.");
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    m_readOverride = false;
    m_channelCountKnown = true;
    m_channelCount = ok ? count : 3;
  }
  if (ok) return true;
  m_api->Log(this, kLogTypeApi, kLogWarning, 0,
             "Failed to get the channel number from the Ulvor series camera. GetRegister() return status false. Using "
             "default channel count value of 3.");
  return false;
}

uint16_t CDevice::ReadSchemaVersion() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  const std::string text(m_xmlText.c_str(), m_xmlText.size());
  std::string digits;
  for (const char* key : {"SchemaMajorVersion", "SchemaMinorVersion"}) {
    const std::size_t at = text.find(key);
    if (at != std::string::npos && at + 20 < text.size()) digits += text[at + 20];
  }
  const long v = Number(digits);
  return v < 0 || v > 0xFFFF ? 10 : uint16_t(v);
}

uint16_t CDevice::GetSchemaVersion() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return m_schemaVersion;
}

void CDevice::GetWatchedWriteResult(bool* done, uint16_t* requestId) const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  if (done) *done = m_watchedWriteDone;
  if (requestId) *requestId = m_watchedWriteRequestId;
}

bool CDevice::IsResetPending() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return m_resetPending;
}

uint32_t CDevice::GetWatchedRegister() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return m_watchedRegister;
}

void CDevice::SetWatchedRegister(uint32_t address) {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  m_watchedRegister = address;
}

void CDevice::SetDetectOptimalPacketSize(bool detect) {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  m_detectOptimalPacketSize = detect;
}

bool CDevice::GetDetectOptimalPacketSize() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return m_detectOptimalPacketSize;
}

bool CDevice::IsPacketResendSupported() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return m_packetResendSupported;
}

bool CDevice::IsWriteMemSupported() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return m_writeMemSupported;
}

bool CDevice::IsMessageChannelSupported() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return m_messageChannelSupported;
}

// The depth-camera adjustment follows these nodes.
void CDevice::RegisterNodeCallbacks() {
  const std::shared_ptr<GenApi::CNodeMapRef> map = GetNodeMap();
  using Handler = void (CDevice::*)(GenApi::INode*);
  const std::pair<const char*, Handler> nodes[] = {
      {"TLParamsLocked", &CDevice::OnTLParamsLockedChanged},
      {"SourceControlSelector", &CDevice::OnSourceControlSelectorChanged},
      {"RegionSelector", &CDevice::OnRegionSelectorChanged},
      {"RegionMode", &CDevice::OnRegionModeChanged},
      {"Resolution", &CDevice::OnResolutionChanged},
      {"FrameRate", &CDevice::OnFrameRateChanged},
  };
  for (const auto& [name, handler] : nodes)
    m_nodeCallbacks.push_back(GenApi::Register(map->_GetNode(name), *this, handler, GenApi::cbPostInsideLock));
  m_callbacksRegistered = true;
}

void CDevice::DeregisterNodeCallbacks() {
  if (!m_callbacksRegistered) return;
  try {
    for (GenApi::CallbackHandleType h : m_nodeCallbacks) GenApi::Deregister(h);
  } catch (const GenICam::GenericException&) {
    m_api->Log(this, kLogTypeApi, kLogWarning, 0, "Failed to GenApi::Deregister callbacks.");
  }
  m_nodeCallbacks.clear();
  m_callbacksRegistered = false;
}

namespace {

// The symbolic name of an enumeration node's current entry; empty when it
// cannot be read.
std::string CurrentEntry(GenApi::INode* node) {
  GenApi::CValuePtr value(node);
  try {
    if (value) return value->ToString().c_str();
  } catch (const GenICam::GenericException&) {
  }
  return {};
}

}  // namespace

void CDevice::OnTLParamsLockedChanged(GenApi::INode* node) {
  // Runs inside the node operation of a caller: an adjustment that fails is
  // reported, never thrown into it.
  try {
    if (!m_api->IsUsingKernelDriver() || !m_timeoutAdjuster->IsSource1() || !m_timeoutAdjuster->IsRegionModeOn())
      return;
    int64_t locked = 0;
    INodeInterface(node).GetIntegerNodeValue(locked);
    if (locked == 1)
      m_timeoutAdjuster->Apply();
    else
      m_timeoutAdjuster->Restore();
  } catch (const std::exception& e) {
    m_api->Log(this, kLogTypeApi, kLogWarning, 0, std::string("Failed to adjust the packet resend timeout: ") + e.what());
  }
}

void CDevice::OnSourceControlSelectorChanged(GenApi::INode* node) {
  m_timeoutAdjuster->OnSourceControlSelectorChanged(CurrentEntry(node));
}
void CDevice::OnRegionSelectorChanged(GenApi::INode* node) {
  m_timeoutAdjuster->OnRegionSelectorChanged(CurrentEntry(node));
}
void CDevice::OnRegionModeChanged(GenApi::INode* node) { m_timeoutAdjuster->OnRegionModeChanged(CurrentEntry(node)); }
void CDevice::OnResolutionChanged(GenApi::INode* node) { m_timeoutAdjuster->OnResolutionChanged(CurrentEntry(node)); }
void CDevice::OnFrameRateChanged(GenApi::INode* node) { m_timeoutAdjuster->OnFrameRateChanged(CurrentEntry(node)); }

}  // namespace tsx
