// Kernel core: status exceptions, bug checks, lists, IRQL, spin locks,
// clock, pool with tags, DPCs and timers on their own thread.
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <sstream>
#include <thread>

#include "internal.h"

using namespace ndis::detail;

// Carries the status to the catch site; what() has the same text for each status, so handlers have
// to read the status field to tell causes apart.
NtException::NtException(NTSTATUS s) : std::runtime_error("kernel exception"), status(s) {}
// Does not return. ProbeUser and MmProbeAndLockPages rely on the throw to leave the function, and
// the unwinding releases any lock_guard they hold.
void ExRaiseStatus(NTSTATUS status) { throw NtException(status); }

// Codes outside the table still print, under the generic name, so a new code works before it is
// added here.
const char* ndis::detail::BugCheckName(ULONG code) {
  switch (code) {
    case IRQL_NOT_LESS_OR_EQUAL: return "IRQL_NOT_LESS_OR_EQUAL";
    case IRQL_NOT_GREATER_OR_EQUAL: return "IRQL_NOT_GREATER_OR_EQUAL";
    case SPIN_LOCK_ALREADY_OWNED: return "SPIN_LOCK_ALREADY_OWNED";
    case SPIN_LOCK_NOT_OWNED: return "SPIN_LOCK_NOT_OWNED";
    case BAD_POOL_CALLER: return "BAD_POOL_CALLER";
    case DRIVER_LEFT_LOCKED_PAGES_IN_PROCESS: return "DRIVER_LEFT_LOCKED_PAGES_IN_PROCESS";
    case MULTIPLE_IRP_COMPLETE_REQUESTS: return "MULTIPLE_IRP_COMPLETE_REQUESTS";
    case IRQL_GT_ZERO_AT_SYSTEM_SERVICE: return "IRQL_GT_ZERO_AT_SYSTEM_SERVICE";
    case KERNEL_SECURITY_CHECK_FAILURE: return "KERNEL_SECURITY_CHECK_FAILURE";
    case DRIVER_VERIFIER_DETECTED_VIOLATION: return "DRIVER_VERIFIER_DETECTED_VIOLATION";
    case NDIS_INTERNAL_ERROR: return "NDIS_INTERNAL_ERROR";
  }
  return "BUGCHECK";
}

