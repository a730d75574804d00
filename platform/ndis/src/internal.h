// Shared inside the layer only.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "ndis/host.h"

struct KPROCESS {
  uint32_t id;
  struct Region {
    size_t bytes;
    int fd;           // backing memfd
    size_t fdOffset;  // offset of the region's first byte in fd
    bool owned;       // allocated by Allocate/Adopt (not a kernel mapping)
    int locks;        // MDLs with pages locked in the region
    bool remote;      // an address of another real process, not mapped here
  };
  // Set for a process on the far side of a control socket: user-mode
  // mappings are made and removed there.
  std::function<void*(int fd, size_t offset, size_t bytes)> remoteMap;
  std::function<void(void* base, size_t bytes)> remoteUnmap;
  mutable std::mutex mu;
  std::map<uintptr_t, Region> regions;  // by base address
  // Finds the region containing [p, p+n); nullptr when none.
  Region* find(const void* p, size_t n, uintptr_t* base);
};

namespace ndis::detail {

// Per-thread count of spin locks held (a service call must end with none).
int& HeldSpinLocks();
// Pool memory containing [p, p+n): its memfd (-1 for small allocations)
// and the offset of p in it. False when the range is not pool memory.
bool PoolBacking(const void* p, size_t n, int* fd, size_t* offset);
KPROCESS* CurrentProcess();
void SetCurrentProcess(KPROCESS* p);
// Bug check text for a code.
const char* BugCheckName(ULONG code);
// Runs at the IRQL for the scope, restoring the previous level.
class IrqlScope {
 public:
  explicit IrqlScope(KIRQL level);
  ~IrqlScope();

 private:
  KIRQL old_;
};
void RequireIrqlAtMost(KIRQL level, const char* what);

}  // namespace ndis::detail
