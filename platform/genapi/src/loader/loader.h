// Builds the nodes of a node map from a parsed description: creates one node
// per node element (by element name), lets each parse its element, then
// resolves the references between nodes and derives the dependency graph.
#pragma once

#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "node_map.h"

namespace GenApi::impl {

class Node;
struct ElementRef;

// How a reference ties two nodes together.
enum class Link {
  Read,         // owner reads the target (pMin, pVariable, pIsAvailable, ...)
  ReadWrite,    // owner reads and writes the target (pValue)
  Write,        // owner writes the target (pValueCopy)
  Invalidator,  // a change of the target invalidates the owner
  Selected,     // owner selects the target (pSelected)
  Child,        // a feature or entry of the owner, no dependency
  Plain         // a plain pointer (pAlias), no dependency
};

class Loader {
 public:
  Loader(NodeMap& map, bool suppressStrings) : m_map(map), m_suppressStrings(suppressStrings) {}

  // Builds every node under the RegisterDescription element.
  void Build(const pugi::xml_node& root);

  // Creates the node of one node element and parses it. Anonymous nodes are
  // not found by name (formulas embedded in addresses).
  // An empty nameOverride takes the element's Name attribute; a given one
  // must be text that lives as long as the map, followed by a NUL
  // (MapText makes such text).
  Node& Create(const pugi::xml_node& element, bool anonymous = false, std::string_view nameOverride = {});
  // The same with the factory of the element's kind already known.
  Node& Create(const pugi::xml_node& element, NodePtr (*factory)(NodeMap&, std::string_view, const pugi::xml_node&),
               bool anonymous, std::string_view nameOverride);
  bool IsNodeElement(const char* elementName) const;
  // The pieces joined in memory of the map, followed by a NUL.
  std::string_view MapText(std::initializer_list<std::string_view> pieces);

  // Records a reference: once every node exists, *slot receives the node
  // named `name` and the link is entered into the graph. The slot must stay
  // at its address until Build returns.
  // `name` is text of the description, which outlives Build.
  void Bind(Node& owner, Node** slot, const char* name, Link link);

  // Enters a link between two existing nodes at once.
  void AddLink(Node& owner, Node& target, Link link);

  bool SuppressStrings() const { return m_suppressStrings; }
  NodeMap& Map() { return m_map; }

 private:
  void BuildElements(const std::vector<ElementRef>& elements);
  // A register at a fixed address.
  struct Located {
    const void* port;
    int64_t address;
    Node* node;
  };
  void ResolveReferences();
  void LinkSharedRegisters(std::vector<Located>& registers);
  // work: the nodes that cannot cache of their own.
  void ComputeCachability(std::vector<Node*>& work);

  struct Pending {
    Node* owner;
    Node** slot;
    std::string_view name;
    Link link;
  };
  NodeMap& m_map;
  bool m_suppressStrings;
  std::vector<Pending> m_pending;
  // StructEntry elements as MaskedIntReg, kept by the map.
  std::shared_ptr<std::deque<pugi::xml_document>> m_expanded;
};

}  // namespace GenApi::impl
