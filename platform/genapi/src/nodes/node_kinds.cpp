#include "nodes/node_kinds.h"

#include <string_view>

namespace GenApi::impl {

NodeFactory FindNodeFactory(std::string_view elementName) {
  // StructReg and Group are expanded by the loader; the older kinds IntKey,
  // AdvFeatureLock, SmartFeature and TextDesc are registers of the same shape
  // as IntReg and StringReg.
  // Kinds by length, then by text: one or a few comparisons per tag.
  const std::string_view n = elementName;
  switch (n.size()) {
    case 4:
      if (n == "Node") return &MakeBasicNode;
      if (n == "Port") return &MakePort;
      break;
    case 5:
      if (n == "Float") return &MakeFloat;
      break;
    case 6:
      if (n == "IntReg") return &MakeIntReg;
      if (n == "String") return &MakeString;
      if (n == "IntKey") return &MakeIntReg;
      break;
    case 7:
      if (n == "Integer") return &MakeInteger;
      if (n == "Boolean") return &MakeBoolean;
      if (n == "Command") return &MakeCommand;
      break;
    case 8:
      if (n == "Category") return &MakeCategory;
      if (n == "FloatReg") return &MakeFloatReg;
      if (n == "Register") return &MakeRegister;
      if (n == "TextDesc") return &MakeStringReg;
      break;
    case 9:
      if (n == "EnumEntry") return &MakeEnumEntry;
      if (n == "Converter") return &MakeConverter;
      if (n == "StringReg") return &MakeStringReg;
      break;
    case 10:
      if (n == "SwissKnife") return &MakeSwissKnife;
      break;
    case 11:
      if (n == "Enumeration") return &MakeEnumeration;
      break;
    case 12:
      if (n == "MaskedIntReg") return &MakeMaskedIntReg;
      if (n == "IntConverter") return &MakeIntConverter;
      if (n == "SmartFeature") return &MakeIntReg;
      break;
    case 13:
      if (n == "IntSwissKnife") return &MakeIntSwissKnife;
      break;
    case 14:
      if (n == "AdvFeatureLock") return &MakeIntReg;
      break;
    default:
      break;
  }
  return nullptr;
}

}  // namespace GenApi::impl
