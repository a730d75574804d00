// Force IP, the adapters and host addresses of devices, and taking and
// giving up the control channel privilege.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "api/CTessaronAPI.h"
#include "tessaron/gvcp/BootstrapRegisters.h"
#include "util/SystemUtilities.h"

namespace tsx {

using namespace gvcp;

std::vector<CAdapterRecord> CTessaronAPI::GetAdapters() {
  std::vector<CAdapterRecord> adapters;
  for (const NetworkAdapterInfo& a : GetNetworkAdapters()) {
    if (a.addresses.empty()) continue;
    adapters.push_back({a.addresses.front().address, a.addresses.front().maskText});
  }
  return adapters;
}

uint32_t CTessaronAPI::GetAdapterMask(uint32_t address) {
  uint32_t mask = 0;
  int matches = 0;
  for (const CAdapterRecord& a : GetAdapters()) {
    if (a.address != address) continue;
    ++matches;
    unsigned b[4] = {};
    if (std::sscanf(a.maskText.c_str(), "%u.%u.%u.%u", &b[0], &b[1], &b[2], &b[3]) == 4)
      mask = (b[0] & 0xFF) << 24 | (b[1] & 0xFF) << 16 | (b[2] & 0xFF) << 8 | (b[3] & 0xFF);
  }
  return matches == 1 ? mask : 0;
}

void CTessaronAPI::RecordDeviceAdapter(uint32_t deviceAddress, uint32_t hostAddress) {
  std::lock_guard<std::mutex> lock(m_socketMapMutex);
  auto& hosts = m_socketMap[deviceAddress];
  if (std::find(hosts.begin(), hosts.end(), hostAddress) == hosts.end()) hosts.push_back(hostAddress);
}

std::vector<uint32_t> CTessaronAPI::GetSocketMapEntry(uint32_t deviceAddress) {
  std::lock_guard<std::mutex> lock(m_socketMapMutex);
  auto it = m_socketMap.find(deviceAddress);
  return it == m_socketMap.end() ? std::vector<uint32_t>{} : it->second;
}

uint32_t CTessaronAPI::GetHostAddressForDevice(const CDevice* device) {
  const uint32_t address = device->GetIpAddress();
  for (uint32_t host : GetSocketMapEntry(address)) {
    const uint32_t mask = GetAdapterMask(host);
    if (mask != 0 && (host & mask) == (address & mask)) return host;
  }
  return 0;
}

uint32_t CTessaronAPI::IsValidIpMaskGw(const CDevice* device, uint32_t ip, uint32_t mask, uint32_t gateway,
                                       bool skipNetworkCheck) {
  const bool gatewayFits = gateway == 0 || (mask & ip) == (mask & gateway);
  if (skipNetworkCheck) return gatewayFits ? kIpValid : kIpGatewayOutside;
  {
    std::lock_guard<std::mutex> lock(m_socketMapMutex);
    if (ip != device->GetIpAddress() && m_socketMap.count(ip)) return kIpInUse;
  }
  for (uint32_t host : GetSocketMapEntry(device->GetIpAddress())) {
    const uint32_t m = GetAdapterMask(host);
    if ((host & m) == (ip & m)) return gatewayFits ? kIpValid : kIpGatewayOutside;
  }
  return kIpUnreachable;
}

bool CTessaronAPI::ForceIpAddress(CDevice* device, uint32_t ip, uint32_t mask, uint32_t gateway, int32_t* status,
                                  double timeoutSeconds, uint8_t flags) {
  const uint32_t oldAddress = device->GetIpAddress();
  const bool done = RunCommand(kPendingForceIp, timeoutSeconds, Attempts::PerTry,
                               [=](uint16_t requestId, int32_t waitMs) {
                                 ForceIpTask(device, ip, mask, gateway, status, flags, requestId, waitMs);
                               });
  if (!done) return false;
  device->SetNetworkAddress(ip, mask, gateway);
  if (ip != oldAddress) {
    std::lock_guard<std::mutex> lock(m_socketMapMutex);
    auto old = m_socketMap.find(oldAddress);
    if (old != m_socketMap.end()) {
      m_socketMap[ip] = std::move(old->second);
      m_socketMap.erase(oldAddress);
    }
  }
  return true;
}

void CTessaronAPI::ForceIpTask(CDevice* device, uint32_t ip, uint32_t mask, uint32_t gateway, int32_t* status,
                               uint8_t flags, uint16_t requestId, int32_t waitMs) {
  if (waitMs == 0) {
    SetPendingCommand(kPendingNone);
    CompleteCommand(requestId, kCommandTimeout);
    return;
  }
  const bool awaited = ip != 0 && (flags & kFlagAckRequired);
  {
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    m_forceIpStatus = awaited ? status : nullptr;
    if (!awaited) m_pendingCommand = kPendingNone;
  }
  ForceIpCommand m{};
  m.header = MakeCommandHeader(flags, Command::ForceIp, sizeof m - sizeof(CommandHeader), requestId);
  const uint64_t mac = device->GetMacAddress();
  m.macHigh.set(uint16_t(mac >> 32));
  m.macLow.set(uint32_t(mac));
  m.staticIp.set(ip);
  m.staticSubnetMask.set(mask);
  m.staticGateway.set(gateway);
  StoreMessage(m_sendBuffer.data(), m);
  m_controlSockets->SendTo(m_sendBuffer.data(), sizeof m, CAddress::FromIpv4(kLimitedBroadcast), kGvcpPort, true);
  if (!awaited) {
    // Address 0 (the device takes its configuration anew) and commands
    // without the acknowledge flag are answered by nobody.
    if (status) *status = 0;
    CompleteCommand(requestId, kCommandSuccess);
  }
}

void CTessaronAPI::SendPrivilegeWrite(uint32_t deviceAddress, uint32_t value, uint16_t requestId, bool remember) {
  uint8_t buffer[sizeof(CommandHeader) + sizeof(RegisterWrite)];
  StoreMessage(buffer, MakeCommandHeader(kFlagAckRequired, Command::WriteReg, sizeof(RegisterWrite), requestId));
  RegisterWrite w{};
  w.address.set(reg::kControlChannelPrivilege);
  w.value.set(value);
  StoreMessage(buffer + sizeof(CommandHeader), w);
  if (!m_controlSockets) return;
  try {
    m_controlSockets->SendTo(buffer, sizeof buffer, CAddress::FromIpv4(deviceAddress), kGvcpPort, remember);
  } catch (const std::system_error&) {
    // No answer comes; the command's timeout ends the attempt.
  }
}

bool CTessaronAPI::ConnectDevice(CDevice* device) {
  device->ReadStreamChannelCount();
  const bool done = RunCommand(kPendingConnect, 0, Attempts::PerTry, [=](uint16_t requestId, int32_t waitMs) {
    ConnectTask(device, requestId, waitMs);
  });
  device->EnableExtendedStatusCodes();
  if (done && device->GetDeviceType() == kDeviceTypeGev)
    if (CControlChannel* channel = device->GetControlChannel()) channel->StartHeartbeat(uint32_t(GetHeartbeatTime() * 1000));
  return done;
}

void CTessaronAPI::ConnectTask(CDevice* device, uint16_t requestId, int32_t waitMs) {
  if (waitMs == 0) {
    SetPendingCommand(kPendingNone);
    CompleteCommand(requestId, kCommandTimeout);
    return;
  }
  switch (device->GetDeviceType()) {
    case kDeviceTypeGev:
      SendPrivilegeWrite(device->GetIpAddress(), bits::kCcpExclusiveAccess, requestId, true);
      break;
    case kDeviceTypeU3V: {
      // USB3 Vision devices connect through their driver handle: the
      // engine's buffers, then the driver opens the stream.
      const U3VHandle handle = device->GetU3VHandle();
      bool opened = m_u3vEngine && m_u3vEngine->StartStream(handle, device->GetImageBufferFrameCount());
      if (opened) {
        uint8_t request[12] = {u3v::kStreamOpen};
        uint32_t state = 0;
        opened = u3v::DriverIoControl(handle, u3v::kIoStreamControl, request, sizeof request, &state, sizeof state);
      }
      device->SetConnected(opened);
      if (opened)
        if (ICallbackEvent* sink = Sink()) sink->OnDeviceConnected(device);
      SetPendingCommand(kPendingNone);
      CompleteCommand(requestId, opened ? kCommandSuccess : kCommandFailure);
      break;
    }
    default:
      break;  // nothing is sent; the attempt ends by its timeout
  }
}

void CTessaronAPI::OnConnectAcknowledge(CDevice* device, uint16_t requestId) {
  device->SetWatchedWriteResult(false, 0);
  device->SetHeartbeatBudget(3);
  const uint32_t host = GetHostAddressForDevice(device);
  const bool accepted = m_imageEngine && m_imageEngine->CreateChannel(device->GetIpAddress(), host,
                                                                      device->GetImageBufferFrameCount(),
                                                                      device->GetStreamChannelCount());
  if (accepted) {
    device->SetConnected(true);
    if (ICallbackEvent* sink = Sink()) sink->OnDeviceConnected(device);
    CompleteCommand(requestId, kCommandSuccess);
  } else {
    SendPrivilegeWrite(device->GetIpAddress(), 0, GetNextRequestId(), false);
    CompleteCommand(requestId, kCommandFailure);
  }
}

void CTessaronAPI::DisconnectDevice(CDevice* device) {
  if (CControlChannel* channel = device->GetControlChannel()) channel->StopHeartbeat();
  RunCommand(kPendingDisconnect, 0, Attempts::PerTry, [=](uint16_t requestId, int32_t waitMs) {
    DisconnectTask(device, requestId, waitMs);
  });
  // A device that did not answer the release is given up all the same: no
  // heartbeat keeps it any longer.
  if (device->IsConnected()) OnDeviceLost(device);
}

void CTessaronAPI::DisconnectTask(CDevice* device, uint16_t requestId, int32_t waitMs) {
  if (waitMs == 0) {
    SetPendingCommand(kPendingNone);
    CompleteCommand(requestId, kCommandTimeout);
    return;
  }
  if (device->GetDeviceType() == kDeviceTypeU3V) {
    device->SetConnected(false);
    if (m_u3vEngine) m_u3vEngine->StopStream(device->GetU3VHandle());
    if (ICallbackEvent* sink = Sink()) sink->OnDeviceDisconnected(device);
    SetPendingCommand(kPendingNone);
    CompleteCommand(requestId, kCommandSuccess);
    return;
  }
  SendPrivilegeWrite(device->GetIpAddress(), 0, requestId, true);
}

void CTessaronAPI::OnDeviceLost(CDevice* device) {
  if (CControlChannel* channel = device->GetControlChannel()) channel->StopHeartbeat();
  if (!device->IsConnected()) {
    device->SetConnected(false);
    return;
  }
  device->SetConnected(false);
  if (m_imageEngine) m_imageEngine->DeleteChannel(device->GetIpAddress());
  if (ICallbackEvent* sink = Sink()) sink->OnDeviceDisconnected(device);
}

void CTessaronAPI::SendFirewallPacket(uint32_t deviceAddress, uint16_t port) {
  if (!m_messageSocket) return;
  try {
    m_messageSocket->SendTo(kFirewallPacket, sizeof kFirewallPacket, CAddress::FromIpv4(deviceAddress), port);
  } catch (const std::system_error&) {
  }
}

void CTessaronAPI::SetEngineHostAddress(uint32_t hostAddress) {
  if (!m_usingKernelDriver)
    if (auto* engine = dynamic_cast<CSocketImageEngine*>(m_imageEngine.get())) engine->SetHostAddress(hostAddress);
}

bool CTessaronAPI::InitEngineChannels(uint32_t channelCount) {
  return m_imageEngine && m_imageEngine->OpenStreamPorts(channelCount);
}

uint64_t CTessaronAPI::GetDeviceStatistic(CDevice* device, uint32_t address) {
  if (device->GetDeviceType() == kDeviceTypeU3V) {
    // LostImages, LeaderPackets, PayloadPackets and TrailerPackets are the
    // words of the engine's statistics record.
    static constexpr uint32_t kWords[] = {0xC001, 0xC003, 0xC004, 0xC005};
    const auto word = std::find(std::begin(kWords), std::end(kWords), address);
    uint8_t record[32] = {};
    if (word == std::end(kWords) || !m_u3vEngine || !m_u3vEngine->GetStatistics(device->GetU3VHandle(), record))
      return 0;
    uint64_t value = 0;
    std::memcpy(&value, record + 8 * (word - std::begin(kWords)), sizeof value);
    return value;
  }
  switch (address) {
    case kStatisticPacketResend: return device->IsPacketResendSupported() ? 1 : 0;
    case kStatisticDetectOptimalPacketSize: return device->GetDetectOptimalPacketSize() ? 1 : 0;
    default: return m_imageEngine ? m_imageEngine->GetChannelParameter(device->GetIpAddress(), address) : 0;
  }
}

void CTessaronAPI::SetDeviceStatistic(CDevice* device, uint32_t address, uint32_t value) {
  if (device->GetDeviceType() == kDeviceTypeU3V) {
    if (address == kStatisticResetAll && m_u3vEngine)
      m_u3vEngine->SetStatisticsControl(device->GetU3VHandle(), u3v::kStatisticsReset);
    return;
  }
  if (address == kStatisticDetectOptimalPacketSize) {
    device->SetDetectOptimalPacketSize(value != 0);
    return;
  }
  if (m_imageEngine) m_imageEngine->SetChannelParameter(device->GetIpAddress(), address, value);
}

void CTessaronAPI::RegisterStreamSource(uint32_t deviceAddress, uint16_t devicePort, uint16_t hostPort) {
  if (m_imageEngine) m_imageEngine->SendFirewallPacket(deviceAddress, devicePort, hostPort);
}

}  // namespace tsx
