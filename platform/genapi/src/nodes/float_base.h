// Shared behaviour of the kinds with a floating-point value (Float, FloatReg,
// Converter, SwissKnife): access and range checks, imposed limits, display
// notation and text forms.
#pragma once

#include <cfloat>

#include "GenApi/IFloat.h"
#include "nodes/node.h"

namespace GenApi::impl {

// A derived kind supplies the Do... methods, and callers use the public ones, which add access
// checks, range checks and imposed limits. Calling a Do... method directly bypasses all of that,
// so other nodes should go through ValueAsFloat, SetFromFloat and the like.
class FloatBase : public Node, public virtual IFloat {
 public:
  using Node::Node;

  void Parse(const pugi::xml_node& element, Loader& loader) override;

  void SetValue(double Value, bool Verify = true) override;
  IFloat& operator=(double Value) override {
    SetValue(Value);
    return *this;
  }
  double GetValue(bool Verify = false, bool IgnoreCache = false) override;
  double operator()() override { return GetValue(); }
  double operator*() override { return GetValue(); }
  double GetMin() override;
  double GetMax() override;
  bool HasInc() override;
  // Follows HasInc at the time of the call, so the mode and the increment agree.
  EIncMode GetIncMode() override { return HasInc() ? fixedIncrement : noIncrement; }
  double GetInc() override;
  double_autovector_t GetListOfValidValues(bool bounded = true) override;
  ERepresentation GetRepresentation() override;
  gcstring GetUnit() const override { return m_unit; }
  EDisplayNotation GetDisplayNotation() const override { return m_notation; }
  int64_t GetDisplayPrecision() const override { return m_precision; }
  void ImposeMin(double Value) override;
  void ImposeMax(double Value) override;

  gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
  void FromString(const gcstring& ValueStr, bool Verify = true) override;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIFloat; }

  bool IsFloatValued() const override { return true; }
  double ValueAsFloat(bool verify, bool ignoreCache) override { return GetValue(verify, ignoreCache); }
  int64_t ValueAsInt(bool verify, bool ignoreCache) override;
  void SetFromFloat(double value, bool verify) override { SetValue(value, verify); }
  // Integers beyond 2^53 in magnitude may lose their last digits here: 9007199254740993 becomes
  // 9007199254740992.
  void SetFromInt(int64_t value, bool verify) override { SetValue(static_cast<double>(value), verify); }
  // Goes through GetMin, so a node that takes its limits from this one also sees the limits
  // imposed here.
  double MinAsFloat() override { return GetMin(); }
  double MaxAsFloat() override { return GetMax(); }
  int64_t MinAsInt() override;
  int64_t MaxAsInt() override;

 protected:
  // Runs after the access check and inside the evaluation guard of GetValue; the range check
  // follows on the result.
  virtual double DoGetValue(bool verify, bool ignoreCache) = 0;
  virtual void DoSetValue(double value, bool verify) = 0;
  // The lowest finite double is -DBL_MAX; DBL_MIN would be the smallest positive normal number.
  virtual double DoGetMin() { return -DBL_MAX; }
  virtual double DoGetMax() { return DBL_MAX; }
  virtual bool DoHasInc() { return false; }
  // GetInc throws unless DoHasInc is true, so a kind that overrides one of the two should override
  // both.
  virtual double DoGetInc() { return 0; }
  void CheckRange(double value);

 private:
  ERepresentation m_representation = _UndefinedRepresentation;
  std::string m_unit;
  EDisplayNotation m_notation = fnAutomatic;
  // Kept as given in the description; only ToString clamps it, so GetDisplayPrecision can return a
  // value outside 0 to 30.
  int64_t m_precision = 6;
  // The starting values are the ends of the finite range, so they leave finite limits unchanged
  // until ImposeMin or ImposeMax is called.
  double m_imposedMin = -DBL_MAX;
  double m_imposedMax = DBL_MAX;
};

// A double clamped into the int64 range, rounded to the nearest integer.
int64_t RoundToInt(double value);

}  // namespace GenApi::impl
