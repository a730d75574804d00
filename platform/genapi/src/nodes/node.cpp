#include "nodes/node.h"

#include <algorithm>
#include <climits>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "callback_registry.h"
#include "loader/loader.h"
#include "loader/parse_util.h"

namespace GenApi::impl {
namespace {

// Access modes as a set of {read, write}; NI is kept apart.
int Bits(EAccessMode m) {
  switch (m) {
    case RW: return 3;
    case RO: return 2;
    case WO: return 1;
    default: return 0;
  }
}

EAccessMode FromBits(int bits) {
  switch (bits) {
    case 3: return RW;
    case 2: return RO;
    case 1: return WO;
    default: return NA;
  }
}

// Elements whose text is not a property value (nested node definitions).
bool IsStructured(const pugi::xml_node& child) {
  for (pugi::xml_node c = child.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) return true;
  return false;
}

}  // namespace

EAccessMode CombineAccess(EAccessMode a, EAccessMode b) {
  if (a == NI || b == NI) return NI;
  if (a == _UndefinedAccesMode) return b;
  if (b == _UndefinedAccesMode) return a;
  return FromBits(Bits(a) & Bits(b));
}

bool ReadCondition(Node* node) {
  if (!node || !IsReadable(node->GetAccessMode())) return false;
  return node->ValueAsInt(false, false) != 0;
}

Node::Evaluating::Evaluating(const Node& node, bool& flag) : m_flag(flag) {
  if (flag) throw LOGICAL_ERROR_EXCEPTION("Node '%s' refers back to itself", node.m_name.c_str());
  flag = true;
}

Node::Node(NodeMap& map, std::string name) : m_map(map), m_name(std::move(name)) {}

Node::~Node() {
  for (auto& entry : m_callbacks) RemoveCallbackHandle(entry.first);
}

void Node::Parse(const pugi::xml_node& element, Loader& loader) {
  const bool suppress = loader.SuppressStrings();
  const char* ns = element.attribute("NameSpace").value();
  m_nameSpace = std::string_view(ns) == "Standard" ? Standard : Custom;

  // The property elements, grouped by name in the order of first appearance.
  struct Element {
    pugi::xml_node node;
    std::string_view tag;
    const char* text;
    size_t group;
  };
  struct Group {
    std::string_view tag;
    Span* member;  // the text member that holds this element's (last) text
  };
  static thread_local std::vector<Element> elements;
  static thread_local std::vector<Group> groups;
  elements.clear();
  groups.clear();
  groups.push_back({"Name", nullptr});
  if (*ns) groups.push_back({"NameSpace", nullptr});
  size_t bytes = 4 + m_name.size() + (*ns ? 9 + std::strlen(ns) : 0);

  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view tag = child.name();
    const char* text = child.child_value();
    if (IsStructured(child)) continue;
    if (suppress && (tag == "ToolTip" || tag == "Description")) continue;

    size_t group = groups.size();
    if (groups.back().tag == tag) {
      group = groups.size() - 1;
    } else {
      for (size_t g = 0; g < groups.size(); ++g)
        if (groups[g].tag == tag) group = g;
    }
    if (group == groups.size()) {
      groups.push_back({tag, nullptr});
      bytes += tag.size();
    } else {
      bytes += 2;  // the tabs of a repetition
    }
    elements.push_back({child, tag, text, group});
    bytes += std::strlen(text);
    for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute())
      bytes += std::strlen(a.name()) + std::strlen(a.value()) + 2;

