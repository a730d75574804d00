#include "gvcp_device.h"

#include <algorithm>
#include <cstring>

#include "gvcp_client.h"
#include "gvcp_protocol.h"

namespace netassign {
namespace {

std::string Text(const std::uint8_t* ack, std::size_t offset, std::size_t size) {
  const auto* begin = reinterpret_cast<const char*>(ack + offset);
  return std::string(begin, std::find(begin, begin + size, '\0'));
}

}  // namespace

GvcpDevice::GvcpDevice(const std::uint8_t* ack, GvcpClient* client, std::uint32_t hostAddress) : client_(client) {
  std::memcpy(rawAck_.data(), ack, rawAck_.size());
  Fill(ack, hostAddress);
}

void GvcpDevice::Fill(const std::uint8_t* ack, std::uint32_t hostAddress) {
  using A = gvcp::DiscoveryAck;
  std::lock_guard<std::mutex> hold(lock_);
  macHigh_ = gvcp::Get16(ack + A::kMacHigh);
  macLow_ = gvcp::Get32(ack + A::kMacLow);
  ipConfigCurrent_ = gvcp::Get32(ack + A::kIpConfigCurrent);
  ip_ = gvcp::Get32(ack + A::kCurrentIp);
  mask_ = gvcp::Get32(ack + A::kCurrentSubnetMask);
  gateway_ = gvcp::Get32(ack + A::kDefaultGateway);
  manufacturer_ = Text(ack, A::kManufacturerName, A::kManufacturerNameSize);
  model_ = Text(ack, A::kModelName, A::kModelNameSize);
  version_ = Text(ack, A::kDeviceVersion, A::kDeviceVersionSize);
  manufacturerInfo_ = Text(ack, A::kManufacturerInfo, A::kManufacturerInfoSize);
  serial_ = Text(ack, A::kSerialNumber, A::kSerialNumberSize);
  userName_ = Text(ack, A::kUserDefinedName, A::kUserDefinedNameSize);
  hostAddress_ = hostAddress;
}

void GvcpDevice::UpdateFromAck(const std::uint8_t* ack, std::uint32_t hostAddress) { Fill(ack, hostAddress); }

void GvcpDevice::SetIpConfiguration(std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway) {
  std::lock_guard<std::mutex> hold(lock_);
  ip_ = ip;
  mask_ = mask;
  gateway_ = gateway;
}

bool GvcpDevice::Connect() { return client_->Connect(this); }
void GvcpDevice::Disconnect() { client_->Disconnect(this); }
bool GvcpDevice::IsReachable(bool useHostMask) const { return client_->FindHostInterface(this, useHostMask) != 0; }

bool GvcpDevice::ReadRegister(std::uint32_t address, std::uint32_t& value, std::int32_t* status, double timeoutS,
                              std::uint8_t flags, bool acceptError) {
  return client_->ReadRegister(this, address, value, status, timeoutS, flags, acceptError);
}

bool GvcpDevice::WriteRegister(std::uint32_t address, std::uint32_t value, std::int32_t* status, double timeoutS,
                               std::uint8_t flags) {
  if (!connected_) return false;
  return client_->WriteRegister(this, address, value, status, timeoutS, flags);
}

std::uint64_t GvcpDevice::GetMacAddress() const {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<std::uint64_t>(macHigh_) << 32 | macLow_;
}

#define NETASSIGN_GETTER(type, name, field)     \
  type GvcpDevice::name() const {               \
    std::lock_guard<std::mutex> hold(lock_);    \
    return field;                               \
  }
NETASSIGN_GETTER(std::uint32_t, GetIpAddress, ip_)
NETASSIGN_GETTER(std::uint32_t, GetSubnetMask, mask_)
NETASSIGN_GETTER(std::uint32_t, GetGateway, gateway_)
NETASSIGN_GETTER(std::string, GetManufacturerName, manufacturer_)
NETASSIGN_GETTER(std::string, GetModelName, model_)
NETASSIGN_GETTER(std::string, GetDeviceVersion, version_)
NETASSIGN_GETTER(std::string, GetManufacturerInfo, manufacturerInfo_)
NETASSIGN_GETTER(std::string, GetSerialNumber, serial_)
NETASSIGN_GETTER(std::string, GetUserDefinedName, userName_)
NETASSIGN_GETTER(std::uint32_t, GetHostAddress, hostAddress_)
#undef NETASSIGN_GETTER

bool GvcpDevice::IsIpConfigEnabled(std::uint32_t mask) const {
  if (mask != gvcp::kIpConfigPersistent && mask != gvcp::kIpConfigDhcp && mask != gvcp::kIpConfigLla) return false;
  std::lock_guard<std::mutex> hold(lock_);
  return (ipConfigCurrent_ & mask) != 0;
}

void GvcpDevice::GetDiscoveryAck(std::array<std::uint8_t, 256>& out) const {
  std::lock_guard<std::mutex> hold(lock_);
  out = rawAck_;
}

}  // namespace netassign
