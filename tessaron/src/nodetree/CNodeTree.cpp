/*
 * Builds a GenApi node map from an embedded XML description and answers queries and operations by
 * node name. Loading finds the text, creates the map and connects this object as its port, after
 * which the map's register traffic goes to the derived class. The operations by name look the node
 * up first and then hand over to INodeInterface, so an unknown name yields false.
 */
#include "nodetree/CNodeTree.h"

#include <system_error>

#include "resources/EmbeddedResources.h"

namespace tsx {

CNodeTree::CNodeTree() : m_nodeMap("Device") {}

// The body runs before the members and the CPortImpl base are destroyed, so the map goes while the
// port it was connected to still exists.
CNodeTree::~CNodeTree() { m_nodeMap._Destroy(); }

bool CNodeTree::LoadXmlResource(const std::string& className) {
  const std::string path = "resources/" + className + ".xml";
  const CResourceEntry* entry = FindEmbeddedResource(GetResourceTable(), path);
  // Tested before the check for an existing map, so a missing description is reported as such even
  // on a second load.
  if (!entry || !entry->isFile || !entry->file || !entry->file->begin)
    throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), path);
  // The map is attached before it is connected, so a load that returned false at _Connect also
  // counts as the first one.
  if (m_nodeMap._Ptr) throw RUNTIME_EXCEPTION("Node map already created");
  const char* text = entry->file->begin;
  // The length leaves out the terminating zero. CacheUsage_Ignore keeps GenApi from reading or
  // writing its cache of preprocessed descriptions.
  GenApi::CNodeMapFactory factory(GenApi::ContentType_Xml, text, std::size_t(entry->file->end - entry->file->begin),
                                  GenApi::CacheUsage_Ignore);
  m_nodeMap._Attach(factory.CreateNodeMap(m_nodeMap._GetDeviceName()));
  // The result is true only if the description has a port node with this name.
  return m_nodeMap._Connect(this, "Device");
}

INodeInterface CNodeTree::GetNode(const std::string& name) { return GetNode(name.c_str()); }
INodeInterface CNodeTree::GetNode(const char* name) { return INodeInterface(m_nodeMap._GetNode(name)); }
INodeInterface CNodeTree::GetRootNode() { return GetNode("Root"); }

bool CNodeTree::IsImplemented(const std::string& name) {
  const INodeInterface node = GetNode(name);
  // Only NI counts as not implemented: a node that is NA at the moment gives true here and false
  // from IsAvailable.
  return !node.IsNull() && node.GetAccessMode() != GenApi::NI;
}
bool CNodeTree::IsAvailable(const std::string& name) {
  const INodeInterface node = GetNode(name);
  if (node.IsNull()) return false;
  const int32_t mode = node.GetAccessMode();
  // Naming the three usable modes, instead of excluding NI and NA, also turns away GenApi's
  // internal marker values such as the undefined mode.
  return mode == GenApi::WO || mode == GenApi::RO || mode == GenApi::RW;
}

// Name is both the method defined and the INodeInterface method called, so the two must be spelled
// alike, and the first parameter must be called `name`. The parentheses around Signature and
// Arguments keep their commas from splitting the macro's arguments. When the node is missing, the
// call is skipped and an output parameter keeps its old value.
#define TSX_TREE_OPERATION(Name, Signature, Arguments)      \
  bool CNodeTree::Name Signature {                         \
    const INodeInterface node = GetNode(name);             \
    return !node.IsNull() && node.Name Arguments;          \
  }
// The last argument repeats the parameters after `name`; it is () for CommandNodeExecute, which
// has no others.
TSX_TREE_OPERATION(GetIntegerNodeValue, (const std::string& name, int64_t& v), (v))
TSX_TREE_OPERATION(SetIntegerNodeValue, (const std::string& name, int64_t v), (v))
TSX_TREE_OPERATION(GetIntegerNodeMin, (const std::string& name, int64_t& v), (v))
TSX_TREE_OPERATION(GetIntegerNodeMax, (const std::string& name, int64_t& v), (v))
TSX_TREE_OPERATION(GetIntegerNodeIncrement, (const std::string& name, int64_t& v), (v))
TSX_TREE_OPERATION(GetIntegerNodeRepresentation, (const std::string& name, int32_t& r), (r))
TSX_TREE_OPERATION(GetFloatNodeValue, (const std::string& name, double& v), (v))
TSX_TREE_OPERATION(SetFloatNodeValue, (const std::string& name, double v), (v))
TSX_TREE_OPERATION(GetFloatNodeMin, (const std::string& name, double& v), (v))
TSX_TREE_OPERATION(GetFloatNodeMax, (const std::string& name, double& v), (v))
TSX_TREE_OPERATION(GetFloatNodeIncrement, (const std::string& name, double& v), (v))
TSX_TREE_OPERATION(GetFloatNodeUnit, (const std::string& name, std::string& u), (u))
TSX_TREE_OPERATION(GetFloatNodeRepresentation, (const std::string& name, int32_t& r), (r))
TSX_TREE_OPERATION(GetEnumNodeValuesList, (const std::string& name, std::vector<std::string>& s), (s))
TSX_TREE_OPERATION(GetEnumNodeEntriesList, (const std::string& name, std::vector<INodeInterface>& e), (e))
TSX_TREE_OPERATION(GetStringNodeValue, (const std::string& name, std::string& v), (v))
TSX_TREE_OPERATION(SetStringNodeValue, (const std::string& name, const std::string& v), (v))
TSX_TREE_OPERATION(GetStringNodeMaxLength, (const std::string& name, int64_t& l), (l))
TSX_TREE_OPERATION(GetBooleanNodeValue, (const std::string& name, bool& v), (v))
TSX_TREE_OPERATION(SetBooleanNodeValue, (const std::string& name, bool v), (v))
TSX_TREE_OPERATION(CommandNodeExecute, (const std::string& name), ())
TSX_TREE_OPERATION(CommandNodeIsDone, (const std::string& name, bool& d), (d))
#undef TSX_TREE_OPERATION

}  // namespace tsx
