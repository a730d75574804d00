#pragma once
// A handle of one GenICam node (possibly none) with typed reads and writes,
// descriptive and list queries and text conversions. No GenICam error
// escapes: every operation reports failure as false or a fixed default.
#include <cstdint>
#include <string>
#include <vector>

namespace GenApi {
class INode;
}

namespace tsx {

template <class T>
class THandleBase {
 public:
  THandleBase() = default;
  explicit THandleBase(T handle) : m_handle(handle) {}
  virtual ~THandleBase() = default;
  THandleBase(const THandleBase&) = default;
  THandleBase& operator=(const THandleBase&) = default;
  virtual void SetHandle(T handle) { m_handle = handle; }
  T GetHandle() const { return m_handle; }

 protected:
  T m_handle{};
};

// Node type codes of GetNodeType.
enum ENodeType : int32_t {
  kNodeNone = 0,
  kNodeOther = 1,
  kNodeCategory = 2,
  kNodeInteger = 3,
  kNodeEnumeration = 4,
  kNodeEnumEntry = 5,
  kNodeRegister = 7,
  kNodeFloat = 9,
  kNodePort = 15,
  kNodeBoolean = 20,
  kNodeCommand = 21,
  kNodeChunkPort = 24,
  kNodeString = 30,
};

// Every white-space run becomes one blank; leading and trailing runs go.
std::string NormalizeNumberText(const std::string& text);

class INodeInterface : public THandleBase<void*> {
 public:
  INodeInterface() = default;
  explicit INodeInterface(GenApi::INode* node) : THandleBase<void*>(node) {}

  GenApi::INode* GetNode() const { return static_cast<GenApi::INode*>(m_handle); }
  bool IsNull() const { return m_handle == nullptr; }

  // Descriptive operations (any node); empty texts and the undefined values
  // (access mode 5, visibility 99, caching mode 3, name space 2) on failure.
  std::string GetName(bool fullName = false) const;
  std::string GetDisplayName() const;
  std::string GetDescription() const;
  std::string GetToolTip() const;
  std::string GetEventID() const;
  int32_t GetNameSpace() const;
  int32_t GetVisibility() const;
  int32_t GetCachingMode() const;
  int32_t GetAccessMode() const;
  int64_t GetPollingTime() const;
  bool IsCachable() const;
  bool IsStreamable() const;
  INodeInterface GetAlias() const;
  int32_t GetNodeType() const;
  bool GetProperty(const std::string& name, std::string& value, std::string& attribute) const;
  void GetPropertyNames(std::vector<std::string>& names) const;
  void ImposeAccessMode(int32_t mode) const;
  void ImposeVisibility(int32_t visibility) const;
  void InvalidateNode() const;

  // Typed reads and writes; outs are written on success only.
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
  // Always 1.0 and true.
  bool GetFloatNodeIncrement(double& value) const;
  bool GetFloatNodeRepresentation(int32_t& representation) const;
  // The text is emptied once the handle is a node.
  bool GetFloatNodeUnit(std::string& unit) const;
  bool GetStringNodeValue(std::string& value) const;
  bool SetStringNodeValue(const std::string& value) const;
  // The node's "Length" property.
  bool GetStringNodeMaxLength(int64_t& length) const;
  bool GetBooleanNodeValue(bool& value) const;
  bool SetBooleanNodeValue(bool value) const;
  bool CommandNodeExecute() const;
  bool CommandNodeIsDone(bool& done) const;
  bool GetRegisterNodeAddress(int64_t& address) const;
  bool GetRegisterNodeLength(int64_t& length) const;
  bool GetRegisterNodeValue(uint8_t* buffer, int64_t length) const;
  bool SetRegisterNodeValue(const uint8_t* buffer, int64_t length) const;

  // Lists, in GenApi's order.
  bool GetEnumNodeEntriesList(std::vector<INodeInterface>& entries) const;
  bool GetEnumNodeValuesList(std::vector<std::string>& symbolics) const;
  void GetSubFeatures(std::vector<INodeInterface>& features) const;
  void GetSelectedFeatures(std::vector<INodeInterface>& features) const;
  void GetSelectingFeatures(std::vector<INodeInterface>& features) const;
  bool IsSelector() const;
};

}  // namespace tsx
