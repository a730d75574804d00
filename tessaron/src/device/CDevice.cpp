/*
 * Holds what the host knows about one camera: its identity from the discovery acknowledge, its
 * connection state and the objects that belong to it. A constructed device is filled by
 * SetDeviceInfo, which can run again on a later acknowledge and also decides between GigE and USB3
 * handling. Nearly all state sits behind the non-recursive m_deviceMutex, so the accessors lock
 * briefly and return copies, and methods that call other locking methods do so before taking it.
 * Incoming acknowledges pass through OnAcknowledge to the control channel and refill the heartbeat
 * budget.
 */
#include "device/CDevice.h"

#include <cstring>

#include "api/CTessaronAPI.h"
#include "tessaron/gvcp/BootstrapRegisters.h"
#include "tessaron/gvcp/GvcpMessages.h"

namespace tsx {

namespace {

// The fields come from the wire and need not end in a zero: a 16-byte field filled with 16
// characters gives all 16, and a shorter text stops at its first zero.
template <std::size_t N>
std::string Text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

}  // namespace

CDevice::CDevice(CTessaronAPI* api, const uint8_t* discoveryAck, std::shared_ptr<CUdpSocketManager> manager)
    : m_api(api), m_socketManager(std::move(manager)), m_imageBufferFrameCount(api->GetFrameBufferCount()) {
  m_nodeMap = std::make_shared<GenApi::CNodeMapRef>("Device");
  m_statisticsNodeMap = std::make_unique<GenApi::CNodeMapRef>("Device");
  SetDeviceInfo(discoveryAck);
  m_channels.resize(1);
  m_timeoutAdjuster = std::make_unique<CDriverTimeoutAdjuster>(this);
}

// The control channel is stopped first, so that its threads no longer work on a device being taken
// apart, but the object itself is deleted last. Node callbacks are removed while the node maps
// still exist.
CDevice::~CDevice() {
  StopControlChannel();
  DeregisterNodeCallbacks();
  std::unique_ptr<CU3VDeviceFile> file;
  {
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    m_nodeMap.reset();
    m_statisticsNodeMap.reset();
    // Moved out so that it is destroyed after the lock is released; ending the event wait may take
    // a while, and the locking getters would block meanwhile.
    file = std::move(m_deviceFile);
    m_channels.clear();
  }
  file.reset();  // ends the driver's event wait
  m_timeoutAdjuster.reset();
  m_controlChannel.reset();
}

// No length is passed, so the buffer must hold a whole DiscoveryAck.
void CDevice::SetDeviceInfo(const uint8_t* ack) {
  const auto m = gvcp::LoadMessage<gvcp::DiscoveryAck>(ack);
  // Declared before the lock guard on purpose: locals are destroyed in reverse order, so the old
  // device file goes after the mutex has been released.
  std::unique_ptr<CU3VDeviceFile> replaced;
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  m_onNetwork = true;
  m_seenInDiscovery = true;
  Info& i = m_info;
  i.specMajor = m.info.specVersionMajor.get();
  i.specMinor = m.info.specVersionMinor.get();
  i.deviceMode = m.info.deviceMode.get();
  i.macHigh = m.info.macHigh.get();
  i.macLow = m.info.macLow.get();
  i.ipConfigOptions = m.info.ipConfigOptions.get();
  i.ipConfigCurrent = m.info.ipConfigCurrent.get();
  i.ip = m.info.currentIp.get();
  i.mask = m.info.currentSubnetMask.get();
  i.gateway = m.info.defaultGateway.get();
  // Copied as raw bytes, with no terminator added; the name getters rely on Text to find the end.
  std::memcpy(i.manufacturerName, m.info.manufacturerName, sizeof i.manufacturerName);
  std::memcpy(i.modelName, m.info.modelName, sizeof i.modelName);
  std::memcpy(i.deviceVersion, m.info.deviceVersion, sizeof i.deviceVersion);
  std::memcpy(i.manufacturerInfo, m.info.manufacturerInfo, sizeof i.manufacturerInfo);
  std::memcpy(i.serialNumber, m.info.serialNumber, sizeof i.serialNumber);
  std::memcpy(i.userDefinedName, m.info.userDefinedName, sizeof i.userDefinedName);
  // The two variant types, once set through SetDeviceType, survive later acknowledges. Otherwise
  // the addresses decide: MAC and IP all zero means USB3, and any nonzero part means GigE.
  if (m_deviceType != kDeviceTypeU3VVariant && m_deviceType != kDeviceTypeGevVariant)
    m_deviceType = (i.macHigh == 0 && i.macLow == 0 && i.ip == 0) ? kDeviceTypeU3V : kDeviceTypeGev;
  if (m_deviceType == kDeviceTypeU3V) {
    replaced = std::move(m_deviceFile);
    m_deviceFile = std::make_unique<CU3VDeviceFile>(this, m_api);
  }
}

uint32_t CDevice::GetDeviceType() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return m_deviceType;
}

