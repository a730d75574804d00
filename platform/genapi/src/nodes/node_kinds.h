// The node kinds, by the element name that defines them in a description.
#pragma once

#include <memory>
#include <new>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "node_map.h"

namespace GenApi::impl {

// A node of kind T in memory of its map.
template <class T>
NodePtr MakeNode(NodeMap& map, std::string_view name) {
  void* memory = map.Allocate(sizeof(T), alignof(T));
  return NodePtr(new (memory) T(map, name));
}

using NodeFactory = NodePtr (*)(NodeMap& map, std::string_view name, const pugi::xml_node& element);

// The factory of a node element, or null for an element that is no node.
NodeFactory FindNodeFactory(std::string_view elementName);

NodePtr MakeBasicNode(NodeMap&, std::string_view, const pugi::xml_node&);
NodePtr MakeCategory(NodeMap&, std::string_view, const pugi::xml_node&);
NodePtr MakeInteger(NodeMap&, std::string_view, const pugi::xml_node&);
NodePtr MakeIntReg(NodeMap&, std::string_view, const pugi::xml_node&);
NodePtr MakeMaskedIntReg(NodeMap&, std::string_view, const pugi::xml_node&);
NodePtr MakeFloat(NodeMap&, std::string_view, const pugi::xml_node&);
NodePtr MakeFloatReg(NodeMap&, std::string_view, const pugi::xml_node&);
NodePtr MakeConverter(NodeMap&, std::string_view, const pugi::xml_node&);
NodePtr MakeIntConverter(NodeMap&, std::string_view, const pugi::xml_node&);
NodePtr MakeSwissKnife(NodeMap&, std::string_view, const pugi::xml_node&);
NodePtr MakeIntSwissKnife(NodeMap&, std::string_view, const pugi::xml_node&);
NodePtr MakeBoolean(NodeMap&, std::string_view, const pugi::xml_node&);
NodePtr MakeCommand(NodeMap&, std::string_view, const pugi::xml_node&);
NodePtr MakeEnumeration(NodeMap&, std::string_view, const pugi::xml_node&);
NodePtr MakeEnumEntry(NodeMap&, std::string_view, const pugi::xml_node&);
NodePtr MakeString(NodeMap&, std::string_view, const pugi::xml_node&);
NodePtr MakeStringReg(NodeMap&, std::string_view, const pugi::xml_node&);
NodePtr MakeRegister(NodeMap&, std::string_view, const pugi::xml_node&);
NodePtr MakePort(NodeMap&, std::string_view, const pugi::xml_node&);

}  // namespace GenApi::impl
