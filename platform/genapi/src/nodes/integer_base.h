// Shared behaviour of the kinds with an integer value (Integer, IntReg,
// MaskedIntReg, IntConverter, IntSwissKnife): access and range checks,
// imposed limits, text forms by representation.
#pragma once

#include <climits>

#include "GenApi/IInteger.h"
#include "nodes/node.h"

namespace GenApi::impl {

// Template for the integer kinds: the public calls do the checking and locking, and a derived kind
// supplies the raw access through the Do... methods. A kind must not expect DoSetValue to see only
// values in range, since Verify may be false.
class IntegerBase : public Node, public virtual IInteger {
 public:
  using Node::Node;

  void Parse(const pugi::xml_node& element, Loader& loader) override;

  void SetValue(int64_t Value, bool Verify = true) override;
  // Assignment verifies the range, while the two read operators below do not.
  IInteger& operator=(int64_t Value) override {
    SetValue(Value);
    return *this;
  }
  int64_t GetValue(bool Verify = false, bool IgnoreCache = false) override;
  int64_t operator()() override { return GetValue(); }
  int64_t operator*() override { return GetValue(); }
  int64_t GetMin() override;
  int64_t GetMax() override;
  EIncMode GetIncMode() override { return fixedIncrement; }
  int64_t GetInc() override;
  int64_autovector_t GetListOfValidValues(bool bounded = true) override;
  ERepresentation GetRepresentation() override;
  gcstring GetUnit() const override { return m_unit; }
  void ImposeMin(int64_t Value) override;
  void ImposeMax(int64_t Value) override;

  gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
  void FromString(const gcstring& ValueStr, bool Verify = true) override;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIInteger; }

  // The entry points for code that holds a plain Node, such as ReadCondition; they go through the
  // same checks as the IInteger calls.
  int64_t ValueAsInt(bool verify, bool ignoreCache) override { return GetValue(verify, ignoreCache); }
  void SetFromInt(int64_t value, bool verify) override { SetValue(value, verify); }
  int64_t MinAsInt() override { return GetMin(); }
  int64_t MaxAsInt() override { return GetMax(); }
  int64_t IncAsInt() override { return GetInc(); }

 protected:
  virtual int64_t DoGetValue(bool verify, bool ignoreCache) = 0;
  virtual void DoSetValue(int64_t value, bool verify) = 0;
  // The defaults place no limit: the full int64_t range in steps of 1, for which CheckRange skips
  // the increment test.
  virtual int64_t DoGetMin() { return INT64_MIN; }
  virtual int64_t DoGetMax() { return INT64_MAX; }
  virtual int64_t DoGetInc() { return 1; }
  virtual ERepresentation DefaultRepresentation() { return PureNumber; }
  void CheckRange(int64_t value);

 private:
  // While undefined, GetRepresentation asks DefaultRepresentation, so a kind can choose its own
  // fallback.
  ERepresentation m_representation = _UndefinedRepresentation;
  std::string m_unit;
  // The widest values mean that nothing is imposed, so GetMin and GetMax need no extra flag.
  int64_t m_imposedMin = INT64_MIN;
  int64_t m_imposedMax = INT64_MAX;
};

}  // namespace GenApi::impl