// Judged by whether a device file exists, not by m_deviceType.
bool CDevice::IsU3VDevice() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return m_deviceFile != nullptr;
}

// The device keeps ownership. The pointer is valid until SetDeviceInfo replaces the file or the
// device is destroyed.
CU3VDeviceFile* CDevice::GetDeviceFile() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return m_deviceFile.get();
}

U3VHandle CDevice::GetU3VHandle() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return m_deviceFile ? m_deviceFile->GetControlHandle() : kInvalidU3VHandle;
}

// Creates a first record when the list is empty, so the result is never null. Records are held by
// unique_ptr, so their addresses stay the same when the vector grows.
CFrameRecord* CDevice::CurrentU3VFrame() {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  if (m_u3vFrames.empty()) m_u3vFrames.push_back(std::make_unique<CFrameRecord>(CFrameRecord{}));
  return m_u3vFrames.back().get();
}

// The new record becomes the one CurrentU3VFrame returns; earlier records stay until FreeU3VFrame
// removes them.
void CDevice::AddU3VFrame() {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  m_u3vFrames.push_back(std::make_unique<CFrameRecord>(CFrameRecord{}));
}

// Finds the record by address and ignores a pointer that is not in the list. If the last record is
// freed, the one before it becomes current again.
void CDevice::FreeU3VFrame(const CFrameRecord* frame) {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  for (auto it = m_u3vFrames.begin(); it != m_u3vFrames.end(); ++it)
    if (it->get() == frame) {
      m_u3vFrames.erase(it);
      return;
    }
}

uint32_t CDevice::GetIpAddress() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return m_info.ip;
}
uint32_t CDevice::GetSubnetMask() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return m_info.mask;
}
uint32_t CDevice::GetGateway() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return m_info.gateway;
}
uint64_t CDevice::GetMacAddress() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return gvcp::MacFromParts(m_info.macHigh, m_info.macLow);
}
uint32_t CDevice::GetVersion() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  // Major in the upper half, minor in the lower: version 1.2 becomes 0x00010002.
  return uint32_t(m_info.specMajor) << 16 | m_info.specMinor;
}
bool CDevice::IsBigEndianDevice() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  // The top bit of the device mode gives the byte order and the lowest bit the character set, so
  // 0x80000001 means big-endian with character set 1.
  return m_info.deviceMode & 0x80000000u;
}
uint32_t CDevice::GetCharacterSet() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return m_info.deviceMode & 0x1;
}
uint8_t CDevice::GetSupportedIpConfiguration() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return uint8_t(m_info.ipConfigOptions);
}
uint8_t CDevice::GetEnabledIpConfiguration() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return uint8_t(m_info.ipConfigCurrent);
}
std::string CDevice::GetManufacturerName() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return Text(m_info.manufacturerName);
}
std::string CDevice::GetModelName() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return Text(m_info.modelName);
}
std::string CDevice::GetDeviceVersion() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return Text(m_info.deviceVersion);
}
std::string CDevice::GetManufacturerSpecificInfo() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return Text(m_info.manufacturerInfo);
}
std::string CDevice::GetSerialNumber() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return Text(m_info.serialNumber);
}
std::string CDevice::GetUserDefinedName() const {
  std::string name;
  // A connected device is asked for its current name, and the one from discovery is the fallback.
  // The mutex is taken only afterwards, because IsConnected locks it too and would deadlock.
  if (IsConnected() && GetStringNodeValue("DeviceUserID", name)) return name;
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return Text(m_info.userDefinedName);
}

bool CDevice::SetUserDefinedName(const std::string& name) {
  if (!IsConnected()) return false;
  // The register has 16 bytes, so the cut at 15 leaves room for the terminating zero; a name of 20
  // bytes keeps its first 15.
  return SetStringNodeValue("DeviceUserID", name.substr(0, 15));
}

void CDevice::SetIpConfiguration(uint8_t configuration) {
  SetRegister(gvcp::reg::kCurrentIpConfig, configuration);
}

