// EnumEntry: one value of an enumeration, with its symbolic name.
#pragma once

#include "GenApi/IEnumEntry.h"
#include "nodes/node.h"

namespace GenApi::impl {

class EnumEntryNode : public Node, public virtual IEnumEntry {
 public:
  using Node::Node;

  void Parse(const pugi::xml_node& element, Loader& loader) override;

  int64_t GetValue() override { return m_value; }
  gcstring GetSymbolic() const override { return gcstring(m_symbolic); }
  double GetNumericValue() override { return m_numericValue; }
  bool IsSelfClearing() override { return m_selfClearing; }

  gcstring ToString(bool, bool) override { return gcstring(m_symbolic); }
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIEnumEntry; }
  int64_t ValueAsInt(bool, bool) override { return m_value; }

  // NUL-terminated text of the description.
  std::string_view Symbolic() const { return m_symbolic; }
  int64_t Value() const { return m_value; }

 protected:
  // Constant, so this class adds no condition of its own to an entry's availability, which the
  // enumeration asks for through GetAccessMode().
  EAccessMode KindAccessMode() const override { return RO; }

 private:
  // A view, not a copy: the text must outlive the node, and since Symbolic().data() is passed to
  // %s in the enumeration's messages, it must end in a NUL.
  std::string_view m_symbolic;
  int64_t m_value = 0;
  double m_numericValue = 0;
  bool m_selfClearing = false;
};

}  // namespace GenApi::impl
