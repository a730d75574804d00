#pragma once

#include "GenApi/IEnumEntry.h"
#include "GenApi/IValue.h"

namespace GenApi {

struct IEnumeration : virtual public IValue {
  // Symbolic names of the entries that are available now.
  virtual void GetSymbolics(StringList_t& Symbolics) = 0;
  // Every entry node, in the order of the description.
  virtual void GetEntries(NodeList_t& Entries) = 0;
  virtual IEnumeration& operator=(const gcstring& ValueStr) = 0;
  virtual IEnumeration& operator=(const char* pValueStr) = 0;
  virtual void SetIntValue(int64_t Value, bool Verify = true) = 0;
  virtual gcstring operator*() = 0;
  virtual gcstring operator()() = 0;
  virtual int64_t GetIntValue(bool Verify = false, bool IgnoreCache = false) = 0;
  virtual IEnumEntry* GetEntryByName(const gcstring& Symbolic) = 0;
  virtual IEnumEntry* GetEntry(const int64_t IntValue) = 0;
  virtual IEnumEntry* GetCurrentEntry(bool Verify = false, bool IgnoreCache = false) = 0;
};

}  // namespace GenApi
