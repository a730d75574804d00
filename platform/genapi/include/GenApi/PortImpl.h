// Base of a port implemented by the application: derive, implement Read and
// Write, and connect an object to a node map with CNodeMapRef::_Connect.
#pragma once

#include "GenApi/INode.h"
#include "GenApi/IPort.h"

namespace GenApi {

class CPortImpl : public IPortConstruct, public IPortReplay {
 public:
  CPortImpl() = default;
  ~CPortImpl() override = default;

  EAccessMode GetAccessMode() const override { return RW; }
  void SetPortImpl(INode* pPort) override { m_pPort = pPort; }
  EYesNo GetSwapEndianess() override { return No; }
  // Writes every recorded access to this port, then invalidates the port's
  // nodes when Invalidate is set.
  void Replay(IPortWriteList* pPortRecorder, bool Invalidate = true) override;

  virtual EInterfaceType GetPrincipalInterfaceType() const { return intfIPort; }
  // The port node of the node map this port is connected to (null before).
  virtual INode* GetPortNode() const { return m_pPort; }
  // Drops every cached value read through this port.
  virtual void InvalidateNode();

 protected:
  INode* m_pPort = nullptr;
};

}  // namespace GenApi