    Span* member = nullptr;
    if (tag == "ToolTip") member = &m_toolTip;
    else if (tag == "Description") member = &m_description;
    else if (tag == "DisplayName") member = &m_displayName;
    else if (tag == "Visibility") m_visibility = ParseVisibility(text, m_name);
    else if (tag == "EventID") member = &m_eventId;
    else if (tag == "DocuURL") member = &m_docuUrl;
    else if (tag == "IsDeprecated") m_deprecated = ParseYesNo(text, m_name, "IsDeprecated");
    else if (tag == "Streamable") m_streamable = ParseYesNo(text, m_name, "Streamable");
    else if (tag == "ImposedAccessMode") m_imposed = ParseAccessMode(text, m_name, "ImposedAccessMode");
    else if (tag == "PollingTime") m_pollingTime = ParseInteger(text, m_name, "PollingTime");
    else if (tag == "pIsImplemented") loader.Bind(*this, &m_isImplemented, text, Link::Read);
    else if (tag == "pIsAvailable") loader.Bind(*this, &m_isAvailable, text, Link::Read);
    else if (tag == "pIsLocked") loader.Bind(*this, &m_isLocked, text, Link::Read);
    else if (tag == "pAlias") loader.Bind(*this, &m_alias, text, Link::Plain);
    else if (tag == "pCastAlias") loader.Bind(*this, &m_castAlias, text, Link::Plain);
    else if (tag == "pInvalidator") loader.Bind(*this, nullptr, text, Link::Invalidator);
    else if (tag == "pSelected") loader.Bind(*this, nullptr, text, Link::Selected);
    if (member) groups[group].member = member;
  }

  m_text.reserve(bytes);
  m_properties.reserve(groups.size());
  auto append = [&](std::string_view piece) {
    const Span s{static_cast<uint32_t>(m_text.size()), static_cast<uint32_t>(piece.size())};
    m_text += piece;
    return s;
  };
  auto extend = [&](Span& s, std::string_view piece) {
    m_text += piece;
    s.size += static_cast<uint32_t>(piece.size());
  };
  for (size_t g = 0; g < groups.size(); ++g) {
    Property p;
    p.name = append(groups[g].tag);
    // Name and NameSpace start with the node's own values.
    const bool own = g == 0 || (g == 1 && *ns);
    p.value = append(g == 0 ? std::string_view(m_name) : g == 1 && *ns ? std::string_view(ns) : std::string_view());
    bool first = !own;
    for (const Element& e : elements) {
      if (e.group != g) continue;
      if (!first) extend(p.value, "\t");
      first = false;
      const Span text = append(e.text);
      p.value.size += text.size;
      if (groups[g].member) *groups[g].member = text;
    }
    p.attribute.at = static_cast<uint32_t>(m_text.size());
    first = !own;
    for (const Element& e : elements) {
      if (e.group != g) continue;
      if (!first) extend(p.attribute, "\t");
      first = false;
      bool firstAttribute = true;
      for (pugi::xml_attribute a = e.node.first_attribute(); a; a = a.next_attribute()) {
        if (!firstAttribute) extend(p.attribute, " ");
        firstAttribute = false;
        extend(p.attribute, a.name());
        extend(p.attribute, "=");
        extend(p.attribute, a.value());
      }
    }
    m_properties.push_back(p);
  }
}

EAccessMode Node::GetAccessMode() const {
  NodeMap::Operation op(m_map);
  if (m_accessValid) return m_accessCache;
  Evaluating guard(*this, m_evaluatingAccess);
  EAccessMode mode;
  if (m_isImplemented && !ReadCondition(m_isImplemented)) {
    mode = NI;
  } else if (m_isAvailable && !ReadCondition(m_isAvailable)) {
    mode = NA;
  } else {
    mode = KindAccessMode();
    if (mode != NI && m_isLocked && ReadCondition(m_isLocked)) mode = CombineAccess(mode, RO);
    mode = CombineAccess(CombineAccess(mode, m_imposed), m_callerImposed);
  }
  if (m_cachable) {
    m_accessCache = mode;
    m_accessValid = true;
  }
  return mode;
}

gcstring Node::GetName(bool FullQualified) const {
  if (!FullQualified) return m_name;
  return m_map.DeviceName() + "::" + m_name;
}

gcstring Node::GetDeviceName() const { return m_map.DeviceName(); }

void Node::InvalidateNode() {
  NodeMap::Operation op(m_map);
  m_map.Changed(*this, true);
  op.Commit();
}

void Node::GetChildren(NodeList_t& Children, ELinkType LinkType) const {
  NodeMap::Operation op(m_map);
  Children.clear();
  auto add = [&](const std::vector<Node*>& nodes) {
    for (Node* n : nodes)
      if (std::find(Children.begin(), Children.end(), static_cast<INode*>(n)) == Children.end()) Children.push_back(n);
  };
  switch (LinkType) {
    case ctReadingChildren:
      add(m_reading);
      add(m_children);
      break;
    case ctWritingChildren:
    case ctValueChildren:
      add(m_writing);
      break;
    case ctInvalidatingChildren:
      add(m_invalidators);
      break;
    case ctDependingNodes:
      add(m_map.Dependents(const_cast<Node&>(*this)));
      break;
    case ctTerminalNodes: {
      // Follow the written (value) children down to the nodes that hold values.
      std::vector<const Node*> stack{this};
      std::vector<const Node*> seen;
      while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        if (std::find(seen.begin(), seen.end(), n) != seen.end()) continue;
        seen.push_back(n);
        if (n->m_writing.empty()) {
          if (n != this) add({const_cast<Node*>(n)});
        } else {
          for (Node* w : n->m_writing) stack.push_back(w);
        }
      }
      break;
    }
    case ctParentNodes:
      add(m_parents);
      break;
  }
}

void Node::GetParents(NodeList_t& Parents, ELinkType) const {
  NodeMap::Operation op(m_map);
  Parents.assign(m_parents.begin(), m_parents.end());
}