// Ends the process and never returns. Callers depend on that: the code after a failed check
// assumes the condition holds, and some calls are made with a mutex held.
void KeBugCheckEx(ULONG code, ULONG_PTR p1, ULONG_PTR p2, ULONG_PTR p3, ULONG_PTR p4) {
  std::fprintf(stderr, "*** STOP 0x%08X %s (0x%lX, 0x%lX, 0x%lX, 0x%lX)\n", code,
               BugCheckName(code), static_cast<unsigned long>(p1), static_cast<unsigned long>(p2),
               static_cast<unsigned long>(p3), static_cast<unsigned long>(p4));
  // abort() runs no normal exit work, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

// Points dst at the caller's characters without copying them, so src must outlive dst. Length
// leaves out the terminator and MaximumLength includes it: with a two-byte WCHAR, "abc" gives 6
// and 8. A null src gives a null Buffer and two zero lengths.
void RtlInitUnicodeString(UNICODE_STRING* dst, const WCHAR* src) {
  size_t n = 0;
  if (src)
    while (src[n]) ++n;
  dst->Buffer = const_cast<WCHAR*>(src);
  dst->Length = static_cast<USHORT>(n * sizeof(WCHAR));
  dst->MaximumLength = static_cast<USHORT>(dst->Length + (src ? sizeof(WCHAR) : 0));
}

// ---------------------------------------------------------------- lists
static void CheckLinks(LIST_ENTRY* e) {
  // Both neighbours must point back at the entry. This catches an entry removed twice or
  // overwritten before the unlinking writes through stale pointers. An empty list passes, since
  // its head points at itself in both directions.
  if (e->Flink->Blink != e || e->Blink->Flink != e)
    KeBugCheckEx(KERNEL_SECURITY_CHECK_FAILURE, 3 /* list entry corrupt */,
                 reinterpret_cast<ULONG_PTR>(e), 0, 0);
}
void InsertHeadList(LIST_ENTRY* head, LIST_ENTRY* entry) {
  CheckLinks(head);
  // The old first entry is read before any link changes; once head->Flink is overwritten it could
  // no longer be reached from the head.
  LIST_ENTRY* next = head->Flink;
  entry->Flink = next;
  entry->Blink = head;
  next->Blink = entry;
  head->Flink = entry;
}
void InsertTailList(LIST_ENTRY* head, LIST_ENTRY* entry) {
  CheckLinks(head);
  LIST_ENTRY* prev = head->Blink;
  entry->Flink = head;
  entry->Blink = prev;
  prev->Flink = entry;
  head->Blink = entry;
}
// The removed entry keeps its old links. The result is TRUE when both neighbours are the same
// node, which means just the head is left and the list is now empty.
BOOLEAN RemoveEntryList(LIST_ENTRY* entry) {
  CheckLinks(entry);
  LIST_ENTRY* prev = entry->Blink;
  LIST_ENTRY* next = entry->Flink;
  prev->Flink = next;
  next->Blink = prev;
  return prev == next;
}
// On an empty list this returns the head itself, because head->Flink is head. Callers test for an
// empty list first or compare the result with the head.
LIST_ENTRY* RemoveHeadList(LIST_ENTRY* head) {
  LIST_ENTRY* e = head->Flink;
  RemoveEntryList(e);
  return e;
}
LIST_ENTRY* RemoveTailList(LIST_ENTRY* head) {
  LIST_ENTRY* e = head->Blink;
  RemoveEntryList(e);
  return e;
}

// ---------------------------------------------------------------- IRQL
static thread_local KIRQL tIrql = PASSIVE_LEVEL;
// Counts the spin locks this thread holds. Spin and Unspin keep it in step, and both
// KeDelayExecutionThread and the DPC loop check it to catch a lock held where it must not be.
static thread_local int tHeldLocks = 0;
int& ndis::detail::HeldSpinLocks() { return tHeldLocks; }

KIRQL KeGetCurrentIrql() { return tIrql; }
// IRQL is a per-thread number here; raising it blocks no other thread. Raising to the current
// level is allowed, lowering through this call is a bug check.
void KeRaiseIrql(KIRQL newIrql, KIRQL* oldIrql) {
  if (newIrql < tIrql) KeBugCheckEx(IRQL_NOT_GREATER_OR_EQUAL, tIrql, newIrql, 0, 0);
  *oldIrql = tIrql;
  tIrql = newIrql;
}
// The mirror rule of KeRaiseIrql: the new level may equal the current one but not exceed it.
void KeLowerIrql(KIRQL newIrql) {
  if (newIrql > tIrql) KeBugCheckEx(IRQL_NOT_LESS_OR_EQUAL, tIrql, newIrql, 0, 0);
  tIrql = newIrql;
}
KIRQL KeRaiseIrqlToDpcLevel() {
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  return old;
}
// The message names the offending call before the bug check, whose own output holds just the two
// levels.
void ndis::detail::RequireIrqlAtMost(KIRQL level, const char* what) {
  if (tIrql > level) {
    std::fprintf(stderr, "%s called at IRQL %d (at most %d allowed)\n", what, tIrql, level);
    KeBugCheckEx(IRQL_NOT_LESS_OR_EQUAL, tIrql, level, 0, 0);
  }
}
void PagedCodeCheck(const char* where) { RequireIrqlAtMost(APC_LEVEL, where); }

// Sets the level with no direction check, so a scope can lower as well as raise. The destructor
// restores the saved level whatever the code inside did to it.
ndis::detail::IrqlScope::IrqlScope(KIRQL level) : old_(tIrql) { tIrql = level; }
ndis::detail::IrqlScope::~IrqlScope() { tIrql = old_; }

// ---------------------------------------------------------------- spin locks
static ULONG_PTR SelfTag() {
  // The address of a thread-local variable differs between live threads and is never zero, so it
  // can mark the owner while 0 means a free lock.
  static thread_local char tag;
  return reinterpret_cast<ULONG_PTR>(&tag);
}
void KeInitializeSpinLock(KSPIN_LOCK* lock) { __atomic_store_n(&lock->owner, 0, __ATOMIC_RELEASE); }

static void Spin(KSPIN_LOCK* lock) {
  ULONG_PTR self = SelfTag();
  // A relaxed load is enough: only this thread ever stores its own tag, so it cannot see that
  // value by accident. Without the check, taking the lock twice would spin forever.
  if (__atomic_load_n(&lock->owner, __ATOMIC_RELAXED) == self)
    KeBugCheckEx(SPIN_LOCK_ALREADY_OWNED, reinterpret_cast<ULONG_PTR>(lock), 0, 0, 0);
  for (unsigned spins = 0;; ++spins) {
    // A failed exchange writes the current owner into expected, so it is reset to 0 on each pass.
    // Otherwise the next attempt could succeed against another thread's tag and steal the lock.
    ULONG_PTR expected = 0;
    if (__atomic_compare_exchange_n(&lock->owner, &expected, self, false, __ATOMIC_ACQUIRE,
                                    __ATOMIC_RELAXED))
      break;
    // A user-space holder can be preempted; give the processor away.
    if (spins > 64) sched_yield();
  }
  ++tHeldLocks;
}
static void Unspin(KSPIN_LOCK* lock) {
  // A lock must be released by the thread that took it. That also keeps tHeldLocks right, as the
  // counter lives in the acquiring thread.
  if (__atomic_load_n(&lock->owner, __ATOMIC_RELAXED) != SelfTag())
    KeBugCheckEx(SPIN_LOCK_NOT_OWNED, reinterpret_cast<ULONG_PTR>(lock), 0, 0, 0);
  // The release store pairs with the acquire exchange in Spin, so the next owner sees the writes
  // made under the lock.
  __atomic_store_n(&lock->owner, 0, __ATOMIC_RELEASE);
  --tHeldLocks;
}
void KeAcquireSpinLock(KSPIN_LOCK* lock, KIRQL* oldIrql) {
  RequireIrqlAtMost(DISPATCH_LEVEL, "KeAcquireSpinLock");
  // The level is raised before spinning, so the lock is held at DISPATCH_LEVEL from its first
  // moment. oldIrql receives the level to hand back to KeReleaseSpinLock.
  KeRaiseIrql(DISPATCH_LEVEL, oldIrql);
  Spin(lock);
}
KIRQL KeAcquireSpinLockRaiseToDpc(KSPIN_LOCK* lock) {
  KIRQL old;
  KeAcquireSpinLock(lock, &old);
  return old;
}
void KeReleaseSpinLock(KSPIN_LOCK* lock, KIRQL newIrql) {
  if (tIrql != DISPATCH_LEVEL) KeBugCheckEx(IRQL_NOT_GREATER_OR_EQUAL, tIrql, DISPATCH_LEVEL, 1, 0);
  // The lock is given up before the level drops, the reverse of the acquire order, so it is not
  // held below DISPATCH_LEVEL.
  Unspin(lock);
  KeLowerIrql(newIrql);
}
// For callers already at DISPATCH_LEVEL, such as DPC routines. It saves no old level, so it pairs
// with KeReleaseSpinLockFromDpcLevel, which leaves the level alone.
void KeAcquireSpinLockAtDpcLevel(KSPIN_LOCK* lock) {
  if (tIrql != DISPATCH_LEVEL) {
    std::fprintf(stderr, "KeAcquireSpinLockAtDpcLevel called at IRQL %d\n", tIrql);
    KeBugCheckEx(IRQL_NOT_GREATER_OR_EQUAL, tIrql, DISPATCH_LEVEL, 0, 0);
  }
  Spin(lock);
}
void KeReleaseSpinLockFromDpcLevel(KSPIN_LOCK* lock) {
  if (tIrql != DISPATCH_LEVEL) KeBugCheckEx(IRQL_NOT_GREATER_OR_EQUAL, tIrql, DISPATCH_LEVEL, 2, 0);
  Unspin(lock);
}

// ---------------------------------------------------------------- clock
static std::atomic<bool> gManual{false};
static std::atomic<LONGLONG> gManualNow{1};

// Single source of time for timers, delays and the performance counter. A tick is 100 ns, hence
// the division of nanoseconds by 100. The real clock is monotonic, so changes to the wall clock do
// not move timers.
static LONGLONG NowTicks() {
  if (gManual.load(std::memory_order_acquire)) return gManualNow.load(std::memory_order_acquire);
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<LONGLONG>(ts.tv_sec) * ndis::kTicksPerSecond + ts.tv_nsec / 100;
}

LARGE_INTEGER KeQueryPerformanceCounter(LARGE_INTEGER* frequency) {
  if (frequency) frequency->QuadPart = ndis::kTicksPerSecond;
  LARGE_INTEGER r;
  r.QuadPart = NowTicks();
  return r;
}
void KeQuerySystemTime(LARGE_INTEGER* time) {
  time->QuadPart = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count() / 100;
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, LARGE_INTEGER* interval) {
  RequireIrqlAtMost(APC_LEVEL, "KeDelayExecutionThread");
  // Sleeping with a spin lock held would leave other threads spinning for the whole delay.
  if (tHeldLocks) KeBugCheckEx(IRQL_NOT_LESS_OR_EQUAL, tIrql, tHeldLocks, 1, 0);
  // A negative interval is relative: -50000 gives 50000 ticks, which is 5 ms. A positive one is a
  // point on the NowTicks scale, and one already past just yields.
  LONGLONG ticks = interval->QuadPart < 0 ? -interval->QuadPart : interval->QuadPart - NowTicks();
  if (ticks > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(ticks * 100));
  else std::this_thread::yield();
  return STATUS_SUCCESS;
}

// ---------------------------------------------------------------- pool
namespace {
struct PoolBlock {
  // The size asked for, with 0 counted as 1. Range checks and leak totals use this and not the
  // rounded size.
  size_t bytes;
  ULONG tag;
  int fd;  // -1: heap
  // Bytes rounded up to whole pages: with 4096-byte pages, 5000 becomes 8192. It is the length to
  // unmap, and stays 0 for heap blocks.
  size_t mapped;
};
// Records each live block by its start address, together with the failure injection settings; mu
// guards all of it.
struct PoolState {
  std::mutex mu;
  std::map<uintptr_t, PoolBlock> blocks;
  ULONG failTag = 0;
  size_t failSkip = 0, failCount = 0;
};
PoolState& Pool() {
  static PoolState* p = new PoolState;  // lives past every static destructor
  return *p;
}
}  // namespace

// Returns null on failure, whether real or injected. A wrong IRQL or a zero tag is a bug check
// instead, and is tested first so that injection cannot hide it.
PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag) {
  if (type == PagedPool) PagedCodeCheck("ExAllocatePoolWithTag(PagedPool)");
  else RequireIrqlAtMost(DISPATCH_LEVEL, "ExAllocatePoolWithTag");
  if (tag == 0) KeBugCheckEx(BAD_POOL_CALLER, 0x9B, bytes, 0, 0);
  PoolState& ps = Pool();
  {
    std::lock_guard<std::mutex> g(ps.mu);
    // A failTag of 0 matches any tag. Matching calls first use up failSkip, then failCount: with
    // skip 2 and count 1, two calls succeed, the third fails and later ones succeed again.
    if (ps.failCount && (ps.failTag == 0 || ps.failTag == tag)) {
      if (ps.failSkip) --ps.failSkip;
      else {
        --ps.failCount;
        return nullptr;
      }
    }
  }
  if (bytes == 0) bytes = 1;
  PoolBlock b{bytes, tag, -1, 0};
  void* p;
  if (bytes >= PAGE_SIZE) {
    // Page-sized blocks live in their own shared memory, so their pages
    // can be mapped into a process.
    b.mapped = (bytes + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE;
    b.fd = memfd_create("pool", MFD_CLOEXEC);
    if (b.fd < 0) return nullptr;
    // A new memfd has length zero, and touching mapped pages beyond its end would raise SIGBUS.
    if (ftruncate(b.fd, static_cast<off_t>(b.mapped)) != 0) {
      close(b.fd);
      return nullptr;
    }
    // MAP_SHARED makes later mappings of the same descriptor show the same bytes, which MDL
    // mappings depend on.
    p = mmap(nullptr, b.mapped, PROT_READ | PROT_WRITE, MAP_SHARED, b.fd, 0);
    if (p == MAP_FAILED) {
      close(b.fd);
      return nullptr;
    }
  } else {
    p = std::malloc(bytes);
    if (!p) return nullptr;
  }
  // Pool memory is not zeroed; a pattern shows code that assumes it is.
  std::memset(p, 0xA5, bytes);
  // The lock is not held across the system calls above. The block is recorded before its address
  // is returned, so the caller can free it or describe it with an MDL at once.
  std::lock_guard<std::mutex> g(ps.mu);
  ps.blocks[reinterpret_cast<uintptr_t>(p)] = b;
  return p;
}

// An address that does not start a live block is a bug check, which covers double frees, interior
// pointers and null.
static void FreeBlock(PVOID p, ULONG tag, bool checkTag) {
  RequireIrqlAtMost(DISPATCH_LEVEL, "ExFreePoolWithTag");
  PoolState& ps = Pool();
  PoolBlock b;
  {
    std::lock_guard<std::mutex> g(ps.mu);
    auto it = ps.blocks.find(reinterpret_cast<uintptr_t>(p));
    if (it == ps.blocks.end()) KeBugCheckEx(BAD_POOL_CALLER, 0x46, reinterpret_cast<ULONG_PTR>(p), 0, 0);
    if (checkTag && it->second.tag != tag)
      KeBugCheckEx(BAD_POOL_CALLER, 0x0A, reinterpret_cast<ULONG_PTR>(p), it->second.tag, tag);
    b = it->second;
    // The record goes before the memory does. Once the memory is released, another thread may be
    // given the same address, and a late erase would remove that thread's new record.
    ps.blocks.erase(it);
  }
  if (b.fd >= 0) {
    munmap(p, b.mapped);
    close(b.fd);
  } else {
    std::free(p);
  }
}
void ExFreePoolWithTag(PVOID p, ULONG tag) { FreeBlock(p, tag, true); }
void ExFreePool(PVOID p) { FreeBlock(p, 0, false); }

// Finds the live block holding all of [p, p+n) and gives its descriptor and the offset of p in it.
// A heap block also counts as found, with fd -1, so callers must check fd before mapping.
bool ndis::detail::PoolBacking(const void* p, size_t n, int* fd, size_t* offset) {
  PoolState& ps = Pool();
  std::lock_guard<std::mutex> g(ps.mu);
  auto a = reinterpret_cast<uintptr_t>(p);
  // upper_bound gives the first block starting after the address, so the one before it is the sole
  // candidate. With a block of 0x100 bytes at 0x1000, the range 0x10F0 to 0x1110 runs past 0x1100
  // and is refused.
  auto it = ps.blocks.upper_bound(a);
  if (it == ps.blocks.begin()) return false;
  --it;
  if (a + n > it->first + it->second.bytes) return false;
  *fd = it->second.fd;
  *offset = a - it->first;
  return true;
}

// Reads the lowest byte first: 0x206C644D gives "Mdl ". Unprintable bytes become '?', so the text
// may not identify a tag uniquely.
std::string ndis::TagText(ULONG tag) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>(tag >> (8 * i));
    s += (c >= 32 && c < 127) ? c : '?';
  }
  return s;
}

