#pragma once
// A set of UDP sockets that acts as one endpoint of the library: socket 0
// on the any-address carries every unicast send, and (for every kind but
// stream ports) one adapter socket per local IPv4 adapter address carries
// the limited broadcasts, so that "one broadcast per adapter" really leaves
// through each adapter. Datagrams of every socket are read through the set.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "net/CAddress.h"
#include "net/CUdpSocket.h"
#include "net/CUdpSocketManager.h"
#include "threading/CCallbackTable.h"

namespace tsx {

// The text that opens host firewalls for a device's answers (77 bytes with
// its terminating zero).
inline constexpr char kFirewallPacket[] = "Dummy packet to add rule in firewall so UDP packets from camera are received";
static_assert(sizeof(kFirewallPacket) == 77);

class CSocket {
 public:
  // With `batchReceiver` every socket of the set hands its datagrams to it
  // in batches on its receive thread (CUdpSocket::SetBatchReceiver) instead
  // of queueing them.
  // `batchPlacer` goes with it (CUdpSocket::SetBatchPlacer).
  CSocket(std::shared_ptr<CUdpSocketManager> manager, int portKind, BatchReceiver batchReceiver = {},
          BatchPlacer batchPlacer = {});
  virtual ~CSocket();
  CSocket(const CSocket&) = delete;
  CSocket& operator=(const CSocket&) = delete;

  virtual void RemoveAllSockets();

  // Adds an adapter socket for every current adapter address that has none.
  void UpdateAdapterSockets();
  bool HasAdapterSockets() const;
  void StartReceive();
  void StopReceive();
  // Receive buffer of every socket of the set (stream sets: room for bursts).
  void SetReceiveBufferSize(int bytes);

  bool HasPendingData() const;
  // Size of the next datagram of the socket that has one (the same socket
  // until it is read), 0 when none.
  std::size_t GetPendingSize();
  // Pops that datagram: copies at most `size` bytes, returns its whole size.
  std::size_t Receive(void* buffer, std::size_t size, CAddress& sender, CAddress* local, uint16_t& senderPort);
  // The local port of the socket bound to `local` (stream sets: of the one socket).
  uint16_t GetLocalPort(const CAddress& local) const;
  uint16_t GetDefaultPort() const;

  // Unicast through socket 0 (errors throw); the limited broadcast through
  // every adapter socket (errors of one send ignored; the byte counts
  // added). With `remember` the IPv4 destination becomes the expected
  // responder.
  std::size_t SendTo(const void* data, std::size_t length, const CAddress& destination, uint16_t port,
                     bool remember);
  CAddress GetRememberedAddress() const;
  uint16_t GetRememberedPort() const;

  int AddCallback(std::function<void()> callback) { return m_dataCallbacks.AddCallback(std::move(callback)); }
  int AddSocketAddedCallback(std::function<void()> callback) {
    return m_socketAddedCallbacks.AddCallback(std::move(callback));
  }
  std::size_t SocketCount() const;

 private:
  std::shared_ptr<CUdpSocket> NewSocket();
  void AddAdapterSocket(const std::string& interface, uint32_t address);
  void AddMissingAdapterSockets();

  CCallbackTable<> m_dataCallbacks;
  CCallbackTable<> m_socketAddedCallbacks;
  mutable std::mutex m_mutex;  // the list, the active socket, the remembered destination and every send
  std::vector<std::shared_ptr<CUdpSocket>> m_sockets;
  std::shared_ptr<CUdpSocket> m_active;
  CAddress m_rememberedAddress;
  uint16_t m_rememberedPort = 0;
  std::shared_ptr<CUdpSocketManager> m_manager;
  int m_portKind;
  BatchReceiver m_batchReceiver;
  BatchPlacer m_batchPlacer;
};

}  // namespace tsx
