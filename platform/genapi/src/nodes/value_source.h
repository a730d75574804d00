// Where a value node keeps its value: a constant of its own (Value), another
// node (pValue, with pValueCopy nodes written alongside), or a table chosen
// by a selector (pIndex with ValueIndexed/pValueIndexed and a default).
#pragma once

#include <iterator>
#include <type_traits>
#include <vector>

#include <pugixml.hpp>

#include "loader/loader.h"
#include "loader/parse_util.h"
#include "nodes/node.h"

namespace GenApi::impl {

// Get, Set and AccessMode all ask Current() for the entry that holds the value, so the choice
// between constant, node and table is made in one place. The owner node is the one reported as
// changed when a value stored here changes.
template <class T>
class ValueSource {
  static_assert(std::is_same_v<T, int64_t> || std::is_same_v<T, double>);

 public:
  explicit ValueSource(Node& owner) : m_owner(owner) {}

  // The checks run in the order Value, pValue, pIndex, and the last one present decides the kind:
  // with both Value and pValue the node is used.
  void Parse(const pugi::xml_node& element, Loader& loader) {
    const std::string_view name = m_owner.Name();
    if (const char* v = ChildText(element, "Value")) {
      m_local = ParseT(v, "Value");
      m_kind = Kind::Local;
    }
    if (const char* p = ChildText(element, "pValue")) {
      loader.Bind(m_owner, &m_value, p, Link::ReadWrite);
      m_kind = Kind::Reference;
    }
    const std::vector<ChildElement>& children = ChildElements(element);
    size_t copies = 0;
    for (const ChildElement& c : children) copies += c.tag == "pValueCopy";
    // Bind is given the address of an element, so the vector gets its full size first; growing it
    // afterwards would move the elements.
    m_copies.assign(copies, nullptr);
    size_t i = 0;
    for (const ChildElement& c : children)
      if (c.tag == "pValueCopy") loader.Bind(m_owner, &m_copies[i++], c.text, Link::Write);

    if (const char* index = ChildText(element, "pIndex")) {
      loader.Bind(m_owner, &m_index, index, Link::Read);
      m_kind = Kind::Indexed;
      size_t count = 0;
      for (const ChildElement& c : children) count += c.tag == "ValueIndexed" || c.tag == "pValueIndexed";
      // Reserved for the same reason: push_back must not move entries whose node field has already
      // been handed to Bind.
      m_table.reserve(count);
      for (const ChildElement& c : children) {
        const std::string_view tag = c.tag;
        if (tag != "ValueIndexed" && tag != "pValueIndexed") continue;
        Entry e;
        e.index = ParseInteger(c.node().attribute("Index").value(), name, "Index");
        // Added before the link is bound, so that Bind gets the address inside the table and not
        // that of the local e.
        m_table.push_back(e);
        if (tag == "ValueIndexed")
          m_table.back().local = ParseT(c.text, "ValueIndexed");
        else
          loader.Bind(m_owner, &m_table.back().node, c.text, Link::ReadWrite);
      }
      if (const char* d = ChildText(element, "ValueDefault")) m_default.local = ParseT(d, "ValueDefault");
      if (const char* d = ChildText(element, "pValueDefault")) loader.Bind(m_owner, &m_default.node, d, Link::ReadWrite);
    }
  }

  // False when the element had none of Value, pValue and pIndex; the owner can then tell a missing
  // value from a zero.
  bool Defined() const { return m_kind != Kind::None; }
  // The node pValue names, or null.
  Node* Reference() const { return m_kind == Kind::Reference ? m_value : nullptr; }

  T Get(bool verify, bool ignoreCache) {
    Entry* e = Current();
    if (!e) return m_local;
    if (e->node) return Read(*e->node, verify, ignoreCache);
    return e->local;
  }

  // The main value goes first and the copies follow, so if the main write throws, no copy is
  // written.
  void Set(T value, bool verify) {
    Entry* e = Current();
    if (e && e->node) {
      Write(*e->node, value, verify);
    } else {
      // Example: with entries for 0 and 1 and the index at 5, setting 7 appends {5, 7}. Index 5
      // then reads 7, while index 6 still gives the default. A default that names a node is
      // written through that node instead and adds no entry.
      if (e == &m_default)  // an index without an entry of its own gets one
        m_table.push_back({m_index->ValueAsInt(false, false), value, nullptr});
      else if (e)
        e->local = value;
      else
        m_local = value;
      // Reported only for a value stored here; a value in another node is written through that
      // node.
      m_owner.Map().Changed(m_owner, false);
    }
    for (Node* copy : m_copies) Write(*copy, value, verify);
  }

  // The access the source allows: a constant is read-write.
  EAccessMode AccessMode() const {
    if (m_kind == Kind::Reference) return m_value->GetAccessMode();
    if (m_kind == Kind::Indexed) {
      // Must come before Current(), which reads the index. An unreadable index gives NA here
      // instead of an exception.
      if (!IsReadable(m_index->GetAccessMode())) return NA;
      // Current() is not const because it refreshes m_direct, hence the cast.
      const Entry* e = const_cast<ValueSource*>(this)->Current();
      return e && e->node ? e->node->GetAccessMode() : RW;
    }
    return RW;
  }

 private:
  enum class Kind { None, Local, Reference, Indexed };
  struct Entry {
    int64_t index = 0;
    T local{};
    Node* node = nullptr;
  };

  T ParseT(const char* text, const char* element) const {
    if constexpr (std::is_same_v<T, int64_t>)
      return ParseInteger(text, m_owner.Name(), element);
    else
      return ParseFloat(text, m_owner.Name(), element);
  }
  static T Read(Node& n, bool verify, bool ignoreCache) {
    if constexpr (std::is_same_v<T, int64_t>)
      return n.ValueAsInt(verify, ignoreCache);
    else
      return n.ValueAsFloat(verify, ignoreCache);
  }
  static void Write(Node& n, T value, bool verify) {
    if constexpr (std::is_same_v<T, int64_t>)
      n.SetFromInt(value, verify);
    else
      n.SetFromFloat(value, verify);
  }

  // The entry the value lives in; null for the plain constant.
  Entry* Current() {
    switch (m_kind) {
      case Kind::Reference:
        // Wraps the pValue node in an entry, so that Get and Set treat it like a table entry with
        // a node.
        m_direct.node = m_value;
        return &m_direct;
      case Kind::Indexed: {
        const int64_t index = m_index->ValueAsInt(false, false);
        // If two entries carry the same index, the first in document order is found.
        for (Entry& e : m_table)
          if (e.index == index) return &e;
        return &m_default;
      }
      default:
        return nullptr;
    }
  }

  Node& m_owner;
  Kind m_kind = Kind::None;
  T m_local{};
  Node* m_value = nullptr;
  std::vector<Node*> m_copies;
  Node* m_index = nullptr;
  std::vector<Entry> m_table;
  Entry m_default;
  Entry m_direct;
};

}  // namespace GenApi::impl
