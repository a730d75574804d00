#pragma once

#include "GenApi/IValue.h"

namespace GenApi {

struct ICommand : virtual public IValue {
  // Writes the command value to the command's register.
  virtual void Execute(bool Verify = true) = 0;
  virtual void operator()() = 0;
  // True once the device no longer reads back the command value (always true
  // for a write-only command).
  virtual bool IsDone(bool Verify = true) = 0;
};

}  // namespace GenApi
