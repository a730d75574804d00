// Any node with a value that has a text form.
#pragma once

#include "GenApi/IBase.h"

namespace GenApi {

class INode;

struct IValue : virtual public IBase {
  virtual INode* GetNode() = 0;
  virtual gcstring ToString(bool Verify = false, bool IgnoreCache = false) = 0;
  virtual void FromString(const gcstring& ValueStr, bool Verify = true) = 0;
  virtual bool IsValueCacheValid() const = 0;
};

}  // namespace GenApi
