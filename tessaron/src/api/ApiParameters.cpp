// The API parameter node map: the library's own settings as registers of a
// port that the camera API serves itself.
#include <cstring>

#include "api/CTessaronAPI.h"

namespace tsx {

namespace {

constexpr int64_t kImageBufferFrameCount = 0xD001;
constexpr int64_t kEnableStaticPort = 0xD0B1;
constexpr int64_t kMinimumPortNumber = 0xD0B2;
constexpr int64_t kMaximumPortNumber = 0xD0B3;
constexpr int64_t kPortNumber = 0xD0B4;
constexpr int64_t kGetNewGvspPortNumber = 0xD0B5;
constexpr int64_t kPortOption = 0xD0B6;
constexpr int64_t kOpenNewPorts = 0xD0B8;
constexpr int64_t kControlPorts = 0xD0B9;
constexpr int64_t kStreamPorts = 0xD0C0;
constexpr int64_t kMessagePorts = 0xD0C1;
constexpr int64_t kGenICamXmlLocation = 0xD100;
constexpr int64_t kGenICamXmlFile = 0xD101;

// Registers are little-endian: the value's low bytes first.
void CopyValue(void* buffer, int64_t length, uint64_t value) {
  auto* out = static_cast<uint8_t*>(buffer);
  for (int64_t i = 0; i < length; ++i) out[i] = i < 8 ? uint8_t(value >> (8 * i)) : 0;
}

uint64_t TakeValue(const void* buffer, int64_t length) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  uint64_t value = 0;
  for (int64_t i = 0; i < length && i < 8; ++i) value |= uint64_t(in[i]) << (8 * i);
  return value;
}

// A text with its terminating zero, when the whole of it fits.
void CopyText(void* buffer, int64_t length, const std::string& text) {
  if (length >= int64_t(text.size()) + 1) std::memcpy(buffer, text.c_str(), text.size() + 1);
}

}  // namespace

std::string CTessaronAPI::GetPortListText(int kind) {
  std::string text;
  for (uint16_t port : m_portManager->GetPortSet(kind)) {
    if (!text.empty()) text += ',';
    text += std::to_string(port);
  }
  return text;
}

std::vector<uint16_t> CTessaronAPI::GetStreamPorts() { return m_portManager->GetPorts(kPortKindStream); }

uint16_t CTessaronAPI::GetMessagePort() { return m_messageSocket ? m_messageSocket->GetLocalPort() : 0; }

std::string CTessaronAPI::GetGenICamXmlFile() {
  std::lock_guard<std::mutex> lock(m_apiMutex);
  return m_genicamXmlFile;
}

bool CTessaronAPI::IsAnyDeviceConnected() {
  std::lock_guard<std::mutex> lock(m_deviceListMutex);
  for (const auto& d : m_devices)
    if (d->IsConnected()) return true;
  return false;
}

void CTessaronAPI::Read(void* buffer, int64_t address, int64_t length) {
  switch (address) {
    case kImageBufferFrameCount: CopyValue(buffer, length, m_frameBufferCount); return;
    case kEnableStaticPort: CopyValue(buffer, length, m_portManager->GetUseRange()); return;
    case kMinimumPortNumber: CopyValue(buffer, length, m_portManager->GetLowestPort()); return;
    case kMaximumPortNumber: CopyValue(buffer, length, m_portManager->GetHighestPort()); return;
    case kPortNumber: {
      const auto ports = GetStreamPorts();
      CopyValue(buffer, length, ports.empty() ? 0 : ports.front());
      return;
    }
    case kPortOption: CopyValue(buffer, length, m_portOptionByte); return;
    case kControlPorts: CopyText(buffer, length, GetPortListText(kPortKindControl)); return;
    case kStreamPorts: CopyText(buffer, length, GetPortListText(kPortKindStream)); return;
    case kMessagePorts: CopyText(buffer, length, GetPortListText(kPortKindMessage)); return;
    case kGenICamXmlLocation: CopyValue(buffer, length, uint32_t(m_genicamXmlLocation)); return;
    case kGenICamXmlFile: {
      // At most the requested length, the terminating zero included when it fits.
      const std::string file = GetGenICamXmlFile();
      std::memset(buffer, 0, std::size_t(length));
      std::memcpy(buffer, file.data(), std::min<std::size_t>(file.size(), std::size_t(length)));
      return;
    }
    default:
      CopyValue(buffer, std::min<int64_t>(length, 8), m_imageEngine ? m_imageEngine->GetDriverParameter(uint32_t(address)) : 0);
      return;
  }
}

void CTessaronAPI::Write(const void* buffer, int64_t address, int64_t length) {
  switch (address) {
    case kGenICamXmlFile: {
      // The text up to its zero, and never beyond the register.
      const char* text = static_cast<const char*>(buffer);
      std::lock_guard<std::mutex> lock(m_apiMutex);
      m_genicamXmlFile.assign(text, strnlen(text, std::size_t(length)));
      return;
    }
    case kGetNewGvspPortNumber:
      if (IsAnyDeviceConnected() || !m_portManager->RebindAll(kPortKindStream))
        throw GENERIC_EXCEPTION("Unable to open new stream ports");
      return;
    case kOpenNewPorts:
      if (IsAnyDeviceConnected() || !m_portManager->RebindAll(0)) throw GENERIC_EXCEPTION("Unable to open new ports");
      return;
    default:
      break;
  }
  const uint64_t value = TakeValue(buffer, length);
  switch (address) {
    case kImageBufferFrameCount: m_frameBufferCount = uint32_t(value); return;
    case kEnableStaticPort: m_portManager->SetUseRange(value != 0); return;
    case kMinimumPortNumber: m_portManager->SetLowestPort(uint16_t(value)); return;
    case kMaximumPortNumber: m_portManager->SetHighestPort(uint16_t(value)); return;
    case kPortOption: m_portOptionByte = uint8_t(value); return;
    case kGenICamXmlLocation: m_genicamXmlLocation = int32_t(value); return;
    default:
      if (m_imageEngine) m_imageEngine->SetDriverParameter(uint32_t(address), uint32_t(value));
      return;
  }
}

INodeInterface CTessaronAPI::GetApiParametersNode(const std::string& name) {
  return INodeInterface(m_apiParameters ? m_apiParameters->_GetNode(name.c_str()) : nullptr);
}

INodeInterface CTessaronAPI::GetApiRootParametersNode() { return GetApiParametersNode("Root"); }

bool CTessaronAPI::InvalidateApiNode(const std::string& name) {
  GenApi::INode* node = m_apiParameters ? m_apiParameters->_GetNode(name.c_str()) : nullptr;
  if (!node) return false;
  node->InvalidateNode();
  return true;
}

}  // namespace tsx
