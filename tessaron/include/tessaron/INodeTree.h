#pragma once
// A GenICam feature tree reached by feature name: the node tree of every
// parameter and result set. Typed operations return false when there is no
// node of that name, or as the node operation of the same name does.
#include <cstdint>
#include <string>
#include <vector>

#include "tessaron/INodeInterface.h"

namespace tsx {

class INodeTree {
 public:
  virtual ~INodeTree() = default;
  virtual INodeInterface GetNode(const std::string& name) = 0;
  virtual INodeInterface GetNode(const char* name) = 0;
  virtual INodeInterface GetRootNode() = 0;
  // False without a node of that name; else true unless its access is NI.
  virtual bool IsImplemented(const std::string& name) = 0;
  // False without a node; else true for WO, RO and RW.
  virtual bool IsAvailable(const std::string& name) = 0;
  virtual bool GetIntegerNodeValue(const std::string& name, int64_t& value) = 0;
  virtual bool SetIntegerNodeValue(const std::string& name, int64_t value) = 0;
  virtual bool GetIntegerNodeMin(const std::string& name, int64_t& value) = 0;
  virtual bool GetIntegerNodeMax(const std::string& name, int64_t& value) = 0;
  virtual bool GetIntegerNodeIncrement(const std::string& name, int64_t& value) = 0;
  virtual bool GetIntegerNodeRepresentation(const std::string& name, int32_t& representation) = 0;
  virtual bool GetFloatNodeValue(const std::string& name, double& value) = 0;
  virtual bool SetFloatNodeValue(const std::string& name, double value) = 0;
  virtual bool GetFloatNodeMin(const std::string& name, double& value) = 0;
  virtual bool GetFloatNodeMax(const std::string& name, double& value) = 0;
  virtual bool GetFloatNodeIncrement(const std::string& name, double& value) = 0;
  virtual bool GetFloatNodeUnit(const std::string& name, std::string& unit) = 0;
  virtual bool GetFloatNodeRepresentation(const std::string& name, int32_t& representation) = 0;
  virtual bool GetEnumNodeValuesList(const std::string& name, std::vector<std::string>& symbolics) = 0;
  virtual bool GetEnumNodeEntriesList(const std::string& name, std::vector<INodeInterface>& entries) = 0;
  virtual bool GetStringNodeValue(const std::string& name, std::string& value) = 0;
  virtual bool SetStringNodeValue(const std::string& name, const std::string& value) = 0;
  virtual bool GetStringNodeMaxLength(const std::string& name, int64_t& length) = 0;
  virtual bool GetBooleanNodeValue(const std::string& name, bool& value) = 0;
  virtual bool SetBooleanNodeValue(const std::string& name, bool value) = 0;
  virtual bool CommandNodeExecute(const std::string& name) = 0;
  virtual bool CommandNodeIsDone(const std::string& name, bool& done) = 0;
};

// The node trees of an algorithm's parameters and results.
class IParams : public virtual INodeTree {};
class IResults : public virtual INodeTree {};

}  // namespace tsx
