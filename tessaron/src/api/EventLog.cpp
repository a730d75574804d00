// Log records, the event sink, the last error and the message channel.
#include <ctime>

#include "api/CTessaronAPI.h"

namespace tsx {

// Reports to one registered sink, keeps the last error code and passes arriving datagrams to the
// device at the sender's address. Log() gets the pointer through Sink(), which holds m_apiMutex
// only for the copy, so OnLog() runs without that lock. Registering takes m_commandMutex first and
// m_apiMutex second, so the sink stays the same while a command holds the former.
ICallbackEvent* CTessaronAPI::Sink() {
  std::lock_guard<std::mutex> lock(m_apiMutex);
  return m_sink;
}

bool CTessaronAPI::Log(IDevice* sender, int32_t type, int32_t level, int32_t code, const std::string& message,
                       const std::string& category) {
  ICallbackEvent* sink = Sink();
  if (!sink) return false;
  CLogRecord record;
  record.type = type;
  record.time = int64_t(std::time(nullptr));
  record.level = level;
  record.code = code;
  record.text = category + ": " + message;
  sink->OnLog(sender, std::move(record));
  return true;
}

bool CTessaronAPI::RegisterCallback(ICallbackEvent* sink) {
  std::lock_guard<std::mutex> command(m_commandMutex);
  std::lock_guard<std::mutex> api(m_apiMutex);
  m_sink = sink;
  return true;
}

bool CTessaronAPI::UnregisterCallback() {
  std::lock_guard<std::mutex> command(m_commandMutex);
  std::lock_guard<std::mutex> api(m_apiMutex);
  m_sink = nullptr;
  return true;
}

void CTessaronAPI::SetLastError(uint16_t code) {
  // Zero is ignored: after error 5, a reported 0 leaves 5 in place until GetLastError(true) swaps
  // it out.
  if (code != 0) m_lastError = code;
}

uint16_t CTessaronAPI::GetLastError(bool clear) { return clear ? m_lastError.exchange(0) : m_lastError.load(); }

void CTessaronAPI::MessageReceiveTask() {
  if (!m_messageSocket) return;
  std::vector<uint8_t> datagram;
  while (m_messageSocket->HasData()) {
    // At least one byte, so data() points to real storage even when the next datagram is empty.
    datagram.resize(std::max<std::size_t>(m_messageSocket->GetNextSize(), 1));
    CAddress sender;
    uint16_t port = 0;
    const std::size_t n = m_messageSocket->Receive(datagram.data(), datagram.size(), sender, port);
    if (n == 0 || n > gvcp::kMaxMessageSize || !sender.IsIpv4()) continue;  // no GVCP message is longer
    if (CDevice* device = SingleDeviceAt(sender.Ipv4())) device->DeliverEvent(datagram.data(), uint32_t(n));
  }
}

}  // namespace tsx
