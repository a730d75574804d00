// The node kinds, by the element name that defines them in a description.
#pragma once

#include <memory>
#include <string>

#include <pugixml.hpp>

namespace GenApi::impl {

class Node;
class NodeMap;

using NodeFactory = std::unique_ptr<Node> (*)(NodeMap& map, std::string name, const pugi::xml_node& element);

// The factory of a node element, or null for an element that is no node.
NodeFactory FindNodeFactory(std::string_view elementName);

std::unique_ptr<Node> MakeBasicNode(NodeMap&, std::string, const pugi::xml_node&);
std::unique_ptr<Node> MakeCategory(NodeMap&, std::string, const pugi::xml_node&);
std::unique_ptr<Node> MakeInteger(NodeMap&, std::string, const pugi::xml_node&);
std::unique_ptr<Node> MakeIntReg(NodeMap&, std::string, const pugi::xml_node&);
std::unique_ptr<Node> MakeMaskedIntReg(NodeMap&, std::string, const pugi::xml_node&);
std::unique_ptr<Node> MakeFloat(NodeMap&, std::string, const pugi::xml_node&);
std::unique_ptr<Node> MakeFloatReg(NodeMap&, std::string, const pugi::xml_node&);
std::unique_ptr<Node> MakeConverter(NodeMap&, std::string, const pugi::xml_node&);
std::unique_ptr<Node> MakeIntConverter(NodeMap&, std::string, const pugi::xml_node&);
std::unique_ptr<Node> MakeSwissKnife(NodeMap&, std::string, const pugi::xml_node&);
std::unique_ptr<Node> MakeIntSwissKnife(NodeMap&, std::string, const pugi::xml_node&);
std::unique_ptr<Node> MakeBoolean(NodeMap&, std::string, const pugi::xml_node&);
std::unique_ptr<Node> MakeCommand(NodeMap&, std::string, const pugi::xml_node&);
std::unique_ptr<Node> MakeEnumeration(NodeMap&, std::string, const pugi::xml_node&);
std::unique_ptr<Node> MakeEnumEntry(NodeMap&, std::string, const pugi::xml_node&);
std::unique_ptr<Node> MakeString(NodeMap&, std::string, const pugi::xml_node&);
std::unique_ptr<Node> MakeStringReg(NodeMap&, std::string, const pugi::xml_node&);
std::unique_ptr<Node> MakeRegister(NodeMap&, std::string, const pugi::xml_node&);
std::unique_ptr<Node> MakePort(NodeMap&, std::string, const pugi::xml_node&);

}  // namespace GenApi::impl
