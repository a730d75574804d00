// Register, memory and node operations of a device, and the two ports
// through which its node maps reach the camera and the library's statistics.
#include <algorithm>
#include <cstring>

#include "api/CTessaronAPI.h"
#include "device/CDevice.h"

namespace tsx {

using namespace gvcp;

namespace {

// The node of a map by name; null without one.
GenApi::INode* FindNode(const std::shared_ptr<GenApi::CNodeMapRef>& map, const char* name) {
  return map && name ? map->_GetNode(name) : nullptr;
}

}  // namespace

// GVCP registers: a USB3 Vision device has none (and no address to send to).
bool CDevice::HasGvcpRegisters() const { return GetDeviceType() != kDeviceTypeU3V; }

bool CDevice::SetRegister(uint32_t address, uint32_t value, int32_t* status, double timeout, bool ack) {
  CControlChannel* channel = GetControlChannel();
  if (!IsConnected() || !channel || !HasGvcpRegisters()) return false;
  return channel->WriteRegister(address, value, status, timeout, ack);
}

bool CDevice::SetRegisterMulti(uint16_t count, const uint32_t* addresses, const uint32_t* values, uint16_t* written,
                               int32_t* status, double timeout, bool ack) {
  CControlChannel* channel = GetControlChannel();
  if (!IsConnected() || !channel || !HasGvcpRegisters()) return false;
  return channel->WriteRegisters(count, addresses, values, written, status, timeout, ack);
}

bool CDevice::GetRegister(uint32_t address, uint32_t* value, int32_t* status, double timeout, bool ack) {
  CControlChannel* channel = GetControlChannel();
  bool allowed;
  {
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    allowed = m_connected || m_readOverride;
  }
  if (!allowed || !channel || !HasGvcpRegisters()) return false;
  return channel->ReadRegister(address, value, status, timeout, ack);
}

bool CDevice::GetRegisterMulti(uint16_t count, const uint32_t* addresses, uint32_t* values, int32_t* status,
                               double timeout, bool ack) {
  CControlChannel* channel = GetControlChannel();
  if (!IsConnected() || !channel || !HasGvcpRegisters()) return false;
  return channel->ReadRegisters(count, addresses, values, nullptr, status, timeout, ack);
}

bool CDevice::GetMemory(uint32_t address, uint32_t length, void* buffer, int32_t* status, double timeout, bool ack) {
  if (GetDeviceType() == kDeviceTypeU3V) return GetMemoryU3V(address, length, buffer, status, timeout, ack);
  CControlChannel* channel = GetControlChannel();
  if (!IsConnected() || !channel) return false;
  if (length > kMaxMemoryCount) {
    if (status) *status = status::kInvalidParameter;
    return false;
  }
  const uint32_t rounded = (length + 3) & ~3u;
  if (rounded == length) return channel->ReadMemory(address, uint16_t(length), buffer, status, timeout, ack);
  uint8_t local[kMaxMemoryCount];
  if (!channel->ReadMemory(address, uint16_t(rounded), local, status, timeout, ack)) return false;
  std::memcpy(buffer, local, length);
  return true;
}

bool CDevice::SetMemory(uint32_t address, uint32_t length, const void* data, int32_t* status, double timeout,
                        bool ack) {
  CControlChannel* channel = GetControlChannel();
  if (!IsConnected() || !channel) return false;
  if (GetDeviceType() == kDeviceTypeU3V) return SetMemoryU3V(address, length, data, status, timeout, ack);
  if (length <= kMaxMemoryCount && length % 4 == 0)
    return channel->WriteMemory(address, uint16_t(length), data, status, timeout, ack);
  if (status) *status = status::kInvalidParameter;
  return false;
}

bool CDevice::GetMemoryU3V(uint64_t address, uint32_t length, void* buffer, int32_t*, double timeout, bool ack) {
  return IsConnected() && m_api->ReadMemory(this, address, length, buffer, ack, timeout);
}

bool CDevice::SetMemoryU3V(uint64_t address, uint32_t length, const void* data, int32_t*, double timeout, bool ack) {
  return IsConnected() && m_api->WriteMemory(this, address, length, data, ack, timeout);
}

bool CDevice::SetImageBufferFrameCount(uint32_t count) {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  m_imageBufferFrameCount = count;
  return true;
}

// GenApi reads the camera: memory in pieces that fit one datagram, or 32-bit
// registers (most significant byte first) for short reads of a schema 1.0
// description.
void CDevice::Read(void* buffer, int64_t address, int64_t length) {
  if (length <= 0) return;
  auto* out = static_cast<uint8_t*>(buffer);
  const auto base = uint32_t(address);
  const uint32_t type = GetDeviceType();
  if (type == kDeviceTypeU3V) {
    if (!GetMemoryU3V(base, uint32_t(length), buffer))
      throw RUNTIME_EXCEPTION("GetMemory(%x, %x) failed", unsigned(base), unsigned(length));
    return;
  }
  if (type != kDeviceTypeGev) return;
  if (GetSchemaVersion() == 11 || length > 4) {
    for (int64_t done = 0; done < length;) {
      const auto piece = uint32_t(std::min<int64_t>(length - done, kMaxMemoryCount));
      if (!GetMemory(base + uint32_t(done), piece, out + done))
        throw RUNTIME_EXCEPTION("GetMemory(%x, %x) failed", unsigned(base + done), unsigned(piece));
      done += piece;
    }
    return;
  }
  for (int64_t done = 0; done < length; done += 4) {
    uint32_t value = 0;
    if (!GetRegister(base + uint32_t(done), &value))
      throw RUNTIME_EXCEPTION("GetRegister(%x, %x) failed", unsigned(base + done), unsigned(value));
    uint8_t bytes[4];
    StoreBe32(bytes, value);
    std::memcpy(out + done, bytes, std::size_t(std::min<int64_t>(4, length - done)));
  }
}

void CDevice::Write(const void* buffer, int64_t address, int64_t length) {
  if (length <= 0) return;
  const auto* in = static_cast<const uint8_t*>(buffer);
  const auto base = uint32_t(address);
  const uint32_t type = GetDeviceType();
  if (type == kDeviceTypeU3V) {
    if (!SetMemoryU3V(base, uint32_t(length), buffer))
      throw RUNTIME_EXCEPTION("SetMemory(%x, %x) failed", unsigned(base), unsigned(length));
    return;
  }
  if (type != kDeviceTypeGev) return;
  if (!IsWriteMemSupported() || (GetSchemaVersion() != 11 && length <= 4)) {
    for (int64_t done = 0; done < length; done += 4) {
      uint8_t bytes[4] = {};
      std::memcpy(bytes, in + done, std::size_t(std::min<int64_t>(4, length - done)));
      const uint32_t value = LoadBe32(bytes);
      if (!SetRegister(base + uint32_t(done), value))
        throw RUNTIME_EXCEPTION("SetRegister(%x, %x) failed", unsigned(base + done), unsigned(value));
    }
    return;
  }
  for (int64_t done = 0; done < length;) {
    const auto piece = uint32_t(std::min<int64_t>(length - done, kMaxMemoryCount));
    if (!SetMemory(base + uint32_t(done), piece, in + done))
      throw RUNTIME_EXCEPTION("SetMemory(%x, %x) failed", unsigned(base + done), unsigned(piece));
    done += piece;
  }
}

std::shared_ptr<GenApi::CNodeMapRef> CDevice::GetNodeMap() const {
  std::lock_guard<std::mutex> lock(m_deviceMutex);
  return m_nodeMap;
}

INodeInterface CDevice::GetNode(const char* name) const { return INodeInterface(FindNode(GetNodeMap(), name)); }
INodeInterface CDevice::GetNode(const std::string& name) const { return GetNode(name.c_str()); }
INodeInterface CDevice::GetRootNode() const { return GetNode("Root"); }

bool CDevice::IsImplemented(const std::string& name) const {
  GenApi::INode* node = GetNode(name).GetNode();
  try {
    return node && GenApi::IsImplemented(node->GetAccessMode());
  } catch (const GenICam::GenericException&) {
    return false;
  }
}

bool CDevice::IsAvailable(const std::string& name) const {
  GenApi::INode* node = GetNode(name).GetNode();
  try {
    return node && GenApi::IsAvailable(node->GetAccessMode());
  } catch (const GenICam::GenericException&) {
    return false;
  }
}

#define TSX_NODE_OPERATION(Name, Signature, Arguments, Constness)       \
  bool CDevice::Name Signature Constness {                               \
    const INodeInterface node = GetNode(name);                           \
    return !node.IsNull() && node.Name Arguments;                        \
  }
TSX_NODE_OPERATION(GetIntegerNodeValue, (const std::string& name, int64_t& v), (v), const)
TSX_NODE_OPERATION(SetIntegerNodeValue, (const std::string& name, int64_t v), (v), )
TSX_NODE_OPERATION(GetIntegerNodeMin, (const std::string& name, int64_t& v), (v), const)
TSX_NODE_OPERATION(GetIntegerNodeMax, (const std::string& name, int64_t& v), (v), const)
TSX_NODE_OPERATION(GetIntegerNodeIncrement, (const std::string& name, int64_t& v), (v), const)
TSX_NODE_OPERATION(GetIntegerNodeRepresentation, (const std::string& name, int32_t& r), (r), const)
TSX_NODE_OPERATION(GetFloatNodeValue, (const std::string& name, double& v), (v), const)
TSX_NODE_OPERATION(SetFloatNodeValue, (const std::string& name, double v), (v), )
TSX_NODE_OPERATION(GetFloatNodeMin, (const std::string& name, double& v), (v), const)
TSX_NODE_OPERATION(GetFloatNodeMax, (const std::string& name, double& v), (v), const)
TSX_NODE_OPERATION(GetFloatNodeIncrement, (const std::string& name, double& v), (v), const)
TSX_NODE_OPERATION(GetFloatNodeUnit, (const std::string& name, std::string& u), (u), const)
TSX_NODE_OPERATION(GetFloatNodeRepresentation, (const std::string& name, int32_t& r), (r), const)
TSX_NODE_OPERATION(GetEnumNodeValuesList, (const std::string& name, std::vector<std::string>& s), (s), const)
TSX_NODE_OPERATION(GetEnumNodeEntriesList, (const std::string& name, std::vector<INodeInterface>& e), (e), const)
TSX_NODE_OPERATION(GetStringNodeValue, (const std::string& name, std::string& v), (v), const)
TSX_NODE_OPERATION(SetStringNodeValue, (const std::string& name, const std::string& v), (v), )
TSX_NODE_OPERATION(GetStringNodeMaxLength, (const std::string& name, int64_t& l), (l), const)
TSX_NODE_OPERATION(GetBooleanNodeValue, (const std::string& name, bool& v), (v), const)
TSX_NODE_OPERATION(SetBooleanNodeValue, (const std::string& name, bool v), (v), )
TSX_NODE_OPERATION(CommandNodeIsDone, (const std::string& name, bool& d), (d), const)
#undef TSX_NODE_OPERATION

bool CDevice::CommandNodeExecute(const std::string& name) {
  const INodeInterface node = GetNode(name);
  if (node.IsNull()) return false;
  // A USB3 Vision camera streams once its driver has enabled the stream,
  // and the driver disables it after the camera stopped.
  if (GetDeviceType() == kDeviceTypeU3V && (name == "AcquisitionStart" || name == "AcquisitionStop")) {
    const bool start = name == "AcquisitionStart";
    if (start) {
      if (!m_api->SetU3VStreamEnable(this, true)) return false;
      const bool done = node.CommandNodeExecute();
      ResetChunkAttachments();
      return done;
    }
    node.CommandNodeExecute();
    return m_api->SetU3VStreamEnable(this, false);
  }
  // While the reset runs, the register it writes is the one whose answer
  // ends the connection.
  const bool reset = name == "DeviceReset";
  if (reset) {
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    m_resetPending = true;
  }
  const bool done = node.CommandNodeExecute();
  if (reset) {
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    m_resetPending = false;
  }
  // A new acquisition may bring another chunk layout.
  if (name == "AcquisitionStart") ResetChunkAttachments();
  return done;
}

INodeInterface CDevice::GetStatisticsNode(const char* name) const {
  return INodeInterface(m_statisticsNodeMap && name ? m_statisticsNodeMap->_GetNode(name) : nullptr);
}
INodeInterface CDevice::GetStatisticsNode(const std::string& name) const { return GetStatisticsNode(name.c_str()); }
INodeInterface CDevice::GetRootStatisticsNode() const { return GetStatisticsNode("Root"); }

void CDevice::CStatisticsPort::Read(void* buffer, int64_t address, int64_t length) {
  const uint64_t value = m_device->GetApi()->GetDeviceStatistic(m_device, uint32_t(address));
  std::memset(buffer, 0, std::size_t(std::max<int64_t>(length, 0)));
  std::memcpy(buffer, &value, std::size_t(std::clamp<int64_t>(length, 0, sizeof value)));
}

void CDevice::CStatisticsPort::Write(const void* buffer, int64_t address, int64_t length) {
  uint64_t value = 0;
  std::memcpy(&value, buffer, std::size_t(std::clamp<int64_t>(length, 0, sizeof value)));
  m_device->GetApi()->SetDeviceStatistic(m_device, uint32_t(address), uint32_t(value));
}

}  // namespace tsx
