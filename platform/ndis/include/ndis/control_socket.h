// A control device reached from another process: a Unix-domain socket
// carries device I/O control requests and their records; user buffers are
// shared memory (memfd) mapped in both processes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ndis/host.h"

namespace ndis {

// Where the socket of a named control device lies: "\\.\Name" is
// Name and "\\.\Globals\Name" is Globals/Name, in the folder named by
// the environment variable NDIS_DEVICE_DIR, else in /run/ndis.
std::string DeviceSocketPath(const std::string& devicePath);

// The device side: every connection is a handle of the connecting process
// (its pid) on the device; a dropped connection closes the handle.
class ControlSocketServer {
 public:
  static std::unique_ptr<ControlSocketServer> Start(const std::string& socketPath,
                                                    const std::string& devicePath);
  ~ControlSocketServer();
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The user side, used by the process that calls the device.
class ControlSocketClient {
 public:
  static std::unique_ptr<ControlSocketClient> Connect(const std::string& socketPath,
                                                      NTSTATUS* status);
  ~ControlSocketClient();
  // New shared memory, mapped here and known to the device as this
  // process's memory at the same address.
  void* Allocate(size_t bytes);
  // As DeviceHandle::Control. Pointers of neither-buffered codes are
  // addresses of this process; the device may probe, lock and map them.
  // Requests from several threads are served one after the other; the
  // output is written for success and warnings only. A signal does not end
  // a request. An exchange that breaks off half way (the device gone, a
  // record that is no reply) ends the connection: that request and every
  // later one fail with STATUS_UNSUCCESSFUL, and none reads a reply meant
  // for another.
  NTSTATUS Control(ULONG code, const void* in, ULONG inLen, void* out, ULONG outLen,
                   ULONG* returned);
  // A buffered request that the device may leave pending until it
  // completes it, for at most timeoutMs: then it is cancelled and the result
  // is STATUS_IO_TIMEOUT. A request of another thread of this client
  // (Control, Allocate) cancels it (STATUS_CANCELLED) and is served at once;
  // a second wait waits for the first to end.
  NTSTATUS ControlWaiting(ULONG code, const void* in, ULONG inLen, void* out, ULONG outLen,
                          ULONG* returned, unsigned timeoutMs);
  // Cancels the pending ControlWaiting of another thread, if any.
  void CancelWait();
  struct Msg;

 private:
  struct Turn;
  ControlSocketClient() = default;
  NTSTATUS Exchange(const Msg& m, const void* data, void* out, ULONG outLen, ULONG* returned);
  NTSTATUS Receive(void* out, ULONG outLen, ULONG* returned);  // the reply, mu_ held
  // False when the exchange broke off.
  bool ReceiveReply(void* out, ULONG outLen, ULONG* returned, NTSTATUS* status);
  // Ends the connection's sending side (the device then closes the
  // handle); mu_ held.
  void Break();
  void CancelLocked();  // stateMu_ held
  void Unmap(uint64_t address, uint64_t bytes);
  int fd_ = -1;
  std::mutex mu_;  // one request on the socket at a time
  std::map<void*, uint64_t> mapped_;  // the device's mappings here, under mu_
  bool broken_ = false;               // under mu_
  std::mutex stateMu_;  // taken after mu_, or alone
  int wanting_ = 0;     // requests of other threads waiting for mu_
  bool waitPending_ = false, cancelSent_ = false;
};

}  // namespace ndis
