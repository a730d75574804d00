/*
 * Adds typed double access to IValue's text access, together with limits, an increment and display
 * hints. The operators take no Verify or IgnoreCache argument, so call SetValue() or GetValue() to
 * choose those.
 */
#pragma once

#include "GenApi/IValue.h"

namespace GenApi {

struct IFloat : virtual public IValue {
  virtual void SetValue(double Value, bool Verify = true) = 0;
  virtual IFloat& operator=(double Value) = 0;
  virtual double GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
  virtual double operator()() = 0;
  virtual double operator*() = 0;
  virtual double GetMin() = 0;
  virtual double GetMax() = 0;
  // IInteger has no such test: a float may lack an increment, so ask here before relying on
  // GetInc().
  virtual bool HasInc() = 0;
  virtual EIncMode GetIncMode() = 0;
  virtual double GetInc() = 0;
  virtual double_autovector_t GetListOfValidValues(bool bounded = true) = 0;
  virtual ERepresentation GetRepresentation() = 0;
  virtual gcstring GetUnit() const = 0;
  virtual EDisplayNotation GetDisplayNotation() const = 0;
  virtual int64_t GetDisplayPrecision() const = 0;
  virtual void ImposeMin(double Value) = 0;
  virtual void ImposeMax(double Value) = 0;
};

}  // namespace GenApi
