// Integer: an integer feature whose value lives in the node itself, in
// another node, or in a table chosen by a selector, with limits given as
// constants or by other nodes (by default those of the pValue node).
#include "loader/loader.h"
#include "loader/parse_util.h"
#include "nodes/integer_base.h"
#include "nodes/node_kinds.h"
#include "nodes/value_source.h"

namespace GenApi::impl {
namespace {

// One limit (Min, Max or Inc): a constant, a node, or absent.
struct IntLimit {
  bool has = false;
  int64_t constant = 0;
  Node* node = nullptr;

  void Parse(Node& owner, const pugi::xml_node& element, Loader& loader, const char* tag, const char* pTag) {
    if (const char* c = ChildText(element, tag); c && !TakesDefault(c, owner.Name(), tag, "the one of its value")) {
      has = true;
      constant = ParseInteger(c, owner.Name(), tag);
    }
    if (const char* p = ChildText(element, pTag)) {
      has = true;
      loader.Bind(owner, &node, p, Link::Read);
    }
  }
  int64_t Get() const { return node ? node->ValueAsInt(false, false) : constant; }
};

class IntegerNode : public IntegerBase {
 public:
  using IntegerBase::IntegerBase;

  void Parse(const pugi::xml_node& element, Loader& loader) override {
    IntegerBase::Parse(element, loader);
    m_source.Parse(element, loader);
    if (!m_source.Defined()) throw RUNTIME_EXCEPTION("Integer '%s' has no value", Name().data());
    m_min.Parse(*this, element, loader, "Min", "pMin");
    m_max.Parse(*this, element, loader, "Max", "pMax");
    m_inc.Parse(*this, element, loader, "Inc", "pInc");
  }

 protected:
  EAccessMode KindAccessMode() const override { return m_source.AccessMode(); }
  int64_t DoGetValue(bool verify, bool ignoreCache) override { return m_source.Get(verify, ignoreCache); }
  void DoSetValue(int64_t value, bool verify) override { m_source.Set(value, verify); }
  int64_t DoGetMin() override {
    if (m_min.has) return m_min.Get();
    Node* ref = m_source.Reference();
    return ref ? ref->MinAsInt() : INT64_MIN;
  }
  int64_t DoGetMax() override {
    if (m_max.has) return m_max.Get();
    Node* ref = m_source.Reference();
    return ref ? ref->MaxAsInt() : INT64_MAX;
  }
  int64_t DoGetInc() override {
    if (m_inc.has) return m_inc.Get();
    Node* ref = m_source.Reference();
    return ref ? ref->IncAsInt() : 1;
  }

 private:
  ValueSource<int64_t> m_source{*this};
  IntLimit m_min, m_max, m_inc;
};

}  // namespace

NodePtr MakeInteger(NodeMap& map, std::string_view name, const pugi::xml_node&) {
  return MakeNode<IntegerNode>(map, name);
}

}  // namespace GenApi::impl
