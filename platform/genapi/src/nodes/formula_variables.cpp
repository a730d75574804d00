/*
 * Turns the names used in a formula into slot numbers at compile time and the slot numbers into
 * values at evaluation time. Parse collects the variables, constants and sub-formulas; Compile
 * then hands each name to Resolve, and the evaluator calls Variable with the slots it got.
 * Compiled expressions keep these numbers, so m_slots may only grow and must not be reordered.
 * Nodes are read afresh through Variable on each evaluation, and sub-formulas are compiled when
 * first used.
 */
#include "nodes/formula_variables.h"

#include "loader/loader.h"
#include "loader/parse_util.h"
#include "nodes/node.h"

namespace GenApi::impl {

void FormulaVariables::Parse(const pugi::xml_node& element, Loader& loader) {
  size_t variables = 0;
  ForEachChild(element, "pVariable", [&](const ChildElement&) { ++variables; });
  m_variableNames.reserve(variables);
  ForEachChild(element, "pVariable", [&](const ChildElement& v) {
    m_variableNames.emplace_back(NameAttribute(v.node()));
    if (m_variableNames.back().empty())
      throw RUNTIME_EXCEPTION("Node '%s': pVariable without a Name", m_owner.Name().data());
  });
  // The vector gets its final size before binding, because Bind is given the addresses of its
  // elements; growing it later would leave those addresses dangling.
  m_variables.assign(m_variableNames.size(), nullptr);
  size_t i = 0;
  // This second pass visits the elements in the same order as the first, so a name and its node
  // share one index.
  ForEachChild(element, "pVariable",
               [&](const ChildElement& v) { loader.Bind(m_owner, &m_variables[i++], v.text, Link::Read); });

  ForEachChild(element, "Constant", [&](const ChildElement& c) {
    const std::string_view text = Trim(c.text);
    int64_t asInt;
    formula::Value value;
    // The spelling decides the type: "10" becomes the integer 10, while "1.5" and "1e3" become
    // floating-point values.
    if (text.find_first_of(".eE") == std::string_view::npos && TryParseInteger(text, asInt))
      value = formula::Value::Int(asInt);
    else
      value = formula::Value::Float(ParseFloat(text, m_owner.Name(), "Constant"));
    m_constants.emplace_back(NameAttribute(c.node()), value);
  });
  ForEachChild(element, "Expression", [&](const ChildElement& e) {
    // Only the text is stored here, so sub-formulas may refer to each other whatever their order
    // in the description.
    m_expressions.push_back({std::string(NameAttribute(e.node())), e.text, {}, false});
  });
}

formula::Expression FormulaVariables::Compile(const std::string& text, formula::Mode mode,
                                              std::vector<std::string> extra) {
  // Kept for the sub-formulas, which are compiled later from Variable and must use the same mode.
  m_mode = mode;
  for (std::string& name : extra) {
    bool known = false;
    // Several formulas can ask for the same extra name; they then share one value, so a single
    // SetExtra serves them all.
    for (const std::string& n : m_extraNames) known = known || n == name;
    if (!known) {
      m_extraNames.push_back(std::move(name));
      m_extraValues.emplace_back();
    }
  }
  try {
    return formula::Expression::Compile(text, mode, [this](std::string_view name) { return Resolve(name); });
  } catch (const GenericException& e) {
    throw RUNTIME_EXCEPTION("Node '%s': %s", m_owner.Name().data(), e.GetDescription());
  }
}

void FormulaVariables::SetExtra(const std::string& name, formula::Value value) {
  // A name that was not passed to Compile as an extra matches nothing and is ignored.
  for (size_t i = 0; i < m_extraNames.size(); ++i)
    if (m_extraNames[i] == name) m_extraValues[i] = value;
}

int FormulaVariables::SlotFor(Slot::Kind kind, size_t index) {
  // A repeated name reuses its slot, so a formula such as X * X needs one slot, not two.
  for (size_t s = 0; s < m_slots.size(); ++s)
    if (m_slots[s].kind == kind && m_slots[s].index == index) return static_cast<int>(s);
  m_slots.push_back({kind, index});
  return static_cast<int>(m_slots.size()) - 1;
}

int FormulaVariables::Resolve(std::string_view name) {
  // The order of the searches settles clashes: a pVariable hides a Constant of the same name, then
  // come sub-formulas and extras. Only a name that matches none of them in full is split at a dot.
  for (size_t i = 0; i < m_variableNames.size(); ++i)
    if (m_variableNames[i] == name) return SlotFor(Slot::Value, i);
  for (size_t i = 0; i < m_constants.size(); ++i)
    if (m_constants[i].first == name) return SlotFor(Slot::Constant, i);
  for (size_t i = 0; i < m_expressions.size(); ++i)
    if (m_expressions[i].name == name) return SlotFor(Slot::SubFormula, i);
  for (size_t i = 0; i < m_extraNames.size(); ++i)
    if (m_extraNames[i] == name) return SlotFor(Slot::Extra, i);
  // NAME.Value, NAME.Min, NAME.Max, NAME.Inc of a pVariable.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return -1;
  // The split is at the last dot: "A.B.Max" asks for Max of the variable "A.B". An unknown base or
  // attribute ends in -1.
  const std::string_view base = name.substr(0, dot), attribute = name.substr(dot + 1);
  for (size_t i = 0; i < m_variableNames.size(); ++i) {
    if (m_variableNames[i] != base) continue;
    if (attribute == "Value") return SlotFor(Slot::Value, i);
    if (attribute == "Min") return SlotFor(Slot::Min, i);
    if (attribute == "Max") return SlotFor(Slot::Max, i);
    if (attribute == "Inc") return SlotFor(Slot::Inc, i);
  }
  return -1;
}

formula::Value FormulaVariables::Variable(int slot) {
  const Slot& s = m_slots[static_cast<size_t>(slot)];
  switch (s.kind) {
    case Slot::Constant: return m_constants[s.index].second;
    case Slot::Extra: return m_extraValues[s.index];
    case Slot::SubFormula: {
      SubExpression& sub = m_expressions[s.index];
      // If A uses B and B uses A, the second entry into A finds the flag set and throws instead of
      // recursing without end.
      if (sub.evaluating)
        throw LOGICAL_ERROR_EXCEPTION("Node '%s': expression '%s' refers to itself", m_owner.Name().data(),
                                      sub.name.c_str());
      // Compiling can add slots and so move the storage of m_slots, after which s is no longer
      // valid; this branch must not use s from here on. sub stays valid, since m_expressions does
      // not change.
      if (sub.compiled.Empty()) sub.compiled = Compile(sub.text, m_mode);
      sub.evaluating = true;
      try {
        const formula::Value v = sub.compiled.Evaluate(*this);
        sub.evaluating = false;
        return v;
      } catch (...) {
        // The flag is also cleared on failure; otherwise one failed read would make later
        // evaluations report a self-reference.
        sub.evaluating = false;
        throw;
      }
    }
    default: break;
  }
  Node* node = m_variables[s.index];
  const bool isFloat = node->IsFloatValued();
  switch (s.kind) {
    case Slot::Min:
      return isFloat ? formula::Value::Float(node->MinAsFloat()) : formula::Value::Int(node->MinAsInt());
    case Slot::Max:
      return isFloat ? formula::Value::Float(node->MaxAsFloat()) : formula::Value::Int(node->MaxAsInt());
    case Slot::Inc: return formula::Value::Int(node->IncAsInt());
    default:
      return isFloat ? formula::Value::Float(node->ValueAsFloat(false, false))
                     : formula::Value::Int(node->ValueAsInt(false, false));
  }
}

bool FormulaVariables::AllReadable() const {
  // With no variables the result is true, so a formula of constants alone counts as readable.
  for (Node* n : m_variables)
    if (!IsReadable(n->GetAccessMode())) return false;
  return true;
}

}  // namespace GenApi::impl
