// The two formulas of Converter and IntConverter: FormulaFrom turns the
// pValue node's value (TO) into the converter's value, FormulaTo turns a
// value to be written (FROM) into the pValue node's value. The converter's
// limits are FormulaFrom of the pValue node's limits, in ascending order.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>

#include "loader/loader.h"
#include "loader/parse_util.h"
#include "nodes/float_base.h"
#include "nodes/formula_variables.h"
#include "nodes/node.h"

namespace GenApi::impl {

// Parse must come first: it stores the texts and binds the pValue node. Compilation may wait,
// since From and Write compile on demand. Both directions share one m_variables, in which TO or
// FROM is set just before evaluation.
class ConverterFormulas {
 public:
  ConverterFormulas(Node& owner, formula::Mode mode) : m_owner(owner), m_mode(mode), m_variables(owner) {}

  void Parse(const pugi::xml_node& element, Loader& loader) {
    m_variables.Parse(element, loader);
    const char* to = ChildText(element, "FormulaTo");
    const char* from = ChildText(element, "FormulaFrom");
    const char* value = ChildText(element, "pValue");
    if (!to || !from || !value)
      throw RUNTIME_EXCEPTION("Converter '%s' needs FormulaTo, FormulaFrom and pValue", m_owner.Name().data());
    m_toText = to;
    m_fromText = from;
    loader.Bind(m_owner, &m_value, value, Link::ReadWrite);
  }

  void Compile() {
    // An empty expression marks one not yet compiled, so each text is compiled once. Both formulas
    // are compiled with both names, FROM and TO.
    if (m_to.Empty()) m_to = m_variables.Compile(m_toText, m_mode, {"FROM", "TO"});
    if (m_from.Empty()) m_from = m_variables.Compile(m_fromText, m_mode, {"FROM", "TO"});
  }

  Node& Target() const { return *m_value; }

  formula::Value From(formula::Value to) {
    Compile();
    m_variables.SetExtra("TO", to);
    return m_from.Evaluate(m_variables);
  }

  // The value enters the formula in the pValue node's own type, so an integer node is not read
  // through a double.
  formula::Value Read(bool verify, bool ignoreCache) {
    return From(m_value->IsFloatValued() ? formula::Value::Float(m_value->ValueAsFloat(verify, ignoreCache))
                                         : formula::Value::Int(m_value->ValueAsInt(verify, ignoreCache)));
  }

  void Write(formula::Value from, bool verify) {
    Compile();
    m_variables.SetExtra("FROM", from);
    const formula::Value to = m_to.Evaluate(m_variables);
    if (m_value->IsFloatValued()) {
      m_value->SetFromFloat(to.AsFloat(), verify);
      return;
    }
    // Only an integer target gets here. NaN has no integer to round to, so it is refused before
    // RoundToInt; a result such as 2.6 is rounded, and an integer result is passed on as it is.
    if (to.isFloat && std::isnan(to.d))
      throw OUT_OF_RANGE_EXCEPTION("Formula '%s' of '%s' gives NaN for %g, which the integer '%s' cannot take",
                                   m_toText.c_str(), m_owner.Name().data(), from.AsFloat(), m_value->Name().data());
    m_value->SetFromInt(to.isFloat ? RoundToInt(to.d) : to.i, verify);
  }

  // FormulaFrom of the pValue node's two limits, lower first; false when
  // they cannot be evaluated.
  bool Limits(double& low, double& high) {
    try {
      const bool isFloat = m_value->IsFloatValued();
      const formula::Value a = From(isFloat ? formula::Value::Float(m_value->MinAsFloat())
                                            : formula::Value::Int(m_value->MinAsInt()));
      const formula::Value b = From(isFloat ? formula::Value::Float(m_value->MaxAsFloat())
                                            : formula::Value::Int(m_value->MaxAsInt()));
      // A falling formula swaps the ends: for 100 - TO with TO from 0 to 10, a is 100 and b is 90,
      // giving low 90 and high 100.
      low = std::min(a.AsFloat(), b.AsFloat());
      high = std::max(a.AsFloat(), b.AsFloat());
      return low == low && high == high;  // not NaN
    } catch (const GenericException&) {
      // The outputs may be unassigned here, so callers must test the result before using them.
      return false;
    }
  }

  // A single unreadable variable makes the converter NA, for writing too, because the formulas may
  // need it; otherwise the pValue node decides.
  EAccessMode AccessMode() const {
    return m_variables.AllReadable() ? m_value->GetAccessMode() : NA;
  }

 private:
  Node& m_owner;
  formula::Mode m_mode;
  FormulaVariables m_variables;
  // Kept after parsing for the later compilation and for the error message in Write.
  std::string m_toText, m_fromText;
  formula::Expression m_to, m_from;
  // Filled in through the address given to Bind. The methods that use it do not test for null, so
  // it must be bound before they run.
  Node* m_value = nullptr;
};

}  // namespace GenApi::impl
