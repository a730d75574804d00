// Base of every node kind: the elements common to all nodes (names, texts,
// visibility, pIsImplemented/pIsAvailable/pIsLocked, imposed access mode,
// invalidators, selectors), the cached access mode, callbacks and the
// neighbours in the node graph.
#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "GenApi/INode.h"
#include "GenApi/ISelector.h"
#include "GenApi/IValue.h"
#include "GenApi/NodeCallback.h"
#include "node_map.h"
#include "nodes/link_list.h"

namespace pugi {
class xml_node;
}

namespace GenApi::impl {

class Loader;
class RegisterCore;
class PortNode;

class Node : public virtual INode, public virtual IValue, public virtual ISelector {
 public:
  // `name` is text of the description or of the map's memory, followed by a
  // NUL, that lives as long as the map.
  Node(NodeMap& map, std::string_view name);
  ~Node() override;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // Loading: Parse reads the node's element (kinds extend it and bind their
  // references through the loader); Finish runs once every reference of the
  // map is resolved.
  virtual void Parse(const pugi::xml_node& element, Loader& loader);
  virtual void Finish() {}
  // Compiles the node's formulas now (they are compiled on first use
  // otherwise); throws GenericException naming the node when one is bad.
  virtual void CompileFormulas() {}

  // IBase
  EAccessMode GetAccessMode() const override;

  // INode
  gcstring GetName(bool FullQualified = false) const override;
  ENameSpace GetNameSpace() const override { return m_nameSpace; }
  EVisibility GetVisibility() const override;
  void InvalidateNode() override;
  bool IsCachable() const override { return m_cachable; }
  EYesNo IsAccessModeCacheable() const override { return m_cachable ? Yes : No; }
  ECachingMode GetCachingMode() const override { return m_cachable ? WriteThrough : NoCache; }
  int64_t GetPollingTime() const override { return m_pollingTime; }
  gcstring GetToolTip() const override { return gcstring(std::string_view(m_toolTip)); }
  gcstring GetDescription() const override { return gcstring(std::string_view(m_description)); }
  gcstring GetDisplayName() const override {
    return *m_displayName ? gcstring(std::string_view(m_displayName)) : gcstring(m_name);
  }
  gcstring GetDeviceName() const override;
  void GetChildren(NodeList_t& Children, ELinkType LinkType = ctReadingChildren) const override;
  void GetParents(NodeList_t& Parents, ELinkType LinkType = ctParentNodes) const override;
  CallbackHandleType RegisterCallback(CNodeCallback* pCallback) override;
  bool DeregisterCallback(CallbackHandleType hCallback) override;
  INodeMap* GetNodeMap() const override { return &m_map; }
  gcstring GetEventID() const override { return gcstring(std::string_view(m_eventId)); }
  bool IsStreamable() const override { return m_streamable; }
  void GetPropertyNames(gcstring_vector& PropertyNames) const override;
  bool GetProperty(const gcstring& PropertyName, gcstring& ValueStr, gcstring& AttributeStr) override;
  void ImposeAccessMode(EAccessMode ImposedAccessMode) override;
  void ImposeVisibility(EVisibility ImposedVisibility) override;
  INode* GetAlias() const override { return m_alias; }
  INode* GetCastAlias() const override { return m_castAlias; }
  gcstring GetDocuURL() const override { return gcstring(std::string_view(m_docuUrl)); }
  bool IsDeprecated() const override { return m_deprecated; }
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIValue; }
  bool IsFeature() const override { return m_isFeature; }

  // IValue: nodes without a value (categories, ports) refuse the text form.
  INode* GetNode() override { return this; }
  gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
  void FromString(const gcstring& ValueStr, bool Verify = true) override;
  bool IsValueCacheValid() const override { return false; }

  // ISelector
  bool IsSelector() const override { return !m_selected.empty(); }
  void GetSelectedFeatures(FeatureList_t& Features) const override;
  void GetSelectingFeatures(FeatureList_t& Features) const override;

  // The numeric view through which nodes reference each other (pValue,
  // pMin, pVariable, pIsAvailable, ...). Kinds without a number throw.
  virtual int64_t ValueAsInt(bool verify, bool ignoreCache);
  virtual double ValueAsFloat(bool verify, bool ignoreCache);
  virtual void SetFromInt(int64_t value, bool verify);
  virtual void SetFromFloat(double value, bool verify);
  virtual bool IsFloatValued() const { return false; }
  virtual int64_t MinAsInt();
  virtual int64_t MaxAsInt();
  virtual int64_t IncAsInt();
  virtual double MinAsFloat();
  virtual double MaxAsFloat();

  // Drops the kind's cached value; InvalidateAll also the access mode.
  virtual void InvalidateValue() {}
  void InvalidateAll() {
    InvalidateValue();
    m_accessValid = false;
  }
  // Whether the kind itself may cache (registers answer by their caching mode).
  virtual bool OwnCachable() const { return true; }

