// The I/O manager: device objects and names, IRP dispatch and completion,
// user-mode handles on control devices, driver load and unload.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "internal.h"

using namespace ndis::detail;

namespace {
constexpr ULONG kIoTag = PoolTag("Io  ");

// The layer's own state for a device, reached through DEVICE_OBJECT::internal. IoCreateDevice
// makes it and IoDeleteDevice frees it. `handles` changes only under Names::mu.
struct DeviceRecord {
  std::u16string name;
  PDRIVER_DISPATCH* dispatch = nullptr;  // per-device table, else the driver's
  PDRIVER_DISPATCH table[IRP_MJ_MAXIMUM_FUNCTION + 1] = {};
  int handles = 0;
};
// `mu` guards both maps, the handle counts and each driver's NextDevice list. A link holds its
// target's name, not a pointer, so it is resolved anew at each open.
struct Names {
  std::mutex mu;
  std::map<std::u16string, DEVICE_OBJECT*> devices;
  std::map<std::u16string, std::u16string> links;
};
// Allocated once and not freed, so the names stay usable while static objects are destroyed at
// exit.
Names& Registry() {
  static Names* n = new Names;
  return *n;
}
// Length counts bytes, so 10 bytes give 5 characters. No terminator is needed.
std::u16string Str(const UNICODE_STRING* s) {
  return s && s->Buffer ? std::u16string(s->Buffer, s->Length / sizeof(WCHAR)) : std::u16string();
}
DeviceRecord* Record(DEVICE_OBJECT* d) { return static_cast<DeviceRecord*>(d->internal); }
}  // namespace

namespace {
// A thread's wait for its pending requests: an eventfd that the completion
// of the request it waits for signals.
struct Completion {
  // The eventfd keeps its count, so a completion signalled before the waiter reaches poll is not
  // lost.
  int fd = eventfd(0, EFD_CLOEXEC);
  ~Completion() {
    if (fd >= 0) close(fd);
  }
  void Signal() const {
    const uint64_t one = 1;
    while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
};
// One per thread is enough: Control waits out its request before it returns, and the wait drains
// the count for the next one.
Completion& ThreadCompletion() {
  thread_local Completion c;
  return c;
}
KSPIN_LOCK gCancelLock;
}  // namespace

void IoCompleteRequest(PIRP irp, CCHAR) {
  RequireIrqlAtMost(DISPATCH_LEVEL, "IoCompleteRequest");
  // Read first: once signalled, the waiter may free the request.
  const bool pending = irp->pending;
  auto* waiter = static_cast<const Completion*>(irp->completion);
  // The old count is tested, so the first completion sees 0 and a second one stops the system.
  if (irp->completions++)
    KeBugCheckEx(MULTIPLE_IRP_COMPLETE_REQUESTS, reinterpret_cast<ULONG_PTR>(irp), 0, 0, 0);
  // A request completed inside its dispatch routine is not signalled, as nobody would read the
  // count and the thread's next wait would end early.
  if (pending && waiter) waiter->Signal();
}

PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL routine) {
  // The exchange is atomic, so when a cancel and a completing driver race, just one of them gets
  // the routine. The one that gets null must leave the cancelling to the other.
  return __atomic_exchange_n(&irp->CancelRoutine, routine, __ATOMIC_ACQ_REL);
}
void IoAcquireCancelSpinLock(KIRQL* irql) { KeAcquireSpinLock(&gCancelLock, irql); }
void IoReleaseCancelSpinLock(KIRQL irql) { KeReleaseSpinLock(&gCancelLock, irql); }

BOOLEAN IoCancelIrp(PIRP irp) {
  KIRQL irql;
  IoAcquireCancelSpinLock(&irql);
  // Cancel is set before the routine is taken. A driver that installs its routine and then reads
  // Cancel therefore either sees the flag or has its routine called.
  __atomic_store_n(&irp->Cancel, BOOLEAN{1}, __ATOMIC_RELEASE);
  PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
  // Without a routine the request stays pending with Cancel set, and it is still the driver's to
  // complete.
  if (!routine) {
    IoReleaseCancelSpinLock(irql);
    return FALSE;
  }
  // The routine needs this level to release the lock taken above. It may complete the request, so
  // irp is not touched after the call.
  irp->CancelIrql = irql;
  routine(irp->stack.DeviceObject, irp);  // releases the cancel spin lock
  return TRUE;
}

