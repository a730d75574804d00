/*
 * Gives every kind of node its common part: properties read from the XML element, access mode,
 * links to other nodes, callbacks and fallback conversions. Parse stores plain values and binds
 * named links through the loader; the textual property list is built from the same element on
 * first request. The access mode comes from reading other nodes as conditions, so evaluation can
 * travel across the map, and Evaluating stops it when it returns to its start. A count of port
 * faults tells a lasting answer from one caused by a silent device. Links and callbacks are used
 * under the lock of the map in most calls, and changes are reported through Changed and a
 * committed Operation.
 */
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
  // Read is 2 and write is 1, so a bitwise AND keeps what both modes allow.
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


}  // namespace

// NI outweighs everything and an undefined mode gives way to the other one. The rest intersect: RW
// with RO gives RO, while RO with WO leaves nothing (2 & 1 is 0) and gives NA.
EAccessMode CombineAccess(EAccessMode a, EAccessMode b) {
  if (a == NI || b == NI) return NI;
  if (a == _UndefinedAccesMode) return b;
  if (b == _UndefinedAccesMode) return a;
  return FromBits(Bits(a) & Bits(b));
}

// Three outcomes are needed because callers treat a silent device differently from a clear no. A
// missing node counts as not met.
Condition ReadCondition(Node* node) {
  if (!node) return Condition::NotMet;
  // Taken before the first access; a different count afterwards means that the port failed
  // somewhere along the way, even if no exception got this far.
  const uint64_t faults = PortFaults();
  if (!IsReadable(node->GetAccessMode())) return PortFaults() != faults ? Condition::Unknown : Condition::NotMet;
  try {
    return node->ValueAsInt(false, false) != 0 ? Condition::Met : Condition::NotMet;
  } catch (const LogicalErrorException&) {
    // Must be caught ahead of GenericException, its base, or a loop in the description would pass
    // as an unmet condition.
    throw;  // a fault of the description (a node that refers back to itself)
  } catch (const GenericException&) {
    // The device did not answer: nothing is known about the condition.
    if (PortFaults() != faults) return Condition::Unknown;
    // A value the condition cannot take (a Boolean holding neither of its
    // values, a formula dividing by zero): as unreadable, not met.
    return Condition::NotMet;
  }
}

// Marks a node as being evaluated; meeting the mark again means that the evaluation came back
// round. When this throws, the destructor of the new guard does not run, so the flag stays with
// the outer guard that set it.
Node::Evaluating::Evaluating(const Node& node, bool& flag) : m_flag(flag) {
  if (flag) throw LOGICAL_ERROR_EXCEPTION("Node '%s' refers back to itself", node.m_name.data());
  flag = true;
}

Node::Node(NodeMap& map, std::string_view name)
    : m_map(map),
      m_name(name) {}

// Runs the destructor alone and frees no storage.
void NodeDeleter::operator()(Node* node) const { node->~Node(); }

// Without this the registry would keep handles that lead to a destroyed node.
Node::~Node() {
  for (auto& entry : m_callbacks) RemoveCallbackHandle(entry.first);
}

namespace {

}  // namespace

