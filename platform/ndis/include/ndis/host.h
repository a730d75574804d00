// The host side of the kernel layer: simulated processes with their own
// user memory, the user-mode view of a control device, the clock, the pool
// report and the feeder that plays a network adapter below a filter.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ndis/ndis.h"

namespace ndis {

// ---------------------------------------------------------------- processes
// A user process as the kernel sees it: an id and the user memory regions
// that are valid in it. Every region is shared memory (a memfd), so pages
// locked by the kernel can be mapped elsewhere and regions can be shared
// with another real process.
class Process {
 public:
  explicit Process(uint32_t id);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  uint32_t id() const;
  // New zeroed user memory (whole pages) valid in this process.
  void* Allocate(size_t bytes);
  // Adds a region backed by fd (offset 0, bytes long), mapped here; the
  // region is given up with Free.
  void* Adopt(int fd, size_t bytes);
  void Free(void* p);
  // Registers memory of another real process: fd (offset 0, bytes long) is
  // valid there at address; it is not mapped here.
  void AdoptRemote(uint64_t address, int fd, size_t bytes);
  // True when [p, p + n) lies inside one region of this process.
  bool Contains(const void* p, size_t n) const;

  KPROCESS* kernel();

 private:
  std::unique_ptr<KPROCESS> k_;
};

// Runs code in a process's context: PsGetCurrentProcess and user-mode
// probes and mappings of this thread refer to it until destruction.
class ProcessScope {
 public:
  explicit ProcessScope(Process& p);
  ~ProcessScope();

 private:
  KPROCESS* previous_;
};

// The system process is current when no ProcessScope is active.
Process& SystemProcess();

// ---------------------------------------------------------------- devices
// A handle of a user process on a named control device ("\\.\Name"). Create
// and close run the driver's IRP_MJ_CREATE, then IRP_MJ_CLEANUP and
// IRP_MJ_CLOSE, at PASSIVE_LEVEL in the calling thread and the process.
// Requests may run on several threads at once; closing sends IRP_MJ_CLEANUP
// at once, refuses new requests, and sends IRP_MJ_CLOSE only after the
// requests in progress have returned.
class DeviceHandle {
 public:
  static std::unique_ptr<DeviceHandle> Open(Process& process, const std::string& path,
                                            NTSTATUS* status);
  ~DeviceHandle();
  // The transfer follows the code's method: buffered codes copy through a
  // system buffer; neither-buffered ones pass the caller's pointers.
  NTSTATUS Control(ULONG code, const void* in, ULONG inLen, void* out, ULONG outLen,
                   ULONG* returned);
  // As Control, for a request the device may leave pending: the wait for
  // its completion ends after timeoutMs (negative: no limit) or once
  // watchFd (when not -1) is readable or hung up; the request is then
  // cancelled, and once the device has completed it the result is
  // STATUS_IO_TIMEOUT for the time limit, else the request's own status.
  // Requests the device completes at once return as from Control.
  NTSTATUS Control(ULONG code, const void* in, ULONG inLen, void* out, ULONG outLen,
                   ULONG* returned, int timeoutMs, int watchFd);
  NTSTATUS Close();
  FILE_OBJECT* file();

 private:
  DeviceHandle() = default;
  Process* process_ = nullptr;
  DEVICE_OBJECT* device_ = nullptr;
  std::unique_ptr<FILE_OBJECT> file_;
  std::mutex mu_;
  std::condition_variable idle_;
  bool open_ = false;
  int active_ = 0;  // requests in progress
};

// ---------------------------------------------------------------- clock
// The performance counter runs on the monotonic clock, or on a manual clock
// that tests advance; advancing runs every timer that falls due, on the
// timer thread, before it returns.
void UseManualClock(LONGLONG startTicks = 1);
void UseRealClock();
void AdvanceClock(LONGLONG ticks);
constexpr LONGLONG kTicksPerSecond = 10'000'000;

// ---------------------------------------------------------------- pool
struct PoolUse {
  ULONG tag;
  size_t allocations;
  size_t bytes;
};
std::string TagText(ULONG tag);
// Allocations outstanding by tag.
std::vector<PoolUse> PoolOutstanding();
// The leak report: one line per tag with outstanding allocations; empty
// when nothing leaked. Unloading a driver writes it to stderr.
std::string PoolLeakReport();
// The next n allocations (any tag when tag is 0) after skip successful
// ones fail.
void FailPoolAllocations(ULONG tag, size_t skip, size_t n);
void ClearPoolFailures();

// ---------------------------------------------------------------- drivers
// Loads a driver: calls its entry with a fresh driver object at
// PASSIVE_LEVEL. Unload calls its unload routine and reports leaks.
class Driver {
 public:
  using Entry = NTSTATUS (*)(DRIVER_OBJECT*, UNICODE_STRING*);
  static std::unique_ptr<Driver> Load(Entry entry, NTSTATUS* status);
  ~Driver();
  // The outstanding pool allocations left after the unload routine ran.
  std::string Unload();
  DRIVER_OBJECT* object();

