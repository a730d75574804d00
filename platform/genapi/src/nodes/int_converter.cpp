// IntConverter: an integer feature computed from another node by a pair of
// formulas evaluated in integer mode (see converter_formulas.h).
#include <cmath>

#include "nodes/converter_formulas.h"
#include "nodes/integer_base.h"
#include "nodes/node_kinds.h"

namespace GenApi::impl {
namespace {

// Integers pass untouched, without a detour through double that would cost digits above 2^53.
// Fractions are cut toward zero, 2.9 to 2 and -2.9 to -2, and a finite value beyond the int64
// range is clamped by RoundToInt. Infinity and NaN throw.
int64_t ToInt(const formula::Value& v) {
  if (!v.isFloat) return v.i;
  if (!std::isfinite(v.d)) throw RUNTIME_EXCEPTION("Converter value %g is no integer", v.d);
  return RoundToInt(std::trunc(v.d));
}

class IntConverterNode : public IntegerBase {
 public:
  using IntegerBase::IntegerBase;

  void Parse(const pugi::xml_node& element, Loader& loader) override {
    IntegerBase::Parse(element, loader);
    m_formulas.Parse(element, loader);
  }
  void CompileFormulas() override { m_formulas.Compile(); }

 protected:
  EAccessMode KindAccessMode() const override { return m_formulas.AccessMode(); }
  int64_t DoGetValue(bool verify, bool ignoreCache) override { return ToInt(m_formulas.Read(verify, ignoreCache)); }
  void DoSetValue(int64_t value, bool verify) override { m_formulas.Write(formula::Value::Int(value), verify); }
  // Without limits from the formulas the full int64 range applies; low and high are read only when
  // Limits returns true.
  int64_t DoGetMin() override {
    double low, high;
    // Limits are rounded to the nearest integer, not cut as values are: a low of 1.6 gives a
    // minimum of 2.
    return m_formulas.Limits(low, high) ? RoundToInt(low) : INT64_MIN;
  }
  int64_t DoGetMax() override {
    double low, high;
    return m_formulas.Limits(low, high) ? RoundToInt(high) : INT64_MAX;
  }

 private:
  ConverterFormulas m_formulas{*this, formula::Mode::Integer};
};

}  // namespace

NodePtr MakeIntConverter(NodeMap& map, std::string_view name, const pugi::xml_node&) {
  return MakeNode<IntConverterNode>(map, name);
}

}  // namespace GenApi::impl