void Node::Parse(const pugi::xml_node& element, Loader& loader) {
  const bool suppress = loader.SuppressStrings();
  // BuildProperties reads this element later, so the XML document has to stay loaded for as long
  // as properties may be asked for.
  m_element = element.internal_object();
  m_suppressStrings = suppress;
  m_nameSpace = StandardNameSpace(element) ? Standard : Custom;
  for (const ChildElement& c : ChildElements(element)) {
    // An element holding elements is a nested node definition, not a property.
    if (c.structured) continue;
    const std::string_view tag = c.tag;
    const char* text = c.text;
    // Sorting by length first spares most string comparisons. A new tag must go under the case of
    // its exact length, or it will never match; unknown tags are ignored.
    switch (tag.size()) {
      case 6:
        if (tag == "pAlias") loader.Bind(*this, &m_alias, text, Link::Plain);
        break;
      case 7:
        if (tag == "ToolTip") {
          if (!suppress) m_toolTip = text;
        } else if (tag == "EventID") {
          m_eventId = text;
        } else if (tag == "DocuURL") {
          m_docuUrl = text;
        }
        break;
      case 9:
        // pSelected and pInvalidator pass no member to fill: they may occur repeatedly and exist
        // only as links.
        if (tag == "pIsLocked") loader.Bind(*this, &m_isLocked, text, Link::Read);
        else if (tag == "pSelected") loader.Bind(*this, nullptr, text, Link::Selected);
        break;
      case 10:
        if (tag == "Visibility") {
          if (!TakesDefault(text, m_name, "Visibility", "Beginner")) m_visibility = ParseVisibility(text, m_name);
        } else if (tag == "Streamable") {
          if (!TakesDefault(text, m_name, "Streamable", "No")) m_streamable = ParseYesNo(text, m_name, "Streamable");
        } else if (tag == "pCastAlias") {
          loader.Bind(*this, &m_castAlias, text, Link::Plain);
        }
        break;
      case 11:
        if (tag == "Description") {
          if (!suppress) m_description = text;
        } else if (tag == "DisplayName") {
          m_displayName = text;
        } else if (tag == "PollingTime") {
          if (!TakesDefault(text, m_name, "PollingTime", "-1")) m_pollingTime = ParseInteger(text, m_name, "PollingTime");
        }
        break;
      case 12:
        if (tag == "pIsAvailable") loader.Bind(*this, &m_isAvailable, text, Link::Read);
        else if (tag == "IsDeprecated" && !TakesDefault(text, m_name, "IsDeprecated", "No"))
          m_deprecated = ParseYesNo(text, m_name, "IsDeprecated");
        else if (tag == "pInvalidator") loader.Bind(*this, nullptr, text, Link::Invalidator);
        break;
      case 14:
        if (tag == "pIsImplemented") loader.Bind(*this, &m_isImplemented, text, Link::Read);
        break;
      case 17:
        if (tag == "ImposedAccessMode" && !TakesDefault(text, m_name, "ImposedAccessMode", "RW"))
          m_imposed = ParseAccessMode(text, m_name, "ImposedAccessMode");
        break;
      default:
        break;
    }
  }
}

