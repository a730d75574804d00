// The value operations of a node handle.
#include <GenApi/GenApi.h>

#include "tessaron/INodeInterface.h"

namespace tsx {

namespace {

// Runs `op` on the node's interface T; false without the node, without
// that interface, or when GenApi refuses.
template <class T, class Op>
bool With(GenApi::INode* node, Op op) {
  if (!node) return false;
  GenApi::CPointer<T> p(node);
  if (!p) return false;
  try {
    op(*p);
    return true;
  } catch (const GenICam::GenericException&) {
    return false;
  }
}

}  // namespace

using namespace GenApi;

bool INodeInterface::GetIntegerNodeValue(int64_t& v) const { return With<IInteger>(m_node, [&](IInteger& n) { v = n.GetValue(); }); }
bool INodeInterface::SetIntegerNodeValue(int64_t v) const { return With<IInteger>(m_node, [&](IInteger& n) { n.SetValue(v); }); }
bool INodeInterface::GetIntegerNodeMin(int64_t& v) const { return With<IInteger>(m_node, [&](IInteger& n) { v = n.GetMin(); }); }
bool INodeInterface::GetIntegerNodeMax(int64_t& v) const { return With<IInteger>(m_node, [&](IInteger& n) { v = n.GetMax(); }); }
bool INodeInterface::GetIntegerNodeIncrement(int64_t& v) const { return With<IInteger>(m_node, [&](IInteger& n) { v = n.GetInc(); }); }
bool INodeInterface::GetIntegerNodeRepresentation(int32_t& r) const {
  return With<IInteger>(m_node, [&](IInteger& n) { r = int32_t(n.GetRepresentation()); });
}
bool INodeInterface::GetFloatNodeValue(double& v) const { return With<IFloat>(m_node, [&](IFloat& n) { v = n.GetValue(); }); }
bool INodeInterface::SetFloatNodeValue(double v) const { return With<IFloat>(m_node, [&](IFloat& n) { n.SetValue(v); }); }
bool INodeInterface::GetFloatNodeMin(double& v) const { return With<IFloat>(m_node, [&](IFloat& n) { v = n.GetMin(); }); }
bool INodeInterface::GetFloatNodeMax(double& v) const { return With<IFloat>(m_node, [&](IFloat& n) { v = n.GetMax(); }); }
bool INodeInterface::GetFloatNodeIncrement(double& v) const { return With<IFloat>(m_node, [&](IFloat& n) { v = n.GetInc(); }); }
bool INodeInterface::GetFloatNodeUnit(std::string& u) const {
  return With<IFloat>(m_node, [&](IFloat& n) { u = n.GetUnit().c_str(); });
}
bool INodeInterface::GetFloatNodeRepresentation(int32_t& r) const {
  return With<IFloat>(m_node, [&](IFloat& n) { r = int32_t(n.GetRepresentation()); });
}
bool INodeInterface::GetEnumNodeValuesList(std::vector<std::string>& symbolics) const {
  return With<IEnumeration>(m_node, [&](IEnumeration& n) {
    StringList_t list;
    n.GetSymbolics(list);
    symbolics.clear();
    for (const auto& s : list) symbolics.emplace_back(s.c_str());
  });
}
bool INodeInterface::GetEnumNodeEntriesList(std::vector<INodeInterface>& entries) const {
  return With<IEnumeration>(m_node, [&](IEnumeration& n) {
    NodeList_t list;
    n.GetEntries(list);
    entries.clear();
    for (INode* e : list) entries.emplace_back(e);
  });
}
bool INodeInterface::GetStringNodeValue(std::string& v) const {
  return With<IString>(m_node, [&](IString& n) { v = n.GetValue().c_str(); });
}
bool INodeInterface::SetStringNodeValue(const std::string& v) const {
  return With<IString>(m_node, [&](IString& n) { n.SetValue(v.c_str()); });
}
bool INodeInterface::GetStringNodeMaxLength(int64_t& l) const {
  return With<IString>(m_node, [&](IString& n) { l = n.GetMaxLength(); });
}
bool INodeInterface::GetBooleanNodeValue(bool& v) const { return With<IBoolean>(m_node, [&](IBoolean& n) { v = n.GetValue(); }); }
bool INodeInterface::SetBooleanNodeValue(bool v) const { return With<IBoolean>(m_node, [&](IBoolean& n) { n.SetValue(v); }); }
bool INodeInterface::CommandNodeExecute() const { return With<ICommand>(m_node, [&](ICommand& n) { n.Execute(); }); }
bool INodeInterface::CommandNodeIsDone(bool& d) const { return With<ICommand>(m_node, [&](ICommand& n) { d = n.IsDone(); }); }
bool INodeInterface::GetName(std::string& name) const {
  if (!m_node) return false;
  name = m_node->GetName().c_str();
  return true;
}

}  // namespace tsx
