#pragma once

#include "GenApi/INode.h"
#include "GenApi/IPort.h"
#include "GenApi/Synch.h"

namespace GenApi {

struct INodeMap {
  virtual ~INodeMap() = default;
  virtual void GetNodes(NodeList_t& Nodes) const = 0;
  // The node of that name, or null.
  virtual INode* GetNode(const gcstring& Name) const = 0;
  virtual void InvalidateNodes() const = 0;
  // Sends the accesses of the port node PortName to pPort; false when the
  // description has no such port.
  virtual bool Connect(IPort* pPort, const gcstring& PortName) const = 0;
  // The same for the port node "Device".
  virtual bool Connect(IPort* pPort) const = 0;
  virtual gcstring GetDeviceName() = 0;
  // Invalidates the nodes whose polling time has elapsed.
  virtual void Poll(int64_t ElapsedTime) = 0;
  virtual CLock& GetLock() const = 0;
  virtual uint64_t GetNumNodes() const = 0;
  // Compiles every formula; false (with the messages) when one does not parse.
  virtual bool ParseSwissKnifes(gcstring_vector* pErrorList = nullptr) const = 0;
};

}  // namespace GenApi