// Totals live blocks by tag, in ascending numeric tag order, so the report's order does not depend
// on addresses.
std::vector<ndis::PoolUse> ndis::PoolOutstanding() {
  PoolState& ps = Pool();
  std::lock_guard<std::mutex> g(ps.mu);
  std::map<ULONG, PoolUse> by;
  for (auto& [a, b] : ps.blocks) {
    PoolUse& u = by[b.tag];
    u.tag = b.tag;
    ++u.allocations;
    u.bytes += b.bytes;
  }
  std::vector<PoolUse> r;
  for (auto& [t, u] : by) r.push_back(u);
  return r;
}

std::string ndis::PoolLeakReport() {
  std::ostringstream o;
  for (const PoolUse& u : PoolOutstanding())
    o << "pool leak: tag '" << TagText(u.tag) << "' " << u.allocations << " allocation(s), "
      << u.bytes << " bytes\n";
  return o.str();
}

// Replaces any earlier setting, including skips and failures not yet used up.
void ndis::FailPoolAllocations(ULONG tag, size_t skip, size_t n) {
  PoolState& ps = Pool();
  std::lock_guard<std::mutex> g(ps.mu);
  ps.failTag = tag;
  ps.failSkip = skip;
  ps.failCount = n;
}
void ndis::ClearPoolFailures() { FailPoolAllocations(0, 0, 0); }

