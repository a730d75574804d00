// Processes with shared-memory user regions, memory descriptor lists,
// probe and lock, and mappings into system space or a process.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "internal.h"

using namespace ndis::detail;

namespace {
// IoAllocateMdl and IoFreeMdl must use the same tag, because the pool checks it on free.
constexpr ULONG kMdlTag = PoolTag("Mdl ");

struct Mapping {
  void* base;  // page-aligned
  size_t bytes;
  KPROCESS* process;  // nullptr: system space
};
// The layer's private side of an MDL, reached through its internal field. The descriptor is
// borrowed from the pool block or process region behind the pages and is not closed here; -1 means
// there are no pages that can be mapped.
struct MdlState {
  int fd = -1;
  size_t fdOffset = 0;  // offset of StartVa's page in fd
  // Set only when a process region was locked. It stays null for locked pool memory, so
  // MmUnlockPages knows there is no lock count to lower.
  KPROCESS* lockedIn = nullptr;
  // The region's start address, used as a key to look it up again at unlock.
  uintptr_t lockedRegion = 0;
  std::vector<Mapping> mappings;
};
MdlState* State(PMDL m) { return static_cast<MdlState*>(m->internal); }
// Whole pages touched by the buffer, counting its offset in the first page. With 4096-byte pages,
// offset 3840 and 512 bytes sum to 4352, so the span is 8192: two pages for a buffer smaller than
// one.
size_t SpanBytes(const MDL* m) {
  return (m->ByteOffset + m->ByteCount + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE;
}
// Null stands for the system process, so threads that never enter a ProcessScope still have a
// current process.
thread_local KPROCESS* tProcess = nullptr;
}  // namespace

// Call with mu held; the returned pointer is good only while it is. The range must lie in one
// region, so a buffer crossing two adjacent regions is refused.
KPROCESS::Region* KPROCESS::find(const void* p, size_t n, uintptr_t* base) {
  auto a = reinterpret_cast<uintptr_t>(p);
  auto it = regions.upper_bound(a);
  if (it == regions.begin()) return nullptr;
  --it;
  // The second test rejects a length so large that the end address wraps round to a small number
  // and would pass the first.
  if (a + n > it->first + it->second.bytes || a + n < a) return nullptr;
  if (base) *base = it->first;
  return &it->second;
}

// ---------------------------------------------------------------- processes
ndis::Process::Process(uint32_t id) : k_(new KPROCESS) { k_->id = id; }
// The lock counts of all regions are checked before the first one is unmapped.
ndis::Process::~Process() {
  std::lock_guard<std::mutex> g(k_->mu);
  for (auto& [base, r] : k_->regions) {
    // A process must not end while a driver holds its pages locked.
    if (r.locks) KeBugCheckEx(DRIVER_LEFT_LOCKED_PAGES_IN_PROCESS, base, r.locks, k_->id, 0);
  }
  for (auto& [base, r] : k_->regions) {
    // Remote regions have no mapping at this address here. Regions made by mapping an MDL are not
    // owned: they are unmapped, but their descriptor belongs to the memory behind the MDL.
    if (!r.remote) munmap(reinterpret_cast<void*>(base), r.bytes);
    if (r.owned) close(r.fd);
  }
}
uint32_t ndis::Process::id() const { return k_->id; }
KPROCESS* ndis::Process::kernel() { return k_.get(); }

// Rounds up to whole pages, and a request for 0 bytes still gets one page.
void* ndis::Process::Allocate(size_t bytes) {
  int fd = memfd_create("user", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  size_t n = (bytes + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE;
  if (n == 0) n = PAGE_SIZE;
  if (ftruncate(fd, static_cast<off_t>(n)) != 0) {
    close(fd);
    return nullptr;
  }
  void* p = Adopt(fd, n);
  // Adopt takes over the descriptor only on success, so after a failure it is still ours to close.
  if (!p) close(fd);
  return p;
}
void* ndis::Process::Adopt(int fd, size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return nullptr;
  std::lock_guard<std::mutex> g(k_->mu);
  k_->regions[reinterpret_cast<uintptr_t>(p)] = {bytes, fd, 0, true, 0, false};
  return p;
}
// Records a region whose address is valid elsewhere, without mapping anything here. Probes and
// locks then accept the address, and the descriptor is closed along with the region.
void ndis::Process::AdoptRemote(uint64_t address, int fd, size_t bytes) {
  std::lock_guard<std::mutex> g(k_->mu);
  k_->regions[static_cast<uintptr_t>(address)] = {bytes, fd, 0, true, 0, true};
}
// Takes the start address of a region. Other addresses, and regions made by mapping an MDL, are
// ignored without an error; a region with locked pages is a bug check.
void ndis::Process::Free(void* p) {
  std::lock_guard<std::mutex> g(k_->mu);
  auto it = k_->regions.find(reinterpret_cast<uintptr_t>(p));
  if (it == k_->regions.end() || !it->second.owned) return;
  if (it->second.locks)
    KeBugCheckEx(DRIVER_LEFT_LOCKED_PAGES_IN_PROCESS, it->first, it->second.locks, k_->id, 1);
  if (!it->second.remote) munmap(p, it->second.bytes);
  close(it->second.fd);
  k_->regions.erase(it);
}
bool ndis::Process::Contains(const void* p, size_t n) const {
  std::lock_guard<std::mutex> g(k_->mu);
  return k_->find(p, n, nullptr) != nullptr;
}

ndis::Process& ndis::SystemProcess() {
  // Never destroyed, so the destructor's checks do not run against it at exit while other threads
  // may still use it.
  static Process* p = new Process(4);
  return *p;
}
KPROCESS* ndis::detail::CurrentProcess() {
  return tProcess ? tProcess : ndis::SystemProcess().kernel();
}
void ndis::detail::SetCurrentProcess(KPROCESS* p) { tProcess = p; }
// Scopes nest: each one saves the process current at its start and puts it back. It affects the
// calling thread alone.
ndis::ProcessScope::ProcessScope(Process& p) : previous_(tProcess) { tProcess = p.kernel(); }
ndis::ProcessScope::~ProcessScope() { tProcess = previous_; }

PEPROCESS PsGetCurrentProcess() { return CurrentProcess(); }
HANDLE PsGetCurrentProcessId() {
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(CurrentProcess()->id));
}

// ---------------------------------------------------------------- probes
static void ProbeUser(const volatile void* address, SIZE_T length, ULONG alignment) {
  // A zero length passes whatever the address, even a misaligned one, since no byte would be
  // touched.
  if (length == 0) return;
  if (alignment > 1 && reinterpret_cast<uintptr_t>(address) % alignment)
    ExRaiseStatus(STATUS_DATATYPE_MISALIGNMENT);
  KPROCESS* p = CurrentProcess();
  std::lock_guard<std::mutex> g(p->mu);
  // The address is looked up in the region table and never touched, so a bad pointer leads to an
  // exception and not to a fault.
  if (!p->find(const_cast<const void*>(address), length, nullptr))
    ExRaiseStatus(STATUS_ACCESS_VIOLATION);
}
void ProbeForRead(const volatile void* address, SIZE_T length, ULONG alignment) {
  ProbeUser(address, length, alignment);
}
void ProbeForWrite(volatile void* address, SIZE_T length, ULONG alignment) {
  ProbeUser(address, length, alignment);
}

// ---------------------------------------------------------------- MDLs
PMDL IoAllocateMdl(PVOID va, ULONG length, BOOLEAN, BOOLEAN, IRP*) {
  RequireIrqlAtMost(DISPATCH_LEVEL, "IoAllocateMdl");
  if (length == 0) return nullptr;
  auto* m = static_cast<PMDL>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(MDL), kMdlTag));
  if (!m) return nullptr;
  // Pool memory arrives filled with a pattern, which would otherwise read as set flags.
  std::memset(m, 0, sizeof *m);
  auto a = reinterpret_cast<uintptr_t>(va);
  // Splits the address into page and offset: with 4096-byte pages, 0x12345 gives StartVa 0x12000
  // and ByteOffset 0x345.
  m->StartVa = reinterpret_cast<PVOID>(a & ~uintptr_t{PAGE_SIZE - 1});
  m->ByteOffset = static_cast<ULONG>(a & (PAGE_SIZE - 1));
  m->ByteCount = length;
  m->Size = sizeof(MDL);
  m->internal = new MdlState;
  return m;
}