NTSTATUS IoCreateDevice(PDRIVER_OBJECT driver, ULONG extensionSize, PUNICODE_STRING name,
                        ULONG type, ULONG, BOOLEAN, PDEVICE_OBJECT* device) {
  PAGED_CODE();
  std::u16string n = Str(name);
  Names& r = Registry();
  std::lock_guard<std::mutex> g(r.mu);
  if (!n.empty() && r.devices.count(n)) return STATUS_OBJECT_NAME_COLLISION;
  // The object and its extension are one allocation, with the extension right behind the object,
  // so a single free in IoDeleteDevice releases both.
  auto* d = static_cast<DEVICE_OBJECT*>(
      ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(DEVICE_OBJECT) + extensionSize, kIoTag));
  if (!d) return STATUS_INSUFFICIENT_RESOURCES;
  std::memset(d, 0, sizeof(DEVICE_OBJECT) + extensionSize);
  d->DriverObject = driver;
  d->DeviceType = type;
  d->DeviceExtension = extensionSize ? reinterpret_cast<char*>(d + 1) : nullptr;
  d->Flags = DO_DEVICE_INITIALIZING;
  auto* rec = new DeviceRecord;
  rec->name = n;
  d->internal = rec;
  // The newest device goes to the head of the driver's list, which Unload later checks for devices
  // left behind.
  d->NextDevice = driver->DeviceObject;
  driver->DeviceObject = d;
  if (!n.empty()) r.devices[n] = d;
  *device = d;
  return STATUS_SUCCESS;
}

void IoDeleteDevice(PDEVICE_OBJECT device) {
  PAGED_CODE();
  Names& r = Registry();
  std::lock_guard<std::mutex> g(r.mu);
  DeviceRecord* rec = Record(device);
  // An open DeviceHandle keeps a plain pointer to the device, so deleting it now would leave that
  // pointer dangling.
  if (rec->handles)
    KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x2001 /* device deleted while open */,
                 reinterpret_cast<ULONG_PTR>(device), rec->handles, 0);
  r.devices.erase(rec->name);
  // Links to the device go with it, so a later device of the same name is not reached through an
  // old link.
  for (auto it = r.links.begin(); it != r.links.end();)
    it = it->second == rec->name ? r.links.erase(it) : std::next(it);
  // Walking the address of each link, not the nodes, lets the head and a middle entry be unlinked
  // the same way.
  DEVICE_OBJECT** p = &device->DriverObject->DeviceObject;
  while (*p && *p != device) p = &(*p)->NextDevice;
  if (*p) *p = device->NextDevice;
  delete rec;
  ExFreePoolWithTag(device, kIoTag);
}

NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING link, PUNICODE_STRING device) {
  Names& r = Registry();
  std::lock_guard<std::mutex> g(r.mu);
  std::u16string l = Str(link);
  // An existing link is not replaced. The target is not looked up here, so a link may be made
  // before its device.
  if (r.links.count(l)) return STATUS_OBJECT_NAME_COLLISION;
  r.links[l] = Str(device);
  return STATUS_SUCCESS;
}
NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING link) {
  Names& r = Registry();
  std::lock_guard<std::mutex> g(r.mu);
  return r.links.erase(Str(link)) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

std::vector<std::string> ndis::UserDevicePaths(const DRIVER_OBJECT* driver) {
  Names& r = Registry();
  std::lock_guard<std::mutex> g(r.mu);
  const std::u16string dos = u"\\DosDevices\\";
  std::vector<std::string> paths;
  for (const auto& [link, target] : r.links) {
    auto d = r.devices.find(target);
    // Skips links outside \DosDevices\, links whose device does not exist, and links to another
    // driver's device.
    if (link.compare(0, dos.size(), dos) != 0 || d == r.devices.end() || d->second->DriverObject != driver) continue;
    std::string name;
    // Characters outside ASCII become '?', so such a path does not open the device again.
    for (char16_t c : link.substr(dos.size())) name += c < 0x80 ? static_cast<char>(c) : '?';
    paths.push_back("\\\\.\\" + name);
  }
  return paths;  // in the map's order, which is sorted
}

namespace ndis::detail {
// The table is copied, so the caller's array need not outlive the call. From then on Dispatch uses
// the copy in place of the driver's MajorFunction table.
void SetDeviceDispatch(DEVICE_OBJECT* d, PDRIVER_DISPATCH* const table) {
  DeviceRecord* rec = Record(d);
  for (int i = 0; i <= IRP_MJ_MAXIMUM_FUNCTION; ++i) rec->table[i] = table[i];
  rec->dispatch = rec->table;
}
}  // namespace ndis::detail

// ---------------------------------------------------------------- dispatch
namespace {
// Runs one IRP through the device's dispatch routine, the way a system
// service does: at PASSIVE_LEVEL, in the process, returning at the same
// level with no spin lock held, the request completed exactly once, or
// marked pending and STATUS_PENDING returned (the request is then the
// driver's until it completes it).
NTSTATUS Dispatch(ndis::Process& process, DEVICE_OBJECT* d, IRP* irp) {
  ndis::ProcessScope in(process);
  if (KeGetCurrentIrql() != PASSIVE_LEVEL)
    KeBugCheckEx(IRQL_NOT_LESS_OR_EQUAL, KeGetCurrentIrql(), PASSIVE_LEVEL, 0x10, 0);
  DeviceRecord* rec = Record(d);
  PDRIVER_DISPATCH* table = rec->dispatch ? rec->dispatch : d->DriverObject->MajorFunction;
  PDRIVER_DISPATCH fn = table[irp->stack.MajorFunction];
  NTSTATUS st;
  // With no routine for the function, the request is completed here, and the count of 1 satisfies
  // the check for exactly one completion below.
  if (!fn) {
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->completions = 1;
    st = STATUS_INVALID_DEVICE_REQUEST;
  } else {
    int locksBefore = HeldSpinLocks();
    st = fn(d, irp);
    if (KeGetCurrentIrql() != PASSIVE_LEVEL || HeldSpinLocks() != locksBefore) {
      std::fprintf(stderr, "dispatch of major function 0x%02X returned at IRQL %d holding %d spin lock(s)\n",
                   irp->stack.MajorFunction, KeGetCurrentIrql(), HeldSpinLocks() - locksBefore);
      KeBugCheckEx(IRQL_GT_ZERO_AT_SYSTEM_SERVICE, KeGetCurrentIrql(), irp->stack.MajorFunction,
                   0, 0);
    }
  }
  // A pending request may be completed by another thread at any time, so nothing after this may
  // read its status before AwaitCompletion has seen the signal. Create, cleanup and close requests
  // carry no completion and so may not pend.
  if (st == STATUS_PENDING && irp->pending && irp->completion) return STATUS_PENDING;
  if (st == STATUS_PENDING || irp->pending || irp->completions != 1) {
    // Pending only where marked so and where the caller can wait.
    std::fprintf(stderr, "request not completed (status 0x%08X, %u completions)\n",
                 static_cast<unsigned>(st), irp->completions);
    KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x2002, reinterpret_cast<ULONG_PTR>(irp),
                 irp->completions, 0);
  }
  // The caller gets the status stored in the request, even where the dispatch routine returned a
  // different one.
  return irp->IoStatus.Status;
}

// Waits for a pending request's completion; the time limit or the watched
// descriptor cancels it first. STATUS_IO_TIMEOUT when the limit cancelled it.
NTSTATUS AwaitCompletion(IRP* irp, int timeoutMs, int watchFd) {
  const Completion& c = *static_cast<const Completion*>(irp->completion);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  bool cancelled = false, timedOut = false;
  for (;;) {
    pollfd p[2] = {{c.fd, POLLIN, 0}, {watchFd, POLLIN | POLLRDHUP, 0}};
    // Once cancelled, only the completion is awaited, without a limit: the IRP lives in the
    // caller's frame and must outlast the driver's use of it. A watched descriptor that stays
    // readable would also make the loop spin.
    const nfds_t n = !cancelled && watchFd >= 0 ? 2 : 1;
    int wait = -1;
    if (!cancelled && timeoutMs >= 0) {
      // Rounded up, so 0.4 ms left waits 1 ms instead of cancelling early. Past the deadline the
      // wait is 0, and poll still notices a completion already signalled.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    const int r = poll(p, n, wait);
    if (r < 0 && errno == EINTR) continue;
    // Checked before the limit and the watched descriptor, so a request that has already finished
    // is not cancelled.
    if (r > 0 && (p[0].revents & POLLIN)) {
      uint64_t v;
      // Reading resets the count to zero for this thread's next request.
      while (read(c.fd, &v, sizeof v) < 0 && errno == EINTR) {
      }
      break;
    }
    // Data on the watched descriptor is left unread, so whoever owns it still receives the record
    // that caused the cancel.
    if (!cancelled && (r == 0 || (n == 2 && p[1].revents))) {
      timedOut = r == 0;
      cancelled = true;
      IoCancelIrp(irp);
    }
  }
  if (irp->completions != 1)
    KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x2002, reinterpret_cast<ULONG_PTR>(irp), irp->completions, 0);
  const NTSTATUS st = irp->IoStatus.Status;
  // A request that completed otherwise while the limit ran out keeps its own status.
  return timedOut && st == STATUS_CANCELLED ? STATUS_IO_TIMEOUT : st;
}
}  // namespace