// ---------------------------------------------------------------- DPCs, timers
namespace {
// One mutex guards the queues and also the queued, inserted and dueTime fields of the KDPC and
// KTIMER objects in them. Those objects belong to the caller and are held by pointer, so they must
// stay alive while queued or set.
struct TimerState {
  std::mutex mu;
  std::condition_variable cv;    // wakes the timer thread
  std::condition_variable idle;  // wakes waiters for progress
  std::multimap<LONGLONG, KTIMER*> timers;
  std::deque<std::pair<KDPC*, uint64_t>> dpcs;
  // Numbers each queued DPC from 1 upwards, which leaves 0 in runningSeq free to mean that none is
  // running.
  uint64_t seq = 0;
  uint64_t runningSeq = 0;
  KDPC* running = nullptr;
  std::thread::id threadId;
  bool started = false;

  // Call with mu held. The new thread blocks on mu in Run until the caller lets go, so threadId is
  // set before the first DPC can run.
  void Start() {
    if (started) return;
    started = true;
    std::thread t([this] {
      pthread_setname_np(pthread_self(), "ndis-timer");
      Run();
    });
    threadId = t.get_id();
    t.detach();  // the timer thread lives as long as the process
  }
  bool HasDue(LONGLONG now) const { return !timers.empty() && timers.begin()->first <= now; }
  // Handles one DPC or one due timer per pass, with DPCs first, then reads the clock again. DPC
  // routines therefore run one at a time, in queue order.
  void Run() {
    std::unique_lock<std::mutex> l(mu);
    for (;;) {
      LONGLONG now = NowTicks();
      if (!dpcs.empty()) {
        auto [dpc, s] = dpcs.front();
        dpcs.pop_front();
        // Cleared before the routine runs, so the routine itself or another thread can queue the
        // same DPC again meanwhile.
        dpc->queued = FALSE;
        running = dpc;
        runningSeq = s;
        // The routine may set timers or queue DPCs, which take mu; holding it here would deadlock.
        l.unlock();
        {
          IrqlScope at(DISPATCH_LEVEL);
          dpc->DeferredRoutine(dpc, dpc->DeferredContext, dpc->SystemArgument1,
                               dpc->SystemArgument2);
          // A routine must return with no spin lock held and at the level it was entered. Both
          // checks sit inside the scope, because its destructor would restore the level and hide a
          // change.
          if (tHeldLocks) KeBugCheckEx(SPIN_LOCK_ALREADY_OWNED, 0xD9C, tHeldLocks, 0, 0);
          if (KeGetCurrentIrql() != DISPATCH_LEVEL)
            KeBugCheckEx(IRQL_NOT_GREATER_OR_EQUAL, KeGetCurrentIrql(), DISPATCH_LEVEL, 0xD9C, 0);
        }
        l.lock();
        running = nullptr;
        runningSeq = 0;
        idle.notify_all();
        continue;
      }
      if (HasDue(now)) {
        KTIMER* t = timers.begin()->second;
        timers.erase(timers.begin());
        t->inserted = FALSE;
        // The next due time counts from the last due time, not from now, so delays do not add up.
        // With a 10 ms period and due time 1000000, the next is 1100000 even if this pass ran at
        // 1050000.
        if (t->period > 0) Insert(t, t->dueTime + LONGLONG{t->period} * 10000);
        if (t->dpc) Queue(t->dpc);
        continue;
      }
      // No DPC is queued and no timer is due at this point, which is the state AdvanceClock waits
      // for.
      idle.notify_all();
      if (gManual.load() || timers.empty()) cv.wait(l);
      else {
        // Always positive, as HasDue has just ruled out a first timer at or before now.
        LONGLONG wait = timers.begin()->first - now;
        cv.wait_for(l, std::chrono::nanoseconds(wait * 100));
      }
    }
  }
  void Insert(KTIMER* t, LONGLONG due) {
    t->dueTime = due;
    t->inserted = TRUE;
    timers.emplace(due, t);
  }
  // dueTime is the map key and several timers can share it, so the matching range is searched for
  // the pointer itself. Changing dueTime while the timer is inserted would make it impossible to
  // find.
  bool Remove(KTIMER* t) {
    if (!t->inserted) return false;
    auto range = timers.equal_range(t->dueTime);
    for (auto it = range.first; it != range.second; ++it)
      if (it->second == t) {
        timers.erase(it);
        break;
      }
    t->inserted = FALSE;
    return true;
  }
  // A DPC sits in the queue at most once; queuing it again before it starts changes nothing.
  bool Queue(KDPC* d) {
    if (d->queued) return false;
    d->queued = TRUE;
    dpcs.emplace_back(d, ++seq);
    cv.notify_all();
    return true;
  }
};
TimerState& Timers() {
  static TimerState* s = new TimerState;
  return *s;
}
}  // namespace

