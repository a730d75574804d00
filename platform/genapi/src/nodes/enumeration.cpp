// Enumeration: an integer value restricted to its entries, read and written
// by number or by symbolic name. Its entries are nodes of their own, named
// "EnumEntry_<enumeration>_<entry>".
#include <cinttypes>
#include <cstring>
#include <memory_resource>
#include <vector>

#include "GenApi/IEnumeration.h"
#include "loader/loader.h"
#include "nodes/enum_entry.h"
#include "nodes/node_kinds.h"
#include "nodes/value_source.h"

namespace GenApi::impl {
namespace {

// The number lives in m_source; the entries only check and name it. Reads and writes by name are
// translated to or from a number and pass through GetIntValue and SetIntValue, so the access
// checks sit in those two.
class EnumerationNode : public Node, public virtual IEnumeration {
 public:
  using Node::Node;

  void Parse(const pugi::xml_node& element, Loader& loader) override {
    Node::Parse(element, loader);
    m_source.Parse(element, loader);
    if (!m_source.Defined()) throw RUNTIME_EXCEPTION("Enumeration '%s' has no value", Name().data());
    // Counting first lets the vector take its storage from the arena in one piece instead of
    // growing entry by entry.
    size_t entries = 0;
    ForEachChild(element, "EnumEntry", [&](const ChildElement&) { ++entries; });
    m_entries.reserve(entries);
    ForEachChild(element, "EnumEntry", [&](const ChildElement& e) {
      const std::string_view entryName = NameAttribute(e.node());
      // The enumeration's name is part of the node name, so two enumerations can each have an
      // entry "Off" without a clash: "EnumEntry_A_Off" and "EnumEntry_B_Off".
      const std::string_view name = loader.MapText({"EnumEntry_", Name(), "_", entryName});
      // The cast is unchecked and relies on MakeEnumEntry creating an EnumEntryNode.
      auto& entry = static_cast<EnumEntryNode&>(loader.Create(e.node(), &MakeEnumEntry, false, name));
      m_entries.push_back(&entry);
      loader.AddLink(*this, entry, Link::Child);
      entry.m_dependents.Add(this, Map());  // an entry's availability changes the enumeration's choices
    });
  }

  void GetSymbolics(StringList_t& Symbolics) override {
    NodeMap::Operation op(Map());
    Symbolics.clear();
    // Entries that are not available are left out here, while GetEntries returns the whole list
    // whatever its access modes.
    for (EnumEntryNode* e : m_entries)
      if (IsAvailable(e->GetAccessMode())) Symbolics.emplace_back(e->Symbolic());
  }
  void GetEntries(NodeList_t& Entries) override {
    NodeMap::Operation op(Map());
    Entries.assign(m_entries.begin(), m_entries.end());
  }
  IEnumeration& operator=(const gcstring& ValueStr) override {
    FromString(ValueStr, true);
    return *this;
  }
  IEnumeration& operator=(const char* pValueStr) override {
    FromString(gcstring(pValueStr), true);
    return *this;
  }
  // The order of checks decides which exception a caller sees: first the enumeration's own access,
  // then whether an entry has the value, then whether that entry is available. Verify does not
  // switch these off; it is only handed on to the source.
  void SetIntValue(int64_t Value, bool Verify) override {
    NodeMap::Operation op(Map());
    CheckWritable();
    EnumEntryNode* entry = FindByValue(Value);
    if (!entry)
      throw OUT_OF_RANGE_EXCEPTION("%shas no entry with the value %" PRId64, Where().c_str(), Value);
    if (!IsAvailable(entry->GetAccessMode()))
      throw ACCESS_EXCEPTION("%sentry '%s' is not available", Where().c_str(), entry->Symbolic().data());
    m_source.Set(Value, Verify);
    op.Commit();
  }
  gcstring operator*() override { return ToString(false, false); }
  gcstring operator()() override { return ToString(false, false); }
  int64_t GetIntValue(bool Verify, bool IgnoreCache) override {
    NodeMap::Operation op(Map());
    CheckReadable();
    // Marks this node as being evaluated until the method is left, also when the source throws.
    Evaluating guard(*this, m_evaluatingValue);
    const int64_t value = m_source.Get(Verify, IgnoreCache);
    // Without Verify a number that matches no entry is returned as it is, so a caller can still
    // see what the source holds.
    if (Verify && !FindByValue(value))
      throw OUT_OF_RANGE_EXCEPTION("%sholds %" PRId64 ", which matches no entry", Where().c_str(), value);
    return value;
  }
  IEnumEntry* GetEntryByName(const gcstring& Symbolic) override {
    NodeMap::Operation op(Map());
    for (EnumEntryNode* e : m_entries)
      if (e->Symbolic() == Symbolic) return e;
    return nullptr;
  }
  IEnumEntry* GetEntry(const int64_t IntValue) override {
    NodeMap::Operation op(Map());
    return FindByValue(IntValue);
  }
  IEnumEntry* GetCurrentEntry(bool Verify, bool IgnoreCache) override {
    NodeMap::Operation op(Map());
    const int64_t value = GetIntValue(Verify, IgnoreCache);
    EnumEntryNode* entry = FindByValue(value);
    // Reached with an unmatched number only when Verify is false; with Verify, GetIntValue has
    // already thrown its out-of-range exception.
    if (!entry) throw RUNTIME_EXCEPTION("%sholds %" PRId64 ", which matches no entry", Where().c_str(), value);
    return entry;
  }

  gcstring ToString(bool Verify, bool IgnoreCache) override { return GetCurrentEntry(Verify, IgnoreCache)->GetSymbolic(); }
  void FromString(const gcstring& ValueStr, bool Verify) override {
    NodeMap::Operation op(Map());
    IEnumEntry* entry = GetEntryByName(ValueStr);
    if (!entry) throw INVALID_ARGUMENT_EXCEPTION("%shas no entry '%s'", Where().c_str(), ValueStr.c_str());
    // The name only supplies the number. Access and availability are checked in SetIntValue, whose
    // own operation runs nested in this one.
    SetIntValue(entry->GetValue(), Verify);
    op.Commit();
  }
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIEnumeration; }

  int64_t ValueAsInt(bool verify, bool ignoreCache) override { return GetIntValue(verify, ignoreCache); }
  void SetFromInt(int64_t value, bool verify) override { SetIntValue(value, verify); }

 protected:
  EAccessMode KindAccessMode() const override { return m_source.AccessMode(); }

 private:
  // The first implemented entry with that value (else the first at all).
  EnumEntryNode* FindByValue(int64_t value) const {
    EnumEntryNode* any = nullptr;
    for (EnumEntryNode* e : m_entries) {
      // Values may repeat. If A and B both hold 1 and only B is implemented, B is returned
      // although A comes first; if neither is, A is returned. A null result means that no entry
      // has the value.
      if (e->Value() != value) continue;
      if (IsImplemented(e->GetAccessMode())) return e;
      if (!any) any = e;
    }
    return any;
  }

  ValueSource<int64_t> m_source{*this};
  // Plain pointers in the order of the description; GetSymbolics, GetEntries and the searches all
  // follow that order.
  std::pmr::vector<EnumEntryNode*> m_entries{Map().Arena()};
};

}  // namespace

NodePtr MakeEnumeration(NodeMap& map, std::string_view name, const pugi::xml_node&) {
  return MakeNode<EnumerationNode>(map, name);
}

}  // namespace GenApi::impl
