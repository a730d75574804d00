// Text of description elements turned into values; a malformed text raises
// RuntimeException naming the node and element.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// The trimmed text of the first child element of that name, or null.
inline const char* ChildText(const pugi::xml_node& element, const char* name) {
  pugi::xml_node child = element.child(name);
  return child ? child.child_value() : nullptr;
}

}  // namespace GenApi::impl