// Not for a DPC that is still queued: clearing the flag would let the same object enter the queue
// twice.
void KeInitializeDpc(KDPC* dpc, PKDEFERRED_ROUTINE routine, PVOID context) {
  dpc->DeferredRoutine = routine;
  dpc->DeferredContext = context;
  dpc->SystemArgument1 = dpc->SystemArgument2 = nullptr;
  dpc->queued = FALSE;
}
BOOLEAN KeInsertQueueDpc(KDPC* dpc, PVOID arg1, PVOID arg2) {
  TimerState& ts = Timers();
  std::lock_guard<std::mutex> g(ts.mu);
  ts.Start();
  // Tested before the arguments are stored, so a DPC already waiting keeps the ones it was queued
  // with.
  if (dpc->queued) return FALSE;
  dpc->SystemArgument1 = arg1;
  dpc->SystemArgument2 = arg2;
  return ts.Queue(dpc);
}
// Takes back a DPC that has not started. FALSE can also mean that it is running now, so use
// WaitDpcDone or KeFlushQueuedDpcs before freeing it.
BOOLEAN KeRemoveQueueDpc(KDPC* dpc) {
  TimerState& ts = Timers();
  std::lock_guard<std::mutex> g(ts.mu);
  if (!dpc->queued) return FALSE;
  for (auto it = ts.dpcs.begin(); it != ts.dpcs.end(); ++it)
    if (it->first == dpc) {
      ts.dpcs.erase(it);
      break;
    }
  dpc->queued = FALSE;
  return TRUE;
}
// Waits just for DPCs queued before the call. With target 7, it returns once number 7 has finished
// even if number 8 is queued. The IRQL check also keeps DPC routines out, which would wait for
// themselves.
void KeFlushQueuedDpcs() {
  PagedCodeCheck("KeFlushQueuedDpcs");
  TimerState& ts = Timers();
  std::unique_lock<std::mutex> l(ts.mu);
  uint64_t target = ts.seq;
  ts.idle.wait(l, [&] {
    return (ts.dpcs.empty() || ts.dpcs.front().second > target) &&
           (ts.runningSeq == 0 || ts.runningSeq > target);
  });
}