  // The register part of register kinds, else null.
  virtual RegisterCore* Core() { return nullptr; }
  // This node as a port, else null (a cast without the cost of dynamic_cast
  // through the interfaces' virtual bases).
  virtual PortNode* AsPort() { return nullptr; }

  void CheckReadable() const;
  void CheckWritable() const;

  NodeMap& Map() const { return m_map; }
  // NUL-terminated.
  std::string_view Name() const { return m_name; }
  void SetFeature(bool isFeature) { m_isFeature = isFeature; }
  void SetCachable(bool cachable) { m_cachable = cachable; }

  // Runs the callbacks of one type (the caller holds or has released the
  // map's lock as the type demands).
  std::vector<std::shared_ptr<CNodeCallback>> CallbacksOf(ECallbackType type) const;
  bool HasCallbacks() const { return !m_callbacks.empty(); }

  // Graph, filled by the loader (only), in memory of the node map.
  using Links = LinkList;
  Links m_dependents;   // invalidated when this node changes
  Links m_reading;      // nodes this one reads
  Links m_writing;      // nodes this one writes
  Links m_parents;      // nodes that read this one
  Links m_invalidators; // nodes whose change invalidates this one
  Links m_children;     // features, entries (not dependencies)
  Links m_selected;
  Links m_selecting;

  // Change propagation bookkeeping (guarded by the map's lock).
  uint32_t m_visit = 0;
  bool m_queuedInside = false;
  bool m_queuedOutside = false;
  int64_t m_pollingTime = -1;
  int64_t m_pollElapsed = 0;

 protected:
  // The kind's own access mode, before pIsImplemented, pIsAvailable,
  // pIsLocked and the imposed mode are applied.
  virtual EAccessMode KindAccessMode() const = 0;

  // "Node 'X' " prefix for messages.
  std::string Where() const;

  // Guards against a node that refers back to itself while it is evaluated.
  class Evaluating {
   public:
    Evaluating(const Node& node, bool& flag);
    ~Evaluating() { m_flag = false; }

   private:
    bool& m_flag;
  };
  mutable bool m_evaluatingValue = false;

 private:
  // A piece of m_text.
  struct Span {
    uint32_t at = 0, size = 0;
  };
  std::string_view Text(Span s) const { return std::string_view(m_text + s.at, s.size); }

  // Builds m_properties from the node's element on first use (the node
  // map keeps the description's document).
  void BuildProperties() const;

  NodeMap& m_map;
  std::string_view m_name;
  // Texts of the description's document.
  const char* m_displayName = "";
  const char* m_toolTip = "";
  const char* m_description = "";
  const char* m_eventId = "";
  const char* m_docuUrl = "";
  const void* m_element = nullptr;  // the node's pugi::xml_node_struct
  // Every property's name, value and attribute text, one after the other,
  // in memory of the node map.
  mutable const char* m_text = "";
  ENameSpace m_nameSpace = Custom;
  EVisibility m_visibility = Beginner;
  bool m_streamable = false;
  bool m_deprecated = false;
  bool m_isFeature = false;
  bool m_cachable = true;
  Node* m_isImplemented = nullptr;
  Node* m_isAvailable = nullptr;
  Node* m_isLocked = nullptr;
  Node* m_alias = nullptr;
  Node* m_castAlias = nullptr;
  EAccessMode m_imposed = RW;        // ImposedAccessMode of the description
  EAccessMode m_callerImposed = RW;  // ImposeAccessMode
  EVisibility m_callerVisibility = Beginner;
  mutable EAccessMode m_accessCache = NI;
  mutable bool m_accessValid = false;
  mutable bool m_evaluatingAccess = false;

  // An element of the node's own: its name, its text (the texts of a
  // repeated element joined by tabs) and its attributes ("a=x b=y", tabs
  // between repetitions).
  struct Property {
    Span name, value, attribute;
  };
  mutable const Property* m_properties = nullptr;  // in memory of the node map
  mutable uint32_t m_propertyCount = 0;
  mutable bool m_propertiesBuilt = false;  // under the map's lock
  bool m_suppressStrings = false;
  std::vector<std::pair<CallbackHandleType, std::shared_ptr<CNodeCallback>>> m_callbacks;
};

// Access mode algebra: each mode as a set of {read, write}.
EAccessMode CombineAccess(EAccessMode a, EAccessMode b);
// A condition node (pIsImplemented, pIsAvailable, pIsLocked): met when
// readable and non-zero. One the description cannot answer (unreadable, a
// value it cannot take) is not met; one whose reading met a port that
// failed (PortFaults) is unknown.
enum class Condition { Met, NotMet, Unknown };
Condition ReadCondition(Node* node);

// Port accesses of this thread that failed so far: a change across an
// evaluation means the device, not the description, left it unanswered.
uint64_t PortFaults();
void CountPortFault();

}  // namespace GenApi::impl
