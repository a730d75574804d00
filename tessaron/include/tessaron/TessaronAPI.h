#pragma once
// The C++ entry of the library: creates a camera API object that callers own.
// Served by the static C++ library `tessaron`; the shared libTessaron.so
// exports the C functions of tessaron.h only.
#include <memory>

#include "tessaron/ITessaronAPI.h"

namespace tsx {

// Stops the camera API (control of connected devices given up), ends its
// threads and frees it.
struct TessaronAPIDeleter {
  void operator()(ITessaronAPI* api) const;
};
using TessaronAPIPtr = std::unique_ptr<ITessaronAPI, TessaronAPIDeleter>;

// A new, started camera API object, independent of the C API's own. Throws
// what made its start-up fail (no object is left behind then).
TessaronAPIPtr CreateTessaronAPI();

}  // namespace tsx