bool CDevice::ForceIpAddress(uint32_t ip, uint32_t mask, uint32_t gateway) {
  return m_api->ForceIpAddress(this, ip, mask, gateway, nullptr, 0, gvcp::kFlagAckRequired);
}

bool CDevice::IsConnected() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return m_connected;
}

bool CDevice::IsSameSubnet() const {
  const uint32_t type = GetDeviceType();
  // The subnet question is skipped for these types. For the rest, a host address of 0 means that
  // no local interface was found for the device.
  if (type == kDeviceTypeU3V || type == kDeviceTypeU3VVariant || type == kDeviceTypeGevVariant) return true;
  return m_api->GetHostAddressForDevice(this) != 0;
}

uint8_t CDevice::IsValidIpMaskGw(uint32_t ip, uint32_t mask, uint32_t gateway, bool gatewayOnly) const {
  return uint8_t(m_api->IsValidIpMaskGw(this, ip, mask, gateway, gatewayOnly));
}

bool CDevice::IsOnNetwork() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return m_onNetwork;
}

bool CDevice::RegisterEventCallback(DeviceEventCallback callback, void* userData) {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  // There is one slot. A second registration is refused, even with the same callback, until the
  // first has been removed with its exact callback and user data.
  if (m_eventCallback) return false;
  m_eventCallback = callback;
  m_eventUserData = userData;
  return true;
}

bool CDevice::UnregisterEventCallback(DeviceEventCallback callback, void* userData) {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  if (callback != m_eventCallback || userData != m_eventUserData) return false;
  m_eventCallback = nullptr;
  m_eventUserData = nullptr;
  return true;
}

bool CDevice::DeliverEvent(const uint8_t* datagram, uint32_t length) {
  DeviceEventCallback callback;
  void* userData;
  {
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    // Callback and user data are copied as a pair and called without the lock, so the callback may
    // use the device's own locking methods.
    callback = m_eventCallback;
    userData = m_eventUserData;
  }
  if (!callback) return false;
  callback(datagram, length, userData);
  return true;
}

void CDevice::OnAcknowledge(const uint8_t* ack, std::size_t length) {
  if (CControlChannel* channel = GetControlChannel()) channel->HandleAcknowledge(ack, length);
  // Twelve bytes are the 8-byte header plus one 32-bit word, the size of a register write
  // acknowledge and thus of a heartbeat's answer. The channel ignores heartbeat answers, so the
  // budget has to be refilled here; ordinary commands with an answer of this size refill it too.
  if (length == 12 && gvcp::LoadBe16(ack) == gvcp::status::kSuccess) SetHeartbeatBudget(3);
}

// Run checks this flag between tries, so clearing it also ends the retries of a command in
// progress.
void CDevice::SetConnected(bool connected) {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  m_connected = connected;
}
void CDevice::SetOnNetwork(bool on) {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  m_onNetwork = on;
}
void CDevice::SetSeenInDiscovery(bool seen) {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  m_seenInDiscovery = seen;
}
bool CDevice::IsSeenInDiscovery() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return m_seenInDiscovery;
}
void CDevice::SetDeviceType(uint32_t type) {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  m_deviceType = type;
}
void CDevice::SetPresetError(uint32_t error) {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  m_presetError = error;
}
uint32_t CDevice::GetPresetError() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return m_presetError;
}
// The control channel reads the IP for each datagram, so its next one goes to the new address.
void CDevice::SetNetworkAddress(uint32_t ip, uint32_t mask, uint32_t gateway) {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  m_info.ip = ip;
  m_info.mask = mask;
  m_info.gateway = gateway;
}
void CDevice::SetHeartbeatBudget(int32_t budget) {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  m_heartbeatBudget = budget;
}
int32_t CDevice::GetHeartbeatBudget() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return m_heartbeatBudget;
}
// Flag and id change under one lock because they are only meaningful together. Run sets them when
// the watched write goes out, and HandleAcknowledge clears them with 0, an id that NextRequestId
// never returns.
void CDevice::SetWatchedWriteResult(bool done, uint16_t requestId) {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  m_watchedWriteDone = done;
  m_watchedWriteRequestId = requestId;
}
uint32_t CDevice::GetImageBufferFrameCount() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return m_imageBufferFrameCount;
}
uint32_t CDevice::GetStreamChannelCount() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return m_channelCount;
}

std::vector<CStreamSource> CDevice::GetOpenStreamSources() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  // Returns a copy, so the caller can go through the list without the lock, but does not see
  // streams opened or closed later.
  return m_streamSources;
}

uint16_t CDevice::GetMessagePort() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return m_messagePort;
}

}  // namespace tsx