void KeInitializeTimer(KTIMER* timer) {
  std::memset(timer, 0, sizeof *timer);
  timer->initialised = TRUE;
}
// Setting a timer that is already set replaces its due time, period and DPC, and returns TRUE. A
// DPC queued by an earlier expiry is not withdrawn.
BOOLEAN KeSetTimerEx(KTIMER* timer, LARGE_INTEGER dueTime, LONG periodMs, KDPC* dpc) {
  RequireIrqlAtMost(DISPATCH_LEVEL, "KeSetTimer");
  if (!timer->initialised) KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x1001, 0, 0, 0);
  TimerState& ts = Timers();
  std::lock_guard<std::mutex> g(ts.mu);
  ts.Start();
  bool was = ts.Remove(timer);
  LONGLONG now = NowTicks();
  // Negative means relative: at now 500000, a dueTime of -100000 gives 600000.
  LONGLONG due = dueTime.QuadPart < 0 ? now - dueTime.QuadPart : dueTime.QuadPart;
  timer->period = periodMs;
  timer->dpc = dpc;
  ts.Insert(timer, due);
  // The new timer may be due before the one the thread is sleeping for, so it is woken to work out
  // its wait again.
  ts.cv.notify_all();
  return was ? TRUE : FALSE;
}
BOOLEAN KeSetTimer(KTIMER* timer, LARGE_INTEGER dueTime, KDPC* dpc) {
  return KeSetTimerEx(timer, dueTime, 0, dpc);
}
// Stops future expiries but leaves an already queued or running DPC alone. Before freeing the DPC,
// remove it or wait for it as well.
BOOLEAN KeCancelTimer(KTIMER* timer) {
  RequireIrqlAtMost(DISPATCH_LEVEL, "KeCancelTimer");
  TimerState& ts = Timers();
  std::lock_guard<std::mutex> g(ts.mu);
  return ts.Remove(timer) ? TRUE : FALSE;
}
BOOLEAN KeReadStateTimer(KTIMER* timer) {
  TimerState& ts = Timers();
  std::lock_guard<std::mutex> g(ts.mu);
  return timer->inserted ? FALSE : TRUE;
}

