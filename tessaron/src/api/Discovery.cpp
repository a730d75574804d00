// Discovery and the device list.
#include <algorithm>

#include "api/CTessaronAPI.h"
#include "gvcp/VersionPattern.h"

namespace tsx {

using namespace gvcp;

void CTessaronAPI::FindAllDevices(double timeoutSeconds, uint8_t flags, int32_t typeFilter) {
  {
    std::lock_guard<std::mutex> lock(m_deviceListMutex);
    for (auto& d : m_devices) d->SetSeenInDiscovery(false);
  }
  EnumerateU3VDevices();
  RunCommand(kPendingBroadcastDiscovery, timeoutSeconds, Attempts::Single,
             [this, flags](uint16_t requestId, int32_t waitMs) { DiscoveryTask(flags, requestId, waitMs); });

  std::lock_guard<std::mutex> lock(m_deviceListMutex);
  for (auto& d : m_devices)
    if (!d->IsSeenInDiscovery()) d->SetOnNetwork(false);
  if (typeFilter < 1 || typeFilter > 4) return;
  for (auto& d : m_devices) {
    const uint32_t t = d->GetDeviceType();
    bool passes = false;
    switch (typeFilter) {
      case 1: passes = t == kDeviceTypeU3V || t == kDeviceTypeU3VVariant; break;
      case 2: passes = t == kDeviceTypeGev || t == kDeviceTypeGevVariant; break;
      case 3: passes = t == kDeviceTypeU3VVariant; break;
      case 4: passes = t == kDeviceTypeGevVariant; break;
    }
    if (!passes) d->SetOnNetwork(false);
    d->SetSeenInDiscovery(false);
  }
}

void CTessaronAPI::DiscoveryTask(uint8_t flags, uint16_t requestId, int32_t waitMs) {
  if (waitMs == 0) {
    SetPendingCommand(kPendingNone);
    CompleteCommand(requestId, kCommandTimeout);
    return;
  }
  if (!SendDiscovery(flags, requestId)) {
    SetPendingCommand(kPendingNone);
    CompleteCommand(requestId, kCommandFailure);
  }
}

bool CTessaronAPI::SendDiscovery(uint8_t flags, uint16_t requestId) {
  if (!m_controlSockets) return false;
  m_controlSockets->UpdateAdapterSockets();
  if (!m_controlSockets->HasAdapterSockets()) return false;
  BuildCommandHeader(m_sendBuffer.data(), flags, uint16_t(Command::Discovery), 0, requestId);
  m_controlSockets->SendTo(m_sendBuffer.data(), sizeof(CommandHeader), CAddress::FromIpv4(kLimitedBroadcast),
                           kGvcpPort, true);
  return true;
}

bool CTessaronAPI::FindGevDevice(uint32_t ipAddress, double timeoutSeconds) {
  for (CDevice* d : DevicesAt(ipAddress)) d->SetSeenInDiscovery(false);
  const bool found = RunCommand(kPendingUnicastDiscovery, timeoutSeconds, Attempts::FullWait,
                                [this, ipAddress](uint16_t requestId, int32_t waitMs) {
                                  UnicastDiscoveryTask(ipAddress, requestId, waitMs);
                                });
  for (CDevice* d : DevicesAt(ipAddress))
    if (!d->IsSeenInDiscovery()) d->SetOnNetwork(false);
  return found;
}

void CTessaronAPI::UnicastDiscoveryTask(uint32_t address, uint16_t requestId, int32_t waitMs) {
  if (waitMs == 0) {
    SetPendingCommand(kPendingNone);
    CompleteCommand(requestId, kCommandTimeout);
    return;
  }
  BuildCommandHeader(m_sendBuffer.data(), kFlagAckRequired, uint16_t(Command::Discovery), 0, requestId);
  try {
    m_controlSockets->SendTo(m_sendBuffer.data(), sizeof(CommandHeader), CAddress::FromIpv4(address), kGvcpPort, true);
  } catch (const std::system_error&) {
    SetPendingCommand(kPendingNone);
    CompleteCommand(requestId, kCommandFailure);
  }
}

bool CTessaronAPI::OnDiscoveryAck(const uint8_t* packet, std::size_t) {
  const auto ack = LoadMessage<DiscoveryAck>(packet);
  const uint64_t mac = MacFromParts(ack.info.macHigh.get(), ack.info.macLow.get());
  CDeviceRecord record;
  record.packet = packet;
  // A filter driver older than the library's makes every device refuse to
  // connect; the device keeps one entry all the same.
  if (m_usingKernelDriver && !MatchVersionPattern(m_imageEngine->GetDriverVersion())) {
    record.presetError = 1;
    record.deviceType = kDeviceTypeGevVariant;
  }
  if (CDevice* known = static_cast<CDevice*>(GetDeviceByMac(mac))) {
    known->SetDeviceInfo(packet);
    known->SetPresetError(uint32_t(record.presetError));
    known->SetDeviceType(uint32_t(record.deviceType));
  } else {
    CreateDevice(record);
  }
  return true;
}

void CTessaronAPI::CreateDevice(const CDeviceRecord& record) {
  auto device = std::make_unique<CDevice>(this, record.packet, m_portManager);
  device->CreateControlChannel();
  device->SetOnNetwork(true);
  device->SetSeenInDiscovery(true);
  device->SetDeviceType(uint32_t(record.deviceType));
  device->SetPresetError(uint32_t(record.presetError));
  CU3VDeviceFile* file = device->GetDeviceFile();
  if (file) {
    file->SetEnumeration(record.path, uint16_t(record.interfaceNumber), record.handle);
  } else if (record.handle != kInvalidU3VHandle) {
    U3VHandle unused = record.handle;
    u3v::CloseHandle(unused);
  }
  {
    std::lock_guard<std::mutex> lock(m_deviceListMutex);
    m_devices.push_back(std::move(device));
  }
  if (file) file->Open();
}

std::vector<IDevice*> CTessaronAPI::GetAllDevices() {
  std::lock_guard<std::mutex> lock(m_deviceListMutex);
  std::vector<IDevice*> all;
  for (auto& d : m_devices) all.push_back(d.get());
  return all;
}

std::vector<CDevice*> CTessaronAPI::DevicesAt(uint32_t address) {
  std::lock_guard<std::mutex> lock(m_deviceListMutex);
  std::vector<CDevice*> found;
  for (auto& d : m_devices)
    if (d->GetIpAddress() == address) found.push_back(d.get());
  return found;
}

CDevice* CTessaronAPI::SingleDeviceAt(uint32_t address) {
  const auto found = DevicesAt(address);
  return found.size() == 1 ? found.front() : nullptr;
}

std::vector<IDevice*> CTessaronAPI::GetDeviceByIp(uint32_t ipAddress) {
  const auto found = DevicesAt(ipAddress);
  return {found.begin(), found.end()};
}

IDevice* CTessaronAPI::GetDeviceByMac(uint64_t mac) {
  std::lock_guard<std::mutex> lock(m_deviceListMutex);
  for (auto& d : m_devices)
    if (d->GetMacAddress() == mac) return d.get();
  return nullptr;
}

IDevice* CTessaronAPI::GetDeviceBySerialNumber(const std::string& serial) {
  std::lock_guard<std::mutex> lock(m_deviceListMutex);
  for (auto& d : m_devices)
    if (d->GetSerialNumber() == serial) return d.get();
  return nullptr;
}

void CTessaronAPI::ClearSocketMap() {
  std::lock_guard<std::mutex> lock(m_socketMapMutex);
  m_socketMap.clear();
}

void CTessaronAPI::DeleteU3VDevice(IDevice* device) { RemoveU3VDevice(device); }

void CTessaronAPI::RemoveU3VDevice(IDevice* device) {
  if (!device) return;
  const uint32_t type = device->GetDeviceType();
  if (type != kDeviceTypeU3V && type != kDeviceTypeU3VVariant) return;
  std::lock_guard<std::mutex> lock(m_deviceListMutex);
  m_devices.erase(std::remove_if(m_devices.begin(), m_devices.end(),
                                 [&](const std::unique_ptr<CDevice>& d) { return d.get() == device; }),
                  m_devices.end());
}

}  // namespace tsx
