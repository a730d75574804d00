// String: a text feature kept in the node itself (Value) or in another
// string node (pValue).
#include <climits>

#include "GenApi/IString.h"
#include "loader/loader.h"
#include "loader/parse_util.h"
#include "nodes/node.h"
#include "nodes/node_kinds.h"

namespace GenApi::impl {
namespace {

// Once m_ref is set, value, maximum length and access mode all come from that node, and m_value is
// no longer consulted, even if the description gave a Value too.
class StringNode : public Node, public virtual IString {
 public:
  using Node::Node;

  void Parse(const pugi::xml_node& element, Loader& loader) override {
    Node::Parse(element, loader);
    if (const char* v = ChildText(element, "Value")) {
      m_value = v;
      // An empty m_value cannot tell an empty text from a missing element, so the presence is kept
      // apart.
      m_hasValue = true;
    }
    if (const char* p = ChildText(element, "pValue")) loader.Bind(*this, &m_ref, p, Link::ReadWrite);
    if (!m_hasValue && !ChildText(element, "pValue")) throw RUNTIME_EXCEPTION("String '%s' has no value", Name().data());
  }
  // The link can lead to any kind of node, so its type is checked once here. The reference casts
  // in the value methods rely on this and do not test again.
  void Finish() override {
    if (m_ref && !dynamic_cast<IString*>(m_ref))
      throw RUNTIME_EXCEPTION("String '%s': pValue '%s' is no string", Name().data(), m_ref->Name().data());
  }

  void SetValue(const gcstring& Value, bool Verify) override {
    NodeMap::Operation op(Map());
    CheckWritable();
    if (m_ref) {
      dynamic_cast<IString&>(*m_ref).SetValue(Value, Verify);
    } else {
      m_value = Value;
      // Only the node's own text is reported as changed here; with pValue the write goes through
      // the other node's SetValue.
      Map().Changed(*this, false);
    }
    op.Commit();
  }
  IString& operator=(const gcstring& Value) override {
    SetValue(Value, true);
    return *this;
  }
  gcstring GetValue(bool Verify, bool IgnoreCache) override {
    NodeMap::Operation op(Map());
    CheckReadable();
    // Held until the method returns, so it also covers the nested GetValue of the referenced node.
    Evaluating guard(*this, m_evaluatingValue);
    return m_ref ? dynamic_cast<IString&>(*m_ref).GetValue(Verify, IgnoreCache) : gcstring(m_value);
  }
  gcstring operator()() override { return GetValue(false, false); }
  gcstring operator*() override { return GetValue(false, false); }
  int64_t GetMaxLength() override {
    NodeMap::Operation op(Map());
    // A text kept in the node itself has no limit of its own.
    return m_ref ? dynamic_cast<IString&>(*m_ref).GetMaxLength() : INT64_MAX;
  }

  gcstring ToString(bool Verify, bool IgnoreCache) override { return GetValue(Verify, IgnoreCache); }
  void FromString(const gcstring& ValueStr, bool Verify) override { SetValue(ValueStr, Verify); }
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIString; }

 protected:
  // A text of its own is read-write; a referenced one is as accessible as the node holding it.
  EAccessMode KindAccessMode() const override { return m_ref ? m_ref->GetAccessMode() : RW; }

 private:
  std::string m_value;
  bool m_hasValue = false;
  Node* m_ref = nullptr;
};

}  // namespace

NodePtr MakeString(NodeMap& map, std::string_view name, const pugi::xml_node&) {
  return MakeNode<StringNode>(map, name);
}

}  // namespace GenApi::impl