// Waits, inside the layer, until the given DPC is neither queued nor running.
namespace ndis::detail {
void WaitDpcDone(KDPC* dpc) {
  TimerState& ts = Timers();
  std::unique_lock<std::mutex> l(ts.mu);
  // On the timer thread the wait could never end, since that thread is the one that has to finish
  // the DPC.
  if (std::this_thread::get_id() == ts.threadId) return;  // its own callback
  ts.idle.wait(l, [&] { return !dpc->queued && ts.running != dpc; });
}
}  // namespace ndis::detail

void ndis::UseManualClock(LONGLONG startTicks) {
  TimerState& ts = Timers();
  std::lock_guard<std::mutex> g(ts.mu);
  // The start value is stored before the switch, so a thread that sees manual mode never reads an
  // older time.
  gManualNow.store(startTicks);
  gManual.store(true);
  // The timer thread may be in a timed wait on the real clock; waking it makes it choose its wait
  // again.
  ts.cv.notify_all();
}
void ndis::UseRealClock() {
  TimerState& ts = Timers();
  std::lock_guard<std::mutex> g(ts.mu);
  gManual.store(false);
  ts.cv.notify_all();
}
// Moves the manual clock and returns once the expiries this causes, and their DPCs, are finished.
// Advancing by 30 ms with a 10 ms periodic timer runs its DPC three times, each seeing the final
// time. A DPC routine must not call this, as it would wait for itself.
void ndis::AdvanceClock(LONGLONG ticks) {
  TimerState& ts = Timers();
  std::unique_lock<std::mutex> l(ts.mu);
  ts.Start();
  gManualNow.fetch_add(ticks);
  ts.cv.notify_all();
  LONGLONG now = gManualNow.load();
  // A timer becomes a queued DPC, and that a running one, without mu being released between the
  // steps, so no work can slip past these three tests.
  ts.idle.wait(l, [&] { return !ts.HasDue(now) && ts.dpcs.empty() && ts.running == nullptr; });
}
