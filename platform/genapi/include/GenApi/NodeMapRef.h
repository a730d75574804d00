// A reference to a node map. Copies share the node map; the last one
// destroys it.
#pragma once

#include <memory>

#include "GenApi/INodeMap.h"

namespace GenApi {

class CNodeMapRef {
 public:
  explicit CNodeMapRef(const gcstring& DeviceName = "Device");
  // Takes ownership of a node map made by CNodeMapFactory.
  CNodeMapRef(INodeMap* pNodeMap, const gcstring& DeviceName = "Device");
  CNodeMapRef(const CNodeMapRef& other);
  CNodeMapRef& operator=(const CNodeMapRef& other);
  virtual ~CNodeMapRef();

  // Drops this reference's share of the node map.
  void _Destroy();
  // Takes ownership of pNodeMap (releasing any earlier one).
  void _Attach(INodeMap* pNodeMap);

  // Build the node map; RuntimeException "Node map already created" when the
  // reference already holds one. File names may contain $(VARIABLE), which is
  // replaced by that environment variable's value.
  void _LoadXMLFromFile(const gcstring& FileName);
  void _LoadXMLFromString(const gcstring& XMLString);

  gcstring _GetDeviceName() const;
  void _Poll(int64_t ElapsedTime);
  void _GetNodes(NodeList_t& Nodes) const;
  // The node of that name; null when there is none or no node map is held.
  INode* _GetNode(const gcstring& Name) const;
  void _InvalidateNodes() const;
  bool _Connect(IPort* pPort, const gcstring& PortName) const;
  bool _Connect(IPort* pPort) const;
  bool _ParseSwissKnifes(gcstring_vector* pErrorList = nullptr) const;

  operator INodeMap*() const { return _Ptr; }

  INodeMap* _Ptr = nullptr;

 private:
  gcstring m_DeviceName;
  std::shared_ptr<INodeMap> m_Owner;
};

}  // namespace GenApi
