// Root of every GenApi interface.
#pragma once

#include "GenApi/Types.h"

namespace GenApi {

struct IBase {
  virtual ~IBase() = default;
  virtual EAccessMode GetAccessMode() const = 0;
};

// Null-tolerant access tests: a null pointer is neither readable nor writable.
inline bool IsReadable(const IBase* p) { return p && IsReadable(p->GetAccessMode()); }
inline bool IsWritable(const IBase* p) { return p && IsWritable(p->GetAccessMode()); }
inline bool IsImplemented(const IBase* p) { return p && IsImplemented(p->GetAccessMode()); }
inline bool IsAvailable(const IBase* p) { return p && IsAvailable(p->GetAccessMode()); }

}  // namespace GenApi
