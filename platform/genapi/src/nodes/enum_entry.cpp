/*
 * Fills an enumeration entry from its XML element and supplies the factory function that creates
 * the node. Only Value is mandatory; the other settings fall back to the name attribute, to Value
 * or to the member's initial setting.
 */
#include "nodes/enum_entry.h"

#include "loader/parse_util.h"
#include "nodes/node.h"
#include "nodes/node_kinds.h"

namespace GenApi::impl {

void EnumEntryNode::Parse(const pugi::xml_node& element, Loader& loader) {
  Node::Parse(element, loader);
  const char* symbolic = ChildText(element, "Symbolic");
  // An entry without Symbolic is known by its name attribute.
  m_symbolic = symbolic ? TextView(symbolic) : NameAttribute(element);
  const char* value = ChildText(element, "Value");
  if (!value) throw RUNTIME_EXCEPTION("EnumEntry '%s' has no Value", Name().data());
  m_value = ParseInteger(value, Name(), "Value");
  const char* numeric = ChildText(element, "NumericValue");
  // Needs m_value parsed first: with Value 3 and no NumericValue, the result is 3.0.
  m_numericValue = numeric && !TakesDefault(numeric, Name(), "NumericValue", "its Value")
                       ? ParseFloat(numeric, Name(), "NumericValue")
                       : static_cast<double>(m_value);
  if (const char* s = ChildText(element, "IsSelfClearing"); s && !TakesDefault(s, Name(), "IsSelfClearing", "No"))
    m_selfClearing = ParseYesNo(s, Name(), "IsSelfClearing");
}

NodePtr MakeEnumEntry(NodeMap& map, std::string_view name, const pugi::xml_node&) {
  return MakeNode<EnumEntryNode>(map, name);
}

}  // namespace GenApi::impl