// Makes two passes: the first groups the child elements and adds up the space, the second writes
// all text into one block that the properties refer to by offset and size. The callers hold the
// lock of the map.
void Node::BuildProperties() const {
  // Set at the start, so a node without an element is settled as well and simply has no
  // properties.
  m_propertiesBuilt = true;
  if (!m_element) return;
  const pugi::xml_node element(static_cast<pugi::xml_node_struct*>(const_cast<void*>(m_element)));
  const bool suppress = m_suppressStrings;
  const char* ns = element.attribute("NameSpace").value();
  const size_t nsSize = std::strlen(ns);

  // The property elements; a repeated name joins the group of its first
  // appearance. Groups 0 and 1 are Name and NameSpace (when set).
  struct Element {
    // Points into the list of children, which therefore must stay unchanged until the second pass
    // is done.
    const ChildElement* child;
    uint32_t textSize;
    uint32_t group;
  };
  struct Group {  // trivial: the tables are not cleared before use
    const char* tag;
    size_t size;
    uint64_t key;
    std::string_view Tag() const { return {tag, size}; }
  };
  // On the stack for the usual few dozen children, else in tables of the
  // thread (Parse never nests).
  const std::vector<ChildElement>& children = ChildElements(element);
  constexpr size_t kLocal = 32;
  Element localElements[kLocal];
  Group localGroups[kLocal + 2];
  Element* elements = localElements;
  Group* groups = localGroups;
  if (children.size() > kLocal) {
    static thread_local std::vector<Element> t_elements;
    static thread_local std::vector<Group> t_groups;
    t_elements.resize(children.size());
    t_groups.resize(children.size() + 2);
    elements = t_elements.data();
    groups = t_groups.data();
  }
  uint32_t elementCount = 0, groupCount = 0;
  groups[groupCount++] = {"Name", 4, TagKey("Name")};
  // An empty NameSpace attribute counts as absent, which moves the first group of the child
  // elements from index 2 to 1.
  if (nsSize) groups[groupCount++] = {"NameSpace", 9, TagKey("NameSpace")};
  bool repeated = false;
  // Has to be an upper bound of all that is written below, since the copying does not check it.
  size_t bytes = 4 + m_name.size() + (nsSize ? 9 + nsSize : 0);

  for (const ChildElement& c : children) {
    // An element holding elements is a nested node definition, not a property.
    if (c.structured) continue;
    const std::string_view tag = c.tag;
    const char* text = c.text;
    if (suppress && (tag == "ToolTip" || tag == "Description")) continue;

    uint32_t group = groupCount;
    // Looks at the group of the previous element first, as repeated elements often stand together;
    // otherwise all groups are searched.
    if (elementCount && HasTag(c, groups[elements[elementCount - 1].group].Tag(), groups[elements[elementCount - 1].group].key)) {
      group = elements[elementCount - 1].group;
    } else {
      for (uint32_t g = 0; g < groupCount; ++g)
        if (HasTag(c, groups[g].Tag(), groups[g].key)) {
          group = g;
          break;
        }
    }
    if (group == groupCount) {
      groups[groupCount++] = {tag.data(), tag.size(), c.key};
      bytes += tag.size();
    } else {
      repeated = true;
      bytes += 2;  // the tabs between repetitions
    }
    const size_t textSize = std::strlen(text);
    bytes += textSize;
    if (c.attributed)
      for (pugi::xml_attribute a = c.node().first_attribute(); a; a = a.next_attribute())
        bytes += std::strlen(a.name()) + std::strlen(a.value()) + 2;

    elements[elementCount++] = {&c, static_cast<uint32_t>(textSize), group};
  }

  // Name, value and attributes of each group, one after the other.
  char* out = static_cast<char*>(m_map.Allocate(bytes, 1));
  auto* properties = static_cast<Property*>(m_map.Allocate(groupCount * sizeof(Property), alignof(Property)));
  uint32_t size = 0;
  // Appends a piece to the shared text and lengthens the span. The pieces of one span must follow
  // each other directly, since a span is only an offset and a size.
  auto put = [&](const char* piece, size_t n, Span& span) {
    std::memcpy(out + size, piece, n);
    size += static_cast<uint32_t>(n);
    span.size += static_cast<uint32_t>(n);
  };
  auto start = [&](Span& span) { span = {size, 0}; };
  // Joins attributes as name=value with single spaces, so two of them read as a=1 b=2.
  auto putAttributes = [&](const Element& e, Span& span) {
    if (!e.child->attributed) return;
    bool first = true;
    for (pugi::xml_attribute a = e.child->node().first_attribute(); a; a = a.next_attribute()) {
      if (!first) put(" ", 1, span);
      first = false;
      const char* name = a.name();
      const char* value = a.value();
      put(name, std::strlen(name), span);
      put("=", 1, span);
      put(value, std::strlen(value), span);
    }
  };
  auto putText = [&](const Element& e, Span& span) { put(e.child->text, e.textSize, span); };
  for (uint32_t g = 0; g < groupCount; ++g) {
    Property& p = properties[g];
    start(p.name);
    put(groups[g].tag, groups[g].size, p.name);
    start(p.value);
    // Name and NameSpace start with the node's own values.
    const bool own = g == 0 || (g == 1 && nsSize);
    if (g == 0) put(m_name.data(), m_name.size(), p.value);
    else if (own) put(ns, nsSize, p.value);
    if (!repeated && !own) {
      // Each group is one element, in order after Name and NameSpace.
      const Element& e = elements[g - (nsSize ? 2 : 1)];
      // Without repetitions, groups and elements run in step: with a NameSpace, group 2 is element
      // 0. This avoids searching all elements for each group.
      putText(e, p.value);
      start(p.attribute);
      putAttributes(e, p.attribute);
      continue;
    }
    // When the node's own value is already written, even the first element needs a tab before it.
    // Plain repetitions A and B give A, a tab, then B.
    bool first = !own;
    for (uint32_t i = 0; i < elementCount; ++i) {
      const Element& e = elements[i];
      if (e.group != g) continue;
      if (!first) put("\t", 1, p.value);
      first = false;
      putText(e, p.value);
    }
    start(p.attribute);
    // The same tabs go into the attribute text, so its n-th part belongs to the n-th value; for
    // Name and NameSpace the first part is empty.
    first = !own;
    for (uint32_t i = 0; i < elementCount; ++i) {
      const Element& e = elements[i];
      if (e.group != g) continue;
      if (!first) put("\t", 1, p.attribute);
      first = false;
      putAttributes(e, p.attribute);
    }
  }
  m_text = out;
  m_properties = properties;
  m_propertyCount = groupCount;
}

