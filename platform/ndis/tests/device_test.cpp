// The control device: IRP dispatch, buffered and neither-buffered
// transfers, user buffers locked and mapped per process.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "support.h"

namespace {

// Both the per-handle context and the mapped pool are allocated with this tag, and each
// ExFreePoolWithTag has to name the same one.
constexpr ULONG kTag = PoolTag("Filt");
// CTL_CODE packs device type, access, function and method into one number: 0x12 << 16 | 0x201 << 2
// gives 0x120804 here. METHOD_BUFFERED passes input and output through one system buffer.
constexpr ULONG kEcho = CTL_CODE(0x12, 0x201, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kLockUser = CTL_CODE(0x12, 0x202, METHOD_BUFFERED, FILE_ANY_ACCESS);
// The one code here that hands the driver the caller's raw pointer, so Control has to probe it
// before use.
constexpr ULONG kAddNeither = CTL_CODE(0x12, 0x203, METHOD_NEITHER, FILE_ANY_ACCESS);
constexpr ULONG kMapPool = CTL_CODE(0x12, 0x204, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kUnmap = CTL_CODE(0x12, 0x205, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kLockAtDpcLevel = CTL_CODE(0x12, 0x206, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kReturnLocked = CTL_CODE(0x12, 0x207, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kCompleteTwice = CTL_CODE(0x12, 0x208, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kMapUnderLock = CTL_CODE(0x12, 0x209, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kWaitForRelease = CTL_CODE(0x12, 0x20A, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG kHeldEcho = CTL_CODE(0x12, 0x20B, METHOD_BUFFERED, FILE_ANY_ACCESS);
// Two pages, so that a mapping has to cover more than the page it starts in; the tests read its
// last byte.
constexpr ULONG kPoolBytes = 2 * PAGE_SIZE;

// Per handle: one locked user buffer and one pool buffer mapped to the caller.
struct Handle {
  // Non-null exactly while a user buffer is locked, so it doubles as the flag that makes LockUser
  // refuse a second one.
  PMDL userMdl;
  // Kernel address of the pages behind userMdl, valid only until they are unlocked.
  UCHAR* userSystemVa;
  // Describes pool and is built with it on the first kMapPool; both then stay until cleanup.
  PMDL poolMdl;
  void* pool;
  // Has meaning only in the process that asked for the mapping; null when nothing is mapped.
  void* poolUserVa;
};

// Guards the appends to gMajors, and serves as the lock for the codes that misuse locking on
// purpose.
KSPIN_LOCK gLock;
// kWaitForRelease holds its request until the test releases it; the device
// counts its cleanups and closes so that a test can watch them from outside.
std::atomic<bool> gInside{false}, gRelease{false};
std::atomic<int> gCleanups{0}, gCloses{0};
}  // namespace
// Entry empties this on each load, so it holds the requests of the current driver only.
std::vector<UCHAR> gTestControlMajors;  // the order of the requests the device saw
uintptr_t gTestControlCreator;          // the process id of the last create
// In milliseconds. The sleep comes before gCleanups is counted and before anything is released.
std::atomic<int> gTestCleanupDelayMs{0};  // a slow cleanup, as of a device with much to give back
// A slow reply: kHeldEcho sets the first, then answers as kEcho once the
// test sets the second.
std::atomic<bool> gTestHeldEchoInside{false}, gTestHeldEchoRelease{false};
namespace {
std::vector<UCHAR>& gMajors = gTestControlMajors;
// Filled by Entry and given back by Unload, so only one loaded instance at a time can use them.
NDIS_HANDLE gFilter, gDevice;

// Must run in the process that owns the mapping. Clearing the pointer lets kUnmap be followed by
// cleanup without a second unmap.
void Unmap(Handle* h) {
  if (h->poolUserVa) MmUnmapLockedPages(h->poolUserVa, h->poolMdl);
  h->poolUserVa = nullptr;
}
// The order matters: the user mapping goes while its MDL still exists, the MDL goes before the
// pool it describes, and the user pages are unlocked before their MDL is freed. Null fields are
// skipped, so a handle that never locked or mapped anything passes through.
void ReleaseAll(Handle* h) {
  Unmap(h);
  if (h->poolMdl) IoFreeMdl(h->poolMdl);
  if (h->pool) ExFreePoolWithTag(h->pool, kTag);
  if (h->userMdl) {
    MmUnlockPages(h->userMdl);
    IoFreeMdl(h->userMdl);
  }
  *h = Handle{};
}

// Locks the caller's range, maps it into system space and writes a pattern there. The caller can
// then see in its own memory that both addresses share the same pages.
NTSTATUS LockUser(Handle* h, void* va, ULONG len) {
  if (h->userMdl) return STATUS_INVALID_PARAMETER;
  PMDL m = IoAllocateMdl(va, len, FALSE, TRUE, nullptr);
  if (!m) return STATUS_INSUFFICIENT_RESOURCES;
  try {
    // Reports a bad range by raising, not by a return value. UserMode checks the range against the
    // calling process, and IoWriteAccess is needed because the loop below writes.
    MmProbeAndLockPages(m, UserMode, IoWriteAccess);
  } catch (const NtException& e) {
    // A raise means no pages were locked, so only the MDL is freed. userMdl is still null, and the
    // same handle can try again.
    IoFreeMdl(m);
    return e.status;
  }
  // From here the handle owns the locked pages, and ReleaseAll gives them back at cleanup.
  h->userMdl = m;
  h->userSystemVa = static_cast<UCHAR*>(MmGetSystemAddressForMdlSafe(m, NormalPagePriority));
  // The cast keeps the low byte: i = 49 gives 0xF1, and i = 64 wraps to 0x00.
  for (ULONG i = 0; i < len; ++i) h->userSystemVa[i] = static_cast<UCHAR>(0xC0 + i);
  return STATUS_SUCCESS;
}

// Carries the context through its life: create allocates it, cleanup empties it, close frees it.
NTSTATUS CreateClose(DEVICE_OBJECT*, IRP* irp) {
  IO_STACK_LOCATION* s = IoGetCurrentIrpStackLocation(irp);
  KIRQL old;
  // Creates and cleanups can arrive on several threads, and push_back may move the vector's
  // storage.
  KeAcquireSpinLock(&gLock, &old);
  gMajors.push_back(s->MajorFunction);
  KeReleaseSpinLock(&gLock, old);
  NTSTATUS st = STATUS_SUCCESS;
  if (s->MajorFunction == IRP_MJ_CREATE) {
    gTestControlCreator = reinterpret_cast<uintptr_t>(PsGetCurrentProcessId());
    auto* h = static_cast<Handle*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(Handle), kTag));
    // Pool memory comes uninitialised, while Unmap and ReleaseAll decide by null fields what there
    // is to release.
    if (h) *h = Handle{};
    s->FileObject->FsContext = h;
    st = h ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
  } else if (s->MajorFunction == IRP_MJ_CLEANUP) {
    std::this_thread::sleep_for(std::chrono::milliseconds(gTestCleanupDelayMs.load()));
    ++gCleanups;
    // Only the contents go here. The Handle itself stays until close, because a request still in
    // progress may hold a pointer to it.
    ReleaseAll(static_cast<Handle*>(s->FileObject->FsContext));  // in the owner's context
  } else {
    ++gCloses;
    ExFreePoolWithTag(s->FileObject->FsContext, kTag);
    s->FileObject->FsContext = nullptr;
  }
  irp->IoStatus.Status = st;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  // The status comes from the local copy, since the IRP may no longer be touched once it is
  // completed.
  return st;
}

// Each case sets st and, if it has data to return, Information, then breaks to the single
// completion at the end. Information is the number of bytes copied back to the caller, so it
// starts at zero.
NTSTATUS Control(DEVICE_OBJECT*, IRP* irp) {
  IO_STACK_LOCATION* s = IoGetCurrentIrpStackLocation(irp);
  auto& p = s->Parameters.DeviceIoControl;
  auto* h = static_cast<Handle*>(s->FileObject->FsContext);
  auto* buf = static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
  NTSTATUS st = STATUS_SUCCESS;
  irp->IoStatus.Information = 0;
  switch (p.IoControlCode) {
    case kHeldEcho:
      gTestHeldEchoInside = true;
      while (!gTestHeldEchoRelease) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      [[fallthrough]];
    case kEcho:
      // The reply is as long as the request, so a shorter output buffer is refused: 5 bytes in and
      // 4 out fails, 0 and 0 passes.
      if (p.OutputBufferLength < p.InputBufferLength) {
        st = STATUS_INVALID_PARAMETER;
        break;
      }
      // Reverses in place, as input and output share buf. Five bytes take two swaps, 0 with 4 and
      // 1 with 3, and the middle one stays; an empty request never touches buf.
      for (ULONG i = 0; i < p.InputBufferLength / 2; ++i) std::swap(buf[i], buf[p.InputBufferLength - 1 - i]);
      irp->IoStatus.Information = p.InputBufferLength;
      break;
    case kLockUser: {
      uint64_t va;
      uint32_t len;
      // The record is 12 packed bytes, the address at 0 and the length at 8, as the fixture's Lock
      // writes it.
      std::memcpy(&va, buf, 8);
      std::memcpy(&len, buf + 8, 4);
      st = LockUser(h, reinterpret_cast<void*>(va), len);
      break;
    }
    case kAddNeither:
      try {
        // The probes raise on a bad range, and the catch turns that into the request's status.
        // LockUser handles its own raise and returns a status instead.
        ProbeForRead(p.Type3InputBuffer, p.InputBufferLength, 1);
        ProbeForWrite(p.Type3InputBuffer, p.InputBufferLength, 1);
        st = LockUser(h, p.Type3InputBuffer, p.InputBufferLength);
      } catch (const NtException& e) {
        st = e.status;
      }
      break;
    case kMapPool: {
      if (!h->pool) {
        h->pool = ExAllocatePoolWithTag(NonPagedPoolNx, kPoolBytes, kTag);
        h->poolMdl = IoAllocateMdl(h->pool, kPoolBytes, FALSE, FALSE, nullptr);
        // Nonpaged pool is always resident, so its MDL is filled in without locking pages, and
        // ReleaseAll has no unlock for it.
        MmBuildMdlForNonPagedPool(h->poolMdl);
      }
      // Done before the mapping, so the caller finds 0x5A in both pages and not what the pool held
      // earlier.
      std::memset(h->pool, 0x5A, kPoolBytes);
      // The mapping lands in the process making the request, at an address the system picks
      // because the requested base is null.
      h->poolUserVa = MmMapLockedPagesSpecifyCache(h->poolMdl, UserMode, MmCached, nullptr, FALSE,
                                                   NormalPagePriority | MdlMappingNoExecute);
      if (!h->poolUserVa) {
        st = STATUS_NO_MEMORY;
        break;
      }
      uint64_t va = reinterpret_cast<uint64_t>(h->poolUserVa);
      std::memcpy(buf, &va, 8);
      // Without this count the address in buf would not be copied back to the caller.
      irp->IoStatus.Information = 8;
      break;
    }
    case kUnmap:
      Unmap(h);
      break;
    case kLockAtDpcLevel:
      KeAcquireSpinLockAtDpcLevel(&gLock);  // wrong: the request runs at PASSIVE_LEVEL
      KeReleaseSpinLockFromDpcLevel(&gLock);
      break;
    case kReturnLocked: {
      KIRQL old;
      KeAcquireSpinLock(&gLock, &old);  // never released
      break;
    }
    case kCompleteTwice:
      // This completion is the first; the common exit below makes the second.
      IoCompleteRequest(irp, IO_NO_INCREMENT);
      break;
    case kWaitForRelease:
      // Tells the test that the request is inside the driver, then holds it there. The test has to
      // reset both flags beforehand.
      gInside = true;
      while (!gRelease) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      irp->IoStatus.Information = h ? 1 : 0;  // the handle's context is still there
      if (p.OutputBufferLength >= 1) buf[0] = 1;
      break;
    case kMapUnderLock: {
      KIRQL old;
      KeAcquireSpinLock(&gLock, &old);  // wrong: user mappings need PASSIVE_LEVEL
      // Uses the MDL left by an earlier kMapPool, so the test has to map the pool first.
      MmMapLockedPagesSpecifyCache(h->poolMdl, UserMode, MmCached, nullptr, FALSE, NormalPagePriority);
      KeReleaseSpinLock(&gLock, old);
      break;
    }
    default:
      break;  // unknown codes succeed with no data
  }
  irp->IoStatus.Status = st;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return st;
}

// The filter never attaches to an adapter. It is registered because NdisRegisterDeviceEx needs a
// filter handle, and registration requires these four handlers.
NDIS_STATUS NoAttach(NDIS_HANDLE, NDIS_HANDLE, NDIS_FILTER_ATTACH_PARAMETERS*) { return NDIS_STATUS_FAILURE; }
void NoDetach(NDIS_HANDLE) {}
NDIS_STATUS NoRestart(NDIS_HANDLE, NDIS_FILTER_RESTART_PARAMETERS*) { return NDIS_STATUS_SUCCESS; }
NDIS_STATUS NoPause(NDIS_HANDLE, NDIS_FILTER_PAUSE_PARAMETERS*) { return NDIS_STATUS_SUCCESS; }

// The reverse of Entry: the device was registered under the filter's handle and has to go first.
void Unload(DRIVER_OBJECT*) {
  NdisDeregisterDeviceEx(gDevice);
  NdisFDeregisterFilterDriver(gFilter);
}

NTSTATUS Entry(DRIVER_OBJECT* driver, UNICODE_STRING*) {
  // Comes before the device is registered, because a create that takes this lock may arrive as
  // soon as the name exists.
  KeInitializeSpinLock(&gLock);
  gMajors.clear();
  driver->DriverUnload = Unload;
  NDIS_FILTER_DRIVER_CHARACTERISTICS c{};
  c.Header = {NDIS_OBJECT_TYPE_FILTER_DRIVER_CHARACTERISTICS, 1, sizeof c};
  c.MajorNdisVersion = 6;
  c.AttachHandler = NoAttach;
  c.DetachHandler = NoDetach;
  c.RestartHandler = NoRestart;
  c.PauseHandler = NoPause;
  NDIS_STATUS st = NdisFRegisterFilterDriver(driver, driver, &c, &gFilter);
  if (st != NDIS_STATUS_SUCCESS) return st;
  // Static storage starts zeroed, so majors other than the four set below stay null.
  static PDRIVER_DISPATCH table[IRP_MJ_MAXIMUM_FUNCTION + 1];
  table[IRP_MJ_CREATE] = table[IRP_MJ_CLEANUP] = table[IRP_MJ_CLOSE] = CreateClose;
  table[IRP_MJ_DEVICE_CONTROL] = Control;
  static UNICODE_STRING name, link;
  // The string structure points at the literal and copies nothing, which works because literals
  // live as long as the program.
  RtlInitUnicodeString(&name, u"\\Device\\testctl");
  RtlInitUnicodeString(&link, u"\\DosDevices\\testctl");
  NDIS_DEVICE_OBJECT_ATTRIBUTES a{};
  a.Header = {NDIS_OBJECT_TYPE_DEVICE_OBJECT_ATTRIBUTES, 1, sizeof a};
  a.DeviceName = &name;
  a.SymbolicName = &link;
  a.MajorFunctions = table;
  a.ExtensionSize = 16;
  DEVICE_OBJECT* d;
  st = NdisRegisterDeviceEx(gFilter, &a, &d, &gDevice);
  // A driver whose entry fails gets no unload call, so the filter registration has to be undone
  // here.
  if (st != NDIS_STATUS_SUCCESS) NdisFDeregisterFilterDriver(gFilter);
  return st;
}

}  // namespace
// Gives Entry, which is local to this source, a name with external linkage.
NTSTATUS TestControlDriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING* path) { return Entry(driver, path); }
namespace {

struct Device : ::testing::Test {
  std::unique_ptr<ndis::Driver> driver;
  // Two address spaces: a owns the handles and memory in most tests, b stands for a stranger.
  ndis::Process a{100}, b{200};
  // Every test loads the driver afresh, so the recorded majors start empty.
  void SetUp() override {
    NTSTATUS st;
    driver = ndis::Driver::Load(Entry, &st);
    ASSERT_EQ(st, STATUS_SUCCESS);
  }
  void TearDown() override {
    if (driver) {
      EXPECT_EQ(driver->Unload(), "");
    }
  }
  std::unique_ptr<ndis::DeviceHandle> Open(ndis::Process& p) {
    NTSTATUS st;
    auto h = ndis::DeviceHandle::Open(p, "\\\\.\\testctl", &st);
    EXPECT_EQ(st, STATUS_SUCCESS);
    return h;
  }
  // Packed by hand because a struct of these two fields would be padded to 16 bytes, while
  // kLockUser reads 12.
  static NTSTATUS Lock(ndis::DeviceHandle& h, void* va, uint32_t len) {
    UCHAR rec[12];
    uint64_t v = reinterpret_cast<uint64_t>(va);
    std::memcpy(rec, &v, 8);
    std::memcpy(rec + 8, &len, 4);
    return h.Control(kLockUser, rec, sizeof rec, nullptr, 0, nullptr);
  }
  static UCHAR* MapPool(ndis::DeviceHandle& h) {
    uint64_t va = 0;
    ULONG got = 0;
    EXPECT_EQ(h.Control(kMapPool, nullptr, 0, &va, 8, &got), STATUS_SUCCESS);
    EXPECT_EQ(got, 8u);
    return reinterpret_cast<UCHAR*>(va);
  }
};

TEST_F(Device, OpenCreatesAndCloseCleansUpThenCloses) {
  NTSTATUS st;
  // An unknown name never reaches the driver, so the list below holds three requests and not four.
  EXPECT_EQ(ndis::DeviceHandle::Open(a, "\\\\.\\nosuch", &st), nullptr);
  EXPECT_EQ(st, STATUS_OBJECT_NAME_NOT_FOUND);
  auto h = Open(a);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(h->file()->FsContext, nullptr);
  h->Close();
  EXPECT_EQ(gMajors, (std::vector<UCHAR>{IRP_MJ_CREATE, IRP_MJ_CLEANUP, IRP_MJ_CLOSE}));
}

// Three threads take part: one request held inside Control, one closing the handle, and this one,
// which watches the counters and then releases the request.
TEST_F(Device, CloseCleansUpAtOnceAndClosesAfterTheRequestsInProgress) {
  gInside = gRelease = false;
  gCleanups = gCloses = 0;
  auto h = Open(a);
  ASSERT_NE(h, nullptr);
  UCHAR answer = 0;
  ULONG got = 0;
  // Starts as a failure, so that the check below proves the request really stored a success.
  NTSTATUS requestStatus = STATUS_UNSUCCESSFUL;
  std::thread request([&] {
    requestStatus = h->Control(kWaitForRelease, nullptr, 0, &answer, 1, &got);
  });
  while (!gInside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Close gets its own thread so that this one stays free to set gRelease, even if Close waits for
  // the request.
  std::thread closer([&] { h->Close(); });
  while (gCleanups == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Cleaned up, but not closed while the request still runs; new requests are refused.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(gCloses, 0);
  // The refusal cannot come from kEcho's length check, which lets 0 and 0 through.
  EXPECT_EQ(h->Control(kEcho, nullptr, 0, nullptr, 0, nullptr), STATUS_INVALID_PARAMETER);
  gRelease = true;
  request.join();
  closer.join();
  EXPECT_EQ(requestStatus, STATUS_SUCCESS);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(gCleanups, 1);
  EXPECT_EQ(gCloses, 1);
}

TEST_F(Device, BufferedCodesCopyInAndOutTheReportedBytes) {
  auto h = Open(a);
  UCHAR in[5] = {1, 2, 3, 4, 5}, out[8] = {};
  ULONG got = 0;
  EXPECT_EQ(h->Control(kEcho, in, 5, out, 8, &got), STATUS_SUCCESS);
  EXPECT_EQ(got, 5u);
  // Five bytes were reported, so the last three keep their zeros although the buffer had room for
  // eight.
  EXPECT_EQ(std::vector<UCHAR>(out, out + 8), (std::vector<UCHAR>{5, 4, 3, 2, 1, 0, 0, 0}));
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(h->Control(kEcho, in, 5, out, 4, &got), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(out[0], 0xEE);  // nothing copied back on failure
  // This decodes to function 0xFFF with METHOD_BUFFERED, which matches no case in Control.
  EXPECT_EQ(h->Control(0x12FFFC, in, 5, out, 8, &got), STATUS_SUCCESS);
  EXPECT_EQ(got, 0u);
}

TEST_F(Device, LockedUserPagesAreTheCallersOwnMemory) {
  auto h = Open(a);
  auto* buf = static_cast<UCHAR*>(a.Allocate(100));
  // Covers bytes 10 to 59 and starts inside a page, so the MDL's byte offset has to be honoured;
  // byte 60 must stay untouched.
  EXPECT_EQ(Lock(*h, buf + 10, 50), STATUS_SUCCESS);
  EXPECT_EQ(buf[10], 0xC0);  // written through the system mapping
  EXPECT_EQ(buf[59], 0xC0 + 49);
  EXPECT_EQ(buf[60], 0);
  h->Close();  // cleanup unlocks
  a.Free(buf);
}

// Probes of memory the calling process does not have.
TEST_F(Device, ProbesOfForeignOrMissingMemoryRaiseAccessViolation) {
  auto h = Open(a);
  void* theirs = b.Allocate(64);
  EXPECT_EQ(Lock(*h, theirs, 64), STATUS_ACCESS_VIOLATION);
  EXPECT_EQ(Lock(*h, a.Allocate(PAGE_SIZE), PAGE_SIZE + 1), STATUS_ACCESS_VIOLATION);  // runs past the end
  // Belongs to the test program and was not allocated from process a, so the probe has to reject
  // it.
  static UCHAR notUser[32];
  EXPECT_EQ(h->Control(kAddNeither, notUser, sizeof notUser, nullptr, 0, nullptr), STATUS_ACCESS_VIOLATION);
  void* mine = a.Allocate(32);
  // Succeeds on a handle that has just seen three failures, which shows that a failed attempt
  // leaves no lock recorded.
  EXPECT_EQ(h->Control(kAddNeither, mine, 32, nullptr, 0, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(static_cast<UCHAR*>(mine)[0], 0xC0);
}

TEST_F(Device, PoolMappedIntoTheCallerSharesPagesWithTheKernel) {
  auto h = Open(a);
  UCHAR* user = MapPool(*h);
  ASSERT_NE(user, nullptr);
  EXPECT_TRUE(a.Contains(user, kPoolBytes));
  EXPECT_FALSE(b.Contains(user, 1));
  EXPECT_EQ(user[kPoolBytes - 1], 0x5A);
  user[7] = 0x11;
  auto* kernel = static_cast<UCHAR*>(static_cast<Handle*>(h->file()->FsContext)->pool);
  EXPECT_EQ(kernel[7], 0x11);
  // Two different addresses for the same pages, which is why the write of 0x11 shows up on the
  // kernel side.
  EXPECT_NE(static_cast<void*>(kernel), static_cast<void*>(user));
  EXPECT_EQ(h->Control(kUnmap, nullptr, 0, nullptr, 0, nullptr), STATUS_SUCCESS);
  EXPECT_FALSE(a.Contains(user, 1));
}

// Calls only write and _exit, which are allowed in a signal handler. Exit code 3 tells a fault
// from the 0 that follows a write that went through.
void OnFault(int) {
  static const char msg[] = "fault after unmap\n";
  ssize_t r = write(2, msg, sizeof msg - 1);
  (void)r;
  _exit(3);
}

TEST_F(Device, AccessAfterUnmapFaults) {
  auto h = Open(a);
  UCHAR* user = MapPool(*h);
  user[0] = 1;  // mapped: fine
  h->Control(kUnmap, nullptr, 0, nullptr, 0, nullptr);
  // This style runs the test again from its start in a new process, so the child makes and removes
  // its own mapping before the faulting write.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        struct sigaction sa {};
        sa.sa_handler = OnFault;
        sigaction(SIGSEGV, &sa, nullptr);
        sigaction(SIGBUS, &sa, nullptr);
        *static_cast<volatile UCHAR*>(user) = 2;
        _exit(0);
      },
      ::testing::ExitedWithCode(3), "fault after unmap");
}

// No kUnmap is sent, so only the cleanup request can have removed the mapping.
TEST_F(Device, CloseRemovesTheMappingInTheOwnersContext) {
  auto h = Open(a);
  UCHAR* user = MapPool(*h);
  h->Close();
  EXPECT_FALSE(a.Contains(user, 1));
}

// Request paths that break a kernel rule stop the system.
struct BadPath {
  const char* name;
  ULONG code;
  // Matched as a pattern, hence the escaped parentheses in one of the cases.
  const char* stop;
};
// Makes GoogleTest print the case's name instead of its raw bytes.
void PrintTo(const BadPath& c, std::ostream* o) { *o << c.name; }
class BadRequest : public Device, public ::testing::WithParamInterface<BadPath> {};
TEST_P(BadRequest, Stops) {
  auto h = Open(a);
  // Only this code needs preparation, as it maps through the MDL that kMapPool builds.
  if (GetParam().code == kMapUnderLock) MapPool(*h);
  EXPECT_STOP(h->Control(GetParam().code, nullptr, 0, nullptr, 0, nullptr), GetParam().stop);
}
INSTANTIATE_TEST_SUITE_P(
    Rules, BadRequest,
    ::testing::Values(BadPath{"LockAtDpcLevelFromPassive", kLockAtDpcLevel, "KeAcquireSpinLockAtDpcLevel called at IRQL 0"},
                      BadPath{"ReturnHoldingALock", kReturnLocked, "IRQL_GT_ZERO_AT_SYSTEM_SERVICE"},
                      BadPath{"CompleteTwice", kCompleteTwice, "MULTIPLE_IRP_COMPLETE_REQUESTS"},
                      BadPath{"UserMapUnderSpinLock", kMapUnderLock, "MmMapLockedPagesSpecifyCache\\(UserMode\\) called at IRQL 2"}),
    [](const auto& i) { return std::string(i.param.name); });

// The pool is mapped in a, and the unmap then runs with b as the current process.
TEST_F(Device, UnmappingFromAnotherProcessStops) {
  auto h = Open(a);
  MapPool(*h);
  auto* handle = static_cast<Handle*>(h->file()->FsContext);
  EXPECT_STOP(
      {
        ndis::ProcessScope inB(b);
        MmUnmapLockedPages(handle->poolUserVa, handle->poolMdl);
      },
      "DRIVER_VERIFIER_DETECTED_VIOLATION");
}

// The process sits on the heap so that it can be destroyed while the handle is still open, before
// any cleanup could unlock its pages.
TEST_F(Device, AProcessEndingWithLockedPagesStops) {
  EXPECT_STOP(
      {
        auto* p = new ndis::Process(300);
        auto h = Open(*p);
        Lock(*h, p->Allocate(64), 64);
        delete p;
      },
      "DRIVER_LEFT_LOCKED_PAGES_IN_PROCESS");
}

}  // namespace
