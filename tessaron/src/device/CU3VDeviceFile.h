#pragma once
// The USB3 Vision device file of one camera: the driver's device path and
// the control handle that the enumeration hands over, an event handle of
// its own and the thread that waits on it for the driver's device events,
// so that an unplugged camera is marked disconnected and reported.
//
// Threads: the event thread is the only one in PollDriverEvent; it reaches
// the device only through its accessors (the device mutex). The destructor
// ends the pending wait through the control handle before stopping it, and
// must not run under the device mutex.
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/U3VDriverRequests.h"
#include "threading/CThread.h"

namespace tsx {

class CDevice;
class CTessaronAPI;

class CU3VDeviceFile {
 public:
  CU3VDeviceFile(CDevice* device, CTessaronAPI* api);
  ~CU3VDeviceFile();
  CU3VDeviceFile(const CU3VDeviceFile&) = delete;
  CU3VDeviceFile& operator=(const CU3VDeviceFile&) = delete;

  // What the enumeration found: the path, its interface number and the
  // control handle, which this object owns from now on.
  void SetEnumeration(const std::string& path, uint16_t enumerationValue, U3VHandle controlHandle);
  // Opens the path for the event handle and starts the event thread.
  bool Open();
  // One wait for a driver event; true when a removal was reported further.
  bool PollDriverEvent();

  const std::string& GetPath() const { return m_path; }
  U3VHandle GetControlHandle() const { return m_controlHandle; }
  bool IsEnumerated() const { return m_enumerated; }

 private:
  std::string m_path;
  std::vector<std::unique_ptr<std::array<uint8_t, 280>>> m_transferRecords;
  U3VHandle m_controlHandle = kInvalidU3VHandle;
  U3VHandle m_eventHandle = kInvalidU3VHandle;
  uint16_t m_enumerationValue = 0;
  bool m_enumerated = false;
  bool m_started = false;
  // Set when the event request fails (the wait was ended, or the camera is
  // gone): the thread stops waiting.
  std::atomic<bool> m_waitEnded{false};
  std::atomic<bool> m_stopping{false};
  CThread m_eventThread;
  CDevice* m_device;
  CTessaronAPI* m_api;
};

}  // namespace tsx
