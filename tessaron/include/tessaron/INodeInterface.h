#pragma once
// A handle of one GenICam node (possibly none) with the value operations
// callers use; each answers false when there is no node or the node is not
// of the kind the operation needs, or when the node refuses.
#include <cstdint>
#include <string>
#include <vector>

namespace GenApi {
class INode;
}

namespace tsx {

class INodeInterface {
 public:
  INodeInterface() = default;
  explicit INodeInterface(GenApi::INode* node) : m_node(node) {}

  GenApi::INode* GetNode() const { return m_node; }
  bool IsNull() const { return m_node == nullptr; }

  bool GetIntegerNodeValue(int64_t& value) const;
  bool SetIntegerNodeValue(int64_t value) const;
  bool GetIntegerNodeMin(int64_t& value) const;
  bool GetIntegerNodeMax(int64_t& value) const;
  bool GetIntegerNodeIncrement(int64_t& value) const;
  bool GetIntegerNodeRepresentation(int32_t& representation) const;
  bool GetFloatNodeValue(double& value) const;
  bool SetFloatNodeValue(double value) const;
  bool GetFloatNodeMin(double& value) const;
  bool GetFloatNodeMax(double& value) const;
  bool GetFloatNodeIncrement(double& value) const;
  bool GetFloatNodeUnit(std::string& unit) const;
  bool GetFloatNodeRepresentation(int32_t& representation) const;
  bool GetEnumNodeValuesList(std::vector<std::string>& symbolics) const;
  bool GetEnumNodeEntriesList(std::vector<INodeInterface>& entries) const;
  bool GetStringNodeValue(std::string& value) const;
  bool SetStringNodeValue(const std::string& value) const;
  bool GetStringNodeMaxLength(int64_t& length) const;
  bool GetBooleanNodeValue(bool& value) const;
  bool SetBooleanNodeValue(bool value) const;
  bool CommandNodeExecute() const;
  bool CommandNodeIsDone(bool& done) const;
  bool GetName(std::string& name) const;

 private:
  GenApi::INode* m_node = nullptr;
};

}  // namespace tsx
