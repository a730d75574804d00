// Float: a floating-point feature whose value lives in the node itself, in
// another node, or in a table chosen by a selector, with limits given as
// constants or by other nodes (by default those of the pValue node).
#include "loader/loader.h"
#include "loader/parse_util.h"
#include "nodes/float_base.h"
#include "nodes/node_kinds.h"
#include "nodes/value_source.h"

namespace GenApi::impl {
namespace {

// One limit of a Float. `has` tells whether the description gives one at all; if both a constant
// and a node are given, Get() uses the node.
struct FloatLimit {
  bool has = false;
  double constant = 0;
  Node* node = nullptr;

  void Parse(Node& owner, const pugi::xml_node& element, Loader& loader, const char* tag, const char* pTag) {
    // A text for which the default is taken leaves `has` false, so the limit is looked up as if
    // the element were absent.
    if (const char* c = ChildText(element, tag); c && !TakesDefault(c, owner.Name(), tag, "the one of its value")) {
      has = true;
      constant = ParseFloat(c, owner.Name(), tag);
    }
    if (const char* p = ChildText(element, pTag)) {
      has = true;
      // Bind receives the address of the member, not a value, so the limit must stay where it is
      // once parsed.
      loader.Bind(owner, &node, p, Link::Read);
    }
  }
  double Get() const { return node ? node->ValueAsFloat(false, false) : constant; }
};

class FloatNode : public FloatBase {
 public:
  using FloatBase::FloatBase;

  void Parse(const pugi::xml_node& element, Loader& loader) override {
    FloatBase::Parse(element, loader);
    m_source.Parse(element, loader);
    if (!m_source.Defined()) throw RUNTIME_EXCEPTION("Float '%s' has no value", Name().data());
    m_min.Parse(*this, element, loader, "Min", "pMin");
    m_max.Parse(*this, element, loader, "Max", "pMax");
    m_inc.Parse(*this, element, loader, "Inc", "pInc");
  }

 protected:
  EAccessMode KindAccessMode() const override { return m_source.AccessMode(); }
  double DoGetValue(bool verify, bool ignoreCache) override { return m_source.Get(verify, ignoreCache); }
  void DoSetValue(double value, bool verify) override { m_source.Set(value, verify); }
  double DoGetMin() override {
    // An own limit wins, then the limit of the node the source refers to, then the full double
    // range. Limits imposed at run time are applied on top by FloatBase::GetMin.
    if (m_min.has) return m_min.Get();
    Node* ref = m_source.Reference();
    return ref ? ref->MinAsFloat() : -DBL_MAX;
  }
  double DoGetMax() override {
    if (m_max.has) return m_max.Get();
    Node* ref = m_source.Reference();
    return ref ? ref->MaxAsFloat() : DBL_MAX;
  }
  // Unlike Min and Max, the increment does not fall back to the referenced node: without Inc or
  // pInc there is none.
  bool DoHasInc() override { return m_inc.has; }
  double DoGetInc() override { return m_inc.Get(); }

 private:
  ValueSource<double> m_source{*this};
  FloatLimit m_min, m_max, m_inc;
};

}  // namespace

NodePtr MakeFloat(NodeMap& map, std::string_view name, const pugi::xml_node&) {
  return MakeNode<FloatNode>(map, name);
}

}  // namespace GenApi::impl
