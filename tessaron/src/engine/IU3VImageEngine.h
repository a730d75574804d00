#pragma once
// The USB3 Vision image engine: the frames of USB3 Vision devices, each
// device addressed by its open driver handle.
#include <cstdint>
#include <string>

#include "engine/U3VDriverRequests.h"

namespace tsx {

class IU3VImageEngine {
 public:
  virtual ~IU3VImageEngine() = default;
  virtual bool Initialize() = 0;
  virtual void Shutdown() = 0;
  virtual bool StartStream(DriverHandle handle, uint32_t bufferCount) = 0;
  virtual bool StopStream(DriverHandle handle) = 0;
  // The frame the driver completed next, copied into `record`.
  virtual bool GetImage(DriverHandle handle, U3VFrameRecord* record) = 0;
  virtual bool PopImage(DriverHandle handle, const U3VFrameRecord* record) = 0;
  virtual bool HoldImage(DriverHandle handle, U3VFrameRecord* record) = 0;
  virtual bool IsBufferEmpty(DriverHandle handle) = 0;
  virtual bool IsBufferFull(DriverHandle handle) = 0;
  virtual uint32_t GetPendingImagesCount(DriverHandle handle) = 0;
  virtual bool SetStreamControl(DriverHandle handle, uint32_t value) = 0;
  virtual bool ClearHandedOut(DriverHandle handle) = 0;
  virtual bool GetStatistics(DriverHandle handle, uint8_t (&record)[32]) = 0;
  virtual bool ResetImageQueue(DriverHandle handle) = 0;
  virtual std::string GetDriverVersion() = 0;
  virtual bool SetStatisticsControl(DriverHandle handle, uint32_t value) = 0;
};

}  // namespace tsx
