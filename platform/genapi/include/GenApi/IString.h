/*
 * Adds typed string access to IValue's text access; the call and dereference operators read
 * without a choice of Verify or IgnoreCache.
 */
#pragma once

#include "GenApi/IValue.h"

namespace GenApi {

struct IString : virtual public IValue {
  virtual void SetValue(const gcstring& Value, bool Verify = true) = 0;
  virtual IString& operator=(const gcstring& Value) = 0;
  virtual gcstring GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
  virtual gcstring operator()() = 0;
  virtual gcstring operator*() = 0;
  virtual int64_t GetMaxLength() = 0;
};

}  // namespace GenApi