std::unique_ptr<ndis::DeviceHandle> ndis::DeviceHandle::Open(Process& process,
                                                             const std::string& path,
                                                             NTSTATUS* status) {
  // "\\.\Name" names the link "\DosDevices\Name"; "\Device\Name" the device.
  std::u16string p(path.begin(), path.end());
  std::u16string target;
  DEVICE_OBJECT* d = nullptr;
  {
    Names& r = Registry();
    std::lock_guard<std::mutex> g(r.mu);
    const std::u16string dos = u"\\\\.\\";
    if (p.compare(0, dos.size(), dos) == 0) {
      auto it = r.links.find(u"\\DosDevices\\" + p.substr(dos.size()));
      if (it != r.links.end()) target = it->second;
    } else {
      target = p;
    }
    auto it = r.devices.find(target);
    if (it != r.devices.end()) d = it->second;
    // Counted under the same lock as the lookup, so the device cannot be deleted between being
    // found and receiving its create request.
    if (d) ++Record(d)->handles;
  }
  if (!d) {
    *status = STATUS_OBJECT_NAME_NOT_FOUND;
    return nullptr;
  }
  std::unique_ptr<DeviceHandle> h(new DeviceHandle);
  // Only the address is kept, so the process must outlive the handle.
  h->process_ = &process;
  h->device_ = d;
  h->file_.reset(new FILE_OBJECT{d, nullptr, nullptr});
  IRP irp{};
  irp.RequestorMode = UserMode;
  irp.stack.MajorFunction = IRP_MJ_CREATE;
  irp.stack.FileObject = h->file_.get();
  irp.stack.DeviceObject = d;
  *status = Dispatch(process, d, &irp);
  // open_ is still false here, so destroying the handle sends no cleanup or close for a create
  // that failed.
  if (!NT_SUCCESS(*status)) {
    std::lock_guard<std::mutex> g(Registry().mu);
    --Record(d)->handles;
    return nullptr;
  }
  h->open_ = true;
  return h;
}

ndis::DeviceHandle::~DeviceHandle() { Close(); }
FILE_OBJECT* ndis::DeviceHandle::file() { return file_.get(); }

NTSTATUS ndis::DeviceHandle::Close() {
  {
    std::lock_guard<std::mutex> g(mu_);
    if (!open_) return STATUS_SUCCESS;
    open_ = false;
  }
  auto send = [this](UCHAR mj) {
    IRP irp{};
    irp.RequestorMode = UserMode;
    irp.stack.MajorFunction = mj;
    irp.stack.FileObject = file_.get();
    irp.stack.DeviceObject = device_;
    Dispatch(*process_, device_, &irp);
  };
  // Cleanup comes before the wait because it is the driver's chance to end requests that pend
  // without a limit. Waiting first could block for good.
  send(IRP_MJ_CLEANUP);
  {
    std::unique_lock<std::mutex> g(mu_);
    idle_.wait(g, [this] { return active_ == 0; });
  }
  // Close is sent only when no Control call is still running on the file object, and the device
  // may be deleted only after it returns.
  send(IRP_MJ_CLOSE);
  std::lock_guard<std::mutex> g(Registry().mu);
  --Record(device_)->handles;
  return STATUS_SUCCESS;
}

NTSTATUS ndis::DeviceHandle::Control(ULONG code, const void* in, ULONG inLen, void* out,
                                     ULONG outLen, ULONG* returned) {
  return Control(code, in, inLen, out, outLen, returned, -1, -1);
}