// Pages must be unlocked and user mappings removed first. Remaining system mappings are cleared
// here, which matters for nonpaged pool MDLs, as they never go through MmUnlockPages.
void IoFreeMdl(PMDL mdl) {
  MdlState* s = State(mdl);
  if (mdl->MdlFlags & MDL_PAGES_LOCKED)
    KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x1003 /* MDL freed while locked */,
                 reinterpret_cast<ULONG_PTR>(mdl), 0, 0);
  for (const Mapping& mp : s->mappings)
    if (mp.process)
      KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x1004 /* MDL freed while mapped */,
                   reinterpret_cast<ULONG_PTR>(mdl), 0, 0);
  for (const Mapping& mp : s->mappings) munmap(mp.base, mp.bytes);
  delete s;
  ExFreePoolWithTag(mdl, kMdlTag);
}

void MmBuildMdlForNonPagedPool(PMDL mdl) {
  int fd;
  size_t off;
  if (!PoolBacking(MmGetMdlVirtualAddress(mdl), mdl->ByteCount, &fd, &off))
    KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x1005 /* not pool memory */,
                 reinterpret_cast<ULONG_PTR>(mdl), 0, 0);
  MdlState* s = State(mdl);
  s->fd = fd;
  // For a page-sized block this is the offset of the page holding the buffer: 0x1234 less
  // ByteOffset 0x234 gives 0x1000, aligned as mmap requires. Heap blocks have fd -1 and do not use
  // it.
  s->fdOffset = off - mdl->ByteOffset;
  mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
  mdl->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL;
}

