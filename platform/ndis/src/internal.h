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

// An adapter that indicates lists of its own making: they carry their
// owner in MiniportReserved[1], and go back to it (not to the feeder's
// pool) when the filter returns them. TakeBack takes back the run of its
// own lists at the head of *chain in one step and leaves *chain at the
// first list that is not its own; it is false, at the list, for one of its
// own that was not with the filter. It reads nothing of a list once that
// list is back.
struct ListOwner {
  virtual bool TakeBack(PNET_BUFFER_LIST* chain) = 0;

 protected:
  ~ListOwner() = default;
};
inline ListOwner* OwnerOf(PNET_BUFFER_LIST l) { return static_cast<ListOwner*>(l->MiniportReserved[1]); }
// For a TakeBack: clears the mark (MiniportReserved[2]) of owner's lists at
// the head of *chain, stopping at a list of another owner or at one of its
// own not marked (*ok false); leaves *chain there and returns the count.
inline size_t TakeRun(const ListOwner* owner, PVOID mark, PNET_BUFFER_LIST* chain, bool* ok) {
  size_t n = 0;
  *ok = true;
  PNET_BUFFER_LIST l = *chain;
  for (; l && OwnerOf(l) == owner; l = l->Next, ++n) {
    if (l->MiniportReserved[2] != mark) {
      *ok = false;
      break;
    }
    l->MiniportReserved[2] = nullptr;
  }
  *chain = l;
  return n;
}

// Indicates an adapter's own lists at DISPATCH_LEVEL; false (nothing
// indicated) unless the module is running. A pause waits for it.
bool IndicateOwn(ndis::Feeder::Impl* module, PNET_BUFFER_LIST lists, ULONG n);
// Frames the filter passed up to the protocols.
size_t PassedUpCount(ndis::Feeder::Impl* module);

// Points an MDL at memory of a device (an adapter's receive ring): mapped
// in system space, never into a process.
void DescribeDeviceMemory(PMDL mdl, void* va, ULONG length);

}  // namespace ndis::detail
