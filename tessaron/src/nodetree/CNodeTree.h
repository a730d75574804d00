#pragma once
// A node map built from one embedded description whose register port is
// the object itself: every register access of the map ends in the concrete
// class's Read and Write.
#include <GenApi/GenApi.h>
#include <GenApi/PortImpl.h>

#include <string>

#include "tessaron/INodeTree.h"

namespace tsx {

class CNodeTree : public virtual INodeTree, public GenApi::CPortImpl {
 public:
  CNodeTree();
  ~CNodeTree() override;
  CNodeTree(const CNodeTree&) = delete;
  CNodeTree& operator=(const CNodeTree&) = delete;

  // Loads "resources/<className>.xml" and connects the port. Throws
  // std::system_error (generic code 2, the path as message) when the table
  // has no such file, and GenApi's runtime error on a second load.
  bool LoadXmlResource(const std::string& className);

  GenApi::CNodeMapRef& NodeMap() { return m_nodeMap; }

  // INodeTree.
  INodeInterface GetNode(const std::string& name) override;
  INodeInterface GetNode(const char* name) override;
  INodeInterface GetRootNode() override;
  bool IsImplemented(const std::string& name) override;
  bool IsAvailable(const std::string& name) override;
  bool GetIntegerNodeValue(const std::string& name, int64_t& value) override;
  bool SetIntegerNodeValue(const std::string& name, int64_t value) override;
  bool GetIntegerNodeMin(const std::string& name, int64_t& value) override;
  bool GetIntegerNodeMax(const std::string& name, int64_t& value) override;
  bool GetIntegerNodeIncrement(const std::string& name, int64_t& value) override;
  bool GetIntegerNodeRepresentation(const std::string& name, int32_t& representation) override;
  bool GetFloatNodeValue(const std::string& name, double& value) override;
  bool SetFloatNodeValue(const std::string& name, double value) override;
  bool GetFloatNodeMin(const std::string& name, double& value) override;
  bool GetFloatNodeMax(const std::string& name, double& value) override;
  bool GetFloatNodeIncrement(const std::string& name, double& value) override;
  bool GetFloatNodeUnit(const std::string& name, std::string& unit) override;
  bool GetFloatNodeRepresentation(const std::string& name, int32_t& representation) override;
  bool GetEnumNodeValuesList(const std::string& name, std::vector<std::string>& symbolics) override;
  bool GetEnumNodeEntriesList(const std::string& name, std::vector<INodeInterface>& entries) override;
  bool GetStringNodeValue(const std::string& name, std::string& value) override;
  bool SetStringNodeValue(const std::string& name, const std::string& value) override;
  bool GetStringNodeMaxLength(const std::string& name, int64_t& length) override;
  bool GetBooleanNodeValue(const std::string& name, bool& value) override;
  bool SetBooleanNodeValue(const std::string& name, bool value) override;
  bool CommandNodeExecute(const std::string& name) override;
  bool CommandNodeIsDone(const std::string& name, bool& done) override;

  // GenApi::IPort: served by the concrete class.
  void Read(void* buffer, int64_t address, int64_t length) override = 0;
  void Write(const void* buffer, int64_t address, int64_t length) override = 0;

 private:
  GenApi::CNodeMapRef m_nodeMap;
};

}  // namespace tsx