// Looks in the current process first, in either mode, then in the pool for kernel mode. If neither
// holds the range it throws and leaves the MDL unchanged, so the caller must not unlock it
// afterwards.
void MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE mode, LOCK_OPERATION) {
  RequireIrqlAtMost(APC_LEVEL, "MmProbeAndLockPages");
  if (mdl->MdlFlags & (MDL_PAGES_LOCKED | MDL_SOURCE_IS_NONPAGED_POOL))
    KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x1006 /* locked twice */,
                 reinterpret_cast<ULONG_PTR>(mdl), 0, 0);
  MdlState* s = State(mdl);
  void* va = MmGetMdlVirtualAddress(mdl);
  KPROCESS* p = CurrentProcess();
  {
    std::lock_guard<std::mutex> g(p->mu);
    uintptr_t base;
    KPROCESS::Region* r = p->find(va, mdl->ByteCount, &base);
    if (r) {
      // While this is above zero, freeing the region or ending the process is a bug check. Several
      // MDLs may lock one region, each adding one.
      ++r->locks;
      s->fd = r->fd;
      // The region may itself start partway into its descriptor, as mapped MDL regions do. A
      // region at file offset 0x2000 with the buffer's page 0x1000 into it gives 0x3000.
      s->fdOffset = r->fdOffset + (reinterpret_cast<uintptr_t>(mdl->StartVa) - base);
      s->lockedIn = p;
      s->lockedRegion = base;
      mdl->Process = p;
      mdl->MdlFlags |= MDL_PAGES_LOCKED;
      return;
    }
  }
  int fd;
  size_t off;
  if (mode == KernelMode && PoolBacking(va, mdl->ByteCount, &fd, &off)) {
    s->fd = fd;
    s->fdOffset = off - mdl->ByteOffset;
    mdl->MdlFlags |= MDL_PAGES_LOCKED;
    return;
  }
  ExRaiseStatus(STATUS_ACCESS_VIOLATION);
}

// User mappings must already be gone. System mappings end here, so an address from
// MmGetSystemAddressForMdlSafe is dead after this call.
void MmUnlockPages(PMDL mdl) {
  RequireIrqlAtMost(DISPATCH_LEVEL, "MmUnlockPages");
  if (!(mdl->MdlFlags & MDL_PAGES_LOCKED))
    KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x1007 /* not locked */,
                 reinterpret_cast<ULONG_PTR>(mdl), 0, 0);
  MdlState* s = State(mdl);
  for (const Mapping& mp : s->mappings)
    if (mp.process)
      KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x1008 /* unlocked while user-mapped */,
                   reinterpret_cast<ULONG_PTR>(mdl), 0, 0);
  // Unlocking ends the system mapping.
  for (const Mapping& mp : s->mappings) munmap(mp.base, mp.bytes);
  s->mappings.clear();
  if (s->lockedIn) {
    // Uses the process stored at lock time and not the current one, so the unlock may run in
    // another context.
    std::lock_guard<std::mutex> g(s->lockedIn->mu);
    auto it = s->lockedIn->regions.find(s->lockedRegion);
    if (it != s->lockedIn->regions.end()) --it->second.locks;
    s->lockedIn = nullptr;
  }
  mdl->MdlFlags &= static_cast<USHORT>(~(MDL_PAGES_LOCKED | MDL_MAPPED_TO_SYSTEM_VA));
  mdl->MappedSystemVa = nullptr;
  mdl->Process = nullptr;
}

