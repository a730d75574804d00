// The C functions of node trees, nodes and the node trees of parameter and
// result sets.
#include <GenApi/GenApi.h>

#include <cstring>

#include "capi/ResultBlock.h"
#include "tessaron/INodeTree.h"
#include "tessaron/tessaron.h"

namespace tsx {
namespace {

INodeTree* Tree(TSX_NODETREE_HANDLE h) { return reinterpret_cast<INodeTree*>(h); }
INodeInterface Wrap(TSX_NODE_HANDLE h) { return INodeInterface(reinterpret_cast<GenApi::INode*>(h)); }
TSX_NODE_HANDLE Handle(const INodeInterface& node) { return reinterpret_cast<TSX_NODE_HANDLE>(node.GetNode()); }

void NodeList(int slot, const std::vector<INodeInterface>& nodes, TSX_NODE_HANDLE** out, int32_t* count) {
  std::vector<GenApi::INode*> handles;
  handles.reserve(nodes.size());
  for (const INodeInterface& n : nodes) handles.push_back(n.GetNode());
  uint32_t n = 0;
  Results().nodeLists[std::size_t(slot)].Fill(handles, out, &n);
  if (count) *count = int32_t(n);
}

// The texts of an enumeration in text-list slot `slot`; none on failure.
template <class Op>
bool EnumTexts(int slot, const char*** out, int32_t* count, Op op) {
  uint32_t n = 0;
  const bool ok = TextListOut(slot, out, &n, op);
  if (count) *count = int32_t(n);
  return ok;
}

}  // namespace
}  // namespace tsx

using namespace tsx;

