// Text of description elements turned into values; a malformed text raises
// RuntimeException naming the node and element.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "GenApi/Types.h"

namespace GenApi::impl {

std::string_view Trim(std::string_view text);

// Decimal or 0x-hexadecimal, optionally signed; hexadecimal texts up to 64
// bits wrap into the signed range.
bool TryParseInteger(std::string_view text, int64_t& value);
bool TryParseFloat(std::string_view text, double& value);

int64_t ParseInteger(std::string_view text, const std::string& node, const char* element);
double ParseFloat(std::string_view text, const std::string& node, const char* element);
// Hexadecimal, with or without 0x (chunk ids, event ids).
uint64_t ParseHex(std::string_view text, const std::string& node, const char* element);
bool ParseYesNo(std::string_view text, const std::string& node, const char* element);
EAccessMode ParseAccessMode(std::string_view text, const std::string& node, const char* element);
ECachingMode ParseCachingMode(std::string_view text, const std::string& node);
EEndianess ParseEndianess(std::string_view text, const std::string& node);
ESign ParseSign(std::string_view text, const std::string& node);
EVisibility ParseVisibility(std::string_view text, const std::string& node);
ERepresentation ParseRepresentation(std::string_view text, const std::string& node);
EDisplayNotation ParseDisplayNotation(std::string_view text, const std::string& node);

// A child element of a node element.
struct ChildElement {
  std::string_view tag;
  const char* text;  // its text (child_value)
  pugi::xml_node node;
  bool structured;   // it holds elements of its own
  bool attributed;   // it has attributes
};

// The loader builds each node element inside a scope of that element, which
// reads its child elements once; lookups of the element's children inside
// the scope search that table instead of walking the document again.
class ElementScope {
 public:
  explicit ElementScope(const pugi::xml_node& element);
  ~ElementScope();
  ElementScope(const ElementScope&) = delete;
  ElementScope& operator=(const ElementScope&) = delete;
};

// The element's child elements, in document order.
const std::vector<ChildElement>& ChildElements(const pugi::xml_node& element);

// The text of the first child element of that name, or null.
const char* ChildText(const pugi::xml_node& element, std::string_view name);

// Calls f(const ChildElement&) for each child element of that name.
template <class F>
void ForEachChild(const pugi::xml_node& element, std::string_view name, F&& f) {
  for (const ChildElement& c : ChildElements(element))
    if (c.tag == name) f(c);
}

}  // namespace GenApi::impl