NTSTATUS ndis::DeviceHandle::Control(ULONG code, const void* in, ULONG inLen, void* out,
                                     ULONG outLen, ULONG* returned, int timeoutMs, int watchFd) {
  if (returned) *returned = 0;
  {
    std::lock_guard<std::mutex> g(mu_);
    // Tested and counted under one lock: either Close sees this request in active_, or the request
    // sees the handle closed.
    if (!open_) return STATUS_INVALID_PARAMETER;
    ++active_;
  }
  struct Done {
    DeviceHandle* h;
    ~Done() {
      std::lock_guard<std::mutex> g(h->mu_);
      // Runs on every return path. Notifying under the lock keeps the closing thread, which may
      // destroy the handle, from going on before this is done with idle_.
      if (--h->active_ == 0) h->idle_.notify_all();
    }
  } done{this};
  IRP irp{};
  irp.RequestorMode = UserMode;
  irp.stack.MajorFunction = IRP_MJ_DEVICE_CONTROL;
  irp.stack.FileObject = file_.get();
  irp.stack.DeviceObject = device_;
  auto& dic = irp.stack.Parameters.DeviceIoControl;
  dic.IoControlCode = code;
  dic.InputBufferLength = inLen;
  dic.OutputBufferLength = outLen;
  // The low two bits of the code give the transfer method. Every method but METHOD_NEITHER goes
  // through the system buffer here.
  ULONG method = code & 3;
  void* system = nullptr;
  // One buffer serves both directions: 16 bytes in and 64 out give 64 bytes, the last 48 zeroed. A
  // driver must read its input before writing output over it.
  ULONG systemLen = inLen > outLen ? inLen : outLen;
  if (method == METHOD_NEITHER) {
    dic.Type3InputBuffer = const_cast<void*>(in);
    irp.UserBuffer = out;
  } else if (systemLen) {
    system = ExAllocatePoolWithTag(NonPagedPoolNx, systemLen, kIoTag);
    if (!system) return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(system, 0, systemLen);
    if (in && inLen) std::memcpy(system, in, inLen);
    irp.AssociatedIrp.SystemBuffer = system;
  }
  irp.completion = &ThreadCompletion();
  NTSTATUS st = Dispatch(*process_, device_, &irp);
  if (st == STATUS_PENDING) st = AwaitCompletion(&irp, timeoutMs, watchFd);
  ULONG_PTR info = irp.IoStatus.Information;
  // With METHOD_NEITHER the driver writes to the caller's buffer itself, so its count is not
  // checked against outLen.
  if (method != METHOD_NEITHER && info > outLen)
    KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, 0x2003 /* more bytes than the buffer */,
                 info, outLen, 0);
  // The I/O manager copies the reported bytes back for warnings and success.
  if (method != METHOD_NEITHER && system && out && static_cast<ULONG>(st) < 0xC0000000u)
    std::memcpy(out, system, info);
  if (system) ExFreePoolWithTag(system, kIoTag);
  // The count is reported with an error status too, although no output was copied then.
  if (returned) *returned = static_cast<ULONG>(info);
  return st;
}

// ---------------------------------------------------------------- drivers
std::unique_ptr<ndis::Driver> ndis::Driver::Load(Entry entry, NTSTATUS* status) {
  std::unique_ptr<Driver> d(new Driver);
  d->object_.reset(new DRIVER_OBJECT{});
  UNICODE_STRING path;
  RtlInitUnicodeString(&path, u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\driver");
  *status = entry(d->object_.get(), &path);
  if (KeGetCurrentIrql() != PASSIVE_LEVEL || HeldSpinLocks())
    KeBugCheckEx(IRQL_GT_ZERO_AT_SYSTEM_SERVICE, KeGetCurrentIrql(), 0xE0, 0, 0);
  // loaded_ stays false, so DriverUnload is not called for a driver whose entry failed; the entry
  // must undo its own work.
  if (!NT_SUCCESS(*status)) return nullptr;
  d->loaded_ = true;
  return d;
}
ndis::Driver::~Driver() { Unload(); }
DRIVER_OBJECT* ndis::Driver::object() { return object_.get(); }
std::string ndis::Driver::Unload() {
  if (!loaded_) return {};
  // Cleared first, so the destructor does nothing after an explicit Unload.
  loaded_ = false;
  if (object_->DriverUnload) object_->DriverUnload(object_.get());
  std::string report;
  // Checked after DriverUnload has had its chance to delete the devices. An empty report means
  // that nothing was found left over.
  if (object_->DeviceObject) report += "driver unloaded with device objects left\n";
  report += PoolLeakReport();
  if (!report.empty()) std::fputs(report.c_str(), stderr);
  return report;
}