// Works from the strongest statement down: implemented, available, the mode of the kind, the lock,
// then both imposed modes. Each later step can only take rights away.
EAccessMode Node::GetAccessMode() const {
  NodeMap::Operation op(m_map);
  // Tested before the guard is set, so a cached answer costs no evaluation and cannot be mistaken
  // for a loop.
  if (m_accessValid) return m_accessCache;
  Evaluating guard(*this, m_evaluatingAccess);
  // A mode found while the device failed to answer holds only for now.
  const uint64_t faults = PortFaults();
  EAccessMode mode;
  // Without a link the condition counts as met. Availability is not read at all unless the node is
  // known to be implemented.
  const Condition implemented = m_isImplemented ? ReadCondition(m_isImplemented) : Condition::Met;
  const Condition available =
      implemented == Condition::Met && m_isAvailable ? ReadCondition(m_isAvailable) : Condition::Met;
  if (implemented == Condition::NotMet) {
    // Only a definite no gives NI; a device that did not answer gives NA below.
    mode = NI;
  } else if (implemented == Condition::Unknown || available != Condition::Met) {
    mode = NA;
  } else {
    mode = KindAccessMode();
    // A lock that cannot be read holds.
    if (mode != NI && m_isLocked && ReadCondition(m_isLocked) != Condition::NotMet) mode = CombineAccess(mode, RO);
    // The lock has already reduced RW to RO, or WO to NA. With a kind of RW, a described RO and a
    // caller's WO, the result is NA.
    mode = CombineAccess(CombineAccess(mode, m_imposed), m_callerImposed);
  }
  // A fault counted during the evaluation keeps the mode out of the cache, so the next call asks
  // again.
  if (m_cachable && PortFaults() == faults) {
    m_accessCache = mode;
    m_accessValid = true;
  }
  return mode;
}

gcstring Node::GetName(bool FullQualified) const {
  if (!FullQualified) return gcstring(m_name);
  return (m_map.DeviceName() + "::").append(m_name);
}

gcstring Node::GetDeviceName() const { return m_map.DeviceName(); }

void Node::InvalidateNode() {
  NodeMap::Operation op(m_map);
  m_map.Changed(*this, true);
  op.Commit();
}

