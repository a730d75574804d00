#include "nodes/node_kinds.h"

#include <string_view>
#include <utility>

namespace GenApi::impl {

NodeFactory FindNodeFactory(std::string_view elementName) {
  // StructReg and Group are expanded by the loader; the older kinds IntKey,
  // AdvFeatureLock, SmartFeature and TextDesc are registers of the same shape
  // as IntReg and StringReg.
  static const std::pair<std::string_view, NodeFactory> kKinds[] = {
      {"Node", &MakeBasicNode},
      {"Category", &MakeCategory},
      {"Integer", &MakeInteger},
      {"IntReg", &MakeIntReg},
      {"MaskedIntReg", &MakeMaskedIntReg},
      {"Float", &MakeFloat},
      {"FloatReg", &MakeFloatReg},
      {"Converter", &MakeConverter},
      {"IntConverter", &MakeIntConverter},
      {"SwissKnife", &MakeSwissKnife},
      {"IntSwissKnife", &MakeIntSwissKnife},
      {"Boolean", &MakeBoolean},
      {"Command", &MakeCommand},
      {"Enumeration", &MakeEnumeration},
      {"EnumEntry", &MakeEnumEntry},
      {"String", &MakeString},
      {"StringReg", &MakeStringReg},
      {"Register", &MakeRegister},
      {"Port", &MakePort},
      {"IntKey", &MakeIntReg},
      {"AdvFeatureLock", &MakeIntReg},
      {"SmartFeature", &MakeIntReg},
      {"TextDesc", &MakeStringReg},
  };
  // Kinds by length and first letter first: most tags differ in one of them.
  const size_t size = elementName.size();
  if (size == 0) return nullptr;
  for (const auto& [name, factory] : kKinds)
    if (name.size() == size && name[0] == elementName[0] && name == elementName) return factory;
  return nullptr;
}

}  // namespace GenApi::impl
