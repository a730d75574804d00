// IntSwissKnife: a read-only integer computed by a formula over other nodes
// (also the form of a computed register address).
#include "loader/parse_util.h"
#include "nodes/formula_variables.h"
#include "nodes/integer_base.h"
#include "nodes/node_kinds.h"

namespace GenApi::impl {
namespace {

class IntSwissKnifeNode : public IntegerBase {
 public:
  using IntegerBase::IntegerBase;

  void Parse(const pugi::xml_node& element, Loader& loader) override {
    IntegerBase::Parse(element, loader);
    m_variables.Parse(element, loader);
    const char* formula = ChildText(element, "Formula");
    if (!formula) throw RUNTIME_EXCEPTION("IntSwissKnife '%s' has no Formula", Name().data());
    // Only stored for now; CompileFormulas turns it into an expression, which needs the names
    // collected by m_variables.Parse.
    m_text = formula;
  }
  void CompileFormulas() override {
    // The test makes repeated calls cheap and harmless, which DoGetValue relies on when it calls
    // this before each evaluation.
    if (m_formula.Empty()) m_formula = m_variables.Compile(m_text, formula::Mode::Integer);
  }

 protected:
  // One unreadable variable is enough to make the result unavailable.
  EAccessMode KindAccessMode() const override { return m_variables.AllReadable() ? RO : NA; }
  // Both flags are ignored: the variables are read with their own calls, which pass false for
  // each.
  int64_t DoGetValue(bool, bool) override {
    CompileFormulas();
    return m_formula.EvaluateInt(m_variables);
  }
  void DoSetValue(int64_t, bool) override { throw ACCESS_EXCEPTION("%sis read-only", Where().c_str()); }

 private:
  // Must be the same object for compiling and evaluating, since the compiled formula refers to its
  // slot numbers.
  FormulaVariables m_variables{*this};
  std::string m_text;
  formula::Expression m_formula;
};

}  // namespace

NodePtr MakeIntSwissKnife(NodeMap& map, std::string_view name, const pugi::xml_node&) {
  return MakeNode<IntSwissKnifeNode>(map, name);
}

}  // namespace GenApi::impl