 private:
  Driver() = default;
  std::unique_ptr<DRIVER_OBJECT> object_;
  bool loaded_ = false;
};

// The paths user mode opens the driver's devices by ("\\.\Name" for each
// symbolic link \DosDevices\Name to one of them), sorted.
std::vector<std::string> UserDevicePaths(const DRIVER_OBJECT* driver);

// ---------------------------------------------------------------- feeder
// A network adapter below the filter: it attaches the registered filter
// driver, moves the module through restart and pause, indicates packets
// (each a chain of MDL segments) and records what reaches the protocols
// above and the wire below.
class Feeder {
 public:
  struct Options {
    std::string name = "feeder0";
    NDIS_MEDIUM medium = NdisMedium802_3;
    ULONG ifIndex = 7;
    // Sends complete inside NdisFSendNetBufferLists, or on CompleteSends.
    bool completeSendsAtOnce = true;
    // Frames put on the wire go here as well (a real interface below).
    std::function<void(const uint8_t* frame, size_t bytes)> transmit;
    // Whether passedUp() and sent() keep the frames.
    bool record = true;
  };
  using Packet = std::vector<std::vector<uint8_t>>;  // segments, one MDL each

  explicit Feeder(Options options);
  Feeder();
  ~Feeder();

  // The module lifecycle through the registered filter driver.
  NDIS_STATUS Attach();
  NDIS_STATUS Restart();
  NDIS_STATUS Pause();  // bug checks when receives or sends are outstanding
  void Detach();
  bool attached() const;

  // Indicates the packets as one chain, one list per entry of lists, each
  // list holding the given packets as NET_BUFFERs. Runs at DISPATCH_LEVEL
  // when atDispatch, else at PASSIVE_LEVEL.
  void Receive(const std::vector<std::vector<Packet>>& lists, ULONG flags = 0,
               bool atDispatch = true);
  void ReceiveOne(const Packet& packet, ULONG flags = 0);

  // Lists built once and indicated again and again (benchmarks): one list
  // per packet, back with the feeder when an indication returns.
  class Batch {
   public:
    ~Batch();
    size_t size() const;
    // The first segment of packet i, to change between indications.
    uint8_t* bytes(size_t packet);
    struct Impl;
    std::unique_ptr<Impl> impl;
  };
  std::unique_ptr<Batch> Prepare(const std::vector<Packet>& packets);
  // Indicates the batch at DISPATCH_LEVEL, listsPerCall lists a call; the
  // filter must have returned every list when a call returns.
  void Indicate(Batch& batch, size_t listsPerCall = 32);

  // A protocol above sends one frame per packet through the filter.
  void Send(const std::vector<Packet>& packets);
  // Completes every send still held by the adapter, in order.
  void CompleteSends(NDIS_STATUS status = NDIS_STATUS_SUCCESS);

  // Frames that reached the protocols above, in order, as contiguous bytes.
  std::vector<std::vector<uint8_t>> passedUp() const;
  // Frames put on the wire below, in order.
  std::vector<std::vector<uint8_t>> sent() const;
  // Lists the filter gave back to the adapter.
  size_t returnedLists() const;
  // Protocol sends completed back to the protocol, and their statuses.
  std::vector<NDIS_STATUS> completedSends() const;
  // Lists indicated up that the protocols have not returned yet.
  size_t heldByProtocols() const;
  // The protocols give back the lists they held; they return at once unless
  // holdReceives is set.
  void ReturnHeld();
  void setHoldReceives(bool hold);
  void clearRecords();

  // A protocol's OID request through the filter to the adapter, which
  // answers OID_GEN_CURRENT_LOOKAHEAD (query and set, 4 bytes) and
  // OID_GEN_MAXIMUM_FRAME_SIZE (query) and refuses other OIDs. With
  // pendOids the adapter pends requests until CompleteOids. Returns the
  // status the protocol got at once (NDIS_STATUS_PENDING or the result).
  NDIS_STATUS Request(NDIS_OID_REQUEST* request);
  void setPendOids(bool pend);
  void CompleteOids();
  // Requests completed back to the protocols, with their statuses.
  std::vector<std::pair<NDIS_OID_REQUEST*, NDIS_STATUS>> completedOids() const;
  ULONG lookahead() const;
  void setMac(const uint8_t mac[6]);

  // The adapter indicates a status through the filter to the protocols.
  void IndicateStatus(NDIS_STATUS code);
  // Statuses that reached the protocols, in order.
  std::vector<NDIS_STATUS> statusesUp() const;
  // A protocol's network PnP event through the filter to the adapter, which
  // answers with the status set here (success by default).
  NDIS_STATUS NetPnPEvent(NET_PNP_EVENT_CODE code);
  void setPnPStatus(NDIS_STATUS status);
  // A device PnP event through the filter to the adapter.
  void DevicePnPEvent(NDIS_DEVICE_PNP_EVENT event);
  // Network and device PnP events that reached the adapter, in order.
  std::vector<NET_PNP_EVENT_CODE> netEventsDown() const;
  std::vector<NDIS_DEVICE_PNP_EVENT> deviceEventsDown() const;

  struct Impl;

 private:
  friend class PacketWire;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ndis
