// The names a formula node gives its formulas: pVariable (a node, also as
// NAME.Value, NAME.Min, NAME.Max, NAME.Inc), Constant and Expression (a named
// sub-formula), plus names the node kind supplies itself (TO, FROM).
#pragma once

#include <string>
#include <vector>

#include <pugixml.hpp>

#include "formula/formula.h"

namespace GenApi::impl {

class Loader;
class Node;

class FormulaVariables : public formula::Reader {
 public:
  explicit FormulaVariables(Node& owner) : m_owner(owner) {}

  void Parse(const pugi::xml_node& element, Loader& loader);
  // extra: names whose values the caller sets with SetExtra before evaluating.
  formula::Expression Compile(const std::string& text, formula::Mode mode, std::vector<std::string> extra = {});
  void SetExtra(const std::string& name, formula::Value value);
  formula::Value Variable(int slot) override;
  // The access mode the variables allow: NA when one cannot be read.
  bool AllReadable() const;

 private:
  struct Slot {
    enum Kind { Value, Min, Max, Inc, Constant, SubFormula, Extra } kind;
    size_t index;
  };
  struct SubExpression {
    std::string name, text;
    formula::Expression compiled;
    bool evaluating = false;
  };
  int Resolve(std::string_view name);
  int SlotFor(Slot::Kind kind, size_t index);

  Node& m_owner;
  formula::Mode m_mode = formula::Mode::Float;
  std::vector<std::string> m_variableNames;
  std::vector<Node*> m_variables;
  std::vector<std::pair<std::string, formula::Value>> m_constants;
  std::vector<SubExpression> m_expressions;
  std::vector<std::string> m_extraNames;
  std::vector<formula::Value> m_extraValues;
  std::vector<Slot> m_slots;
};

}  // namespace GenApi::impl
