#include "loader/loader.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

#include "loader/parse_util.h"
#include "nodes/node.h"
#include "nodes/node_kinds.h"
#include "nodes/register_core.h"

namespace GenApi::impl {
namespace {

__attribute__((noinline)) void SortUniqueLong(Node::Links& nodes) {
  // Often sorted already: nodes lie in map memory in document order.
  if (!std::is_sorted(nodes.begin(), nodes.end())) std::sort(nodes.begin(), nodes.end());
  nodes.Truncate(std::unique(nodes.begin(), nodes.end()));
}

// Most lists hold one node or none: those take no call.
inline void SortUnique(Node::Links& nodes) {
  if (nodes.size() >= 2) SortUniqueLong(nodes);
}

__attribute__((noinline)) void StableUniqueLong(Node::Links& nodes) {
  Node** kept = nodes.begin();
  for (Node* n : nodes)
    if (std::find(nodes.begin(), kept, n) == kept) *kept++ = n;
  nodes.Truncate(kept);
}

// Keeps the first of each node, in order.
inline void StableUnique(Node::Links& nodes) {
  if (nodes.size() >= 2) StableUniqueLong(nodes);
}

}  // namespace

bool Loader::IsNodeElement(const char* elementName) const { return FindNodeFactory(elementName) != nullptr; }

void Loader::Build(const pugi::xml_node& root) {
  if (std::string_view(root.name()) != "RegisterDescription")
    throw RUNTIME_EXCEPTION("The description's root element is <%s>, not <RegisterDescription>", root.name());
  const JoinedTextStore joined(*m_map.Arena());
  std::vector<ElementRef> elements;
  AppendChildElements(root, elements);
  // Room for the nodes (entries and groups hold more than the top level:
  // the index grows when they are many) and a few references each.
  m_map.Reserve(elements.size() + elements.size() / 4);
  m_pending.reserve(elements.size() * 3);
  BuildElements(elements);
  ResolveReferences();
  // One walk over the nodes: links in order, the node finished (it reads no
  // other node's links), registers at fixed addresses and nodes that cannot
  // cache gathered.
  std::vector<Located> registers;
  std::vector<Node*> uncachable;
  for (const auto& n : m_map.Nodes()) {
    SortUnique(n->m_dependents);
    SortUnique(n->m_reading);
    SortUnique(n->m_writing);
    SortUnique(n->m_parents);
    SortUnique(n->m_invalidators);
    StableUnique(n->m_children);
    StableUnique(n->m_selected);
    StableUnique(n->m_selecting);
    n->Finish();
    RegisterCore* core = n->Core();
    int64_t address;
    if (core && core->ConstantAddress(address)) registers.push_back({core->Port(), address, n.get()});
    const bool cachable = n->OwnCachable();
    n->SetCachable(cachable);
    if (!cachable) uncachable.push_back(n.get());
  }
  LinkSharedRegisters(registers);
  ComputeCachability(uncachable);
}

void Loader::BuildElements(const std::vector<ElementRef>& elements) {
  for (const ElementRef& ref : elements) {
    const std::string_view tag = ref.tag;
    if (tag == "Group") {
      std::vector<ElementRef> group;
      AppendChildElements(ref.node(), group);
      BuildElements(group);
    } else if (tag == "StructReg") {
      const pugi::xml_node element = ref.node();
      // Each StructEntry is a MaskedIntReg made of the StructReg's elements
      // and its own, its own taking precedence.
      for (pugi::xml_node entry : element.children("StructEntry")) {
        // Kept by the map: the nodes and references hold its text.
        if (!m_expanded) {
          m_expanded = std::make_shared<std::deque<pugi::xml_document>>();
          m_map.KeepAlive(m_expanded);
        }
        pugi::xml_node reg = m_expanded->emplace_back().append_child("MaskedIntReg");
        for (pugi::xml_attribute a : entry.attributes()) reg.append_copy(a);
        for (pugi::xml_node c : element.children()) {
          if (c.type() != pugi::node_element || std::string_view(c.name()) == "StructEntry") continue;
          if (entry.child(c.name())) continue;
          reg.append_copy(c);
        }
        for (pugi::xml_node c : entry.children())
          if (c.type() == pugi::node_element) reg.append_copy(c);
        Create(reg);
      }
    } else if (const NodeFactory factory = FindNodeFactory(tag)) {
      Create(ref.node(), factory, false, {});
    } else {
      throw RUNTIME_EXCEPTION("The description holds <%.*s>, which is no node kind", static_cast<int>(tag.size()),
                              tag.data());
    }
  }
}

Node& Loader::Create(const pugi::xml_node& element, bool anonymous, std::string_view nameOverride) {
  const NodeFactory factory = FindNodeFactory(element.name());
  if (!factory) throw RUNTIME_EXCEPTION("<%s> is no node kind", element.name());
  return Create(element, factory, anonymous, nameOverride);
}

Node& Loader::Create(const pugi::xml_node& element, NodeFactory factory, bool anonymous, std::string_view nameOverride) {
  const ElementScope scope(element);
  // The element's name is text of the description, which the map keeps.
  const std::string_view name = nameOverride.empty() ? NameAttribute(element) : nameOverride;
  if (name.empty()) throw RUNTIME_EXCEPTION("A <%s> element has no Name", element.name());
  if (anonymous) {
    Node& n = m_map.AddAnonymous(factory(m_map, name, element));
    n.Parse(element, *this);
    return n;
  }
  // The index slot is fetched while the node is made.
  const NodeMap::Key key = NodeMap::KeyOf(name);
  m_map.Prefetch(key);
  Node& n = m_map.Add(factory(m_map, name, element), key);
  n.Parse(element, *this);
  return n;
}

std::string_view Loader::MapText(std::initializer_list<std::string_view> pieces) {
  size_t size = 0;
  for (std::string_view p : pieces) size += p.size();
  char* text = static_cast<char*>(m_map.Allocate(size + 1, 1));
  char* at = text;
  for (std::string_view p : pieces) {
    std::memcpy(at, p.data(), p.size());
    at += p.size();
  }
  *at = '\0';
  return {text, size};
}

void Loader::Bind(Node& owner, Node** slot, const char* name, Link link) {
  m_pending.push_back({&owner, slot, Trim(TextView(name)), link});
}

void Loader::AddLink(Node& owner, Node& target, Link link) {
  switch (link) {
    case Link::Read:
      target.m_dependents.Add(&owner, m_map);
      target.m_parents.Add(&owner, m_map);
      owner.m_reading.Add(&target, m_map);
      break;
    case Link::ReadWrite:
      target.m_dependents.Add(&owner, m_map);
      target.m_parents.Add(&owner, m_map);
      owner.m_reading.Add(&target, m_map);
      owner.m_writing.Add(&target, m_map);
      break;
    case Link::Write:
      owner.m_writing.Add(&target, m_map);
      break;
    case Link::Invalidator:
      target.m_dependents.Add(&owner, m_map);
      owner.m_invalidators.Add(&target, m_map);
      break;
    case Link::Selected:
      owner.m_selected.Add(&target, m_map);
      target.m_selecting.Add(&owner, m_map);
      owner.m_dependents.Add(&target, m_map);
      break;
    case Link::Child:
      owner.m_children.Add(&target, m_map);
      target.SetFeature(true);
      break;
    case Link::Plain:
      break;
  }
}

void Loader::ResolveReferences() {
  // One pass: each reference's owner and target are reached once (the link
  // lists grow as they fill). Look-ups run kAhead references ahead of the
  // links, index slots twice that far, so that the slot and the target's
  // lists are in the cache when they are used.
  constexpr size_t kAhead = 8;
  const size_t count = m_pending.size();
  NodeMap::Key keys[2 * kAhead];
  Node* targets[kAhead];
  auto fetchSlot = [&](size_t i) {
    NodeMap::Key& key = keys[i % (2 * kAhead)];
    key = NodeMap::KeyOf(m_pending[i].name);
    m_map.Prefetch(key);
  };
  auto lookUp = [&](size_t i) {
    const Pending& p = m_pending[i];
    Node* target = m_map.Find(p.name, keys[i % (2 * kAhead)]);
    if (!target)
      throw RUNTIME_EXCEPTION("Node '%s' refers to '%.*s', which the description does not define",
                              p.owner->Name().data(), static_cast<int>(p.name.size()), p.name.data());
    __builtin_prefetch(&target->m_dependents);
    __builtin_prefetch(&target->m_selecting);
    targets[i % kAhead] = target;
  };
  for (size_t i = 0; i < count && i < 2 * kAhead; ++i) fetchSlot(i);
  for (size_t i = 0; i < count && i < kAhead; ++i) lookUp(i);
  for (size_t i = 0; i < count; ++i) {
    const Pending& p = m_pending[i];
    Node* target = targets[i % kAhead];
    if (p.slot) *p.slot = target;
    AddLink(*p.owner, *target, p.link);
    if (i + kAhead < count) lookUp(i + kAhead);
    if (i + 2 * kAhead < count) fetchSlot(i + 2 * kAhead);
  }
  m_pending.clear();
}

void Loader::LinkSharedRegisters(std::vector<Located>& registers) {
  // Registers at one fixed address of one port are one piece of device
  // memory: a write through one of them invalidates the others, so that a
  // read-modify-write of a bit field never starts from stale bits. They are
  // linked in a ring, each to the next: dependents are followed
  // transitively, so a change reaches all of them through as many links as
  // there are registers, not one link per pair.
  std::stable_sort(registers.begin(), registers.end(), [](const Located& a, const Located& b) {
    return a.port != b.port ? std::less<const void*>()(a.port, b.port) : a.address < b.address;
  });
  for (size_t first = 0, end; first < registers.size(); first = end) {
    end = first + 1;
    while (end < registers.size() && registers[end].port == registers[first].port &&
           registers[end].address == registers[first].address)
      ++end;
    if (end - first < 2) continue;
    for (size_t i = first; i < end; ++i) {
      Node::Links& dependents = registers[i].node->m_dependents;
      Node* next = registers[i + 1 < end ? i + 1 : first].node;
      const auto at = std::lower_bound(dependents.begin(), dependents.end(), next);
      if (at == dependents.end() || *at != next) dependents.Insert(at, next, m_map);
    }
  }
}

void Loader::ComputeCachability(std::vector<Node*>& work) {
  // A node can keep its value and access mode only when everything it reads
  // can: not-cachable spreads from NoCache registers to their readers.
  while (!work.empty()) {
    Node* n = work.back();
    work.pop_back();
    for (Node* reader : n->m_parents) {
      if (!reader->IsCachable()) continue;
      reader->SetCachable(false);
      work.push_back(reader);
    }
  }
}

}  // namespace GenApi::impl
