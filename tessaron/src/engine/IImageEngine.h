#pragma once
// The GigE Vision image engine: per device (keyed by its IPv4 address, host
// order) and stream channel, the pools of frame records that the stream
// receiver fills, and the receiver's global parameters and statistics.
#include <cstdint>
#include <string>

#include "tessaron/image/FrameRecord.h"

namespace tsx {

class IImageEngine {
 public:
  virtual ~IImageEngine() = default;
  virtual bool Initialize() = 0;
  virtual void Shutdown() = 0;
  virtual bool OpenStreamPorts(uint32_t count) = 0;
  virtual bool CreateChannel(uint32_t key, uint32_t hostAddress, uint32_t framesPerStream, uint32_t streamCount) = 0;
  virtual void DeleteChannel(uint32_t key) = 0;
  virtual bool GetImage(uint32_t key, CFrameRecord** record, uint32_t stream) = 0;
  virtual bool PopImage(uint32_t key, CFrameRecord* record) = 0;
  virtual bool HoldImage(uint32_t key, CFrameRecord* record) = 0;
  virtual void ClearImageBuffer(uint32_t key) = 0;
  virtual bool IsBufferEmpty(uint32_t key, uint32_t stream) = 0;
  virtual bool IsBufferFull(uint32_t key, uint32_t stream) = 0;
  virtual uint32_t GetPendingImagesCount(uint32_t key, uint32_t stream) = 0;
  virtual bool SetDriverParameter(uint32_t id, uint32_t value) = 0;
  virtual uint64_t GetDriverParameter(uint32_t id) = 0;
  virtual uint64_t GetChannelParameter(uint32_t key, uint32_t id) = 0;
  virtual bool SetChannelParameter(uint32_t key, uint32_t id, uint32_t value) = 0;
  virtual std::string GetDriverVersion() = 0;
  virtual bool SetChannelInfo(uint32_t key, const uint8_t (&record)[24]) = 0;
  virtual void ResetImageQueue(uint32_t key) = 0;
  virtual bool InitImageQueue(uint32_t key, uint32_t frames, bool engineAllocates) = 0;
  virtual bool AddToUserImageQueue(uint32_t key, void* buffer, uint32_t length, uint32_t stream) = 0;
  virtual bool SetBufferSize(uint32_t key, uint32_t size, uint32_t stream) = 0;
  virtual void SendFirewallPacket(uint32_t deviceAddress, uint16_t devicePort, uint16_t localPort) = 0;
};

// What the two GigE Vision engines share.
class CImageEngineBase : public IImageEngine {
 public:
  CImageEngineBase() = default;
  ~CImageEngineBase() override = default;
};

}  // namespace tsx