// Each call that reaches the mapping step makes a new mapping of the same pages. The address
// returned includes ByteOffset and is the one to pass to MmUnmapLockedPages.
PVOID MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE mode, MEMORY_CACHING_TYPE, PVOID,
                                   ULONG bugCheckOnFailure, ULONG) {
  if (!(mdl->MdlFlags & (MDL_PAGES_LOCKED | MDL_SOURCE_IS_NONPAGED_POOL)))
    KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x1009 /* pages not locked */,
                 reinterpret_cast<ULONG_PTR>(mdl), 0, 0);
  if (mode == UserMode) RequireIrqlAtMost(APC_LEVEL, "MmMapLockedPagesSpecifyCache(UserMode)");
  else RequireIrqlAtMost(DISPATCH_LEVEL, "MmMapLockedPagesSpecifyCache");
  MdlState* s = State(mdl);
  if (s->fd < 0) {
    // Small pool blocks have no pages of their own: system space only.
    if (mode == KernelMode && (mdl->MdlFlags & MDL_SOURCE_IS_NONPAGED_POOL))
      return mdl->MappedSystemVa;
    if (bugCheckOnFailure) KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x100A, 0, 0, 0);
    return nullptr;
  }
  size_t bytes = SpanBytes(mdl);
  KPROCESS* p = mode == UserMode ? CurrentProcess() : nullptr;
  bool remote = p && p->remoteMap;
  // A process with a remoteMap hook gets the pages mapped through it, and the address returned
  // need not be valid here.
  void* base = remote ? p->remoteMap(s->fd, s->fdOffset, bytes)
                      : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, s->fd,
                             static_cast<off_t>(s->fdOffset));
  if (base == MAP_FAILED || base == nullptr) {
    if (bugCheckOnFailure) KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x100A, 1, 0, 0);
    return nullptr;
  }
  if (p) {
    std::lock_guard<std::mutex> g(p->mu);
    // Recording the region lets the process pass this address to probes and locks. It is marked as
    // not owned, so Free ignores it and the descriptor is not closed twice.
    p->regions[reinterpret_cast<uintptr_t>(base)] = {bytes, s->fd, s->fdOffset, false, 0, remote};
  }
  s->mappings.push_back({base, bytes, p});
  void* va = static_cast<char*>(base) + mdl->ByteOffset;
  if (!p) {
    mdl->MappedSystemVa = va;
    mdl->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
  }
  return va;
}

void MmUnmapLockedPages(PVOID va, PMDL mdl) {
  MdlState* s = State(mdl);
  // Undoes the ByteOffset added when mapping, giving the page-aligned base that was stored.
  void* base = static_cast<char*>(va) - mdl->ByteOffset;
  for (auto it = s->mappings.begin(); it != s->mappings.end(); ++it) {
    if (it->base != base) continue;
    if (it->process) {
      RequireIrqlAtMost(APC_LEVEL, "MmUnmapLockedPages(user)");
      // A user mapping is removed in the context of its own process.
      if (it->process != CurrentProcess())
        KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x100B /* other process */,
                     reinterpret_cast<ULONG_PTR>(mdl), 0, 0);
      bool remote;
      {
        std::lock_guard<std::mutex> g(it->process->mu);
        auto r = it->process->regions.find(reinterpret_cast<uintptr_t>(base));
        // Read before the erase, since the region record is what tells how to unmap.
        remote = r != it->process->regions.end() && r->second.remote;
        it->process->regions.erase(reinterpret_cast<uintptr_t>(base));
      }
      // A remote address means nothing in this address space; munmap here could remove an
      // unrelated local mapping.
      if (remote) {
        if (it->process->remoteUnmap) it->process->remoteUnmap(it->base, it->bytes);
        s->mappings.erase(it);
        return;
      }
    } else {
      mdl->MappedSystemVa = nullptr;
      mdl->MdlFlags &= static_cast<USHORT>(~MDL_MAPPED_TO_SYSTEM_VA);
    }
    munmap(it->base, it->bytes);
    s->mappings.erase(it);
    return;
  }
  KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x100C /* not a mapping of this MDL */,
               reinterpret_cast<ULONG_PTR>(va), reinterpret_cast<ULONG_PTR>(mdl), 0);
}

// Fills in an MDL for memory that already has a system address. With the nonpaged pool flag set,
// MmGetSystemAddressForMdlSafe returns MappedSystemVa directly and never looks at the internal
// state, which is not set up here.
void ndis::detail::DescribeDeviceMemory(PMDL mdl, void* va, ULONG length) {
  auto a = reinterpret_cast<uintptr_t>(va);
  mdl->StartVa = reinterpret_cast<PVOID>(a & ~uintptr_t{PAGE_SIZE - 1});
  mdl->ByteOffset = static_cast<ULONG>(a & (PAGE_SIZE - 1));
  mdl->ByteCount = length;
  mdl->MappedSystemVa = va;
  mdl->MdlFlags = MDL_SOURCE_IS_NONPAGED_POOL;
}

// The first call on locked pages creates the mapping and later calls reuse it. Returns null if
// mapping fails, because it asks for no bug check, so callers must test the result.
PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, ULONG priority) {
  if (mdl->MdlFlags & (MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL))
    return mdl->MappedSystemVa;
  return MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, nullptr, FALSE, priority);
}
