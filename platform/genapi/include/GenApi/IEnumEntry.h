/*
 * Presents one enumeration entry as integer, symbolic name or double; IEnumeration's lookups
 * return pointers to it.
 */
#pragma once

#include "GenApi/IValue.h"

namespace GenApi {

struct IEnumEntry : virtual public IValue {
  virtual int64_t GetValue() = 0;
  virtual gcstring GetSymbolic() const = 0;
  virtual double GetNumericValue() = 0;
  virtual bool IsSelfClearing() = 0;
};

}  // namespace GenApi
