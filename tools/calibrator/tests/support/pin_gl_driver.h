// Keeps the software GL driver loaded until the leak check at exit, so that
// its process-lifetime allocations are attributed to it and suppressed.
#pragma once

#include <dlfcn.h>

namespace calibrator_test {

inline void PinGlDriver() {
  static void* pinned = ::dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
  (void)pinned;
}

}  // namespace calibrator_test
