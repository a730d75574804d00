// Register access: the transport that a node map reads and writes through.
#pragma once

#include "GenApi/IBase.h"

namespace GenApi {

class INode;

struct IPort : virtual public IBase {
  virtual void Read(void* pBuffer, int64_t Address, int64_t Length) = 0;
  virtual void Write(const void* pBuffer, int64_t Address, int64_t Length) = 0;
};

// A port that is told which port node of the node map it serves.
struct IPortConstruct : virtual public IPort {
  virtual void SetPortImpl(INode* pPort) = 0;
  // Yes when every 4-byte word the port moves must be byte-swapped.
  virtual EYesNo GetSwapEndianess() = 0;
};

struct IPortReplay;

// A recorded list of port writes.
struct IPortWriteList {
  virtual ~IPortWriteList() = default;
  virtual void Write(const void* pBuffer, int64_t Address, int64_t Length) = 0;
  virtual void Replay(IPort* pPort) = 0;
};

struct IPortReplay : virtual public IPort {
  virtual void Replay(IPortWriteList* pPortRecorder, bool Invalidate = true) = 0;
};

}  // namespace GenApi
