/*
 * Holds a counted reference to a node map and forwards calls to it. Loading builds a map through a
 * local factory and hands it to _Attach, which sets the owning m_Owner and the raw _Ptr together;
 * the forwarding methods use only _Ptr. Copies share the map, which goes away with its last owner.
 * Without a map, queries return empty, null or false instead of throwing.
 */
#include "GenApi/NodeMapRef.h"

#include <cstdlib>

#include "GenApi/IDestroy.h"
#include "GenApi/NodeMapFactory.h"

namespace GenApi {
namespace {

// Deleter of the shared owner: a map that offers IDestroy ends itself through Destroy, any other
// one is deleted directly.
void DestroyNodeMap(INodeMap* map) {
  if (auto* d = dynamic_cast<IDestroy*>(map))
    d->Destroy();
  else
    delete map;
}

// Replaces every $(NAME) by the value of the environment variable NAME.
std::string ExpandVariables(const std::string& text) {
  // Example: with ROOT=/opt, "$(ROOT)/a.xml" has start 0 and end 6, so the name is "ROOT", pos
  // becomes 7 and the result is "/opt/a.xml". An unset variable expands to nothing, an unclosed
  // "$(" stays as text, and inserted values are not expanded again.
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = text.find("$(", pos);
    if (start == std::string::npos) break;
    const size_t end = text.find(')', start + 2);
    if (end == std::string::npos) break;
    out.append(text, pos, start - pos);
    const std::string name = text.substr(start + 2, end - start - 2);
    if (const char* value = std::getenv(name.c_str())) out += value;
    pos = end + 1;
  }
  out.append(text, pos, std::string::npos);
  return out;
}

}  // namespace

CNodeMapRef::CNodeMapRef(const gcstring& DeviceName) : m_DeviceName(DeviceName) {}

CNodeMapRef::CNodeMapRef(INodeMap* pNodeMap, const gcstring& DeviceName) : m_DeviceName(DeviceName) {
  _Attach(pNodeMap);
}

CNodeMapRef::CNodeMapRef(const CNodeMapRef& other)
    : _Ptr(other._Ptr), m_DeviceName(other.m_DeviceName), m_Owner(other.m_Owner) {}

CNodeMapRef& CNodeMapRef::operator=(const CNodeMapRef& other) {
  if (this != &other) {
    m_Owner = other.m_Owner;
    _Ptr = other._Ptr;
    m_DeviceName = other.m_DeviceName;
  }
  return *this;
}

CNodeMapRef::~CNodeMapRef() = default;

// Gives up this reference's share only; copies keep the map alive.
void CNodeMapRef::_Destroy() {
  m_Owner.reset();
  _Ptr = nullptr;
}

void CNodeMapRef::_Attach(INodeMap* pNodeMap) {
  m_Owner = pNodeMap ? std::shared_ptr<INodeMap>(pNodeMap, DestroyNodeMap) : nullptr;
  _Ptr = pNodeMap;
}

void CNodeMapRef::_LoadXMLFromFile(const gcstring& FileName) {
  if (_Ptr) throw RUNTIME_EXCEPTION("Node map already created");
  // The factory may die on return: the map keeps the parsed description alive itself.
  CNodeMapFactory factory(ContentType_Xml, gcstring(ExpandVariables(FileName)));
  _Attach(factory.CreateNodeMap(m_DeviceName));
}

void CNodeMapRef::_LoadXMLFromString(const gcstring& XMLString) {
  if (_Ptr) throw RUNTIME_EXCEPTION("Node map already created");
  CNodeMapFactory factory(ContentType_Xml, XMLString.data(), XMLString.size());
  _Attach(factory.CreateNodeMap(m_DeviceName));
}

gcstring CNodeMapRef::_GetDeviceName() const { return _Ptr ? _Ptr->GetDeviceName() : m_DeviceName; }

void CNodeMapRef::_Poll(int64_t ElapsedTime) {
  if (_Ptr) _Ptr->Poll(ElapsedTime);
}

void CNodeMapRef::_GetNodes(NodeList_t& Nodes) const {
  Nodes.clear();
  if (_Ptr) _Ptr->GetNodes(Nodes);
}

INode* CNodeMapRef::_GetNode(const gcstring& Name) const { return _Ptr ? _Ptr->GetNode(Name) : nullptr; }

void CNodeMapRef::_InvalidateNodes() const {
  if (_Ptr) _Ptr->InvalidateNodes();
}

bool CNodeMapRef::_Connect(IPort* pPort, const gcstring& PortName) const {
  return _Ptr && _Ptr->Connect(pPort, PortName);
}

bool CNodeMapRef::_Connect(IPort* pPort) const { return _Ptr && _Ptr->Connect(pPort); }

bool CNodeMapRef::_ParseSwissKnifes(gcstring_vector* pErrorList) const {
  return _Ptr && _Ptr->ParseSwissKnifes(pErrorList);
}

}  // namespace GenApi
