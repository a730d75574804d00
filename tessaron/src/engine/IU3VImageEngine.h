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
  virtual bool StartStream(U3VHandle handle, uint32_t bufferCount) = 0;
  virtual bool StopStream(U3VHandle handle) = 0;
  // The frame the driver completed next, copied into `record`.
  virtual bool GetImage(U3VHandle handle, U3VFrameRecord* record) = 0;
  virtual bool PopImage(U3VHandle handle, const U3VFrameRecord* record) = 0;
  virtual bool HoldImage(U3VHandle handle, U3VFrameRecord* record) = 0;
  virtual bool IsBufferEmpty(U3VHandle handle) = 0;
  virtual bool IsBufferFull(U3VHandle handle) = 0;
  virtual uint32_t GetPendingImagesCount(U3VHandle handle) = 0;
  virtual bool SetStreamControl(U3VHandle handle, uint32_t value) = 0;
  virtual bool ClearHandedOut(U3VHandle handle) = 0;
  virtual bool GetStatistics(U3VHandle handle, uint8_t (&record)[32]) = 0;
  virtual bool ResetImageQueue(U3VHandle handle) = 0;
  virtual std::string GetDriverVersion() = 0;
  virtual bool SetStatisticsControl(U3VHandle handle, uint32_t value) = 0;
};

}  // namespace tsx