CallbackHandleType Node::RegisterCallback(CNodeCallback* pCallback) {
  if (!pCallback) throw INVALID_ARGUMENT_EXCEPTION("%sNULL callback", Where().c_str());
  std::shared_ptr<CNodeCallback> callback(pCallback, [](CNodeCallback* c) { c->Destroy(); });
  NodeMap::Operation op(m_map);
  const CallbackHandleType handle = AddCallbackHandle(this);
  m_callbacks.emplace_back(handle, std::move(callback));
  return handle;
}

bool Node::DeregisterCallback(CallbackHandleType hCallback) {
  std::shared_ptr<CNodeCallback> removed;  // destroyed after the lock is released
  {
    NodeMap::Operation op(m_map);
    auto it = std::find_if(m_callbacks.begin(), m_callbacks.end(),
                           [&](const auto& entry) { return entry.first == hCallback; });
    if (it == m_callbacks.end()) return false;
    removed = std::move(it->second);
    m_callbacks.erase(it);
    RemoveCallbackHandle(hCallback);
  }
  return true;
}

std::vector<std::shared_ptr<CNodeCallback>> Node::CallbacksOf(ECallbackType type) const {
  std::vector<std::shared_ptr<CNodeCallback>> result;
  for (const auto& entry : m_callbacks)
    if (entry.second->GetCallbackType() == type) result.push_back(entry.second);
  return result;
}

void Node::GetPropertyNames(gcstring_vector& PropertyNames) const {
  PropertyNames.clear();
  for (const Property& p : m_properties) PropertyNames.emplace_back(Text(p.name));
}

bool Node::GetProperty(const gcstring& PropertyName, gcstring& ValueStr, gcstring& AttributeStr) {
  for (const Property& p : m_properties) {
    if (Text(p.name) == PropertyName) {
      ValueStr.assign(Text(p.value));
      AttributeStr.assign(Text(p.attribute));
      return true;
    }
  }
  return false;
}

void Node::ImposeAccessMode(EAccessMode ImposedAccessMode) {
  NodeMap::Operation op(m_map);
  // Replaces the caller's earlier imposition; the description's stays.
  m_callerImposed = ImposedAccessMode == _UndefinedAccesMode ? RW : ImposedAccessMode;
  m_map.Changed(*this, true);
  op.Commit();
}

void Node::ImposeVisibility(EVisibility ImposedVisibility) {
  NodeMap::Operation op(m_map);
  m_callerVisibility = ImposedVisibility == _UndefinedVisibility ? Beginner : ImposedVisibility;
}

EVisibility Node::GetVisibility() const {
  // A node is never shown to more users than its description allows.
  return m_callerVisibility > m_visibility ? m_callerVisibility : m_visibility;
}

gcstring Node::ToString(bool, bool) { throw LOGICAL_ERROR_EXCEPTION("%shas no value", Where().c_str()); }

void Node::FromString(const gcstring&, bool) { throw LOGICAL_ERROR_EXCEPTION("%shas no value", Where().c_str()); }

void Node::GetSelectedFeatures(FeatureList_t& Features) const {
  Features.assign(m_selected.begin(), m_selected.end());
}

void Node::GetSelectingFeatures(FeatureList_t& Features) const {
  Features.assign(m_selecting.begin(), m_selecting.end());
}

int64_t Node::ValueAsInt(bool, bool) { throw LOGICAL_ERROR_EXCEPTION("%shas no numeric value", Where().c_str()); }
double Node::ValueAsFloat(bool verify, bool ignoreCache) { return static_cast<double>(ValueAsInt(verify, ignoreCache)); }
void Node::SetFromInt(int64_t, bool) { throw LOGICAL_ERROR_EXCEPTION("%shas no numeric value", Where().c_str()); }
void Node::SetFromFloat(double value, bool verify) { SetFromInt(static_cast<int64_t>(std::llround(value)), verify); }
int64_t Node::MinAsInt() { return INT64_MIN; }
int64_t Node::MaxAsInt() { return INT64_MAX; }
int64_t Node::IncAsInt() { return 1; }
double Node::MinAsFloat() { return static_cast<double>(MinAsInt()); }
double Node::MaxAsFloat() { return static_cast<double>(MaxAsInt()); }

void Node::CheckReadable() const {
  if (!IsReadable(GetAccessMode())) throw ACCESS_EXCEPTION("%sis not readable", Where().c_str());
}

void Node::CheckWritable() const {
  if (!IsWritable(GetAccessMode())) throw ACCESS_EXCEPTION("%sis not writable", Where().c_str());
}

std::string Node::Where() const { return "Node '" + m_name + "' "; }

}  // namespace GenApi::impl
