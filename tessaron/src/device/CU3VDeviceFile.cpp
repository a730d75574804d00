#include "device/CU3VDeviceFile.h"

#include "api/CTessaronAPI.h"
#include "device/CDevice.h"

namespace tsx {

using namespace u3v;

CU3VDeviceFile::CU3VDeviceFile(CDevice* device, CTessaronAPI* api) : m_device(device), m_api(api) {
  // Until the wait is ended or the camera is gone, one event after another.
  m_eventThread.AddCallback([this] {
    while (!m_stopping && !m_waitEnded) PollDriverEvent();
  });
  for (uint32_t i = 0; i < api->GetFrameBufferCount(); ++i)
    m_transferRecords.push_back(std::make_unique<std::array<uint8_t, 280>>());
}

CU3VDeviceFile::~CU3VDeviceFile() {
  m_stopping = true;
  if (m_started && !m_waitEnded && IsValidHandle(m_eventHandle)) {
    uint64_t end = kEndEventWait;
    DriverIoControlIn(m_controlHandle, kIoEndEventWait, &end, sizeof end);
  }
  // A wait that had not begun when the request went out ends with its handle.
  U3VHandle events = m_eventHandle;
  CloseHandle(events);
  m_eventThread.WaitIdle();
  m_eventHandle = kInvalidU3VHandle;
  CloseHandle(m_controlHandle);
}

void CU3VDeviceFile::SetEnumeration(const std::string& path, uint16_t enumerationValue, U3VHandle controlHandle) {
  m_path = path;
  m_enumerationValue = enumerationValue;
  m_controlHandle = controlHandle;
  m_enumerated = true;
}

bool CU3VDeviceFile::Open() {
  m_eventHandle = OpenDeviceFile(m_path);
  if (!IsValidHandle(m_eventHandle)) return false;
  m_started = true;
  m_eventThread.Start();
  return true;
}

bool CU3VDeviceFile::PollDriverEvent() {
  if (!IsValidHandle(m_eventHandle)) {
    m_waitEnded = true;
    return false;
  }
  uint32_t answer[2] = {};
  if (!DriverIoControlInOut(m_eventHandle, kIoEventWait, answer, sizeof answer)) {
    // Ended by the destructor, or nothing left to wait for: no event.
    m_waitEnded = true;
    return false;
  }
  m_device->SetConnected(false);
  m_device->SetOnNetwork(false);
  if (answer[1] == kEventRemoved) return m_api->OnU3VDeviceRemoved(m_device);
  return false;
}

}  // namespace tsx