// Replaces the contents of the list and adds each node once, in the order first met. The search is
// linear over what was already added.
void Node::GetChildren(NodeList_t& Children, ELinkType LinkType) const {
  NodeMap::Operation op(m_map);
  Children.clear();
  auto add = [&](const auto& nodes) {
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
      // Stops loops among the written links and repeated work when two paths reach the same node.
      std::vector<const Node*> seen;
      while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        if (std::find(seen.begin(), seen.end(), n) != seen.end()) continue;
        seen.push_back(n);
        if (n->m_writing.empty()) {
          // The starting node is never its own terminal: without written children it yields an
          // empty list.
          if (n != this) add(std::initializer_list<Node*>{const_cast<Node*>(n)});
        } else {
          // The last child pushed is visited first, so terminals appear in reverse order of the
          // links.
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

// Takes ownership: the callback is released through its Destroy method rather than delete. It is
// wrapped before anything else can throw, so a failure after that still destroys it; a null
// pointer is refused.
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
    // A handle that does not belong to this node changes nothing.
    if (it == m_callbacks.end()) return false;
    removed = std::move(it->second);
    m_callbacks.erase(it);
    RemoveCallbackHandle(hCallback);
  }
  return true;
}

// Returns shared owners, so a callback that is deregistered while the result is in use lives until
// the result is gone. Takes no lock itself, although the list changes under an Operation.
std::vector<std::shared_ptr<CNodeCallback>> Node::CallbacksOf(ECallbackType type) const {
  std::vector<std::shared_ptr<CNodeCallback>> result;
  for (const auto& entry : m_callbacks)
    if (entry.second->GetCallbackType() == type) result.push_back(entry.second);
  return result;
}

void Node::GetPropertyNames(gcstring_vector& PropertyNames) const {
  AutoLock lock(m_map.GetLock());
  if (!m_propertiesBuilt) BuildProperties();
  PropertyNames.clear();
  for (uint32_t i = 0; i < m_propertyCount; ++i) PropertyNames.emplace_back(Text(m_properties[i].name));
}

bool Node::GetProperty(const gcstring& PropertyName, gcstring& ValueStr, gcstring& AttributeStr) {
  AutoLock lock(m_map.GetLock());
  // The first property request pays for building the list; later ones only search it.
  if (!m_propertiesBuilt) BuildProperties();
  for (uint32_t i = 0; i < m_propertyCount; ++i) {
    const Property& p = m_properties[i];
    if (Text(p.name) == PropertyName) {
      ValueStr.assign(Text(p.value));
      AttributeStr.assign(Text(p.attribute));
      return true;
    }
  }
  // Both output strings keep their previous contents when the name is unknown.
  return false;
}

// An undefined mode lifts the caller's restriction, because RW removes nothing in CombineAccess.
// Changed is called as the new mode affects what GetAccessMode yields.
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

// The larger value is the more restricted one: Expert in the description with Beginner from the
// caller stays Expert, while Guru from the caller wins.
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

// The numeric calls fail unless a kind overrides them. The float versions go through the integer
// ones, so a kind with an integer value needs only those.
int64_t Node::ValueAsInt(bool, bool) { throw LOGICAL_ERROR_EXCEPTION("%shas no numeric value", Where().c_str()); }
double Node::ValueAsFloat(bool verify, bool ignoreCache) { return static_cast<double>(ValueAsInt(verify, ignoreCache)); }
void Node::SetFromInt(int64_t, bool) { throw LOGICAL_ERROR_EXCEPTION("%shas no numeric value", Where().c_str()); }
// Rounds halves away from zero: 2.5 is written as 3 and -2.5 as -3. A kind that holds fractions
// has to override this.
void Node::SetFromFloat(double value, bool verify) { SetFromInt(static_cast<int64_t>(std::llround(value)), verify); }
int64_t Node::MinAsInt() { return INT64_MIN; }
int64_t Node::MaxAsInt() { return INT64_MAX; }
int64_t Node::IncAsInt() { return 1; }
double Node::MinAsFloat() { return static_cast<double>(MinAsInt()); }
// INT64_MAX has no exact double, so the default limit comes out as 2 to the power of 63, one
// higher.
double Node::MaxAsFloat() { return static_cast<double>(MaxAsInt()); }

// May read other nodes, since the access mode can depend on conditions.
void Node::CheckReadable() const {
  if (!IsReadable(GetAccessMode())) throw ACCESS_EXCEPTION("%sis not readable", Where().c_str());
}

void Node::CheckWritable() const {
  if (!IsWritable(GetAccessMode())) throw ACCESS_EXCEPTION("%sis not writable", Where().c_str());
}

// Ends in a space on purpose: messages put their text directly after %s, as in Node 'Gain' has no
// value.
std::string Node::Where() const { return (std::string("Node '") += m_name) += "' "; }

}  // namespace GenApi::impl
