// Converter: a float feature computed from another node by a pair of
// formulas (see converter_formulas.h).
#include "nodes/converter_formulas.h"
#include "nodes/float_base.h"
#include "nodes/node_kinds.h"

namespace GenApi::impl {
namespace {

class ConverterNode : public FloatBase {
 public:
  using FloatBase::FloatBase;

  void Parse(const pugi::xml_node& element, Loader& loader) override {
    FloatBase::Parse(element, loader);
    m_formulas.Parse(element, loader);
  }
  // Compiling is separate from Parse; a formula that is already compiled is skipped, so repeated
  // calls do no harm.
  void CompileFormulas() override { m_formulas.Compile(); }

 protected:
  EAccessMode KindAccessMode() const override { return m_formulas.AccessMode(); }
  double DoGetValue(bool verify, bool ignoreCache) override {
    return m_formulas.Read(verify, ignoreCache).AsFloat();
  }
  void DoSetValue(double value, bool verify) override { m_formulas.Write(formula::Value::Float(value), verify); }
  // Limits works out both ends and one is dropped here. If it returns false, low may be
  // unassigned, so the widest finite double stands in: -DBL_MAX here, DBL_MAX for the maximum.
  double DoGetMin() override {
    double low, high;
    return m_formulas.Limits(low, high) ? low : -DBL_MAX;
  }
  double DoGetMax() override {
    double low, high;
    return m_formulas.Limits(low, high) ? high : DBL_MAX;
  }

 private:
  // Float mode applies to both formulas; results are still converted with AsFloat on reading.
  ConverterFormulas m_formulas{*this, formula::Mode::Float};
};

}  // namespace

NodePtr MakeConverter(NodeMap& map, std::string_view name, const pugi::xml_node&) {
  return MakeNode<ConverterNode>(map, name);
}

}  // namespace GenApi::impl
