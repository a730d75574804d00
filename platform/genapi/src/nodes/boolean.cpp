// Boolean: true when its value equals OnValue (default 1), false when it
// equals OffValue (default 0); any other value is an error.
#include <cinttypes>
#include <strings.h>

#include "GenApi/IBoolean.h"
#include "loader/parse_util.h"
#include "nodes/node_kinds.h"
#include "nodes/value_source.h"

namespace GenApi::impl {
namespace {

class BooleanNode : public Node, public virtual IBoolean {
 public:
  using Node::Node;

  // The node must have a value source; OnValue and OffValue are optional. Where an element is
  // absent or TakesDefault accepts its text, the member initialisers 1 and 0 stay in force.
  void Parse(const pugi::xml_node& element, Loader& loader) override {
    Node::Parse(element, loader);
    m_source.Parse(element, loader);
    if (!m_source.Defined()) throw RUNTIME_EXCEPTION("Boolean '%s' has no value", Name().data());
    if (const char* on = ChildText(element, "OnValue"); on && !TakesDefault(on, Name(), "OnValue", "1"))
      m_on = ParseInteger(on, Name(), "OnValue");
    if (const char* off = ChildText(element, "OffValue"); off && !TakesDefault(off, Name(), "OffValue", "0"))
      m_off = ParseInteger(off, Name(), "OffValue");
  }

  // Writes the integer that stands for the state, so with OnValue 5 true is sent as 5. Commit
  // comes last because it runs the queued inside-lock callbacks, whose exceptions must reach the
  // caller.
  void SetValue(bool Value, bool Verify) override {
    NodeMap::Operation op(Map());
    CheckWritable();
    m_source.Set(Value ? m_on : m_off, Verify);
    op.Commit();
  }
  IBoolean& operator=(bool Value) override {
    SetValue(Value, true);
    return *this;
  }
  bool GetValue(bool Verify, bool IgnoreCache) const override {
    NodeMap::Operation op(Map());
    CheckReadable();
    Evaluating guard(*this, m_evaluatingValue);
    const int64_t v = m_source.Get(Verify, IgnoreCache);
    // OnValue is compared first, so it wins if both values are equal.
    if (v == m_on) return true;
    if (v == m_off) return false;
    throw OUT_OF_RANGE_EXCEPTION("%sholds %" PRId64 ", which is neither OnValue %" PRId64 " nor OffValue %" PRId64,
                                 Where().c_str(), v, m_on, m_off);
  }
  bool operator()() const override { return GetValue(false, false); }

  gcstring ToString(bool Verify, bool IgnoreCache) override { return GetValue(Verify, IgnoreCache) ? "true" : "false"; }
  // Takes the words in any letter case, with surrounding blanks trimmed. "1" and "0" mean the
  // states, not the raw values: with OnValue 5, "1" writes 5 while "5" is rejected.
  void FromString(const gcstring& ValueStr, bool Verify) override {
    const std::string text(Trim(ValueStr));
    if (strcasecmp(text.c_str(), "true") == 0 || text == "1")
      SetValue(true, Verify);
    else if (strcasecmp(text.c_str(), "false") == 0 || text == "0")
      SetValue(false, Verify);
    else
      throw INVALID_ARGUMENT_EXCEPTION("%s'%s' is neither true nor false", Where().c_str(), ValueStr.c_str());
  }
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIBoolean; }

  // Integer view of the state, not of the stored number: with OnValue 5, a stored 5 reads as 1,
  // and setting any nonzero integer writes 5.
  int64_t ValueAsInt(bool verify, bool ignoreCache) override { return GetValue(verify, ignoreCache) ? 1 : 0; }
  void SetFromInt(int64_t value, bool verify) override { SetValue(value != 0, verify); }

 protected:
  EAccessMode KindAccessMode() const override { return m_source.AccessMode(); }

 private:
  // Mutable so that the const GetValue can read through it.
  mutable ValueSource<int64_t> m_source{*this};
  int64_t m_on = 1, m_off = 0;
};

}  // namespace

NodePtr MakeBoolean(NodeMap& map, std::string_view name, const pugi::xml_node&) {
  return MakeNode<BooleanNode>(map, name);
}

}  // namespace GenApi::impl
