// SwissKnife: a read-only float computed by a formula over other nodes.
#include "loader/parse_util.h"
#include "nodes/float_base.h"
#include "nodes/formula_variables.h"
#include "nodes/node_kinds.h"

namespace GenApi::impl {
namespace {

class SwissKnifeNode : public FloatBase {
 public:
  using FloatBase::FloatBase;

  // Keeps the formula as text only; a syntax error in it does not show up here but when it is
  // compiled.
  void Parse(const pugi::xml_node& element, Loader& loader) override {
    FloatBase::Parse(element, loader);
    m_variables.Parse(element, loader);
    const char* formula = ChildText(element, "Formula");
    if (!formula) throw RUNTIME_EXCEPTION("SwissKnife '%s' has no Formula", Name().data());
    m_text = formula;
  }
  void CompileFormulas() override {
    // Compiles once: a filled m_formula is kept, so calling this ahead of time and again from each
    // read costs nothing more.
    if (m_formula.Empty()) m_formula = m_variables.Compile(m_text, formula::Mode::Float);
  }

 protected:
  // One unreadable variable is enough to make the result unavailable, because the formula needs
  // them all.
  EAccessMode KindAccessMode() const override { return m_variables.AllReadable() ? RO : NA; }
  double DoGetValue(bool, bool) override {
    // Covers a read that comes before anyone has called CompileFormulas.
    CompileFormulas();
    return m_formula.EvaluateFloat(m_variables);
  }
  void DoSetValue(double, bool) override { throw ACCESS_EXCEPTION("%sis read-only", Where().c_str()); }

 private:
  FormulaVariables m_variables{*this};
  std::string m_text;
  formula::Expression m_formula;
};

}  // namespace

NodePtr MakeSwissKnife(NodeMap& map, std::string_view name, const pugi::xml_node&) {
  return MakeNode<SwissKnifeNode>(map, name);
}

}  // namespace GenApi::impl