extern "C" {

void tsx_IParams_GetINodeTreeHandle(TSX_PARAMS_HANDLE params, TSX_NODETREE_HANDLE* tree) {
  IParams* set = reinterpret_cast<IParams*>(params);
  *tree = reinterpret_cast<TSX_NODETREE_HANDLE>(set ? static_cast<INodeTree*>(set) : nullptr);
}
void tsx_IResults_GetINodeTreeHandle(TSX_RESULTS_HANDLE results, TSX_NODETREE_HANDLE* tree) {
  IResults* set = reinterpret_cast<IResults*>(results);
  *tree = reinterpret_cast<TSX_NODETREE_HANDLE>(set ? static_cast<INodeTree*>(set) : nullptr);
}

TSX_NODE_HANDLE tsx_INodeTree_GetNode(TSX_NODETREE_HANDLE t, const char* name) {
  return Handle(Tree(t)->GetNode(name));
}
TSX_NODE_HANDLE tsx_INodeTree_GetRootNode(TSX_NODETREE_HANDLE t) { return Handle(Tree(t)->GetRootNode()); }
bool tsx_INodeTree_IsImplemented(TSX_NODETREE_HANDLE t, const char* name) { return Tree(t)->IsImplemented(name); }
bool tsx_INodeTree_IsAvailable(TSX_NODETREE_HANDLE t, const char* name) { return Tree(t)->IsAvailable(name); }
bool tsx_INodeTree_GetIntegerNodeValue(TSX_NODETREE_HANDLE t, const char* name, int64_t* value) {
  return ValueOut(value, [&](int64_t& v) { return name && Tree(t)->GetIntegerNodeValue(name, v); });
}
bool tsx_INodeTree_SetIntegerNodeValue(TSX_NODETREE_HANDLE t, const char* name, int64_t value) {
  return Tree(t)->SetIntegerNodeValue(name, value);
}
bool tsx_INodeTree_GetIntegerNodeMin(TSX_NODETREE_HANDLE t, const char* name, int64_t* value) {
  return ValueOut(value, [&](int64_t& v) { return name && Tree(t)->GetIntegerNodeMin(name, v); });
}
bool tsx_INodeTree_GetIntegerNodeMax(TSX_NODETREE_HANDLE t, const char* name, int64_t* value) {
  return ValueOut(value, [&](int64_t& v) { return name && Tree(t)->GetIntegerNodeMax(name, v); });
}
bool tsx_INodeTree_GetIntegerNodeIncrement(TSX_NODETREE_HANDLE t, const char* name, int64_t* value) {
  return ValueOut(value, [&](int64_t& v) { return name && Tree(t)->GetIntegerNodeIncrement(name, v); });
}
bool tsx_INodeTree_GetIntegerNodeRepresentation(TSX_NODETREE_HANDLE t, const char* name, int32_t* value) {
  return ValueOut(value, [&](int32_t& v) { return name && Tree(t)->GetIntegerNodeRepresentation(name, v); });
}
bool tsx_INodeTree_GetFloatNodeValue(TSX_NODETREE_HANDLE t, const char* name, double* value) {
  return ValueOut(value, [&](double& v) { return name && Tree(t)->GetFloatNodeValue(name, v); });
}
bool tsx_INodeTree_SetFloatNodeValue(TSX_NODETREE_HANDLE t, const char* name, double value) {
  return Tree(t)->SetFloatNodeValue(name, value);
}
bool tsx_INodeTree_GetFloatNodeMin(TSX_NODETREE_HANDLE t, const char* name, double* value) {
  return ValueOut(value, [&](double& v) { return name && Tree(t)->GetFloatNodeMin(name, v); });
}
bool tsx_INodeTree_GetFloatNodeMax(TSX_NODETREE_HANDLE t, const char* name, double* value) {
  return ValueOut(value, [&](double& v) { return name && Tree(t)->GetFloatNodeMax(name, v); });
}
bool tsx_INodeTree_GetFloatNodeIncrement(TSX_NODETREE_HANDLE t, const char* name, double* value) {
  return ValueOut(value, [&](double& v) { return name && Tree(t)->GetFloatNodeIncrement(name, v); });
}
bool tsx_INodeTree_GetFloatNodeUnit(TSX_NODETREE_HANDLE t, const char* name, const char** unit) {
  return TextOut(9, unit, [&](std::string& s) { return name && Tree(t)->GetFloatNodeUnit(name, s); });
}
bool tsx_INodeTree_GetFloatNodeRepresentation(TSX_NODETREE_HANDLE t, const char* name, int32_t* value) {
  return ValueOut(value, [&](int32_t& v) { return name && Tree(t)->GetFloatNodeRepresentation(name, v); });
}
bool tsx_INodeTree_GetEnumNodeValuesList(TSX_NODETREE_HANDLE t, const char* name, const char*** values,
                                         int32_t* count) {
  return EnumTexts(2, values, count,
                   [&](std::vector<std::string>& v) { return name && Tree(t)->GetEnumNodeValuesList(name, v); });
}
bool tsx_INodeTree_GetEnumNodeEntriesList(TSX_NODETREE_HANDLE t, const char* name, TSX_NODE_HANDLE** entries,
                                          int32_t* count) {
  std::vector<INodeInterface> nodes;
  const bool ok = name && Tree(t)->GetEnumNodeEntriesList(name, nodes);
  if (!ok) nodes.clear();
  NodeList(4, nodes, entries, count);
  return ok;
}
bool tsx_INodeTree_GetStringNodeValue(TSX_NODETREE_HANDLE t, const char* name, const char** value) {
  return TextOut(10, value, [&](std::string& s) { return name && Tree(t)->GetStringNodeValue(name, s); });
}
bool tsx_INodeTree_SetStringNodeValue(TSX_NODETREE_HANDLE t, const char* name, const char* value) {
  return Tree(t)->SetStringNodeValue(name, value);
}
bool tsx_INodeTree_GetStringNodeMaxLength(TSX_NODETREE_HANDLE t, const char* name, int64_t* value) {
  return ValueOut(value, [&](int64_t& v) { return name && Tree(t)->GetStringNodeMaxLength(name, v); });
}
bool tsx_INodeTree_GetBooleanNodeValue(TSX_NODETREE_HANDLE t, const char* name, bool* value) {
  return ValueOut(value, [&](bool& v) { return name && Tree(t)->GetBooleanNodeValue(name, v); });
}
bool tsx_INodeTree_SetBooleanNodeValue(TSX_NODETREE_HANDLE t, const char* name, bool value) {
  return Tree(t)->SetBooleanNodeValue(name, value);
}
bool tsx_INodeTree_CommandNodeExecute(TSX_NODETREE_HANDLE t, const char* name) {
  return Tree(t)->CommandNodeExecute(name);
}
bool tsx_INodeTree_CommandNodeIsDone(TSX_NODETREE_HANDLE t, const char* name, bool* done) {
  return ValueOut(done, [&](bool& v) { return name && Tree(t)->CommandNodeIsDone(name, v); });
}

bool tsx_INode_CommandNodeExecute(TSX_NODE_HANDLE n) { return Wrap(n).CommandNodeExecute(); }
bool tsx_INode_CommandNodeIsDone(TSX_NODE_HANDLE n, bool* done) {
  return ValueOut(done, [&](bool& v) { return Wrap(n).CommandNodeIsDone(v); });
}
int32_t tsx_INode_GetAccessMode(TSX_NODE_HANDLE n) { return Wrap(n).GetAccessMode(); }
TSX_NODE_HANDLE tsx_INode_GetAlias(TSX_NODE_HANDLE n) { return Handle(Wrap(n).GetAlias()); }
bool tsx_INode_GetBooleanNodeValue(TSX_NODE_HANDLE n, bool* value) {
  return ValueOut(value, [&](bool& v) { return Wrap(n).GetBooleanNodeValue(v); });
}
int32_t tsx_INode_GetCachingMode(TSX_NODE_HANDLE n) { return Wrap(n).GetCachingMode(); }
const char* tsx_INode_GetDescription(TSX_NODE_HANDLE n) { return Slot(2, Wrap(n).GetDescription()); }
const char* tsx_INode_GetDisplayName(TSX_NODE_HANDLE n) { return Slot(3, Wrap(n).GetDisplayName()); }
bool tsx_INode_GetEnumNodeEntriesList(TSX_NODE_HANDLE n, TSX_NODE_HANDLE** entries, int32_t* count) {
  std::vector<INodeInterface> nodes;
  const bool ok = Wrap(n).GetEnumNodeEntriesList(nodes);
  if (!ok) nodes.clear();
  NodeList(3, nodes, entries, count);
  return ok;
}
bool tsx_INode_GetEnumNodeValuesList(TSX_NODE_HANDLE n, const char*** values, int32_t* count) {
  return EnumTexts(1, values, count, [&](std::vector<std::string>& v) { return Wrap(n).GetEnumNodeValuesList(v); });
}
const char* tsx_INode_GetEventID(TSX_NODE_HANDLE n) { return Slot(4, Wrap(n).GetEventID()); }
bool tsx_INode_GetFloatNodeIncrement(TSX_NODE_HANDLE n, double* value) {
  return ValueOut(value, [&](double& v) { return Wrap(n).GetFloatNodeIncrement(v); });
}
bool tsx_INode_GetFloatNodeMax(TSX_NODE_HANDLE n, double* value) {
  return ValueOut(value, [&](double& v) { return Wrap(n).GetFloatNodeMax(v); });
}
bool tsx_INode_GetFloatNodeMin(TSX_NODE_HANDLE n, double* value) {
  return ValueOut(value, [&](double& v) { return Wrap(n).GetFloatNodeMin(v); });
}
bool tsx_INode_GetFloatNodeRepresentation(TSX_NODE_HANDLE n, int32_t* value) {
  return ValueOut(value, [&](int32_t& v) { return Wrap(n).GetFloatNodeRepresentation(v); });
}
bool tsx_INode_GetFloatNodeUnit(TSX_NODE_HANDLE n, const char** unit) {
  return TextOut(7, unit, [&](std::string& s) { return Wrap(n).GetFloatNodeUnit(s); });
}
bool tsx_INode_GetFloatNodeValue(TSX_NODE_HANDLE n, double* value) {
  return ValueOut(value, [&](double& v) { return Wrap(n).GetFloatNodeValue(v); });
}
bool tsx_INode_GetIntegerNodeIncrement(TSX_NODE_HANDLE n, int64_t* value) {
  return ValueOut(value, [&](int64_t& v) { return Wrap(n).GetIntegerNodeIncrement(v); });
}
bool tsx_INode_GetIntegerNodeMax(TSX_NODE_HANDLE n, int64_t* value) {
  return ValueOut(value, [&](int64_t& v) { return Wrap(n).GetIntegerNodeMax(v); });
}
bool tsx_INode_GetIntegerNodeMin(TSX_NODE_HANDLE n, int64_t* value) {
  return ValueOut(value, [&](int64_t& v) { return Wrap(n).GetIntegerNodeMin(v); });
}
bool tsx_INode_GetIntegerNodeRepresentation(TSX_NODE_HANDLE n, int32_t* value) {
  return ValueOut(value, [&](int32_t& v) { return Wrap(n).GetIntegerNodeRepresentation(v); });
}
bool tsx_INode_GetIntegerNodeValue(TSX_NODE_HANDLE n, int64_t* value) {
  return ValueOut(value, [&](int64_t& v) { return Wrap(n).GetIntegerNodeValue(v); });
}
const char* tsx_INode_GetName(TSX_NODE_HANDLE n, bool fullName) { return Slot(0, Wrap(n).GetName(fullName)); }
int32_t tsx_INode_GetNameSpace(TSX_NODE_HANDLE n) { return Wrap(n).GetNameSpace(); }
int32_t tsx_INode_GetNodeType(TSX_NODE_HANDLE n) { return Wrap(n).GetNodeType(); }
int64_t tsx_INode_GetPollingTime(TSX_NODE_HANDLE n) { return Wrap(n).GetPollingTime(); }
bool tsx_INode_GetProperty(TSX_NODE_HANDLE n, const char* property, const char** value, const char** attribute) {
  CResultBlock& block = Results();
  const bool ok = property && Wrap(n).GetProperty(property, block.text[5], block.text[6]);
  if (!ok) block.text[5].clear(), block.text[6].clear();
  if (value) *value = block.text[5].c_str();
  if (attribute) *attribute = block.text[6].c_str();
  return ok;
}
uint32_t tsx_INode_GetPropertyNames(TSX_NODE_HANDLE n, const char*** names, uint32_t* count) {
  CResultBlock& block = Results();
  Wrap(n).GetPropertyNames(block.textLists[0]);
  uint32_t c = 0;
  block.textListArrays[0].Fill(block.textLists[0], names, &c);
  if (count) *count = c;
  return c;
}
bool tsx_INode_GetRegisterNodeAddress(TSX_NODE_HANDLE n, int64_t* value) {
  return ValueOut(value, [&](int64_t& v) { return Wrap(n).GetRegisterNodeAddress(v); });
}
bool tsx_INode_GetRegisterNodeLength(TSX_NODE_HANDLE n, int64_t* value) {
  return ValueOut(value, [&](int64_t& v) { return Wrap(n).GetRegisterNodeLength(v); });
}
bool tsx_INode_GetRegisterNodeValue(TSX_NODE_HANDLE n, uint8_t* buffer, int64_t length) {
  const bool ok = Wrap(n).GetRegisterNodeValue(buffer, length);
  if (!ok && buffer && length > 0) std::memset(buffer, 0, std::size_t(length));
  return ok;
}
void tsx_INode_GetSelectedFeatures(TSX_NODE_HANDLE n, TSX_NODE_HANDLE** features, int32_t* count) {
  std::vector<INodeInterface> nodes;
  Wrap(n).GetSelectedFeatures(nodes);
  NodeList(1, nodes, features, count);
}
void tsx_INode_GetSelectingFeatures(TSX_NODE_HANDLE n, TSX_NODE_HANDLE** features, int32_t* count) {
  std::vector<INodeInterface> nodes;
  Wrap(n).GetSelectingFeatures(nodes);
  NodeList(2, nodes, features, count);
}
bool tsx_INode_GetStringNodeMaxLength(TSX_NODE_HANDLE n, int64_t* value) {
  return ValueOut(value, [&](int64_t& v) { return Wrap(n).GetStringNodeMaxLength(v); });
}
bool tsx_INode_GetStringNodeValue(TSX_NODE_HANDLE n, const char** value) {
  return TextOut(8, value, [&](std::string& s) { return Wrap(n).GetStringNodeValue(s); });
}
void tsx_INode_GetSubFeatures(TSX_NODE_HANDLE n, TSX_NODE_HANDLE** features, int32_t* count) {
  std::vector<INodeInterface> nodes;
  Wrap(n).GetSubFeatures(nodes);
  NodeList(0, nodes, features, count);
}
const char* tsx_INode_GetToolTip(TSX_NODE_HANDLE n) { return Slot(1, Wrap(n).GetToolTip()); }
int32_t tsx_INode_GetVisibility(TSX_NODE_HANDLE n) { return Wrap(n).GetVisibility(); }
void tsx_INode_ImposeAccessMode(TSX_NODE_HANDLE n, int32_t mode) { Wrap(n).ImposeAccessMode(mode); }
void tsx_INode_ImposeVisibility(TSX_NODE_HANDLE n, int32_t visibility) { Wrap(n).ImposeVisibility(visibility); }
void tsx_INode_InvalidateNode(TSX_NODE_HANDLE n) { Wrap(n).InvalidateNode(); }
bool tsx_INode_IsCachable(TSX_NODE_HANDLE n) { return Wrap(n).IsCachable(); }
bool tsx_INode_IsSelector(TSX_NODE_HANDLE n) { return Wrap(n).IsSelector(); }
bool tsx_INode_IsStreamable(TSX_NODE_HANDLE n) { return Wrap(n).IsStreamable(); }
bool tsx_INode_SetBooleanNodeValue(TSX_NODE_HANDLE n, bool value) { return Wrap(n).SetBooleanNodeValue(value); }
bool tsx_INode_SetFloatNodeValue(TSX_NODE_HANDLE n, double value) { return Wrap(n).SetFloatNodeValue(value); }
bool tsx_INode_SetIntegerNodeValue(TSX_NODE_HANDLE n, int64_t value) { return Wrap(n).SetIntegerNodeValue(value); }
bool tsx_INode_SetRegisterNodeValue(TSX_NODE_HANDLE n, const uint8_t* buffer, int64_t length) {
  return Wrap(n).SetRegisterNodeValue(buffer, length);
}
bool tsx_INode_SetStringNodeValue(TSX_NODE_HANDLE n, const char* value) { return Wrap(n).SetStringNodeValue(value); }

}  // extern "C"
